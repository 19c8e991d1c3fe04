#pragma once
// A window that gets the keyboard focus puts it on the first control of its
// tab order: at the reveal, and whenever the window is activated while none
// of its controls has the focus (the one that had it was hidden, or nothing
// ever had it).

#include <QList>

class QWidget;

// Gives the focus to the first of window's controls, in the order
// KeepTabOrder was given, that is visible and enabled; without such an
// order, to the first in the focus chain that takes the focus by Tab. The
// window itself keeps it when there is none.
void FocusFirstControl(QWidget* window);

// Makes controls window's tab order, this one first; from now on every
// activation of window that finds no control focused focuses the first
// one. (Qt's focus chain is a ring: with its windows' chains laid out anew
// in the order the widgets were made whenever a window's frame changes, it
// cannot tell which control comes first.)
void KeepTabOrder(QWidget* window, const QList<QWidget*>& controls);
