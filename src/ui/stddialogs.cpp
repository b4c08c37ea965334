/*
 * Builds small modal dialogs and reads the one-field ones with a nested event loop. The date and
 * hidden-text entries share one routine: "Ok" stores the text first and then posts the dialog's
 * close event, so a result that was never set means the dialog was closed another way. Only the
 * date entry writes its result to a memory variable. The standard dialog is returned to the caller
 * without a loop of its own.
 */
#include "ui/stddialogs.h"

#include <filesystem>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/date.h"
#include "platform/xbase/memvars.h"
#include "ui/testing.h"
#include "ui/windows.h"

namespace tamrel {

namespace {
// Setter and reader share this one static object; an empty function means that no hook is set.
std::function<void(EntryDialogParts&)>& EntryHook() {
  static std::function<void(EntryDialogParts&)> hook;
  return hook;
}

// The one-field entry dialog: label, edit field and "Ok", read until the close event.
// Returns the text of the field when "Ok" ended the read. `accept` may refuse a text (it
// says why); the read then goes on.
std::optional<std::string> RunEntryDialog(const std::string& title, const std::string& label,
                                          const std::string& initial, bool hidden,
                                          const std::function<bool(const std::string&)>& accept) {
  gui::Size desk = gui::DesktopSize();
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(),
                                   gui::Point{desk.width / 2 - 180, desk.height / 2 - 75},
                                   gui::Size{360, 150}, true);
  dlg->title = title;
  dlg->taskList = true;
  dlg->minButton = false;
  dlg->maxButton = false;
  dlg->sysMenu = false;
  dlg->border = gui::border::Fixed;
  dlg->create();
  dlg->setModalState(gui::modal::Application);
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName("8.Helv");

  std::optional<std::string> result;
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{126, 19}, gui::Size{84, 24});
  ok->caption = "Ok";
  ok->clipSiblings = true;
  ok->tabStop = true;
  auto text = gui::New<gui::Static>(area, nullptr, gui::Point{20, 70}, gui::Size{80, 21});
  text->caption = label;
  text->clipSiblings = true;
  text->options = gui::textopt::Right + gui::textopt::VCenter;
  auto field = gui::New<gui::Sle>(area, nullptr, gui::Point{111, 70}, gui::Size{163, 19});
  field->clipSiblings = true;
  field->unReadable = hidden;
  field->tabStop = true;
  gui::Dialog* raw = dlg.get();
  gui::Sle* rawField = field.get();
  // The references to `result` and `accept` hold because the event loop below ends before this
  // function returns. A refused text leaves `result` unset and posts no close event.
  ok->activate = [&result, raw, rawField, &accept](const Value&, const Value&, gui::Part*) {
    const std::string t = rawField->getData();
    if (accept && !accept(t)) return;
    result = t;
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  ok->create();
  text->create();
  field->create();
  field->setData(initial);
  gui::SetAppFocus(field.get());

  // The hook runs before the loop, so the events it posts wait in the queue and are read as if the
  // user had made them.
  EntryDialogParts parts{raw, text.get(), rawField, ok.get()};
  if (EntryHook()) EntryHook()(parts);

  Value mp1, mp2;
  gui::PartPtr part;
  int event;
  do {
    event = gui::AppEvent(mp1, mp2, part);
    // The close event of this dialog only ends the loop and is not dispatched; one meant for
    // another part is handled like any other event.
    if (part && !(event == gui::ev::Close && part.get() == raw)) part->handleEvent(event, mp1, mp2);
  } while (!(event == gui::ev::Close && part.get() == raw));
  dlg->setModalState(gui::modal::None);
  dlg->destroy();
  return result;
}
}  // namespace

// Only the first dot counts: "12.Arial.bold" becomes "10.Arial.bold", and a name without a dot
// comes back unchanged.
std::string StdDialogFontName(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == std::string::npos) return name;
  return "10" + name.substr(dot);
}

std::shared_ptr<gui::Dialog> GuiStdDialog1(const std::string& cTitle) {
  const gui::Size size{760, 500};
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(),
                                   CenterPos(size, gui::DesktopSize()), size, false);
  dlg->taskList = true;
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->title = cTitle;
  dlg->clipChildren = true;
  gui::Dialog* raw = dlg.get();
  // A plain pointer, since a shared one held in the dialog's own handler would keep the dialog
  // alive in a cycle.
  dlg->close = [raw](const Value&, const Value&, gui::Part*) { raw->destroy(); };
  dlg->create();
  dlg->drawingArea()->clipChildren = true;
  dlg->drawingArea()->setFontCompoundName(DialogFont());
  dlg->setModalState(gui::modal::Application);
  // The program's font is read back from the area so that its face is kept and only the size
  // changes.
  const std::string font = dlg->drawingArea()->fontCompoundName();
  dlg->drawingArea()->setFontCompoundName(font.empty() ? "10.Helv" : StdDialogFontName(font));
  return dlg;
}

std::optional<std::string> GetFilename() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // From /srv/app/work this gives /srv/DATA. If the current folder cannot be read, the path is
  // empty and the relative "DATA" remains.
  fs::path folder = fs::current_path(ec).parent_path().parent_path() / "DATA";
  return gui::Ui().OpenFileName("Please select DBF file", folder.string(),
                                {gui::FileFilter{"DBF", "*.DBF *.dbf"}});
}

int GetDase() {
  const Value dase = Memvars().Get("DASE");
  const std::string initial = dase.IsDate() ? DToC(dase.date()) : DToC(Today());
  auto accept = [](const std::string& t) {
    // A blank text passes without the date test; any other must give a non-empty date.
    if (t.find_first_not_of(' ') == std::string::npos || !CToD(t).IsEmpty()) return true;
    gui::Ui().Message("Неверная дата: " + t);
    return false;
  };
  // Without "Ok" there is no text, and DASE keeps its value.
  if (auto text = RunEntryDialog("Ввод даты", "Дата :", initial, false, accept))
    Memvars().Set("DASE", Value(CToD(*text)));
  return 0;
}

std::optional<std::string> GetPass() {
  // The field starts with six spaces, so "Ok" on an untouched field returns those spaces, not an
  // empty string.
  return RunEntryDialog("Ввод пароля", "Пароль :", std::string(6, ' '), true, {});
}

int K22() { return gui::ev::Close; }

void SetEntryDialogHookForTests(std::function<void(EntryDialogParts&)> hook) {
  EntryHook() = std::move(hook);
}

}  // namespace tamrel
