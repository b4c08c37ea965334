// runaction: the program's registered functions run without a screen on a data root, with
// what they tell and ask printed one line each (see Usage below).
#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <deque>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/paths.h"
#include "catalog/select.h"
#include "catalog/tables.h"
#include "forms/korrekt.h"
#include "platform/gui/events.h"
#include "platform/gui/print_port.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/actions.h"
#include "ui/picklist.h"
#include "ui/services.h"

using namespace tamrel;

namespace {

// Shown on stdout when help is asked for or no arguments are given, and on stderr after a wrong
// command line. The exit codes are not listed in it: 0 when the actions ran, 1 when an action is
// unknown or raised an error, 2 when the run never got as far as the actions.
const char* const kUsage =
    "runaction (--puti DIR | --root DIR) --year YYYY --period Q [--role N] [--org CODE]\n"
    "          [--kind N] [--form POS | --file STEM] [--record N] [--answers y,n,...] [--choose VALUE,...]\n"
    "          ACTION [ARG...] [-- ACTION ...]\n"
    "  --choose: one value per file or folder chooser, list or pick list, in order; a pick list\n"
    "            takes its rows joined by '+' (numbers or texts) or '*' for all\n"
    "runaction --list\n";

// A text on one line: each run of line breaks (CR of the system's messages, LF) becomes one
// blank, the blanks around it dropped.
std::string OneLine(const std::string& text) {
  std::string out;
  // A break is only remembered here and written when the next ordinary character comes, so breaks
  // at the end of a text add nothing. "a \r\n b" becomes "a b": the blank before the break is
  // popped, one is written for CR and LF together, and the blank after it is skipped.
  bool pendingBreak = false;
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      pendingBreak = true;
      continue;
    }
    if (pendingBreak) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // A text that begins with line breaks gets no leading blank.
      if (!out.empty()) out += ' ';
      pendingBreak = false;
      if (ch == ' ') continue;
    }
    out += ch;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void Line(const std::string& kind, const std::string& text) { std::cout << kind << ": " << OneLine(text) << std::endl; }

// Empty parts are kept: "y,,n" gives three parts and an empty string gives one. Parse then refuses
// an empty answer, while an empty choice goes into the queue. There is no escape, so a value
// cannot itself contain a comma.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  out.push_back(cur);
  return out;
}

// Returns nullopt for a word it does not know, so that Parse can refuse the command line instead
// of taking a mistyped answer for yes or no.
std::optional<bool> ParseAnswer(const std::string& raw) {
  const std::string a = text::ToLower(AllTrim(raw));
  for (const char* y : {"y", "yes", "д", "да", "1", "ok", "ок"})
    if (a == y) return true;
  for (const char* n : {"n", "no", "н", "нет", "0", "cancel", "отмена"})
    if (a == n) return false;
  return std::nullopt;
}

// Whole figures are printed without decimals, others with two: 3 gives "3" and 2.5 gives "2.50".
std::string Figure(double x) { return AllTrim(x == static_cast<long long>(x) ? Str(x, 20) : Str(x, 20, 2)); }

// The scripted port of a headless run: answers from the command line, every text printed.
class LineUi : public gui::ScriptedUi {
 public:
  // Taken from the front, one per question, by Confirm and by a CheckError box that has a Cancel
  // button. When the queue runs out, the answer is yes.
  std::deque<bool> answers;
  // One queue shared by the file and folder choosers, the lists and the pick lists, so the values
  // must stand in the order in which the program opens them, whatever their kind.
  std::deque<std::string> choices;

  void Message(const std::string& text, const std::string&, gui::MsgIcon) override { Line("message", text); }

  // The answer is printed under the caption of the button it stands for, which depends on the
  // button set: ОК or Отмена, Да or Нет.
  bool Confirm(const std::string& text, const std::string&, gui::ConfirmButtons buttons, bool,
               gui::MsgIcon) override {
    const bool yes = NextAnswer();
    const bool okCancel = buttons == gui::ConfirmButtons::OkCancel;
    Line("ask", text + " -> " + (yes ? (okCancel ? "ОК" : "Да") : (okCancel ? "Отмена" : "Нет")));
    return yes;
  }

  void TimedInfo(const std::string& text, int, double) override { Line("info", text); }

  int CheckError(const gui::CheckErrorBox& box) override {
    std::string text = box.message;
    // Skips parts that are blank after trimming, so a label and value that are both empty leave no
    // extra blanks in the line.
    auto add = [&text](const std::string& part) {
      if (!AllTrim(part).empty()) text += " " + AllTrim(part);
    };
    add(box.label1 + " " + box.value1);
    add(box.label2 + " " + box.value2);
    add(box.rule);
    if (box.errorNumber > 0) add("(" + std::to_string(box.errorNumber) + ")");
    // A box without Cancel asks nothing: it is printed as a message and takes no answer from the
    // queue, which keeps the later answers in step with their questions.
    if (!box.withCancel) {
      Line("message", text);
      return 1;
    }
    const bool ok = NextAnswer();
    Line("ask", text + " -> " + (ok ? "ОК" : "Отмена"));
    // The result is a button number, 1 for OK and 2 for Cancel.
    return ok ? 1 : 2;
  }

  // Nothing is proposed when opening a file, so without a --choose value the chooser is cancelled.
  std::optional<std::string> OpenFileName(const std::string& title, const std::string&,
                                          const std::vector<gui::FileFilter>&) override {
    return Chosen(title, NextChoice(), std::nullopt);
  }
  std::optional<std::string> SaveFileName(const std::string& title, const std::string& folder,
                                          const std::string& defaultName,
                                          const std::vector<gui::FileFilter>&) override {
    // The path the chooser would have proposed is accepted when --choose has no value left.
    // Without a default name there is no proposal, and the chooser is cancelled.
    std::optional<std::string> proposed;
    if (!defaultName.empty()) proposed = gui::ProposedSavePath(folder, defaultName);
    return Chosen(title, NextChoice(), proposed);
  }
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& folder) override {
    return Chosen(title, NextChoice(), folder.empty() ? std::nullopt : std::optional<std::string>(folder));
  }

  // Rows count from 1, and 0 is returned for a cancelled choice. Without a --choose value the
  // current row is taken, or row 1 when there is none; in an empty list even row 1 fails the range
  // check below and the choice is cancelled.
  std::optional<int> ChooseRow(const std::string& title, const std::vector<std::string>& rows, int current) override {
    int row = current >= 1 ? current : 1;
    if (std::optional<std::string> want = NextChoice()) row = FindRow(rows, *want);
    if (row >= 1 && row <= static_cast<int>(rows.size())) {
      Line("choose", title + " -> " + AllTrim(rows[row - 1]));
    } else {
      Line("choose", title + " -> нет такой строки, выбор отменен");
      row = 0;
    }
    return row;
  }

  // One --choose value answers a whole pick list: its rows joined by '+' (each a number or a
  // text, as for a list), "*" for every row; none given, or a row not there, cancels it.
  std::optional<std::vector<int>> ChoosePicks(const std::string& title, const std::vector<std::string>& rows) {
    std::vector<int> chosen;
    const std::optional<std::string> want = NextChoice();
    if (want && AllTrim(*want) == "*") {
      for (std::size_t i = 1; i <= rows.size(); ++i) chosen.push_back(static_cast<int>(i));
    } else if (want) {
      std::string part;
      // Runs one step past the end so that the last part is closed like the others. "2+5" closes
      // "2" at the plus sign and "5" at the step where at equals the size.
      for (std::size_t at = 0; at <= want->size(); ++at) {
        if (at < want->size() && (*want)[at] != '+') {
          part += (*want)[at];
          continue;
        }
        // An empty part must not reach FindRow, whose last pass looks for the text inside the
        // rows: an empty text is found in every row and would pick the first.
        const int row = AllTrim(part).empty() ? 0 : FindRow(rows, part);
        // One part that matches no row drops the whole selection, including the rows already
        // found, so an action does not run on half of what was asked. FindRow returns a typed
        // number unchecked, hence the upper bound here.
        if (row < 1 || row > static_cast<int>(rows.size())) {
          Line("choose", title + " -> нет строки " + AllTrim(part) + ", выбор отменен");
          return std::vector<int>{};
        }
        chosen.push_back(row);
        part.clear();
      }
    }
    std::string said;
    for (int row : chosen) said += (said.empty() ? "" : "; ") + AllTrim(rows[row - 1]);
    Line("choose", title + " -> " + (chosen.empty() ? std::string("отмена") : said));
    // The rows come back in the order they were named, and a row named twice is in the result
    // twice. An empty vector is the cancelled choice, whether no value was left or a row was not
    // found.
    return chosen;
  }

  void Progress(const std::string& caption, double current, double, double maximum) override {
    std::string text = AllTrim(caption);
    if (!text.empty()) text += " ";
    Line("progress", text + Figure(current) + "/" + Figure(maximum));
  }
  void Protocol(const std::string& line) override { Line("protocol", line); }
  bool ChoosesRows() const override { return true; }
  bool ShowsDialogs() const override { return false; }

 private:
  // With no answers left the reply is yes, so a run without --answers agrees to whatever it is
  // asked.
  bool NextAnswer() {
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // Returns nullopt when the queue is used up, which differs from an empty string given on the
  // command line: the first lets the caller take its default, the second counts as a choice.
  std::optional<std::string> NextChoice() {
    if (choices.empty()) return std::nullopt;
    std::string c = choices.front();
    choices.pop_front();
    return c;
  }
  static std::optional<std::string> Chosen(const std::string& title, const std::optional<std::string>& given,
                                           const std::optional<std::string>& fallback) {
    const std::optional<std::string> path = given ? given : fallback;
    Line("choose", title + " -> " + (path ? *path : std::string("отмена")));
    return path;
  }
  // The row by its number as the list shows it (1 the first), or by its text: the whole
  // text, then the text after the list's "  N." prefix, then a part of it.
  static int FindRow(const std::vector<std::string>& rows, const std::string& want) {
    const std::string w = AllTrim(want);
    // A text made of digits is taken as a row number and returned without a look at the rows; the
    // callers check its range. A row whose own text is a number can therefore be named by its
    // position only.
    bool digits = !w.empty();
    for (char ch : w) digits = digits && ch >= '0' && ch <= '9';
    if (digits) return std::stoi(w);
    const std::string lw = text::ToLower(w);
    // The passes go from strict to loose, each over the whole list, so an exact text wins over an
    // earlier partial match. With the rows "Баланс год" and "Баланс", the value "баланс" gives 2,
    // although the last pass alone would give 1.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (text::ToLower(AllTrim(rows[i])) == lw) return static_cast<int>(i) + 1;
    // Compares what follows the first point of a row: "бета" finds "  2. Бета".
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string r = AllTrim(rows[i]);
      const std::size_t dot = r.find('.');
      if (dot != std::string::npos && text::ToLower(AllTrim(r.substr(dot + 1))) == lw) return static_cast<int>(i) + 1;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (text::ToLower(rows[i]).find(lw) != std::string::npos) return static_cast<int>(i) + 1;
    return 0;
  }
};

// One action with its arguments. While Parse is working, an empty name marks a call that "--" has
// opened and that still waits for its action.
struct Call {
  std::string name;
  ActionArgs args;
};

// The optional fields tell an option that was not given from one given as 0, as in --role 0. Year
// and period need no such mark, because 0 fails their range checks in Parse.
struct Options {
  std::string puti, root;
  int year = 0, period = 0;
  std::optional<int> role;
  std::optional<long> org;
  std::optional<long> formPos;
  std::optional<long> kind;
  std::optional<long> record;  // the open form's row the cursor stands on
  std::string fileStem;
  std::deque<bool> answers;
  std::deque<std::string> choices;
  std::vector<Call> calls;
  bool list = false;
};

// An argument of an action: a number, .T./.F., or text ("…" keeps digits as text).
Value ActionArg(const std::string& a) {
  const std::string u = Upper(a);
  if (u == ".T." || u == ".F.") return Value(u == ".T.");
  if (a.size() >= 2 && a.front() == '"' && a.back() == '"') return Value(a.substr(1, a.size() - 2));
  // Text counts as a number when it is digits with at most one point and a leading minus: "-12.5"
  // is a number, while "1.2.3", "12a" and a lone "-" stay text.
  bool number = !a.empty();
  bool point = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char ch = a[i];
    if (ch == '-' && i == 0 && a.size() > 1) continue;
    if (ch == '.' && !point) {
      point = true;
      continue;
    }
    number = number && ch >= '0' && ch <= '9';
  }
  if (number) return Value(Val(a));
  return Value(a);
}

// Accepts digits alone, so a sign is refused, and a number too large for long returns false
// through the catch. On failure out keeps its value.
bool ParseNumber(const std::string& s, long& out) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  try {
    out = std::stol(s);
  } catch (...) {
    return false;
  }
  return true;
}

// Parses the command line; an error text when it is wrong.
std::string Parse(const std::vector<std::string>& args, Options& o) {
  std::size_t i = 0;
  // Moves the shared index onto the option's value, so the loop's own step then passes over it.
  // Returns an empty string on success and the error text otherwise, as Parse itself does.
  auto value = [&](const std::string& opt, std::string& out) -> std::string {
    if (i + 1 >= args.size()) return "нет значения у " + opt;
    out = args[++i];
    return "";
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v, err;
    long n = 0;
    if (a == "--list") {
      o.list = true;
    } else if (a == "--puti" || a == "--root") {
      if (!(err = value(a, v)).empty()) return err;
      (a == "--puti" ? o.puti : o.root) = v;
    } else if (a == "--year" || a == "--period" || a == "--role" || a == "--org" || a == "--form" || a == "--kind" ||
               a == "--record") {
      if (!(err = value(a, v)).empty()) return err;
      if (!ParseNumber(v, n)) return "неверное значение " + a + ": " + v;
      if (a == "--year") o.year = static_cast<int>(n);
      else if (a == "--period") o.period = static_cast<int>(n);
      else if (a == "--role") o.role = static_cast<int>(n);
      else if (a == "--org") o.org = n;
      else if (a == "--kind") o.kind = n;
      else if (a == "--record") o.record = n;
      else o.formPos = n;
    } else if (a == "--file") {
      if (!(err = value(a, v)).empty()) return err;
      o.fileStem = v;
    } else if (a == "--answers") {
      if (!(err = value(a, v)).empty()) return err;
      for (const std::string& s : SplitList(v)) {
        std::optional<bool> b = ParseAnswer(s);
        if (!b) return "неверный ответ в --answers: " + s + " (y или n)";
        o.answers.push_back(*b);
      }
    } else if (a == "--choose") {
      if (!(err = value(a, v)).empty()) return err;
      for (const std::string& s : SplitList(v)) o.choices.push_back(s);
    } else if (a.rfind("--", 0) == 0 && a != "--") {
      return "неизвестный ключ " + a;
    } else {
      // The first word that is not an option, or a bare "--", ends the options. Words after it
      // belong to the actions, even if they begin with "--".
      break;
    }
  }
  // ACTION [ARG...] [-- ACTION [ARG...]]...
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      // A new call is opened only if the last one already has its name, so a leading or doubled
      // "--" makes no empty call.
      if (o.calls.empty() || !o.calls.back().name.empty()) o.calls.push_back({});
      continue;
    }
    if (o.calls.empty()) o.calls.push_back({});
    Call& c = o.calls.back();
    if (c.name.empty()) c.name = args[i];
    else c.args.push_back(ActionArg(args[i]));
  }
  // A "--" at the very end has opened a call that got no action; it is dropped.
  if (!o.calls.empty() && o.calls.back().name.empty()) o.calls.pop_back();
  // A listing needs no data root, period or action, so the checks below are skipped for it.
  if (o.list) return "";
  // True both when neither key is given and when both are; exactly one of them must name the data.
  if (o.puti.empty() == o.root.empty()) return "нужен один из ключей --puti или --root";
  if (o.year < 1900 || o.year > 2999) return "нужен ключ --year ГГГГ";
  if (o.period < 1 || o.period > 4) return "нужен ключ --period 1..4";
  if (o.formPos && !o.fileStem.empty()) return "ключи --form и --file не применяются вместе";
  if ((o.formPos || !o.fileStem.empty()) && !o.org && !o.kind) return "для --form и --file нужен ключ --org или --kind";
  if (o.record && o.fileStem.empty() && !o.formPos) return "для --record нужен ключ --form или --file";
  if (o.calls.empty()) return "не задано действие";
  return "";
}

// Returns the exit code 2, so callers can write "return Fail(...)" for a run that stops before its
// actions.
int Fail(const std::string& text) {
  std::cerr << "runaction: " << text << std::endl;
  return 2;
}

// The catalogue record of the named form (record number or file stem), 0 when there is none.
long FindReport(const std::string& catalogPath, const Options& o) {
  ScopedTable t(catalogPath, true);
  if (!t) return 0;
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    if (o.formPos) {
      if (t->RecNo() == *o.formPos) return t->RecNo();
      continue;
    }
    // The stem is the FAIL field up to its last point, compared without regard to case: "f737"
    // finds a record holding "F737.DBF". Records with an empty FAIL are passed over, and the first
    // match wins.
    std::string fail = AllTrim(FieldText(*t, "FAIL"));
    const std::size_t dot = fail.rfind('.');
    if (dot != std::string::npos) fail = fail.substr(0, dot);
    if (!fail.empty() && Upper(fail) == Upper(AllTrim(o.fileStem))) return t->RecNo();
  }
  return 0;
}

// Errors the boundary caught, counted by a boundary around the shell's own.
int g_caught = 0;

void WrapBoundary() {
  SetActionBoundary([](const std::string& name, const std::function<Value()>& run) {
    // Starts as true and is cleared only after run() has returned. If run() throws, the exception
    // leaves the lambda before that line, RunGuarded deals with it, and the flag still tells that
    // an error happened.
    bool raised = true;
    Value v = RunGuarded(name, [&]() {
      Value r = run();
      raised = false;
      return r;
    });
    if (raised) ++g_caught;
    return v;
  });
}

// Takes the steps a user would take by hand, in their order: startup, period, institution or kind
// of report, form, row, and then the actions. Each step works in the context left by the one
// before, and the first that fails ends the run.
int Run(const Options& o) {
  WorkContext& c = Ctx();
  bool started = false;
  if (!o.puti.empty()) {
    if (!os::FolderExists(o.puti)) return Fail("нет папки " + o.puti);
    // The program folder has to be set before MainStartup, which starts from it. With --root the
    // settings are built from the data root itself.
    os::SetProgramFolder(os::WithSeparator(os::NormalizeSeparators(o.puti)));
    started = RunStartupGuarded(MainStartup);
  } else {
    if (!os::FolderExists(o.root)) return Fail("нет папки " + o.root);
    started = RunStartupGuarded([&o] { return MainStartupWith([&o] { return DataRootSettings(o.root); }); });
  }
  if (!started) return Fail("рабочий контекст не построен");
  // Written after the startup has built the context, so that --role has the last word over the
  // role found there.
  if (o.role) c.P_PRM_USER = *o.role;
  // A print becomes a PDF under the root's OUT/, shown as a file like a saved workbook.
  gui::SetPrintToPdfFolder(DataRoot() + "OUT/");

  ApplyStartupChoice(o.year, o.period);
  AfterStartupDialog();
  // Confirms that the requested period was really taken, by its number and by the caption, which
  // carries "(НЕ ОТКРЫТ)" for a period not opened. Without this check the actions could run on
  // another period's data.
  if (c.nKvart != o.period || c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos)
    return Fail("период " + std::to_string(o.period) + " " + std::to_string(o.year) + " не открыт");

  if (o.org) {
    switch (ChooseInstitutionByCode(*o.org)) {
      case CodeChoice::Chosen: break;
      case CodeChoice::NotListed:
        return Fail("нет учреждения с кодом " + std::to_string(*o.org) + " в списке подразделений");
      case CodeChoice::Refused: return Fail("учреждение с кодом " + std::to_string(*o.org) + " не выбрано");
    }
  }
  // A kind of consolidated report: chosen as its list does; a form named then is only chosen
  // (the consolidated table is what Korrekt 3 builds), as the program's report list does.
  if (o.kind && !ChooseKindByNumber(*o.kind)) return Fail("вид сводного отчета " + std::to_string(*o.kind) + " не выбран");
  if (o.formPos || !o.fileStem.empty()) {
    // The catalogue depends on --kind, so the same record number or file stem is looked up in a
    // different list for a consolidated report than for an institution's own form.
    const std::string catalog = ReportCatalogPath(o.kind ? 3 : 1, 1);
    if (catalog.empty()) return Fail("справочник отчетов периода не прочитан");
    const long rec = FindReport(catalog, o);
    const std::string named = o.formPos ? "номером " + std::to_string(*o.formPos) : "файлом " + o.fileStem;
    if (rec == 0) return Fail("нет формы с " + named + " в справочнике отчетов");
    if (!ChooseReport(catalog, rec)) return Fail("форма с " + named + " не выбрана");
    if (!o.kind && !OpenChosenReport()) return Fail("форма с " + named + " не открыта");
    // The cursor on a row of the form, as a click in the browse puts it.
    if (o.record) {
      table::WorkArea* area = table::Areas().Current();
      // Valid rows are 1 to RecCount, so an empty form refuses every number.
      if (!area || *o.record < 1 || *o.record > area->RecCount()) return Fail("в форме нет записи " + std::to_string(*o.record));
      area->GoTo(*o.record);
    }
  }

  for (const Call& call : o.calls) {
    // An unknown action ends the run with 1, and the actions after it are not called.
    if (!HasAction(call.name)) {
      SetChosenItemCaption(call.name);  // the action named on the command line
      CallAction(call.name, call.args);  // the "недоступна" text
      return 1;
    }
    // CallAction gives no sign of an error that the boundary caught, so the counter is compared
    // before and after. The value an action returns is not looked at: one that returns .F. without
    // an error does not stop the run.
    const int before = g_caught;
    CallAction(call.name, call.args);
    if (g_caught != before) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  Options o;
  if (std::string err = Parse(args, o); !err.empty()) {
    std::cerr << "runaction: " << err << "\n" << kUsage;
    return 2;
  }
  // Qt reads this variable when the application object is made, so it must be set before
  // EnsureApplication. A platform already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  gui::EnsureApplication();
  // Comes after the application is made, because on Unix Qt sets the locale from the environment
  // at that point. With a Russian locale the C functions would then read and write a decimal comma
  // instead of a point.
  setlocale(LC_NUMERIC, "C");

  // Declared before the scope and the pick list answerer, which both refer to it, and it must
  // outlive their use.
  LineUi ui;
  ui.answers = o.answers;
  ui.choices = o.choices;
  gui::ScopedUi scoped(ui);
  SetPicklistAnswerer([&ui](const std::string& title, const std::vector<std::string>& items) {
    return ui.ChoosePicks(title, items);
  });
  InitUiServices();
  RegisterShellActions();
  WrapBoundary();
  // The names are known only once the actions are registered, so the listing stands here and not
  // beside the help text.
  if (o.list) {
    for (const std::string& name : RegisteredActions()) std::cout << name << "\n";
    return 0;
  }
  // A file the program would open on the desktop is reported as a "file" line with its path, and
  // this hook starts no viewer.
  os::SetDesktopOpenHook([](const std::string& path) {
    Line("file", path);
    return true;
  });
  AppSys();
  // Stays 2 if Run throws, since the catch below only prints the error.
  int code = 2;
  try {
    code = Run(o);
  } catch (const std::exception& e) {
    // Outside the actions' boundary: the data root could not be read.
    std::cerr << "runaction: " << e.what() << std::endl;
  }
  // Reached after an exception too, because the catch falls through, so the tables are closed and
  // the window destroyed on both paths while ui still exists.
  CloseAllTables();
  DestroyMainWindow();
  return code;
}
