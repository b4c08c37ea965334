/*
 * Splits a long list between a message and a log file. The path KeepWholeList returns goes to
 * BoundedList with the same bound, so that the message names a file only when it was written.
 */
#include "ui/boundedlist.h"

#include "platform/os/paths.h"

namespace tamrel {

std::string KeepWholeList(const std::string& logPath, const std::string& heading,
                          const std::vector<std::string>& entries, std::size_t shown) {
  if (entries.size() <= shown || logPath.empty()) return std::string();
  std::string log = heading.empty() ? std::string() : heading + "\n";
  for (const std::string& s : entries) log += s + "\n";
  return os::WriteFileSafe(logPath, log) ? logPath : std::string();
}

std::string BoundedList(const std::vector<std::string>& entries, const std::string& logPath, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < entries.size() && i < shown; ++i) text += entries[i] + "\r";
  // With 21 entries and a bound of 20, the text ends with a line counting 1 more.
  if (entries.size() > shown)
    text += "... и еще " + std::to_string(entries.size() - shown) + " (весь список: " +
            (logPath.empty() ? std::string("не записан") : logPath) + ")\r";
  return text;
}

}  // namespace tamrel
