// The sizes a table's header gives, judged once for the engine, a table from outside and the
// opening that tells a table held elsewhere from a damaged one; and the packing of a table file.
#include <string>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

namespace tamrel::table {

namespace {

long long Le(std::string_view b, std::size_t at, int bytes) {
  unsigned long long v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<long long>(v);
}

}  // namespace

std::string HeadSizesFault(std::string_view head, long long size, HeadSizes* sizes) {
  if (head.size() < 12) return "файл короче заголовка";
  HeadSizes s;
  s.records = Le(head, 4, 4);
  s.headerSize = Le(head, 8, 2);
  s.recordSize = Le(head, 10, 2);
  if (sizes) *sizes = s;
  // A header holds its own 32 bytes, at least one field's 32 and its end mark.
  if (s.headerSize < 65 || (size >= 0 && s.headerSize > size)) return "неверная длина заголовка";
  if (s.recordSize < 2) return "неверная длина записи";
  if (size >= 0 && s.headerSize + s.records * s.recordSize > size)
    return "файл короче, чем указано в заголовке (" + std::to_string(s.records) + " записей)";
  return "";
}

bool PackLiveRecords(const std::string& path, std::string* error) {
  const std::optional<std::string> bytes = os::ReadFile(path);
  if (!bytes) {
    if (error) *error = "не читается";
    return false;
  }
  HeadSizes s;
  if (std::string why = HeadSizesFault(*bytes, static_cast<long long>(bytes->size()), &s); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  const std::size_t header = static_cast<std::size_t>(s.headerSize), record = static_cast<std::size_t>(s.recordSize);
  std::string live = bytes->substr(0, header);
  long long kept = 0;
  for (long long i = 0; i < s.records; ++i) {
    const std::size_t at = header + static_cast<std::size_t>(i) * record;
    if ((*bytes)[at] == '*') continue;
    live.append(*bytes, at, record);
    ++kept;
  }
  if (kept == s.records) return true;
  for (int b = 0; b < 4; ++b) live[4 + static_cast<std::size_t>(b)] = static_cast<char>((kept >> (8 * b)) & 0xFF);
  live.push_back('\x1A');
  return os::WriteFileSafe(path, live, error);
}

}  // namespace tamrel::table
