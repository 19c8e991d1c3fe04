#pragma once
// What wakes a sleeping timer (TTimer): every event that could change what
// its next tick sees. Asked for every event delivered on the UI thread, by a
// filter on the application object.
//
// The complete list:
//   input            keys (pressed, released, shortcuts of menu items and of
//                    the window, also while disabled), the mouse (buttons,
//                    double-clicks, moves, the wheel, context menus), touch,
//                    tablets, input methods, drag and drop
//   queued calls     calls posted to the UI thread: the desktop's media keys
//                    and panels (D-Bus), single shots, signals from workers
//                    (the loader, a file system call, the player's change,
//                    see TMediaPlayer::SetOnChange), and the program's own
//                    posted events
//   window events    a window shown, hidden, closed, exposed, resized,
//                    moved, activated or deactivated, its state changed;
//                    the keyboard focus coming or going
//   elsewhere        the tick of a timer that does not sleep (the splash
//                    timer: Timer.cpp), a message box that opens
//                    (Application::MessageBox, also when tests stand in for
//                    the box), and the loop about to wait after any of the
//                    above, when all their handlers have returned (a handler
//                    that lets the loop run sees ticks nested in it and may
//                    change things after the last one: Timer.cpp)
// Not on the list: painting and layout, Qt's own timers, the sleeping
// timer's own ticks, and what happens to a window's controls (shown,
// hidden, moved, enabled), which is what the ticks themselves do.

class QEvent;
class QObject;

enum class TWakeKind { None, Input, QueuedCall, WindowEvent };

// Which kind of wake the event is for a receiver on the UI thread.
TWakeKind WakeKindOf(const QObject* receiver, const QEvent* event);
