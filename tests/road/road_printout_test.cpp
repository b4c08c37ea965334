// The printouts that have an import, on the road: on a fresh demo root (the main one and the
// state-owned one, a test each), for every institution and for the consolidated report, every
// form the spreadsheet import fills (0503730, 0503721, the kinds of 0503768) is printed, the book
// is compared with the form by openpyxl and dbfread, and the book is imported into an emptied
// copy of the form (the period's blank put in its place), which must then hold every cell as
// the form did. The consolidated report's books go into an institution's emptied form, since the
// import fills only an institution's own, and are compared figure by figure.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "export_items.h"
#include "road_root.h"

namespace tamrel {
namespace {

// The forms of the spreadsheet import, with its kind.
struct Importable {
  int kind;
  const char* stem;
};
const Importable kImportable[] = {{1, "F1"},   {2, "F2"},   {3, "F68"}, {4, "F68P"},
                                  {5, "F68C"}, {6, "F68I"}, {7, "F68M"}};

class RoadPrintout : public road::RoadRoot {
 protected:
  RoadPrintout() : RoadRoot("tamrel-road-print") {}

  std::string Blank(const std::string& stem) const { return os::ResolveOrSame(root_ + "/WED/20263/" + stem + ".DBF"); }
  static std::string Check(const QStringList& args) {
    QStringList all{TAMREL_CHECK_PRINTOUT};
    all << args;
    const auto [rc, report] = testing::RunPython(all);
    return rc == 0 ? std::string() : report;
  }

  // The report's record in the period's catalogue when it is the import's form (0 otherwise:
  // a state-owned institution's balance sheet is 0503130, which the import has no kind for).
  long CatalogRecord(const Importable& f) const {
    const char* code = f.kind == 1 ? "0503730" : f.kind == 2 ? "0503721" : "0503768";
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/WED/OTHE263.DBF"));
    long rec = 0;
    for (a.GoTop(); !a.Eof() && rec == 0; a.Skip())
      if (Upper(AllTrim(a.Get("FAIL").str())) == std::string(f.stem) + ".DBF" && AllTrim(a.Get("FORMA").str()) == code)
        rec = a.RecNo();
    ws.CloseAll();
    return rec;
  }

  // The book the print action wrote, or empty: an institution's form as the report list prints
  // it, the consolidated report (of all institutions) as its list does, made afresh.
  std::string Print(int org, const Importable& f) const {
    const std::string stem = f.stem;
    const testing::RunOutcome o =
        org > 0 ? Run(org, {"--file", stem, "PEHA_EXL"})
                : Run(0, {"--answers", "y", "--choose", "1," + std::to_string(CatalogRecord(f)), "Vibor_SVOD", "--",
                          "Vibor_OTHE", "3", "2"});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const std::size_t at = o.out.find("file: ");
    EXPECT_NE(at, std::string::npos) << o.out;
    if (at == std::string::npos) return {};
    return o.out.substr(at + 6, o.out.find('\n', at) - at - 6);
  }

  // The book into `into`'s form emptied to the period's blank: it must come back as `from`.
  void ImportBack(const Importable& f, const std::string& book, int into, const std::string& from, bool everyField) {
    const std::string form = Table(into, f.stem), kept = base_ + "/kept.dbf";
    ASSERT_TRUE(os::CopyFileSafe(form, kept));
    ASSERT_TRUE(os::CopyFileSafe(Blank(f.stem), form));
    const testing::RunOutcome o =
        Run(into, {"--choose", book, "--answers", "y", "ImportXLS", std::to_string(f.kind)});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("message: Данные загружены.")) << o.out;
    EXPECT_EQ(o.out.find("В ячейках"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("не загружены следующие"), std::string::npos) << o.out;
    EXPECT_EQ(Check({everyField ? "same" : "figures", QString::fromStdString(form), QString::fromStdString(from)}), "");
    if (!everyField) {
      ASSERT_TRUE(os::CopyFileSafe(kept, form));  // the institution's own form again
    }
  }

  // Gives the number of forms printed and read back.
  int Walk(int institutions, bool state) {
    int printed = 0;
    for (int org = 1; org <= institutions; ++org) {
      for (const Importable& f : kImportable) {
        if (!os::FileExists(Table(org, f.stem)) || CatalogRecord(f) == 0) continue;
        SCOPED_TRACE("institution " + std::to_string(org) + ", " + f.stem);
        const std::string book = Print(org, f);
        if (book.empty()) continue;
        ++printed;
        const std::string original = base_ + "/original.dbf";
        EXPECT_TRUE(os::CopyFileSafe(Table(org, f.stem), original));
        EXPECT_EQ(Check({"book", QString::number(f.kind), state ? "1" : "0", QString::fromStdString(book),
                         QString::fromStdString(original)}),
                  "");
        ImportBack(f, book, org, original, true);
      }
    }
    if (printed == 0) return 0;  // no form of the import on this root
    SCOPED_TRACE("the consolidated report");
    const testing::RunOutcome made = Run(0, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
    EXPECT_EQ(made.code, 0) << made.out << made.err;
    int consolidated = 0;
    for (const Importable& f : kImportable) {
      if (!os::FileExists(Table(0, f.stem)) || !os::FileExists(Table(1, f.stem)) || CatalogRecord(f) == 0) continue;
      SCOPED_TRACE(f.stem);
      const std::string book = Print(0, f);
      if (book.empty()) continue;
      ++consolidated;
      EXPECT_EQ(Check({"book", QString::number(f.kind), state ? "1" : "0", QString::fromStdString(book),
                       QString::fromStdString(Table(0, f.stem))}),
                "");
      ImportBack(f, book, 1, Table(0, f.stem), false);
    }
    EXPECT_GT(consolidated, 0);
    return printed;
  }
};

TEST_F(RoadPrintout, MainDemoRoot) {
  Make(road::MainSources());
  if (HasFatalFailure()) return;
  // 0503730, 0503721 and 0503768 (4), (2), (5), (6), (7) of each of the seven institutions.
  EXPECT_EQ(Walk(7, false), 49);
}

// The state-owned institutions report 0503130 and no 0503721 or 0503768: the road finds no
// form of the import there, and the import refuses their balance sheet's printout, which is not
// the 0503730 it reads, leaving the form as it was.
TEST_F(RoadPrintout, StateOwnedDemoRoot) {
  Make(road::StateOwnedSources());
  if (HasFatalFailure()) return;
  EXPECT_EQ(Walk(5, true), 0);
  const testing::RunOutcome printed = Run(1, {"--file", "F1", "PEHA_EXL"});
  const std::size_t at = printed.out.find("file: ");
  ASSERT_NE(at, std::string::npos) << printed.out;
  const std::string book = printed.out.substr(at + 6, printed.out.find('\n', at) - at - 6);
  const auto before = os::ReadFile(Table(1, "F1"));
  const testing::RunOutcome o = Run(1, {"--choose", book, "--answers", "y", "ImportXLS", "1"});
  EXPECT_NE(o.out.find("message: Неподходящий формат файла. Загрузка не возможна."), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(Table(1, "F1")), before);
}

}  // namespace
}  // namespace tamrel
