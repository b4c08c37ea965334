// The demo data root: generated fresh into a temporary folder from the sources in demo/,
// then read back with the engine and with dbfread, its formulas compiled, and its filled
// reports checked against the in-form, norm and link formulas.
#include <gtest/gtest.h>

#include "platform/os/paths.h"
#include "support/main/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/macro/macro.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/memvars.h"
#include "platform/os/hang_guard.h"

namespace fs = std::filesystem;
using namespace tamrel;

namespace {

// Only the bytes a to z change, whatever the locale; other bytes, such as those of Cyrillic
// letters in UTF-8, pass through as they are.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Table text is padded to the field width, so trailing spaces and NUL bytes go; text made of
// padding alone becomes empty.
std::string RTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The end is cut first, so that find_first_not_of finds nothing only in blank text, which gives an
// empty string.
std::string Trim(std::string s) {
  s = RTrim(s);
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b);
}

// Keeps trailing zeros, so that numbers compare as text: 12.5 with 2 decimals gives "12.50", with
// 0 decimals no point is printed.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Rounds to hundredths, halves away from zero. Two amounts that differ only by binary noise become
// the same double and can be compared with ==: both 0.1 + 0.2 and 0.3 scale to about 30, round to
// 30 and give 0.3.
double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// Renders a field of the current record as the text compared with the dbfread dump; a change of
// format here has to be matched by the dump script.
std::string FieldText(table::WorkArea& area, int pos) {
  const table::FieldDef& f = area.Field(pos);
  std::string raw(area.Raw(pos));
  // A blank number, logical or date is told from a stored 0 or F only by its raw bytes, so this
  // test comes before the value is read.
  if (f.type != 'C' && raw.find_first_not_of(' ') == std::string::npos) return "";
  Value v = area.Get(pos);
  switch (f.type) {
    case 'N':
      return Fixed(v.num(), f.decimals);
    case 'L':
      return v.logical() ? "T" : "F";
    // Dates are compared as the characters stored in the table, not as a parsed value.
    case 'D': {
      std::string t = raw;
      return t;
    }
    default:
      return RTrim(v.str());
  }
}

// An open table that closes itself.
class Open {
 public:
  // Each unnamed table gets an alias of its own (DEMO_T1, DEMO_T2 and so on), so that several can
  // be open at once, such as a catalogue and a blank. Pass an alias only where formulas need a
  // fixed name.
  explicit Open(const std::string& path, std::string alias = "")
      : alias_(alias.empty() ? "DEMO_T" + std::to_string(++counter_) : std::move(alias)) {
    table::OpenOptions o;
    o.readOnly = true;
    o.alias = alias_;
    area_ = &table::Areas().Use(path, o);
  }
  // Closes by alias, the same name the constructor opened under. The area reached through * and ->
  // must not be used after this.
  ~Open() { table::Areas().Close(alias_); }
  table::WorkArea& operator*() { return *area_; }
  table::WorkArea* operator->() { return area_; }

 private:
  static inline int counter_ = 0;
  std::string alias_;
  table::WorkArea* area_;
};

// Catalogue columns of code or text fields ahead of the amounts.
int TextColumns(int group) {
  // The result is taken off the catalogue's column count to get the number of amount fields N1, N2
  // and so on: a form of group 712 with 10 columns has 7 of text and so N1 to N3. Other groups
  // have no text columns.
  return group == 39 || group == 69 ? 3 : group == 712 ? 7 : group == 714 ? 5 : group == 766 ? 1 : 0;
}

// One catalogue row. The stem is the upper-case file name without its extension; blanks, templates
// and filled reports all build their file names from it.
struct CatalogEntry {
  int kod = 0, group = 0, columns = 0, firstColumn = 0;
  std::string stem;
};

// The generated root is held in static members, so one run of make_demo serves all tests of a
// suite. The tests share it and must therefore not change its tables.
class DemoRoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Generate(TAMREL_DEMO_SOURCES); }
  // A fresh root from the sources; the suites of both roots share the members, one after the other.
  static void Generate(const std::string& sources) {
    // Everything generated, and the dbfread dump as well, lies under base_, so removing that one
    // folder cleans up the whole suite.
    base_ = tamrel::testing::TempFolder("tamrel-demo-root");
    root_ = base_ / "root";
    program_ = base_ / "program";
    // The generator runs as a separate process under a time limit. The outcome is only recorded
    // here and reported by SetUp; both suites assign generated_ anew, so a failure in one doesn't
    // carry over to the other.
    os::ProcessResult r = os::RunProgram(TAMREL_MAKE_DEMO, {sources, root_.string(), program_.string()},
                                         base_.parent_path().string(), os::HangGuardMs());
    generated_ = r.started && !r.timedOut && r.exitCode == 0;
    if (!generated_) error_ = r.error + " exit " + std::to_string(r.exitCode);
  }
  static void TearDownTestSuite() {
    os::RemoveFolderTree(base_.string());
  }
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to read a root
  // that is half written or absent.
  void SetUp() override { ASSERT_TRUE(generated_) << "make_demo failed: " << error_; }

  // Finds the tables in all subfolders whatever the case of the extension. PUTI.DBF is added by
  // hand because it lies in the program folder, outside the root. Directory order is unspecified,
  // hence the sort.
  static std::vector<std::string> Tables() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (e.is_regular_file() && Upper(e.path().extension().string()) == ".DBF") out.push_back(e.path().string());
    }
    out.push_back((program_ / "PUTI.DBF").string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Entries keep the record order of the table. The link check depends on it, since links name a
  // form by its position in this list.
  static std::vector<CatalogEntry> Catalog(int q) {
    std::vector<CatalogEntry> out;
    Open t((root_ / "WED" / ("OTHE26" + std::to_string(q) + ".DBF")).string());
    for (t->GoTop(); !t->Eof(); t->Skip()) {
      CatalogEntry e;
      e.kod = static_cast<int>(t->Get("KOD").num());
      e.group = static_cast<int>(t->Get("GRUPPA").num());
      e.columns = static_cast<int>(t->Get("KOLSTOLB").num());
      e.firstColumn = static_cast<int>(t->Get("NSTOLB1").num());
      std::string fail = Upper(Trim(t->Get("FAIL").str()));
      // Drops a dot and a three-letter extension: "F1.DBF" has 6 characters, so the first 2 are
      // kept and the stem is "F1".
      e.stem = fail.substr(0, fail.size() - 4);
      out.push_back(e);
    }
    return out;
  }

  // Checks that hold on both roots.
  static void EngineAndDbfreadReadEveryTableAlike();
  static void EveryFormulaParses();
  // The in-form formulas and norms over every filled report: the failures are the expected ones.
  // Over the filled reports of period q (3 the nine months, 4 the year).
  static void FilledReportsPassTheirChecks(const std::set<std::string>& expected, int minChecked, int q = 3);
  static void LinkFormulasBetweenFilledReportsHold(const std::set<std::string>& expected, std::size_t minLinks,
                                                   int q = 3);

  static fs::path base_, root_, program_;
  static bool generated_;
  static std::string error_;
};

// The root of a consolidating body of state-owned institutions (demo/state).
class StateDemoRoot : public DemoRoot {
 protected:
  // Hides the base version, so this suite generates from its own sources, while SetUp and
  // TearDownTestSuite are inherited unchanged.
  static void SetUpTestSuite() { Generate(std::string(TAMREL_DEMO_SOURCES) + "/state"); }
};

// StateDemoRoot has no copies of these: both suites use the same objects, which is why one must be
// torn down before the other is set up.
fs::path DemoRoot::base_, DemoRoot::root_, DemoRoot::program_;
bool DemoRoot::generated_ = false;
std::string DemoRoot::error_;

TEST_F(DemoRoot, HasTheLayoutTheProgramExpects) {
  // The mixed case of the extensions matters: on a case-sensitive file system the names must match
  // exactly as written here.
  for (const char* name : {"REGIM.DBF", "PARAMB.dbf", "PARAMBIM.dbf", "PARAMOB.dbf", "SCHOOL26.dbf", "SCHOOL.DBF",
                           "WED/SVOD26.dbf", "WED/obscho.dbf", "WED/SONO.dbf", "WED/GUR_SPR3.dbf"}) {
    EXPECT_TRUE(fs::exists(root_ / name)) << name;
  }
  for (int q = 1; q <= 4; ++q) {
    std::string yq = "26" + std::to_string(q);
    for (std::string stem : {"OTHE", "FORM", "PROV", "NORM", "AVT_B", "AVT_K"}) {
      EXPECT_TRUE(fs::exists(root_ / "WED" / (stem + yq + ".DBF"))) << stem << yq;
    }
    EXPECT_TRUE(fs::exists(root_ / "WED" / ("HELP" + yq + ".txt")));
    {  // help texts: CR LF line ends, the report list's section present
      // Binary mode keeps the CR bytes; a text-mode read could translate the line ends on some
      // platforms and spoil the check.
      std::ifstream in(root_ / "WED" / ("HELP" + yq + ".txt"), std::ios::binary);
      const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(help.find("\r\n<RAZDEL=REP_LIST>\r\n"), std::string::npos) << yq;
      // Visits each line feed in turn and looks at the byte before it; the test for i == 0 avoids
      // reading before the start of the text.
      for (std::size_t i = help.find('\n'); i != std::string::npos; i = help.find('\n', i + 1))
        if (i == 0 || help[i - 1] != '\r') ADD_FAILURE() << "HELP" << yq << ": a bare line feed at " << i;
    }
    for (const CatalogEntry& e : Catalog(q)) {
      EXPECT_TRUE(fs::exists(root_ / "WED" / ("2026" + std::to_string(q)) / (e.stem + ".DBF"))) << e.stem;
    }
  }
  // PUTI.DBF: records 2 and 3 carry the root relative to the program folder (with its
  // closing separator), so that a moved build keeps its data; type 1, role 1.
  Open puti((program_ / "PUTI.DBF").string());
  ASSERT_EQ(puti->LastRec(), 4);
  // The two folders are siblings under base_, so the expected text is "../root/", with forward
  // slashes on any platform.
  std::string rootText = root_.lexically_relative(program_).generic_string() + "/";
  // The comparison goes through the file system, so it proves that the relative text really leads
  // from the program folder back to the root.
  EXPECT_TRUE(fs::equivalent(program_ / rootText, root_)) << rootText;
  puti->GoTo(2);
  EXPECT_EQ(Trim(puti->Get("PUTR").str()), rootText);
  EXPECT_EQ(Trim(puti->Get("MANE2").str()), "Тип учреждения");
  EXPECT_EQ(puti->Get("ZNAH").num(), 1);
  puti->GoTo(3);
  EXPECT_EQ(Trim(puti->Get("PUTR").str()), rootText);
  EXPECT_EQ(puti->Get("ZNAH").num(), 1);
  // Every institution of the table has its folder with the filled nine-month balance.
  Open school((root_ / "SCHOOL26.dbf").string());
  int count = 0;
  for (school->GoTop(); !school->Eof(); school->Skip(), ++count) {
    // KOD equals the record number, so either may be used to name an institution's folder
    // D<number>; later checks use both.
    EXPECT_EQ(school->Get("KOD").num(), school->RecNo());
    std::string d = "D" + std::to_string(school->RecNo());
    // Report files are named by stem, two-digit year and period: F1, 26 and 3 give F1263.
    EXPECT_TRUE(fs::exists(root_ / "DBF" / d / "F1263.DBF")) << d;
  }
  EXPECT_GE(count, 5);
  EXPECT_LE(count, 8);
}

// The entry browse shows a column caption as two lines, characters 1-15 and 16-30: every
// caption breaks between words.
TEST_F(DemoRoot, ColumnCaptionsBreakBetweenWords) {
  // Splits text into characters by the high bits of each lead byte. A Cyrillic letter takes two
  // bytes, so byte positions would not tell where the 15th character ends.
  auto letters = [](const std::string& s) {  // UTF-8 characters
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n = (s[i] & 0x80) == 0 ? 1 : (s[i] & 0xE0) == 0xC0 ? 2 : (s[i] & 0xF0) == 0xE0 ? 3 : 4;
      out.push_back(s.substr(i, n));
      i += n;
    }
    return out;
  };
  Open cat((root_ / "WED" / "OTHE263.DBF").string());
  int twoLines = 0;
  for (cat->GoTop(); !cat->Eof(); cat->Skip()) {
    // Captions are numbered without gaps: the loop stops at NAM30 or at the first field the table
    // lacks.
    for (int i = 1; i <= 30 && cat->HasField("NAM" + std::to_string(i)); ++i) {
      const std::string caption = RTrim(cat->Get("NAM" + std::to_string(i)).str());
      const auto c = letters(caption);
      // Up to 15 characters fit on the first line and need no break. Past this point there are at
      // least 16, so c[15] below exists.
      if (c.size() <= 15) continue;
      ++twoLines;
      // c[14] is the last character of the first line and c[15] the first of the second. A space
      // in either place means that no word is cut in two.
      EXPECT_TRUE(c[14] == " " || c[15] == " ")
          << "form " << cat->Get("KOD").num() << " NAM" << i << ": \"" << caption << "\"";
    }
  }
  // Makes sure that the loop has really met long captions; without it, a catalogue of short or
  // missing ones would pass unnoticed.
  EXPECT_GT(twoLines, 100);
}

// Templates are named by the catalogue's text-file name with "TXT" read as "XLS" (opened as
// .xlsx); each has a row marked "#1" for every row of its blank, but the explanatory note
// (group 760), which prints its header only.
TEST_F(DemoRoot, TemplatesListTheRowsOfTheirBlanks) {
  for (int q = 1; q <= 4; ++q) {
    std::string yq = "2026" + std::to_string(q);
    Open cat((root_ / "WED" / ("OTHE26" + std::to_string(q) + ".DBF")).string());
    int found = 0;
    for (cat->GoTop(); !cat->Eof(); cat->Skip()) {
      std::string name = Trim(cat->Get("FAILTEXT").str());
      std::size_t txt = name.find("TXT");
      ASSERT_NE(txt, std::string::npos) << name;
      // The cut is made one character before "TXT" to drop the dot too: in "F1.TXT" the match is
      // at 3, so 2 characters are kept and the file is "F1.xlsx".
      fs::path path = root_ / "WED" / ("XLS" + yq) / (name.substr(0, txt - 1) + ".xlsx");
      // Some forms have no template, so a missing one is passed over here and the count after the
      // loop sets the limit.
      if (!fs::exists(path)) continue;
      // Counted before the special groups are skipped, so their templates still add to the total.
      ++found;
      if (cat->Get("GRUPPA").num() == 760) continue;
      workbook::Workbook book = workbook::Workbook::Open(path.string());
      const workbook::Sheet& sheet = book.sheet(0);
      if (cat->Get("GRUPPA").num() == 775) {  // fixed sections, each closed by its total row
        // Each section's total stands seven rows below its start, so the text is looked for in
        // column 1 of rows 18, 32, 49 and 62.
        for (int start : {11, 25, 42, 55}) EXPECT_EQ(sheet.Get(start + 7, 1).text, "Всего по разделу") << path;
        continue;
      }
      int marks = 0;
      for (int r = 1; r <= sheet.LastRow(); ++r) {
        for (int c = 1; c <= sheet.LastColumn(); ++c) marks += sheet.Get(r, c).text == "#1";
      }
      Open blank((root_ / "WED" / yq / Trim(cat->Get("FAIL").str())).string());
      // A template may have more marked rows than its blank has records, but not fewer, or some
      // lines would have no row to print in.
      EXPECT_GE(marks, blank->LastRec()) << path;
    }
    EXPECT_GE(found, 27) << yq;  // every form but 0503773 (no layout) and 0503775 (own print)
  }
}

// Both readers turn each table into the same lines of text, one for the fields and one for each
// record, and the two lists are compared whole. A difference in type, length, order, number of
// records or value therefore fails.
void DemoRoot::EngineAndDbfreadReadEveryTableAlike() {
  std::vector<std::string> tables = Tables();
  fs::path dump = base_ / "dbfread.txt";
  std::vector<std::string> args = {TAMREL_DBF_DUMP_SCRIPT, dump.string()};
  args.insert(args.end(), tables.begin(), tables.end());
  os::ProcessResult r = os::RunProgram("/usr/bin/python3", args, base_.string(), os::HangGuardMs());
  // On failure this returns from the function, since without a dump every table would be reported
  // as different.
  ASSERT_TRUE(r.started && r.exitCode == 0) << "dbfread failed: " << r.error << " exit " << r.exitCode;

  std::map<std::string, std::vector<std::string>> byDbfread;
  {
    std::ifstream in(dump);
    std::string line, current;
    while (std::getline(in, line)) {
      // A line starting with "TABLE " (6 characters) names the table that the lines after it
      // belong to, up to the next such line.
      if (line.rfind("TABLE ", 0) == 0) {
        current = line.substr(6);
        continue;
      }
      byDbfread[current].push_back(line);
    }
  }
  // Compared before the contents, because byDbfread[path] below would quietly add an empty entry
  // for a table the dump lacks.
  ASSERT_EQ(byDbfread.size(), tables.size());
  for (const std::string& path : tables) {
    std::vector<std::string> mine;
    Open t(path);
    std::string fields;
    for (int i = 1; i <= t->FieldCount(); ++i) {
      const table::FieldDef& f = t->Field(i);
      // Describes a field as name, type, length and decimals: a numeric KOD of length 4 without
      // decimals reads "KOD:N:4:0".
      fields += (i > 1 ? "," : "") + f.name + ":" + f.type + ":" + std::to_string(f.length) + ":" +
                std::to_string(f.decimals);
    }
    mine.push_back("FIELDS " + fields);
    for (t->GoTop(); !t->Eof(); t->Skip()) {
      std::string line;
      for (int i = 1; i <= t->FieldCount(); ++i) line += (i > 1 ? "|" : "") + FieldText(*t, i);
      mine.push_back(line);
    }
    EXPECT_EQ(mine, byDbfread[path]) << path;
  }
}

// The period loader expands the first range marker of check formulas; row formulas too.
void ExpectParses(const std::string& text, const std::string& where) {
  // An empty result stands for a marker that could not be expanded. The ASSERT then leaves only
  // this helper, so the caller goes on to the next formula.
  std::string expanded = macro::OBRRA_FM(text);
  ASSERT_FALSE(expanded.empty()) << where << ": malformed range marker in " << text;
  macro::Error error;
  EXPECT_TRUE(macro::Check(expanded, error)) << where << ": " << error.Describe();
}

// Compiles the formulas without evaluating them, for all four periods: in-form formulas, links,
// norms and the row formulas stored in the blanks. Each message names the table and record at
// fault.
void DemoRoot::EveryFormulaParses() {
  const std::set<std::string> relations = {"==", "!=", "<>", "#", "<", ">", "<=", ">="};
  for (int q = 1; q <= 4; ++q) {
    std::string yq = "26" + std::to_string(q);
    int count = 0;
    {
      Open form((root_ / "WED" / ("FORM" + yq + ".DBF")).string());
      for (form->GoTop(); !form->Eof(); form->Skip(), ++count) {
        std::string where = "FORM" + yq + " #" + std::to_string(form->RecNo());
        std::string iden = Trim(form->Get("IDEN").str());
        // IDEN may be blank in this table, and then only the right side is compiled; for norms
        // further down it is required.
        if (!iden.empty()) ExpectParses(iden, where);
        ExpectParses(Trim(form->Get("FOR_V").str()), where);
        EXPECT_LE(form->Get("KOD_OTH").num(), 100) << where;  // higher codes are disabled from 2018
      }
    }
    {
      Open prov((root_ / "WED" / ("PROV" + yq + ".DBF")).string());
      for (prov->GoTop(); !prov->Eof(); prov->Skip(), ++count) {
        std::string where = "PROV" + yq + " #" + std::to_string(prov->RecNo());
        EXPECT_GT(prov->Get("NFORM1").num(), 0) << where;
        EXPECT_GT(prov->Get("NFORM2").num(), 0) << where;
        for (const char* f : {"PEREM1", "PEREM2"}) {
          macro::Error error;
          // The sides of a link are compiled as they stand, without the range marker expansion
          // used for the other formulas.
          EXPECT_TRUE(macro::Check(Trim(prov->Get(f).str()), error)) << where << ": " << error.Describe();
        }
      }
    }
    {
      Open norm((root_ / "WED" / ("NORM" + yq + ".DBF")).string());
      for (norm->GoTop(); !norm->Eof(); norm->Skip(), ++count) {
        std::string where = "NORM" + yq + " #" + std::to_string(norm->RecNo());
        std::string iden = Trim(norm->Get("IDEN").str());
        EXPECT_GE(iden.size(), 4u) << where;
        ExpectParses(iden, where);
        ExpectParses(Trim(norm->Get("FOR_V").str()), where);
        EXPECT_TRUE(relations.count(Trim(norm->Get("ZNAK").str()))) << where;
        EXPECT_FALSE(Trim(norm->Get("KODSTR").str()).empty()) << where;
        EXPECT_NE(norm->Get("KOD_GRUP").num(), 0) << where;
      }
    }
    EXPECT_GT(count, 0);
    for (const auto& e : fs::directory_iterator(root_ / "WED" / ("2026" + std::to_string(q)))) {
      Open blank(e.path().string());
      // Not every blank has row formulas; one without the field has nothing to compile.
      if (!blank->HasField("FORMULA")) continue;
      for (blank->GoTop(); !blank->Eof(); blank->Skip()) {
        std::string f = Trim(blank->Get("FORMULA").str());
        if (!f.empty()) ExpectParses(f, e.path().filename().string() + " #" + std::to_string(blank->RecNo()));
      }
    }
  }
}

// The check bodies are static members of the fixture, so both suites run the same code, each on
// the root its own SetUpTestSuite has generated.
TEST_F(DemoRoot, EngineAndDbfreadReadEveryTableAlike) { EngineAndDbfreadReadEveryTableAlike(); }
TEST_F(StateDemoRoot, EngineAndDbfreadReadEveryTableAlike) { EngineAndDbfreadReadEveryTableAlike(); }
TEST_F(DemoRoot, EveryFormulaParses) { EveryFormulaParses(); }
TEST_F(StateDemoRoot, EveryFormulaParses) { EveryFormulaParses(); }

// The state-owned root: PUTI.DBF says type 2, every form of the catalogue has its blank and
// its template (a marked row for each line), every institution its five filled reports.
TEST_F(StateDemoRoot, HasTheLayoutOfAStateOwnedRoot) {
  Open puti((program_ / "PUTI.DBF").string());
  puti->GoTo(2);
  EXPECT_EQ(Trim(puti->Get("PUTR").str()), root_.lexically_relative(program_).generic_string() + "/");
  EXPECT_EQ(Trim(puti->Get("MANE2").str()), "Тип учреждения");
  EXPECT_EQ(puti->Get("ZNAH").num(), 2);
  puti->GoTo(3);
  EXPECT_EQ(puti->Get("ZNAH").num(), 1);
  std::set<int> groups;
  for (const CatalogEntry& e : Catalog(3)) {
    groups.insert(e.group);
    fs::path blank = root_ / "WED" / "20263" / (e.stem + ".DBF");
    ASSERT_TRUE(fs::exists(blank)) << e.stem;
    workbook::Workbook book = workbook::Workbook::Open((root_ / "WED" / "XLS20263" / (e.stem + ".xlsx")).string());
    int marks = 0;
    const workbook::Sheet& sheet = book.sheet(0);
    for (int r = 1; r <= sheet.LastRow(); ++r)
      for (int c = 1; c <= sheet.LastColumn(); ++c) marks += sheet.Get(r, c).text == "#1";
    Open b(blank.string());
    // The count must match exactly here, while the other root's templates may have extra marked
    // rows.
    EXPECT_EQ(marks, b->LastRec()) << e.stem;
    for (int kod = 1; kod <= 5; ++kod)
      EXPECT_TRUE(fs::exists(root_ / "DBF" / ("D" + std::to_string(kod)) / (e.stem + "263.DBF"))) << kod << e.stem;
  }
  // Compared as a whole set, so an additional group in the catalogue fails as well as a missing
  // one.
  EXPECT_EQ(groups, (std::set<int>{1, 3, 28, 164, 300}));
  for (const char* name : {"REGIM.DBF", "SCHOOL26.dbf", "WED/SVOD26.dbf", "WED/FORM263.DBF", "WED/PROV263.DBF",
                           "WED/AVT_K263.DBF"})
    EXPECT_TRUE(fs::exists(root_ / name)) << name;
}

struct Failure {
  std::string what;
  bool operator<(const Failure& o) const { return what < o.what; }
};

// The in-form formulas and the norms over every filled report: all hold but for the one
// deliberate mistake (the kindergarten 5 overstates its inventories at the period end).
void DemoRoot::FilledReportsPassTheirChecks(const std::set<std::string>& expected, int minChecked, int q) {
  const std::string suffix = "26" + std::to_string(q);
  // Column 0 applies the formula to every amount column; another value is a column number as the
  // catalogue counts them, not the number of an N field.
  struct Formula {
    int record, kod, group, column;
    std::string iden, expr;
  };
  std::vector<Formula> formulas;
  {
    Open form((root_ / "WED" / ("FORM" + suffix + ".DBF")).string());
    for (form->GoTop(); !form->Eof(); form->Skip()) {
      // The record number is kept because it names the formula in failure texts: "formula 9" is
      // record 9 of the FORM table. The range marker is expanded once here, not at each
      // evaluation.
      formulas.push_back({static_cast<int>(form->RecNo()), static_cast<int>(form->Get("KOD_OTH").num()),
                          static_cast<int>(form->Get("KOD_GRUP").num()), static_cast<int>(form->Get("KOLONK").num()),
                          Trim(form->Get("IDEN").str()), macro::OBRRA_FM(Trim(form->Get("FOR_V").str()))});
    }
  }
  struct Norm {
    int record, kod, group;
    std::string iden, op, expr;
  };
  std::vector<Norm> norms;
  {
    Open norm((root_ / "WED" / ("NORM" + suffix + ".DBF")).string());
    for (norm->GoTop(); !norm->Eof(); norm->Skip()) {
      norms.push_back({static_cast<int>(norm->RecNo()), static_cast<int>(norm->Get("KOD_OTH").num()),
                       static_cast<int>(norm->Get("KOD_GRUP").num()), Trim(norm->Get("IDEN").str()),
                       Trim(norm->Get("ZNAK").str()), Trim(norm->Get("FOR_V").str())});
    }
  }
  std::vector<CatalogEntry> catalog = Catalog(q);
  std::set<std::string> failures;
  int checked = 0;
  // One store for the whole run, as in the program: compiled formulas keep their lookups.
  MemVars vars;
  // The evaluator works on the store above, so assigning A and Y variables in the loop is enough
  // to feed it the next column.
  macro::Evaluator eval(vars);
  for (const auto& dir : fs::directory_iterator(root_ / "DBF")) {
    std::string inst = dir.path().filename().string();
    for (const CatalogEntry& e : catalog) {
      fs::path path = dir.path() / (e.stem + suffix + ".DBF");
      // An institution need not file every form. The minimum number of checks at the end guards
      // against skipping too many.
      if (!fs::exists(path)) continue;
      Open t(path.string());
      // Only the amount columns are walked; they are the fields N1 up to this number.
      int columns = e.columns - TextColumns(e.group);
      // Turns a field number into a catalogue column: if the first amount column is 3, the offset
      // is 2 and N6 is column 8.
      int ndop = e.firstColumn - 1;
      for (int i = 1; i <= columns; ++i) {
        // Loads the whole column before any formula runs, since a formula may refer to any row.
        // Each value is set as A<record number> and, if the row has a code, as Y<code>; where a
        // code repeats, the last row wins.
        for (t->GoTop(); !t->Eof(); t->Skip()) {
          double v = t->Get("N" + std::to_string(i)).num();
          vars.Set("A" + std::to_string(t->RecNo()), Value(v));
          std::string code = Trim(t->Get("KODSTR").str());
          if (!code.empty()) vars.Set("Y" + code, Value(v));
        }
        // A formula that cannot be evaluated is reported at once with its place, and the run goes
        // on to the others.
        auto number = [&](const std::string& text, const std::string& where) {
          double out = 0;
          macro::Error error;
          EXPECT_TRUE(eval.EvaluateNumber(text, out, error)) << where << ": " << error.Describe();
          return out;
        };
        for (const Formula& f : formulas) {
          // A formula belongs to a form by its code or by its group. Those with an empty left side
          // are then dropped, as there is nothing to compare.
          bool chosen = f.kod == e.kod || (!f.iden.empty() && f.group == e.group);
          if (!chosen || (f.column != 0 && f.column != i + ndop) || f.iden.empty()) continue;
          std::string where = inst + "/" + e.stem + " formula " + std::to_string(f.record) + " column " +
                              std::to_string(i + ndop);
          ++checked;
          // Both sides are rounded to hundredths first, so that sums of binary fractions don't
          // count as failures.
          if (Round2(number(f.iden, where)) != Round2(number(f.expr, where))) failures.insert(where);
        }
        for (const Norm& n : norms) {
          // Norms are chosen by group alone and are checked in every amount column of the form.
          if (n.group != e.group) continue;
          std::string where = inst + "/" + e.stem + " norm " + std::to_string(n.record) + " column " +
                              std::to_string(i + ndop);
          double l = Round2(number(n.iden, where)), r = Round2(number(n.expr, where));
          bool ok = n.op == "==" ? l == r : n.op == ">=" ? l >= r : n.op == "<=" ? l <= r : l != r;
          ++checked;
          if (!ok) failures.insert(where);
        }
      }
    }
  }
  // Without a minimum, missing reports or formulas that match no form would leave nothing to fail.
  EXPECT_GT(checked, minChecked);
  // The sets must be equal, so the test also fails when an expected mistake is no longer found.
  EXPECT_EQ(failures, expected);
}

TEST_F(DemoRoot, FilledReportsPassTheirChecksButForTheDeliberateMistake) {
  // Each text is folder, stem, record of the formula or norm, and catalogue column, spelt just as
  // the check builds it. Reordering the FORM or NORM records changes these numbers.
  FilledReportsPassTheirChecks({"D5/F1 formula 9 column 8", "D5/F1 formula 9 column 10", "D5/F1 norm 1 column 8",
                                "D5/F1 norm 1 column 10"},
                               1000);
}
TEST_F(StateDemoRoot, FilledReportsPassTheirChecks) { FilledReportsPassTheirChecks({}, 200); }
// The year's reports: every formula and norm holds (the nine months' mistake is not carried).
TEST_F(DemoRoot, YearReportsPassTheirChecks) { FilledReportsPassTheirChecks({}, 1000, 4); }

// Link formulas whose sides read only the rows' fields (the others read the collectors
// that the full check fills): both sides agree for every institution.
void DemoRoot::LinkFormulasBetweenFilledReportsHold(const std::set<std::string>& expected, std::size_t minLinks,
                                                    int q) {
  const std::string suffix = "26" + std::to_string(q);
  std::vector<CatalogEntry> catalog = Catalog(q);
  // One side of a link: the form's position in the catalogue counted from 1, the record to stand
  // on, and the expression read there.
  struct Side {
    int form, record;
    std::string expr;
  };
  struct Link {
    Side first, second;
    int number;
  };
  std::vector<Link> links;
  {
    Open prov((root_ / "WED" / ("PROV" + suffix + ".DBF")).string());
    for (prov->GoTop(); !prov->Eof(); prov->Skip()) {
      Side a{static_cast<int>(prov->Get("NFORM1").num()), static_cast<int>(prov->Get("NSTR1").num()),
             Trim(prov->Get("PEREM1").str())};
      Side b{static_cast<int>(prov->Get("NFORM2").num()), static_cast<int>(prov->Get("NSTR2").num()),
             Trim(prov->Get("PEREM2").str())};
      // Collector sums (0503769, 0503723 section 4) are filled by the full check only.
      auto collector = [](const std::string& s) {
        for (const char* p : {"VD", "WD", "KWR", "KG", "RS"})
          if (s.find(p) != std::string::npos) return true;
        return false;
      };
      // One collector on either side is enough to leave the link out, since the sides could not
      // then be compared.
      if (!collector(a.expr) && !collector(b.expr)) links.push_back({a, b, static_cast<int>(prov->Get("N_POR").num())});
    }
  }
  ASSERT_GE(links.size(), minLinks);
  MemVars vars;
  // No variables are set in this check: the second argument lets the expressions take their values
  // from the fields of the open table.
  macro::Evaluator eval(vars, &macro::TableFields());
  // Evaluates one side in the given institution's report. The table is closed on return, which
  // frees the alias OTHET for the other side; the two sides can't be open together.
  auto value = [&](const fs::path& dir, const Side& s) {
    // Forms are named by their position in the catalogue.
    const CatalogEntry& e = catalog.at(static_cast<std::size_t>(s.form - 1));
    Open t((dir / (e.stem + suffix + ".DBF")).string(), "OTHET");
    // The record must be chosen before evaluating, because the expression reads the fields of the
    // current row.
    t->GoTo(s.record);
    double out = 0;
    macro::Error error;
    EXPECT_TRUE(eval.EvaluateNumber(s.expr, out, error)) << error.Describe();
    return out;
  };
  std::set<std::string> failures;
  for (const auto& dir : fs::directory_iterator(root_ / "DBF")) {
    // The kinds' folders S<q><kind> hold last year's consolidated balance sheet only.
    if (dir.path().filename().string().rfind('D', 0) != 0) continue;
    for (std::size_t i = 0; i < links.size(); ++i) {
      // The first value is complete, and its table closed, before the second is opened, even when
      // both sides read the same form.
      double a = value(dir.path(), links[i].first), b = value(dir.path(), links[i].second);
      if (a != b) failures.insert(dir.path().filename().string() + " link " + std::to_string(links[i].number));
    }
  }
  EXPECT_EQ(failures, expected);
}

// The kindergarten's overstated inventories reach the balance lines 080 and 350.
// Every kind's folder of the filled period (and of the year, where the root has one) holds last
// year's consolidated balance sheet: the members' last-year balance sheets summed by record, but
// for the planted deviation of one member (institution, record, field, amount), which stays that
// member's own.
bool Amount(const std::string& name) {
  // Accepts N1 or N12 but not NAM1, whose second character is a letter. The length test protects
  // name[1], and the cast keeps isdigit defined for bytes above 127.
  return name.size() > 1 && name[0] == 'N' && std::isdigit(static_cast<unsigned char>(name[1]));
}
void LastYearConsolidatedBalancesAreTheMembersSums(const fs::path& root, const std::vector<int>& periods,
                                                   int plantedKod, int plantedRecord,
                                                   const std::string& plantedField, double planted) {
  std::vector<std::pair<int, long>> schools;  // KOD, KODCITY
  {
    Open t((root / "SCHOOL26.dbf").string());
    for (t->GoTop(); !t->Eof(); t->Skip())
      schools.emplace_back(static_cast<int>(t->Get("KOD").num()), static_cast<long>(t->Get("KODCITY").num()));
  }
  std::vector<long> kinds;
  {
    Open t((root / "WED" / "SVOD26.dbf").string());
    for (t->GoTop(); !t->Eof(); t->Skip()) kinds.push_back(static_cast<long>(t->Get("KOD").num()));
  }
  // The first kind takes in every institution, so at least one more is needed to check the choice
  // of members.
  ASSERT_GT(kinds.size(), 1u);
  for (const int q : periods)
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      // The folder is numbered by the kind's place in SVOD26, not by its KOD: period 3 and the
      // first record give "S31".
      const std::string kind = "S" + std::to_string(q) + std::to_string(k + 1);
      SCOPED_TRACE(kind);
      std::map<std::pair<long, std::string>, double> expected;
      for (const auto& [kod, city] : schools) {
        // The first kind sums all institutions; each later one only those whose KODCITY equals its
        // KOD.
        if (k != 0 && city != kinds[k]) continue;
        // 25 and 4 in the name stand for last year's period 4, so the same file is read whichever
        // period is being checked.
        Open m((root / "DBF" / ("D" + std::to_string(kod)) / "F1254.DBF").string());
        for (m->GoTop(); !m->Eof(); m->Skip())
          for (int i = 1; i <= m->FieldCount(); ++i) {
            const std::string name = m->Field(i).name;
            if (!Amount(name)) continue;
            double v = m->Get(name).num();
            // The member's own table contains the deviation but the consolidated one doesn't, so
            // it is taken off before summing. With 500 planted, a stored 1500 counts as 1000.
            if (kod == plantedKod && m->RecNo() == plantedRecord && name == plantedField) v -= planted;
            // A new key starts at 0, so the first member needs no special case.
            expected[std::make_pair(static_cast<long>(m->RecNo()), name)] += v;
          }
      }
      Open c((root / "DBF" / kind / "F1254.DBF").string());
      // An empty table would skip the loop below and pass without comparing anything.
      ASSERT_GT(c->RecCount(), 0);
      for (c->GoTop(); !c->Eof(); c->Skip())
        for (int i = 1; i <= c->FieldCount(); ++i) {
          const std::string name = c->Field(i).name;
          if (!Amount(name)) continue;
          const double want = expected[std::make_pair(static_cast<long>(c->RecNo()), name)];
          // The tolerance absorbs the binary error gathered while summing and is well below one
          // hundredth.
          EXPECT_NEAR(c->Get(name).num(), want, 0.001) << "record " << c->RecNo() << " " << name;
        }
    }
}

TEST_F(DemoRoot, LastYearConsolidatedBalancesAreTheMembersSums) {
  // Periods 3 and 4 are checked. The deviation is 500 in field N6 of record 2 at institution 5.
  LastYearConsolidatedBalancesAreTheMembersSums(root_, {3, 4}, 5, 2, "N6", 500);
}
TEST_F(StateDemoRoot, LastYearConsolidatedBalancesAreTheMembersSums) {
  // This root has no planted deviation: the amount is 0, and no institution or record is numbered
  // 0.
  LastYearConsolidatedBalancesAreTheMembersSums(root_, {3}, 0, 0, "", 0);
}

// 29 and 31 are the links' own numbers from N_POR, not record numbers of the PROV table.
TEST_F(DemoRoot, LinkFormulasBetweenFilledReportsHold) { LinkFormulasBetweenFilledReportsHold({"D5 link 29", "D5 link 31"}, 10); }
TEST_F(StateDemoRoot, LinkFormulasBetweenFilledReportsHold) { LinkFormulasBetweenFilledReportsHold({}, 4); }
TEST_F(DemoRoot, LinkFormulasBetweenYearReportsHold) { LinkFormulasBetweenFilledReportsHold({}, 10, 4); }

}  // namespace

namespace {

// make_demo clears its target before writing: never a folder that is not a demo root.
TEST(MakeDemo, RefusesToClearAFolderThatIsNotADemoRoot) {
  const fs::path dir = tamrel::testing::TempFolder("tamrel-demo-foreign");
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // program starts.
  std::ofstream(dir / "keep.txt") << "user data";
  os::ProcessResult r = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, dir.string()}, dir.string(), os::HangGuardMs());
  // Checked apart from the exit code, because a program that never ran would also leave the folder
  // untouched.
  EXPECT_TRUE(r.started);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  // The refusal has to come before any writing, so no table of the demo root may have appeared
  // beside the user's file.
  EXPECT_FALSE(fs::exists(dir / "REGIM.DBF"));
  // The checks above are EXPECTs, which don't leave the test, so the folder is removed even when
  // one of them fails.
  os::RemoveFolderTree(dir.string());
}

}  // namespace
