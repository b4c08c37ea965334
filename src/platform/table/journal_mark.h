#pragma once
// Whether a file is a rollback journal of the program's table runs, told by its head alone: a
// user's file that only carries a journal's name ("F1263.DBF-journal") is no journal.
#include <string>

namespace tamrel::table {

// A plain file (a link is not followed) that opens with a journal's mark, of either version;
// a journal cut short while its head was written carries the mark too.
bool IsRunJournal(const std::string& path);

}  // namespace tamrel::table
