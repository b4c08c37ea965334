// The journal's own judge of its magic (journal.cpp), for those outside the table engine.
#include "platform/table/journal_mark.h"

#include "platform/os/file.h"
#include "platform/table/internal.h"

namespace tamrel::table {

bool IsRunJournal(const std::string& path) {
  return os::KindAt(path) == os::EntryKind::File && detail::IsJournalFile(path);
}

}  // namespace tamrel::table
