// The DBF file itself: its header and field descriptors read and checked, new tables written,
// and the log of what the engine mends on its own.
#include "platform/table/table.h"

#include <functional>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"
#include "platform/table/workarea_impl.h"

namespace tamrel::table {

using namespace detail;

namespace {

// The inverse of CodePageOfByte for what this engine writes. Of the two CP866 marks accepted on
// reading, 0x26 and 0x65, only 0x65 is ever written.
unsigned char CodePageByte(text::CodePage cp) { return cp == text::CodePage::CP1251 ? 0xC9 : 0x65; }

// Never returns, and ReadLayout leans on that: each of its checks assumes that the ones before it
// passed.
[[noreturn]] void Damaged(const std::string& path, const std::string& why) {
  Fail("Файл " + path + " повреждён: " + why, path);
}

// CreateTable calls this before it touches the disk, so a refused structure leaves a table already
// at that path as it was.
void ValidateStructure(const Structure& s, const std::string& path) {
  if (s.empty()) Fail("Пустая структура таблицы " + path, path);
  // The header length is stored in 16 bits.
  if (32 + 32 * s.size() + 1 > 65535) Fail("Слишком много полей в структуре таблицы " + path, path);
  // Names are compared in upper case, so "Sum" and "SUM" in one structure count as a repeat.
  std::set<std::string> names;
  // Starts at 1 for the deletion mark that precedes the fields of every record.
  long total = 1;
  for (const FieldDef& f : s) {
    std::string name = Upper(f.name);
    // Ten characters at most, because the descriptor gives the name 11 bytes and the last must
    // stay zero to end it.
    bool ok = !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) Fail("Недопустимое имя поля «" + f.name + "» таблицы " + path, path);
    if (!names.insert(name).second) Fail("Поле " + name + " повторяется в структуре таблицы " + path, path);
    bool sizeOk = false;
    // Any other type leaves sizeOk false. ReadLayout also accepts F and M, so a table with such
    // fields can be read but not created here.
    switch (std::toupper(f.type)) {
      case 'C':
        sizeOk = f.length >= 1 && f.length <= 65535 && f.decimals == 0;
        break;
      case 'N':
        // Decimals need room for the point and one digit before it: length 5 allows 3 decimals
        // (9.999) but not 4.
        sizeOk = f.length >= 1 && f.length <= 20 && f.decimals >= 0 &&
                 (f.decimals == 0 || (f.decimals <= 15 && f.decimals <= f.length - 2));
        break;
      case 'L':
        sizeOk = f.length == 1 && f.decimals == 0;
        break;
      case 'D':
        sizeOk = f.length == 8 && f.decimals == 0;
        break;
    }
    if (!sizeOk)
      Fail("Недопустимый тип или размер поля " + name + " таблицы " + path, path);
    total += f.length;
  }
  // The record length is a 16-bit header field too. With the deletion mark counted, a lone
  // character field can be at most 65534 long, though the check by type lets 65535 through.
  if (total > 65535) Fail("Слишком длинная запись таблицы " + path, path);
}


// While this is empty, LogRepair writes to the program's error log; once set, it replaces that log
// rather than adding to it.
std::function<void(const std::string&)> g_repairLog;

void AppendToProgramLog(const std::string& text) {
  const os::DateTime t = os::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  os::AppendToLog(os::ErrorLogPath(), stamp + text + "\n");
}

}  // namespace

namespace detail {

// Fills three bytes: years since 1900 modulo 256, month, day. For 2026 the first byte is 126.
void StampDate(unsigned char* h) {
  os::DateTime now = os::Now();
  h[0] = static_cast<unsigned char>((now.year - 1900) % 256);
  h[1] = static_cast<unsigned char>(now.month);
  h[2] = static_cast<unsigned char>(now.day);
}

std::optional<text::CodePage> CodePageOfByte(unsigned char b) {
  switch (b) {
    case 0x26:
    case 0x65:
      return text::CodePage::CP866;
    case 0xC9:
      return text::CodePage::CP1251;
    default:
      return std::nullopt;
  }
}

// Throws unless the header, the descriptors and the record length agree. The offsets returned are
// byte positions inside a record, the first field being at 1.
Layout ReadLayout(const os::File& file, const std::string& path) {
  Layout l;
  // The header before the size: another workplace appends the record first and raises the
  // count after, so a size taken after the count always covers it. The other order reads a
  // table being appended to as damaged.
  unsigned char h[32];
  const long long got = file.ReadAt(0, h, 32);
  long long size = file.Size();
  if (size < 0) Fail("Не удалось прочитать файл " + path + ": " + os::File::LastErrorText(), path);
  if (got != 32) Damaged(path, "файл короче заголовка");
  unsigned char version = h[0];
  // The low three bits equal to 3 cover the dBase III family with its flag bits, such as 0x83; the
  // other versions are listed one by one.
  if ((version & 0x07) != 0x03 && version != 0x30 && version != 0x31 && version != 0xF5)
    Damaged(path, "неизвестная версия формата");
  if (const std::string fault = HeadSizesFault(std::string_view(reinterpret_cast<const char*>(h), sizeof h), size);
      !fault.empty())
    Damaged(path, fault);
  l.recCount = static_cast<long>(Get32(h + 4));
  l.headerSize = Get16(h + 8);
  l.recordSize = Get16(h + 10);
  l.cpByte = h[29];
  // Must stay after the size check above: a header size under 32 would make this subtraction
  // negative and ask for a huge vector.
  std::vector<unsigned char> desc(l.headerSize - 32);
  if (file.ReadAt(32, desc.data(), desc.size()) != static_cast<long long>(desc.size()))
    Damaged(path, "файл короче заголовка");
  int offset = 1;
  std::size_t pos = 0;
  for (; pos + 32 <= desc.size() && desc[pos] != 0x0D; pos += 32) {
    const unsigned char* d = &desc[pos];
    FieldDef f;
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.name = Upper(f.name);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(std::toupper(d[11]));
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      // The decimals byte is the high byte of the length: 44 and 1 give 44 + 256 = 300. The
      // zero-length check must come after this, since a length of 256 has a low byte of 0.
      f.length += f.decimals * 256;  // wide character fields
      f.decimals = 0;
    }
    if (f.name.empty() || f.length < 1) Damaged(path, "неверное описание поля");
    if (std::string("CNLDFM").find(f.type) == std::string::npos)
      Damaged(path, "неизвестный тип поля " + f.name);
    l.fields.push_back(f);
    l.offsets.push_back(offset);
    offset += f.length;
  }
  // Reaching the end of desc means the descriptors filled the header, with no byte left after them
  // for the 0x0D mark.
  if (l.fields.empty() || pos >= desc.size()) Damaged(path, "нет описаний полей");
  // For fields C 8 and N 10 the offset ends at 1 + 8 + 10 = 19, which the header must repeat.
  if (offset != l.recordSize) Damaged(path, "длина записи не совпадает с описаниями полей");
  return l;
}

void LogRepair(const std::string& text) {
  if (g_repairLog)
    g_repairLog(text);
  else
    AppendToProgramLog(text);
}

}  // namespace detail

void SetRepairLog(std::function<void(const std::string&)> sink) { g_repairLog = std::move(sink); }

// Tries an exclusive lock on the byte that open tables hold; a refusal means someone has it. A
// file that cannot be opened counts as not held, and the answer is true only for the moment of the
// call.
bool TableHeldOpen(const std::string& path) {
  os::File probe;
  return probe.Open(os::ResolveOrSame(path), true) &&
         !probe.TryLock(kOpenModeByte, 1, os::File::LockKind::Exclusive);
}

void CreateTable(const std::string& path, const Structure& structure, text::CodePage codePage) {
  ValidateStructure(structure, path);
  std::string target = os::ResolveOrSame(path);
  {
    // Never overwrite a table that some handle has open.
    os::File probe;
    if (probe.Open(target, true) && !probe.TryLock(kOpenModeByte, 1, os::File::LockKind::Exclusive))
      Fail("Таблица " + target + " открыта другим пользователем; создать её заново нельзя", target);
  }
  // A journal of the table replaced now would put the old records into the new one; a user's
  // file of that name is no journal and stays.
  if (JournalExists(target)) {
    // Counts the removal as a change, so that a test can kill the process at this step.
    os::WritePoint();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(JournalPath(target)), ec);
  }
  const int n = static_cast<int>(structure.size());
  const int headerSize = 32 + 32 * n + 1;
  int recordSize = 1;
  for (const FieldDef& f : structure) recordSize += f.length;
  // One byte beyond the header for the end-of-file mark. The zero fill also gives a record count
  // of 0 and ends the field names, which are copied without a terminator.
  std::vector<unsigned char> h(headerSize + 1, 0);
  h[0] = 0x03;
  StampDate(&h[1]);
  Put16(&h[8], headerSize);
  Put16(&h[10], recordSize);
  h[29] = CodePageByte(codePage);
  int offset = 1;
  for (int i = 0; i < n; ++i) {
    unsigned char* d = &h[32 + 32 * i];
    std::string name = Upper(structure[i].name);
    std::memcpy(d, name.data(), name.size());
    char type = static_cast<char>(std::toupper(structure[i].type));
    d[11] = static_cast<unsigned char>(type);
    // ReadLayout does not read this offset back; it adds up the lengths itself.
    Put32(d + 12, offset);
    if (type == 'C') {
      d[16] = structure[i].length & 0xFF;
      d[17] = (structure[i].length >> 8) & 0xFF;
    } else {
      d[16] = static_cast<unsigned char>(structure[i].length);
      d[17] = static_cast<unsigned char>(structure[i].decimals);
    }
    offset += structure[i].length;
  }
  // This mark stops the descriptor loop in ReadLayout; the 0x1A after it stands where the first
  // record will begin.
  h[headerSize - 1] = 0x0D;
  h[headerSize] = 0x1A;
  os::File file;
  std::string error;
  if (!file.Create(target, &error)) Fail(error, target);
  if (!file.WriteAt(0, h.data(), h.size()))
    Fail("Не удалось записать таблицу " + target + ": " + os::File::LastErrorText(), target);
}

// Gives the fields as ReadLayout normalises them, with names in upper case and wide lengths
// joined; a missing or damaged file throws.
Structure ReadStructure(const std::string& path) {
  auto resolved = os::Resolve(path);
  if (!resolved) Fail("Файл " + path + " не найден", path);
  os::File file;
  std::string error;
  if (!file.Open(*resolved, false, &error)) Fail(error, *resolved);
  return ReadLayout(file, *resolved).fields;
}

}  // namespace tamrel::table
