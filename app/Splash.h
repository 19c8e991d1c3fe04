#pragma once
// The splash window: the picture that stands in the middle of the screen
// while the program starts, until its timer reveals the main window.

#include <QWidget>

class QLabel;
class TTimer;

class TSplashForm : public QWidget {
public:
    TSplashForm();

    QLabel* SplashImage;
    TTimer* Timer;

    // The reveal, once: the main window gets its designed size, centred on
    // the screen, and the splash window hides.
    void TimerTimer(QObject* Sender);
};

extern TSplashForm* SplashForm;
