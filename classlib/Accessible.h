#pragma once
// What screen readers learn of the controls beyond what Qt tells them by
// itself: windows are frames, a label is text, and a control that stands for
// a value is a slider. The names are the controls' own (setAccessibleName);
// nothing here changes what is drawn.

#include <QString>

#include <functional>

class QAbstractItemView;
class QModelIndex;
class QObject;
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

// Shows view to screen readers as a table of its model's rows and columns,
// with a header cell per column. Call it before anything else makes the
// view known to readers.
void ShowAsTable(QAbstractItemView* view);

// Tells screen readers that the entry of view at index has the focus again
// (the key that selected it left the focus frame where it was, so the view
// itself tells nothing).
void FocusStays(QAbstractItemView* view, const QModelIndex& index);

// Tells screen readers that object has a new name (a window its new
// title). Qt's bridge to the desktop's readers sends the change without the
// new name, which readers then cannot say; the name goes along here.
void NameChanged(QObject* object);

// Tells screen readers that the node of view at index was expanded or
// collapsed, a change Qt's bridge does not pass on.
void ExpandedChanged(QAbstractItemView* view, const QModelIndex& index, bool expanded);

// Makes a status for screen readers only, inside parent: never shown on the
// screen, it speaks up (as a notification) when told that its text, text(),
// has changed. Being never shown, it does not speak up when its window is.
QWidget* NewStatus(QWidget* parent, std::function<QString()> text);

// Tells screen readers the status's text when it differs from what they
// were told last.
void StatusChanged(QWidget* status);

} // namespace Accessible
