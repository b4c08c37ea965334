// The institution's card on the medium (REINN.DBF): written by the send with the chosen
// institution's requisites, compared by the receive with the chosen institution.
#include <optional>
#include <string_view>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/tables.h"
#include "catalog/temporaries.h"
#include "exchange/formjudge.h"
#include "exchange/media_internal.h"
#include "exchange/medialist.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel::exchange::media_internal {

namespace {

// A card value differs from the working one unless it is a leading part of it.
bool CardDiffers(const std::string& work, const std::string& card) { return Left(work, Len(card)) != card; }

std::string ReinnPath() { return GetPathFromDir(RequisitesPath()) + "REINN.DBF"; }

// The card is the running body's requisites: some tens of fields in a few records, a few KB.
constexpr long long kMaxCardBytes = 1LL << 20;

}  // namespace

bool IsCard(const std::string& path) {
  std::string bytes, why;
  if (!os::ReadPlainFile(path, kMaxCardBytes, &bytes, &why)) return false;
  if (!TableHeadFault(std::string_view(bytes).substr(0, kTableHeadBytes), static_cast<long long>(bytes.size()),
                      kMaxCardBytes)
           .empty())
    return false;
  try {
    bool bank = false, inno = false;
    for (const table::FieldDef& f : table::ReadStructure(path)) {
      bank = bank || Upper(f.name) == "BANK";
      inno = inno || Upper(f.name) == "INNO";
    }
    return bank && inno;
  } catch (const std::exception&) {
    return false;
  }
}

// The data root's working copy of the card, beside the requisites: the program's own, written
// where it is missing or holds a card; a file of that name that is no card is the user's and stays.
// Whether it was written.
bool PutWorkingCard(const std::string& from) {
  const std::string reinn = ReinnPath();
  const os::EntryKind at = os::KindAt(reinn);
  if (at != os::EntryKind::Missing && !(at == os::EntryKind::File && IsCard(reinn))) return false;
  return os::CopyFileSafe(from, reinn);
}

void SendCard(const MediumNames& names, const std::string& folder, const std::string& scratch, const std::string& token,
              std::vector<std::string>& summary) {
  WorkContext& c = Ctx();
  const std::string regim = RequisitesPath();
  const std::string reinn = os::WithSeparator(scratch) + "REINN.DBF";
  std::string error;
  if (const std::string why = NotWritableTarget(names, folder + "REINN.DBF"); !why.empty()) {
    summary.push_back("Карточка организации REINN.DBF не записана: " + why);
    return;
  }
  if (!os::FileExists(regim)) {
    // Without the running body's requisites the card holds the institution alone: a receive
    // takes no medium without a card, which tells whose forms these are.
    try {
      table::CreateTable(reinn, {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}, {"RYKORG", 'C', 40, 0},
                                 {"GLABUX", 'C', 40, 0}, {"RYKFIN", 'C', 40, 0}});
      ScopedTable t(reinn);
      if (!t || !t->AppendBlank()) throw std::runtime_error(t ? "запись не добавлена" : t.error());
      t->Commit();
    } catch (const std::exception& e) {
      summary.push_back(std::string("Карточка организации REINN.DBF не записана: ") + e.what());
      return;
    }
  } else if (!os::CopyFileSafe(os::ResolveOrSame(regim), reinn, &error)) {
    summary.push_back("Карточка организации REINN.DBF не записана: " + error);
    return;
  }
  {
    ScopedTable t(reinn);
    if (!t) {
      summary.push_back("Карточка организации REINN.DBF не записана: " + t.error());
      return;
    }
    t->GoTop();
    if (!t->Eof() && t->RLock()) {
      const long rec = t->RecNo();
      auto put = [&t](const char* field, const std::string& value) {
        const int pos = t->FieldPos(field);
        if (pos == 0 || value.empty()) return;
        const auto& def = t->Field(pos);
        t->Put(pos, Value(def.type == 'C' ? Left(value, def.length) : value));
      };
      put("BANK", c.Imma);
      put("INNO", c.ry5);
      // A consolidated report's heads are the body's, which the copy holds as REGIM.DBF does now;
      // the names the consolidation took may be older than a change under «Настройка → Реквизиты».
      if (c.CHE != 3) {
        put("RYKORG", c.ry2);
        put("GLABUX", c.ry3);
        put("RYKFIN", c.ry4);
      }
      t->Commit();
      t->Unlock(rec);
    }
  }
  if (!CopyMarked(reinn, folder + "REINN.DBF", token, &error)) {
    summary.push_back("Карточка организации REINN.DBF не записана: " + error);
    return;
  }
  PutWorkingCard(reinn);
}

bool CheckCard(const MediumNames& names, const std::string& folder) {
  WorkContext& c = Ctx();
  const MediumEntry card = OnMedium(names, folder, "REINN.DBF");
  // The card is the check of whose forms these are: a folder without one (a bare copy of an
  // institution's forms folder) would put another institution's figures in the chosen one's.
  if (card.kind == os::EntryKind::Missing) {
    Say("В папке " + folder + " нет карточки организации REINN.DBF: не известно, чьи это формы." + kCR + kCR +
        "Прием невозможен: ничего не записано. Выберите папку носителя, на который отчеты записаны передачей отчетов " +
        "на носитель (она записывает карточку).");
    return false;
  }
  auto refuse = [&card](const std::string& why) {
    Say("Карточка организации REINN.DBF на носителе " + card.path + ": " + why + "." + kCR + kCR +
        "Прием невозможен: ничего не записано.");
    return false;
  };
  if (!card.twins.empty()) return refuse("на носителе несколько ее файлов, различающихся только регистром букв");
  if (card.kind == os::EntryKind::Link) return refuse("это символическая ссылка");
  if (card.kind != os::EntryKind::File) return refuse("это папка или особый файл");
  std::string bytes, why;
  if (!os::ReadPlainFile(card.path, kMaxCardBytes, &bytes, &why)) return refuse(why);
  const long long size = static_cast<long long>(bytes.size());
  long long cap = 0;
  why = TableHeadFault(std::string_view(bytes).substr(0, kTableHeadBytes), size, kMaxCardBytes, &cap);
  if (why.empty() && size + 1 < cap)
    why = "размер " + std::to_string(size) + " байт меньше, чем по заголовку таблицы (" + std::to_string(cap - 1) + ")";
  if (!why.empty()) return refuse(why);
  // Opened from a private copy first: the working copy in MARREG is written only once it reads.
  os::LiveFolder scratch;
  const std::optional<std::string> temp = os::UsableTempFolder(&why);
  if (!temp || !scratch.Make(*temp, kMediaOutboxPrefix, &why)) return refuse("не прочитана: " + why);
  const std::string copy = scratch.folder() + "REINN.DBF";
  if (!os::WriteFileSafe(copy, bytes, &why)) return refuse("не прочитана: " + why);
  std::string bank, inno;
  {
    ScopedTable t(copy, true);
    if (!t) return refuse("не открывается: " + t.error());
    try {
      t->GoTop();
      bank = AllTrim(FieldText(*t, "BANK"));
      inno = AllTrim(FieldText(*t, "INNO"));
    } catch (const std::exception& e) {
      return refuse(std::string("не прочитана: ") + e.what());
    }
  }
  const bool working = PutWorkingCard(copy);
  const std::string imma = AllTrim(c.Imma);
  const std::string inn = AllTrim(c.ry5);
  bool mismatch = false;
  if (!inn.empty() && !inno.empty()) {
    mismatch = CardDiffers(inn, inno);
    if (!imma.empty() && !bank.empty() && imma == bank) mismatch = false;
  } else {
    mismatch = !imma.empty() && !bank.empty() && CardDiffers(imma, bank);
  }
  if (!mismatch) return true;
  const bool stop = gui::Ui().Confirm("Название в базе:      " + c.Imma + kCR + kCR + "Название на носителе:" + bank + kCR +
                                          kCR + "Прекратить копирование ?",
                                      "    ", gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question);
  if (stop) {
    if (working) os::EraseFile(ReinnPath());
    // The run ends here: the user is told it took nothing, as every other stop of the receive.
    gui::Ui().Message("Копирование прекращено: с носителя ничего не принято, формы «" + imma + "» не изменены.");
  }
  return !stop;
}

}  // namespace tamrel::exchange::media_internal
