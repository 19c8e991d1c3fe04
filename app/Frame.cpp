// The frame's handlers: the bottom bar following the window's width, the
// splitter between tree and list, and Enter in the list.

#include "Unit1.h"

#include <algorithm>

void TForm1::FormResize(QObject*) {
    const int W = PlayPnl->Width();
    TrackBar->SetWidth(W - TrackBar->Left() - 10);
    TimeLbl->SetLeft(W - TimeLbl->Width() - PlayModeBox->Width() - 15);
    PlayModeBox->SetLeft(W - PlayModeBox->Width() - 10);
}

// The tree box may never be wider than the window's outer width less 200.

void TForm1::SplitterMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    const int cap = Width() - 200;
    SplitterOrigin = X + Splitter->Left();
    SplitterStartWidth = DirBox->isHidden() ? 0 : DirBox->Width();
    DirBox->SetWidth(std::min(SplitterStartWidth, cap));
    SplitterDragging = true;
}

void TForm1::SplitterMouseMove(QObject*, Qt::KeyboardModifiers, int X, int) {
    if (!SplitterDragging)
        return;
    const int cap = Width() - 200;
    const int P = X + Splitter->Left();
    Splitter->SetLeft(DirBox->Left() + DirBox->Width());
    const int N = SplitterStartWidth + (P - SplitterOrigin);
    DirBox->setVisible(N >= 100);
    LeftPnl->setVisible(!DirBox->isHidden());
    DirBox->SetWidth(std::min(N, cap));
    FormResize(this);
}

void TForm1::SplitterMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    SplitterDragging = false;
}

void TForm1::FileViewKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        FileViewDblClick(Sender);
}
