#pragma once
// What screen readers learn of the controls beyond what Qt tells them by
// itself: windows are frames, a label is text, and a control that stands for
// a value is a slider. The names are the controls' own (setAccessibleName);
// nothing here changes what is drawn.

#include <QString>

#include <functional>

class QWidget;

namespace Accessible {

// Makes the class library's controls known to the accessibility layer;
// every control's constructor calls it, the first call does the work.
void Install();

struct TRange {
    double Minimum = 0;
    double Maximum = 0;
    double Current = 0;
    QString Text; // the value as a reader should say it (also the description)
};

// Shows control to screen readers as a slider with no parts of its own,
// whose value range() gives whenever it is asked. Call it before anything
// else makes the control known to readers (naming it does).
void ShowAsSlider(QWidget* control, std::function<TRange()> range);

// Tells screen readers the slider's value when it differs from what they
// were told last (nothing is done while no reader listens).
void ValueChanged(QWidget* control);

} // namespace Accessible
