// The import's road on a small root: gates, the file found and judged, the question, the one
// write under locks, the messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "treasury/format/exchange_file.h"
#include "treasury/import/import.h"

namespace tamrel::treasury::fkimport {
namespace {

class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SetContextForTests(&ctx_);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026, ctx_.nKvart = 3, ctx_.MEDIKI = 1, ctx_.GLAVVA = "075";
    ctx_.grupa = 737, ctx_.N = 4, ctx_.IMA = "F737263.DBF", ctx_.IM = "F737.DBF";
    form_ = root_.File("DBF/D2/F737263.DBF");
    table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
    for (int k = 1; k <= 7; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
    auto row = [](double kodn, const char* code, const char* name, double n1) {
      return testing::Row{Value(kodn), Value(code), Value(name), Value(n1), Value(0.0), Value(0.0), Value(0.0),
                          Value(0.0), Value(0.0), Value(0.0)};
    };
    testing::MakeDbf(form_, s,
                     {row(10, "010", "Доходы", 1), row(40, "040", "услуги 130", 2), row(223, "223", "закупка 244", 3),
                      row(224, "224", "закупка 244", 4)});
    Open();
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  void Open() {
    table::OpenOptions o;
    o.alias = "OTHET";
    ws_.Use(form_, o).GoTo(3);
  }
  // An exchange file of rows under table 01, as the export writes it.
  std::string File(const std::vector<std::string>& rows, const std::string& formCode = "337z",
                   const std::string& date = "01.10.2026") {
    ExchangeFile f;
    f.formCode = formCode, f.reportDate = date, f.periodKind = "4", f.producer = "Trelvik 2026.10.15";
    f.tables.push_back({1, rows});
    std::string bytes, error;
    EXPECT_TRUE(EncodeExchangeFile(f, bytes, &error)) << error;
    return bytes;
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = root_.File("FK_IMPORT/" + name);
    EXPECT_TRUE(os::WriteFileSafe(path, bytes));
    return path;
  }
  std::string FormBytes() { return os::ReadFile(form_).value_or(""); }
  double Cell(long rec, const std::string& field) {
    table::WorkArea* a = ws_.Current();
    const long at = a->RecNo();
    a->GoTo(rec);
    const double v = a->Get(field).num();
    a->GoTo(at);
    return v;
  }
  std::vector<std::string> Texts(const std::string& kind) const { return ui_.texts(kind); }
  std::string Last() const {
    const auto m = ui_.texts("message");
    return m.empty() ? "" : m.back();
  }
  static std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& t : list) out += t + "\n";
    return out;
  }
  bool Said(const std::string& text) const {
    for (const auto& m : ui_.texts("message"))
      if (m == text) return true;
    return false;
  }

  testing::TempRoot root_{"tamrel-fki"};
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
  std::string form_;
};

TEST_F(ImportRun, GatesAndAFormWithoutFileCode) {
  ctx_.GODD = 2018;
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Пользователю не разрешена данная операция!");
  ctx_.GODD = 2026, ctx_.GLAVVA = "  ";
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Не введен Код Главы. Пользователю не разрешена данная операция!");
  ctx_.GLAVVA = "075", ctx_.grupa = 760, ctx_.IMA = "F760263.DBF";
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Для этой формы нет загрузки из формата ФК.\rЗагрузка не выполнена");
  // A form whose file the export does write: that file is named as not read, never as missing.
  ctx_.grupa = 79, ctx_.IMA = "F79P263.DBF";
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Для этой формы нет загрузки из формата ФК: файл 379Q01.TXT, который пишет ее выгрузка, загрузка не "
                    "читает.\rЗагрузка не выполнена");
  EXPECT_TRUE(os::FileExists(ctx_.MARV + "FK_IMPORT/est.txt"));  // the folder is made on first use
  EXPECT_EQ(Texts("message").size(), 4u);
}

// No form open (the action started without the entry's table): said, nothing read or written.
TEST_F(ImportRun, NoOpenFormIsToldAndNothingIsRead) {
  const std::string file = Put("337zQ03.TXT", File({"040|130|5.00|6.00|0|0|0|0|0|"}));
  const std::string before = FormBytes();
  ws_.CloseAll();
  ZA_IZ_FK();
  EXPECT_EQ(Texts("message"), std::vector<std::string>{"Форма не открыта.\rЗагрузка не выполнена"});
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(FormBytes(), before);
  EXPECT_TRUE(os::FileExists(file));
}

TEST_F(ImportRun, TheFirstCandidatePresentIsReadAndPeriodFourLooksForYearFiles) {
  Put("337zQ03.TXT", File({"040|130|5.00|6.00|0|0|0|0|0|"}));
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  const auto asks = Texts("confirm");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0], "Перед заполнением форма будет обнулена. Выполнить загрузку?\r\rФайл: " + ctx_.MARV +
                         "FK_IMPORT/337zQ03.TXT\rОтчетная дата: 01.10.2026");
  EXPECT_DOUBLE_EQ(Cell(2, "N1"), 5);
  EXPECT_DOUBLE_EQ(Cell(1, "N1"), 0);  // zeroed
  EXPECT_EQ(ws_.Current()->RecNo(), 3);
  // The figures of the rows no line brings back are cleared, and named; so are the file's
  // figures the row's formulas replace.
  const auto said = Texts("message");
  ASSERT_GE(said.size(), 1u);
  EXPECT_EQ(said[0], "Загрузка выполнена.\r\rЗагружено          1 строк,        7 ячеек\r\rНе загружено       0 строк:\r"
                     "\rНе возвращено из файла       4 строк:\r010: N1 1.00 -> 0.00 (в файле нет значения)\r"
                     "040: N6 в файле 0, после пересчета 6.00; N7 в файле 0, после пересчета -1.00\r"
                     "223: N1 3.00 -> 0.00 (в файле нет значения)\r224: N1 4.00 -> 0.00 (в файле нет значения)\r");
  EXPECT_EQ(Last(), "Предварительный расчет формы выполнен.\r\rНажмите кнопку 'ПЕРЕСЧИТАТЬ'");
  EXPECT_EQ(ctx_.N, 4);
  EXPECT_EQ(ctx_.IMA, "F737263.DBF");

  ui_.clear();
  ctx_.nKvart = 4;
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Нет файла для загрузки из формата ФК " + ctx_.MARV + "FK_IMPORT/337zY01.TXT");
}

TEST_F(ImportRun, NoLeavesTheFormAsItWas) {
  Put("337zQ01.TXT", File({"040|130|5.00|6.00|0|0|0|0|0|"}));
  const std::string before = FormBytes();
  ui_.confirmAnswers = {false};
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Загрузка не выполнена");
  EXPECT_EQ(FormBytes(), before);
  EXPECT_EQ(ws_.Current()->RecNo(), 3);
}

// A folder or a pipe where the file should be is named, never opened (a pipe would hang the read),
// and never said to be missing; a file among the later candidates is read.
TEST_F(ImportRun, AFolderOrAPipeInTheFilesPlaceIsNamed) {
  const std::string before = FormBytes();
  const std::string folder = root_.File("FK_IMPORT/337zQ01.TXT");
  ASSERT_TRUE(os::MakeFolders(folder));
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "На месте файла для загрузки из формата ФК " + folder + " папка: он не читается.\rЗагрузка не выполнена");
  ASSERT_TRUE(os::RemoveFolderTree(folder));
  ASSERT_EQ(mkfifo(folder.c_str(), 0600), 0);
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "На месте файла для загрузки из формата ФК " + folder +
                        " не обычный файл (канал или устройство): он не читается.\rЗагрузка не выполнена");
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(FormBytes(), before);
  Put("337zQ02.TXT", File({"040|130|5.00|"}));
  ui_.confirmAnswers = {false};
  ZA_IZ_FK();
  EXPECT_EQ(Texts("confirm").size(), 1u);
  std::remove(folder.c_str());
}

TEST_F(ImportRun, FilesOfAnotherPeriodOrFormOrShapeAreRefusedBeforeTheQuestion) {
  const std::string before = FormBytes();
  const std::string path = Put("337zQ01.TXT", File({"040|130|5.00|"}, "337z", "01.07.2026"));
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Файл " + path + " составлен на дату 01.07.2026,\rа форма открыта за период на 01.10.2026.\r" +
                        "Загрузка не выполнена");
  {
    ExchangeFile f;
    f.formCode = "337z", f.reportDate = "01.10.2026", f.periodKind = "5", f.producer = "Trelvik 2026.10.15";
    f.tables.push_back({1, {"040|130|5.00|"}});
    std::string bytes, error;
    ASSERT_TRUE(EncodeExchangeFile(f, bytes, &error)) << error;
    Put("337zQ01.TXT", bytes);
  }
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Файл " + path + " составлен с видом периода ПРД=5,\rа для формы за этот период нужен ПРД=4.\r" +
                        "Загрузка не выполнена");
  Put("337zQ01.TXT", File({"040|130|5.00|"}, "337d"));
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Файл " + path + " содержит форму с кодом 337d,\rа для открытой формы нужен файл с кодом 337z.\r" +
                        "Загрузка не выполнена");
  Put("337zQ01.TXT", "040|130|5.00|\r\n");
  ZA_IZ_FK();
  EXPECT_EQ(Last().rfind("Файл " + path + " не в формате 'ФК. Электронный бюджет':\r", 0), 0u) << Last();
  Put("337zQ01.TXT", "");
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "В файле для загрузки нет строк с данными " + path);
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(FormBytes(), before);
}

TEST_F(ImportRun, AFileWithoutDataLinesZeroesNothingAndStillRecalculates) {
  Put("337zQ01.TXT", File({}));
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  // Nothing to zero or load: the question and the closing message say so.
  ASSERT_EQ(Texts("confirm").size(), 1u);
  EXPECT_EQ(Texts("confirm")[0].rfind("В файле нет ни одной строки для этой формы: форма не будет обнулена,", 0), 0u)
      << Texts("confirm")[0];
  EXPECT_TRUE(Said("В файле " + ctx_.MARV + "FK_IMPORT/337zQ01.TXT нет строк для этой формы: форма не обнулена, из файла "
                   "ничего не загружено.\rЗагрузка не выполнена"));
  for (const std::string& said : Texts("message")) EXPECT_EQ(said.find("Загрузка выполнена"), std::string::npos) << said;
  EXPECT_TRUE(Said("Выполняется предварительный расчет формы"));
  for (long rec = 1; rec <= 4; ++rec) EXPECT_DOUBLE_EQ(Cell(rec, "N1"), static_cast<double>(rec));
  // The lines are recomputed all the same: the plan not executed (N7) follows the plan.
  EXPECT_DOUBLE_EQ(Cell(4, "N7"), 4);
}

// A file code shared with another kind's form (the certificate's VVVV, with no layout for a
// state-owned institution): its lines are refused as a whole, before the question, not loaded
// as "0 строк".
TEST_F(ImportRun, AFormThatReadsNoLineOfItsFileCodeSaysSo) {
  ctx_.grupa = 300, ctx_.MEDIKI = 2;
  std::vector<std::string> rows;
  for (int i = 0; i < 31; ++i) rows.push_back("01|" + std::to_string(100 + i) + "|1.00|2.00|3.00|4.00|5.00|6.00|7.00|8.00|");
  const std::string path = Put("VVVVQ01.TXT", File(rows, "330"));
  const std::string bytes = FormBytes();
  ZA_IZ_FK();
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(Last(), "Строки файла " + path + " в эту форму не загружаются: для этой формы и вида учреждения нет загрузки "
                    "из формата ФК.\rФорма не изменена. Загрузка не выполнена");
  EXPECT_EQ(FormBytes(), bytes);
}

TEST_F(ImportRun, ALockedRowLeavesTheFormUnchanged) {
  Put("337zQ01.TXT", File({"040|130|5.00|6.00|0|0|0|0|0|"}));
  const std::string before = FormBytes();
  table::OpenOptions o;
  o.alias = "OTHER";
  table::WorkArea& other = ws_.Use(form_, o);
  ASSERT_TRUE(other.RLock(4));  // a row the zeroing changes
  ws_.Select("OTHET");
  ui_.confirmAnswers = {true, false};  // load; then no second try for the lock
  ZA_IZ_FK();
  EXPECT_EQ(Texts("confirm").back(), "НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ?");
  EXPECT_EQ(Last(), "Форма F737263.DBF занята другим пользователем (запись 4).\rФорма не изменена. Загрузка не выполнена");
  EXPECT_EQ(FormBytes(), before);
  EXPECT_EQ(ws_.Current()->RecNo(), 3);
}

TEST_F(ImportRun, BothLineEndsAndWholeLongLines) {
  // A 0503769 line of 13 wide amounts is longer than 234 characters; LF-only line ends.
  ctx_.grupa = 69, ctx_.N = 14;
  ws_.CloseAll();
  const std::string path = root_.File("DBF/D2/F69G263.DBF");
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0},
                     {"TTN1", 'N', 4, 0}, {"TTN2", 'C', 10, 0},   {"TTN3", 'N', 3, 0},   {"TTN5", 'N', 3, 0}};
  for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  testing::MakeDbf(path, s, {{Value(0), Value(""), Value(""), Value(244420626000.0)}});
  table::OpenOptions o;
  o.alias = "OTHET";
  ws_.Use(path, o);
  std::string line = "07020000000000244|4|20626|000|";
  for (int k = 1; k <= 13; ++k) line += "1234567890" + std::to_string(10 + k) + ".25|";
  ASSERT_GT(line.size(), 234u);
  std::string bytes = File({line}, "359z");
  std::string lf;
  for (char ch : bytes)
    if (ch != '\r') lf += ch;
  Put("359zQ01.TXT", lf);
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  // The row's own formulas compute some columns again: those figures of the file are named after the counts.
  bool said = false;
  for (const auto& t : Texts("message"))
    said = said || t.rfind("Загрузка выполнена.\r\rЗагружено          1 строк,       13 ячеек\r\rНе загружено       0 строк:\r", 0) == 0;
  EXPECT_TRUE(said);
  EXPECT_DOUBLE_EQ(Cell(1, "N13"), 123456789023.25);
  EXPECT_DOUBLE_EQ(Cell(1, "TTN3"), 244);
}

// Values the form's columns can't hold refuse the file before the question, quoted as the
// file writes them (never a double printed again).
TEST_F(ImportRun, AmountsTooWideForTheFormAreRefusedWholeBeforeTheQuestion) {
  Put("337zQ01.TXT", File({"040|130|5.00|", "223|244|123456789012345999.99|"}));
  const std::string before = FormBytes();
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Значения из файла не могут быть записаны в форму F737263.DBF:\r244: N1 = 123456789012345999.99 не помещается в графу\rЗагрузка не выполнена");
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(FormBytes(), before);
  // A line of a section without analytic codes ("***"): named by its line code.
  Put("337zQ01.TXT", File({"040|130|5.00|", "010|***|123456789012345999.99|"}));
  const std::string second = FormBytes();
  ZA_IZ_FK();
  EXPECT_EQ(Last(), "Значения из файла не могут быть записаны в форму F737263.DBF:\rкод строки 010 (***): N1 = "
                    "123456789012345999.99 не помещается в графу\rЗагрузка не выполнена");
  EXPECT_EQ(FormBytes(), second);
}

// Damaged lines: a code field one longer or shorter (0503737, 0503738, 0503769) refuses the
// file before the question, naming the line, with the form's file hash-equal; a line cut
// after a "|", a figure the row's formulas replace and a figure past the form's columns are
// loaded and named in the closing message.
TEST_F(ImportRun, DamagedLinesAreRefusedOrNamed) {
  const std::string n13 = "1.00|2.00|3.00|4.00|5.00|6.00|7.00|8.00|9.00|10.00|11.00|12.00|13.00|";
  const struct {
    int grupa, kod;
    const char* code;
    std::string row;
    bool refused;
    std::string named;
  } cases[] = {
      {737, 4, "337z", "041|1234|7800000.00|0|0|0|0|0|0|", true, "строка 11 файла \xC2\xAB" "041|1234|7800000.00|0|0|0|0|0|0|\xC2\xBB, поле 2 \xC2\xAB" "1234\xC2\xBB: на позиции 8"},
      {737, 4, "337z", "041|12|7800000.00|0|0|0|0|0|0|", true, "поле 2 \xC2\xAB" "12\xC2\xBB: на позиции 8"},
      {38, 23, "338z", "200|2444|1.00|0|0|0|0|0|0|0|", true, "на позиции 8 нет знака"},
      // The balance: a row code a character longer, a line without "|", passed over before.
      {1, 1, "330", "0800|0|300000.00|0|0|0|0|0|0|0|", true,
       "строка 11 файла \xC2\xAB" "0800|0|300000.00|0|0|0|0|0|0|0|\xC2\xBB: в первых 4 знаках нет знака \"|\""},
      {1, 1, "330", "080 0 300000.00 0 0 0 0 0 0 0", true, "в строке нет ни одного знака \"|\""},
      {38, 23, "338z", "200|24|1.00|0|0|0|0|0|0|0|", true, "на позиции 8 нет знака"},
      {69, 14, "359z", "07020000000000244|4|20626|0000|" + n13, true, "поле 4"},
      {69, 14, "359z", "07020000000000244|4|20626|00|" + n13, true, "поле 4"},
      {69, 14, "359z", "070200000000002444|4|20626|000|" + n13, true, "поле 1"},
      {737, 4, "337z", "041|***|7800000.00|", false, "041): в строке нет граф N2, N3, N4, N5, N6, N7 (записан 0)"},
      {737, 4, "337z", "040|130|5.00|0|0|0|0|0|999.00|", false, "040: N7 в файле 999.00, после пересчета 5.00"},
      {737, 4, "337z", "040|130|5.00|0|0|0|0|0|5.00|1.00|", false,
       "040): не записано \xC2\xAB" "1.00\xC2\xBB (в строке формы нет для них граф)"},
  };
  ws_.CloseAll();
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0},
                     {"K1", 'N', 9, 0},   {"TTN1", 'N', 4, 0},    {"TTN2", 'C', 10, 0},  {"TTN3", 'N', 3, 0},
                     {"TTN5", 'N', 3, 0}};
  for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  auto row = [](double kodn, const char* code, const char* name, double kodpokaz) {
    testing::Row r{Value(kodn), Value(code), Value(name), Value(kodpokaz), Value(0.0), Value(0.0), Value(""), Value(0.0), Value(0.0)};
    for (int k = 1; k <= 13; ++k) r.push_back(Value(static_cast<double>(k)));
    return r;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ui_.clear();
    ctx_.grupa = c.grupa, ctx_.N = c.kod;
    const std::string path = root_.File("DBF/D2/DAMAGED" + std::to_string(c.grupa) + ".DBF");
    testing::MakeDbf(path, s,
                     {row(40, "040", "услуги 130", 0), row(41, "041", "прочие 234", 0), row(210, "", "оплата 244", 0),
                      row(0, "", "", 244420626000)});
    table::OpenOptions o;
    o.alias = "OTHET";
    ws_.Use(path, o);
    const std::string file = Put(std::string(c.code) + "Q01.TXT", File({c.row}, c.code));
    const std::string formBefore = os::ReadFile(path).value_or("");
    ui_.confirmAnswers = {true};
    ZA_IZ_FK();
    const std::string said = Joined(Texts("message"));
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    if (c.refused) {
      EXPECT_EQ(Last().rfind("Файл " + file + " поврежден: в 1 строках", 0), 0u) << Last();
      EXPECT_TRUE(Texts("confirm").empty());
      EXPECT_EQ(std::hash<std::string>{}(os::ReadFile(path).value_or("")), std::hash<std::string>{}(formBefore));
    } else {
      EXPECT_NE(said.find("Загрузка выполнена."), std::string::npos) << said;
    }
    ws_.CloseAll();
    os::EraseFile(file);
  }
}

// A long list of what did not come back is shown in part; the whole of it is in a log
// beside the file, whose path the message names.
TEST_F(ImportRun, ALongNotReturnedListGoesWholeToALog) {
  ws_.CloseAll();
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 7; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  std::vector<testing::Row> rows;
  for (int i = 0; i < 30; ++i)
    rows.push_back({Value(static_cast<double>(100 + i)), Value(std::to_string(100 + i)), Value("x"), Value(1.0)});
  testing::MakeDbf(form_, s, rows);
  Open();
  const std::string file = Put("337zQ01.TXT", File({"100|130|1.00|0|0|0|0|0|1.00|"}));
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  const std::string said = Joined(Texts("message"));
  EXPECT_NE(said.find("Не возвращено из файла      29 строк:\r101: N1 1.00 -> 0.00"), std::string::npos) << said;
  EXPECT_NE(said.find("... и еще 9 (весь список: " + file + ".log)"), std::string::npos) << said;
  const std::string log = os::ReadFile(file + ".log").value_or("");
  EXPECT_NE(log.find("129: N1 1.00 -> 0.00 (в файле нет значения)\n"), std::string::npos) << log;
}

// A damaged amount refuses the file before anything is asked: the form's file stays byte
// for byte (its hash with it).
TEST_F(ImportRun, MalformedAmountsRefuseTheFileNamingLineAndField) {
  const struct {
    const char* row;
    const char* named;
  } cases[] = {
      {"223|244|7800,555|", "строка 12 файла \xC2\xAB" "223|244|7800,555|\xC2\xBB, поле 3 \xC2\xAB" "7800,555\xC2\xBB"},
      {"223|244|7,800|", "поле 3 \xC2\xAB" "7,800\xC2\xBB: читается двояко: 7 800 или 7,800"},
      {"223|244|7.8e6|", "поле 3 \xC2\xAB" "7.8e6\xC2\xBB"},
      {"223|244|12abc.00|", "поле 3 \xC2\xAB" "12abc.00\xC2\xBB"},
      {"223|244|1.00|nan|", "поле 4 \xC2\xAB" "nan\xC2\xBB"},
      {"223|244|inf|", "поле 3 \xC2\xAB" "inf\xC2\xBB"},
      {"223|244|1.00|2.00|3.5", "поле 5 \xC2\xAB" "3.5\xC2\xBB: поле не закрыто"},
  };
  const std::string before = FormBytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Put("337zQ01.TXT", File({"040|130|5.00|", c.row}));
    ui_.confirmAnswers = {true};
    ZA_IZ_FK();
    EXPECT_EQ(Last().rfind("Файл " + root_.File("FK_IMPORT/337zQ01.TXT") +
                               " поврежден: в 1 строках суммы или коды записаны не так, как их пишет выгрузка:\r",
                           0),
              0u)
        << Last();
    EXPECT_NE(Last().find(c.named), std::string::npos) << Last();
    EXPECT_NE(Last().find("Форма не изменена. Загрузка не выполнена"), std::string::npos) << Last();
    EXPECT_EQ(ui_.confirmAnswers.size(), 1u);  // never asked
    EXPECT_EQ(std::hash<std::string>{}(FormBytes()), std::hash<std::string>{}(before));
    EXPECT_EQ(FormBytes(), before);
  }
}

// A long file tells its progress while it is read, once per thousand rows.
TEST_F(ImportRun, ALongFileShowsProgress) {
  std::vector<std::string> rows(2500, "999|000|1.00|");
  rows.push_back("040|130|5.00|");
  Put("337zQ01.TXT", File(rows));
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  EXPECT_EQ(Texts("progress").size(), 2u);
  EXPECT_DOUBLE_EQ(Cell(2, "N1"), 5);
}

// A file of short lines within the size bound holds far more table rows than a report: it is
// refused by their count before a line is parsed (no progress of a parse is shown).
TEST_F(ImportRun, AFileOfFarMoreRowsThanAReportIsRefusedBeforeTheParse) {
  std::vector<std::string> rows(20001, "040|130|1|");
  Put("337zQ01.TXT", File(rows));
  const std::string before = FormBytes();
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  EXPECT_NE(Last().find("в его таблицах 20001 строк, а в отчете их не более 20000"), std::string::npos) << Last();
  EXPECT_TRUE(Texts("progress").empty());
  EXPECT_TRUE(Texts("confirm").empty());
  EXPECT_EQ(FormBytes(), before);
  // At the bound the file is read.
  rows.pop_back();
  Put("337zQ01.TXT", File(rows));
  ui_.confirmAnswers = {false};
  ZA_IZ_FK();
  EXPECT_EQ(Texts("confirm").size(), 1u);
}

// A file past the bound is refused by its size, before it is read.
TEST_F(ImportRun, AFileFarLargerThanAReportIsRefusedUnread) {
  std::string big = File({"040|130|5.00|"});
  big.append(5 * 1024 * 1024, ' ');
  Put("337zQ01.TXT", big);
  const std::string before = FormBytes();
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  EXPECT_NE(Last().find("слишком велик для отчета"), std::string::npos) << Last();
  EXPECT_EQ(FormBytes(), before);
  // A file a kilobyte past the bound is told by its own size, not rounded down to the bound's.
  big.resize(4195304, ' ');
  Put("337zQ01.TXT", big);
  ZA_IZ_FK();
  EXPECT_NE(Last().find("слишком велик для отчета (4195304 байт, не более 4194304 байт)"), std::string::npos) << Last();
  EXPECT_EQ(FormBytes(), before);
}

TEST_F(ImportRun, TheAnalyticsWarnOnceOfAFileLongerThan200LinesBeforeWriting) {
  ctx_.grupa = 724, ctx_.N = 7;
  ws_.CloseAll();
  const std::string path = root_.File("DBF/D2/F724263.DBF");
  table::Structure s{{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 4; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  std::vector<testing::Row> rows{{Value(900), Value("900"), Value("Итого")}};
  for (int i = 0; i < 205; ++i) rows.push_back({Value(0), Value(""), Value("")});
  testing::MakeDbf(path, s, rows);
  table::OpenOptions o;
  o.alias = "OTHET";
  ws_.Use(path, o);
  ExchangeFile f;
  f.formCode = "323", f.reportDate = "01.10.2026", f.periodKind = "4";
  std::vector<std::string> lines;
  for (int i = 1; i <= 203; ++i) lines.push_back("9000|211|111|0702|-|" + std::to_string(i) + ".00|");
  f.tables = {{1, {"0100|   |1.00|2.00|"}}, {4, lines}};
  std::string bytes;
  ASSERT_TRUE(EncodeExchangeFile(f, bytes, nullptr));
  Put("323Q01.TXT", bytes);
  ui_.confirmAnswers = {true};
  ZA_IZ_FK();
  const auto said = Texts("message");
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0], "Загружаемый файл длиннее 200 строк");
  EXPECT_EQ(ui_.titles("message")[0], "Предупреждение!");
  EXPECT_EQ(said[1].rfind("Загрузка выполнена.\r\rЗагружено        200 строк,      800 ячеек\r\rНе загружено       3 строк:\r", 0),
            0u)
      << said[1];
  EXPECT_DOUBLE_EQ(Cell(200, "N4"), 200);
  EXPECT_DOUBLE_EQ(Cell(201, "N4"), 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), "Загружаемый файл длиннее 200 строк"), 1);
}

TEST(CandidateFiles, QuarterAndYearEndings) {
  EXPECT_EQ(CandidateFiles("/r/FK_IMPORT", "323", 2),
            (std::vector<std::string>{"/r/FK_IMPORT/323Q01.TXT", "/r/FK_IMPORT/323Q02.TXT", "/r/FK_IMPORT/323Q03.TXT",
                                      "/r/FK_IMPORT/323Q04.TXT"}));
  EXPECT_EQ(CandidateFiles("/r/FK_IMPORT/", "VVVV", 4).back(), "/r/FK_IMPORT/VVVVY04.TXT");
}

}  // namespace
}  // namespace tamrel::treasury::fkimport
