// The road's read-back leg: on a fresh demo root, on the nine months and on the year, every
// treasury kind that has an import is exported for every institution and for the consolidated
// report of all institutions, and the file is read back by the import into a copy of its form
// with every amount emptied. dbfread then compares the copy with the form, every field of every
// record: every cell is as it was, but for the figures the export itself names as not written,
// and the codes of 0503723's analytics (N1-N3), which the export writes as the treasury takes
// them (КОСГУ 312 as 310, the institution's section for a line without one) and from which the
// import names the rows again (NAME).
// The consolidated form is made again from the institutions whenever it is opened, so its file
// is read back into a copy of it put in institution 1's place. The state-owned root has no
// treasury export (its kind of institution is refused), so it has no file of the program's own
// to read back.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export_items.h"
#include "road_root.h"
#include "treasury/export/kinds.h"
#include "treasury/import/layouts.h"

namespace tamrel {
namespace {

// The treasury kinds whose file the import reads: the export's kind, the form's stem and the
// file code it is imported as.
struct KindWithImport {
  int kind;
  const char* stem;
  const char* code;
};
const KindWithImport kKinds[] = {
    {1, "F737", "337z"},   {2, "F73B", "337d"},   {3, "F73C", "337c"},    {7, "F1", "330"},       {7, "F300", "VVVV"},
    {8, "F2", "321"},      {723, "F723", "323"},  {723, "F724", "323"},   {384, "F384", "338z"},  {382, "F382", "338d"},
    {385, "F385", "338c"}, {7684, "F68", "368z"}, {7682, "F68P", "368d"}, {7685, "F68C", "368c"}, {7686, "F68I", "368i"},
    {914, "F69G", "359z"}, {915, "F69", "359c"},  {912, "F69P", "359d"}, {924, "F39G", "369z"},  {925, "F39", "369c"},
    {922, "F39P", "369d"},
};

bool Is769(const KindWithImport& k) { return k.stem[1] == '6' ? k.stem[2] == '9' : k.stem[1] == '3' && k.stem[2] == '9'; }

class RoadTreasury : public road::RoadRoot {
 protected:
  RoadTreasury() : RoadRoot("tamrel-road-fk") {}

  // The runs name the root itself: this leg's roots have no program folder.
  void Make(const std::string& sources) { RoadRoot::Make(sources, road::Program::None); }

  int Institutions() const {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
    int count = 0;
    for (a.GoTop(); !a.Eof(); a.Skip()) ++count;
    ws.CloseAll();
    return count;
  }

  static void Empty(const std::string& path) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    std::vector<std::string> columns;
    for (const auto& field : a.structure())
      if (field.name.size() > 1 && field.name[0] == 'N' && std::isdigit(static_cast<unsigned char>(field.name[1])))
        columns.push_back(field.name);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      ASSERT_TRUE(a.RLock(a.RecNo()));
      for (const std::string& column : columns) a.Put(column, Value(0.0));
      a.Commit();
    }
    ws.CloseAll();
  }

  // One kind of one institution (0: the consolidated report): exported, read back into an
  // emptied copy; the pair goes into the manifest. `state`: what was made of the form first.
  void ReadBack(int period, int org, const KindWithImport& k, const std::string& state = "") {
    const std::string p = std::to_string(period);
    const std::string folder = org > 0 ? "D" + std::to_string(org) : "S" + p + "1";
    const std::string label = folder + "-" + k.stem + "-" + std::to_string(k.kind) + "-" + p + (state.empty() ? "" : "-" + state);
    SCOPED_TRACE(label);
    const std::string written = Table(org, k.stem, period);
    if (!os::FileExists(written)) return;  // the institution has no such form
    const std::string file = base_ + "/out/" + label + ".txt";
    std::vector<std::string> exported = org > 0 ? std::vector<std::string>{} : std::vector<std::string>{"--kind", "1"};
    exported.insert(exported.end(), {"--answers", "y", "--choose", file, "CreatELBU", "0", std::to_string(k.kind)});
    const testing::RunOutcome e = Run(period, org, exported);
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    const std::size_t done = e.out.find("message: Отчет сформирован");
    ASSERT_NE(done, std::string::npos) << e.out;
    // The export's list of figures it did not write: "строка 401: N1 53600.00, N11 53600.00 строка …"
    // (a line code several rows share with the record: "строка 40160211 (запись 25): …").
    std::string unwritten, columns;
    {
      static const std::regex row("строка (\\S+)(?: \\(запись [0-9]+\\))?: ((N[0-9]+ -?[0-9.]+(, )?)+)"), cell("N([0-9]+) ");
      const std::string said = e.out.substr(done, e.out.find('\n', done) - done);
      std::set<std::string> seen;
      for (std::sregex_iterator it(said.begin(), said.end(), row), end; it != end; ++it) {
        const std::string cells = (*it)[2].str() + " ";
        for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
          unwritten += std::string(unwritten.empty() ? "" : ", ") + testing::JsonText((*it)[1].str() + " N" + (*c)[1].str());
          if (seen.insert((*c)[1].str()).second) columns += std::string(columns.empty() ? "" : ", ") + (*c)[1].str();
        }
      }
    }
    const std::string fk = root_ + "/FK_IMPORT/" + k.code + (period == 4 ? "Y01.TXT" : "Q01.TXT");
    const std::string pristine = os::ReadFile(fk).value_or("");
    const bool hadFile = os::FileExists(fk);
    ASSERT_TRUE(os::CopyFileSafe(file, fk));
    // Where it is read back: the form itself, or institution 1's in place of the consolidated one.
    const std::string path = org > 0 ? written : Table(1, k.stem, period);
    const std::string own = os::ReadFile(path).value_or("");
    const std::string before = base_ + "/out/" + label + ".before.dbf", after = base_ + "/out/" + label + ".after.dbf";
    ASSERT_TRUE(os::CopyFileSafe(written, before));
    if (org == 0) {
      ASSERT_TRUE(os::CopyFileSafe(written, path));
    }
    Empty(path);
    const testing::RunOutcome o = Run(period, org > 0 ? org : 1, {"--file", k.stem, "--answers", "y", "ZA_IZ_FK"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
    ASSERT_TRUE(os::CopyFileSafe(path, after));
    // Two turnover rows of one 401.40 or 401.60 balance (a line the editor added below one) are
    // one line of the file, their sum: read into an emptied copy, the sum goes into one of them,
    // and the message names both rows.
    {
      static const std::regex folded(
          "((?:[0-9]{3} [0-9]{14} [0-9]{3} [0-9]{9})|[0-9]+)(?: \\(запись [0-9]+\\))?: обороты счета в файле переданы одной суммой, "
          "записаны в строку ((?:[0-9]{3} [0-9]{14} [0-9]{3} [0-9]{9})|[0-9]+)");
      for (std::sregex_iterator it(o.out.begin(), o.out.end(), folded), end; it != end; ++it)
        for (const std::string& row : {(*it)[1].str(), (*it)[2].str()})
          for (const char* column : {"N4", "N5", "N6", "N7"})
            unwritten += std::string(unwritten.empty() ? "" : ", ") + testing::JsonText(row + " " + column);
    }
    // The form as it was, and the demo's own file, back in place for the next kind.
    ASSERT_TRUE(os::WriteFileSafe(path, org > 0 ? os::ReadFile(before).value_or("") : own));
    if (hadFile) {
      ASSERT_TRUE(os::WriteFileSafe(fk, pristine));
    } else {
      std::remove(fk.c_str());
    }
    manifest_ += std::string(manifest_.empty() ? "" : ",\n") + "{\"what\": " + testing::JsonText(label) +
                 ", \"before\": " + testing::JsonText(before) + ", \"after\": " + testing::JsonText(after) +
                 ", \"unwritten\": [" + unwritten + "], \"unwritten_columns\": [" + columns + "], \"codes\": [" +
                 (std::string(k.stem) == "F724" ? "\"NAME\", \"N1\", \"N2\", \"N3\"" : "") + "]}";
    ++tables_;
  }

  // The twelve digits of each 0503769 detail row's code (КВР, КФО, account, КОСГУ) by record;
  // "" for the other rows.
  static std::vector<std::string> Codes769(const std::string& path) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    std::vector<std::string> codes(static_cast<std::size_t>(a.RecCount()) + 1);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      const double code = a.Get("KODPOKAZ").num();
      if (code > 100000000) codes[static_cast<std::size_t>(a.RecNo())] = PadL(std::to_string(static_cast<long long>(code)), 12, U'0');
    }
    ws.CloseAll();
    return codes;
  }

  // Each row's fields by name, changed by `change`, written back under a lock.
  static void Change(const std::string& path, const std::function<void(table::WorkArea&)>& change) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    change(a);
    ws.CloseAll();
  }
  static void Swap(const std::string& path, long one, long other) {
    Change(path, [&](table::WorkArea& a) {
      std::vector<std::pair<std::string, Value>> first, second;
      a.GoTo(one);
      for (const auto& field : a.structure()) first.emplace_back(field.name, a.Get(field.name));
      a.GoTo(other);
      for (const auto& field : a.structure()) second.emplace_back(field.name, a.Get(field.name));
      for (const auto& [rec, values] : {std::pair{one, second}, std::pair{other, first}}) {
        a.GoTo(rec);
        ASSERT_TRUE(a.RLock(rec));
        for (const auto& [name, value] : values) a.Put(name, value);
        a.Commit();
      }
    });
  }
  // Every figure of the row set to `value` in `column` and 0 elsewhere (column 0: all 0).
  static void Figures(const std::string& path, long rec, int column, double value) {
    Change(path, [&](table::WorkArea& a) {
      a.GoTo(rec);
      ASSERT_TRUE(a.RLock(rec));
      for (int k = 1; k <= 13; ++k) a.Put("N" + std::to_string(k), Value(k == column ? value : 0.0));
      a.Commit();
    });
  }

  // One state of institution 1's form: made by `make`, recalculated as the user's button does,
  // then read back; the form as shipped back in place afterwards.
  void StateReadsBack(int period, const KindWithImport& k, const std::string& state, const std::function<void()>& make) {
    SCOPED_TRACE(state);
    const std::string path = Table(1, k.stem, period);
    const std::string shipped = os::ReadFile(path).value_or("");
    make();
    if (!HasFatalFailure()) {
      const testing::RunOutcome r = Run(period, 1, {"--file", k.stem, "ZAPO_FO"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      ReadBack(period, 1, k, state);
    }
    ASSERT_TRUE(os::WriteFileSafe(path, shipped));
  }

  void Compare() {
    const std::string path = base_ + "/read_back.json";
    ASSERT_TRUE(os::WriteFileSafe(path, "[\n" + manifest_ + "\n]\n"));
    const auto [rc, report] = testing::RunPython({TAMREL_CHECK_READ_BACK, QString::fromStdString(path)});
    EXPECT_EQ(rc, 0) << report;
    std::printf("%s", report.c_str());
  }

  // Every kind of every institution and of the consolidated report of a period, on a root of
  // its own (a period a case, so that the two run side by side).
  void ReadsBackEveryFileWhole(int period) {
    Make(road::MainSources());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(os::MakeFolders(base_ + "/out"));
    const int institutions = Institutions();
    ASSERT_GT(institutions, 1);
    const testing::RunOutcome made = Run(period, road::kBody, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
    ASSERT_NE(made.out.find("Формирование свода всех форм окончено"), std::string::npos) << made.out << made.err;
    for (int org = 1; org <= institutions + 1; ++org)
      for (const KindWithImport& k : kKinds) ReadBack(period, org > institutions ? 0 : org, k);
    EXPECT_GT(tables_, 0);
    Compare();
  }

  std::string manifest_;
  int tables_ = 0;
};

TEST_F(RoadTreasury, MainDemoRootReadsBackEveryFileOfTheQuarterWhole) { ReadsBackEveryFileWhole(3); }

TEST_F(RoadTreasury, MainDemoRootReadsBackEveryFileOfTheYearWhole) { ReadsBackEveryFileWhole(4); }

// The states of 0503769 the form editor makes and the demo as shipped never has, on institution
// 1's forms of every kind: every 73x/83x (56x/66x) row pair in both orders and with either row
// holding no figure (the export writes both rows with the code 73x, 56x), and a line added by
// the editor (DOBAVIT3) at every cursor place, with a figure of its own. Each is recalculated,
// exported, read back into an emptied copy and compared cell by cell with dbfread. At a cursor on
// a heading or a total the editor adds nothing and the form is left as it was.
TEST_F(RoadTreasury, Every0503769StateTheEditorMakesReadsBackWhole) {
  Make(road::MainSources());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(os::MakeFolders(base_ + "/out"));
  int pairs = 0, added = 0;
  for (const int period : {3, 4}) {
    for (const KindWithImport& k : kKinds) {
      if (!Is769(k)) continue;
      const std::string path = Table(1, k.stem, period);
      ASSERT_TRUE(os::FileExists(path)) << path;
      const std::vector<std::string> codes = Codes769(path);
      for (std::size_t up = 1; up < codes.size(); ++up) {
        const std::string& code = codes[up];
        if (code.empty() || (code.compare(9, 2, "73") != 0 && code.compare(9, 2, "56") != 0)) continue;
        const std::string partner = code.substr(0, 9) + (code[9] == '7' ? "83" : "66") + code.substr(11);
        for (std::size_t down = 1; down < codes.size(); ++down) {
          if (codes[down] != partner) continue;
          const long a = static_cast<long>(up), b = static_cast<long>(down);
          const std::string at = std::to_string(a) + "-" + std::to_string(b);
          ++pairs;
          StateReadsBack(period, k, "swapped" + at, [&] { Swap(path, a, b); });
          StateReadsBack(period, k, "up-empty" + at, [&] { Figures(path, a, 0, 0); });
          StateReadsBack(period, k, "down-empty" + at, [&] { Figures(path, b, 0, 0); });
          StateReadsBack(period, k, "swapped-up-empty" + at, [&] { Figures(path, a, 0, 0), Swap(path, a, b); });
          StateReadsBack(period, k, "swapped-down-empty" + at, [&] { Figures(path, b, 0, 0), Swap(path, a, b); });
        }
      }
      // A line added below every account row: a copy of it with no figure, given one where the
      // row's КОСГУ puts it (a balance at the start, an increase, a decrease).
      for (std::size_t r = 1; r < codes.size(); ++r) {
        const long rec = static_cast<long>(r);
        // On a heading or a total the editor adds nothing, and says where to stand.
        if (codes[r].empty()) {
          if (period != 4) continue;
          const std::string bytes = os::ReadFile(path).value_or("");
          const testing::RunOutcome o =
              Run(period, 1, {"--file", k.stem, "--record", std::to_string(rec), "--answers", "y", "DOBAVIT3"});
          EXPECT_TRUE(o.has("message: Переместите курсор на строку с полным кодом счета")) << rec << "\n" << o.out;
          EXPECT_EQ(os::ReadFile(path).value_or(""), bytes) << rec;
          continue;
        }
        ++added;
        StateReadsBack(period, k, "added-below-" + std::to_string(rec), [&] {
          const testing::RunOutcome o =
              Run(period, 1, {"--file", k.stem, "--record", std::to_string(rec), "--answers", "y", "DOBAVIT3"});
          ASSERT_NE(o.out.find("message: Операция выполнена. Добавлена 1 строка"), std::string::npos) << o.out << o.err;
          const std::string kosgu = codes[r].substr(9);
          const int column = kosgu == "000" ? 1 : kosgu[0] == '8' || kosgu[0] == '6' ? 6 : 4;
          Figures(path, rec + 1, column, 1000 + static_cast<double>(rec));
        });
      }
    }
  }
  EXPECT_GT(pairs, 0);
  EXPECT_GT(added, 0);
  Compare();
}

// Every form of the demo's catalogues whose export writes a file and whose import reads one reads
// the file of its own export code, and is one of the kinds the read-back leg walks: no form reads
// another report's file (0503768 (6) read the 368c of 0503768 (5)), none is left out of the road.
TEST_F(RoadTreasury, EveryExportedKindWithAnImportIsReadBackUnderItsOwnCode) {
  Make(road::MainSources());
  if (HasFatalFailure()) return;
  int kinds = 0;
  for (const int period : {1, 2, 3, 4}) {
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& t = ws.Use(os::ResolveOrSame(root_ + "/WED/OTHE26" + std::to_string(period) + ".DBF"), ro);
    for (t.GoTop(); !t.Eof(); t.Skip()) {
      std::string stem = Upper(AllTrim(t.Get("FAIL").str()));
      if (stem.size() > 4) stem = stem.substr(0, stem.size() - 4);
      const int kod = static_cast<int>(t.Get("KOD").num()), group = static_cast<int>(t.Get("GRUPPA").num());
      const treasury::fkimport::FileCode read = treasury::fkimport::FileCodeOf(group, 1, kod);
      if (read.code.empty()) continue;
      SCOPED_TRACE(stem + " (" + std::to_string(kod) + ") of period " + std::to_string(period));
      // The export's own code for the stem, and its kind.
      std::string written;
      int kind = 0;
      for (const treasury::ReportKind& k : treasury::ReportKinds())
        for (int code = k.first; code <= k.last; ++code) {
          if (kind) break;
          if (k.StemOf(code) == stem || (k.secondStem == stem && code == k.first)) written = k.CodeOf(code), kind = code;
        }
      ASSERT_FALSE(written.empty()) << "the import reads " << read.code << ", the export writes no file";
      EXPECT_NE(std::find(read.formCodes.begin(), read.formCodes.end(), written), read.formCodes.end())
          << "the import reads " << read.code << ", the export writes " << written;
      bool walked = false;
      for (const KindWithImport& k : kKinds) walked = walked || (k.stem == stem && k.code == read.code);
      EXPECT_TRUE(walked) << "kind " << kind << " is read back by no leg of the road";
      ++kinds;
    }
    ws.CloseAll();
  }
  EXPECT_GT(kinds, 0);
}

TEST_F(RoadTreasury, StateOwnedDemoRootHasNoFileOfItsOwnToReadBack) {
  Make(road::StateOwnedSources());
  if (HasFatalFailure()) return;
  for (const KindWithImport& k : kKinds) {
    const testing::RunOutcome refused =
        Run(3, 1, {"--answers", "y", "--choose", base_ + "/t.txt", "CreatELBU", "0", std::to_string(k.kind)});
    EXPECT_EQ(refused.out.find("Отчет сформирован"), std::string::npos) << k.kind << "\n" << refused.out;
    EXPECT_FALSE(os::FileExists(base_ + "/t.txt")) << k.kind;
  }
}

}  // namespace
}  // namespace tamrel
