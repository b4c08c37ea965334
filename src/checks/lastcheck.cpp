/*
 * Saves the outcome of a consolidated report's check as key=value lines in the report's folder,
 * with a hash of its form files, and later turns that note into a sentence for the user. The
 * reading side hashes the forms again and compares, so a changed, added or removed form makes the
 * saved result outdated. Both sides therefore need the same folder and the same set of file names.
 */
#include "checks/lastcheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "checks/catalogue.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/fnv.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"

namespace tamrel::checks {

namespace {

// A consolidated form is small; one above this is not read for the stamp.
constexpr long long kMaxFormBytes = 256LL << 20;

// The forms as they are now: their names and bytes, hashed (FNV-1a 64).
std::string StampOf(const std::string& kindFolder, std::vector<std::string> files) {
  // The list is a copy, so sorting it leaves the caller's order alone and makes the stamp
  // independent of that order.
  std::sort(files.begin(), files.end());
  std::uint64_t h = os::kFnvOffsetBasis;
  // Each piece closed by a byte 0xff, so that no two splits of the same bytes hash alike.
  auto mix = [&h](const std::string& bytes) { h = os::Fnv1a("\xff", os::Fnv1a(bytes, h)); };
  for (const std::string& name : files) {
    const std::optional<std::string> path = os::Resolve(os::WithSeparator(kindFolder) + name);
    // A missing form adds nothing to the hash, so one that appears or disappears later changes the
    // stamp.
    if (!path || !os::FileExists(*path)) continue;
    std::string bytes, error;
    mix(Upper(name));
    // A form that cannot be read is hashed as "?", so its name still counts and the stamp changes
    // once it becomes readable.
    if (!os::ReadPlainFile(*path, kMaxFormBytes, &bytes, &error)) bytes = "?";
    mix(bytes);
  }
  // Sixteen hex digits and the terminating zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// A missing or unreadable note gives an empty map, which ConsolidatedCheckText reports as never
// checked.
std::map<std::string, std::string> ReadNote(const std::string& kindFolder) {
  std::map<std::string, std::string> out;
  const std::optional<std::string> path = os::Resolve(os::WithSeparator(kindFolder) + kLastCheckFile);
  std::string bytes, error;
  if (!path || !os::ReadPlainFile(*path, 4096, &bytes, &error)) return out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(at, end - at);
    // The split is at the first '=', so a value may contain more of them. A line without one is
    // skipped, and a repeated key keeps its last value.
    if (const std::size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

const char* const kAgain = "Проверьте его: «Сводные отчеты → Проверка сводного отчета».";

}  // namespace

std::vector<std::string> PeriodFormFiles() {
  std::vector<std::string> out;
  for (const CatalogueForm& f : PeriodCatalogue()) out.push_back(FormFileName(f.fail));
  return out;
}

void RememberConsolidatedCheck(const std::string& kindFolder, const std::vector<std::string>& formFiles, int errors,
                               bool completed) {
  // The stamp is taken here, at writing time, so the forms must still be the ones the check read.
  const std::string text = "errors=" + std::to_string(errors) + "\ncompleted=" + (completed ? "1" : "0") +
                           "\nwhen=" + os::StartedText() + "\nstamp=" + StampOf(kindFolder, formFiles) + "\n";
  // A note that cannot be written leaves the send saying the report was not checked.
  os::WriteFileSafe(os::WithSeparator(kindFolder) + kLastCheckFile, text);
}

std::string ConsolidatedCheckText(const std::string& kindFolder, const std::vector<std::string>& formFiles) {
  const auto note = ReadNote(kindFolder);
  const auto errorsAt = note.find("errors"), whenAt = note.find("when"), stampAt = note.find("stamp");
  // "completed" is not required: a note without it is told as an interrupted check.
  if (errorsAt == note.end() || whenAt == note.end() || stampAt == note.end())
    return std::string("Сводный отчет не проверялся. ") + kAgain;
  const int errors = static_cast<int>(Val(errorsAt->second));
  const bool completed = note.count("completed") && note.at("completed") == "1";
  const std::string result = !completed ? "прервана, обнаружено ошибок: " + std::to_string(errors)
                             : errors == 0 ? std::string("ошибок не обнаружено")
                                           : "обнаружено ошибок: " + std::to_string(errors);
  const std::string last = "Последняя проверка сводного отчета " + whenAt->second + ": " + result + ".";
  // Tested before the interrupted case, because `result` already says whether the check was broken
  // off.
  if (stampAt->second != StampOf(kindFolder, formFiles))
    return "Сводный отчет изменен после последней проверки (" + whenAt->second + ": " + result + "). " + kAgain;
  // A finished check of unchanged forms gets no advice to check again, even when it found errors.
  if (!completed) return last + " " + kAgain;
  return last;
}

std::string ConsolidatedCheckText(const std::string& kindFolder) {
  return ConsolidatedCheckText(kindFolder, PeriodFormFiles());
}

}  // namespace tamrel::checks
