/*
 * Keeps one process-wide table of named functions and runs them on request. A call takes the
 * pending caption, tells the observer, looks the name up and then runs the function, through the
 * boundary if one is installed. The same object holds bare pointers to the main window and its
 * menu bar, which it neither creates nor deletes.
 */
#include "ui/actions.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/gui/ui_port.h"
#include "ui/testing.h"

namespace tamrel {

namespace {
struct Registry {
  std::map<std::string, ActionFn> actions;
  ActionBoundary boundary;
  ActionObserver observer;
  gui::Part* root = nullptr;
  gui::MenuBar* menuBar = nullptr;
  std::string itemCaption;  // for the next call only
};
// Built on first use, so an action can be registered even during the static initialisation of
// another source file.
Registry& Reg() {
  static Registry r;
  return r;
}
}  // namespace

void RegisterAction(const std::string& name, ActionFn fn) { Reg().actions[name] = std::move(fn); }

// A name registered with an empty function counts as absent, as it does in CallAction and
// RegisteredActions.
bool HasAction(const std::string& name) {
  auto it = Reg().actions.find(name);
  return it != Reg().actions.end() && it->second;
}

std::string ActionUnavailableText(const std::string& caption) {
  // The caption as the user sees it: no access marks, no surrounding blanks.
  std::string shown;
  for (char c : caption)
    if (c != '~') shown += c;
  const auto first = shown.find_first_not_of(' ');
  shown = first == std::string::npos ? std::string() : shown.substr(first, shown.find_last_not_of(' ') - first + 1);
  if (shown.empty()) return "Эта функция в данной версии программы недоступна.";
  return "Функция «" + shown + "» в этой версии программы недоступна.";
}

void SetChosenItemCaption(const std::string& caption) { Reg().itemCaption = caption; }

Value CallAction(const std::string& name, const ActionArgs& args) {
  // Taken and cleared before anything runs, so the caption is spent even when the action is found,
  // and a nested call cannot show it.
  const std::string caption = std::exchange(Reg().itemCaption, std::string());
  if (Reg().observer) Reg().observer(name, args);
  auto it = Reg().actions.find(name);
  if (it == Reg().actions.end() || !it->second) {
    gui::Ui().Message(ActionUnavailableText(caption), "Внимание", gui::MsgIcon::Information);
    return Value();
  }
  ActionFn fn = it->second;  // a call may re-register
  if (!Reg().boundary) return fn(args);
  // The lambda refers to locals of this call, so the boundary has to run it before returning and
  // not keep it for later.
  return Reg().boundary(name, [&fn, &args]() { return fn(args); });
}

std::vector<std::string> RegisteredActions() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : Reg().actions)
    if (fn) names.push_back(name);
  return names;
}

void ClearActionsForTests() {
  Reg().actions.clear();
  Reg().boundary = {};
  Reg().observer = {};
}

void SetActionBoundary(ActionBoundary boundary) { Reg().boundary = std::move(boundary); }
void SetActionObserver(ActionObserver observer) { Reg().observer = std::move(observer); }

gui::Part* RootWindow() { return Reg().root; }
gui::Part* RootWindow(gui::Part* window) { return Reg().root = window; }
gui::MenuBar* AppMenu() { return Reg().menuBar; }
gui::MenuBar* AppMenu(gui::MenuBar* menuBar) { return Reg().menuBar = menuBar; }

}  // namespace tamrel
