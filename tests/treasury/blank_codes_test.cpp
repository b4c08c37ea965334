// Every row of every blank of every form the treasury export writes, one figure at a time: the
// codes written for the row are the codes its caption and code columns carry, or the row is
// named as not written (a heading, a line the exchange file has no place for); and where the
// form has a treasury import, the rows read back into the same form are taken whole and go back
// to that line. The blanks are those make_demo puts into a fresh data root (the state-owned root
// has no treasury export: it runs for institution type 1 only); the rows are built by the export's
// own rules. TAMREL_BLANK_CODES_DUMP=<file> writes every line's rows and notes there.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalog/tables.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/testing.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "forms/formmodel.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

namespace tamrel {
namespace {

using treasury::ExportContext;
using treasury::FormBuilder;
using treasury::ReportKind;

// The record of a blank as the judges see it: its fields as trimmed texts.
struct Record {
  std::string stem;
  long recNo = 0;
  std::map<std::string, std::string> f;
  std::string operator[](const std::string& name) const {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
  }
  double Num(const std::string& name) const { return Val((*this)[name]); }
};

std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : row.substr(4)) {
    if (ch == '|') out.push_back(cur), cur.clear();
    else cur += ch;
  }
  return out;
}

// The code a caption ends with: "... (120)" or "... 244" (three digits), "" when none.
std::string CaptionCode(const std::string& name) {
  static const std::regex code(R"((?:^|[ (])(\d{3})\)?\s*$)");
  std::smatch m;
  return std::regex_search(name, m, code) ? m[1].str() : std::string();
}

std::string Stars(const std::string& s) { return s.empty() ? "***" : s; }

// What the row written for a record must carry: "" when it does, else what differs. `row` is
// the written row with its tag.
using Judge = std::function<std::string(const Record& r, const std::string& row, const ExportContext& x)>;

std::string Expect(const std::string& what, const std::string& want, const std::string& got) {
  return want == got ? std::string() : what + " " + got + " (ожидалось " + want + ")";
}

// 0503737: the line code is the printed code (all expenses under 200, the result 450; the
// returns of section 4 by their own rules), the analytic code the one the caption names.
std::string Judge737(const Record& r, const std::string& row, const ExportContext& x) {
  const std::vector<std::string> f = Fields(row);
  if (f.size() < 2) return "строка без кодов";
  const double kodn = r.Num("KODN");
  std::string line = r["KODSTR"], an = Stars(CaptionCode(r["NAME"]));
  if (kodn >= 200 && kodn < 450) line = "200";
  if (kodn == 911 || kodn == 912) {
    // The returns of subsidies: KOSGU 610 from 2019 (the caption names none).
    line = "911";
    if (x.GODD >= 2019) an = "610";
  }
  return Expect("код строки", line, f[0]) + Expect(" код аналитики", an, f[1]);
}

// 0503730: the line code is the printed code; the off-balance accounts by their code.
std::string Judge730(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (row.rfind("03TB", 0) == 0) return Expect("код строки", r["KODSTR"], f.size() > 1 ? f[1] : "");
  return Expect("код строки", r["KODSTR"], f.empty() ? "" : f[0]);
}

// 0503721 and 0503723: the line code is the printed code, the analytic code the KOSGU of the
// code column (KODPOKAZ), "***" on a line without one.
std::string JudgeByCodeColumn(const Record& r, const std::string& row, const ExportContext&) {
  if (row.rfind("04TB", 0) == 0) return {};  // 0503723's payments: codes of their own columns
  const std::vector<std::string> f = Fields(row);
  const double kosgu = r.Num("KODPOKAZ");
  return Expect("код строки", r["KODSTR"], f.empty() ? "" : f[0]) +
         Expect(" код аналитики", kosgu > 90 ? r["KODPOKAZ"] : "***", f.size() > 1 ? f[1] : "");
}

// The account and analytic code a name ends with ("... 10112000"): five and three digits.
std::pair<std::string, std::string> NameAccount(const std::string& name) {
  if (name.size() < 9) return {"00000", "000"};
  return {name.substr(name.size() - 8, 5), name.substr(name.size() - 3)};
}

// 0503768: account and analytic code from the end of the caption, the line code the printed
// one; an off-balance line under the account its caption names.
std::string Judge768(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (row.rfind("03TB", 0) == 0) {
    static const std::regex off(R"(забалансовый счет (\d\d))");
    std::smatch m;
    const std::string want = std::regex_search(r.f.at("NAME"), m, off) ? m[1].str() : "00";
    return Expect("забалансовый счет", want, f.empty() ? "" : f[0]) +
           Expect(" код строки", r["KODSTR"], f.size() > 1 ? f[1] : "");
  }
  if (f.size() < 4) return "строка без кодов";
  const auto [account, analytic] = NameAccount(r["NAME"]);
  return Expect("счет", account, f[1]) + Expect(" код аналитики", analytic, f[2]) +
         Expect(" код строки", r["KODSTR"], f[3]);
}

// 0503766: the income lines under 010, the expenses under 200 with the kind of expenditure
// their caption names at the head of the detail code.
std::string Judge766(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (row.rfind("03TB", 0) == 0) return {};  // the sources: no code of their own
  const double kodn = r.Num("KODN");
  if (f.empty()) return "строка без кодов";
  if (kodn < 200) return Expect("код строки", "010", f[0]);
  const std::string line = kodn == 450 ? "450" : "200";
  std::string said = Expect("код строки", line, f[0]);
  if (kodn > 200 && kodn < 450) said += Expect(" вид расходов", Stars(CaptionCode(r["NAME"])), f.back().substr(0, 3));
  return said;
}

// 0503773: the printed code in the exchange file's spelling (a two-digit code as 0dd0); the
// changes by account under the account their caption ends with.
std::string Judge773(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (f.empty()) return "строка без кодов";
  if (row.rfind("01TB", 0) == 0 || row.rfind("02TB", 0) == 0) {
    std::string code = r["KODSTR"];
    code.erase(0, std::min(code.find_first_not_of('0'), code.size()));
    if (code.size() == 2) code = "0" + code + "0";
    return Expect("код строки", code, f[0]);
  }
  if (f.size() < 2) return "строка без кодов";
  if (f[1] == "*****") return CaptionCode(r["NAME"]).empty() ? std::string() : "итог с кодом в названии";
  return Expect("счет", NameAccount(r["NAME"]).first, f[1]);
}

// 0503769: the account of the line (its printed code, five digits), stars on the total.
std::string Judge769(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (f.size() < 3) return "строка без кодов";
  std::string account = r["KODSTR"];
  if (account == "900") account = "*****";
  else account.resize(5, '0');
  return Expect("счет", account, f[2]);
}

// 0503779: the account its caption names ("(020121000)"), none on a free line.
std::string Judge779(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  if (f.size() < 2) return {};  // the activity line "КВД=2"
  if (f[0] == "*") return {};   // the totals the export sums
  static const std::regex acc(R"(\(0(\d{5})000\)\s*$)");
  std::smatch m;
  const std::string want = std::regex_search(r.f.at("NAME"), m, acc) ? m[1].str() : "";
  return Expect("счет", want, f[1]);
}

// 0503775: account and KOSGU of the nine-digit code the line's name holds.
std::string Judge775(const Record& r, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  const std::string name = r["NAME"];
  const bool fourth = row.rfind("04TB", 0) == 0;
  if (f.size() < 4 || name.size() != 9) return "строка без кодов";
  return Expect("счет", fourth ? "50217" : name.substr(1, 5), f[2]) + Expect(" КОСГУ", name.substr(6, 3), f[3]);
}

// 0503738: an expense line under the kind of expenditure of its code column or its caption; a
// national projects' line under the code its name holds (none on a free line not filled in).
std::string Judge738(const Record& r, const std::string& row, const ExportContext& x) {
  const std::vector<std::string> f = Fields(row);
  const double kodn = r.Num("KODN");
  if (kodn <= 200 || kodn >= 500) return {};
  if (f.size() < 2) return "строка без кодов";
  if (x.nTypeRep >= 388) {
    std::string packed;
    for (char ch : r["NAME"])
      if (ch != ' ') packed += ch;
    return f.size() < 4 ? "строка без кодов" : Expect("код", packed, f[1] + f[2] + f[3]);
  }
  const double kind = r.Num("KODPOKAZ");
  return Expect("вид расходов", kind > 10 ? r["KODPOKAZ"] : CaptionCode(r["NAME"]), f[1]);
}

// Every other form: no row is sent without a code (an empty code field).
std::string JudgeNoEmptyField(const Record&, const std::string& row, const ExportContext&) {
  const std::vector<std::string> f = Fields(row);
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f[i].empty()) return "пустое поле " + std::to_string(i + 1);
  return {};
}

const std::map<std::string, Judge>& Judges() {
  static const std::map<std::string, Judge> judges{
      {"0503737", Judge737}, {"0503730", Judge730}, {"0503721", JudgeByCodeColumn}, {"0503723", JudgeByCodeColumn},
      {"0503768", Judge768}, {"0503766", Judge766}, {"0503773", Judge773},          {"0503769", Judge769},
      {"0503779", Judge779}, {"0503775", Judge775}, {"0503738", Judge738}, {"0503710", JudgeNoEmptyField},
  };
  return judges;
}

// Lines that give no row and are not named, each for a reason the file has: totals whose figures
// the file carries in another row.
bool CarriedElsewhere(const std::string& rows, const Record& r) {
  static const std::set<std::pair<std::string, std::string>> kCarried{
      // The sections' totals of 0503779 are the export's own sums of their lines.
      {"0503779", "020"}, {"0503779", "036"}, {"0503779", "053"},
      // 0503710: the debit and credit totals of section 2 are in its total line 307.
      {"0503710", "305"}, {"0503710", "306"},
  };
  return kCarried.count({rows, r["KODSTR"]}) > 0;
}

// The form group whose import reads the file of a form's table; 0 when it has none (or, for
// 0503723's payments, one that fills the records in file order, not by code).
int ImportGroup(const std::string& rows, const std::string& stem, int code) {
  if (rows == "0503737") return 737;
  if (rows == "0503730") return stem == "F300" ? 300 : 1;
  if (rows == "0503721") return 2;
  if (rows == "0503768") return 768;
  if (rows == "0503723") return stem == "F723" ? 723 : 0;
  if (rows == "0503769") return code < 920 ? 69 : 39;
  if (rows == "0503738") return code <= 387 ? 38 : 0;
  return 0;
}

// The file of `rows` read back into the table it was made from: "" when every line is taken
// whole and goes back to record `rec` (or waits, as a sum, for the recalculation), else what
// went wrong.
std::string ReadBack(const std::string& path, int grupa, const std::vector<std::string>& rows, long rec) {
  namespace fk = treasury::fkimport;
  std::vector<fk::FileRow> file;
  for (const std::string& r : rows)
    if (r.size() > 4 && r.substr(2, 2) == "TB") file.push_back(fk::FileRow{std::stoi(r.substr(0, 2)), r.substr(4), 0});
  const fk::Layout* layout = fk::FindLayout(grupa, 1);
  if (!layout) return "нет загрузки";
  fk::ParseResult parsed = fk::ParseRows(*layout, grupa, file, {1, "075"});
  if (parsed.damaged > 0) return "загрузка отказала: " + parsed.damagedList.front();
  forms::FormModel model = forms::FormModel::Load(path);
  fk::LoadResult loaded = fk::LoadIntoModel(layout, grupa, 1, parsed.lines, model);
  std::string said;
  for (const fk::ParsedLine& line : parsed.lines) {
    using S = fk::ParsedLine::State;
    if (line.state == S::Sum || line.state == S::NoColumns) continue;
    if (line.state != S::Loaded) said += " не загружена строка «" + line.list + "»;";
    else if (line.row != rec) said += " строка «" + line.list + "» легла в запись " + std::to_string(line.row) + ";";
  }
  return said;
}

class BlankCodes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fkb");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
    ctx_.GODD = 2026, ctx_.nKvart = 3, ctx_.MEDIKI = 1, ctx_.CHE = 1;
    ctx_.MARV = os::WithSeparator(root_);
    ctx_.kodorg = 1, ctx_.GLAVVA = "075";
    SetContextForTests(&ctx_);
  }
  void TearDown() override { SetContextForTests(nullptr); }

  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
  WorkContext ctx_;
};

TEST_F(BlankCodes, EveryRowOfEveryBlankIsWrittenUnderItsOwnCodesOrNamed) {
  const std::string blanks = root_ + "/WED/20263/";
  const std::string folder = base_ + "/forms/";
  ASSERT_TRUE(os::MakeFolders(folder));
  const char* dump = std::getenv("TAMREL_BLANK_CODES_DUMP");
  std::ofstream out;
  if (dump) out.open(dump);
  int judged = 0;
  for (const ReportKind& kind : treasury::ReportKinds()) {
    const FormBuilder* builder = treasury::FindFormBuilder(kind.rows);
    ASSERT_NE(builder, nullptr) << kind.rows;
    for (int code = kind.first; code <= kind.last; ++code) {
      const std::string stem = kind.StemOf(code);
      if (stem.empty() || !os::FileExists(blanks + stem + ".DBF")) continue;
      // Every table the form reads, fresh from its blank, in one folder under the period's names.
      os::RemoveFolderTree(folder);
      ASSERT_TRUE(os::MakeFolders(folder));
      ExportContext x;
      x.nTypeRep = code, x.kind = &kind, x.GODD = 2026, x.nKvart = 3, x.TTTyeme = "263";
      x.folder = folder, x.GLAVVA = "075", x.kodorg = 1;
      x.TTTprihina = "Изменение плана счетов бухгалтерского учета.";
      x.cDirDB = folder + stem + "263.DBF";
      x.cDirDB2 = kind.secondStem.empty() ? std::string() : folder + kind.secondStem + "263.DBF";
      std::vector<std::pair<std::string, std::string>> tables;  // (stem, path) of the sources
      for (const treasury::SourceRules& s : builder->rules.sources) {
        const std::string src = s.table.empty() ? stem : s.table == "2" ? kind.secondStem : s.table;
        if (src.empty() || !os::FileExists(blanks + src + ".DBF")) continue;
        const std::string path = folder + src + "263.DBF";
        if (!os::FileExists(path)) {
          ASSERT_TRUE(os::CopyFileSafe(blanks + src + ".DBF", path)) << src;
        }
        tables.emplace_back(src, path);
      }
      for (const auto& [src, path] : tables) {
        long count = 0;
        {
          ScopedTable t(path, true);
          ASSERT_TRUE(t) << path;
          count = t->RecCount();
        }
        for (long rec = 1; rec <= count; ++rec) {
          Record r;
          r.stem = src, r.recNo = rec;
          std::vector<int> amounts;
          {
            ScopedTable t(path);
            ASSERT_TRUE(t) << path;
            t->GoTo(rec);
            for (int p = 1; p <= t->FieldCount(); ++p) {
              const std::string name = t->Field(p).name;
              const Value v = t->Get(p);
              r.f[name] = v.IsChar() ? AllTrim(v.str()) : AllTrim(Str(v));
              if (name.size() >= 2 && name[0] == 'N' && std::isdigit(static_cast<unsigned char>(name[1])) &&
                  t->Field(p).type == 'N' && Val(name.substr(1)) <= 4)
                amounts.push_back(p);
            }
            ASSERT_TRUE(t->RLock());
            for (int p : amounts) t->Put(p, Value(1.0));
          }
          ExportContext run = x;
          std::vector<std::string> rows;
          std::string error;
          const bool ok = treasury::BuildRows(*builder, run, rows, &error);
          {
            ScopedTable t(path);
            t->GoTo(rec);
            ASSERT_TRUE(t->RLock());
            for (int p : amounts) t->Put(p, Value(0.0));
          }
          if (out.is_open()) {
            out << kind.rows << " " << code << " " << src << " " << rec << " [" << r["KODN"] << "|" << r["KODSTR"] << "|"
                << r["KODPOKAZ"] << "] " << r["NAME"] << "\n";
            for (const auto& row : rows) out << "    row  " << row << "\n";
            for (const auto& n : run.notes) out << "    note " << n << "\n";
            if (!ok) out << "    error " << error << "\n";
          }
          auto judge = Judges().find(kind.rows);
          if (judge == Judges().end()) continue;
          SCOPED_TRACE(kind.rows + " (" + std::to_string(code) + ") " + src + " запись " + std::to_string(rec) +
                       " «" + r["NAME"] + "»");
          ++judged;
          if (!ok) {
            ADD_FAILURE() << "выгрузка отказана: " << error;
            continue;
          }
          if (rows.empty()) {
            if (!CarriedElsewhere(kind.rows, r)) {
              EXPECT_FALSE(run.notes.empty()) << "строка не выгружена и не названа";
            }
            continue;
          }
          // The one figure of this state leaves the records above it empty: a 0503723 payment
          // below an empty analytics record is named with the move it makes, not a fault of this line;
          // nor are the figures of columns the row has no field for (0503768's off-balance "of which").
          std::vector<std::string> own;
          for (const std::string& n : run.notes)
            if (n.find("ни кодов, ни суммы") == std::string::npos && n.find("(в файле нет этих граф)") == std::string::npos)
              own.push_back(n);
          EXPECT_TRUE(own.empty()) << own.front();
          for (const std::string& row : rows) EXPECT_EQ(judge->second(r, row, run), "") << row;
          // What the export writes, its import reads back into the same form.
          if (const int grupa = ImportGroup(kind.rows, src, code)) {
            ScopedTable t(path);
            t->GoTo(rec);
            ASSERT_TRUE(t->RLock());
            for (int p : amounts) t->Put(p, Value(1.0));
          }
          const int grupa = ImportGroup(kind.rows, src, code);
          const std::string back = grupa ? ReadBack(path, grupa, rows, rec) : std::string();
          if (grupa) {
            ScopedTable t(path);
            t->GoTo(rec);
            ASSERT_TRUE(t->RLock());
            for (int p : amounts) t->Put(p, Value(0.0));
          }
          EXPECT_EQ(back, "") << ::testing::PrintToString(rows);
        }
      }
    }
  }
  EXPECT_GT(judged, 0);
}

}  // namespace
}  // namespace tamrel
