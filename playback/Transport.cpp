// The transport commands, the poll timer and the position bar. The player
// engine is not wired to the window yet: the commands do nothing so far.

#include "Unit1.h"

void TForm1::PlayBtnClick(QObject*) {}
void TForm1::PauseBtnClick(QObject*) {}
void TForm1::StopBtnClick(QObject*) {}
void TForm1::NextBtnClick(QObject*) {}
void TForm1::PreviousBtnClick(QObject*) {}
void TForm1::FileViewDblClick(QObject*) {}
void TForm1::TimerTimer(QObject*) {}
void TForm1::TrackBarMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TForm1::TrackBarMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TForm1::TrackBarMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
