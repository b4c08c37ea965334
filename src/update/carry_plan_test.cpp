// The carry to the current blanks places each old line on the blank's line of its own code and
// place among that code's lines, and writes nothing the blank's column cannot hold whole: the
// demo's own forms with a line more or fewer under a repeated code, columns narrowed, dropped or
// retyped (NAME too), and a seeded generator of blanks derived from the demo's
// (scripts/carry-seeds runs more seeds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "catalog/paths.h"
#include "exchange/media.h"
#include "forms/formmodel.h"
#include "forms/line769.h"
#include "forms/properties.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "ui/testing.h"
#include "update/update.h"

namespace tamrel::update {
namespace {

using testing::Row;

// A demo table in its text form (demo/…/*.DBF.txt): the structure and each record's texts.
struct Source {
  table::Structure s;
  std::vector<std::vector<std::string>> rows;

  int Pos(const std::string& name) const {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i].name == name) return static_cast<int>(i);
    return -1;
  }
  std::string& Cell(std::size_t row, int field) {
    auto& r = rows[row];
    if (r.size() < s.size()) r.resize(s.size());
    return r[static_cast<std::size_t>(field)];
  }
  std::string Cell(std::size_t row, int field) const {
    const auto& r = rows[row];
    return static_cast<std::size_t>(field) < r.size() ? r[static_cast<std::size_t>(field)] : std::string();
  }
  std::string Code(std::size_t row) const { return Pos("KODSTR") >= 0 ? AllTrim(Cell(row, Pos("KODSTR"))) : ""; }
  // The table in the demo's source form: what a failing seed prints.
  std::string Text() const {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
      out += (i ? "," : "") + s[i].name + ":" + s[i].type + ":" + std::to_string(s[i].length) + ":" +
             std::to_string(s[i].decimals);
    for (const auto& r : rows) {
      out += "\n";
      for (std::size_t i = 0; i < r.size(); ++i) out += (i ? "|" : "") + r[i];
    }
    return out + "\n";
  }
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char ch : s)
    if (ch == sep) out.emplace_back();
    else out.back() += ch;
  return out;
}

Source ReadSource(const std::string& path) {
  std::ifstream in(path);
  Source t;
  bool head = true;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    if (head) {
      for (const std::string& f : Split(line, ',')) {
        const auto p = Split(f, ':');
        t.s.push_back({p[0], p[1][0], std::stoi(p[2]), p.size() > 3 ? std::stoi(p[3]) : 0});
      }
      head = false;
      continue;
    }
    t.rows.push_back(Split(line, '|'));
  }
  return t;
}

void Write(const Source& t, const std::string& path) {
  std::vector<Row> rows;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    Row row;
    for (std::size_t f = 0; f < t.s.size(); ++f) {
      const std::string v = t.Cell(r, static_cast<int>(f));
      if (t.s[f].type == 'N') row.push_back(AllTrim(v).empty() ? Value(0.0) : Value(Val(v)));
      else row.push_back(Value(v));
    }
    rows.push_back(row);
  }
  testing::MakeDbf(path, t.s, rows);
}

class CarryPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    SetContextForTests(&ctx_);
    ctx_.GODD = 2017;
    ctx_.nKvart = 1;
    ctx_.MEDIKI = 1;
    previousUi_ = gui::SetUi(&ui_);
    Root("main");
  }
  void TearDown() override {
    table::Areas().CloseAll();
    gui::SetUi(previousUi_);
    SetContextForTests(nullptr);
  }
  // A fresh data root under the test's folder, institution 3 chosen.
  void Root(const std::string& name) {
    rootName_ = name;
    ctx_.MARV = root_.File(name) + "/";
    ctx_.MARDB = InstitutionFolder(3);
  }
  std::string File(const std::string& relative) { return root_.File(rootName_ + "/" + relative); }
  // The catalogue of the period and each form's blank and old table.
  void Forms(const std::vector<std::tuple<std::string, int, Source, Source>>& forms) {
    std::vector<Row> catalog;
    for (const auto& [stem, group, blank, old] : forms) {
      catalog.push_back({Value(stem + ".DBF"), Value(static_cast<double>(group))});
      Write(blank, File("WED/20171/" + stem + ".DBF"));
      Write(old, File("DBF/D3/" + stem + "171.DBF"));
    }
    testing::MakeDbf(File("WED/OTHE171.DBF"), {{"FAIL", 'C', 12, 0}, {"GRUPPA", 'N', 4, 0}}, catalog);
  }
  // Python with dbfread; empty when the script passed.
  std::string Python(const std::string& script) {
    const std::string file = root_.File("check.py");
    const std::string said = root_.File("check.err");
    std::ofstream(file) << "import sys\nsys.stderr = open('" << said << "', 'w')\n" << script;
    const os::ProcessResult r = os::RunProgram("/usr/bin/python3", {file}, root_.path(), os::HangGuardMs());
    return r.started && !r.timedOut && r.exitCode == 0
               ? ""
               : "python exit " + std::to_string(r.exitCode) + " " + r.error + " " + os::ReadFile(said).value_or("");
  }
  // dbfread's check: the lines of every code of the carried form, in order, hold what the same
  // lines of the old form held (the amounts, NAME), then the blank's empty lines of that code.
  std::string SameLinesByCode(const std::string& stem) {
    return Python("from dbfread import DBF\n"
                  "def lines(p):\n"
                  "  out = {}\n"
                  "  for r in DBF(p, encoding='cp866'):\n"
                  "    out.setdefault(r['KODSTR'].strip(), []).append(\n"
                  "      (r['NAME'].strip(),) + tuple(r[k] or 0 for k in r if k[0] == 'N' and k[1:].isdigit()))\n"
                  "  return out\n"
                  "old, now, blank = lines('" + root_.File("before.DBF") + "'), lines('" +
                  File("DBF/D3/" + stem + "171.DBF") + "'), lines('" + File("WED/20171/" + stem + ".DBF") + "')\n"
                  "assert set(old) == set(now), (set(old), set(now))\n"
                  "for code in old:\n"
                  "  want = old[code] + blank[code][len(old[code]):]\n"
                  "  assert now[code] == want, (code, now[code], want)\n");
  }

  testing::TempRoot root_;
  std::string rootName_;
  WorkContext ctx_;
  gui::ScriptedUi ui_;
  gui::UiPort* previousUi_ = nullptr;
};

std::string Demo(const std::string& relative) { return std::string(TAMREL_DEMO_SOURCES) + "/" + relative; }

// The state-owned root's 0503127 (F3): fifty lines of code 010 (the total and its details) and
// 101 of code 200. The old form has one 010 line fewer than the blank, then one more: no figure
// moves to another line or code; the 010 line without a place in the blank is named with its
// figures in the question and at the end.
TEST_F(CarryPlanTest, ALineMoreOrFewerUnderARepeatedCodeMovesNoFigure) {
  ctx_.MEDIKI = 2;
  const Source blank = ReadSource(Demo("state/blanks/F3.DBF.txt"));
  ASSERT_EQ(blank.rows.size(), 180u);
  const int name = blank.Pos("NAME"), n1 = blank.Pos("N1"), n4 = blank.Pos("N4");
  Source filled = blank;
  for (std::size_t r = 0; r < filled.rows.size(); ++r) {
    const bool total = r == 0 || r == 50;
    filled.Cell(r, n1) = std::to_string(total ? (r == 0 ? 1320000 : 15100000) : 1000 * (r + 1));
    filled.Cell(r, n4) = std::to_string(total ? 0 : 7 * (r + 1));
    if (!total) filled.Cell(r, name) = "Строка " + std::to_string(r + 1);
  }
  struct Case {
    const char* what;
    int change;  // the old form's 010 lines beside the blank's
  };
  for (const Case& c : {Case{"fewer", -1}, Case{"more", +1}}) {
    SCOPED_TRACE(c.what);
    Root(c.what);
    ui_.clear();
    Source old = filled;
    if (c.change < 0) {
      old.rows.erase(old.rows.begin() + 49);  // the last 010 detail line
    } else {
      auto extra = old.rows[49];
      extra[static_cast<std::size_t>(name)] = "Строка лишняя";
      extra[static_cast<std::size_t>(n1)] = "4242";
      extra[static_cast<std::size_t>(n4)] = "0";
      old.rows.insert(old.rows.begin() + 50, extra);
    }
    Forms({{"F3", 3, blank, old}});
    // The extra line is the old form's last of its code: it is named, the others carried.
    Write(c.change < 0 ? old : filled, root_.File("before.DBF"));
    ui_.confirmAnswers = {true};
    Update_Cur(ctx_.MARDB, "Третье");
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    const std::string asked = ui_.texts("confirm")[0];
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    const std::string said = ui_.texts("message")[0];
    if (c.change < 0) {
      EXPECT_EQ(asked.find("нет места"), std::string::npos) << asked;
      EXPECT_EQ(said, "Обновление завершено!");
    } else {
      const std::string named = "F3: строка 010 (запись 51), графа N1 — 4242.00\rF3: строка 010 (запись 51), графа NAME — Строка лишняя";
      EXPECT_NE(asked.find("всего 2:\r" + named), std::string::npos) << asked;
      EXPECT_NE(said.find("всего 2:\r" + named), std::string::npos) << said;
    }
    EXPECT_EQ(SameLinesByCode("F3"), "");
  }
}

// The main root's 0503790 (F790) of institution 3 without its record 4 (the third 010_1 line):
// each object stays under its section's code, none is said to have no place.
TEST_F(CarryPlanTest, ObjectsStayUnderTheirSectionsCode) {
  const Source blank = ReadSource(Demo("blanks/F790.DBF.txt"));
  ASSERT_EQ(blank.rows.size(), 14u);
  Source old = blank;
  const int name = old.Pos("NAME"), n1 = old.Pos("N1"), n2 = old.Pos("N2");
  // Institution 3's objects (the demo's figures, doubled), on the first lines of their codes.
  const std::map<std::size_t, std::tuple<const char*, int, int>> objects = {
      {1, {"Капитальный ремонт кровли здания", 2400000, 600000}},
      {2, {"Строительство спортивной площадки", 4000000, 0}},
      {4, {"Реконструкция пищеблока", 1800000, 400000}},
      {7, {"Здание учебных мастерских", 3000000, 0}},
      {11, {"Пристройка к основному зданию", 6000000, 900000}}};
  for (const auto& [row, o] : objects) {
    old.Cell(row, name) = std::get<0>(o);
    old.Cell(row, n1) = std::to_string(std::get<1>(o));
    old.Cell(row, n2) = std::to_string(std::get<2>(o));
  }
  old.rows.erase(old.rows.begin() + 3);
  Forms({{"F790", 790, blank, old}});
  Write(old, root_.File("before.DBF"));
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_EQ(ui_.texts("confirm")[0].find("нет места"), std::string::npos) << ui_.texts("confirm")[0];
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Обновление завершено!"});
  EXPECT_EQ(SameLinesByCode("F790"), "");
}

// A blank whose columns are narrower, or have fewer decimals, than the old form's: a code, a
// text or a figure it cannot hold whole is named (form, line, column, value) in the question and
// at the end, and its cell keeps the blank's value; what fits goes across whole. A figure too wide
// for the blank's column is named the same way before anything is written.
TEST_F(CarryPlanTest, AValueTheBlankCannotHoldWholeIsNamedNotCut) {
  const table::Structure oldS = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"KOD_ANALI", 'C', 20, 0},
                                 {"N1", 'N', 15, 2},     {"N2", 'N', 17, 2}};
  const table::Structure newS = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 20, 0}, {"KOD_ANALI", 'C', 5, 0},
                                 {"N1", 'N', 15, 0},     {"N2", 'N', 15, 2}};
  Source old{oldS, {{"210", "07020000000000130 240110131", "075.01.0001", "18750.75", "12345678901234.00"},
                    {"220", "0702 130", "075.0", "18750", "12.5"}}};
  Source blank{newS, {{"210"}, {"220"}}};
  Forms({{"F766", 766, blank, old}});
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  const std::string named =
      "всего 4:"
      "\rF766: строка 210, графа NAME — 07020000000000130 240110131 (в графе бланка знаков: 20)"
      "\rF766: строка 210, графа KOD_ANALI — 075.01.0001 (в графе бланка знаков: 5)"
      "\rF766: строка 210, графа N1 — 18750.75 (в графе бланка знаков после запятой: 0)"
      "\rF766: строка 210, графа N2 — 12345678901234.00 (не помещается в графу бланка шириной 15)";
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_NE(ui_.texts("confirm")[0].find(named), std::string::npos) << ui_.texts("confirm")[0];
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих "
                                         "бланках, " + named),
            std::string::npos)
      << ui_.texts("message")[0];
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "rows = list(DBF('" + File("DBF/D3/F766171.DBF") + "', encoding='cp866'))\n"
                   "got = [(r['NAME'], r['KOD_ANALI'], r['N1'] or 0, r['N2'] or 0) for r in rows]\n"
                   "assert got == [('', '', 0, 0), ('0702 130', '075.0', 18750, 12.5)], got\n"),
            "");
}

// An amount column outside the run N1, N2, … (N4 beside N1 and N2, as 0503769's tables have it)
// goes to the blank's column of its name; one the blank lacks is named.
TEST_F(CarryPlanTest, AmountsOutsideTheRunGoByName) {
  const table::Structure oldS = {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}, {"N4", 'N', 15, 2}};
  const table::Structure newS = {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N4", 'N', 15, 2}};
  Forms({{"F2", 2, Source{newS, {{"010"}, {"020"}}}, Source{oldS, {{"010", "1", "2", "4"}, {"030", "5", "0", "7"}}}}});
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0], "Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих "
                                     "бланках, всего 3:\rF2: строка 010, графа N2 — 2.00\rF2: строка 030, графа N1 — "
                                     "5.00\rF2: строка 030, графа N4 — 7.00");
  const auto rows = testing::ReadDbf(File("DBF/D3/F2171.DBF"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::vector<double>{rows[0][1].num(), rows[0][2].num(), rows[1][1].num(), rows[1][2].num()}),
            (std::vector<double>{1, 4, 0, 0}));
}

// 0503769 up to the second quarter of 2019: the editor lets the institution type the name on every
// line, so it is the institution's (one owner, the form's properties) and the carry keeps it, on
// a caption line as on an account line.
TEST_F(CarryPlanTest, A769NameTheInstitutionTypedGoesWithItsLine) {
  const table::Structure s = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"KODPOKAZ", 'N', 12, 0},
                              {"K1", 'N', 8, 0},      {"N1", 'N', 15, 2}};
  const Source blank{s, {{"401", "Доходы будущих периодов", "0", "40100000"}, {"40140", "40140", "0", "40140"}}};
  const Source old{s, {{"401", "Доходы будущих периодов (по соглашениям)", "0", "40100000", "35"},
                       {"40140", "075 07020000000000 611 240140000", "0", "40140", "30"}}};
  Forms({{"F39", 39, blank, old}});
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Обновление завершено!"});
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "got = [(r['NAME'], r['N1']) for r in DBF('" + File("DBF/D3/F39171.DBF") + "', encoding='cp866')]\n"
                   "assert got == [('Доходы будущих периодов (по соглашениям)', 35), "
                   "('075 07020000000000 611 240140000', 30)], got\n"),
            "");
}

// A line without a place whose name is a slot the institution filled (a budget code in the name
// of 0503714's uncoded detail lines, which a placed line carries since the blank's slot holds no
// caption): the name is named with the figures, not lost; a caption (letters) is the blank's.
TEST_F(CarryPlanTest, AnUnplacedLinesFilledNameSlotIsNamed) {
  const table::Structure s = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"N1", 'N', 15, 2}};
  const Source blank{s, {{"010", "Всего"}, {"", ""}}};
  const Source old{s, {{"010", "Всего", "7"}, {"", "07020000000000244 226", "5"}, {"", "07020000000000244 310", "3"},
                       {"", "Прочие", "0"}}};
  Forms({{"F714", 714, blank, old}});
  ui_.confirmAnswers = {true};
  Update_Cur(ctx_.MARDB, "Третье");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0], "Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих "
                                     "бланках, всего 2:\rF714: строка без кода (запись 3), графа N1 — 3.00\rF714: строка без кода (запись 3), "
                                     "графа NAME — 07020000000000244 310");
  EXPECT_EQ(Python("from dbfread import DBF\n"
                   "got = [(r['NAME'], r['N1']) for r in DBF('" + File("DBF/D3/F714171.DBF") + "', encoding='cp866')]\n"
                   "assert got == [('Всего', 7), ('07020000000000244 226', 5)], got\n"),
            "");
}

// A newer blank without NAME, with NAME of another type or under another name: the name the
// institution entered (0503714's budget-code slot, 0503790's object, the state root's 0503127
// detail line known by its budget code) is named with the values that find no place; a caption
// of the blank is not the institution's and is not named.
TEST_F(CarryPlanTest, ANameWhoseColumnTheBlankDropsOrRetypesIsNamed) {
  const table::Structure oldS = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"N1", 'N', 15, 2}};
  struct Case {
    const char* what;
    table::Structure blank;
  };
  const Case cases[] = {
      {"dropped", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}},
      {"numeric", {{"KODSTR", 'C', 10, 0}, {"NAME", 'N', 10, 0}, {"N1", 'N', 15, 2}}},
      {"renamed", {{"KODSTR", 'C', 10, 0}, {"NAIM", 'C', 40, 0}, {"N1", 'N', 15, 2}}}};
  struct Form {
    const char* stem;
    int group, kind;
    Source old;
    std::string named;  // what the list says, "" for nothing
  };
  const std::vector<Form> forms = {
      {"F714", 714, 1, Source{oldS, {{"010", "Доходы, всего", "7"}, {"080", "07020000000000130 240110131", "5"}}},
       "F714: строка 080, графа NAME — 07020000000000130 240110131"},
      {"F790", 790, 1, Source{oldS, {{"010", "Объекты, всего", "9"}, {"010_1", "Реконструкция пищеблока", "9"}}},
       "F790: строка 010, графа NAME — Объекты, всего\rF790: строка 010_1, графа NAME — Реконструкция пищеблока"},
      {"F3", 3, 1, Source{oldS, {{"010", "Доходы бюджета - всего", "4"}, {"020", "00000000000000000 000", "0"}}}, ""}};
  for (const Case& c : cases)
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(c.what) + " " + f.stem);
      Root(std::string(c.what) + f.stem);
      ctx_.MEDIKI = f.kind;
      ui_.clear();
      Source blank{c.blank, {}};
      for (const auto& row : f.old.rows) blank.rows.push_back({row[0]});
      Forms({{f.stem, f.group, blank, f.old}});
      ui_.confirmAnswers = {true};
      Update_Cur(ctx_.MARDB, "Третье");
      ASSERT_EQ(ui_.texts("message").size(), 1u);
      const std::string said = ui_.texts("message")[0];
      if (f.named.empty()) {
        EXPECT_EQ(said, "Обновление завершено!");
      } else {
        const int count = 1 + static_cast<int>(std::count(f.named.begin(), f.named.end(), '\r'));
        EXPECT_EQ(said, "Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих бланках, всего " +
                            std::to_string(count) + ":\r" + f.named);
      }
      // The figures went across all the same.
      const auto rows = testing::ReadDbf(File("DBF/D3/" + std::string(f.stem) + "171.DBF"));
      ASSERT_EQ(rows.size(), f.old.rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].back().num(), Val(f.old.rows[r][2]));
    }
}

// Lines of one code: an old 0503790 with one object more than the blank has lines of its section,
// the institution having left one of its lines empty, puts each object on a line of the section
// (the empty line takes none); 0503714's zero slots that a narrower NAME of the blank holds
// shorter are the blank's, not data; a heading without a code that a newer 0503724 blank adds
// keeps its caption, the old spare lines going to the spare lines after it.
TEST_F(CarryPlanTest, LinesOfOneCodeAreTheInstitutionsNotTheBlanks) {
  const table::Structure s = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"N1", 'N', 15, 2}};
  const table::Structure narrow = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 20, 0}, {"N1", 'N', 15, 2}};
  struct Case {
    const char* what;
    const char* stem;
    int group;
    Source blank, old;
    std::vector<std::pair<std::string, double>> want;  // NAME, N1 of the carried form
    std::string named;
  };
  const Case cases[] = {
      {"objects", "F790", 790, Source{s, {{"010", "Всего"}, {"010_1"}, {"010_1"}, {"010_1"}, {"020", "Итого"}}},
       Source{s, {{"010", "Всего", "10"}, {"010_1", "Кровля", "1"}, {"010_1", "Площадка", "2"}, {"010_1", "", "0"},
                  {"010_1", "Реконструкция пищеблока", "3"}, {"010_1", "Мастерские", "4"}, {"020", "Итого", "10"}}},
       {{"Всего", 10}, {"Кровля", 1}, {"Площадка", 2}, {"Реконструкция пищеблока", 3}, {"Итого", 10}},
       "F790: строка 010_1 (запись 6), графа N1 — 4.00\rF790: строка 010_1 (запись 6), графа NAME — Мастерские"},
      {"zero slots", "F714", 714,
       Source{narrow, {{"010", "Доходы"}, {"080", "00000000000000000000"}, {"090", "00000000000000000000"}}},
       Source{s, {{"010", "Доходы", "1"}, {"080", "00000000000000000 000000000", "2"},
                  {"090", "07020000000000130 240110131", "3"}}},
       {{"Доходы", 1}, {"00000000000000000000", 2}, {"00000000000000000000", 3}},
       "F714: строка 090, графа NAME — 07020000000000130 240110131 (в графе бланка знаков: 20)"},
      {"heading", "F724", 724, Source{s, {{"900", "Итого"}, {"", "в том числе:"}, {""}, {""}}},
       Source{s, {{"900", "Итого", "5"}, {"", "Услуги связи", "2"}, {"", "Транспорт", "3"}}},
       {{"Итого", 5}, {"в том числе:", 0}, {"Услуги связи", 2}, {"Транспорт", 3}}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root(c.what);
    ui_.clear();
    Forms({{c.stem, c.group, c.blank, c.old}});
    ui_.confirmAnswers = {true};
    Update_Cur(ctx_.MARDB, "Третье");
    ASSERT_EQ(ui_.texts("message").size(), 1u);
    const std::string said = ui_.texts("message")[0];
    if (c.named.empty()) {
      EXPECT_EQ(said, "Обновление завершено!");
    } else {
      const int count = 1 + static_cast<int>(std::count(c.named.begin(), c.named.end(), '\r'));
      EXPECT_EQ(said, "Обновление завершено!\r\rНе перенесены данные, для которых нет места в текущих бланках, всего " +
                          std::to_string(count) + ":\r" + c.named);
    }
    const auto rows = testing::ReadDbf(File("DBF/D3/" + std::string(c.stem) + "171.DBF"));
    std::vector<std::pair<std::string, double>> got;
    for (const auto& r : rows) got.emplace_back(RTrim(r[1].str()), r[2].num());
    EXPECT_EQ(got, c.want);
  }
}

// ---- the seeded generator ----------------------------------------------------------------------

// What a blank derived from a demo blank changed, and the old form filled on the demo blank.
struct Generated {
  std::string stem;
  int group = 0;
  Source old, blank;
  std::string changes;  // for the failing seed's print
};

std::string Figure(std::mt19937& rng, int decimals, int length) {
  const int kind = static_cast<int>(rng() % 6);
  if (kind == 0) return "0";
  // The widest the old column holds, kopecks included, or an everyday figure.
  const int widest = length - (decimals ? decimals + 1 : 0);
  const int digits = kind == 1 ? widest : std::min(widest, 1 + static_cast<int>(rng() % 7));
  std::string whole = std::to_string(1 + rng() % 9);
  for (int d = 1; d < digits; ++d) whole += static_cast<char>('0' + rng() % 10);
  if (decimals == 0) return whole;
  std::string frac;
  for (int d = 0; d < decimals; ++d) frac += static_cast<char>('0' + (rng() % 3 == 0 ? rng() % 10 : 0));
  return whole + "." + frac;
}
std::string Text(std::mt19937& rng, int length) {
  static const char* const kChars[] = {"0", "1", "7", "5", ".", " ", "А", "б", "Ж", "я"};
  const int n = rng() % 3 == 0 ? length : 1 + static_cast<int>(rng() % static_cast<unsigned>(length));
  std::string s = "0";  // no leading blank to trim
  for (int i = 1; i < n; ++i) s += kChars[rng() % 10];
  return RTrim(s);
}

Generated Generate(std::mt19937& rng, const std::string& stem, int group, const std::string& source) {
  Generated g;
  g.stem = stem;
  g.group = group;
  const Source base = ReadSource(source);
  // The old form: the demo blank with figures, codes and texts on every line.
  g.old = base;
  for (std::size_t r = 0; r < g.old.rows.size(); ++r)
    for (std::size_t f = 0; f < base.s.size(); ++f) {
      const table::FieldDef& d = base.s[f];
      const forms::LineColumn kind = forms::LineColumnOf(d);
      std::string& cell = g.old.Cell(r, static_cast<int>(f));
      if (kind == forms::LineColumn::Amount) cell = Figure(rng, d.decimals, d.length);
      else if (kind == forms::LineColumn::Entered && d.type == 'N') cell = Figure(rng, 0, d.length);
      else if (kind == forms::LineColumn::Entered) cell = Text(rng, d.length);
      else if (kind == forms::LineColumn::Name && AllTrim(cell).empty()) cell = Text(rng, std::min(d.length, 40));
    }
  // 0503769: the institution's account lines under some account totals, as the form editor adds
  // them (the blank has none; the carry adds them back).
  if (forms::Lines769(group)) {
    const int k1 = base.Pos("K1"), kp = base.Pos("KODPOKAZ"), ks = base.Pos("KODSTR"), nm = base.Pos("NAME");
    for (std::size_t r = g.old.rows.size(); r-- > 0;) {
      const double account = Val(g.old.Cell(r, k1));
      if (!(account > 9999 && account < 88888) || rng() % 3 == 0) continue;
      const int count = 1 + static_cast<int>(rng() % 2);
      for (int n = 0; n < count; ++n) {
        auto line = g.old.rows[r];
        const long acc = static_cast<long>(account);
        const int kosgu = 211 + static_cast<int>(rng() % 3) * 10;  // repeated now and then
        const std::string code = std::to_string(acc) + std::to_string(kosgu);
        line.resize(base.s.size());
        line[static_cast<std::size_t>(ks)] = code;
        line[static_cast<std::size_t>(nm)] = "075 07020000000000 611 5" + code;
        line[static_cast<std::size_t>(kp)] = "6115" + code;
        line[static_cast<std::size_t>(k1)] = "0";
        line[static_cast<std::size_t>(base.Pos("FORMULA"))] = "";
        g.old.rows.insert(g.old.rows.begin() + static_cast<long>(r) + 1, line);
      }
    }
  }
  // The blank: every repeated code group a line more or fewer, columns changed.
  g.blank = base;
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < base.rows.size(); ++r) groups[base.Code(r)].push_back(r);
  std::vector<std::pair<std::size_t, int>> edits;  // row, +1 add after / -1 remove
  for (const auto& [code, rows] : groups)
    if (rows.size() > 1) edits.emplace_back(rows[rng() % rows.size()], rng() % 2 ? 1 : -1);
  std::sort(edits.rbegin(), edits.rend());
  for (const auto& [row, change] : edits) {
    g.changes += (change > 0 ? "line added after record " : "line removed at record ") + std::to_string(row + 1) +
                 " (" + base.Code(row) + ")\n";
    if (change > 0) {
      const auto line = g.blank.rows[row];
      g.blank.rows.insert(g.blank.rows.begin() + static_cast<long>(row) + 1, line);
    } else {
      g.blank.rows.erase(g.blank.rows.begin() + static_cast<long>(row));
    }
  }
  // Columns: an entered one widened, narrowed, dropped, given another type or renamed; the name
  // narrowed, dropped, made numeric or renamed; amounts with fewer decimals, narrower, made text
  // or renamed, the last ones dropped.
  int amounts = 0;
  for (const auto& d : base.s) amounts += forms::LineColumnOf(d) == forms::LineColumn::Amount;
  const int dropAmountsFrom = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(amounts)) + 1 : 99;
  for (std::size_t f = base.s.size(); f-- > 0;) {
    table::FieldDef& d = g.blank.s[f];
    const forms::LineColumn kind = forms::LineColumnOf(d);
    const int what = static_cast<int>(rng() % 8);
    std::string change;
    bool drop = false;
    char retype = 0;
    auto rename = [&d, &change] {
      d.name = d.name == "NAME" ? "NAIM" : d.name.substr(0, 9) + "X";
      change = "renamed " + d.name;
    };
    if (kind == forms::LineColumn::Entered) {
      if (what == 0) d.length += 5, change = "widened";
      else if (what == 1) d.length = 1 + static_cast<int>(rng() % static_cast<unsigned>(d.length)), change = "narrowed";
      else if (what == 2) drop = true, change = "dropped";
      else if (what == 3) retype = d.type == 'C' ? 'N' : 'C';
      else if (what == 4) rename();
    } else if (kind == forms::LineColumn::Name) {
      if (what == 0) d.length = 5 + static_cast<int>(rng() % 20), change = "narrowed";
      else if (what == 1) drop = true, change = "dropped";
      else if (what == 2) retype = 'N';
      else if (what == 3) rename();
    } else if (kind == forms::LineColumn::Amount) {
      if (std::stoi(d.name.substr(1)) >= dropAmountsFrom) drop = true, change = "dropped";
      else if (what == 0 && d.decimals > 0) d.decimals = static_cast<int>(rng() % static_cast<unsigned>(d.decimals)), change = "fewer decimals";
      else if (what == 1) d.length -= 1 + static_cast<int>(rng() % 5), change = "narrowed";
      else if (what == 2 && rng() % 3 == 0) retype = 'C';
      else if (what == 3 && rng() % 3 == 0) rename();
    }
    if (retype) {
      d.type = retype;
      d.length = retype == 'N' ? 12 : 20;
      d.decimals = 0;
      change = retype == 'N' ? "made numeric" : "made text";
      for (std::size_t r = 0; r < g.blank.rows.size(); ++r) g.blank.Cell(r, static_cast<int>(f)) = retype == 'N' ? "0" : "";
    }
    if (!change.empty())
      g.changes += "column " + base.s[f].name + " " + change + " (" + std::to_string(d.length) + "," +
                   std::to_string(d.decimals) + ")\n";
    if (drop) {
      g.blank.s.erase(g.blank.s.begin() + static_cast<long>(f));
      for (auto& r : g.blank.rows)
        if (f < r.size()) r.erase(r.begin() + static_cast<long>(f));
    }
  }
  // Captions: some of the blank's changed, and a heading without a code added (a newer blank's
  // "в том числе" line) where no old line has it.
  if (const int nm = g.blank.Pos("NAME"); nm >= 0 && g.blank.s[static_cast<std::size_t>(nm)].type == 'C') {
    for (std::size_t r = 0; r < g.blank.rows.size(); ++r) {
      std::string& cell = g.blank.Cell(r, nm);
      if (forms::IsCaption(cell) && rng() % 5 == 0) {
        cell = "Изменено: " + cell;
        g.changes += "caption of blank record " + std::to_string(r + 1) + " changed\n";
      }
    }
    if (rng() % 2) {
      const std::size_t at = rng() % (g.blank.rows.size() + 1);
      std::vector<std::string> line(g.blank.s.size());
      for (std::size_t f = 0; f < g.blank.s.size(); ++f) line[f] = g.blank.s[f].type == 'N' ? "0" : "";
      line[static_cast<std::size_t>(nm)] = "в том числе по строкам нового бланка:";
      g.blank.rows.insert(g.blank.rows.begin() + static_cast<long>(at), line);
      g.changes += "heading without a code added at blank record " + std::to_string(at + 1) + "\n";
    }
  }
  // A narrowed column of the blank holds what the blank itself writes there.
  for (std::size_t r = 0; r < g.blank.rows.size(); ++r)
    for (std::size_t f = 0; f < g.blank.s.size(); ++f)
      if (g.blank.s[f].type == 'C') g.blank.Cell(r, static_cast<int>(f)) = Left(g.blank.Cell(r, static_cast<int>(f)), g.blank.s[f].length);
  return g;
}

std::string Shown(const Value& v) { return v.IsNum() ? AllTrim(Str(v.num(), 24, 2)) : v.IsChar() ? v.str() : "?"; }

// Every old figure, code and text on the carried line of its code and place, or named in the
// plan's list; every other line as the blank has it; nothing named that was carried. "" when so.
std::string Judge(const Generated& g, const std::vector<Row>& now, const InstitutionCarry& carried, int kind) {
  std::ostringstream bad;
  const forms::FormProperties props = forms::PropertiesOf(g.group, 2017, kind);
  const bool lines769 = forms::Lines769(g.group);
  // The carried form's records: the blank's lines in their order, and (0503769) the account lines
  // added for old lines the blank lacks, wherever they were put.
  const int kp = g.blank.Pos("KODPOKAZ"), ks = g.blank.Pos("KODSTR");
  std::vector<std::size_t> resultOf;  // per blank line
  std::map<std::string, std::vector<std::size_t>> addedOf;  // per code, in order
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (lines769 && kp >= 0 && forms::IsDetail769(now[i][static_cast<std::size_t>(kp)].num()))
      addedOf[AllTrim(now[i][static_cast<std::size_t>(ks)].str())].push_back(i);
    else resultOf.push_back(i);
  }
  if (resultOf.size() != g.blank.rows.size())
    return "the carried form has " + std::to_string(resultOf.size()) + " lines of the blank's " +
           std::to_string(g.blank.rows.size()) + "\n";
  // The institution's NAME, by the old line's own text: the form's entry or no caption, and no
  // slot of zeros.
  auto enteredName = [&](const table::FieldDef& d, const std::string& value) {
    if (d.type == 'N') return Val(value) != 0;
    const std::string text = AllTrim(value);
    return !text.empty() && !forms::IsZeroSlot(text) && forms::TravelsToNewBlank(props, d, text);
  };
  // Whether an old line holds nothing the institution entered.
  auto holdsNothing = [&](std::size_t r) {
    for (std::size_t f = 0; f < g.old.s.size(); ++f) {
      const table::FieldDef& d = g.old.s[f];
      const std::string value = g.old.Cell(r, static_cast<int>(f));
      const forms::LineColumn k = forms::LineColumnOf(d);
      if ((k == forms::LineColumn::Amount || k == forms::LineColumn::Entered) &&
          (d.type == 'N' ? Val(value) != 0 : !AllTrim(value).empty()))
        return false;
      if (k == forms::LineColumn::Name && enteredName(d, value)) return false;
    }
    return true;
  };
  // Each line's key: its code; without one, the blank's caption where the blank has one there
  // (an old line of that caption goes to it), else a spare line. The k-th old line of a key goes
  // to the k-th blank line of it; where the old form has more lines of a key than the blank, its
  // lines that hold nothing take no place.
  const int bn = g.blank.Pos("NAME"), on = g.old.Pos("NAME");
  const bool bnText = bn >= 0 && g.blank.s[static_cast<std::size_t>(bn)].type == 'C';
  const bool onText = on >= 0 && g.old.s[static_cast<std::size_t>(on)].type == 'C';
  std::set<std::string> captions;
  std::vector<std::string> blankKey(g.blank.rows.size()), oldKey(g.old.rows.size());
  for (std::size_t t = 0; t < g.blank.rows.size(); ++t) {
    blankKey[t] = g.blank.Code(t);
    if (!blankKey[t].empty()) continue;
    const std::string text = bnText ? AllTrim(g.blank.Cell(t, bn)) : std::string();
    blankKey[t] = forms::IsCaption(text) ? "\x1f" + text : "\x1f";
    if (forms::IsCaption(text)) captions.insert(text);
  }
  for (std::size_t r = 0; r < g.old.rows.size(); ++r) {
    oldKey[r] = g.old.Code(r);
    if (!oldKey[r].empty()) continue;
    const std::string text = onText ? AllTrim(g.old.Cell(r, on)) : std::string();
    oldKey[r] = captions.count(text) ? "\x1f" + text : "\x1f";
  }
  std::map<std::string, std::vector<std::size_t>> newOf;
  for (std::size_t t = 0; t < g.blank.rows.size(); ++t) newOf[blankKey[t]].push_back(t);
  std::map<std::string, std::size_t> keyCount;
  for (const std::string& k : oldKey) ++keyCount[k];
  for (std::size_t r = 0; r < g.old.rows.size(); ++r)
    if (keyCount[oldKey[r]] > newOf[oldKey[r]].size() && holdsNothing(r)) oldKey[r].clear();
  std::map<std::string, std::size_t> met, metAdded;
  std::map<std::string, int> oldCount;
  for (std::size_t r = 0; r < g.old.rows.size(); ++r) ++oldCount[g.old.Code(r)];
  std::vector<bool> fed(g.blank.rows.size(), false);
  std::vector<std::string> want;  // what must be named
  int oldAmounts = 0;
  while (g.old.Pos("N" + std::to_string(oldAmounts + 1)) >= 0) ++oldAmounts;
  for (std::size_t r = 0; r < g.old.rows.size(); ++r) {
    const std::string code = g.old.Code(r);
    long to = -1;
    if (!oldKey[r].empty()) {
      const std::size_t k = met[oldKey[r]]++;
      if (k < newOf[oldKey[r]].size()) to = static_cast<long>(newOf[oldKey[r]][k]);
    }
    const std::string line = g.stem + ": строка " + (code.empty() ? "без кода (запись " + std::to_string(r + 1) + ")" : code) +
                             (oldCount[code] > 1 && !code.empty() ? " (запись " + std::to_string(r + 1) + ")" : "") +
                             ", графа ";
    // An old account line of 0503769 the blank lacks is added with everything it holds.
    const bool added = to < 0 && lines769 && forms::IsDetail769(Val(g.old.Cell(r, g.old.Pos("KODPOKAZ"))));
    long at = to >= 0 ? static_cast<long>(resultOf[static_cast<std::size_t>(to)]) : -1;
    if (to >= 0) fed[static_cast<std::size_t>(to)] = true;
    if (added) {
      const std::size_t j = metAdded[code]++;
      if (j >= addedOf[code].size()) {
        bad << "old account line " << r + 1 << " (" << code << ") not added\n";
        continue;
      }
      at = static_cast<long>(addedOf[code][j]);
      if (std::find(carried.added.begin(), carried.added.end(), g.stem + ": " + code) == carried.added.end())
        bad << "added line " << code << " not named as added\n";
    }
    for (std::size_t f = 0; f < g.old.s.size(); ++f) {
      const table::FieldDef& d = g.old.s[f];
      const forms::LineColumn kindOf = forms::LineColumnOf(d);
      const std::string value = g.old.Cell(r, static_cast<int>(f));
      const bool empty = d.type == 'N' ? Val(value) == 0 : AllTrim(value).empty();
      const std::string shown = d.type == 'N' ? AllTrim(Str(Val(value), 24, kindOf == forms::LineColumn::Amount ? 2 : 0))
                                              : AllTrim(value);
      const int nf = g.blank.Pos(d.name);
      const bool amount = kindOf == forms::LineColumn::Amount;
      const bool amountRun = amount && std::stoi(d.name.substr(1)) <= oldAmounts;
      if (amount && !amountRun) continue;
      const bool travels = amount || kindOf == forms::LineColumn::Entered || kindOf == forms::LineColumn::Name;
      if (!added && !travels) continue;
      if (at < 0) {
        // A name without a place is the institution's where the form says so or where it is no
        // caption (a code typed into the blank's empty slot, as a placed line carries it).
        if (!empty && (kindOf != forms::LineColumn::Name || enteredName(d, value)))
          want.push_back(line + d.name + " — " + shown);
        continue;
      }
      const bool column = nf >= 0 && g.blank.s[static_cast<std::size_t>(nf)].type == d.type;
      if (!column) {
        if (kindOf == forms::LineColumn::Name ? enteredName(d, value) : !empty) want.push_back(line + d.name + " — " + shown);
        continue;
      }
      // A name on a line of the blank: an empty one keeps the blank's; where the blank has its
      // caption, the caption stays and the institution's entry is named.
      if (!added && kindOf == forms::LineColumn::Name) {
        const std::string blankName = g.blank.Cell(static_cast<std::size_t>(to), nf);
        const Value& got = now[static_cast<std::size_t>(at)][static_cast<std::size_t>(nf)];
        const bool travelsHere = forms::TravelsToNewBlank(props, g.blank.s[static_cast<std::size_t>(nf)], blankName);
        const bool whole = d.type == 'N' || Len(RTrim(value)) <= g.blank.s[static_cast<std::size_t>(nf)].length;
        const bool zeroSlot = d.type == 'C' && forms::IsZeroSlot(AllTrim(value));
        const bool takesOld = !empty && travelsHere && whole;
        const bool same = d.type == 'N' ? got.num() == Val(takesOld ? value : blankName)
                                        : RTrim(got.str()) == RTrim(takesOld ? value : blankName);
        if (!same)
          bad << "old record " << r + 1 << " NAME «" << value << "» on blank record " << to + 1 << " (blank «" << blankName
              << "») became «" << Shown(got) << "»\n";
        if (!empty && travelsHere && !whole && !zeroSlot) want.push_back(line + d.name + " — " + shown);
        if (!travelsHere && enteredName(d, value) && AllTrim(value) != AllTrim(blankName))
          want.push_back(line + d.name + " — " + shown);
        continue;
      }
      const table::FieldDef& nd = g.blank.s[static_cast<std::size_t>(nf)];
      const Value& got = now[static_cast<std::size_t>(at)][static_cast<std::size_t>(nf)];
      bool whole;
      if (d.type == 'N') {
        // Judged by the old cell's text: a digit other than 0 past the blank's last place is one
        // the blank cannot hold, whatever the size of the figure.
        const double v = Val(value);
        const std::string t = AllTrim(value);
        const std::size_t point = t.find('.');
        whole = Str(v, nd.length, nd.decimals).find('*') == std::string::npos;
        if (point != std::string::npos)
          for (std::size_t k = point + 1 + static_cast<std::size_t>(nd.decimals); k < t.size(); ++k) whole = whole && t[k] == '0';
      } else {
        whole = Len(RTrim(value)) <= nd.length;
      }
      // An added line starts empty; a line of the blank as the blank has it.
      const std::string blankCell = added ? std::string() : g.blank.Cell(static_cast<std::size_t>(to), nf);
      const bool isBlank = d.type == 'N' ? got.num() == Val(blankCell) : RTrim(got.str()) == RTrim(blankCell);
      const bool isOld = d.type == 'N' ? std::fabs(got.num() - Val(value)) < 1e-9 * std::max(1.0, std::fabs(Val(value)))
                                       : RTrim(got.str()) == RTrim(value);
      if (whole && !isOld)
        bad << "old record " << r + 1 << " " << d.name << " «" << value << "» became «" << Shown(got) << "» on record "
            << at + 1 << "\n";
      if (!whole) {
        want.push_back(line + d.name + " — " + shown);
        if (!isBlank) bad << "old record " << r + 1 << " " << d.name << " «" << value << "» written cut on record " << at + 1 << "\n";
      }
    }
  }
  // The blank's lines no old line went to keep the blank's values.
  for (std::size_t t = 0; t < g.blank.rows.size(); ++t) {
    if (fed[t]) continue;
    for (std::size_t f = 0; f < g.blank.s.size(); ++f) {
      const Value& got = now[resultOf[t]][f];
      const std::string b = g.blank.Cell(t, static_cast<int>(f));
      const bool same = g.blank.s[f].type == 'N' ? got.num() == Val(b) : RTrim(got.str()) == RTrim(b);
      if (!same) bad << "blank record " << t + 1 << " " << g.blank.s[f].name << " changed to «" << Shown(got) << "»\n";
    }
  }
  // Each named value once, nothing else named (the list adds why after the value).
  std::vector<std::string> left;
  for (const std::string& l : carried.lost)
    if (l.rfind(g.stem + ": ", 0) == 0) left.push_back(l);
  for (const std::string& w : want) {
    auto it = std::find_if(left.begin(), left.end(), [&](const std::string& l) {
      return l == w || (l.rfind(w + " (", 0) == 0 && l.back() == ')');
    });
    if (it == left.end()) bad << "not named: " << w << "\n";
    else left.erase(it);
  }
  for (const std::string& l : left) bad << "named but carried: " << l << "\n";
  return bad.str();
}

// The medium's line copy over the same columns: the old form written line by line into a form of
// the blank's columns and the old form's lines. "" when every value went across whole, or the
// form was left as it was naming each value its column cannot hold whole.
std::string MediaJudge(const Generated& g, const std::string& folder) {
  Source target{g.blank.s, {}};
  for (std::size_t r = 0; r < g.old.rows.size(); ++r) {
    std::vector<std::string> row(g.blank.s.size());
    for (std::size_t f = 0; f < g.blank.s.size(); ++f) {
      const table::FieldDef& d = g.blank.s[f];
      const int op = g.old.Pos(d.name);
      const bool code = forms::LineColumnOf(d) == forms::LineColumn::LineCode;
      row[f] = code && op >= 0 && g.old.s[static_cast<std::size_t>(op)].type == d.type ? g.old.Cell(r, op)
               : d.type == 'N'                                                          ? "0"
                                                                                        : "";
    }
    target.rows.push_back(row);
  }
  const std::string source = folder + "/medium.DBF", into = folder + "/form.DBF";
  Write(g.old, source);
  Write(target, into);
  const std::string before = os::ReadFile(into).value_or("");
  exchange::FormJob job;
  job.source = source;
  job.target = into;
  job.blank = into;
  const exchange::FormOutcome out = exchange::CarryForm(job);
  std::vector<std::string> want;
  for (std::size_t r = 0; r < g.old.rows.size(); ++r)
    for (const table::FieldDef& d : g.blank.s) {
      const int op = g.old.Pos(d.name);
      if (!forms::TravelsWithLine(d) || op < 0 || g.old.s[static_cast<std::size_t>(op)].type != d.type) continue;
      const std::string value = g.old.Cell(r, op);
      const std::string why = d.type == 'N' ? forms::WhyNotWhole(d, Val(value)) : forms::WhyNotWhole(d, value);
      // A NAME of zeros is the blank's slot: a narrower one keeps the form's own, unnamed.
      if (why.empty() || (forms::LineColumnOf(d) == forms::LineColumn::Name && forms::IsZeroSlot(AllTrim(value)))) continue;
      const std::string code = g.old.Code(r);
      want.push_back((code.empty() ? "строка без кода (запись " + std::to_string(r + 1) + ")" : "строка " + code) +
                     ", графа " + d.name + " — ");
    }
  std::ostringstream bad;
  if (want.empty() && !out.written) bad << "medium: not written: " << out.refused << "\n";
  if (!want.empty()) {
    if (out.written || os::ReadFile(into).value_or("") != before) bad << "medium: written though values do not fit\n";
    // The first ten by line and column, then how many more.
    for (std::size_t i = 0; i < want.size() && i < 10; ++i)
      if (out.refused.find(want[i]) == std::string::npos) bad << "medium: not named: " << want[i] << "\n";
    const auto named = static_cast<std::size_t>(std::count(out.refused.begin(), out.refused.end(), ';')) + 1;
    if (named != std::min<std::size_t>(want.size(), 10) + (want.size() > 10 ? 1 : 0))
      bad << "medium: named " << named << " of " << want.size() << ": " << out.refused.substr(0, 400) << "\n";
    if (want.size() > 10 && out.refused.find("… и еще " + std::to_string(want.size() - 10)) == std::string::npos)
      bad << "medium: the rest not counted: " << out.refused.substr(0, 400) << "\n";
  }
  return bad.str();
}

struct GeneratedForm {
  const char* stem;
  int group;
  const char* source;
};
// The demo's forms with repeated codes, spare lines without a code, entered codes and texts.
const GeneratedForm kGenerated[] = {{"F3", 3, "state/blanks/F3.DBF.txt"},
                                    {"F790", 790, "blanks/F790.DBF.txt"},
                                    {"F766", 766, "blanks/F766.DBF.txt"},
                                    {"F775", 775, "blanks/F775.DBF.txt"},
                                    {"F714", 714, "blanks/F714.DBF.txt"},
                                    {"F39", 39, "blanks/F39.DBF.txt"},
                                    {"F724", 724, "blanks/F724.DBF.txt"}};

// Seeds 1…8 here; TAMREL_CARRY_SEEDS=N (scripts/carry-seeds N) runs N seeds from
// TAMREL_CARRY_FIRST_SEED (1). A failing seed prints the old forms and blanks it made.
TEST_F(CarryPlanTest, GeneratedBlanksPlaceEveryValueOrNameIt) {
  const char* count = std::getenv("TAMREL_CARRY_SEEDS");
  const char* first = std::getenv("TAMREL_CARRY_FIRST_SEED");
  const unsigned from = first ? static_cast<unsigned>(std::stoul(first)) : 1;
  const unsigned seeds = count ? static_cast<unsigned>(std::stoul(count)) : 8;
  for (unsigned seed = from; seed < from + seeds; ++seed) {
    std::mt19937 rng(seed);
    ctx_.MEDIKI = 1 + static_cast<int>(rng() % 2);
    Root("seed" + std::to_string(seed));
    std::vector<Generated> made;
    std::vector<std::tuple<std::string, int, Source, Source>> forms;
    for (const GeneratedForm& f : kGenerated) {
      made.push_back(Generate(rng, f.stem, f.group, Demo(f.source)));
      forms.emplace_back(f.stem, f.group, made.back().blank, made.back().old);
    }
    Forms(forms);
    const InstitutionCarry r = CarryInstitution(ctx_.MARDB, {}, [](const InstitutionCarry&) { return true; });
    std::string verdict;
    if (r.replaced != static_cast<int>(made.size())) verdict = "not carried: " + DescribeCarry(r) + "\n";
    for (const Generated& g : made) {
      if (!verdict.empty() && r.replaced == 0) break;
      const std::string v = Judge(g, testing::ReadDbf(File("DBF/D3/" + g.stem + "171.DBF")), r, ctx_.MEDIKI) +
                            MediaJudge(g, File(""));
      if (!v.empty()) verdict += g.stem + ":\n" + v;
    }
    if (verdict.empty()) continue;
    std::string state = "seed " + std::to_string(seed) + ", kind " + std::to_string(ctx_.MEDIKI) + "\n";
    for (const Generated& g : made)
      state += "== " + g.stem + " (group " + std::to_string(g.group) + ")\n" + g.changes + "-- old\n" + g.old.Text() +
               "-- blank\n" + g.blank.Text();
    ADD_FAILURE() << verdict.substr(0, 4000) << "\nThe state:\n" << state;
  }
}

}  // namespace
}  // namespace tamrel::update
