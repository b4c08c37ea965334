#pragma once
// The application event queue. Qt input (keys, clicks, focus changes, close requests) is
// turned into events on one queue; dialogs read them one at a time in loops of their own,
// nested as deep as they like:
//
//   PartPtr part; Value mp1, mp2;
//   while (!done) {
//     int event = AppEvent(mp1, mp2, part);
//     if (part) part->handleEvent(event, mp1, mp2);
//   }
#include <functional>

#include "platform/gui/keys.h"
#include "platform/gui/part.h"

namespace tamrel::gui {

// The first parameter of a close event that the user's close box sent (the window manager's,
// Alt+F4, or the one drawn on a dialog inside a window); other closes (Escape, the program's
// own) carry nothing.
inline constexpr int kCloseBoxClose = 1;
inline bool ClosedByCloseBox(const Value& mp1) { return mp1.IsNum() && static_cast<int>(mp1.num()) == kCloseBoxClose; }

// Takes the next event: its number, its two parameters and the part it is for. Waits until
// one comes; with a time limit (hundredths of a second, > 0) returns ev::None when none came.
int AppEvent(Value& mp1, Value& mp2, PartPtr& part, int timeoutHundredths = 0);
// The number of the next waiting event without taking it (ev::None when none waits).
// Pending Qt input is turned into events first.
int NextAppEvent();
int NextAppEvent(Value& mp1, Value& mp2, PartPtr& part);
// The number of the last event that AppEvent returned.
int LastAppEvent();
// Puts an event at the end of the queue (at the front when `front`). May be called from any
// thread: from another one the event reaches the queue through the user-interface thread.
void PostAppEvent(int event, const Value& mp1, const Value& mp2, Part* part, bool front = false);
// Takes the next event and hands it to its part: a convenience for loops.
int DispatchNextEvent(int timeoutHundredths = 0);
// Hands every waiting event to its part; returns how many there were.
int DispatchWaitingEvents();

// Application-wide key bindings: a block bound to a key code runs instead of the key's
// delivery. Returns the block bound before (empty when none).
using KeyBlock = std::function<void(int key, const Value& mp2, Part* part)>;
KeyBlock SetAppEvent(int key, KeyBlock block);
KeyBlock AppEventBinding(int key);  // the block bound now (empty when none)

// The input focus. Giving a part the focus queues, in this order, the focus-loss event for
// the part that held it and the focus-gain event for the new part; neither slot runs before
// those events are handled. Returns the part that held the focus.
Part* SetAppFocus(Part* part);
Part* AppFocus();
// The current application window (the window dialogs are placed against).
Part* SetAppWindow(Part* window);
Part* AppWindow();
// Escape that no part handled: posts the close event to the innermost dialog holding `from`
// that is not a window with a menu bar (the main window is never closed this way). False when
// there is none.
bool CloseOnEscape(Part* from);

// Paints waiting paint events without reading user input (progress bars). While a window
// that takes input during the work is up (see WorkInputScope), user input is read as well.
void ProcessPaintEvents();

// A window that the user may act on while the work goes on (a run window's stop button, its
// close box, Escape) is up: every paint pump reads user input, which the input filter turns
// into queue events for the work to dispatch. Qt's GLib event dispatcher sets aside the input
// it meets in a pass that excludes input and hands it over only when a further window-system
// event comes, so with one excluding pump anywhere in the work a click could wait unseen.
// The other windows are disabled meanwhile, so they take nothing. Scopes nest.
// `window` is the window the work takes its input through: a box or a dialog shown during the
// work leaves it enabled, so that a click on its stop button meanwhile is not lost (it is taken
// once the box is answered).
class WorkInputScope {
 public:
  explicit WorkInputScope(Part* window = nullptr);
  ~WorkInputScope();
  WorkInputScope(const WorkInputScope&) = delete;
  WorkInputScope& operator=(const WorkInputScope&) = delete;
};
bool WorkTakesInput();
// The window of the innermost scope that names one, else null.
Part* WorkInputWindow();

// Makes the QApplication when there is none yet (tests, tools); returns at once otherwise.
void EnsureApplication();
// Qt's own texts (file and folder dialogs, standard buttons) in Russian, from the translations
// Qt is installed with. False when they are not there (the texts stay English).
bool LoadQtTranslations();

}  // namespace tamrel::gui
