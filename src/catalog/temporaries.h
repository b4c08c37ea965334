#pragma once
// A run's own temporaries beside the files it replaces (the media exchange's forms, card, check
// tables and inventory, the records of the runs that write forms one at a time): a hidden name
// that carries the program's mark and the run's token, ".<target>.tamrel-<token>" (made by the one
// maker of platform/os/leftovers.h, its token checked), which no user's copy of a form
// ("F1263.DBF.backup", ".F1263.DBF.tamrel-mycopy202603") has. A sweep removes only such names,
// so a user's files beside the forms stay whatever they are called.
#include <string>
#include <string_view>

namespace tamrel {

// A fresh token for one run: twelve lower-case letters and digits, the last four checking the rest.
std::string NewRunToken();
// The temporary of target (a bare file name) for the run's token.
std::string MarkedTemporaryName(const std::string& target, const std::string& token);
// The target of a marked temporary's name (or of the safe write's own temporary of one,
// ".<target>.tamrel-<token>.tamrel-tmp.<token>"), else empty.
std::string TargetOfMarkedTemporary(std::string_view name);
// Writes bytes whole at path through its marked temporary (created afresh, never through a link;
// flushed; renamed over the target; the folder flushed). False with the user's words.
bool WriteMarked(const std::string& path, std::string_view bytes, const std::string& token,
                 std::string* error = nullptr);
// The same with a file's bytes, read within bound.
bool CopyMarked(const std::string& from, const std::string& to, const std::string& token, std::string* error = nullptr);
// Removes from folder (a link not followed) every marked temporary whose target is `only` (any
// letter case; empty: of any target); the count removed.
int EraseMarkedTemporaries(const std::string& folder, const std::string& only = "");

}  // namespace tamrel
