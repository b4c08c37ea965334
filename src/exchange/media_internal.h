#pragma once
// The media exchange's parts shared between its files: the messages, the medium's names, the
// institution's card, the run that the send and the receive carry on, and the record a receive
// keeps while it writes an institution's forms. Only exchange/media_*.cpp include it.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/period_catalog.h"
#include "catalog/temporaries.h"
#include "exchange/media.h"
#include "exchange/medialist.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/xbase/functions.h"
#include "ui/runprogress.h"

namespace tamrel::exchange::media_internal {

inline constexpr const char* kCR = "\r";

inline void Say(const std::string& text, const std::string& title = "") { gui::Ui().Message(text, title); }

// The medium: its names, and the entry a form's name finds there (media_medium.cpp).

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
std::string NotWritableTarget(const MediumNames& names, const std::string& path);

// A form's file on the medium, found by its name in any letter case; a link, a folder or a
// special file under the name wins over a plain one, so that it is refused by name. Two plain
// files of the name in different cases are both named (`twins`): which one is the form only
// the sender knows.
struct MediumEntry {
  os::EntryKind kind = os::EntryKind::Missing;
  std::string path;
  std::vector<std::string> twins;  // file names, sorted; empty unless there are two or more
};
MediumEntry OnMedium(const MediumNames& names, const std::string& folder, const std::string& name);

// The institution's card on the medium (media_card.cpp).

// Whether a plain file under the card's name is a card (ours or another send's): a table of the
// card's bound with its institution's fields. Anything else there is a user's own file.
bool IsCard(const std::string& path);

// Writes the card of the chosen institution into the exchange folder, made in the send's own
// work folder. A failure is a summary line.
void SendCard(const MediumNames& names, const std::string& folder, const std::string& scratch, const std::string& token,
              std::vector<std::string>& summary);

// Compares the card of the exchange folder with the chosen institution; false when the
// user stops the run, or when the card is not a table of its bound (named, nothing written):
// judged by what it is before it is read, and read once, what was judged being what is
// compared and kept.
bool CheckCard(const MediumNames& names, const std::string& folder);

// The run, the send (media_send.cpp) and the receive (media_receive.cpp).

// The working copies "sdisk.dbf" and "vrree.dbf" are scratch: copied plainly, without the
// flush to disk of a file that replaces a form.
// Made by the one create that never writes through a link left at the scratch name.
bool CopyScratch(const std::string& from, const std::string& to, std::string* error);

using CatalogRow = PeriodCatalogRow;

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
  bool MayWriteFilesOfTheSend() const;
  std::string NoFormOfThePeriod() const;

  os::LiveFolder outbox_;  // where a send makes each form before it replaces the medium's
  bool SayClosing(bool received);
};

// The record a receive keeps (media_record.cpp).

std::string ReceiveRecordPath(const std::string& folderName);

// The record reaches the disk with its folder entry, so a power cut cannot take back a record
// written, nor bring back one removed.
// at: the form the run takes next ("<name>\t<file>"), which a kill may leave received or not.
bool WriteReceiveRecord(const std::string& path, const std::string& token, const std::string& org, std::size_t forms,
                        std::size_t done, const std::string& started, const std::string& at,
                        std::string* error = nullptr);

// The temporaries a kill left of a receive record's rewrite (".PRIEM-D1.RUN.tamrel-<token>"),
// removed by whoever holds the institution; a user's "PRIEM-D1.RUN.backup" is no temporary.
void EraseRecordTemporaries(const std::string& root, const std::string& recordName);

void EraseReceiveRecord(const std::string& path);

// What a kill at a form's replacement or its making from the blank left beside it
// (".F39263.DBF.tamrel-<token>"): a full copy the rename never placed. Removed by whoever holds
// the institution, at the start or at its next receive; only the receive's own marked names go,
// never a user's copy of a form ("F1263.DBF.backup", "F1263.DBF.2026Q3").
void EraseFormTemporaries(const std::string& formsFolder);

// Tells a cut-off receive's record and removes it; the caller holds the institution.
void TellCutOffReceive(const std::string& path, const std::string& folderName);

}  // namespace tamrel::exchange::media_internal
