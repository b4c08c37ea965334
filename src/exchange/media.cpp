// The media exchange: the period's forms between MARDB and a folder the user names.
// Every form is read whole from its source, matched against its target (made from the
// period's blank when missing), and written all or nothing under its record locks; what
// could not be written is named in the closing summary.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/tables.h"
#include "checks/errorcount.h"
#include "checks/files.h"
#include "checks/lastcheck.h"
#include "exchange/exchange.h"
#include "exchange/formjudge.h"
#include "exchange/media.h"
#include "exchange/medialist.h"
#include "catalog/temporaries.h"
#include "exchange/network.h"
#include "forms/blankform.h"
#include "forms/formmodel.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"

#include <cstring>
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/reclock.h"
#include "ui/runprogress.h"

namespace tamrel::exchange {

namespace {

constexpr const char* kCR = "\r";

void Say(const std::string& text, const std::string& title = "") { gui::Ui().Message(text, title); }

// The working copies "sdisk.dbf" and "vrree.dbf" are scratch: copied plainly, without the
// flush to disk of a file that replaces a form.
// Made by the one create that never writes through a link left at the scratch name.
bool CopyScratch(const std::string& from, const std::string& to, std::string* error) {
  const std::optional<std::string> src = os::Resolve(from);
  const std::optional<std::string> bytes = src ? os::ReadFile(*src) : std::nullopt;
  os::File out;
  if (bytes && out.Create(os::ResolveOrSame(to)) && out.WriteAt(0, bytes->data(), bytes->size())) return true;
  if (error) *error = "файл «" + from + "» не скопирован";
  return false;
}

// The private variables of one run, shared by name with the folder dialog.
class RunScope {
 public:
  RunScope() {
    Memvars().PushScope();
    Memvars().DeclarePrivate("vv_path", Value(ExchangeFolderStart()));
    Memvars().DeclarePrivate("KKON", Value(0));
    Memvars().DeclarePrivate("kcoli", Value(0));
  }
  ~RunScope() { Memvars().PopScope(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// Open tables are closed and the first area selected whatever way the run ends.
struct CloseAllAtEnd {
  ~CloseAllAtEnd() {
    table::Areas().CloseAll();
    table::Areas().Select(1);
  }
};

// A card value differs from the working one unless it is a leading part of it.
bool CardDiffers(const std::string& work, const std::string& card) { return Left(work, Len(card)) != card; }

std::string ReinnPath() { return GetPathFromDir(RequisitesPath()) + "REINN.DBF"; }

// The exchange folder's names, listed once for the run and kept by their upper-case spelling:
// each file the run reads or writes there is looked up among them and only it is looked at, so a
// medium holding many other files costs one walk over its names, not one per form.
class MediumNames {
 public:
  void List(const std::string& folder) {
    byName_.clear();
    for (const std::string& name : os::FolderEntryNames(folder)) byName_[Upper(name)].push_back(name);
    for (auto& [upper, names] : byName_) std::sort(names.begin(), names.end());
  }
  // The spellings of a name on the medium, sorted; empty when it is not there.
  const std::vector<std::string>& Of(const std::string& name) const {
    static const std::vector<std::string> none;
    const auto it = byName_.find(Upper(name));
    return it == byName_.end() ? none : it->second;
  }
  // The name as it lies on the medium (its exact spelling first), or as given when absent.
  std::string Spelled(const std::string& name) const {
    const std::vector<std::string>& sp = Of(name);
    if (sp.empty() || std::find(sp.begin(), sp.end(), name) != sp.end()) return name;
    return sp.front();
  }
  std::vector<std::string> All() const {
    std::vector<std::string> out;
    for (const auto& [upper, names] : byName_) out.insert(out.end(), names.begin(), names.end());
    return out;
  }

 private:
  std::map<std::string, std::vector<std::string>> byName_;
};

// Why a file of the exchange folder may not be written ("" when it may): a link or a special
// file there would carry the write to wherever it points.
// Every spelling of the name counts (a dangling link included), as the write would find one.
std::string NotWritableTarget(const MediumNames& names, const std::string& path) {
  const std::string folder = os::FolderOf(path);
  for (const std::string& name : names.Of(os::FileNameOf(path))) {
    const os::EntryKind kind = os::KindAt(folder + name);
    if (kind == os::EntryKind::Missing || kind == os::EntryKind::File) continue;
    if (kind == os::EntryKind::Link) return "в папке обмена на его месте символическая ссылка";
    return "в папке обмена на его месте папка или особый файл";
  }
  return "";
}

// A form's file on the medium, found by its name in any letter case; a link, a folder or a
// special file under the name wins over a plain one, so that it is refused by name. Two plain
// files of the name in different cases are both named (`twins`): which one is the form only
// the sender knows.
struct MediumEntry {
  os::EntryKind kind = os::EntryKind::Missing;
  std::string path;
  std::vector<std::string> twins;  // file names, sorted; empty unless there are two or more
};
MediumEntry OnMedium(const MediumNames& names, const std::string& folder, const std::string& name) {
  MediumEntry out;
  std::vector<std::string> plain;
  for (const std::string& spelled : names.Of(name)) {
    const std::string path = folder + spelled;
    const os::EntryKind kind = os::KindAt(path);
    if (kind == os::EntryKind::Missing) continue;
    if (kind == os::EntryKind::File) plain.push_back(spelled);
    if (out.kind == os::EntryKind::Missing || kind != os::EntryKind::File) out = {kind, path, {}};
    if (kind != os::EntryKind::File) return out;
  }
  if (plain.size() > 1) out.twins = plain;
  return out;
}

// Left free on the working disk beyond a received form.
constexpr long long kMediaReserveBytes = 16LL << 20;

// Why a form's file on the medium is not taken ("" when it may be copied): a link (it may
// point at any file of this computer), a special file, a file larger than a form can be or
// than its own header says, or one the working disk has no room for.
std::string JudgeMediumForm(const MediumEntry& m, const std::string& mardb) {
  if (m.kind == os::EntryKind::Link) return "это символическая ссылка";
  if (m.kind != os::EntryKind::File) return "это папка или особый файл";
  std::string head, error;
  long long size = 0;
  if (!os::ReadHead(m.path, kTableHeadBytes, &head, &size, &error)) return error;
  if (size > kMaxFormTableBytes)
    return "размер " + std::to_string(size) + " байт больше допустимого для формы (" + std::to_string(kMaxFormTableBytes) + ")";
  if (std::string why = TableHeadFault(head, size, kMaxFormTableBytes); !why.empty()) return why;
  const long long free = os::FreeBytes(os::WithoutSeparator(mardb));
  if (free >= 0 && free < size + kMediaReserveBytes)
    return "недостаточно места на диске в папке " + mardb + " (нужно " + std::to_string((size + kMediaReserveBytes) >> 20) +
           " МБ)";
  return "";
}

// A form of the medium a run cut off midway: its journal lies beside it.
bool JournalBeside(const MediumNames& names, const std::string& path) {
  return !names.Of(os::FileNameOf(path) + "-journal").empty();
}

// The card is the running body's requisites: some tens of fields in a few records, a few KB.
constexpr long long kMaxCardBytes = 1LL << 20;

// Whether a plain file under the card's name is a card (ours or another send's): a table of the
// card's bound with its institution's fields. Anything else there is a user's own file.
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

// A fixed name the send writes that stands on the medium as a user's own file: asked before it
// is replaced (No keeps it, and the send writes nothing). True when the send may go on.
bool MayReplaceUsersFile(const std::string& path, const std::string& what, const std::string& why) {
  if (gui::Ui().Confirm("В папке обмена есть файл «" + path + "», записанный не программой: это не " + what +
                            ". Передача записывает на его место " + what + " (" + why + ")." + kCR + kCR +
                            "Заменить файл «" + path + "»?",
                        "Передача отчетов на носитель", gui::ConfirmButtons::YesNo, false, gui::MsgIcon::Question))
    return true;
  Say("Файл «" + path + "» оставлен как есть. Копирование невозможно: ничего не записано." + kCR + kCR +
      "Перенесите этот файл из папки обмена или выберите другую папку.");
  return false;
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

// Writes the card of the chosen institution into the exchange folder, made in the send's own
// work folder. A failure is a summary line.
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
      put("RYKORG", c.ry2);
      put("GLABUX", c.ry3);
      put("RYKFIN", c.ry4);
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


// Compares the card of the exchange folder with the chosen institution; false when the
// user stops the run, or when the card is not a table of its bound (named, nothing written):
// judged by what it is before it is read, and read once, what was judged being what is
// compared and kept.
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

// The whole-file copy takes a table of the blank's structure only.
std::string StructureDiffers(const table::Structure& blank, const table::Structure& src) {
  if (blank.size() != src.size()) return "другое число полей (" + std::to_string(src.size()) + " вместо " +
                                         std::to_string(blank.size()) + ")";
  for (const table::FieldDef& f : blank) {
    auto it = std::find_if(src.begin(), src.end(), [&f](const table::FieldDef& s) { return Upper(s.name) == Upper(f.name); });
    if (it == src.end()) return "нет поля " + f.name;
    if (it->type != f.type || it->length != f.length || it->decimals != f.decimals)
      return "поле " + f.name + " другого типа или размера";
  }
  return "";
}

forms::FormModel::LockFn RecLockFn() {
  return [](table::WorkArea& wa, long rec) { return RECLOCK(wa, rec, 5); };
}

using CatalogRow = PeriodCatalogRow;

// The catalogue's rows with the texts this exchange works with: FAIL without spaces, NAME
// without its padding.
bool ReadCatalog(const std::string& path, std::vector<CatalogRow>& rows, std::string& error) {
  if (!ReadPeriodCatalog(path, rows, &error)) return false;
  for (CatalogRow& r : rows) {
    r.fail = AllTrim(r.fail);
    r.name = RTrim(r.name);
  }
  return true;
}

// The record a receive from a medium keeps while it writes an institution's forms one after
// the other ("PRIEM-D<code>.RUN" in the data root): a kill between two forms leaves it, and the
// next start, or the next receive into the institution, tells how far the cut-off run got. The
// run holds the institution ("RECEIVE-D<code>") while it lives, so a record found under that
// hold is a dead run's.
constexpr const char* kReceiveRecordPrefix = "PRIEM-";
constexpr const char* kReceiveRecordExt = ".RUN";

std::string ReceiveRecordPath(const std::string& folderName) {
  return os::ResolveOrSame(DataPath(kReceiveRecordPrefix + folderName + kReceiveRecordExt));
}

// The record reaches the disk with its folder entry, so a power cut cannot take back a record
// written, nor bring back one removed.
// at: the form the run takes next ("<name>\t<file>"), which a kill may leave received or not.
bool WriteReceiveRecord(const std::string& path, const std::string& token, const std::string& org, std::size_t forms,
                        std::size_t done, const std::string& started, const std::string& at,
                        std::string* error = nullptr) {
  os::ProgressRecord r;
  r.kind = kMediaReceiveKind;
  const std::string name = os::FileNameOf(path);
  const std::size_t prefix = std::strlen(kReceiveRecordPrefix), ext = std::strlen(kReceiveRecordExt);
  if (name.size() > prefix + ext) r.names = name.substr(prefix, name.size() - prefix - ext);
  r.started = started;
  r.lines = {{"org", org}, {"forms", std::to_string(forms)}, {"done", std::to_string(done)}};
  if (!at.empty()) r.lines.emplace_back("at", at);
  return WriteMarked(path, os::ProgressRecordText(r), token, error);
}

// The temporaries a kill left of a receive record's rewrite (".PRIEM-D1.RUN.tamrel-<token>"),
// removed by whoever holds the institution; a user's "PRIEM-D1.RUN.backup" is no temporary.
void EraseRecordTemporaries(const std::string& root, const std::string& recordName) {
  EraseMarkedTemporaries(root, recordName);
}

void EraseReceiveRecord(const std::string& path) { os::EraseProgressRecord(path); }

// What a kill at a form's replacement or its making from the blank left beside it
// (".F39263.DBF.tamrel-<token>"): a full copy the rename never placed. Removed by whoever holds
// the institution, at the start or at its next receive; only the receive's own marked names go,
// never a user's copy of a form ("F1263.DBF.backup", "F1263.DBF.2026Q3").
void EraseFormTemporaries(const std::string& formsFolder) { EraseMarkedTemporaries(formsFolder); }

// Tells a cut-off receive's record and removes it; the caller holds the institution.
void TellCutOffReceive(const std::string& path, const std::string& folderName) {
  // A record of the previous version (the same lines without the kind's header) reads the same.
  const std::optional<os::ProgressRecord> rec = os::ReadProgressRecord(path);
  if (!rec) return;
  const std::string started = rec->started, org = rec->Value("org"), forms = rec->Value("forms"),
                    done = rec->Value("done"), at = rec->Value("at");
  const std::string whose = AllTrim(org).empty() ? "" : " «" + AllTrim(org) + "»";
  std::string howFar = !forms.empty() && !done.empty() ? " после " + done + " из " + forms + " форм" : "";
  std::string what = "формы, принятые до перерыва, записаны, остальные остались прежними.";
  // The form the run was taking: a kill after it was written and before the record said so
  // leaves it received, so it is named rather than counted.
  if (const std::size_t tab = at.find('\t'); tab != std::string::npos && !forms.empty() && !done.empty()) {
    const long number = static_cast<long>(Val(done)) + 1;
    howFar = " на форме «" + at.substr(0, tab) + "» (" + at.substr(tab + 1) + ", " + std::to_string(number) + " из " +
             forms + ")";
    what = "формы до нее приняты, она сама принята целиком или осталась прежней, остальные остались прежними.";
  }
  Say("Прием отчетов с носителя в учреждение" + whose + " (папка DBF/" + folderName + ")" +
          (started.empty() ? "" : ", начатый " + started) + ", был прерван" + howFar + ": " + what + kCR + kCR +
          "Выполните прием отчетов с носителя снова, чтобы закончить его.",
      "Прием отчетов");
  EraseReceiveRecord(path);
}

}  // namespace

FormOutcome CarryForm(const FormJob& job) {
  FormOutcome out;
  auto refuse = [&out](const std::string& why) {
    out.refused = why;
    return out;
  };
  forms::FormModel src;
  try {
    src = forms::FormModel::Load(job.source);
  } catch (const std::exception& e) {
    return refuse(std::string("не прочитана: ") + e.what());
  }
  if (src.NPos(1) == 0) return refuse("не является таблицей отчета (нет графы N1)");
  const std::vector<long> srcRecs = VisibleRecords(src);
  out.sourceRecords = static_cast<long>(srcRecs.size());
  const bool fromBlank = !os::FileExists(job.target);
  if (fromBlank) {
    const std::optional<std::string> blank = os::Resolve(job.blank);
    if (!blank) return refuse("нет бланка " + job.blank);
    std::string error;
    if (const std::string refused = forms::BlankRefusal(job.target); !refused.empty())
      return refuse("бланк не скопирован: " + refused);
    // Made through the run's marked temporary, which the sweep of a cut-off receive knows.
    if (!CopyMarked(*blank, job.target, job.token, &error)) return refuse("бланк не скопирован: " + error);
  }

  if (job.wholeFile) {
    // Whole-file groups carry rows of their own; the table itself is checked instead, and
    // the blank's first line, which another form of the layout does not share (a received
    // one has been judged as every received table is).
    const std::optional<std::string> blank = os::Resolve(job.blank);
    if (!blank) return refuse("нет бланка " + job.blank);
    std::string why, codes;
    try {
      if (!job.received) why = StructureDiffers(table::ReadStructure(*blank), src.structure());
      if (!job.received && why.empty()) {
        const forms::FormModel form = forms::FormModel::Load(*blank);
        codes = WholeFileLineMismatch(src, srcRecs, form, VisibleRecords(form), "на носителе", job.consolidatedLines);
      }
    } catch (const std::exception& e) {
      return refuse(std::string("бланк не прочитан: ") + e.what());
    }
    if (!why.empty()) return refuse("таблица на носителе не соответствует бланку: " + why);
    if (!codes.empty()) return refuse("коды строк не совпадают, " + codes);
    // Replaced whole, as the archive replaces it: held for this run alone, never from under a
    // workplace that has it open.
    table::Workspace held;
    if (const std::string open = HoldFormAlone(held, os::ResolveOrSame(job.target)); !open.empty())
      return refuse(open + ", форма не изменена");
    std::string error;
    // Through the run's marked temporary; the rename reaches the disk with its folder entry, as
    // every other write of a form does.
    const bool copied = CopyMarked(job.source, os::ResolveOrSame(job.target), job.token, &error);
    held.CloseAll();
    if (!copied) return refuse("не записана: " + error);
    out.written = true;
    return out;
  }

  ScopedTable t(os::ResolveOrSame(job.target));
  if (!t) return refuse("не открыта: " + t.error());
  forms::FormModel tgt;
  try {
    tgt = forms::FormModel::Read(*t);
  } catch (const std::exception& e) {
    return refuse(std::string("не прочитана: ") + e.what());
  }
  const std::vector<long> tgtRecs = VisibleRecords(tgt);
  if (const std::string why = CodeMismatch(src, srcRecs, tgt, tgtRecs, job.sourceSide, fromBlank ? "в бланке" : job.targetSide);
      !why.empty())
    return refuse("коды строк не совпадают, " + why);
  const std::size_t n = std::min(srcRecs.size(), tgtRecs.size());
  // A line carries its amounts and, with them, its codes and texts (a budget code in NAME, a
  // contractor's ИНН, a date): the receiver's old ones would put the figures under another
  // line, or say what the sender's form does not. An amount column the source lacks is 0; a
  // code or text column it lacks stays the target's.
  struct Carried {
    int tp = 0, sp = 0;
    bool numeric = false, amount = false;
  };
  std::vector<Carried> carried;
  for (int tp = 1; tp <= static_cast<int>(tgt.structure().size()); ++tp) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(tp - 1)];
    if (!forms::TravelsWithLine(f)) continue;
    const bool amount = forms::LineColumnOf(f) == forms::LineColumn::Amount;
    const int sp = src.FieldPos(f.name);
    const bool same = sp > 0 && src.structure()[static_cast<std::size_t>(sp - 1)].type == f.type;
    if (!same && !amount) continue;
    carried.push_back({tp, same ? sp : 0, f.type == 'N', amount});
  }
  // A value the form's column cannot hold whole (a text longer, a figure with more decimals or
  // wider) is never cut or rounded: the form is left as it was and each such value named (the
  // first ten, and how many more). A NAME of zeros is the blank's empty slot, nothing entered:
  // a narrower one keeps the form's own.
  std::string unfit;
  std::size_t unfitCount = 0;
  const int codePos = src.FieldPos("KODSTR");
  auto why = [&](std::size_t k, const Carried& col) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
    return col.numeric ? forms::WhyNotWhole(f, src.Num(srcRecs[k], col.sp))
                       : forms::WhyNotWhole(f, src.Text(srcRecs[k], col.sp));
  };
  auto zeroSlot = [&](std::size_t k, const Carried& col) {
    const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
    return !col.numeric && forms::LineColumnOf(f) == forms::LineColumn::Name &&
           forms::IsZeroSlot(AllTrim(src.Text(srcRecs[k], col.sp)));
  };
  for (std::size_t k = 0; k < n; ++k) {
    for (const Carried& col : carried) {
      if (col.sp == 0) continue;
      const table::FieldDef& f = tgt.structure()[static_cast<std::size_t>(col.tp - 1)];
      const std::string said = why(k, col);
      if (said.empty() || zeroSlot(k, col)) continue;
      if (++unfitCount > 10) continue;
      const std::string code = codePos ? AllTrim(src.Text(srcRecs[k], codePos)) : std::string();
      const std::string value =
          col.numeric ? AllTrim(Str(src.Num(srcRecs[k], col.sp), 40,
                                    src.structure()[static_cast<std::size_t>(col.sp - 1)].decimals))
                      : RTrim(src.Text(srcRecs[k], col.sp));
      unfit += std::string(unfit.empty() ? "" : "; ") +
               (code.empty() ? "строка без кода (запись " + std::to_string(srcRecs[k]) + ")" : "строка " + code) + ", графа " + f.name + " — " +
               value + said;
    }
  }
  if (unfitCount > 10) unfit += "; … и еще " + std::to_string(unfitCount - 10);
  if (!unfit.empty()) return refuse("значения не помещаются в графы формы, форма не изменена: " + unfit);
  for (std::size_t k = 0; k < n; ++k) {
    for (const Carried& col : carried) {
      if (col.sp > 0 && zeroSlot(k, col) && !why(k, col).empty()) continue;
      if (col.numeric) tgt.SetNum(tgtRecs[k], col.tp, col.sp > 0 ? src.Num(srcRecs[k], col.sp) : 0.0);
      else tgt.SetText(tgtRecs[k], col.tp, RTrim(src.Text(srcRecs[k], col.sp)));
    }
  }
  out.surplusTarget = tgtRecs.size() > n ? static_cast<long>(tgtRecs.size() - n) : 0;
  out.droppedSource = srcRecs.size() > n ? static_cast<long>(srcRecs.size() - n) : 0;
  const forms::FormModel::WriteResult w = tgt.Write(*t, RecLockFn(), 5);
  if (w.refusedRecord > 0)
    return refuse("запись " + std::to_string(w.refusedRecord) + " занята, форма не изменена");
  if (!w.ok) return refuse("ошибка записи: " + w.error);
  out.written = true;
  return out;
}

namespace {

// A run starts only for a chosen institution and period (a run over the whole catalogue only
// in an opened period); a whole send only after a full check that found no error, with every
// form of the period opened.
bool MayExchange(int NABB, bool byChoice) {
  WorkContext& c = Ctx();
  if (c.Imma == "Организация не выбрана") {
    Say(std::string("Организация не выбрана") + kCR + kCR + "Запись невозможна");
    return false;
  }
  if (c.nam_peri == "Период не выбран" || c.nKvart == 0) {
    Say(std::string("Не выбран период отчета") + kCR + kCR + "Запись невозможна");
    return false;
  }
  if (NABB == 1 && c.CHE == 3) {
    Say(std::string("Некорректное действие") + kCR + kCR + "Прием сводных отчетов не предусмотрен");
    return false;
  }
  if (NABB == 2 && c.CHE == 3) {
    c.MARDB = KindFolder(c.nKvart, c.NUFA);
    if (c.NUFA == 0) {
      Say("Не определен вид сводного отчета");
      return false;
    }
  }
  // The sender's ИНН is judged as the network send judges it, whole or by choice.
  if (NABB == 2) {
    if (const std::string refusal = SenderInnRefusal(); !refusal.empty()) {
      Say(refusal);
      return false;
    }
  }
  if (!byChoice) {
    if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
      Say(c.nam_peri);
      return false;
    }
    if (NABB == 2) {
      // A consolidated kind has no error count of its own.
      if (c.CHE != 3) {
        const int errors = ReadCurKolErrors();
        if (errors == 99) {
          Say(std::string("Сначала выполните Полную проверку отчета. ") + kCR + "Отправка отчетов невозможна.");
          return false;
        }
        if (errors > 0) {
          Say(std::string("В отчете есть ошибки! ") + kCR + "Отправка отчетов невозможна.");
          return false;
        }
      }
      if (const auto missing = checks::MissingForms(); !missing.empty()) {
        Say(c.Imma + kCR + kCR + "Не удалось отправить отчеты!" + kCR + kCR + "Открыты не все отчеты!" + kCR +
                checks::MissingFormsText(missing),
            "ОШИБКА");
        return false;
      }
      // Its own last check is said before it goes: no stored count decides it.
      if (c.CHE == 3) Say(c.Imma + kCR + kCR + checks::ConsolidatedCheckText(c.MARDB));
    }
  }
  return true;
}

// Whether an exchange folder is, or reaches into, the folders that hold the data: the data
// root itself or one holding it, or a folder in its forms (DBF) or its blanks and catalogues
// (WED). A receive from an institution's folder would take its figures as the chosen one's, a
// send into it would overwrite them. Other folders of the root (the demo's medium) are media.
bool HoldsDataFolders(const std::string& folder) {
  const std::string root = DataRoot();
  if (!root.empty() &&
      (os::FolderWithin(root, folder) || os::FolderWithin(folder, root + "DBF") || os::FolderWithin(folder, root + "WED")))
    return true;
  // Another data root's folders are as much another's forms: a root is known by its DBF and WED
  // folders with its start-up table, its requisites or a period's catalogue beside them.
  auto isDataRoot = [](const std::string& at) {
    const std::optional<std::string> dbf = os::Resolve(at + "DBF"), wed = os::Resolve(at + "WED");
    if (!dbf || !wed || !os::FolderExists(*dbf) || !os::FolderExists(*wed)) return false;
    return os::Resolve(at + "PUTI.DBF") || os::Resolve(at + "REGIM.DBF") ||
           !os::ListFolder(os::WithSeparator(*wed), "OTHE*.DBF", os::ListKind::Files).empty();
  };
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = fs::weakly_canonical(fs::path(os::ResolveOrSame(folder)), ec);
  if (ec) return false;
  for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
    const std::string here = os::WithSeparator(at.string());
    if (isDataRoot(here) &&
        (depth == 0 || os::FolderWithin(folder, here + "DBF") || os::FolderWithin(folder, here + "WED")))
      return true;
    if (at == at.parent_path()) break;
    at = at.parent_path();
  }
  return false;
}

// The exchange folder the user names, resolved; false when the user cancels or the folder
// is not there.
bool AskFolder(int NABB, std::string& folder) {
  folder = AllTrim(VVESTI_PUT(NABB == 1 ? "Принимаем с носителя" : "Записываем на носитель"));
  if (Memvars().GetNum("KKON") == 1) return false;
  folder = os::WithSeparator(os::NormalizeSeparators(folder));
  if (!os::FolderExists(folder)) {
    Say("Папка " + folder + " не найдена." + kCR + kCR + "Копирование невозможно.");
    return false;
  }
  folder = os::WithSeparator(os::ResolveOrSame(folder));
  if (HoldsDataFolders(folder)) {
    Say("Папка обмена не может быть папкой данных, ее папкой форм или бланков (DBF, WED) или лежать в них, а также " +
        std::string("содержать папку данных: «") + folder + "»." + kCR + kCR +
        "Копирование невозможно. Выберите папку носителя.");
    return false;
  }
  RememberExchangeFolder(folder);
  return true;
}

// The forms of the run: the whole catalogue, or the chosen items by record number (an item
// the catalogue lacks is a summary line). False when the catalogue cannot be read.
bool RowsToCarry(const std::vector<std::string>* chosen, std::vector<CatalogRow>& rows,
                 std::vector<std::string>& summary) {
  const bool byChoice = chosen != nullptr;
  const std::string catalogPath = CatalogPath();
  std::vector<CatalogRow> catalog;
  std::string error;
  if (!ReadCatalog(catalogPath, catalog, error)) {
    Say(CatalogueFault(catalogPath, error));
    return false;
  }
  if (!byChoice) {
    rows = catalog;
  } else {
    for (const std::string& item : *chosen) {
      const long rec = static_cast<long>(Val(Left(item, 3)));
      auto it = std::find_if(catalog.begin(), catalog.end(), [rec](const CatalogRow& r) { return r.rec == rec; });
      if (it == catalog.end()) {
        summary.push_back("Отчет " + AllTrim(item) + ": нет такой строки в справочнике отчетов");
        continue;
      }
      rows.push_back(*it);
    }
  }
  return true;
}

// The file names of a catalogue row's form in the run.
struct FormFiles {
  std::string IMA;       // the period's file of the form
  std::string IMAOB;     // the catalogue's name, the blank's file
  std::string inFolder;  // the form in the exchange folder
  std::string inMardb;   // the form in the institution's folder
};

// What is done with one row's form, under the run's progress window.
using FormStep = std::function<void(const CatalogRow&, RunProgress&)>;

// One run of the exchange once its folder and forms are known: receive or send the forms one
// by one, then the closing summary.
struct MediaRun {
  bool byChoice = false;             // chosen items rather than the whole catalogue
  std::string folder;                // the exchange folder, resolved, with a separator
  std::string mardb;                 // the institution's forms folder, with a separator
  std::vector<CatalogRow> rows;
  std::vector<std::string> summary;  // lines of the closing message
  int kcoli = 0;                     // forms written
  int onMedium = 0;                  // forms of the run the medium holds, written or not
  bool stopped = false;              // the user stopped the run midway
  // The medium's inventory: the send's forms written, as they go on the done one; the receive
  // takes only the forms a done one names (none when the medium has none: an older version's).
  std::vector<MediumList::Form> sent;
  bool listed = false;
  std::vector<std::string> listedForms;  // upper case
  MediumList earlier;                    // a send's: the inventory the medium held before it
  os::FolderHold medium;                 // the exchange folder, for this run alone
  MediumNames names;                     // its names, listed once the run holds it
  os::RunHold institution;               // the institution's forms, as its receive holds them
  std::string token = NewRunToken();     // marks the run's temporaries beside what it replaces

  // Before anything is written: the begun inventory of a send (false: the medium is not
  // written), the completeness of a medium to receive from (false: what is missing was named).
  bool Hold(bool receiving);
  bool MakeOutbox();
  bool BeginSend();
  bool MediumWhole();
  bool Receive();
  bool Send();
  std::string OutboxFolder() const { return outbox_.folder(); }

 private:
  void ForEachForm(const std::string& title, const FormStep& carry);
  FormFiles TakeUp(const CatalogRow& row) const;
  FormJob JobFor(const CatalogRow& row, const std::string& IMAOB, const std::string& source, const std::string& target,
                 bool received) const;
  void ReceiveForm(const CatalogRow& row, RunProgress& progress);
  void SendForm(const CatalogRow& row, RunProgress& progress, const std::string& outbox);
  void Tally(const CatalogRow& row, const std::string& IMAOB, const std::string& named, const FormOutcome& r,
             bool received);
  void SendPeriodFiles();
  std::string NoFormOfThePeriod() const;

  os::LiveFolder outbox_;  // where a send makes each form before it replaces the medium's
  bool SayClosing(bool received);
};

// Every row's form in turn under one progress window until the user stops the run; a row
// without a bare file name of a form is passed over.
void MediaRun::ForEachForm(const std::string& title, const FormStep& carry) {
  RunProgress progress(title, static_cast<double>(rows.size()));
  for (const CatalogRow& row : rows) {
    if (progress.StopRequested()) {
      stopped = true;
      break;
    }
    if (row.fail.size() <= 4 || !CheckBareFileName(row.fail, "справочник отчетов")) {
      progress.Step();
      continue;
    }
    carry(row, progress);
    progress.Step();
  }
}

// Makes the row's form the current one and names its files.
FormFiles MediaRun::TakeUp(const CatalogRow& row) const {
  WorkContext& c = Ctx();
  const std::string stem = Left(row.fail, Len(row.fail) - 4);
  const std::string IMA = PeriodFileName(stem, ".DBF");
  const std::string IMAOB = row.fail;
  c.IMA = IMA;
  c.IZZ = row.name;
  c.grupa = static_cast<int>(row.gruppa);
  const std::string inFolder = folder + names.Spelled(IMA);
  const std::string inMardb = os::ResolveOrSame(mardb + IMA);
  return {IMA, IMAOB, inFolder, inMardb};
}

// The carry of a row's form; a received one is held to its blank's lines.
FormJob MediaRun::JobFor(const CatalogRow& row, const std::string& IMAOB, const std::string& source,
                         const std::string& target, bool received) const {
  WorkContext& c = Ctx();
  FormJob job;
  job.source = source;
  job.target = target;
  job.blank = BlankFolder() + IMAOB;
  // A form whose lines are its own travels whole on every path, by choice too: written line by
  // line into the blank's, its added lines (the 0503769 details) would be lost.
  const forms::FormProperties props = forms::PropertiesOf(static_cast<int>(row.gruppa), c.GODD, c.MEDIKI);
  job.wholeFile = props.carriedWhole;
  job.received = received;
  job.sourceSide = received ? "на носителе" : "в форме учреждения";
  job.targetSide = received ? "в форме учреждения" : "на носителе";
  job.ownLines = props.lines == forms::LineIdentity::OwnLines;
  job.consolidatedLines = props.consolidatedLines;
  job.token = token;
  return job;
}

// The outcome of one carried form: a refusal is a summary line, a written form is counted
// and its warnings told.
void MediaRun::Tally(const CatalogRow& row, const std::string& IMAOB, const std::string& named, const FormOutcome& r,
                     bool received) {
  WorkContext& c = Ctx();
  gui::UiPort& ui = gui::Ui();
  if (!r.refused.empty()) {
    summary.push_back(named + r.refused);
  } else {
    ++kcoli;
    const bool quiet =
        !byChoice && forms::PropertiesOf(static_cast<int>(row.gruppa), c.GODD, c.MEDIKI).quietSurplus;
    if (!quiet)
      for (long i = 0; i < r.surplusTarget; ++i)
        ui.Message(std::string("ВНИМАНИЕ!") + kCR + kCR + "Форма " + IMAOB + kCR + kCR +
                   "на носителе содержит меньше строк, чем нужно.");
    // A received form has its blank's lines: only a shorter form of the institution drops some.
    if (r.droppedSource > 0)
      summary.push_back(named + (received ? "в форме учреждения меньше строк, чем в бланке"
                                          : "на носителе больше строк, чем в бланке") +
                        "; не приняты строки: " + std::to_string(r.droppedSource));
    if (byChoice && row.kod == 1 && c.nKvart == 4 && c.GODD == 2007 && r.sourceRecords > 59)
      ui.Message("ВНИМАНИЕ!" + std::string(kCR) + "Форма " + IMAOB + kCR + "выполнена на устаревшем бланке" + kCR +
                 "прием произведен неверно.");
  }
}

// The closing message: the forms written, the summary lines, and whether the run was stopped.
bool MediaRun::SayClosing(bool received) {
  std::string text = std::string("Копирование окончено.") + kCR + kCR + "Записано отчетов - " + std::to_string(kcoli) + kCR +
                     (received ? "из папки " : "в папку ") + folder;
  if (stopped) summary.push_back("Копирование прервано: остальные отчеты не обработаны.");
  for (const std::string& line : summary) text += std::string(kCR) + kCR + line;
  // Whose forms were written, in the box's title: on a medium of several institutions' forms the
  // count alone does not say which institution's went.
  const WorkContext& c = Ctx();
  Say(text, std::string(received ? "Прием отчетов с носителя: " : "Передача отчетов на носитель: ") + AllTrim(c.Imma));
  return !stopped;
}

// Receiving one form: the medium's file is judged by what it is before a byte of it is
// copied, then carried from a working copy into the institution's form.
void MediaRun::ReceiveForm(const CatalogRow& row, RunProgress& progress) {
  const auto [IMA, IMAOB, inFolder, inMardb] = TakeUp(row);
  FormJob job = JobFor(row, IMAOB, inFolder, inMardb, true);
  if (os::FileExists(inMardb)) CopyScratch(inMardb, mardb + "vrree.dbf", nullptr);
  // The medium's entry of the name as it lies there, a link not followed.
  const MediumEntry entry = OnMedium(names, folder, IMA);
  if (entry.kind == os::EntryKind::Missing) return;
  ++onMedium;
  progress.SetText("Копирую " + row.name);
  const std::string named = "Форма " + IMAOB + " (" + AllTrim(row.name) + "): ";
  if (listed && std::find(listedForms.begin(), listedForms.end(), Upper(IMA)) == listedForms.end()) {
    summary.push_back(named + "на носителе есть, но последней передачей не записана (ее нет в описи " + kMediumList +
                      "); не принята");
    return;
  }
  const std::string sdisk = mardb + "sdisk.dbf";
  if (!entry.twins.empty()) {
    std::string twins;
    for (std::size_t i = 0; i < entry.twins.size(); ++i)
      twins += (i == 0 ? "" : i + 1 == entry.twins.size() ? " и " : ", ") + entry.twins[i];
    summary.push_back(named + "на носителе несколько файлов формы, различающихся только регистром букв: " + twins +
                      "; не принята");
    return;
  }
  // The medium is only read: a form a run cut off midway there is not put back (that
  // would write the medium) but left out, named.
  if (entry.kind == os::EntryKind::File && JournalBeside(names, entry.path)) {
    summary.push_back(named + "на носителе записана не полностью " + "(рядом лежит ее журнал " +
                      os::FileNameOf(entry.path) + "-journal); не принята");
    return;
  }
  std::string copyError;
  // Judged by what it is, its size and its header before a byte of it is copied.
  if (const std::string why = JudgeMediumForm(entry, mardb); !why.empty()) {
    summary.push_back(named + "файл на носителе " + entry.path + ": " + why + "; не принята");
    return;
  }
  if (!os::CopyPlainFile(entry.path, sdisk, kMaxFormTableBytes, &copyError)) {
    summary.push_back(named + "файл на носителе " + entry.path + " не прочитан: " + copyError);
    return;
  }
  // The one judgement of a received table, the archive's; only a shorter table is taken here,
  // written line by line into the institution's form. Stored with its live lines only.
  std::string why = JudgeReceivedTable(sdisk, job.blank, job.ownLines, kMediumPath, job.consolidatedLines);
  if (why.empty()) table::PackLiveRecords(sdisk, &why);
  if (!why.empty()) {
    for (std::size_t at; (at = why.find(sdisk)) != std::string::npos;) why.replace(at, sdisk.size(), entry.path);
    summary.push_back(named + "файл на носителе " + entry.path + ": " + why + "; не принята");
    return;
  }
  job.source = sdisk;
  const table::RunLabel formLabel("", AllTrim(row.name));
  FormOutcome r = CarryForm(job);
  // The user knows the medium's file, not the working copy.
  for (std::size_t at; (at = r.refused.find(sdisk)) != std::string::npos;)
    r.refused.replace(at, sdisk.size(), entry.path);
  Tally(row, IMAOB, named, r, true);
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

// One exchange of an institution, and of a medium, at a time: two sends into one folder would
// leave forms of both under one inventory, a send during a receive of the institution would send
// its forms half old, half new. The medium is held by a lock on its folder; the institution as
// its network receive holds it, a network receive of it cut off midway being settled first (left
// unsettled, held elsewhere or written into since, it keeps this run out, named).
bool MediaRun::Hold(bool receiving) {
  const std::string tail = std::string(kCR) + kCR + (receiving ? "Формы учреждения не изменены." : "Копирование невозможно.");
  if (medium.Take(os::WithoutSeparator(folder)) == os::FolderHold::Result::Busy) {
    Say("С папкой обмена " + folder + " уже выполняется прием или передача отчетов (на другом рабочем месте или в " +
        "другом окне программы). Повторите позже." + tail);
    return false;
  }
  const std::string runName = ReceiveRunName(mardb);
  if (!os::IsRunName(runName)) return true;
  const std::string root = os::WithoutSeparator(os::ResolveOrSame(DataRoot()));
  std::vector<os::SwapRecovery> settled;
  std::string why;
  os::RunHold::Refusal refusal = os::RunHold::Refusal::None;
  if (!institution.TakeSettled(root, runName, &settled, &why, &refusal)) {
    if (refusal == os::RunHold::Refusal::Live)
      why = Ctx().CHE == 3 ? "Сводный отчет сейчас формируется или передается на другом рабочем месте или в другом "
                             "окне программы. Повторите позже."
                           : HeldInstitutionWords(mardb);
    Say(why + tail);
    return false;
  }
  for (const os::SwapRecovery& r : settled) Say(os::DescribeSwapRecovery(r));
  // Any other run over the institution's forms left unsettled (a carry to new blanks).
  if (const std::string other = os::UnsettledRunOver(root, mardb); !other.empty()) {
    Say(other + tail);
    return false;
  }
  return true;
}

bool MediaRun::Receive() {
  const std::string runName = ReceiveRunName(mardb);
  // Held: a record left is a dead run's, told before this run keeps its own.
  const std::string folderName = os::FileNameOf(os::WithoutSeparator(mardb));
  if (os::IsRunName(runName)) EraseFormTemporaries(mardb);
  const std::string record = os::IsRunName(runName) ? ReceiveRecordPath(folderName) : std::string();
  if (!record.empty() && os::FileExists(record)) TellCutOffReceive(record, folderName);
  const std::string started = os::StartedText();
  auto at = [&](std::size_t k) {
    if (k >= rows.size()) return std::string();
    const CatalogRow& row = rows[k];
    return AllTrim(row.name) + "\t" +
           (row.fail.size() > 4 ? PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF") : row.fail);
  };
  if (!record.empty()) {
    EraseRecordTemporaries(os::FolderOf(record), os::FileNameOf(record));
    std::string error;
    // Without its record a cut-off receive would go untold: nothing is written.
    if (!WriteReceiveRecord(record, token, Ctx().Imma, rows.size(), 0, started, at(0), &error)) {
      Say("Не удалось записать файл хода приема " + record + ": " + error + std::string(kCR) + kCR +
          "Формы учреждения не изменены.");
      return false;
    }
  }
  bool recordFailed = false;
  const table::RunLabel label("прием отчетов с носителя");
  ForEachForm("Прием отчетов", [&](const CatalogRow& row, RunProgress& progress) {
    ReceiveForm(row, progress);
    const std::size_t done = static_cast<std::size_t>(&row - rows.data()) + 1;
    if (!record.empty() && done < rows.size() && !recordFailed) {
      std::string error;
      if (!WriteReceiveRecord(record, token, Ctx().Imma, rows.size(), done, started, at(done), &error)) {
        recordFailed = true;
        summary.push_back("Файл хода приема " + record + " не обновлен: " + error +
                          " (если прием прервется, при следующем запуске будет названо меньше принятых форм)");
      }
    }
  });
  if (!record.empty()) EraseReceiveRecord(record);
  Memvars().Set("kcoli", Value(kcoli));
  if (onMedium == 0 && !stopped && !rows.empty()) summary.push_back(NoFormOfThePeriod());
  return SayClosing(true);
}

// Why a receive found none of its forms on the medium: the medium's forms of another period are
// named (a medium of the previous quarter), else that it holds none.
std::string MediaRun::NoFormOfThePeriod() const {
  const std::string tag = Upper(PeriodTag());
  std::set<std::string> stems;
  std::string example;
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string stem = Left(row.fail, Len(row.fail) - 4);
    stems.insert(Upper(stem));
    if (example.empty()) example = PeriodFileName(stem, ".DBF");
  }
  std::vector<std::string> other;
  for (const std::string& name : names.All()) {
    const std::string u = Upper(name);
    if (u.size() < 8 || u.compare(u.size() - 4, 4, ".DBF") != 0) continue;
    const std::string t = u.substr(u.size() - 7, 3);
    if (t == tag || !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (stems.count(u.substr(0, u.size() - 7))) other.push_back(name);
  }
  const std::string period = "«" + AllTrim(Ctx().nam_peri) + "» (файлов вида " + example + ")";
  if (other.empty()) return "На носителе нет ни одной формы выбранного периода " + period + ".";
  std::string list;
  for (std::size_t i = 0; i < other.size() && i < 10; ++i) list += (i ? ", " : "") + other[i];
  if (other.size() > 10) list += " и еще " + std::to_string(other.size() - 10);
  return "На носителе нет форм выбранного периода " + period + ", на нем формы другого периода: " + list +
         ". Выберите в программе период этих форм или другой носитель.";
}

// The done inventory of the forms a send wrote.
MediumList DoneList(const std::vector<MediumList::Form>& sent) {
  MediumList done;
  done.present = done.readable = done.done = true;
  done.forms = sent;
  return done;
}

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
      !MayReplaceUsersFile(list, "опись носителя " + std::string(kMediumList),
                           "по ней прием проверяет, все ли формы записаны"))
    return false;
  const std::string card = folder + names.Spelled("REINN.DBF");
  if (os::KindAt(card) == os::EntryKind::File && !IsCard(card) &&
      !MayReplaceUsersFile(card, "карточка организации REINN.DBF", "по ней прием узнает, чьи это формы"))
    return false;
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

// Whether the medium holds every form its send wrote, judged before anything is written: a send
// cut off, or a form lost since, is named and nothing is taken.
// A data root's forms folder copied bare (named DBF, or holding the institutions' D<n> folders):
// no medium holds either, and its forms would be taken as the chosen institution's.
bool LooksLikeFormsFolder(const MediumNames& names, const std::string& folder) {
  if (Upper(os::FileNameOf(os::WithoutSeparator(folder))) == "DBF") return true;
  for (const std::string& name : names.All()) {
    const std::string u = Upper(name);
    if (u.size() < 2 || u.size() > 6 || u[0] != 'D' ||
        !std::all_of(u.begin() + 1, u.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (OnMedium(names, folder, name).kind == os::EntryKind::Folder) return true;
  }
  return false;
}

bool MediaRun::MediumWhole() {
  const MediumList list = ReadMediumList(folder);
  if (!list.present && OnMedium(names, folder, "REINN.DBF").kind == os::EntryKind::Missing &&
      LooksLikeFormsFolder(names, folder)) {
    Say("Папка " + folder + " похожа на папку форм (DBF) другой папки данных, а не на носитель: на ней нет ни описи " +
        std::string(kMediumList) + ", ни карточки организации REINN.DBF." + kCR + kCR +
        "Прием невозможен: ничего не записано. Выберите папку носителя.");
    return false;
  }
  if (!list.present) return true;  // an older version's medium, taken as it always was
  const std::string refused = std::string(kCR) + kCR + "Прием невозможен: ничего не записано. Повторите передачу " +
                              "отчетов на этот носитель.";
  if (!list.fault.empty()) {
    Say("Опись носителя " + list.path + ": " + list.fault + "." + refused);
    return false;
  }
  if (!list.readable) {
    Say("Опись носителя " + list.path + " не читается (повреждена)." + refused);
    return false;
  }
  // The forms of this run the inventory names, and those of them the medium lacks.
  std::vector<std::string> missing;
  for (const CatalogRow& row : rows) {
    if (row.fail.size() <= 4 || !os::IsBareFileName(row.fail)) continue;
    const std::string IMA = PeriodFileName(Left(row.fail, Len(row.fail) - 4), ".DBF");
    for (const MediumList::Form& f : list.forms) {
      if (Upper(f.name) != Upper(IMA)) continue;
      const MediumEntry m = OnMedium(names, folder, IMA);
      const long long size = m.kind == os::EntryKind::File ? os::FileSize(m.path).value_or(-2) : -2;
      if (size == -2) missing.push_back(row.fail + " (" + AllTrim(row.name) + ")");
      else if (list.done && f.size >= 0 && size != f.size)
        missing.push_back(row.fail + " (" + AllTrim(row.name) + ": на носителе не тот размер файла, что записан)");
      listedForms.push_back(Upper(IMA));
    }
  }
  std::string lines;
  for (const std::string& n : missing) lines += std::string(kCR) + n;
  if (!list.done) {
    Say("Передача отчетов на этот носитель не была завершена (прервана): опись " + std::string(kMediumList) +
        " не дописана, формы на носителе могут быть от разных передач." +
        (missing.empty() ? std::string() : std::string(kCR) + kCR + "Не записаны формы:" + lines) + refused);
    return false;
  }
  if (!missing.empty()) {
    Say("На носителе нет форм, записанных на него при передаче:" + lines + refused);
    return false;
  }
  listed = true;
  return true;
}

}  // namespace

bool RunMediaExchange(int NABB, const std::vector<std::string>* chosen) {
  WorkContext& c = Ctx();
  const bool byChoice = chosen != nullptr;
  RunScope scope;
  CloseAllAtEnd closer;
  Memvars().DeclarePublic("NAB");
  Memvars().Set("NAB", Value(NABB));
  if (!MayExchange(NABB, byChoice)) return false;

  MediaRun run;
  run.byChoice = byChoice;
  if (!AskFolder(NABB, run.folder)) return false;
  run.mardb = os::WithSeparator(c.MARDB);
  // The forms are known before the medium is written or read: a send marks it begun first, a
  // receive finds out what it lacks before the card is asked about.
  if (!run.Hold(NABB == 1)) return false;
  run.names.List(run.folder);
  if (!RowsToCarry(chosen, run.rows, run.summary)) return false;
  if (NABB == 2) {
    run.earlier = ReadMediumList(run.folder);
    if (!run.MakeOutbox() || !run.BeginSend()) return false;
    SendCard(run.names, run.folder, run.OutboxFolder(), run.token, run.summary);
  }
  if (NABB == 1 && (!run.MediumWhole() || !CheckCard(run.names, run.folder))) return false;
  return NABB == 1 ? run.Receive() : run.Send();
}

bool CheckInterruptedMediaReceive() { return SettleMediaReceiveRecords(DataRoot()); }

bool IsMediaReceiveRecordName(const std::string& fileName) {
  const std::string u = Upper(fileName), prefix = kReceiveRecordPrefix, ext = kReceiveRecordExt;
  return u.size() > prefix.size() + ext.size() && u.compare(0, prefix.size(), prefix) == 0 &&
         u.compare(u.size() - ext.size(), ext.size(), ext) == 0;
}

bool SettleMediaReceiveRecords(const std::string& root) {
  if (root.empty() || !os::FolderExists(root)) return false;
  const std::string at = os::WithSeparator(os::ResolveOrSame(root));
  bool told = false;
  const std::string prefix = kReceiveRecordPrefix, ext = kReceiveRecordExt;
  // Records, and temporaries of records a kill cut off before their first rename.
  std::set<std::string> names;
  for (const std::string& name : os::FolderEntryNames(at)) {
    const std::string of = TargetOfMarkedTemporary(name);
    if (IsMediaReceiveRecordName(name)) names.insert(name);
    else if (IsMediaReceiveRecordName(of)) names.insert(of);
  }
  for (const std::string& name : names) {
    const std::string folderName = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    os::RunHold institution;
    // Not the program's name, or a receive going on at another workplace: not told here.
    if (!institution.Take(os::WithoutSeparator(at), ReceiveRunName(folderName))) continue;
    if (os::FileExists(at + name)) {
      TellCutOffReceive(at + name, folderName);
      told = true;
      if (os::IsBareFileName(folderName)) {
        if (const std::optional<std::string> forms = os::Resolve(at + "DBF/" + folderName)) EraseFormTemporaries(*forms);
      }
    }
    // A rewrite of the record the kill cut off: its temporary beside it.
    EraseRecordTemporaries(at, name);
  }
  return told;
}

int PRIEM(int NABB) {
  RunMediaExchange(NABB, nullptr);
  return 0;
}

bool PRIEM_VIB(int NABB, const std::vector<std::string>& aOTH) { return RunMediaExchange(NABB, &aOTH); }

}  // namespace tamrel::exchange
