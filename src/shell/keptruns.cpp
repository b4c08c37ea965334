/*
 * Lets the user settle the file replacements that were cut off and kept under the data root.
 * SettleKeptRuns takes the list once, and for each run Choose turns yes/no answers into a choice,
 * os::SettleKeptRun carries it out, and a message tells the result. Runs with a refusal go through
 * ChooseRefused and have other ways out than the rest. The messages name files by the states read
 * before the choice, not by a second look at the disk.
 */
#include "shell/keptruns.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "catalog/paths.h"
#include "platform/gui/ui_port.h"
#include "platform/os/swap.h"
#include "update/update.h"

namespace tamrel {

// KeptRunAdvice quotes this text, so a new wording here changes the advice too.
const char* const kKeptRunsItem = "Прерванные операции над формами";

std::string KeptRunAdvice() {
  return std::string("Операцию, оставленную для проверки, можно разобрать в программе: «Сервис» → «Обслуживание баз "
                     "данных» → «") +
         kKeptRunsItem + "».";
}

namespace {

constexpr const char* kTitle = "Прерванная операция";
using State = os::KeptRun::State;

// Keeps the order of the record. Callers use two groupings: Written alone is the files changed
// since the break, and New with Aside is the files the run had already replaced or removed, which
// are the ones to bring back. Files in state Old are in neither, since their old version is still
// in place.
std::vector<std::string> FilesIn(const os::KeptRun& k, std::initializer_list<State> states) {
  std::vector<std::string> out;
  for (const os::KeptRun::Entry& e : k.files)
    if (std::find(states.begin(), states.end(), e.state) != states.end()) out.push_back(e.path);
  return out;
}

// Each path starts with a line break, so an empty list gives an empty string. With 23 files, 20
// are listed and the last line says 3 more.
std::string Lines(const std::vector<std::string>& files) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(files.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) out += "\r" + files[i];
  if (files.size() > shown) out += "\rи еще " + std::to_string(files.size() - shown);
  return out;
}

const char* StateWords(State s) {
  switch (s) {
    case State::Written: return "изменен после прерывания";
    case State::Old: return "прежний, операцией еще не заменен";
    case State::New: return "заменен операцией";
    case State::Aside: return "убран операцией, на месте его нет";
  }
  return "";
}

std::string Shown(const os::KeptRun& k) {
  std::string text = "Операция «" + k.kind +
                     "» была прервана и оставлена для проверки: файлы, которые она еще не заменила, после этого "
                     "изменялись. Пока она не разобрана, эти файлы не изменяются ни одной операцией.\r"
                     "Запись операции: " + k.record + "\rПапка операции: " + k.stage + "\r\rФайлы операции:";
  // The files written since first: they are what the choice is about.
  std::vector<os::KeptRun::Entry> files = k.files;
  // The sort works on a copy and is stable, so both groups keep the record's order. It comes
  // before the cut at 40: of 45 files with 3 written ones at the end, those 3 lead, 37 others
  // follow and 5 are only counted.
  std::stable_sort(files.begin(), files.end(), [](const os::KeptRun::Entry& a, const os::KeptRun::Entry& b) {
    return (a.state == State::Written) > (b.state == State::Written);
  });
  const std::size_t shown = std::min<std::size_t>(files.size(), 40);
  for (std::size_t i = 0; i < shown; ++i) text += "\r" + files[i].path + " — " + StateWords(files[i].state);
  if (files.size() > shown) text += "\rи еще " + std::to_string(files.size() - shown);
  return text;
}

// A record the start refuses: why, and its files as they stand when it reads.
std::string ShownRefused(const os::KeptRun& k) {
  std::string text = "Операция «" + k.kind + "» была прервана, и ее запись не принята при запуске: " + k.refusal +
                     ". Пока она не разобрана, формы, которые она называет, не изменяются ни одной операцией.\r"
                     "Запись операции: " + k.record + "\rПапка операции: " + k.stage;
  // An unreadable record has no file list to show, so the text ends here.
  if (!k.readable) return text + "\r\rКакие файлы она заменяла, по записи не узнать.";
  text += "\r\rФайлы операции:";
  const std::size_t shown = std::min<std::size_t>(k.files.size(), 40);
  for (std::size_t i = 0; i < shown; ++i) text += "\r" + k.files[i].path + " — " + StateWords(k.files[i].state);
  if (k.files.size() > shown) text += "\rи еще " + std::to_string(k.files.size() - shown);
  return text;
}

// The way out of a refused record: its old files back (when its stage allows), or every file as
// it is; its record and stage go aside whole either way, so each is asked once.
std::optional<os::KeptChoice> ChooseRefused(const os::KeptRun& k) {
  auto ask = [](const std::string& text) {
    return gui::Ui().Confirm(text, kTitle, gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question);
  };
  const std::string aside = "\rЗапись операции и ее папка будут перенесены в папку SWAPKEPT папки данных; ничего "
                            "не удаляется.";
  // A no here falls through to the next question, so a user who does not want the old files back
  // can still leave everything as it is.
  if (k.canPutBack) {
    const std::vector<std::string> back = FilesIn(k, {State::New, State::Aside});
    const std::vector<std::string> written = FilesIn(k, {State::Written});
    if (ask(ShownRefused(k) + "\r\rВернуть прежние файлы, замененные операцией (" + std::to_string(back.size()) +
            ")?" + (written.empty() ? std::string()
                                    : "\rИзмененные после прерывания файлы (" + std::to_string(written.size()) +
                                          ") останутся как есть.") +
            aside))
      return os::KeptChoice::KeepWritten;
  }
  // Finishing the run is not offered for a refused record; a no to this question leaves it
  // unsettled.
  if (ask(ShownRefused(k) + "\r\rОставить все файлы как есть?" + aside)) return os::KeptChoice::KeepInPlace;
  return std::nullopt;
}

// The user's choice for one run, each way asked twice (it deletes files): nothing when none.
std::optional<os::KeptChoice> Choose(const os::KeptRun& k) {
  // The refusal is tested first, since the questions below offer to finish the run and both of
  // their ways delete files.
  if (!k.refusal.empty()) return ChooseRefused(k);
  const std::vector<std::string> written = FilesIn(k, {State::Written});
  const std::vector<std::string> back = FilesIn(k, {State::New, State::Aside});
  auto ask = [](const std::string& text) {
    return gui::Ui().Confirm(text, kTitle, gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question);
  };
  if (ask(Shown(k) + "\r\rОставить измененные после прерывания файлы (" + std::to_string(written.size()) +
          "), а остальные файлы операции вернуть в прежний вид, как до нее?")) {
    if (ask("Вы действительно хотите оставить измененные файлы и вернуть остальные в прежний вид?\r\rОстанутся как "
            "есть:" + Lines(written) + (back.empty() ? std::string() : "\rБудут возвращены прежние:" + Lines(back)) +
            "\rБудут удалены новые файлы операции и прежние варианты измененных файлов, лежащие в папке " + k.stage +
            "."))
      return os::KeptChoice::KeepWritten;
    // A no to the second question ends the choice for this run; the other way is not offered after
    // it.
    return std::nullopt;
  }
  if (ask(Shown(k) + "\r\rЗавершить операцию: поставить на место все ее новые файлы?\rИзмененные после прерывания "
                     "файлы (" + std::to_string(written.size()) + ") будут заменены ее файлами.")) {
    if (ask("Вы действительно хотите завершить операцию?\r\rИзменения этих файлов пропадут:" + Lines(written) +
            "\rБудут удалены прежние файлы, замененные операцией, лежащие в папке " + k.stage + "."))
      return os::KeptChoice::Finish;
  }
  return std::nullopt;
}

}  // namespace

int SettleKeptRuns() {
  // A record is read by the kind of run that wrote it: every kind was registered at the start.
  const std::string root = DataRoot();
  // An empty data root gives an empty list without asking the engine, and so the message that
  // there is nothing to settle.
  const std::vector<os::KeptRun> kept = root.empty() ? std::vector<os::KeptRun>() : os::KeptRuns(root);
  if (kept.empty()) {
    gui::Ui().Message("Прерванных операций, оставленных для проверки, нет.", kTitle);
    return 0;
  }
  for (const os::KeptRun& k : kept) {
    const std::optional<os::KeptChoice> choice = Choose(k);
    // A run that is declined, or that fails to settle below, does not stop the loop; the later
    // ones are still asked.
    if (!choice) {
      gui::Ui().Message("Операция «" + k.kind + "» оставлена как была; ее файлы не изменялись.", kTitle);
      continue;
    }
    std::string error, aside;
    // On failure error holds the text to show. On success aside names the folder a refused run was
    // moved to, which the message below needs.
    if (!os::SettleKeptRun(root, k, *choice, &error, &aside)) {
      gui::Ui().Message(error, "Внимание");
      continue;
    }
    std::string said = "Операция «" + k.kind + "» разобрана.";
    // A refused run has only two outcomes, KeepWritten and KeepInPlace, so the inner else means
    // KeepInPlace. Its record is moved, not deleted, hence the separate closing words.
    if (!k.refusal.empty()) {
      if (*choice == os::KeptChoice::KeepWritten) {
        const auto back = FilesIn(k, {State::New, State::Aside});
        said += back.empty() ? std::string("\rПрежние файлы возвращать не пришлось: операция не заменила ни одного.")
                             : "\rВозвращены прежние файлы:" + Lines(back);
        if (const auto written = FilesIn(k, {State::Written}); !written.empty())
          said += "\rОставлены измененные после прерывания файлы:" + Lines(written);
      } else {
        said += "\rФайлы оставлены как есть.";
      }
      said += "\rЗапись операции и ее папка перенесены в папку " + aside + "; формы снова изменяются.";
      gui::Ui().Message(said, kTitle);
      continue;
    }
    if (*choice == os::KeptChoice::KeepWritten) {
      if (const auto written = FilesIn(k, {State::Written}); !written.empty())
        said += "\rОставлены измененные после прерывания файлы:" + Lines(written);
      if (const auto back = FilesIn(k, {State::New, State::Aside}); !back.empty())
        said += "\rВозвращены прежние файлы:" + Lines(back);
      said += "\rНовые файлы операции удалены.";
    } else {
      // Choose gives a run without a refusal only KeepWritten or Finish, so this branch is Finish.
      said += "\rОперация завершена: на месте ее новые файлы.";
      if (const auto written = FilesIn(k, {State::Written}); !written.empty())
        said += "\rЗаменены измененные после прерывания файлы:" + Lines(written);
    }
    said += "\rЗапись операции и ее папка удалены; формы снова изменяются.";
    gui::Ui().Message(said, kTitle);
  }
  return 0;
}

}  // namespace tamrel
