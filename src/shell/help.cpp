/*
 * Fetches one named section of the current period's help text and shows it, or shows lines handed
 * in by the caller. ShowHelp asks Read_Help for a section; that reads the file anew on each call,
 * decodes it, has HelpLines split and wrap it, and keeps the lines between the two markers.
 * DlgHelp touches no file: it builds a modal window around its lines and returns while the window
 * is open.
 */
#include "shell/help.h"

#include "catalog/paths.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/windows.h"

namespace tamrel {

namespace {
constexpr int kWidth = 80;

// Appends at least one piece, even for an empty line, so blank lines survive. The head is one
// character wider than the limit, so a blank at position 81 still leaves a full piece of 80.
void WrapLine(const std::string& line, std::vector<std::string>& out) {
  std::string rest = line;
  while (Len(rest) > kWidth) {
    // Break at the last blank within the width; a word longer than the width is cut.
    std::string head = Left(rest, kWidth + 1);
    int cut = RAt(" ", head);
    // RAt gives 0 for no blank, and 1 is a leading blank that would yield an empty piece; both
    // take the hard cut.
    if (cut > 1) {
      out.push_back(Left(rest, cut - 1));
      rest = SubStr(rest, cut + 1);
    } else {
      out.push_back(Left(rest, kWidth));
      rest = SubStr(rest, kWidth + 1);
    }
  }
  out.push_back(rest);
}
// The period's files are in code page 866; a help file already in UTF-8 is taken as it is.
std::string HelpFileText(const std::string& bytes) {
  if (text::ToU32(bytes).find(U'\uFFFD') == std::u32string::npos) return bytes;
  return text::Decode(bytes, text::CodePage::CP866);
}
}  // namespace

std::vector<std::string> HelpLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    // CR LF ends a line; a bare LF (a file saved on Linux) does too.
    std::size_t end = text.find('\n', start);
    std::size_t stop = end;
    // With end equal to start the line is empty, and the character before it belongs to the
    // previous line.
    if (end != std::string::npos && end > start && text[end - 1] == '\r') --stop;
    std::string line = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    WrapLine(line, lines);
    if (end == std::string::npos) break;
    start = end + 1;
    if (start == text.size()) break;  // a closing line break starts no further line
  }
  for (auto& l : lines) l = RTrim(l);
  return lines;
}

std::string HelpFilePath() {
  return DataRoot() + "WED/" + PeriodFileName("HELP", ".txt");
}

// The end marker is tested first, so one standing before its start marker ends the search with no
// lines. The closing bracket in both markers keeps REP_F1 from matching REP_F10. Without an end
// marker the section runs to the end of the file.
std::vector<std::string> Read_Help(const std::string& cRazdel) {
  const std::string start = "<RAZDEL=" + cRazdel + ">";
  const std::string end = "<RAZDELEND=" + cRazdel + ">";
  std::vector<std::string> result;
  std::string text;
  if (os::FileExists(HelpFilePath())) {
    if (auto t = os::ReadFile(os::ResolveOrSame(HelpFilePath()))) text = HelpFileText(*t);
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return result;
  const auto lines = HelpLines(text);
  bool inside = false;
  for (const auto& line : lines) {
    if (line.rfind(end, 0) == 0) break;
    if (inside) result.push_back(line);
    if (line.rfind(start, 0) == 0) inside = true;
  }
  return result;
}

int ShowHelp(gui::Part*, const std::string& cNameRep, const std::string& cRazdel) {
  const auto lines = Read_Help(cRazdel);
  if (lines.empty()) {
    gui::Ui().Message("Справка не загружена.", "Справка");
    return 0;
  }
  std::string text;
  for (const auto& l : lines) text += "\r" + l;
  gui::Ui().Message(text, cNameRep, gui::MsgIcon::Information);
  return 0;
}

void DlgHelp(gui::Part* oDlgRoot, const std::string& cNameRep, const std::vector<std::string>& aTextHelp) {
  std::string text;
  for (const auto& l : aTextHelp) text += "\r" + l;
  if (!oDlgRoot) oDlgRoot = RootWindow();
  if (!oDlgRoot) return;
  auto dlg = ModalWindow(oDlgRoot, gui::Size{500, 360}, "Справка");
  if (!dlg) return;
  dlg->name = "DlgHelp";
  auto* area = dlg->drawingArea();
  const gui::Size s = area->currentSize();
  auto caption = std::make_shared<gui::Static>(area, nullptr, gui::Point{4, s.height - 62}, gui::Size{s.width - 8, 48});
  caption->caption = cNameRep;
  caption->options = gui::textopt::Right | gui::textopt::VCenter | gui::textopt::WordBreak;
  caption->create();
  auto frame = std::make_shared<gui::Static>(area, nullptr, gui::Point{4, 60}, gui::Size{s.width - 8, 240});
  frame->type = gui::stat::RaisedBox;
  frame->create();
  auto body = std::make_shared<gui::Static>(frame.get(), nullptr, gui::Point{1, 1}, gui::Size{s.width - 18, 220});
  body->caption = text;
  body->options = gui::textopt::WordBreak;
  body->name = "text";
  body->create();
  auto ok = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{s.width / 2 - 40, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->tabStop = true;
  ok->name = "ok";
  gui::Dialog* raw = dlg.get();
  // The dialog is captured as a raw pointer: its own button holds this handler, and a shared
  // pointer here would make the dialog keep itself alive.
  ok->activate = [oDlgRoot, raw](const Value&, const Value&, gui::Part*) { CloseModalWindow(oDlgRoot, raw); };
  ok->create();
}

}  // namespace tamrel
