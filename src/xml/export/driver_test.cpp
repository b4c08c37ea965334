#include "xml/export/driver.h"

#include <cstdio>
#include <deque>
#include <filesystem>

#include "catalog/settings.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/text/codepage.h"
#include "platform/xbase/memvars.h"
#include "catalog/tables.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "xml/export/names.h"
#include "xml/export/export_fixture.h"
#include "xml/export/resources.h"
#include "xml/export/settings.h"

namespace tamrel {
namespace {

const char* kSchema =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\r\n"
    "<xs:element name=\"Файл\"><xs:complexType><xs:sequence>\r\n"
    "<xs:element name=\"Стр010\"><xs:complexType>"
    "<xs:attribute name=\"КодСтр\" type=\"xs:string\" use=\"required\"></xs:attribute>"
    "<xs:attribute name=\"Итого\" type=\"xs:decimal\" use=\"optional\"></xs:attribute>"
    "</xs:complexType></xs:element>\r\n"
    "</xs:sequence><xs:attribute name=\"ИдФайл\" type=\"xs:string\" use=\"required\"></xs:attribute>"
    "</xs:complexType></xs:element>\r\n</xs:schema>\r\n";

// Save dialogs take the proposed file unless told to cancel or to choose another.
class SaveUi : public gui::ScriptedUi {
 public:
  // Wins over the two fields below: with it set, neither `answers` nor `other` is looked at.
  bool cancel = false;
  // Not used up by a call: it answers each later dialog of the test too, whereas `answers` gives
  // one entry per dialog.
  std::optional<std::string> other;
  // Answers in turn, before `other`; an empty text cancels.
  std::deque<std::string> answers;
  // Records the proposal before deciding the answer, so a test can check the proposed path or
  // count the dialogs even when the dialog was cancelled. With answers {"a.xml", ""} the first
  // call returns a.xml and the second cancels; a third would fall back to `other`, or to the
  // proposed path when that is unset.
  std::optional<std::string> SaveFileName(const std::string& title, const std::string& folder,
                                          const std::string& defaultName,
                                          const std::vector<gui::FileFilter>& filters) override {
    proposed = gui::ProposedSavePath(folder, defaultName);
    // Name and patterns of the first filter joined by a space, which is why the test of kind 8
    // expects "*.xml *.xml".
    filter = filters.empty() ? "" : filters[0].name + " " + filters[0].patterns;
    // Filed under "save", apart from "message" and "confirm", so ui.texts("save") tells how often
    // the dialog was shown.
    log.push_back({"save", proposed, title, 0, 0});
    if (cancel) return std::nullopt;
    if (!answers.empty()) {
      const std::string next = answers.front();
      answers.pop_front();
      // The entry has already been popped, so a cancel uses up its place in the queue as a path
      // does.
      if (next.empty()) return std::nullopt;
      return next;
    }
    return other ? other : std::optional<std::string>(proposed);
  }
  std::string proposed, filter;
};

// The state for one successful export of kind 8, plus helpers to read back what was said and
// written. A test that expects a refusal starts from here and spoils one thing, so that the
// message it sees can come from that thing alone.
class DriverTest : public testing::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // Installed after the base set-up and dropped before the base tear-down, so the two set-ups
    // nest and the scripted dialog is the one the export meets.
    ui2_ = std::make_unique<gui::ScopedUi>(ui);
    // Institution 1 and period 3 lead to DBF/D1/F2263.DBF: the table's name is the stem F2, the
    // year 26 and the period digit 3. Changing either number here means moving the table made
    // below.
    ctx_.kodorg = 1;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    // The last five digits name the output folder, 34567, and the ИНН and КПП run together in the
    // file's name; the expected paths in the tests rest on these two values.
    ctx_.ry5 = "7701234567";
    ctx_.koKPP = "770101001";
    ctx_.ry2 = "Соколова И.П.";
    ctx_.Imma = "МБОУ СОШ № 1";
    ctx_.REENUMkod = "753Ш1234";
    // The same day as the test clock set below, so the 20261015 in the expected file names does
    // not depend on which of the two is used.
    vars_.DeclarePublic("DASE", Value(Date::FromYmd(2026, 10, 15)));
    // The consolidating body's requisites (REGIM.DBF); the start's copy of them in memory is
    // another body's, which the export must not take.
    ctx_.MARREG = P("");
    // This ИНН equals the one given to Set_PARAMR below. A consolidated export refuses when the
    // two differ, so a test that changes one must change the other, unless the difference is its
    // subject.
    Requisites("Управление образования", "9901000115", "Иванова Анна Петровна", "Смирнова Ольга Ивановна");
    vars_.DeclarePublic("BA", Value("Старое управление"));
    vars_.DeclarePublic("IIINN", Value("9901000999"));
    vars_.DeclarePublic("RYKOV", Value(""));
    vars_.DeclarePublic("GLBUX", Value(""));
    os::SetClockForTests(os::DateTime{2026, 10, 15, 9, 30, 5});
    os::MakeFolders(P("XML/XML2026"));
    os::WriteFileSafe(P("XML/XML2026/XSD_721.xsd"), text::EncodeOrThrow(kSchema, text::CodePage::CP1251));
    testing::MakeDbf(P("XML/XML2026/XML_721.DBF"), xml::TemplateStructure(),
                     {{Value(1.0), Value("Файл;Стр010"), Value("Итого"), Value("010"), Value("N4")}},
                     xml::kTemplateCodePage);
    // The analytic-codes table. Without it kind 8 is refused before the filling, which expects a
    // nonzero A_KODAN.
    testing::MakeDbf(P("XML/XML2026/F721.DBF"), {{"KODSTR", 'C', 10, 0}, {"KODAN", 'C', 10, 0}},
                     {{Value("010"), Value("")}});
    os::MakeFolders(P("DBF/D1"));
    // Holds 1234.5 so that the consolidated test can show that this institution's figure did not
    // get into its file.
    testing::MakeDbf(P("DBF/D1/F2263.DBF"), {{"KODSTR", 'C', 10, 0}, {"N4", 'N', 15, 2}},
                     {{Value("010"), Value(1234.5)}});
    ASSERT_TRUE(EnsureXmlSettingsTable());
    // By position, the fourth value is the founder's ИНН, the fifth its КПП, the sixth the tax
    // authority's code and the last the folder for the output. The sixth appears twice in the
    // proposed file name.
    ASSERT_TRUE(Set_PARAMR({"075", "УО", "1", "9901000115", "990101001", "9901", P("XML_EXPORT/")}));
    // The registry outlives a test, so it is emptied here and again in TearDown. With just
    // FillXML_FHD set, kind 8 still goes through; PruneTax may stay unset.
    XmlSteps() = {};
    // A stand-in filling: the total of line 010 from the report table, as the value routine would.
    XmlSteps().FillXML_FHD = [this](xml::MyXMLElement& root, ExportState& st) -> xml::MyXMLElement& {
      // Tells a refusal before the filling from a failure after it: the readiness tests expect
      // this to stay false, the cancelled dialog expects true.
      filled = true;
      EXPECT_EQ(table::Areas().CurrentNumber(), st.A_DB);
      EXPECT_NE(st.A_KODAN, 0);
      EXPECT_EQ(st.aValDBF.size(), 1u);
      // The proposed name, since the filling runs before the dialog. If another name is then
      // chosen, the driver puts that one in its place.
      root.FindAtt("ИдФайл")->SetValue(st.aValues.at(0));
      // Counted from 1: the schema's root has a single child, and this is it.
      auto& row = root.Element(1);
      // Has the characters that must be escaped in an attribute, so the written text shows whether
      // the writer does it.
      row.FindAtt("КодСтр")->SetValue("010 & <5>");
      row.FindAtt("Итого")->SetValue("1234.50");
      return root;
    };
  }
  // The filling captured `this`, so the registry must let go of it before the fixture is
  // destroyed; a later export would otherwise call into a dead object.
  void TearDown() override {
    XmlSteps() = {};
    ui2_.reset();
    ExportTest::TearDown();
  }
  // Messages alone, in the order shown. Confirmations and save dialogs are recorded under their
  // own kinds and do not disturb an exact comparison of this list.
  std::vector<std::string> Texts() const { return ui.texts("message"); }
  // The body's requisites as «Настройка → Реквизиты» stores them.
  void Requisites(const std::string& name, const std::string& inn, const std::string& head, const std::string& accountant) {
    // A test calls this again to change the body's details in mid-run. The last two columns stay
    // blank, and exports succeed with them so.
    testing::MakeDbf(P("REGIM.DBF"),
                     {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}, {"RYKORG", 'C', 40, 0}, {"GLABUX", 'C', 40, 0},
                      {"RYKFIN", 'C', 40, 0}, {"CENA2", 'C', 60, 0}},
                     {{Value(name), Value(inn), Value(head), Value(accountant), Value(""), Value("")}});
  }
  // Looks under XML_EXPORT alone and counts regular files, not folders: the driver makes the
  // institution's folder before the dialog, so an empty folder still means nothing was written. A
  // file saved elsewhere, as under "mine", has to be checked by its own path.
  std::vector<std::string> Written() const {
    std::vector<std::string> files;
    if (os::FolderExists(P("XML_EXPORT"))) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(P("XML_EXPORT"))) {
        if (e.is_regular_file()) files.push_back(e.path().string());
      }
    }
    return files;
  }

  SaveUi ui;
  // Declared after `ui`, which it refers to: members are destroyed in reverse order, so it goes
  // first even if TearDown did not reset it.
  std::unique_ptr<gui::ScopedUi> ui2_;
  bool filled = false;
};

// The messages have a no-break space in places where an ordinary one looks the same. Spelled as a
// constant, the difference shows in the expected texts.
const std::string kNbsp = "\u00A0";

TEST_F(DriverTest, Code8WritesTheNamedFileAndSaysSoOnlyThen) {
  CreateXML(8);
  ASSERT_TRUE(filled);
  // Folder 34567 from the ИНН's last five digits, the kind's prefix, the tax code 9901 twice, ИНН
  // and КПП without a separator, then the date. What follows is the generated identifier, which
  // cannot be foretold.
  const std::string prefix = P("XML_EXPORT/34567/NO_BOUCHR7_9901_9901_7701234567770101001_20261015_");
  ASSERT_EQ(ui.proposed.substr(0, prefix.size()), prefix);
  // The identifier differs from run to run, so its length of 36, two of its dashes and the
  // extension right after it are checked instead of its value.
  const std::string id = ui.proposed.substr(prefix.size(), 36);
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[23], '-');
  EXPECT_EQ(ui.proposed.substr(prefix.size() + 36), ".XML");
  EXPECT_EQ(ui.filter, "*.xml *.xml");
  // The whole list is compared, so a second message, or a success told along with an error, fails
  // the test.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Отчет в XML сформировался" + kNbsp + "\r" + ui.proposed});
  EXPECT_EQ(ui.titles("message")[0], "");
  ASSERT_TRUE(os::FileExists(ui.proposed));
  const std::string text = text::Decode(*os::ReadFile(ui.proposed), text::CodePage::CP1251);
  // The name inside the file must be the file's own name without extension, here the proposed one.
  EXPECT_NE(text.find("ИдФайл=\"" + os::StemOf(os::FileNameOf(ui.proposed)) + "\""), std::string::npos);
  EXPECT_NE(text.find("КодСтр=\"010 &amp; &lt;5&gt;\" Итого=\"1234.50\""), std::string::npos);
  // Every table the export opened is closed again.
  EXPECT_EQ(table::Areas().Find("A_DB"), nullptr);
  EXPECT_EQ(table::Areas().Find("A_KODAN"), nullptr);
  // Needs xmllint on the path. A missing tool gives a nonzero status, so the test then fails
  // instead of passing unchecked.
  EXPECT_EQ(std::system(("xmllint --noout --schema " + P("XML/XML2026/XSD_721.xsd") + " " + ui.proposed +
                         " 2>/dev/null").c_str()),
            0);
}

TEST_F(DriverTest, CancelledDialogWritesAndSaysNothing) {
  ui.cancel = true;
  CreateXML(8);
  EXPECT_TRUE(filled);
  // Neither success nor failure is announced: cancelling is the user's choice and not an error.
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(Written().empty());
  EXPECT_TRUE(os::FolderExists(P("XML_EXPORT/34567")));  // made before the dialog
}

// A file saved under another name than the proposed one bears that name as its identifier.
TEST_F(DriverTest, FileIdentifierIsTheSavedName) {
  os::MakeFolders(P("mine"));
  ui.other = P("mine/report-9.xml");
  CreateXML(8);
  ASSERT_EQ(Texts(), std::vector<std::string>{"Отчет в XML сформировался" + kNbsp + "\r" + *ui.other});
  const std::string text = text::Decode(*os::ReadFile(*ui.other), text::CodePage::CP1251);
  // The filling had written the proposed name here, so finding report-9 shows that the attribute
  // is set again after the dialog.
  EXPECT_NE(text.find("ИдФайл=\"report-9\""), std::string::npos) << text;
}

// The program writes over the entry of the chosen name it finds in any letter case: a user's file
// spelled otherwise than chosen is asked about by its own name (No keeps it and shows the dialog
// again), and the message names the file written.
TEST_F(DriverTest, AFileOfTheChosenNameInAnotherLetterCaseIsAskedAboutByItsOwnName) {
  // Both directions: a lower-case file with capitals chosen, and a mixed-case file with lower case
  // chosen.
  const struct {
    const char* users;
    const char* chosen;
  } cases[] = {{"b.xml", "B.XML"}, {"c.Xml", "c.xml"}};
  os::MakeFolders(P("mine"));
  for (const auto& k : cases) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(k.users) + (replace ? ", replaced" : ", kept"));
      const std::string users = P("mine/") + k.users, chosen = P("mine/") + k.chosen;
      // Written anew in each round, as the round that replaces turns the user's file into an
      // export.
      ASSERT_TRUE(os::WriteFileSafe(users, "user's own"));
      ui.clear();
      // The empty second answer serves the round that answers No, where the dialog comes back and
      // must be ended. After Yes it stays unused, and the next round's assignment discards it.
      ui.answers = {chosen, ""};
      ui.confirmAnswers = {replace};
      CreateXML(8);
      ASSERT_EQ(ui.texts("confirm").size(), 1u);
      EXPECT_EQ(ui.texts("confirm")[0], "Файл " + users + " уже существует (его имя отличается от выбранного «" +
                                            k.chosen + "» только регистром букв; программа не различает такие " +
                                            "имена).\rЗаменить его?");
      // Holds on both sorts of file system. Where case matters, the chosen spelling must not exist
      // as a second file; where it does not, the path exists but is the same file as the user's.
      EXPECT_EQ(std::filesystem::exists(chosen) && !std::filesystem::equivalent(chosen, users), false);
      if (!replace) {
        EXPECT_EQ(ui.texts("save").size(), 2u);  // shown again, then cancelled
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(*os::ReadFile(users), "user's own");
      } else {
        EXPECT_EQ(Texts(), std::vector<std::string>{"Отчет в XML сформировался" + kNbsp + "\r" + users});
        const std::string text = text::Decode(*os::ReadFile(users), text::CodePage::CP1251);
        // The identifier follows the file really written: B.XML chosen over b.xml gives "b", not
        // "B".
        EXPECT_NE(text.find("ИдФайл=\"" + os::StemOf(k.users) + "\""), std::string::npos) << text;
      }
    }
    std::filesystem::remove(P("mine/") + k.users);
  }
}

// A link to nothing, a folder or a special file at the chosen name is named for what it is, and
// the dialog is shown again; never a "file another export wrote".
TEST_F(DriverTest, WhatStandsAtTheChosenNameIsSaidWhenNoFileCanGoThere) {
  os::MakeFolders(P("mine"));
  const std::string link = P("mine/R.XML"), folder = P("mine/D.XML"), free = P("mine/free.xml");
  std::filesystem::create_symlink(P("mine/gone.xml"), link);
  os::MakeFolders(folder);
  // The first answer is r.xml while the link is R.XML, so the link is found without regard to
  // letter case. The second is the folder, and the third is free and ends the loop.
  ui.answers = {P("mine/r.xml"), folder, free};
  CreateXML(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "На месте файла «" + link + "» — символическая ссылка на «" + P("mine/gone.xml") +
                             "» (такого файла нет); файл выгрузки туда не записывается.\rВыберите другое имя файла.",
                         "На месте файла «" + folder + "» — папка; файл выгрузки туда не записывается.\rВыберите " +
                             "другое имя файла.",
                         "Отчет в XML сформировался" + kNbsp + "\r" + free}));
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), P("mine/gone.xml"));
  // Writing through the link would have created its target, so the target's absence shows that the
  // link was not followed.
  EXPECT_FALSE(std::filesystem::exists(P("mine/gone.xml")));
  EXPECT_TRUE(os::FileExists(free));
}

TEST_F(DriverTest, UnwritableFolderGivesTheFailureMessage) {
  // The driver makes the folder it proposes but not the folders of a path chosen in the dialog, so
  // this write fails for want of a folder.
  ui.other = P("XML_EXPORT/no/such/folder/x.xml");
  CreateXML(8);
  // The writer's message gives the reason, then the driver's closing one follows under the title
  // "Ошибка".
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_NE(Texts()[0].find("Не удалось записать файл XML"), std::string::npos);
  EXPECT_EQ(Texts()[1], "Не удалось сформировать файл XML.");
  EXPECT_EQ(ui.titles("message")[1], "Ошибка");
  EXPECT_TRUE(Written().empty());
}

TEST_F(DriverTest, ContextChecksInOrder) {
  // One change to the good context, the kind to export and the first line of the refusal. The
  // first case unsets both institution and period and expects just the institution's text, which
  // fixes the order. In the third, MEDIKI 1 is refused for kind 6 although kind 8 accepts it: that
  // check depends on the kind.
  struct Case {
    std::function<void(WorkContext&)> change;
    int kind;
    std::string text;
  } cases[] = {
      {[](WorkContext& c) { c.kodorg = 0, c.nKvart = 0; }, 8, "Не выбрана организация."},
      {[](WorkContext& c) { c.nKvart = 0; }, 8, "Не выбран период отчета."},
      {[](WorkContext& c) { c.MEDIKI = 1; }, 6, "Это баланс для казенного учреждения."},
      {[](WorkContext& c) { c.MEDIKI = 2; }, 1710, "Эти отчеты для автономного учреждения."},
  };
  for (const auto& c : cases) {
    // Changes must not pile up: a kodorg of 0 left over from the first case would hide the later
    // refusals behind its own message.
    WorkContext saved = ctx_;
    c.change(ctx_);
    ui.clear();
    CreateXML(c.kind);
    EXPECT_EQ(Texts(), std::vector<std::string>{c.text + "\rВыгрузка невозможна."}) << c.text;
    EXPECT_EQ(ui.titles("message")[0], "");
    ctx_ = saved;
  }
  EXPECT_FALSE(filled);
  EXPECT_TRUE(Written().empty());
}

TEST_F(DriverTest, ReadinessRefusalsNameEveryItemInOrder) {
  // Four files and then the requisites are taken away together. Unlike the context checks, which
  // stop at the first fault, the readiness checks go through the whole list, so the user can mend
  // everything at once.
  os::EraseFile(P("XML/XML2026/XSD_721.xsd"));
  os::EraseFile(P("XML/XML2026/XML_721.DBF"));
  os::EraseFile(P("DBF/D1/F2263.DBF"));
  os::EraseFile(P("XML/XML2026/F721.DBF"));
  // Blanks count as not filled in, here and for RYKOV_POLN below.
  ctx_.ry5 = "  ";
  ctx_.koKPP = "";
  ctx_.ry2 = "";
  ctx_.RYKOV_POLN = " ";
  ASSERT_TRUE(Set_PARAMR({"", "", "", "", "", "", ""}));
  CreateXML(8);
  // The order is part of the contract, and so are the spaces: the lines on ИНН and КПП have a
  // no-break space before the colon, the line on the head an ordinary one.
  const std::vector<std::string> expected = {
      "Не найдены образы: " + P("XML/XML2026/XSD_721.xsd"),
      "Не найдены образы: " + P("XML/XML2026/XML_721.DBF"),
      "Не найдена база данных отчета: " + P("DBF/D1/F2263.DBF"),
      "Не заполнен ИНН подразделения" + kNbsp + ": МБОУ СОШ № 1",
      "Не заполнен КПП подразделения" + kNbsp + ": МБОУ СОШ № 1",
      "Не заполнено ФИО руководителя подразделения : МБОУ СОШ № 1",
      "Нет базы данных Кодов аналитики для ФХД: " + P("XML/XML2026/F721.DBF"),
      "Не указан код налогового органа.",
      "Не указана директория, куда выгружать файлы XML (см. в Настройках).",
      "Не удалось сформировать файл XML."};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(ui.titles("message").back(), "Ошибка");
  EXPECT_FALSE(filled);
  // The dialog is not reached when any readiness check has refused.
  EXPECT_TRUE(ui.texts("save").empty());
}

TEST_F(DriverTest, NamesGoingIntoThePathMustBeDigits) {
  // These values become parts of folder and file names, where a slash or dots would lead to
  // another place. They are refused as they stand, not cut down to their digits.
  ctx_.ry5 = "77/../1";
  ctx_.koKPP = "7701 01";
  ASSERT_TRUE(Set_PARAMR({"", "", "", "", "", "../1", P("XML_EXPORT/")}));
  // Adds no message: the four texts below are the three refusals and the closing one, so kind 8
  // does not ask for the register number.
  ctx_.REENUMkod = "";
  CreateXML(8);
  ASSERT_EQ(Texts().size(), 4u);
  const std::string book = " (исправьте в Справочники->Справочник учреждений): МБОУ СОШ № 1";
  EXPECT_EQ(Texts()[0], "ИНН подразделения должен состоять из 10 цифр и не начинаться с 00, а не «77/../1»" + book);
  EXPECT_EQ(Texts()[1], "КПП подразделения должен состоять из 9 знаков: цифр, а на 5-м и 6-м местах — цифр или "
                        "заглавных латинских букв и не начинаться с 00, а не «7701 01»" + book);
  EXPECT_EQ(Texts()[2], "Код налогового органа должен состоять из 4 цифр (см. в Настройках): ../1");
  EXPECT_FALSE(filled);
}

// The tax service's КПП may have capital Latin letters in its 5th and 6th places: such an
// institution's and such a founder's export go on to the filling.
TEST_F(DriverTest, KppWithLettersIsTaken) {
  ctx_.ry5 = "7701234567";
  ctx_.koKPP = "7701AB001";
  // The founder's ИНН here differs from the one in the requisites. That is no obstacle to an
  // institution's export; the two are compared for a consolidated one.
  ASSERT_TRUE(Set_PARAMR({"", "", "", "7701000001", "7701ZZ001", "9901", P("XML_EXPORT/")}));
  CreateXML(8);
  // Looks for КПП in whatever was said instead of comparing the whole list, so the success message
  // may pass.
  for (const std::string& t : Texts()) EXPECT_EQ(t.find("КПП"), std::string::npos) << t;
  EXPECT_TRUE(filled);
}

// An ИНН has 10 digits and a КПП 9, whoever's they are: any other length or a letter is
// refused naming the field and where to mend it, and no file is written (a number cut or
// padded would be another taxpayer's).
TEST_F(DriverTest, IdentityNumbersOfTheInstitutionFounderAndBodyAreTheirLength) {
  const std::string book = " (исправьте в Справочники->Справочник учреждений): МБОУ СОШ № 1";
  const std::string settings = " (см. в Настройках)";
  const std::string bodyName = " органа, осуществляющего полномочия учредителя";
  // Founder and Body take their numbers from the same two settings. They differ in CHE: 3 makes
  // the export a consolidated one.
  enum Owner { Institution, Founder, Body };
  os::MakeFolders(P("DBF/S31"));
  // The consolidated table for CHE 3 and NUFA 1. Without it the Body rounds would also be refused
  // for the missing table, and the exact comparison would fail.
  testing::MakeDbf(P("DBF/S31/F2263.DBF"), {{"KODSTR", 'C', 10, 0}, {"N4", 'N', 15, 2}}, {{Value("010"), Value(1.0)}});
  // Pairs of a wrong ИНН and a wrong КПП: too short, too long by one and more, a letter O among
  // the digits, a blank inside, two leading zeros. The later КПП values have letters in the 3rd
  // and 4th places, small letters, and permitted letters after a leading 00.
  const struct {
    const char* inn;
    const char* kpp;
  } wrong[] = {{"990101234", "99010100"},         {"99010123431", "9901010011"},  {"990101234312", "99010100112"},
               {"9901012343123", "990101001123"}, {"99O1012343", "99O101001"},    {"9901 12343", "9901 1001"},
               {"9901012343 1", "990101001 1"},   {"0099012343", "77AB01001"},    {"0012345678", "7701ab001"},
               {"0000000001", "0001AB001"}};
  for (Owner owner : {Institution, Founder, Body}) {
    for (const auto& w : wrong) {
      // One number is spoiled at a time, the other stays good, so a single refusal is expected.
      // Three owners, ten pairs and two fields make 60 exports.
      for (bool isInn : {true, false}) {
        ui.clear();
        ctx_.CHE = owner == Body ? 3 : 1;
        ctx_.NUFA = 1;
        XmlExportSettings s{"075", "УО", "1", "9901000115", "990101001", "9901", P("XML_EXPORT/")};
        // The conditional yields the field itself, so the assignment goes to either the ИНН or the
        // КПП. For the founder and the body the change is made in `s` and takes effect with
        // Set_PARAMR below.
        if (owner == Institution) (isInn ? ctx_.ry5 : ctx_.koKPP) = isInn ? w.inn : w.kpp;
        else (isInn ? s.P_UH_INN : s.P_UH_KPP) = isInn ? w.inn : w.kpp;
        ASSERT_TRUE(Set_PARAMR(s));
        CreateXML(8);
        const std::string value = isInn ? w.inn : w.kpp;
        const std::string field = std::string(isInn ? "ИНН" : "КПП") + (owner == Institution ? " подразделения" : bodyName);
        const std::string rule = isInn ? "должен состоять из 10 цифр"
                                       : "должен состоять из 9 знаков: цифр, а на 5-м и 6-м местах — цифр или "
                                         "заглавных латинских букв";
        const std::string expected = field + " " + rule + " и не начинаться с 00, а не «" + value + "»" +
                                     (owner == Institution ? book : settings);
        // For the body a malformed ИНН also differs from the one in the requisites, yet just the
        // malformed number is reported, not the difference.
        EXPECT_EQ(Texts(), (std::vector<std::string>{expected, "Не удалось сформировать файл XML."}))
            << owner << " " << value;
        EXPECT_TRUE(ui.texts("save").empty());
        EXPECT_TRUE(Written().empty()) << owner << " " << value;
        // Puts the institution's numbers back before the next round; the settings need no such
        // step, as `s` is built anew each time.
        ctx_.ry5 = "7701234567";
        ctx_.koKPP = "770101001";
      }
    }
  }
  EXPECT_FALSE(filled);
  // Blanks: the institution's and the body's numbers are asked for; the founder's, optional in
  // an institution's file, may stay empty.
  ctx_.CHE = 1;
  ctx_.ry5 = "   ";
  ASSERT_TRUE(Set_PARAMR({"075", "УО", "1", "  ", " ", "9901", P("XML_EXPORT/")}));
  ui.clear();
  CreateXML(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Не заполнен ИНН подразделения" + kNbsp + ": МБОУ СОШ № 1",
                                               "Не удалось сформировать файл XML."}));
  ctx_.ry5 = "7701234567";
  ui.clear();
  CreateXML(8);
  ASSERT_EQ(Texts().size(), 1u) << Texts()[0];
  EXPECT_EQ(Texts()[0].rfind("Отчет в XML сформировался", 0), 0u);
}

TEST_F(DriverTest, KindsWithoutFillingOrResourcesRefuse) {
  XmlSteps() = {};
  CreateXML(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Заполнение документа XML этого вида (код 8) в этой версии программы не выполняется.",
                         "Не удалось сформировать файл XML."}));
  ui.clear();
  CreateXML(9999);  // a code the export does not list: no resources at all
  // With no resources resolved the schema's path is empty, so the message ends after its colon.
  // The texts between the first and the last are left unchecked.
  EXPECT_EQ(Texts().front(), "Не найдены образы: ");
  EXPECT_EQ(Texts().back(), "Не удалось сформировать файл XML.");
  ui.clear();
  ctx_.REENUMkod = "";
  CreateXML(1774);  // the register number is asked for the register's kinds only
  // The last text but one, since the closing message comes last. Kind 1774 has none of its files
  // here, and the refusals about them come earlier in the list.
  EXPECT_EQ(Texts()[Texts().size() - 2],
            "Не заполнен реестровый номер организации (см. в Спавочники->Список учреждений).");
  EXPECT_TRUE(Written().empty());
}

TEST_F(DriverTest, BalanceWithoutItsCertificateStops) {
  // Gives kind 7 its schema, template, codes and first report table, so that the second table is
  // the one thing it lacks.
  os::WriteFileSafe(P("XML/XML2026/XSD_BAL_0503730.xsd"), text::EncodeOrThrow(kSchema, text::CodePage::CP1251));
  testing::MakeDbf(P("XML/XML2026/XML_BALAV.DBF"), xml::TemplateStructure(), {}, xml::kTemplateCodePage);
  testing::MakeDbf(P("XML/XML2026/F737.DBF"), {{"KODAN", 'C', 10, 0}}, {});
  testing::MakeDbf(P("DBF/D1/F1263.DBF"), {{"KODSTR", 'C', 10, 0}}, {});
  CreateXML(7);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Нет отчета:\rСправка о наличии имущества и обязательств на забалансовых счетах",
                         "Не удалось сформировать файл XML."}));
  EXPECT_FALSE(filled);
  EXPECT_TRUE(ui.texts("save").empty());
  XmlKindResources r;
  std::string value;
  ASSERT_TRUE(ResolveXmlKind(7, r, value));
  // The second table's name is the stem F300, the year 26 and the period 3. For 2014 below, the
  // stem is F30, which gives F30143.
  EXPECT_EQ(r.cDirDB2, P("DBF/D1/F300263.DBF"));
  ctx_.GODD = 2014;
  ASSERT_TRUE(ResolveXmlKind(7, r, value));
  EXPECT_EQ(r.cNameDbf2, "F30143");
  // 0503779 (2) reads its own table with the resources of its three siblings.
  ctx_.GODD = 2026;
  ASSERT_TRUE(ResolveXmlKind(104, r, value));
  // Stem F79P, year 26, period 3.
  EXPECT_EQ(r.cDirDB, P("DBF/D1/F79P263.DBF"));
  EXPECT_EQ(r.cDirOB, P("XML/XML2026/XSD_779.xsd"));
  EXPECT_EQ(r.cDirValDBF, P("XML/XML2026/XML_779.DBF"));
  EXPECT_EQ(r.cDirKodAn, P("XML/XML2026/F721.DBF"));
  EXPECT_EQ(os::FileNameOf(r.cDirXML).rfind("NO_BOUCHR10.4_", 0), 0u) << r.cDirXML;
  // A kind may resolve with a schema but no report table and no proposed file. Callers must
  // therefore test the paths and not rely on the true result alone.
  ASSERT_TRUE(ResolveXmlKind(913, r, value));
  EXPECT_TRUE(r.cDirDB.empty());
  EXPECT_TRUE(r.cDirXML.empty());
  EXPECT_FALSE(r.cDirOB.empty());
}

// A chosen consolidated kind exports the consolidated table under the requisites of the body
// that consolidates (the export settings), never the last chosen institution's; what the
// settings lack is named, and the context keeps the institution's requisites afterwards.
TEST_F(DriverTest, ConsolidatedReportExportsItsOwnTableUnderTheBodysRequisites) {
  os::MakeFolders(P("DBF/S31"));
  // A figure other than the institution's 1234.5, so the written file shows which of the two
  // tables was read.
  testing::MakeDbf(P("DBF/S31/F2263.DBF"), {{"KODSTR", 'C', 10, 0}, {"N4", 'N', 15, 2}},
                   {{Value("010"), Value(98765.43)}});
  // Unlike the fixture's filling, this one takes its values from the live context and the open
  // table, so the file shows what a real filling would see during a consolidated export.
  XmlSteps().FillXML_FHD = [](xml::MyXMLElement& root, ExportState& st) -> xml::MyXMLElement& {
    root.FindAtt("ИдФайл")->SetValue(st.aValues.at(0));
    auto& row = root.Element(1);
    row.FindAtt("КодСтр")->SetValue(GetXML_INN(AllTrim(Ctx().ry5)));
    row.FindAtt("Итого")->SetValue(AllTrim(Str(FieldNum(*table::Areas().Find("A_DB"), "N4"), 15, 2)));
    return root;
  };
  ctx_.CHE = 3;
  ctx_.NUFA = 1;
  ctx_.Imma = "СВОДНЫЙ ОТЧЕТ: Все";
  // Kept to compare with afterwards and to restore the context between the refusals below.
  const WorkContext before = ctx_;
  CreateXML(8);
  ASSERT_EQ(Texts().size(), 1u) << Texts()[0];
  // Folder and numbers are now the body's: 00115 from 9901000115, followed by its КПП from the
  // settings.
  const std::string prefix = P("XML_EXPORT/00115/NO_BOUCHR7_9901_9901_9901000115990101001_");
  EXPECT_EQ(ui.proposed.substr(0, prefix.size()), prefix);
  const std::string text = text::Decode(*os::ReadFile(ui.proposed), text::CodePage::CP1251);
  EXPECT_NE(text.find("КодСтр=\"9901000115\" Итого=\"98765.43\""), std::string::npos) << text;
  EXPECT_EQ(text.find("1234.5"), std::string::npos);
  // The driver lends the body's requisites to the context for the length of the export. If they
  // stayed, the next export of the institution would go out under the body's numbers.
  EXPECT_EQ(ctx_.ry5, before.ry5);
  EXPECT_EQ(ctx_.ry2, before.ry2);
  EXPECT_EQ(ctx_.koKPP, before.koKPP);

  struct Case {
    std::function<void(WorkContext&)> change;
    std::vector<std::string> texts;
  } cases[] = {
      {[](WorkContext& c) { c.NUFA = 0; }, {"Не определен вид сводного отчета.\rВыгрузка невозможна."}},
      {[](WorkContext& c) { c.kodorg = 0, c.MEDIKI = 1; },
       {"Сводный отчет в реестр не выгружается: выберите учреждение.\rВыгрузка невозможна."}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ui.clear();
    cases[i].change(ctx_);
    // The second case needs a register kind, since the refusal is about the register; the first
    // uses kind 8.
    CreateXML(i == 1 ? 1774 : 8);
    EXPECT_EQ(Texts(), cases[i].texts);
    ctx_ = before;
  }
  // The signatories are the body's own, from the requisites: the head and the chief accountant.
  EXPECT_EQ(ctx_.ry2, before.ry2);
  // Without the requisites' name and ИНН and with a wrong КПП in the settings: each is named,
  // nothing is written.
  ASSERT_TRUE(Set_PARAMR({"075", "", "", "", "9901x", "9901", P("XML_EXPORT2/")}));
  // The chief accountant is blank here too, but no message about it is expected: a consolidated
  // file goes out without that name.
  Requisites("", "", "Иванова Анна Петровна", "");
  ui.clear();
  CreateXML(8);
  const std::string requisites = "в реквизитах (Настройка → Реквизиты)";
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Не указано наименование " + requisites + ": СВОДНЫЙ ОТЧЕТ: Все",
                                               "Не указан ИНН " + requisites + ": СВОДНЫЙ ОТЧЕТ: Все",
                                               "КПП органа, осуществляющего полномочия учредителя должен "
                                               "состоять из 9 знаков: цифр, а на 5-м и 6-м местах — цифр или "
                                               "заглавных латинских букв и не начинаться с 00, а не «9901x» "
                                               "(см. в Настройках)",
                                               "Не удалось сформировать файл XML."}));
  // A folder name of its own, because XML_EXPORT was already made by the export above. Its absence
  // shows that the refusal came before any folder was made.
  EXPECT_FALSE(os::FolderExists(P("XML_EXPORT2")));

  // The requisites and the settings name two bodies: told, nothing written.
  Requisites("Управление образования", "9901000999", "Иванова Анна Петровна", "");
  ASSERT_TRUE(Set_PARAMR({"075", "УО", "1", "9901000115", "990101001", "9901", P("XML_EXPORT2/")}));
  ui.clear();
  CreateXML(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "ИНН " + requisites + " (9901000999) и ИНН органа, осуществляющего полномочия учредителя "
                         "(см. в Настройках) (9901000115) различаются: сводный отчет выгружается под ИНН реквизитов с "
                         "КПП и ОКПО из Настроек. Исправьте тот, что неверен.",
                         "Не удалось сформировать файл XML."}));
  EXPECT_FALSE(os::FolderExists(P("XML_EXPORT2")));
}

// The body's requisites are read when the export starts: changed under «Настройка → Реквизиты»
// since the start, the next export takes the new ones (before, it went out under the ИНН read at
// start-up). A file without its head's name is refused, as an institution's is; requisites that
// do not read refuse the export.
TEST_F(DriverTest, AConsolidatedExportReadsTheBodysRequisitesWhenItStarts) {
  os::MakeFolders(P("DBF/S31"));
  testing::MakeDbf(P("DBF/S31/F2263.DBF"), {{"KODSTR", 'C', 10, 0}, {"N4", 'N', 15, 2}}, {{Value("010"), Value(1.0)}});
  // Puts the head's name into Итого merely to bring it into the file. The schema has that
  // attribute as a decimal, so this output is not validated against it.
  XmlSteps().FillXML_FHD = [](xml::MyXMLElement& root, ExportState& st) -> xml::MyXMLElement& {
    root.FindAtt("ИдФайл")->SetValue(st.aValues.at(0));
    auto& row = root.Element(1);
    row.FindAtt("КодСтр")->SetValue(GetXML_INN(AllTrim(Ctx().ry5)));
    row.FindAtt("Итого")->SetValue(AllTrim(Ctx().ry2));
    return root;
  };
  ctx_.CHE = 3;
  ctx_.NUFA = 1;
  ctx_.Imma = "СВОДНЫЙ ОТЧЕТ: Все";
  // Changed since the start: the new ИНН and head (the settings name the same body).
  Requisites("Управление образования", "9901000123", "Петрова Мария Ивановна", "");
  ASSERT_TRUE(Set_PARAMR({"075", "УО", "1", "9901000123", "990101001", "9901", P("XML_EXPORT/")}));
  CreateXML(8);
  ASSERT_EQ(Texts().size(), 1u) << Texts()[0];
  // The memory variables still hold 9901000999 from SetUp, so 9901000123 can have come from the
  // table alone.
  EXPECT_NE(ui.proposed.find("_9901000123990101001_"), std::string::npos) << ui.proposed;
  const std::string text = text::Decode(*os::ReadFile(ui.proposed), text::CodePage::CP1251);
  EXPECT_NE(text.find("КодСтр=\"9901000123\" Итого=\"Петрова Мария Ивановна\""), std::string::npos) << text;

  Requisites("Управление образования", "9901000123", "", "");
  ASSERT_TRUE(Set_PARAMR({"075", "УО", "1", "9901000123", "990101001", "9901", P("XML_EXPORT3/")}));
  ui.clear();
  CreateXML(8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Не указано ФИО руководителя в реквизитах (Настройка → Реквизиты): "
                                               "СВОДНЫЙ ОТЧЕТ: Все",
                                               "Не удалось сформировать файл XML."}));
  EXPECT_FALSE(os::FolderExists(P("XML_EXPORT3")));

  os::EraseFile(P("REGIM.DBF"));
  ui.clear();
  CreateXML(8);
  // One message and no closing one: unreadable requisites stop the export at the context checks,
  // before the readiness list is begun.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Не прочитаны реквизиты (Настройка → Реквизиты): " + P("REGIM.DBF") +
                                               ".\rВыгрузка невозможна."}));
  EXPECT_FALSE(os::FolderExists(P("XML_EXPORT3")));
}

TEST_F(DriverTest, TemplateRowsLoaded) {
  const std::string path = P("t.dbf");
  // Blanks stand on either side of the texts to show that both ends are trimmed. The second row
  // leaves its last field out.
  testing::MakeDbf(path, xml::TemplateStructure(),
                   {{Value(1.0), Value("  A;B "), Value(" x "), Value(" 010"), Value("N1 "), Value(" 2 ")},
                    {Value(2.0), Value("A;B"), Value("x"), Value("020"), Value("N2")}},
                   xml::kTemplateCodePage);
  auto rows = GetXmlDBF(path, 8);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].EL_NAME, "A;B");
  EXPECT_EQ(rows[0].EL_ATTR, "x");
  EXPECT_EQ(rows[0].DB_ROW, "010");
  EXPECT_EQ(rows[0].DB_CLM, "N1");
  EXPECT_EQ(rows[0].DB_NAME, "2");
  EXPECT_FALSE(rows[0].lUsed);
  testing::MakeDbf(path, {{"ID", 'N', 9, 0}, {"EL_NAME", 'C', 150, 0}, {"EL_ATTR", 'C', 50, 0}},
                   {{Value(1.0), Value("A")}}, xml::kTemplateCodePage);
  // A column the table lacks gives an empty string, which is not the same as the sentinel row's
  // DB_NAME below, where there is no value at all.
  EXPECT_EQ(GetXmlDBF(path, 1)[0].DB_NAME, "");  // no such field: empty
  testing::MakeDbf(path, xml::TemplateStructure(), {}, xml::kTemplateCodePage);
  rows = GetXmlDBF(path, 1);
  ASSERT_EQ(rows.size(), 1u);
  // An empty table still yields one row, marked by ID -1, so a caller can read the first row
  // without testing for emptiness.
  EXPECT_EQ(rows[0].ID, -1);
  EXPECT_FALSE(rows[0].DB_NAME.has_value());
  EXPECT_TRUE(Texts().empty());
  rows = GetXmlDBF(P("none.dbf"), 1);
  // A missing table gives the single sentinel row as well, but says so first; the empty table
  // above was silent.
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Справочник не найден: \r" + P("none.dbf")});
}

}  // namespace
}  // namespace tamrel
