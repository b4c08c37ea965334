// The send to a medium: the inventory begun before a form reaches the medium, each form made in
// a private folder and put in place of its file whole, the period's files, and the inventory
// done last.
#include <optional>
#include <set>

#include "catalog/paths.h"
#include "catalog/tables.h"
#include "catalog/temporaries.h"
#include "exchange/media_internal.h"
#include "exchange/medialist.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/runprogress.h"

namespace tamrel::exchange::media_internal {

namespace {

// A fixed name the send writes that stands on the medium as a user's own file: asked before it
// is replaced (No keeps it, and the send writes nothing). True when the send may go on. `what`
// names the file as it is, `writes` as the send writes it (the accusative: "карточку").
bool MayReplaceUsersFile(const std::string& path, const std::string& what, const std::string& writes,
                         const std::string& why) {
  if (gui::Ui().Confirm("В папке обмена есть файл «" + path + "», записанный не программой: это не " + what +
                            ". Передача записывает на его место " + writes + " (" + why + ")." + kCR + kCR +
                            "Заменить файл «" + path + "»?",
                        "Передача отчетов на носитель", gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question))
    return true;
  Say("Файл «" + path + "» оставлен как есть. Копирование невозможно: ничего не записано." + kCR + kCR +
      "Перенесите этот файл из папки обмена или выберите другую папку.");
  return false;
}

// The done inventory of the forms a send wrote.
MediumList DoneList(const std::vector<MediumList::Form>& sent) {
  MediumList done;
  done.present = done.readable = done.done = true;
  done.forms = sent;
  return done;
}

}  // namespace

// Every form is made in a private folder and then replaces its file in the exchange folder whole
// (a new file renamed over the old one). Made before the medium is touched, so a send without
// one writes nothing; marked live while the send lasts, so what a killed send left is removed at
// the next start (or the next send).
bool MediaRun::MakeOutbox() {
  std::string madeError;
  const std::optional<std::string> temp = os::UsableTempFolder(&madeError);
  if (!temp) {
    Say("Нет папки для подготовки отчетов: " + madeError + "." + kCR + kCR + "Копирование невозможно.");
    return false;
  }
  os::SweepDeadWorkFolders(*temp, kMediaOutboxPrefix);
  if (!outbox_.Make(*temp, kMediaOutboxPrefix, &madeError)) {
    Say(madeError + std::string(kCR) + kCR + "Копирование невозможно.");
    return false;
  }
  return true;
}

bool MediaRun::Send() {
  const table::RunLabel label("передача отчетов на носитель");
  ForEachForm("Передача отчетов",
              [this](const CatalogRow& row, RunProgress& progress) { SendForm(row, progress, outbox_.folder()); });
  Memvars().Set("kcoli", Value(kcoli));
  if (!stopped) SendPeriodFiles();
  // The inventory goes last: until it says done, the medium is refused by every receive.
  std::string listError;
  if (stopped) {
    summary.push_back(std::string("Передача не завершена: прием с этого носителя невозможен, пока отчеты не переданы "
                                  "на него заново полностью."));
  } else if (!WriteMediumList(folder, DoneList(sent), token, &listError)) {
    summary.push_back("Опись носителя " + std::string(kMediumList) + " не записана: " + listError +
                      ". Прием с этого носителя невозможен, пока отчеты не переданы на него заново.");
  } else if (earlier.readable && earlier.done) {
    // A send by choice over an earlier one: the inventory names this send's forms alone, so the
    // receive leaves the earlier forms out; the sender is told which, rather than finding out at
    // the receive (the earlier forms may even be another institution's).
    std::set<std::string> now;
    for (const MediumList::Form& f : sent) now.insert(Upper(f.name));
    std::string left;
    for (const MediumList::Form& f : earlier.forms)
      if (!now.count(Upper(f.name)) && !names.Of(f.name).empty()) left += (left.empty() ? "" : ", ") + f.name;
    if (!left.empty())
      summary.push_back("Формы прежней передачи на этом носителе, не переданные сейчас, прием с него не примет (их нет в "
                        "описи " + std::string(kMediumList) + " этой передачи): " + left +
                        ". Чтобы их приняли, передайте их на носитель заново.");
  }
  return SayClosing(false);
}

bool MediaRun::BeginSend() {
  // The inventory and the card go where a file of their name stands in any letter case: one the
  // program did not write is asked about before a byte reaches the medium.
  const std::string list = folder + names.Spelled(kMediumList);
  if (os::KindAt(list) == os::EntryKind::File && !OpensWithListMark(list) &&
      !MayReplaceUsersFile(list, "опись носителя " + std::string(kMediumList), "опись носителя " + std::string(kMediumList),
                           "по ней прием проверяет, все ли формы записаны"))
    return false;
  const std::string card = folder + names.Spelled("REINN.DBF");
  if (os::KindAt(card) == os::EntryKind::File && !IsCard(card) &&
      !MayReplaceUsersFile(card, "карточка организации REINN.DBF", "карточку организации REINN.DBF",
                           "по ней прием узнает, чьи это формы"))
    return false;
  if (!MayWriteFilesOfTheSend()) return false;
  MediumList begun;
  begun.present = begun.readable = true;
  // The names this send writes on the medium, whose temporaries a killed send left there.
  std::set<std::string> written = {Upper(kMediumList), "REINN.DBF"};
  for (const std::string& name : {Ctx().IMFOR, Ctx().IMOTH, Ctx().IMPROV}) written.insert(Upper(name));
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string IMA = PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF");
    written.insert(Upper(IMA));
    if (os::FileExists(mardb + IMA)) begun.forms.push_back({IMA, -1});
  }
  // Only the program's marked names: a user's "F2263.DBF.backup" on the medium stays. The send
  // holds the medium, so every one of them is a dead send's.
  os::LeftoverSweep ask;
  ask.kinds = {os::kRunTemporaryKind};
  ask.bases.assign(written.begin(), written.end());
  ask.callerHoldsRun = true;
  os::SweepLeftovers(folder, ask);
  std::string error;
  const std::string why = NotWritableTarget(names, folder + kMediumList);
  if (!why.empty() || !WriteMediumList(folder, begun, token, &error)) {
    Say("Не удалось записать опись носителя " + folder + kMediumList + ": " + (why.empty() ? error : why) + kCR +
        kCR + "Копирование невозможно.");
    return false;
  }
  return true;
}

// The forms and the period's files the send writes where a file of their name stands on the
// medium in any letter case: a table of its kind (an earlier send's, a copy of the form) is
// replaced, as a form standing there is written; a user's own file under the name (a text,
// another table) is asked about first. True when the send may go on.
bool MediaRun::MayWriteFilesOfTheSend() const {
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string IMA = PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF");
    const std::string own = os::ResolveOrSame(mardb + IMA);
    if (!os::FileExists(own)) continue;  // not sent: what stands there stays
    const std::string there = folder + names.Spelled(IMA);
    if (os::KindAt(there) != os::EntryKind::File) continue;
    const std::optional<std::string> blank = os::Resolve(BlankFolder() + row.fail);
    if (HasFieldsOf(there, blank ? *blank : own, true)) continue;
    const std::string form = row.fail + " (" + AllTrim(row.name) + ")";
    if (!MayReplaceUsersFile(there, "таблица формы " + form, "форму " + form,
                             "под этим именем форма учреждения передается на носитель"))
      return false;
  }
  WorkContext& c = Ctx();
  for (const std::string& name : {c.IMFOR, c.IMOTH, c.IMPROV}) {
    if (name.empty() || !os::IsBareFileName(name)) continue;
    const std::optional<std::string> from = os::Resolve(WedPath(name));
    if (!from) continue;
    const std::string there = folder + names.Spelled(name);
    if (os::KindAt(there) != os::EntryKind::File || HasFieldsOf(there, *from)) continue;
    if (!MayReplaceUsersFile(there, "таблица " + name + " периода", "таблицу " + name + " периода",
                             "с формами на носитель передаются справочник отчетов и формулы их проверки"))
      return false;
  }
  return true;
}

// Sending one form: made from the institution's form in the private folder, then put in
// place of its file in the exchange folder.
void MediaRun::SendForm(const CatalogRow& row, RunProgress& progress, const std::string& outbox) {
  const auto [IMA, IMAOB, inFolder, inMardb] = TakeUp(row);
  FormJob job = JobFor(row, IMAOB, inMardb, outbox + IMA, false);
  if (!names.Of(IMA).empty() && os::KindAt(inFolder) == os::EntryKind::File)
    CopyScratch(inFolder, mardb + "vrree.dbf", nullptr);
  if (!os::FileExists(job.source)) return;
  progress.SetText("Копирую " + row.name);
  const std::string named = "Форма " + IMAOB + " (" + AllTrim(row.name) + "): ";
  if (const std::string why = NotWritableTarget(names, inFolder); !why.empty()) {
    summary.push_back(named + "не записана: " + why);
    return;
  }
  // Made afresh from the blank: a file already on the medium under the form's name (an older
  // send's, another program's) may lack columns or lines, which would not reach the medium.
  const std::string sdisk = mardb + "sdisk.dbf";
  std::string copyError;
  if (!CopyScratch(job.source, sdisk, &copyError)) {
    summary.push_back(named + "не прочитана: " + copyError);
    return;
  }
  job.source = sdisk;
  const table::RunLabel formLabel("", AllTrim(row.name));
  FormOutcome r = CarryForm(job);
  if (r.refused.empty()) {
    std::string placeError;
    if (!CopyMarked(job.target, inFolder, token, &placeError)) r.refused = "не записана: " + placeError;
    else sent.push_back({IMA, os::FileSize(job.target).value_or(-1)});
  }
  Tally(row, IMAOB, named, r, false);
}

// The period's catalogue, in-form and link formula files go with the forms.
void MediaRun::SendPeriodFiles() {
  WorkContext& c = Ctx();
  for (const std::string& name : {c.IMFOR, c.IMOTH, c.IMPROV}) {
    if (name.empty() || !os::IsBareFileName(name)) continue;
    const std::optional<std::string> from = os::Resolve(WedPath(name));
    if (!from) continue;
    if (const std::string why = NotWritableTarget(names, folder + name); !why.empty()) {
      summary.push_back("Файл " + name + " не записан: " + why);
      continue;
    }
    std::string copyError;
    if (!CopyMarked(*from, folder + name, token, &copyError))
      summary.push_back("Файл " + name + " не записан: " + copyError);
  }
}

}  // namespace tamrel::exchange::media_internal
