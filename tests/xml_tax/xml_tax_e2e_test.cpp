// CreateXML through runaction on a fresh demo root (institution 1, 2026, nine months): every
// tax-service kind of the demo writes its file, xmllint accepts it against the demo schema, and
// an independent reader finds in it the report cells its template (or, for 0503769, its table)
// names.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <map>
#include <optional>

#include <QProcess>

#include <filesystem>
#include <string>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

const std::string kDone = "message: Отчет в XML сформировался\u00A0 ";

class TaxXmlDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-xmltax");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
  }

  testing::RunOutcome Export(int kind, const std::string& chosen = {}) {
    std::vector<std::string> args = {"--root", root_, "--year", "2026", "--period", "3", "--org", "1"};
    if (!chosen.empty()) args.insert(args.end(), {"--choose", chosen});
    args.insert(args.end(), {"CreateXML", "NIL", std::to_string(kind)});
    return testing::RunTool(args);
  }
  // The file the closing message names.
  static std::string Written(const testing::RunOutcome& o) {
    const std::size_t at = o.out.find(kDone);
    if (at == std::string::npos) return {};
    // The path ends the message's first line (a closing note may follow it; the paths here hold no blank).
    const std::string line = o.out.substr(at + kDone.size(), o.out.find('\n', at) - at - kDone.size());
    return line.substr(0, line.find(' '));
  }
  static std::pair<int, std::string> Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    return {p.exitCode(), p.readAll().toStdString()};
  }
  std::pair<int, std::string> Validate(const std::string& file, const std::string& xsd) {
    return Run("xmllint", {"--noout", "--schema", Q(root_ + "/XML/XML2026/" + xsd + ".xsd"), Q(file)});
  }
  std::pair<int, std::string> Check(QStringList args) {
    args.prepend(TAMREL_CHECK_TAX_XML);
    return Run("/usr/bin/python3", args);
  }
  // The export run with one record appended to the table (its fields `put`), which is deleted
  // again afterwards so that the suite's other tests see the demo's table; the record's number
  // in `added`.
  testing::RunOutcome ExportWithAddedRecord(const std::string& path, const std::map<std::string, Value>& put,
                                            int kind, const std::string& chosen, long& added) {
    {
      table::Workspace ws;
      table::WorkArea& a = ws.Use(path);
      EXPECT_TRUE(a.AppendBlank());
      added = a.RecNo();
      for (const auto& [field, value] : put) a.Put(field, value);
      ws.CloseAll();
    }
    const testing::RunOutcome o = Export(kind, chosen);
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    a.GoTo(added);
    EXPECT_TRUE(a.RLock());
    a.Delete();
    ws.CloseAll();
    return o;
  }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  std::string Table(const std::string& name) { return *os::Resolve(root_ + "/DBF/D1/" + name + ".DBF"); }
  std::string Reference(const std::string& name) { return *os::Resolve(root_ + "/XML/XML2026/" + name + ".DBF"); }

  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
};

TEST_F(TaxXmlDemo, EveryKindValidatesAndCarriesItsCells) {
  struct Kind {
    int code;
    const char* xsd;
    const char* templ;  // nullptr: 0503769 from 2018, written from its table
    const char* first;
    const char* second;
    const char* kodan;
  } kinds[] = {
      {1, "XSD_FHD", "XML_FHD", "F737263", nullptr, "F737"},
      {2, "XSD_FHD", "XML_FHD", "F73B263", nullptr, "F737"},
      {3, "XSD_FHD", "XML_FHD", "F73C263", nullptr, "F737"},
      {7, "XSD_BAL_0503730", "XML_BALAV", "F1263", "F300263", "F737"},
      {8, "XSD_721", "XML_721", "F2263", nullptr, "F721"},
      {101, "XSD_779", "XML_779", "F79A263", nullptr, "F721"},
      {102, "XSD_779", "XML_779", "F79B263", nullptr, "F721"},
      {104, "XSD_779", "XML_779", "F79P263", nullptr, "F721"},
      {912, "XSD_769", nullptr, "F69P263", nullptr, nullptr},
      {914, "XSD_769", nullptr, "F69G263", nullptr, nullptr},
      {915, "XSD_769", nullptr, "F69263", nullptr, nullptr},
      {922, "XSD_769", nullptr, "F39P263", nullptr, nullptr},
      {924, "XSD_769", nullptr, "F39G263", nullptr, nullptr},
      {925, "XSD_769", nullptr, "F39263", nullptr, nullptr},
  };
  for (const auto& k : kinds) {
    const testing::RunOutcome o = Export(k.code);
    ASSERT_EQ(o.code, 0) << k.code << o.err;
    const std::string file = Written(o);
    ASSERT_FALSE(file.empty()) << k.code << "\n" << o.out;
    EXPECT_EQ(o.out.find("message: ", o.out.find("message: ") + 1), std::string::npos) << o.out;  // one message
    const auto [rc, msg] = Validate(file, k.xsd);
    EXPECT_EQ(rc, 0) << k.code << ": " << msg;
    // The file identifier is the file's name.
    const std::string text = text::Decode(os::ReadFile(file).value_or(""), text::CodePage::CP1251);
    EXPECT_NE(text.find("ИдФайл=\"" + os::StemOf(os::FileNameOf(file)) + "\""), std::string::npos) << k.code;
    const auto [crc, report] =
        k.templ ? Check({"tree", Q(file), QString::number(k.code), Q(Reference(k.templ)), Q(Table(k.first)),
                         k.second ? Q(Table(k.second)) : QString("-"), Q(Reference(k.kodan))})
                : Check({"769", Q(file), QString::number(k.code), Q(Table(k.first))});
    EXPECT_EQ(crc, 0) << k.code << ": " << report;
  }
}

// A consolidated report chosen while institution 1 is still the chosen one: the export reads
// the consolidated table (here another institution's figures stand in for it) and writes the
// consolidating body's requisites (REGIM.DBF, the КПП from the export settings), never
// institution 1's.
TEST_F(TaxXmlDemo, ConsolidatedReportExportsTheConsolidatedTable) {
  const std::string folder = root_ + "/DBF/S31";
  os::MakeFolders(folder);
  const std::string consolidated = folder + "/F2263.DBF";
  std::filesystem::copy_file(*os::Resolve(root_ + "/DBF/D2/F2263.DBF"), consolidated,
                             std::filesystem::copy_options::overwrite_existing);
  const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "1",
                                                  "--choose", "1", "Vibor_SVOD", "--", "CreateXML", "NIL", "8"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string file = Written(o);
  ASSERT_FALSE(file.empty()) << o.out;
  EXPECT_EQ(Validate(file, "XSD_721").first, 0);
  const auto [crc, report] = Check({"tree", Q(file), "8", Q(Reference("XML_721")), Q(consolidated), "-", Q(Reference("F721"))});
  EXPECT_EQ(crc, 0) << report;
  const std::string text = text::Decode(os::ReadFile(file).value_or(""), text::CodePage::CP1251);
  EXPECT_NE(text.find("ИННЮЛ=\"9901000115\""), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("НаимОрг=\"Управление образования администрации городского округа Заречный\""), std::string::npos);
  // Signed by the body's own head and chief accountant, from the requisites.
  EXPECT_NE(text.find("Фамилия=\"Кравцова\""), std::string::npos) << text.substr(0, 3000);
  EXPECT_NE(text.find("Фамилия=\"Лапшина\""), std::string::npos);
  // Institution 1's own figures and requisites are not there.
  const auto [own, ownReport] = Check({"tree", Q(file), "8", Q(Reference("XML_721")), Q(Table("F2263")), "-", Q(Reference("F721"))});
  EXPECT_NE(own, 0) << ownReport;
}

// The consolidated kind chosen, then a reference book opened and closed: the caption still
// names the consolidated report, and so do the exports. The XML file carries the consolidated
// table and the body's requisites, the treasury file is the consolidated one byte for byte.
TEST_F(TaxXmlDemo, ConsolidatedReportStaysChosenAfterEachReferenceBook) {
  const std::string folder = root_ + "/DBF/S31";
  os::MakeFolders(folder);
  for (const char* stem : {"F2263.DBF", "F737263.DBF"}) {
    if (!os::Resolve(folder + "/" + stem)) {
      std::filesystem::copy_file(*os::Resolve(root_ + "/DBF/D2/" + stem), folder + "/" + stem);
    }
  }
  const std::string consolidated = *os::Resolve(folder + "/F2263.DBF");
  auto run = [this](const std::vector<std::string>& before, const std::string& answers, const std::string& chosen,
                    const std::vector<std::string>& action, bool kind = true) {
    std::vector<std::string> args = {"--root", root_, "--year", "2026", "--period", "3", "--org", "1", "--role", "1"};
    if (kind) args.insert(args.end(), {"--kind", "1"});
    args.insert(args.end(), {"--answers", answers, "--choose", chosen});
    args.insert(args.end(), before.begin(), before.end());
    args.insert(args.end(), action.begin(), action.end());
    return testing::RunTool(args);
  };
  const std::vector<std::string> treasury = {"CreatELBU", "0", "1"};
  const std::string ownTxt = base_ + "/own737.TXT", svodTxt = base_ + "/svod737.TXT";
  ASSERT_EQ(run({}, "y", ownTxt, treasury, false).code, 0);
  ASSERT_EQ(run({}, "y", svodTxt, treasury).code, 0);
  const std::string svodBytes = os::ReadFile(svodTxt).value_or("");
  ASSERT_FALSE(svodBytes.empty());
  ASSERT_NE(svodBytes, os::ReadFile(ownTxt).value_or(""));

  for (const char* book : {"Sprav33", "Sprav2", "Sprav1", "Sprav3", "Sprav4", "Sprav5"}) {
    const std::string answers = std::string(book) == "Sprav2" ? "n,y" : "y";  // no recount of loaded reports
    const std::string xmlFile = base_ + "/svod-" + book + ".xml";
    testing::RunOutcome o = run({book, "--"}, answers, xmlFile, {"CreateXML", "NIL", "8"});
    ASSERT_EQ(o.code, 0) << book << o.err;
    ASSERT_EQ(Written(o), xmlFile) << book << "\n" << o.out;
    EXPECT_EQ(Validate(xmlFile, "XSD_721").first, 0) << book;
    const auto [crc, report] =
        Check({"tree", Q(xmlFile), "8", Q(Reference("XML_721")), Q(consolidated), "-", Q(Reference("F721"))});
    EXPECT_EQ(crc, 0) << book << ": " << report;
    const std::string text = text::Decode(os::ReadFile(xmlFile).value_or(""), text::CodePage::CP1251);
    EXPECT_NE(text.find("ИННЮЛ=\"9901000115\""), std::string::npos) << book;
    EXPECT_NE(text.find("НаимОрг=\"Управление образования администрации городского округа Заречный\""), std::string::npos) << book;

    const std::string txt = base_ + "/svod737-" + book + ".TXT";
    o = run({book, "--"}, answers, txt, treasury);
    ASSERT_EQ(o.code, 0) << book << o.err;
    EXPECT_TRUE(o.has("message: Отчет сформирован\xC2\xA0 " + txt)) << book << "\n" << o.out;
    EXPECT_EQ(os::ReadFile(txt).value_or(""), svodBytes) << book;
  }
}

TEST_F(TaxXmlDemo, Form0503769RenamedAndWithoutItsTotalRow) {
  // A renamed file keeps the activity of its kind and bears its own name as identifier.
  const std::string renamed = base_ + "/renamed.xml";
  testing::RunOutcome o = Export(924, renamed);
  ASSERT_EQ(Written(o), renamed) << o.out;
  EXPECT_EQ(Validate(renamed, "XSD_769").first, 0);
  const auto [crc, report] = Check({"769", Q(renamed), "924", Q(Table("F39G263"))});
  EXPECT_EQ(crc, 0) << report;

  // The form's total row deleted: the file is still well-formed, and the user is told.
  const std::string path = Table("F69G263");
  auto mark = [&path](bool deleted) {
    table::SetDeleted(false);  // the record is found whether or not it is marked
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      if (a.Get("K1").num() != 88000000) continue;
      ASSERT_TRUE(a.RLock());
      deleted ? a.Delete() : a.Recall();
    }
    ws.CloseAll();
    table::SetDeleted(true);
  };
  mark(true);
  o = Export(914);
  mark(false);
  EXPECT_TRUE(o.has("message: В таблице отчета F69G263.DBF нет итоговой строки (K1 = 88000000): итоговые суммы "
                    "по форме (СвЗадолж) в файл не записаны."))
      << o.out;
  const std::string file = Written(o);
  ASSERT_FALSE(file.empty()) << o.out;
  EXPECT_EQ(Validate(file, "XSD_769").first, 0);
  const std::string text = text::Decode(os::ReadFile(file).value_or(""), text::CodePage::CP1251);
  EXPECT_NE(text.find("\r\n<СвЗадолж>\r\n<ИтогоСчетБУ>\r\n"), std::string::npos) << text;
}

// 0503779: a line with figures whose name gives no account code would be filed under an empty
// КодСчет, one whose code is not the account's nine digits under another account: the export
// refuses it, naming the line, and writes no file.
TEST_F(TaxXmlDemo, Form0503779LineWithoutAnAccountCodeIsRefused) {
  const std::string path = Table("F79A263");
  const struct {
    const char* name;
    const char* said;  // after "(запись N «name»): "
  } cases[] = {{"", "в наименовании нет кода счета"},
               {"Денежные средства (02O211000)", "код счета «02O211000» в наименовании не из 9 цифр"},
               {"Денежные средства (21000)", "код счета «ва (21000» в наименовании не из 9 цифр"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long added = 0;
    const std::string out = base_ + "/779.xml";
    const testing::RunOutcome o = ExportWithAddedRecord(
        path, {{"KODSTR", Value("011")}, {"NAME", Value(c.name)}, {"N1", Value(500.0)}}, 101, out, added);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("строка 011 (запись " + std::to_string(added) + " «" + c.name + "»): " + c.said),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Файл XML не сформирован."), std::string::npos) << o.out;
    EXPECT_FALSE(os::FileExists(out));
    EXPECT_TRUE(Written(o).empty()) << o.out;
  }
}

// 0503730: the off-balance certificate's "из них" line 021 has no element of its own; its
// figures are named, from the certificate's table, and the file holds none of them.
TEST_F(TaxXmlDemo, Form0503730CertificateLinesWithoutAPlaceAreNamed) {
  const std::string out = base_ + "/bal-7.xml";
  const testing::RunOutcome o = Export(7, out);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has(kDone + out + " Суммы строк отчета, для которых в файле XML нет места (в файл не записаны, 1): "
                    "строка 021 (F300263.DBF): N2 7500.00, N4 7500.00, N6 7500.00, N8 7500.00"))
      << o.out;
  EXPECT_EQ(Validate(out, "XSD_BAL_0503730").first, 0);
}

// 0503737: the lines 700, 710 and 720 have no place in the tax service's file; the closing
// message names their figures (nine cells on the demo's institution 1), and the file holds none.
TEST_F(TaxXmlDemo, Form0503737FiguresWithoutAPlaceInTheFileAreNamed) {
  const std::string out = base_ + "/fhd-1.xml";
  const testing::RunOutcome o = Export(1, out);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has(kDone + out + " Суммы строк отчета, для которых в файле XML нет места (в файл не записаны, 3): "
                    "строка 700: N1 -90000.00, N2 -90000.00, N6 -90000.00 "
                    "строка 710: N1 -5925000.00, N2 -5925000.00, N6 -5925000.00 "
                    "строка 720: N1 5835000.00, N2 5835000.00, N6 5835000.00"))
      << o.out;
  const std::string text = text::Decode(os::ReadFile(out).value_or(""), text::CodePage::CP1251);
  EXPECT_EQ(text.find("КодСтр=\"710\""), std::string::npos);
  EXPECT_EQ(Validate(out, "XSD_FHD").first, 0);
}

// A schema replaced by one whose elements none of the template's rows name would give a file of
// no figure: the export refuses it, naming the template and the schema, and writes no file. The
// demo's schema is put back afterwards for the suite's other tests.
TEST_F(TaxXmlDemo, ASchemaThatMatchesNoTemplateRowIsRefused) {
  const std::string schema = *os::Resolve(root_ + "/XML/XML2026/XSD_FHD.xsd");
  const std::optional<std::string> kept = os::ReadFile(schema);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(os::WriteFileSafe(schema,
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">\n"
                                "<xs:element name=\"root\"><xs:complexType>\n<xs:sequence>\n"
                                "<xs:element name=\"x\" type=\"xs:string\"></xs:element>\n"
                                "</xs:sequence>\n</xs:complexType></xs:element>\n</xs:schema>\n"));
  const std::string out = base_ + "/fhd-unmatched.xml";
  const testing::RunOutcome o = Export(1, out);
  ASSERT_TRUE(os::WriteFileSafe(schema, *kept));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has("message: Ни одна строка шаблона XML_FHD.DBF не нашла своего элемента в схеме XSD_FHD.xsd "
                    "(документ root): выгружать нечего. Файл XML не сформирован."))
      << o.out;
  EXPECT_TRUE(Written(o).empty()) << o.out;
  EXPECT_FALSE(os::FileExists(out));
}

// A detail with amounts whose account is in no group of the form is written nowhere: the
// closing message names it with why and its amounts, and claims nothing of the totals. A
// detail whose code the treasury export refuses (a last piece of 7 characters, an account
// that disagrees with KODPOKAZ) refuses the XML as well, naming the record, and no file is written.
TEST_F(TaxXmlDemo, Form0503769LineOutsideEveryGroupIsNamed) {
  const std::string path = Table("F69G263");
  const struct {
    const char* name;
    double kodpokaz;
    const char* said;  // after "запись N «name»: "
    bool written;
  } cases[] = {
      {"075 07020000000000 244 499999000", 244499999000.0,
       "счет 99999 не относится ни к одной группе счетов формы (205, 206, 208, 209, 210, 302, 303, 304, 401); "
       "ЗадНачВсего 90000.00, ЗадУвлВсего 450000.00, ЗадУменВсего 427500.00, ЗадКонВсего 112500.00",
       true},
      {"075 07020000000000 244 4302260", 100030226000.0, "код строки записан не по образцу", false},
      {"075 07020000000000 244 420626000", 244430226000.0,
       "счет 20626 в коде строки не совпадает со счетом 30226 строки бланка (KODPOKAZ 244430226000)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long added = 0;
    const std::string out = base_ + "/left-out.xml";
    os::EraseFile(out);
    const testing::RunOutcome o = ExportWithAddedRecord(path,
                                                        {{"NAME", Value(c.name)},
                                                         {"KODPOKAZ", Value(c.kodpokaz)},
                                                         {"N1", Value(90000.0)},
                                                         {"N4", Value(450000.0)},
                                                         {"N6", Value(427500.0)},
                                                         {"N8", Value(112500.0)}},
                                                        914, out, added);
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string named = "запись " + std::to_string(added) + " «" + c.name + "»: " + c.said;
    EXPECT_NE(o.out.find(named), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("входят в итоги"), std::string::npos) << o.out;
    if (!c.written) {
      EXPECT_FALSE(os::FileExists(out));
      EXPECT_NE(o.out.find("Выгрузка невозможна."), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("choose:"), std::string::npos) << o.out;  // told before the file's name is asked
      continue;
    }
    EXPECT_TRUE(o.has(kDone + out + " Строки с суммами, которых нет в файле XML (1): " + named)) << o.out;
    const std::string text = text::Decode(os::ReadFile(out).value_or(""), text::CodePage::CP1251);
    EXPECT_EQ(text.find("99999"), std::string::npos);
    EXPECT_EQ(Validate(out, "XSD_769").first, 0);
  }
}

}  // namespace
}  // namespace tamrel
