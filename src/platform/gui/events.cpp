#include "platform/gui/events.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>
#include <QWidget>
#include <deque>
#include <map>

#include "platform/gui/internal.h"
#include "platform/gui/parts.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"

namespace tamrel::gui {

namespace {

struct QueuedEvent {
  int event;
  Value mp1;
  Value mp2;
  Part* part;
};

struct QueueState {
  std::deque<QueuedEvent> queue;
  int last = ev::None;
  Part* focus = nullptr;
  Part* appWindow = nullptr;
  std::map<int, KeyBlock> bindings;
  bool internalFocus = false;
  bool native = false;
  Part* pressed = nullptr;  // where the left button went down
  std::vector<std::pair<Part*, std::vector<QPointer<QWidget>>>> modalStack;
};

QueueState& Q() {
  static QueueState state;
  return state;
}

PartPtr Hold(Part* p) {
  if (!p || !detail::IsLive(p)) return nullptr;
  PartPtr sp = p->weak_from_this().lock();
  if (!sp) sp = PartPtr(p, [](Part*) {});
  return sp;
}

int MouseEventNumber(QEvent::Type t, Qt::MouseButton b) {
  if (t == QEvent::MouseButtonPress) return b == Qt::RightButton ? ev::RbDown : ev::LbDown;
  if (t == QEvent::MouseButtonRelease) return b == Qt::RightButton ? ev::RbUp : ev::LbUp;
  if (t == QEvent::MouseButtonDblClick && b == Qt::LeftButton) return ev::LbDblClick;
  return ev::None;
}

// The window that holds the keys while `clicked` is to take none: a run's box or one of Qt's own,
// else the innermost modal dialog. Activated once the window system has done with the activation
// at hand.
void GiveKeysToModal(QWidget* clicked) {
  if (!clicked) return;
  QPointer<QWidget> target = ActiveBox();
  const auto& stack = Q().modalStack;
  for (auto it = stack.rbegin(); !target && it != stack.rend(); ++it)
    if (QWidget* own = it->first->widget(); own && own->window()->isVisible() && own->window()->isEnabled())
      target = own->window();
  if (!target || target == clicked) return;
  QTimer::singleShot(0, target, [target] {
    if (target && target->isVisible()) detail::BringToFront(target);
  });
}

// Turns Qt input on the program's windows into queue events.
class InputFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (!obj->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(obj);
    // Pop-ups (open menus, drop-down lists) handle their keys themselves.
    if (w->window()->windowType() == Qt::Popup &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride))
      return false;
    switch (e->type()) {
      case QEvent::KeyPress: {
        if (Q().native) return false;
        Part* p = Part::FromWidget(w);
        if (!p) return false;
        int code = KeyCodeFromQt(*static_cast<QKeyEvent*>(e));
        if (code == 0) return false;
        PostAppEvent(ev::Keyboard, Value(code), Value(), p);
        return true;
      }
      case QEvent::KeyRelease:
        if (Q().native) return false;
        return Part::FromWidget(w) != nullptr;
      case QEvent::ShortcutOverride: {
        // Keep Qt's shortcuts (copy, paste, undo in edits) from acting: keys go to the queue.
        // Alt with a letter stays a shortcut, so that the menus' access letters work.
        if (Q().native) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->modifiers() & Qt::AltModifier) && ke->key() != Qt::Key_F4) return false;
        if (Part::FromWidget(w)) e->accept();
        return false;
      }
      case QEvent::Wheel: {
        // The wheel moves a browse's cursor as the arrow keys do.
        Part* p = Part::FromWidget(w);
        while (p && p->kind() != PartKind::Browse) p = p->parent();
        if (!p) return false;
        int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
        if (delta == 0) return true;
        int steps = std::max(1, std::abs(delta) / 120) * 3;
        for (int i = 0; i < steps; ++i)
          PostAppEvent(ev::Keyboard, Value(delta < 0 ? key::Down : key::Up), Value(), p);
        return true;
      }
      case QEvent::FocusIn: {
        if (Q().internalFocus) return false;
        Part* p = Part::FromWidget(w);
        if (p && p != Q().focus) {
          Part* old = Q().focus;
          Q().focus = p;
          if (old) PostAppEvent(ev::KillInputFocus, Value(), Value(), old);
          PostAppEvent(ev::SetInputFocus, Value(), Value(), p);
        }
        return false;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        int n = MouseEventNumber(e->type(), me->button());
        if (n == ev::None) return false;
        // An event that Qt passes on to the parents is the same press: the part under
        // the pointer gets it once.
        static QEvent::Type lastType = QEvent::None;
        static quint64 lastStamp = 0;
        static QPointF lastGlobal;
        if (e->type() == lastType && me->timestamp() == lastStamp && me->globalPosition() == lastGlobal) return false;
        Part* p = Part::FromWidget(w);
        if (!p || !p->widget()) return false;
        lastType = e->type();
        lastStamp = me->timestamp();
        lastGlobal = me->globalPosition();
        QPoint local = p->widget()->mapFromGlobal(me->globalPosition().toPoint());
        Value pos = detail::PosParam(p->widget(), local.x(), local.y());
        PostAppEvent(n, pos, Value(), p);
        if (n == ev::LbDown) Q().pressed = p;
        if (n == ev::LbUp) {
          if (Q().pressed == p && p->widget()->rect().contains(local)) PostAppEvent(ev::LbClick, pos, Value(), p);
          Q().pressed = nullptr;
        }
        return false;
      }
      case QEvent::Close: {
        // Qt closes pop-up menus itself (an item chosen, a click elsewhere, a window that
        // becomes modal): a pop-up kept open would hold the keyboard and the mouse.
        if (w->windowType() == Qt::Popup) return false;
        Part* p = Part::FromWidget(w);
        if (p && p->widget() == w) {
          e->ignore();
          PostAppEvent(ev::Close, Value(kCloseBoxClose), Value(), p);
          return true;
        }
        return false;
      }
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate: {
        if (!w->isWindow()) return false;
        // A window disabled under a modal one, activated by a click on it: the keys go back to
        // the window that takes them, else they would go nowhere and the program look frozen.
        if (e->type() == QEvent::WindowActivate && !w->isEnabled()) GiveKeysToModal(w);
        // A run's window clicked on (its «Прервать») while a box of the run is up over it: the
        // click is taken and the keys go back to the box, which waits for its answer.
        if (e->type() == QEvent::WindowActivate && w->isEnabled())
          if (QWidget* box = ActiveBox(); box && box != w && !box->isModal() && box->parentWidget() == w)
            GiveKeysToModal(w);
        Part* p = Part::FromWidget(w);
        if (p && p->widget() == w)
          PostAppEvent(e->type() == QEvent::WindowActivate ? ev::SetDisplayFocus : ev::KillDisplayFocus,
                       Value(), Value(), p);
        return false;
      }
      default:
        return false;
    }
  }
};

}  // namespace

namespace detail {

bool InternalFocusChange() { return Q().internalFocus; }
bool NativeDelivery() { return Q().native; }
void SetNativeDelivery(bool on) { Q().native = on; }

void ForgetPart(Part* part) {
  auto& q = Q();
  for (auto it = q.queue.begin(); it != q.queue.end();) {
    if (it->part == part) it = q.queue.erase(it);
    else ++it;
  }
  if (q.focus == part) q.focus = nullptr;
  if (q.pressed == part) q.pressed = nullptr;
  if (q.appWindow == part) q.appWindow = nullptr;
}

void InstallInputFilter() {
  static InputFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new InputFilter();
  qApp->installEventFilter(filter);
}

void PushModal(Part* dialog) {
  auto& q = Q();
  for (auto& entry : q.modalStack)
    if (entry.first == dialog) return;
  std::vector<QPointer<QWidget>> disabled;
  QWidget* own = dialog->widget();
  // A dialog that lies inside another window: that window stays enabled (disabling it would
  // disable the dialog too); what lies beside the dialog on the way up is disabled instead.
  QWidget* host = own && !own->isWindow() ? own->window() : nullptr;
  if (host && host->isEnabled()) {
    for (QWidget* w = own; w && w != host; w = w->parentWidget()) {
      QWidget* up = w->parentWidget();
      if (!up) break;
      for (QObject* o : up->children()) {
        auto* s = qobject_cast<QWidget*>(o);
        if (!s || s == w || s->isWindow() || !s->isEnabled()) continue;
        s->setEnabled(false);
        disabled.push_back(s);
      }
    }
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isEnabled() || !Part::FromWidget(top)) continue;
    if (own && (top == own || top == host)) continue;
    Part* p = Part::FromWidget(top);
    // The window a running work takes its stop through stays usable under a box of that work.
    if (Part* work = WorkInputWindow(); work && work->widget() && work->widget()->window() == top) continue;
    // Windows owned by the modal dialog stay usable.
    bool ownedByDialog = false;
    for (Part* o = p; o; o = o->owner() == o ? nullptr : o->owner())
      if (o == dialog) { ownedByDialog = true; break; }
    if (ownedByDialog) continue;
    top->setEnabled(false);
    disabled.push_back(top);
  }
  q.modalStack.push_back({dialog, std::move(disabled)});
  // A modal window comes to the top and takes the focus.
  if (own && own->isWindow() && own->isVisible()) BringToFront(own);
}

void BringToFront(QWidget* window) {
  if (QGuiApplication::platformName() == "offscreen") return;
  window->raise();
  window->activateWindow();
}

void PopModal(Part* dialog) {
  auto& q = Q();
  for (auto it = q.modalStack.begin(); it != q.modalStack.end(); ++it) {
    if (it->first != dialog) continue;
    for (auto& w : it->second)
      if (w) {
        Part* p = Part::FromWidget(w);
        // A window that its own code disabled stays disabled.
        if (!p || p->isEnabled()) w->setEnabled(true);
      }
    q.modalStack.erase(it);
    return;
  }
}

}  // namespace detail

void EnsureApplication() {
  if (QCoreApplication::instance()) {
    detail::InstallInputFilter();
    return;
  }
  static int argc = 1;
  static char name[] = "tamrel";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  detail::InstallInputFilter();
}

bool LoadQtTranslations() {
  EnsureApplication();
  static QTranslator* loaded = nullptr;
  if (loaded) return true;
  // Texts that Qt takes from the default locale (the file types in its file dialog, from the
  // system's MIME database) come in Russian too.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* t = new QTranslator(qApp);
  if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  loaded = t;
  return true;
}

void PostAppEvent(int event, const Value& mp1, const Value& mp2, Part* part, bool front) {
  // From another thread the event is handed to the user-interface thread, which queues it.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, [event, mp1, mp2, part, front]() { PostAppEvent(event, mp1, mp2, part, front); },
                              Qt::QueuedConnection);
    return;
  }
  QueuedEvent e{event, mp1, mp2, part};
  if (front) Q().queue.push_front(std::move(e));
  else Q().queue.push_back(std::move(e));
}

int AppEvent(Value& mp1, Value& mp2, PartPtr& part, int timeoutHundredths) {
  auto& q = Q();
  QDeadlineTimer deadline = timeoutHundredths > 0 ? QDeadlineTimer(timeoutHundredths * 10)
                                                  : QDeadlineTimer(QDeadlineTimer::Forever);
  bool pumped = false;
  for (;;) {
    if (q.queue.empty() && QCoreApplication::instance() && !pumped) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      pumped = true;
    }
    while (!q.queue.empty()) {
      QueuedEvent e = std::move(q.queue.front());
      q.queue.pop_front();
      if (e.part && !detail::IsLive(e.part)) continue;
      if (e.event == ev::Keyboard) {
        auto it = q.bindings.find(static_cast<int>(e.mp1.num()));
        if (it != q.bindings.end() && it->second) {
          KeyBlock block = it->second;
          block(static_cast<int>(e.mp1.num()), e.mp2, e.part);
          continue;
        }
      }
      mp1 = std::move(e.mp1);
      mp2 = std::move(e.mp2);
      part = Hold(e.part);
      q.last = e.event;
      return e.event;
    }
    if (deadline.hasExpired() || !QCoreApplication::instance()) {
      mp1 = Value();
      mp2 = Value();
      part.reset();
      return ev::None;
    }
    // Wait for Qt input, waking at least every 50 ms to look at the time limit.
    QTimer wake;
    wake.setSingleShot(true);
    qint64 left = deadline.isForever() ? 50 : std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime()));
    wake.start(static_cast<int>(left));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    pumped = false;
  }
}

int NextAppEvent() {
  Value a, b;
  PartPtr p;
  return NextAppEvent(a, b, p);
}

int NextAppEvent(Value& mp1, Value& mp2, PartPtr& part) {
  auto& q = Q();
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  while (!q.queue.empty() && q.queue.front().part && !detail::IsLive(q.queue.front().part)) q.queue.pop_front();
  if (q.queue.empty()) return ev::None;
  const QueuedEvent& e = q.queue.front();
  mp1 = e.mp1;
  mp2 = e.mp2;
  part = Hold(e.part);
  return e.event;
}

int LastAppEvent() { return Q().last; }

int DispatchNextEvent(int timeoutHundredths) {
  Value mp1, mp2;
  PartPtr part;
  int e = AppEvent(mp1, mp2, part, timeoutHundredths);
  if (part) part->handleEvent(e, mp1, mp2);
  return e;
}

int DispatchWaitingEvents() {
  int n = 0;
  while (NextAppEvent() != ev::None) {
    DispatchNextEvent();
    ++n;
  }
  return n;
}

KeyBlock SetAppEvent(int key, KeyBlock block) {
  auto& b = Q().bindings;
  KeyBlock old;
  auto it = b.find(key);
  if (it != b.end()) old = it->second;
  if (block) b[key] = std::move(block);
  else b.erase(key);
  return old;
}

KeyBlock AppEventBinding(int key) {
  auto& b = Q().bindings;
  auto it = b.find(key);
  return it == b.end() ? KeyBlock() : it->second;
}

Part* SetAppFocus(Part* part) {
  auto& q = Q();
  Part* old = q.focus;
  if (!part) return old;
  // Ours already, Qt's keys may still have gone elsewhere with a window that closed: the part
  // gets them back, without the focus events of a change.
  const bool change = part != old;
  if (!change) {
    QWidget* w = part->widget();
    if (!w || w->hasFocus()) return old;
    // Not from under a box or a dialog of Qt's own that holds the keys.
    QWidget* modal = ActiveBox();
    if (modal && modal != w->window()) return old;
  }
  q.focus = part;
  if (change && old) PostAppEvent(ev::KillInputFocus, Value(), Value(), old);
  if (change) PostAppEvent(ev::SetInputFocus, Value(), Value(), part);
  if (QWidget* w = part->widget()) {
    q.internalFocus = true;
    QWidget* win = w->window();
    if (win && win->isVisible() && !win->isActiveWindow()) win->activateWindow();
    if (w->focusPolicy() == Qt::NoFocus && !w->isWindow()) {
      // A part that cannot take Qt's focus (a static) holds ours only.
    } else {
      w->setFocus(Qt::OtherFocusReason);
    }
    q.internalFocus = false;
  }
  return old;
}

Part* AppFocus() { return Q().focus; }

Part* SetAppWindow(Part* window) {
  Part* old = Q().appWindow;
  if (window) Q().appWindow = window;
  return old;
}

Part* AppWindow() { return Q().appWindow; }

namespace {
// The open scopes, innermost last, each with the window it names (a weak one: a scope may
// outlive its window when a run's window is closed under it).
std::vector<std::weak_ptr<Part>>& WorkInputScopes() {
  static std::vector<std::weak_ptr<Part>> scopes;
  return scopes;
}
}  // namespace

WorkInputScope::WorkInputScope(Part* window) {
  WorkInputScopes().push_back(window ? window->weak_from_this() : std::weak_ptr<Part>());
}
WorkInputScope::~WorkInputScope() { WorkInputScopes().pop_back(); }
bool WorkTakesInput() { return !WorkInputScopes().empty(); }
Part* WorkInputWindow() {
  const auto& scopes = WorkInputScopes();
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (PartPtr w = it->lock()) return w.get();
  return nullptr;
}

void ProcessPaintEvents() {
  if (!QCoreApplication::instance()) return;
  // Otherwise input waits in Qt's queue until a loop reads it; only painting and timers run here.
  QCoreApplication::processEvents(WorkTakesInput() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

int WaitingAppEvents() { return static_cast<int>(Q().queue.size()); }

void ResetEventQueue() {
  auto& q = Q();
  q.queue.clear();
  q.bindings.clear();
  q.focus = nullptr;
  q.last = ev::None;
}

}  // namespace tamrel::gui
