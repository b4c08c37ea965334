// A consolidated report once chosen stays the working report whichever way a chooser or a book
// is left (a choice, "Отмена", Escape, the close box): the XML and the treasury export that follow
// write the consolidated figures. Only choosing an institution makes the work that institution's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/select.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "program_driver.h"
#include "ui/actions.h"

namespace tamrel {
namespace {

enum class Way { Choice, Cancel, Escape, CloseBox };

class ConsolidatedModeTest : public ProgramRunTest {
 protected:
  struct Files {
    std::string xml, txt;
  };

  // The XML file without its own name (the identifier inside is the file's name) and the
  // treasury file as written.
  Files Export(const std::string& tag) {
    Files f;
    const std::string xml = base_ + "/out-" + tag + ".xml", txt = base_ + "/out-" + tag + ".TXT";
    ui_.fileAnswers = {xml};
    CallAction("CreateXML", {Value(), Value(8)});
    ui_.fileAnswers = {txt};
    CallAction("CreatELBU", {Value(), Value(1)});
    ui_.fileAnswers.clear();
    f.xml = text::Decode(os::ReadFile(xml).value_or(""), text::CodePage::CP1251);
    const std::string stem = os::StemOf(os::FileNameOf(xml));
    for (std::size_t at = f.xml.find(stem); at != std::string::npos; at = f.xml.find(stem)) f.xml.erase(at, stem.size());
    f.txt = os::ReadFile(txt).value_or("");
    return f;
  }

  // Acts on the dialogs an action shows, as long as it lives: the way for the one the action
  // opens, the close box for any it leads on to (the report list after a choice from the menu)
  // or "Отмена" for the row editor of a cancel, then the close box for what the way left open.
  class Leaver {
   public:
    Leaver(Way way, std::set<gui::Part*> before, std::vector<std::string>& faults)
        : way_(way), before_(std::move(before)), faults_(faults) {
      tick_.setInterval(20);
      QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
      tick_.start();
    }

    bool SawAWindow() const { return first_ != nullptr; }

   private:
    void Tick() {
      if (gui::WaitingAppEvents() > 0) return;  // the last step not yet taken in
      std::vector<gui::Part*> shown;
      for (gui::Part* p : ShownDialogs())
        if (!before_.count(p)) shown.push_back(p);
      if (shown.empty()) return;
      gui::Part* dlg = shown.back();
      for (gui::Part* p : shown)
        if (p == gui::AppWindow()) dlg = p;
      if (!first_) first_ = dlg;
      const int done = ++steps_[dlg];
      if (dlg != first_) {
        gui::Part* cancel = way_ == Way::Cancel ? FindPartByName(dlg, "cancel") : nullptr;
        if (cancel && done == 1) Post(gui::ev::Activate, cancel);
        else Post(gui::ev::Close, dlg);
        return;
      }
      if (done > 1) {
        if (way_ == Way::Escape && done == 2) faults_.push_back("Escape did not close it");
        Post(gui::ev::Close, dlg);
        return;
      }
      switch (way_) {
        case Way::Choice: ChooseFirst(*static_cast<gui::Dialog*>(dlg)); break;
        case Way::Cancel:
          if (gui::Part* add = FindPartByName(dlg, "new")) Post(gui::ev::Activate, add);
          else faults_.push_back("no «new line» button to cancel from");
          break;
        case Way::Escape: {
          gui::Part* f = gui::AppFocus();
          Post(gui::ev::Keyboard, f && (f == dlg || dlg->isParentOf(f)) ? f : dlg, Value(gui::key::Esc));
          break;
        }
        case Way::CloseBox: Post(gui::ev::Close, dlg); break;
      }
    }
    Way way_;
    std::set<gui::Part*> before_;
    std::vector<std::string>& faults_;
    gui::Part* first_ = nullptr;
    std::map<gui::Part*, int> steps_;
    QTimer tick_;
  };
};

TEST_F(ConsolidatedModeTest, EveryWayOutOfAChooserOrBookKeepsTheConsolidatedReport) {
  StartOnFirstInstitution();
  ctx_.P_PRM_USER = 1;
  ui_.defaultConfirm = false;  // "no" to recounting the loaded reports, to replacing a file
  // The consolidated tables: another institution's figures stand in for them.
  const std::string folder = root_ + "/DBF/S31";
  os::MakeFolders(folder);
  for (const char* stem : {"F2263.DBF", "F737263.DBF"})
    std::filesystem::copy_file(*os::Resolve(root_ + "/DBF/D2/" + stem), folder + "/" + stem,
                               std::filesystem::copy_options::overwrite_existing);
  const Files own = Export("own");
  ASSERT_TRUE(ChooseKindByNumber(1));
  const Files svod = Export("svod");
  ASSERT_FALSE(svod.xml.empty());
  ASSERT_FALSE(svod.txt.empty());
  ASSERT_NE(svod.xml, own.xml);
  ASSERT_NE(svod.txt, own.txt);

  struct Case {
    const char* label;
    const char* action;
    ActionArgs args;
    Way way;
    bool institution = false;  // the way chooses institution 1
  };
  const std::vector<Case> cases = {
      {"Выбор учреждения (меню)", "Vibor_Podr", {Value(1)}, Way::Choice, true},
      {"Выбор учреждения (меню)", "Vibor_Podr", {Value(1)}, Way::Escape},
      {"Выбор учреждения (меню)", "Vibor_Podr", {Value(1)}, Way::CloseBox},
      {"Выбор учреждения (кнопка)", "Vibor_Podr", {Value(2)}, Way::Choice, true},
      {"Выбор учреждения (кнопка)", "Vibor_Podr", {Value(2)}, Way::Escape},
      {"Выбор учреждения (кнопка)", "Vibor_Podr", {Value(2)}, Way::CloseBox},
      {"Выбор вида сводного отчета", "Vibor_SVOD", {}, Way::Choice},
      {"Выбор вида сводного отчета", "Vibor_SVOD", {}, Way::Escape},
      {"Выбор вида сводного отчета", "Vibor_SVOD", {}, Way::CloseBox},
      {"Список сводных отчетов", "Vibor_OTHE", {Value(3), Value(1)}, Way::Escape},
      {"Список сводных отчетов", "Vibor_OTHE", {Value(3), Value(1)}, Way::CloseBox},
      {"Список отчетов учреждения", "Vibor_OTHE", {Value(1), Value(1)}, Way::Escape},
      {"Список отчетов учреждения", "Vibor_OTHE", {Value(1), Value(1)}, Way::CloseBox},
      {"Справочник учреждений", "Sprav2", {}, Way::Cancel},
      {"Справочник учреждений", "Sprav2", {}, Way::Escape},
      {"Справочник учреждений", "Sprav2", {}, Way::CloseBox},
      {"Реквизиты", "Sprav1", {}, Way::Escape},
      {"Реквизиты", "Sprav1", {}, Way::CloseBox},
      {"Справочник отчетов", "Sprav3", {}, Way::Escape},
      {"Справочник отчетов", "Sprav3", {}, Way::CloseBox},
      {"Справочник видов сводных отчетов", "Sprav33", {}, Way::Escape},
      {"Справочник видов сводных отчетов", "Sprav33", {}, Way::CloseBox},
      {"Формулы в бланках отчетов", "Sprav4", {}, Way::Escape},
      {"Формулы в бланках отчетов", "Sprav4", {}, Way::CloseBox},
      {"Формулы связи между отчетами", "Sprav5", {}, Way::Escape},
      {"Формулы связи между отчетами", "Sprav5", {}, Way::CloseBox},
      {"Справочник кодов ИФНС", "SpravSono", {}, Way::Escape},
      {"Справочник кодов ИФНС", "SpravSono", {}, Way::CloseBox},
  };
  const char* ways[] = {"выбор", "отмена", "Escape", "×"};
  int n = 0;
  for (const Case& k : cases) {
    const std::string label = std::string(k.label) + " / " + ways[static_cast<int>(k.way)];
    SCOPED_TRACE(label);
    ASSERT_TRUE(ChooseKindByNumber(1));
    std::vector<std::string> faults;
    const std::set<gui::Part*> before = ShownDialogs();
    {
      Leaver leaving(k.way, before, faults);
      CallAction(k.action, k.args);
      // A window its action leaves open runs in the main loop; a hang guard only.
      for (int i = 0; i < 200000; ++i) {
        bool open = false;
        for (gui::Part* p : ShownDialogs()) open = open || !before.count(p);
        if (!open && gui::WaitingAppEvents() == 0) break;
        gui::DispatchNextEvent(1);
      }
      EXPECT_TRUE(leaving.SawAWindow());
    }
    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(ctx_.CHE, k.institution ? 1 : 3);
    EXPECT_EQ(ctx_.Imma.rfind("СВОДНЫЙ ОТЧЕТ: ", 0) == 0, !k.institution) << ctx_.Imma;
    const Files now = Export(std::to_string(++n));
    const Files& want = k.institution ? own : svod;
    // Told briefly: the files are long.
    EXPECT_TRUE(now.xml == want.xml) << (now.xml == own.xml ? "the institution's XML" : now.xml == svod.xml ? "the consolidated XML" : "another XML");
    EXPECT_TRUE(now.txt == want.txt) << (now.txt == own.txt ? "the institution's treasury file"
                                         : now.txt == svod.txt ? "the consolidated treasury file" : "another treasury file");
  }
}

}  // namespace
}  // namespace tamrel
