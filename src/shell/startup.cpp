#include "shell/startup.h"

#include <filesystem>
#include <optional>

#include <QApplication>
#include <QSessionManager>

#include "catalog/paths.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "consolidation/consolidation.h"
#include "exchange/exchange.h"
#include "exchange/medialist.h"
#include "exchange/network.h"
#include "exchange/settings.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "shell/context.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/keptruns.h"
#include "shell/mainwindow.h"
#include "shell/period.h"
#include "shell/testing.h"
#include "ui/actions.h"
#include "ui/failure.h"
#include "ui/printing.h"
#include "ui/services.h"
#include "update/update.h"

namespace tamrel {

namespace {
bool g_quit = false;

// A stored path: trimmed, old separators turned round, a closing separator kept when given.
// A relative path is read against the program folder, where PUTI.DBF lies: a build moved
// or copied with its data root keeps finding it.
std::string StoredPath(const table::WorkArea& area) {
  const std::string p = os::NormalizeSeparators(AllTrim(area.Get("PUTR").str()));
  if (p.empty() || p[0] == '/' || (p.size() > 1 && p[1] == ':')) return p;
  const std::string rel = p.rfind("./", 0) == 0 ? p.substr(2) : p;
  if (rel.empty()) return os::ProgramFolder();
  const std::string joined =
      std::filesystem::path(os::JoinPath(os::ProgramFolder(), rel)).lexically_normal().generic_string();
  return os::EndsWithSeparator(p) ? os::WithSeparator(joined) : joined;
}
}  // namespace

int REKVIZ() {
  // A table that is there but can't be read is the error handler's, not an empty set of
  // requisites. One reader of them, the one every user of them asks when it uses them.
  if (std::string why; !LoadRequisites(&why)) throw RunFailure("не удалось открыть таблицу реквизитов", RequisitesPath());
  return 0;
}

namespace {
// The data root's requisites are read at start-up; without them nothing can go on.
bool ReadRequisites() {
  if (!os::FileExists(RequisitesPath())) {
    gui::Ui().Message("НЕ НАЙДЕНА БАЗА ДАННЫХ " + RequisitesPath() + ".\r\rДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА.",
                      "Внимание");
    return false;
  }
  REKVIZ();
  return true;
}
}  // namespace

bool AN_SETI() {
  WorkContext& c = Ctx();
  const std::string puti = os::ProgramFolder() + "PUTI.DBF";
  if (!os::FileExists(puti)) {
    gui::Ui().Message("НЕ НАЙДЕНА БАЗА ДАННЫХ PUTI.DBF. ДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА.", "Внимание");
    return false;
  }
  {
    ScopedTable t(os::ResolveOrSame(puti));
    if (!t) {
      gui::Ui().Message("НЕ НАЙДЕНА БАЗА ДАННЫХ PUTI.DBF. ДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА.\r\r" + t.error(),
                        "Внимание");
      return false;
    }
    auto& area = *t;
    // Records in table order with deleted ones hidden: the second and third visible records.
    area.GoTop();
    area.Skip(1);
    c.MARREG = StoredPath(area);
    if (!Empty(area.Get("MANE2"))) {
      c.MEDIKI = static_cast<int>(area.Get("ZNAH").num());
    } else if (!area.Eof() && LockRecordWait(area, 5)) {
      area.Put("MANE2", Value("Тип учреждения"));
      area.Put("ZNAH", Value(c.MEDIKI));
      area.Unlock(area.RecNo());
    }
    area.Skip(1);
    c.MARV = StoredPath(area);
    if (!Empty(area.Get("MANE2"))) {
      c.P_PRM_USER = static_cast<int>(area.Get("ZNAH").num());
    } else {
      if (!area.Eof() && LockRecordWait(area, 5)) {
        area.Put("MANE2", Value("Пользователь"));
        area.Put("ZNAH", Value(2));
        area.Unlock(area.RecNo());
      }
      c.P_PRM_USER = 2;
    }
  }
  // Both are folders: a path stored without its closing separator gets one, so that the file
  // name is never glued to the folder name (the requisites book adds it too).
  if (!c.MARREG.empty()) c.MARREG = os::WithSeparator(c.MARREG);
  if (!c.MARV.empty()) c.MARV = os::WithSeparator(c.MARV);
  return ReadRequisites();
}

bool DataRootSettings(const std::string& root) {
  WorkContext& c = Ctx();
  c.MARREG = c.MARV = os::WithSeparator(os::NormalizeSeparators(root));
  c.P_PRM_USER = 2;
  // The kind of institution is the root's, as the program's start reads it (the second record of
  // the start-up table a data root keeps, when captioned): a state-owned root run as a budget
  // institution takes other forms' rules. Only read; a root without one keeps the default.
  if (const std::optional<std::string> puti = os::Resolve(c.MARV + "PUTI.DBF"); puti && os::FileExists(*puti)) {
    ScopedTable t(*puti, true);
    if (t) {
      t->GoTop();
      t->Skip(1);
      if (!t->Eof() && t->FieldPos("MANE2") > 0 && t->FieldPos("ZNAH") > 0 && !Empty(t->Get("MANE2")))
        c.MEDIKI = static_cast<int>(t->Get("ZNAH").num());
    }
  }
  return ReadRequisites();
}

namespace {
void PutBackHalfWrittenForms(const std::string& dbf) {
  const std::string suffix = "-journal";
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(std::filesystem::path(os::ResolveOrSame(dbf)), ec)) {
    if (!folder.is_directory(ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(folder.path(), ec)) {
      const std::string name = e.path().string();
      if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      // Forms only: a private copy a run builds beside its form (an import's ".tmp") is the
      // run's own to clear, and its journal would name the copy, not the form.
      const std::string table = name.substr(0, name.size() - suffix.size());
      if (table.size() < 4 || Upper(table.substr(table.size() - 4)) != ".DBF") continue;
      try {
        table::RecoverTable(table);
      } catch (const table::TableError&) {
        // Told when the form is opened.
      }
    }
  }
}

// The safe writes' temporaries a kill left before their rename, in every folder the program writes
// by name (the data root's REINN.DBF, the exchange's folders, the forms, the program folder); a
// live write at another workplace holds its own.
void SweepDeadSafeWrites() {
  std::vector<std::string> folders = {DataPath(""), DataPath("EXPORT/"), DataPath("EXPORT/DONE/"), DataPath("IMPORT/"),
                                      DataPath("IMPORT/DONE/"), DataPath("IMPORT/REFUSED/"), DataPath("ARH/"),
                                      DataPath("DBF/"), os::ProgramFolder()};
  if (os::FileExists(GetDirParam())) {
    const exchange::ParamArh p = exchange::GetParamArh();
    for (const std::string& f : {AllTrim(p.exportFolder), AllTrim(p.importFolder)})
      if (!f.empty()) {
        const std::string at = os::WithSeparator(os::NormalizeSeparators(f));
        folders.insert(folders.end(), {at, at + "DONE/", at + "REFUSED/"});
      }
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(os::ResolveOrSame(DataPath("DBF/"))), ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) folders.push_back(e.path().string());
  os::LeftoverSweep ask;
  ask.kinds = {os::kSafeWriteKind};
  for (const std::string& f : folders) os::SweepLeftovers(f, ask);
}
}  // namespace

void RegisterAllRunKinds() {
  // In this order the start tells the runs cut off midway: the consolidation, the carry, the receive.
  RegisterConsolidationRunKinds();
  update::RegisterRunKinds();
  exchange::RegisterRunKinds();
}

bool MainStartup() { return MainStartupWith(AN_SETI); }

bool MainStartupWith(const std::function<bool()>& settings) {
  WorkContext& c = Ctx();
  // A form that a run cut off midway left half-written is put back when it is next opened;
  // the user learns which form and which run.
  table::SetRestoreNotice(
      [](const table::RestoreNotice& n) { gui::Ui().Message(table::RestoreNoticeText(n), "Внимание"); });
  DeclareWorkingContext();
  SetVar("OTKR", Value(0));
  c.ndop = 0;
  c.NUFA = 0;
  SetVar("nab", Value(1));
  SetVar("NUFAA", Value(1));
  table::SetDeleted(true);
  if (!settings()) return false;
  // A replacement of files (forms from an archive, blanks of an update, a form rebuilt by an
  // import) cut off by a kill or a power cut is finished or undone before anything is opened.
  os::SetKeptRunAdvice(KeptRunAdvice());
  RegisterAllRunKinds();
  for (const os::SwapRecovery& r : os::RecoverFileSwaps(c.MARV, true)) {
    gui::Ui().Message(os::DescribeSwapRecovery(r), "Внимание");
    os::ForgetToldSwap(c.MARV, r);
  }
  // While a replacement over an institution's forms stays unsettled (held elsewhere, or written
  // into since), no run writes those forms: the next start could not settle it under them.
  table::SetWriteGuard([](const std::string& path) {
    const std::string root = Ctx().MARV;
    return root.empty() ? std::string() : os::UnsettledRunOver(root, os::FolderOf(path));
  });
  // What killed runs unpacked: a receive in the import folder (and beside the institutions'
  // folders, where older versions unpacked), an installation and a media send in the system's
  // temporary folder.
  if (os::FileExists(GetDirParam())) {
    const exchange::ParamArh p = exchange::GetParamArh();
    const std::string import = AllTrim(p.importFolder), exportFolder = AllTrim(p.exportFolder);
    if (!import.empty()) exchange::SweepUnpackLeftovers(os::WithSeparator(os::NormalizeSeparators(import)));
    // A send packs in its own folder of the export folder (a full path there): a killed one's goes.
    const std::string exportAt = os::NormalizeSeparators(exportFolder);
    if (!exportAt.empty() && exportAt[0] == '/') os::SweepDeadWorkFolders(os::WithSeparator(exportAt), exchange::kSendFolderPrefix);
  }
  exchange::SweepUnpackLeftovers(DataPath("DBF/"));
  if (const auto temp = os::UsableTempFolder()) {
    os::SweepDeadWorkFolders(*temp, update::kInstallUnpackPrefix);
    os::SweepDeadWorkFolders(*temp, exchange::kMediaOutboxPrefix);
    os::SweepDeadWorkFolders(*temp, kListingFolderPrefix);
  }
  SweepDeadSafeWrites();
  // A form a run cut off midway left half-written is put back now (and told), not only when it
  // is next opened: a copy or a send may take the file before that.
  PutBackHalfWrittenForms(DataPath("DBF/"));
  SetVar("DU_MEDIK", Value(c.MEDIKI));
  SetVar("DASE", Value(Today()));
  SERV2();
  table::Areas().CloseAll();
  table::Areas().Select(1);
  c.nKvart = 1;
  KVARTAL(0);
  NANA(0);
  c.nKvart = 0;
  SetVar("PERIOD", Value("Период не выбран "));
  c.nam_peri = "Период не выбран";
  SetVar("BUD_peri", Value("Период не выбран"));
  SetVar("nvvkvar", Value(c.nKvart));
  SetVar("nvvperi", Value(VarText("PERIOD")));
  SetVar("nvvnamp", Value(c.nam_peri));
  InfoBox(c.Imma, c.nam_peri, RootWindow());
  if (c.P_PRM_USER != 1) {
    for (auto& b : MainWindow().buttons)
      if (b->name == "2004") b->hide();
  }
  return true;
}

void AfterStartupDialog() {
  table::Areas().CloseAll();
  table::Areas().Select(1);
  if (HasAction("UpdateSchool")) CallAction("UpdateSchool");
  // Every run that writes forms one at a time and was cut off midway is told, kind by kind as
  // registered; a record of a kind this version does not know is named and left.
  std::vector<std::string> refused;
  os::SettleProgressRecords(DataRoot(), &refused);
  for (const std::string& text : refused) gui::Ui().Message(text, "Внимание");
  if (HasAction("SweepDeadImportTemporaries")) CallAction("SweepDeadImportTemporaries");
}

int Main() {
  // The platform's own quit (the session ends) is the one event that ends the loop.
  auto quit = []() { gui::PostAppEvent(gui::ev::Quit, Value(), Value(), nullptr); };
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, quit);
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, quit);
  // The start-up tables come from the user's folders: what they throw ends the run with a word.
  if (!RunStartupGuarded([] { return MainStartup(); })) {
    CloseAllTables();
    return 1;
  }
  RunGuarded("VVOD_DAT3", []() {
    VVOD_DAT3(RootWindow());
    return Value();
  });
  AfterStartupDialog();
  gui::PartPtr part;
  Value mp1, mp2;
  int event = gui::ev::None;
  while (event != gui::ev::Quit && !g_quit) {
    event = gui::AppEvent(mp1, mp2, part);
    if (!part) continue;
    // Anything a handler lets escape is reported here and the loop goes on.
    RunGuarded("Main", [&]() {
      part->handleEvent(event, mp1, mp2);
      return Value();
    });
  }
  CloseAllTables();
  return 0;
}

int RunTamrel() {
  QApplication::setQuitOnLastWindowClosed(false);
  gui::EnsureApplication();
  gui::LoadQtTranslations();
  InitUiServices();
  RegisterShellActions();
  AppSys();
  const int code = Main();
  DestroyMainWindow();
  return code;
}

void AppQuit() {
  if (!gui::Ui().Confirm("Вы хотите завершить работу ?", "Выход", gui::ConfirmButtons::YesNo, false)) return;
  CloseAllTables();
  g_quit = true;
  // Wakes the loop so that it sees the flag.
  gui::PostAppEvent(gui::ev::Quit, Value(), Value(), nullptr);
}

void AppEndNow() {
  CloseAllTables();
  g_quit = true;
  gui::PostAppEvent(gui::ev::Quit, Value(), Value(), nullptr);
}

bool QuitRequested() { return g_quit; }
void ResetQuitForTests() { g_quit = false; }

}  // namespace tamrel
