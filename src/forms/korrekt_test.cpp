/*
 * Checks the browse column model and the course of Korrekt from opening to closing. The model
 * cases run a list of groups, periods, kinds and flags through BuildColumnModel. The Korrekt cases
 * put form tables on disk and replace registered actions with recorders, so that calls, arguments
 * and open tables can be compared. The recorded calls pile up during a test, so one with several
 * runs clears them in between.
 */
#include "forms/korrekt.h"

#include "catalog/dialogs.h"
#include "catalog/testing.h"
#include "forms/entry.h"
#include "forms/forms_fixture.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::FormsTest;

// group, period, kind, flag, catalogue columns (captions; "" switched off) -> fields, widths
struct ModelCase {
  const char* name;
  int group, year, q, mediki;
  double flag;
  int columns;
  std::vector<int> off;  // catalogue columns without a caption
  std::vector<std::string> fields;
  std::vector<int> widths;  // of the entries from 3 on; empty: all 15
};

class ColumnModelCases : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ColumnModelCases, FieldsAndWidths) {
  const ModelCase& m = GetParam();
  WorkContext c;
  c.grupa = m.group;
  c.GODD = m.year;
  c.nKvart = m.q;
  c.MEDIKI = m.mediki;
  c.kstolb = m.columns;
  for (int j = 1; j <= m.columns; ++j) c.namm[j] = "Графа " + std::to_string(j);
  for (int j : m.off) c.namm[j].clear();
  // The 3 is the number of leading code columns and matters only to the 769 cases: column 4
  // becomes N1. Under kind 2 four code fields are laid over the start, which hides that N1, so the
  // visible numbers begin at N2.
  const ColumnModel model = BuildColumnModel(c, m.flag, 3);
  std::vector<std::string> expected = {"KODN", "NAME"};
  expected.insert(expected.end(), m.fields.begin(), m.fields.end());
  EXPECT_EQ(model.fields, expected);
  // Asserted rather than expected, because the lines below index captions and widths on the
  // strength of it.
  ASSERT_EQ(model.captions.size(), model.fields.size());
  ASSERT_EQ(model.widths.size(), model.fields.size());
  EXPECT_EQ(model.captions[0], "Код строки");
  EXPECT_EQ(model.captions[1], "Наименование показателя          _____________");
  EXPECT_EQ(model.widths[0], 6);
  EXPECT_EQ(model.widths[1], 85);
  std::vector<int> widths(model.widths.begin() + 2, model.widths.end());
  if (m.widths.empty()) EXPECT_EQ(widths, std::vector<int>(widths.size(), 15));
  else EXPECT_EQ(widths, m.widths);
  // The captions stay the catalogue's, in order.
  int k = 2;
  for (int j = 1; j <= m.columns; ++j) {
    // k starts behind KODN and NAME and moves on only for columns that are shown.
    if (c.namm[j].empty()) continue;
    EXPECT_EQ(model.captions[k++], DataColumnCaption(c.namm[j]));
  }
}

// Both ends are included: Ns(2, 5) gives N2, N3, N4 and N5.
std::vector<std::string> Ns(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("N" + std::to_string(i));
  return v;
}
// The fold over the comma operator appends the lists from left to right, so the expected fields
// keep the order of the arguments.
template <class... T>
std::vector<std::string> Cat(std::vector<std::string> a, T... rest) {
  (a.insert(a.end(), rest.begin(), rest.end()), ...);
  return a;
}

// Several cases sit on both sides of a limit: quarters 2 and 4 of 2019 for group 69, quarters 3
// and 4 of 2018 for group 18, flag 0 and 1 for group 714. Group 18 from the later quarter repeats
// N4 for columns 5 and 6. In group 425 of kind 2, columns 11 and 12 lie behind the ten replaced
// fields and so keep N4. Group 39 has 16 columns, 3 of them codes, which leaves N1 to N13.
INSTANTIATE_TEST_SUITE_P(
    Groups, ColumnModelCases,
    ::testing::Values(
        ModelCase{"balance", 1, 2026, 3, 1, 1, 8, {}, Ns(1, 8), {}},
        ModelCase{"switched_off_column", 1, 2026, 3, 1, 1, 4, {2}, {"N1", "N3", "N4"}, {}},
        ModelCase{"f712", 712, 2026, 3, 1, 1, 12, {},
                  Cat(std::vector<std::string>{"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "TTN6", "TTN7"}, Ns(1, 5)),
                  {6, 6, 6, 6, 6, 6, 6, 15, 15, 15, 15, 15}},
        ModelCase{"f714_codes", 714, 2026, 3, 1, 1, 7, {},
                  {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "N1", "N2"}, {6, 6, 6, 6, 6, 15, 15}},
        ModelCase{"f714_without_codes", 714, 2026, 3, 1, 0, 3, {}, Ns(1, 3), {}},
        ModelCase{"f766", 766, 2026, 3, 1, 1, 4, {}, {"KOD_ANALI", "N1", "N2", "N3"}, {6, 15, 15, 15}},
        ModelCase{"f769_2019q4_kind1", 69, 2019, 4, 1, 1, 8, {}, Cat(std::vector<std::string>{"TTN1", "TTN3", "TTN5"}, Ns(1, 5)),
                  {6, 6, 6, 15, 15, 15, 15, 15}},
        ModelCase{"f769_2019q4_kind2", 69, 2019, 4, 2, 1, 8, {},
                  Cat(std::vector<std::string>{"TTN1", "TTN2", "TTN3", "TTN5"}, Ns(2, 5)), {6, 6, 6, 6, 15, 15, 15, 15}},
        ModelCase{"f739_2026_demo", 39, 2026, 3, 1, 1, 16, {}, Cat(std::vector<std::string>{"TTN1", "TTN3", "TTN5"}, Ns(1, 13)),
                  {6, 6, 6, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
        ModelCase{"f769_2019q2_plain", 69, 2019, 2, 1, 1, 4, {}, Ns(1, 4), {}},
        ModelCase{"f769_without_codes", 69, 2026, 3, 1, 0, 4, {}, Ns(1, 4), {}},
        ModelCase{"f18_2018q4_without_N5", 18, 2018, 4, 1, 0, 6, {}, {"N1", "N2", "N3", "N4", "N4", "N4"}, {}},
        ModelCase{"f18_2018q3", 18, 2018, 3, 1, 0, 6, {}, Ns(1, 6), {}},
        ModelCase{"f425_2020_kind2", 425, 2020, 2, 2, 1, 12, {},
                  {"CTN1", "CTN2", "CTN3", "CTN4", "CTN5", "CTN6", "CTN7", "N7", "N8", "CTN10", "N4", "N4"},
                  {6, 6, 6, 6, 6, 16, 6, 16, 16, 6, 15, 15}},
        ModelCase{"f425_kind1", 425, 2020, 2, 1, 1, 3, {}, Ns(1, 3), {}},
        ModelCase{"f712_short_catalogue", 712, 2026, 3, 1, 1, 3, {}, {"TTN1", "TTN2", "TTN3"}, {6, 6, 6}}),
    [](const ::testing::TestParamInfo<ModelCase>& c) { return std::string(c.param.name); });

TEST(ColumnCaption, LongCaptionIsCutIntoTwoHalves) {
  // Characters 1 to 15 end inside the second word, 16 to 30 complete the third, and the rest is
  // dropped.
  EXPECT_EQ(DataColumnCaption("Утверждено плановых назначений всего на год"), "Утверждено план овых назначений");
  // The joining blank stays even when there is no second half.
  EXPECT_EQ(DataColumnCaption("Сумма"), "Сумма ");
}

// ---------------------------------------------------------------- Korrekt

class KorrektTest : public FormsTest {
 protected:
  // Two captioned columns in group 1 give the model KODN, NAME, N1 and N2, which the tests below
  // count on. The base set-up runs first because these lines fill in its context.
  void SetUp() override {
    FormsTest::SetUp();
    ctx_.grupa = 1;
    ctx_.kstolb = 2;
    ctx_.namm[1] = "Начало года";
    ctx_.namm[2] = "Конец периода";
    RegisterFormActions();
  }
};

TEST_F(KorrektTest, NothingWithoutPeriod) {
  ctx_.nKvart = 0;
  EXPECT_EQ(Korrekt(1, 1, "0503730"), 0);
  EXPECT_TRUE(ui_.log.empty());
  EXPECT_EQ(ctx_.CHE, 1);
}

// Each run stops at a different check: no table path, no consolidated kind, a damaged file. The
// expected messages stand in the order of the runs.
TEST_F(KorrektTest, FailuresTellTheUser) {
  ctx_.MARDB.clear();
  Korrekt(1, 1, "x");
  // The path must be back before the third run, which would otherwise stop at the first check
  // again.
  ctx_.MARDB = ctx_.MARV + "DBF/D2/";
  ctx_.NUFA = 0;
  Korrekt(3, 1, "x");
  os::WriteFileSafe(TablePath(), "not a table at all");
  Korrekt(1, 1, "x");
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"ОТЧЕТЫ: Не выбрано учреждение", "Не определен вид сводного отчета",
                                      "Файл БД испорчен или поврежден:\r" + TablePath()}));
  EXPECT_EQ(ws_.Current(), nullptr);
}

TEST_F(KorrektTest, ConsolidationThatLeftNoTableShowsNothing) {
  ctx_.NUFA = 2;
  bool shown = false;
  SetDialogShownHookForTests([&](const std::string&, gui::Dialog&) { shown = true; });
  MakeForm(TablePath(), {"N1", "N2"}, 3);  // a stale table under the path
  // This recorder opens nothing, as a consolidation that was interrupted would, so Korrekt finds
  // no svod area and leaves before the dialog.
  Record("ZAPSVOD");
  Korrekt(3, 1, "x");
  EXPECT_EQ(calls_, std::vector<std::string>{"ZAPSVOD"});
  EXPECT_EQ(lastArgs_["ZAPSVOD"].at(0).logical(), false);
  EXPECT_FALSE(shown);
  // CHE is stored before the table is sought, so it is 3 even though nothing was shown.
  EXPECT_EQ(ctx_.CHE, 3);
}

TEST_F(KorrektTest, BuiltConsolidatedTableIsShown) {
  ctx_.NUFA = 2;
  ctx_.ZA_NUFA = "Бюджетные учреждения ";
  MakeForm(TablePath(), {"N1", "N2"}, 3);
  // Opening the table under the alias svod is what tells Korrekt that the consolidation succeeded.
  Record("ZAPSVOD", [this](const ActionArgs&) {
    table::OpenOptions o;
    o.alias = "svod";
    ws_.Use(TablePath(), o);
  });
  std::string title;
  // Keeps the title and then posts a close event, so the dialog ends without a user.
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id != "Vvod_korr") return;
    title = dlg.title;
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), &dlg);
  });
  Korrekt(3, 2, "0503730");
  // The blank at the end of ZA_NUFA does not reach the title.
  EXPECT_EQ(title, "Баланс  0503730  \u2014  СВОДНЫЙ ОТЧЕТ: Бюджетные учреждения");  // not one institution's
  EXPECT_EQ(ws_.Current(), nullptr);
  EXPECT_TRUE(ui_.texts("message").empty());
}

// Three runs over the same table: the common spreadsheet action, the one of group 775, and that
// group's own entry dialog.
TEST_F(KorrektTest, SpreadsheetOutputAndTheOwnDialogOf775) {
  MakeForm(TablePath(), {"N1", "N2"}, 3);
  ctx_.Peh_Exl = 2;
  // The table can only be checked from inside the recorder, since Korrekt has closed it by the
  // time it returns. PEHA_EXL gets no arguments, so the current area has to be the report.
  Record("PEHA_EXL", [this](const ActionArgs&) {
    ASSERT_NE(ws_.Current(), nullptr);
    EXPECT_EQ(ws_.Current()->alias(), "OTHET");
  });
  Korrekt(1, 4, "0503730");
  EXPECT_EQ(calls_, std::vector<std::string>{"PEHA_EXL"});
  EXPECT_EQ(ws_.Current(), nullptr);
  EXPECT_EQ(ctx_.CKP, 80);
  // ISTOLB is public and is still there after the call, holding kstolb.
  EXPECT_EQ(vars_.GetNum("ISTOLB"), 2);

  calls_.clear();
  ctx_.grupa = 775;
  Record("PEHA_EXL775");
  Korrekt(1, 4, "0503775");
  EXPECT_EQ(calls_, std::vector<std::string>{"PEHA_EXL775"});
  EXPECT_EQ(lastArgs_["PEHA_EXL775"].at(0).str(), "0503775");

  calls_.clear();
  ctx_.Peh_Exl = 1;
  Record("Vvod_korr2", [this](const ActionArgs& a) {
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].str(), TablePath());
    EXPECT_EQ(a[2].arr().size(), 4u);
    EXPECT_EQ(a[3].str(), "Баланс  0503730");
    EXPECT_EQ(a[5].num(), 4);
    // Read during the action because pola is private: 2 data columns plus KODN and NAME make 4.
    EXPECT_EQ(vars_.GetNum("pola"), 4);
    EXPECT_EQ(vars_.GetNum("pola_nered"), 2);
  });
  // izfor differs from the form passed to Korrekt below, which shows that the title is built from
  // the context and not from the argument.
  ctx_.izfor = "0503730";
  Korrekt(1, 4, "0503775");
  EXPECT_EQ(calls_, std::vector<std::string>{"Vvod_korr2"});
  EXPECT_FALSE(vars_.Exists("pola"));  // private to Korrekt
  EXPECT_EQ(ws_.Current(), nullptr);
}

TEST_F(KorrektTest, RegisteredUnderItsName) {
  MakeForm(TablePath(), {"N1", "N2"}, 3);
  ctx_.Peh_Exl = 2;
  Record("PEHA_EXL");
  // The wrapper turns these values into Korrekt(1, 3, "0503730"), and Peh_Exl 2 then leads to the
  // recorded action.
  CallAction("Korrekt", {Value(1), Value(3), Value("0503730")});
  EXPECT_EQ(calls_, std::vector<std::string>{"PEHA_EXL"});
  EXPECT_TRUE(HasAction("OTKRIT"));
  EXPECT_TRUE(HasAction("OT3"));
  EXPECT_TRUE(HasAction("DeleteForm"));
}

}  // namespace
}  // namespace tamrel
