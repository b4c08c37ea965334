// Rows added to tables of older blanks: groups 124, 164, 723 and 123 brought up to the
// period's line list in place.
#include <algorithm>
#include <cmath>
#include <map>

#include "forms/passes.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

using forms::FormModel;

// Forms of one group differ in their columns; a column the table lacks is skipped, so the same
// pass can run on each of them.
void SetIf(FormModel& m, long r, const char* field, const std::string& v) {
  if (m.HasField(field)) m.SetText(r, field, v);
}
void SetIf(FormModel& m, long r, const char* field, double v) {
  if (m.HasField(field)) m.SetNum(r, field, v);
}
// A missing column reads as 0, which matches SetIf skipping the write.
double NumIf(const FormModel& m, long r, const char* field) { return m.HasField(field) ? m.Num(r, field) : 0; }

// A line's code, and its code as text right-aligned in 6 characters.
void SetCode6(FormModel& m, long r, int code) {
  SetIf(m, r, "KODN", code);
  SetIf(m, r, "KODSTR", Str(code, 6, 0));
}

// Gives 0 when no area is open, so the exact count checks below also cover that case.
long Records() {
  table::WorkArea* wa = table::Areas().Current();
  return wa ? wa->LastRec() : 0;
}

}  // namespace

// Turns 73 records into 87. Because the count must be exactly 73, a second call finds 87 and does
// nothing.
int DOBDOB124_2() {
  if (Records() != 73) return 0;  // only the table of the old blank
  RunPass(14, [](FormModel& m) {
    std::vector<std::pair<std::string, double>> last;
    // The old tail, records 67 to 73, is copied first, since the next loop overwrites these
    // records.
    for (long r = 67; r <= 73; ++r) last.push_back({m.Text(r, "NAME"), NumIf(m, r, "N1")});
    for (int j = 1; j <= 14; ++j) {
      const long r = 66 + j;
      // Records 67 to 80 become empty lines with codes 966 to 979: j = 1 gives record 67 and code
      // 966.
      SetIf(m, r, "NAME", std::string());
      SetIf(m, r, "N1", 0.0);
      SetCode6(m, r, 965 + j);
    }
    static const int kCodes[7] = {980, 990, 991, 992, 993, 994, 995};
    for (int j = 1; j <= 7; ++j) {
      // The saved tail goes to records 81 to 87, so old record 67 lands on 81 with code 980 and
      // old record 73 on 87 with code 995.
      const long r = 80 + j;
      SetIf(m, r, "NAME", last[j - 1].first);
      SetIf(m, r, "N1", last[j - 1].second);
      SetCode6(m, r, kCodes[j - 1]);
    }
    SetIf(m, 1, "FORMULA", "[[A2+A80]]");
    SetIf(m, 68, "FORMULA", std::string());
    SetIf(m, 81, "FORMULA", "A82+A83+A84+A85+A86");
  }, true);
  return 0;
}

// Keeps 87 records, so the row count cannot tell whether the pass has already run; the code of
// record 82 does that.
int DOBDOB124_3() {
  if (Records() != 87) return 0;
  RunPass(0, [](FormModel& m) {
    SetIf(m, 81, "FORMULA", "A82+A83+A84+A85+A86");
    const double a = NumIf(m, 81, "N1");
    SetIf(m, 82, "FORMULA", std::string());
    // Code 990 on record 82 marks the older layout. After the pass it is 981, so a second run
    // stops here having rewritten just the two formulas.
    if (std::lround(m.Num(82, "KODN")) != 990) return;
    const double b = NumIf(m, 82, "N1");
    SetIf(m, 82, "NAME", std::string());
    // Record 82 takes the amount of record 81 and records 83 to 86 get 0, so A82+A83+A84+A85+A86
    // still gives what record 81 holds.
    SetIf(m, 82, "N1", a);
    SetIf(m, 82, "KODN", 981.0);
    SetIf(m, 82, "KODSTR", "981");
    for (int j = 0; j < 4; ++j) {
      const long r = 83 + j;
      SetIf(m, r, "NAME", std::string());
      SetIf(m, r, "KODN", 982.0 + j);
      SetIf(m, r, "KODSTR", std::to_string(982 + j));
      SetIf(m, r, "N1", 0.0);
    }
    SetIf(m, 87, "NAME", "Операции с денежными обеспечениями");
    // The amount that stood under code 990 on record 82 moves with its code to record 87, outside
    // the sum of record 81.
    SetIf(m, 87, "N1", b);
    SetIf(m, 87, "KODN", 990.0);
    SetIf(m, 87, "KODSTR", "990");
  });
  return 0;
}

// Turns 130 records into 140 by opening ten lines, codes 309 to 318, in front of the last twelve.
// The count check keeps a second run from doing it again.
int DOBDOB164() {
  if (Records() != 130) return 0;
  RunPass(10, [](FormModel& m) {
    static const char* const kAmounts[4] = {"N1", "N2", "N3", "N4"};
    struct Set {
      double n[4];
    };
    std::vector<Set> kept;
    for (int j = 1; j <= 12; ++j) {
      const long r = 118 + j;
      Set s{};
      // All twelve sets of amounts are saved before anything is moved, because records 129 and 130
      // belong both to the old tail and to its new place.
      for (int c = 0; c < 4; ++c) s.n[c] = NumIf(m, r, kAmounts[c]);
      kept.push_back(s);
      SetIf(m, r, "NAME", std::string());
      for (const char* f : kAmounts) SetIf(m, r, f, 0.0);
      SetCode6(m, r, 308 + j);
      SetIf(m, r, "FORMULA", std::string());
    }
    static const struct {
      int code;
      const char* name;
    } kMoved[12] = {{430, ""},
                    {450, "Дефицит/профицит (стр.010-200)"},
                    {500, "Источники финансир.дефицитов бюджетов"},
                    {520, "  из них:источники внутр.финанс.бюджета"},
                    {521, "    из них:"},
                    {522, ""},
                    {523, ""},
                    {620, "  из них:источники внешн.финанс.бюджета"},
                    {621, "    из них:"},
                    {622, ""},
                    {623, ""},
                    {624, ""}};
    for (int j = 1; j <= 12; ++j) {
      // Old record 119 goes to 129 and old record 130 to 140. Records 129 and 130 were given codes
      // 319 and 320 in the first loop and get 430 and 450 here.
      const long r = 128 + j;
      SetIf(m, r, "NAME", std::string(kMoved[j - 1].name));
      for (int c = 0; c < 4; ++c) SetIf(m, r, kAmounts[c], kept[j - 1].n[c]);
      SetCode6(m, r, kMoved[j - 1].code);
    }
    SetIf(m, 130, "FORMULA", "A1-A19");
    SetIf(m, 131, "FORMULA", "A19-A1");
    SetIf(m, 19, "FORMULA", "[[A20+A129]]");
  });
  return 0;
}

// Rebuilds the form on the line list of the period's blank, carrying N1 and N2 over by KODN. Each
// refusal comes before RunPass, so the form is unchanged when one of them is told.
int DOBDOB123(const std::string& cBlankPath) {
  auto& ui = gui::Ui();
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) return 0;
  if (!os::FileExists(cBlankPath)) {
    ui.Message("Нет бланка отчетного периода " + cBlankPath + "\rФорма не обновлена.", "Внимание");
    return 0;
  }
  FormModel blank;
  try {
    blank = FormModel::Load(cBlankPath);
  } catch (const table::TableError& e) {
    ui.Message("Не удалось открыть бланк отчетного периода " + cBlankPath + "\r" + e.what() + "\rФорма не обновлена.",
               "Внимание");
    return 0;
  }
  struct Line {
    double kodn;
    std::string kodstr, name, formula;
    double n1 = 0, n2 = 0;
  };
  std::vector<Line> lines;
  for (long r = 1; r <= blank.RecCount(); ++r) {
    lines.push_back({blank.Num(r, "KODN"), blank.HasField("KODSTR") ? blank.Text(r, "KODSTR") : std::string(),
                     blank.Text(r, "NAME"), blank.HasField("FORMULA") ? blank.Text(r, "FORMULA") : std::string()});
  }
  const long n = static_cast<long>(lines.size());
  const int grupa = Ctx().grupa;

  // Amounts of lines the blank lacks would be lost: the update is refused, naming them.
  FormModel before = FormModel::Read(*wa);
  std::vector<long> lacking;
  for (long r = 1; r <= before.RecCount(); ++r) {
    if (before.Deleted(r)) continue;
    const double k = before.Num(r, "KODN");
    const bool known = std::any_of(lines.begin(), lines.end(), [k](const Line& l) { return l.kodn == k; });
    // A line that the blank lacks blocks the update only when it carries an amount; with N1 and N2
    // both zero there is nothing to lose.
    if (!known && (NumIf(before, r, "N1") != 0 || NumIf(before, r, "N2") != 0)) lacking.push_back(std::lround(k));
  }
  if (!lacking.empty()) {
    std::string list;
    for (long k : lacking) list += (list.empty() ? "" : ", ") + std::to_string(k);
    ui.Message("Форма не обновлена по бланку отчетного периода: в бланке нет строк с кодами " + list +
                   ", в которых есть суммы.\rПеренесите суммы и повторите открытие формы.",
               "Внимание");
    return 0;
  }

  // Records are appended only when the blank is longer: 110 lines against 100 records give 10, and
  // an equal or shorter blank gives 0.
  const long append = std::max(0L, n - before.RecCount());
  const bool done = RunPass(static_cast<int>(append), [&](FormModel& m) {
    double y1 = 0, y2 = 0, y3 = 0, y4 = 0;
    // Only the records the table had: the appended ones are empty.
    for (long r = 1; r <= before.RecCount(); ++r) {
      if (m.Deleted(r)) continue;
      const double k = m.Num(r, "KODN");
      auto it = std::find_if(lines.begin(), lines.end(), [k](const Line& l) { return l.kodn == k; });
      if (it == lines.end()) continue;
      const double n1 = NumIf(m, r, "N1"), n2 = NumIf(m, r, "N2");
      it->n1 = n1;
      it->n2 = n2;
      const long code = std::lround(k);
      if (code == 300) y1 = n1, y2 = n2;
      if (code == 50) y3 = n1, y4 = n2;
      if (code == 51) y3 -= n1, y4 -= n2;
      if (grupa == 723 && code == 301) it->n1 = y1, it->n2 = y2;
      if (grupa == 723 && code == 52) it->n1 = y3, it->n2 = y4;
    }
    // Writing starts after all amounts have been collected, since a line may land on a record
    // whose old amounts belong to another code.
    for (long i = 1; i <= n; ++i) {
      const Line& l = lines[static_cast<std::size_t>(i - 1)];
      SetIf(m, i, "NAME", l.name);
      SetIf(m, i, "KODN", l.kodn);
      SetIf(m, i, "KODSTR", l.kodstr);
      SetIf(m, i, "FORMULA", l.formula);
      SetIf(m, i, "N1", l.n1);
      SetIf(m, i, "N2", l.n2);
    }
  });
  // When RunPass returns false it has already told the reason if a table was open, so nothing is
  // added here.
  if (done) ui.Message("Форма обновлена по бланку отчетного периода - " + Str(static_cast<double>(n), 3, 0) + " строк.");
  return 0;
}

}  // namespace tamrel
