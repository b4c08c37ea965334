#pragma once
// A list too long for one message box: the box shows its first entries and where the whole
// list is kept. Every list a message names without a bound goes through these two functions.
#include <cstddef>
#include <string>
#include <vector>

namespace tamrel {

// How many entries a message shows of a long list.
inline constexpr std::size_t kShownInMessage = 20;

// The entries a message shows, each followed by a line end (CR): all of a list of at most
// `shown`, else the first `shown` and "... и еще N (весь список: <logPath>)" ("не записан"
// when `logPath` is empty).
std::string ShownList(const std::vector<std::string>& entries, const std::string& logPath,
                      std::size_t shown = kShownInMessage);

// Keeps the whole of a list longer than `shown` in the file `logPath` (UTF-8, `heading` and
// then one entry a line). Returns the path when it was written, "" otherwise (a short list
// writes nothing).
std::string KeepWholeList(const std::string& logPath, const std::string& heading, const std::vector<std::string>& entries,
                          std::size_t shown = kShownInMessage);

}  // namespace tamrel
