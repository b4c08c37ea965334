#pragma once
// A long list in a message box (institutions without a report, lines not written, cells not
// returned): the box shows the first entries and where the whole list is kept, so that it
// stays readable and nothing is lost.
#include <cstddef>
#include <string>
#include <vector>

namespace tamrel {

// How many entries of a list a message shows.
inline constexpr std::size_t kShownInMessage = 20;

// Writes the whole list to `logPath` (a heading line, then one entry a line) when it has more
// than `shown` entries. The path written, or empty when the list is short or the file could
// not be written.
std::string KeepWholeList(const std::string& logPath, const std::string& heading,
                          const std::vector<std::string>& entries, std::size_t shown = kShownInMessage);

// The entries for a message, each followed by a CR: the first `shown`, then
// "... и еще N (весь список: <logPath>)" when there are more ("не записан" for an empty path).
std::string BoundedList(const std::vector<std::string>& entries, const std::string& logPath,
                        std::size_t shown = kShownInMessage);

}  // namespace tamrel
