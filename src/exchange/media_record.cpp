// The record a receive from a medium keeps, and the settle of one a cut-off run left.
#include <cstring>
#include <optional>
#include <set>

#include "catalog/paths.h"
#include "catalog/temporaries.h"
#include "exchange/exchange.h"
#include "exchange/media_internal.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "platform/xbase/functions.h"

namespace tamrel::exchange {

namespace {

// The record a receive from a medium keeps while it writes an institution's forms one after
// the other ("PRIEM-D<code>.RUN" in the data root): a kill between two forms leaves it, and the
// next start, or the next receive into the institution, tells how far the cut-off run got. The
// run holds the institution ("RECEIVE-D<code>") while it lives, so a record found under that
// hold is a dead run's.
constexpr const char* kReceiveRecordPrefix = "PRIEM-";
constexpr const char* kReceiveRecordExt = ".RUN";

const std::vector<std::string> kReceiveRecordKeys = {"org", "forms", "done", "at"};

// Whether a record read is one a receive writes (of this version or the previous one).
bool IsReceiveRecord(const os::ProgressRecord& r) {
  return os::IsRecordOfKind(r, kMediaReceiveKind, kReceiveRecordKeys) && !r.Value("forms").empty();
}

}  // namespace

namespace media_internal {

std::string ReceiveRecordPath(const std::string& folderName) {
  return os::ResolveOrSame(DataPath(kReceiveRecordPrefix + folderName + kReceiveRecordExt));
}

bool WriteReceiveRecord(const std::string& path, const std::string& token, const std::string& org, std::size_t forms,
                        std::size_t done, const std::string& started, const std::string& at,
                        std::string* error) {
  os::ProgressRecord r;
  r.kind = kMediaReceiveKind;
  const std::string name = os::FileNameOf(path);
  const std::size_t prefix = std::strlen(kReceiveRecordPrefix), ext = std::strlen(kReceiveRecordExt);
  if (name.size() > prefix + ext) r.names = name.substr(prefix, name.size() - prefix - ext);
  r.started = started;
  r.lines = {{"org", org}, {"forms", std::to_string(forms)}, {"done", std::to_string(done)}};
  if (!at.empty()) r.lines.emplace_back("at", at);
  // A user's file under the record's name is never written over: the receive does not go on.
  if (const std::string why = os::WhyNotRecordPlace(path, kMediaReceiveKind, kReceiveRecordKeys); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  return WriteMarked(path, os::ProgressRecordText(r), token, error);
}

void EraseRecordTemporaries(const std::string& root, const std::string& recordName) {
  EraseMarkedTemporaries(root, recordName);
}

void EraseReceiveRecord(const std::string& path) { os::EraseProgressRecord(path, kMediaReceiveKind, kReceiveRecordKeys); }

void EraseFormTemporaries(const std::string& formsFolder) { EraseMarkedTemporaries(formsFolder); }

void TellCutOffReceive(const std::string& path, const std::string& folderName) {
  // A record of the previous version (the same lines without the kind's header) reads the same.
  const std::optional<os::ProgressRecord> rec = os::ReadProgressRecord(path);
  if (!rec || !IsReceiveRecord(*rec)) return;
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

}  // namespace media_internal

using media_internal::EraseFormTemporaries;
using media_internal::EraseRecordTemporaries;
using media_internal::TellCutOffReceive;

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
    // A file of the record's name that does not read as one ("PRIEM-D1.RUN" of the user's) is
    // kept and no run told; with no temporary of a rewrite beside it, nothing is touched.
    const std::optional<os::ProgressRecord> rec = os::ReadProgressRecord(at + name);
    const bool record = rec && IsReceiveRecord(*rec);
    bool rewrite = false;
    for (const std::string& entry : os::FolderEntryNames(at)) rewrite = rewrite || TargetOfMarkedTemporary(entry) == name;
    if (!record && !rewrite) continue;
    os::RunHold institution;
    // Not the program's name, or a receive going on at another workplace: not told here.
    if (!institution.Take(os::WithoutSeparator(at), ReceiveRunName(folderName))) continue;
    if (record) {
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

}  // namespace tamrel::exchange
