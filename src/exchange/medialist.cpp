#include "exchange/medialist.h"
#include "catalog/temporaries.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/os/file.h"
#include "platform/os/fnv.h"
#include "platform/os/paths.h"

namespace tamrel::exchange {

namespace {

constexpr const char* kHead = "TAMREL-MEDIA 1";
// What every version's inventory opens with: a text without it is none of the program's.
constexpr std::string_view kMark = "TAMREL-MEDIA";

std::uint64_t Checksum(const std::string& s) { return os::Fnv1a(s); }

std::string AsciiUpper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// The inventory's entry on the medium in any letter case (its exact spelling first), a link not
// followed (it is refused, not read through); "" when there is none. A user's own file under the
// name is passed over, listed in `users`.
std::string InventoryEntry(const std::string& folder, std::vector<std::string>* users);

}  // namespace

bool IsUsersFileUnderListName(const std::string& path) {
  if (os::KindAt(path) != os::EntryKind::File) return false;
  std::string bytes, why;
  if (!os::ReadPlainFile(path, kMaxMediumListBytes, &bytes, &why)) return false;
  return bytes.compare(0, kMark.size(), kMark) != 0;
}

bool OpensWithListMark(const std::string& path) {
  std::string head, why;
  long long size = 0;
  return os::ReadHead(path, kMark.size(), &head, &size, &why) && head == kMark;
}

namespace {

std::string InventoryEntry(const std::string& folder, std::vector<std::string>* users) {
  std::vector<std::string> spellings;
  if (os::KindAt(folder + kMediumList) != os::EntryKind::Missing) {
    if (!IsUsersFileUnderListName(folder + kMediumList)) return folder + kMediumList;
    spellings.push_back(kMediumList);
  }
  std::vector<std::string> others;
  for (const std::string& name : os::FolderEntryNames(folder))
    if (AsciiUpper(name) == kMediumList && name != kMediumList) others.push_back(name);
  std::sort(others.begin(), others.end());
  spellings.insert(spellings.end(), others.begin(), others.end());
  for (const std::string& name : spellings) {
    if (name != kMediumList && !IsUsersFileUnderListName(folder + name)) return folder + name;
    users->push_back(folder + name);
  }
  return "";
}

}  // namespace

MediumList ReadMediumList(const std::string& folder) {
  MediumList out;
  const std::string path = InventoryEntry(os::WithSeparator(folder), &out.usersFiles);
  if (path.empty()) return out;
  out.present = true;
  out.path = path;
  // Judged on the opened file and read within its bound: a link, a FIFO, a device or a file
  // larger than an inventory can be is named, never followed, waited on or read whole.
  std::string bytes, why;
  if (!os::ReadPlainFile(path, kMaxMediumListBytes, &bytes, &why)) {
    out.fault = why;
    return out;
  }
  const std::string& text = bytes;
  if (text.compare(0, std::string(kHead).size() + 1, std::string(kHead) + "\n") != 0) return out;
  const std::size_t endAt = text.rfind("end\t");
  if (endAt == std::string::npos) return out;
  const std::string body = text.substr(0, endAt);
  std::string sum = text.substr(endAt + 4);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
  if (sum != std::to_string(Checksum(body))) return out;
  bool state = false;
  for (const auto& [key, value] : os::KeyedLines(body.substr(std::string(kHead).size() + 1))) {
    if (key == "state" && (value == "begun" || value == "done")) {
      out.done = value == "done";
      state = true;
    } else if (key == "form") {
      MediumList::Form f;
      const std::size_t tab = value.find('\t');
      f.name = value.substr(0, tab);
      if (tab != std::string::npos) {
        const std::string size = value.substr(tab + 1);
        if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) return out;
        // A size no file can have (more digits than a number holds) makes the inventory unreadable.
        const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), f.size);
        if (ec != std::errc() || end != size.data() + size.size()) return out;
      }
      if (!os::IsBareFileName(f.name)) return out;
      out.forms.push_back(f);
    } else {
      return out;
    }
  }
  out.readable = state;
  return out;
}

bool WriteMediumList(const std::string& folder, const MediumList& list, const std::string& token, std::string* error) {
  std::string body = std::string(kHead) + "\nstate\t" + (list.done ? "done" : "begun") + "\n";
  for (const MediumList::Form& f : list.forms)
    body += "form\t" + f.name + (f.size >= 0 ? "\t" + std::to_string(f.size) : std::string()) + "\n";
  body += "end\t" + std::to_string(Checksum(body)) + "\n";
  const std::string path = os::WithSeparator(folder) + kMediumList;
  return WriteMarked(path, body, token, error);
}

}  // namespace tamrel::exchange
