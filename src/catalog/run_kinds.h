#pragma once
// The kinds of run over one folder of forms under "DBF/" (an institution's receive, a carry of a
// folder to new blanks), as their subsystems register them with the swap engine.
#include <functional>
#include <string>

#include "platform/os/file.h"
#include "platform/os/swap.h"

namespace tamrel {

// Runs named prefix + the folder's name ("RECEIVE-" + "D1"), for the folders folderOk takes,
// that write only the tables right in "DBF/<folder>/"; words: the user's words for one, by the
// folder's name.
os::RunKind FormsFolderRunKind(const std::string& prefix, std::function<bool(const std::string& folder)> folderOk,
                               std::function<std::string(const std::string& folder)> words);

// The consolidation over all forms holds every member's receive for its whole run, and marks each
// member it holds in its kind's folder (a byte per institution's code of the run's mark file
// "DBF/<kind>/SVODALL.LCK"), so that a receive or a send that finds the institution held can say
// which run holds it rather than that another receive does.
inline constexpr const char* kAllFormsMarkName = "SVODALL.LCK";
// Marks kod held by the run whose marks file (opened here when not open) lies in kindFolder; false
// when the mark is not taken (the hold itself stands all the same).
bool MarkMemberHeld(os::File& marks, const std::string& kindFolder, long kod);
// The user's words for the consolidation that holds institution kod now, at this workplace or
// another ("идет формирование свода по всем формам (папка DBF/S34)"); "" when none does.
std::string ConsolidationHoldingMember(long kod);

// The receive's run over an institution's forms: kReceiveRunPrefix + the folder's name
// ("RECEIVE-D1"), given the folder's path or its name. The receive takes it, and a consolidation
// over all forms holds it for each member, so that the two exclude each other: one name for both.
inline constexpr const char* kReceiveRunPrefix = "RECEIVE-";
std::string ReceiveRunName(const std::string& institutionFolder);
// Its kind, as the exchange registers it: the folders "D<code>" of the institutions and "S<period><kind>"
// of the consolidated reports (whose send holds them as the consolidation of all forms does).
os::RunKind ReceiveRunKind();

}  // namespace tamrel
