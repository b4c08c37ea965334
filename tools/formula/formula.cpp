// formula --check TABLE...   lists every formula of the tables that the evaluator refuses
// formula                    reads lines: NAME=expression assigns, anything else is shown
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/macro/macro.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

using namespace tamrel;

namespace {

// Character values are quoted so that the text 12 and the number 12 look different in the output;
// an array is shown as a fixed mark, without its elements.
std::string Show(const macro::Result& r) {
  if (!r.ok()) return "error: " + r.error().Describe();
  const Value& v = r.value();
  switch (v.type()) {
    case Value::Type::Numeric: return Str(v);
    case Value::Type::Character: return "\"" + v.str() + "\"";
    case Value::Type::Logical: return v.logical() ? ".T." : ".F.";
    case Value::Type::Date: return DToC(v.date());
    case Value::Type::Nil: return "NIL";
    case Value::Type::Array: return "{...}";
  }
  return "";
}

// "NAME=expression" (not "NAME==…"): the name, and the expression after the '='.
bool SplitAssignment(const std::string& line, std::string& name, std::string& expr) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t start = i;
  auto identStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto identChar = [&](char c) { return identStart(c) || (c >= '0' && c <= '9'); };
  if (i >= line.size() || !identStart(line[i])) return false;
  while (i < line.size() && identChar(line[i])) ++i;
  const std::size_t end = i;
  while (i < line.size() && line[i] == ' ') ++i;
  // A second '=' makes the line a comparison: A==1 returns false and is evaluated whole, while A =
  // 1 gives the name A and an expression with a leading space, which the caller trims. On false,
  // name and expr are left untouched.
  if (i >= line.size() || line[i] != '=' || (i + 1 < line.size() && line[i + 1] == '=')) return false;
  name = line.substr(start, end - start);
  expr = line.substr(i + 1);
  return true;
}

// The evaluator and the variable store outlive the single line, so X=2 can be followed by X*3. A
// failed line is counted and reading goes on; the exit status is 1 if at least one line failed.
int Calculator() {
  MemVars& vars = Memvars();
  macro::Evaluator eval(vars, &macro::TableFields());
  std::string line;
  int failures = 0;
  while (std::getline(std::cin, line)) {
    // Input with CRLF line ends leaves the '\r' after getline, and it would otherwise become part
    // of the expression.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (AllTrim(line).empty()) continue;
    std::string name, expr;
    if (SplitAssignment(line, name, expr)) {
      macro::Result r = eval.Evaluate(AllTrim(expr));
      if (r.ok()) {
        // A good assignment prints nothing; a refused one prints its error and declares no
        // variable.
        vars.DeclarePublic(name, r.value());
      } else {
        std::cout << Show(r) << "\n";
        ++failures;
      }
      continue;
    }
    macro::Result r = eval.Evaluate(AllTrim(line));
    if (!r.ok()) ++failures;
    std::cout << Show(r) << "\n";
  }
  return failures ? 1 : 0;
}

// Relations of norm rules that the normalisation keeps but that are no operator.
bool NormRelationRefused(const std::string& znak) { return znak == "=>" || znak == "=<" || znak == ".NOT."; }

// Checks each table in a workspace of its own. Status 2, for a table that could not be read,
// outranks 1, for refused formulas, so an incomplete check can be told from a complete one.
int CheckTables(const std::vector<std::string>& paths) {
  int refused = 0;
  bool unreadable = false;
  for (const std::string& path : paths) {
    table::Workspace ws;
    // The registered pointer refers to a local of this iteration. It is set before the table is
    // opened and cleared after the try block, on success and after a TableError alike, so it does
    // not outlive ws.
    table::SetWorkspaceForTests(&ws);
    try {
      table::OpenOptions options;
      options.readOnly = true;
      options.alias = "CHECKED";
      table::WorkArea& area = ws.Use(path, options);
      const bool norm = area.HasField("ZNAK");
      const bool rowFormulas = area.HasField("FORMULA");
      // In-form check formulas carry their range marker, expanded when loaded; norm rules and
      // link formulas are used as stored.
      struct Checked {
        const char* field;
        bool expand;
      };
      std::vector<Checked> fields;
      if (rowFormulas) fields.push_back({"FORMULA", true});
      if (area.HasField("IDEN")) fields.push_back({"IDEN", false});
      if (area.HasField("FOR_V")) fields.push_back({"FOR_V", !norm});
      if (area.HasField("PEREM1")) fields.push_back({"PEREM1", false});
      if (area.HasField("PEREM2")) fields.push_back({"PEREM2", false});
      long count = 0;
      int errorsHere = 0;
      auto report = [&](long rec, const std::string& field, const std::string& what) {
        std::cout << path << ": запись " << rec << ", " << field << ": " << what << "\n";
        ++errorsHere;
      };
      for (area.GoTop(); !area.Eof(); area.Skip()) {
        const long rec = area.RecNo();
        for (const Checked& f : fields) {
          const Value v = area.Get(f.field);
          if (!v.IsChar()) continue;
          std::string text = AllTrim(v.str());
          if (text.empty()) continue;
          // Counted before the marker is expanded, so a formula with a bad marker appears in both
          // totals. A refused ZNAK further down raises only the error count.
          ++count;
          if (f.expand) {
            const std::string expanded = macro::OBRRA_FM(text);
            // An empty expansion is taken as a bad marker; the text itself is known to be
            // non-empty here, so the two cases cannot be confused.
            if (expanded.empty()) {
              report(rec, f.field, "неверный маркер диапазона [[…]]: " + text);
              continue;
            }
            text = expanded;
          }
          macro::Error e;
          if (!macro::Check(text, e)) report(rec, f.field, e.Describe());
        }
        if (norm) {
          const Value z = area.Get("ZNAK");
          // A ZNAK that is not character data becomes an empty string, which is not among the
          // refused relations.
          const std::string znak = z.IsChar() ? AllTrim(z.str()) : std::string();
          if (NormRelationRefused(znak)) report(rec, "ZNAK", "отношение «" + znak + "» не является операцией языка");
        }
      }
      std::cout << path << ": формул " << count << ", ошибок " << errorsHere << "\n";
      refused += errorsHere;
      ws.CloseAll();
    } catch (const table::TableError& e) {
      std::cerr << path << ": " << e.what() << "\n";
      // Noted for the exit status only; the remaining tables are still checked.
      unreadable = true;
    }
    table::SetWorkspaceForTests(nullptr);
  }
  if (unreadable) return 2;
  return refused ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "formula --check TABLE...   list the formulas of the tables that cannot be parsed\n"
                 "formula                    read lines from standard input: NAME=expression assigns,\n"
                 "                           any other line is evaluated and its value printed\n";
    return 0;
  }
  if (!args.empty() && args[0] == "--check") {
    if (args.size() < 2) {
      std::cerr << "formula --check: не указаны таблицы\n";
      return 2;
    }
    return CheckTables({args.begin() + 1, args.end()});
  }
  // An unknown argument ends with 2 instead of falling through to the calculator, which would wait
  // for standard input.
  if (!args.empty()) {
    std::cerr << "formula: неизвестный параметр " << args[0] << "\n";
    return 2;
  }
  return Calculator();
}
