// The mark the rollback journal opens with (journal.cpp): "TMRLJRN" and its version digit.
#include "platform/table/journal_mark.h"

#include "platform/os/file.h"

namespace tamrel::table {

bool IsRunJournal(const std::string& path) {
  if (os::KindAt(path) != os::EntryKind::File) return false;
  std::string head, error;
  long long size = 0;
  if (!os::ReadHead(path, 8, &head, &size, &error) || head.size() < 8) return false;
  return head.compare(0, 7, "TMRLJRN") == 0 && (head[7] == '1' || head[7] == '2');
}

}  // namespace tamrel::table
