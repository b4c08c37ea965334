/*
 * Lists, judges, unpacks and writes archives through libarchive. Every reading operation goes
 * through Pass, which walks the entries in order; callers differ in whether they supply limits,
 * ask for the data and give it a sink. Unpacking runs Pass twice, first without reading file data
 * and then with it, into a fresh temporary folder that is kept only when the second pass succeeds.
 * Packing collects the whole tree first, writes a temporary file beside the target and then puts
 * it in the target's place. Operations that open or write an archive switch the thread's locale
 * first, and failures come back as Russian text for the user.
 */
#include "platform/os/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#ifndef _WIN32
#include <clocale>
#include <locale.h>
#endif

#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// Left free on the disk beyond an archive's declared bytes when it is unpacked.
constexpr long long kUnpackReserveBytes = 16LL << 20;

// Grows with each successful FolderSink::Write and is not reset here, so bytes of an unpacking
// that later failed stay counted. Atomic, so that unpackings on several threads can add to it.
std::atomic<long long> g_unpackedBytes{0};

// libarchive converts names through the thread's locale: under "C" a Cyrillic name would
// be lost. The archive work of one call runs under a UTF-8 character type.
class Utf8Locale {
 public:
#ifndef _WIN32
  // uselocale changes the calling thread only, so other threads keep their locale. The second name
  // is tried where the system has no "C.UTF-8"; with neither present the thread's locale stays as
  // it was and the destructor does nothing.
  Utf8Locale() {
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!locale_) locale_ = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    if (locale_) old_ = uselocale(locale_);
  }
  // The old locale goes back before the new one is freed: freeing a locale still in use by the
  // thread is undefined.
  ~Utf8Locale() {
    if (locale_) {
      uselocale(old_);
      freelocale(locale_);
    }
  }

 private:
  locale_t locale_ = nullptr;
  locale_t old_ = nullptr;
#endif
};

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// A name shown to the user: control characters would break the message's lines.
std::string Shown(std::string_view name) {
  // The cast matters where char is signed: bytes of a Cyrillic letter in UTF-8 are 0x80 and above,
  // would compare as negative and be turned into '?'.
  std::string out;
  for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

std::string ArchiveName(std::string_view path) { return Shown(FileNameOf(path)); }

std::string Damaged(std::string_view path, std::string_view detail) {
  return "Архив " + ArchiveName(path) + " повреждён или не читается: " + std::string(detail) + ".";
}

// An entry with no name at all is told as such: a pair of empty quotes reads as a fault of the message.
std::string Element(std::string_view name) {
  return name.empty() ? std::string("элемент без имени") : "элемент \"" + Shown(name) + "\"";
}

std::string Refused(std::string_view path, std::string_view entry, std::string_view reason) {
  return "Архив " + ArchiveName(path) + " отклонён: " + Element(entry) + " — " + std::string(reason) + ".";
}

// What the archive library found, in the user's words: its own texts are English
// ("ZIP decompression failed (-5)") and name its internals.
std::string LibError(archive* a) {
  // The library returns null when it has recorded no error; that falls through to the general text
  // at the end.
  const char* raw = archive_error_string(a);
  std::string text = raw ? raw : "";
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  // The first match wins, so the particular causes stand before the broad words: a text with both
  // "crc" and "format" is told as a checksum error, not as an unknown format.
  if (has("password") || has("encrypt")) return "элемент зашифрован";
  if (has("truncat") || has("premature") || has("unexpected end")) return "архив обрезан, файл неполный";
  if (has("crc") || has("checksum")) return "контрольная сумма не сходится, данные искажены";
  if (has("decompress") || has("inflate") || has("compress")) return "сжатые данные искажены и не распаковываются";
  if (has("unrecognized") || has("format")) return "формат файла не распознан (это не архив ZIP, 7z или RAR)";
  if (has("memory")) return "не хватило памяти для распаковки";
  return "данные архива не читаются";
}

// Gives back an open reader, or a null one with *error filled, so error must point to a string.
// Only the formats enabled here are recognised.
Reader OpenReader(std::string_view path, std::string* error) {
  Reader a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  // Zips written on Russian Windows without the UTF-8 mark carry OEM (866) names.
  archive_read_set_options(a.get(), "zip:hdrcharset=CP866");
  if (!FileExists(path)) {
    *error = "Архив " + ArchiveName(path) + " не найден.";
    // The deleter is a plain function pointer, so even an empty Reader has to be given one; it is
    // not called for null.
    return Reader(nullptr, archive_read_free);
  }
  std::string resolved = ResolveOrSame(path);
  if (archive_read_open_filename(a.get(), resolved.c_str(), 1 << 16) != ARCHIVE_OK) {
    *error = Damaged(path, LibError(a.get()));
    return Reader(nullptr, archive_read_free);
  }
  return a;
}

// Turns the library's entry into the plain record that Judge and the callers work with. A name
// that cannot be converted to UTF-8 is taken in its other form, and Judge refuses it if the bytes
// are not valid UTF-8.
ArchiveEntry Describe(archive_entry* e) {
  ArchiveEntry out;
  const char* name = archive_entry_pathname_utf8(e);
  if (!name) name = archive_entry_pathname(e);
  out.name = name ? name : "";
  // A hard link may come with the type of a regular file or with no type at all, so both branches
  // ask for one before settling on File or Other.
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: out.kind = archive_entry_hardlink(e) ? ArchiveEntryKind::Link : ArchiveEntryKind::File; break;
    case AE_IFDIR: out.kind = ArchiveEntryKind::Folder; break;
    case AE_IFLNK: out.kind = ArchiveEntryKind::Link; break;
    default: out.kind = archive_entry_hardlink(e) ? ArchiveEntryKind::Link : ArchiveEntryKind::Other;
  }
  // Folders, links and files of undeclared size keep the default size; Pass treats a negative size
  // as unknown and counts the data as it arrives.
  if (out.kind == ArchiveEntryKind::File && archive_entry_size_is_set(e)) out.size = archive_entry_size(e);
  return out;
}

// Decoding replaces bad bytes with U+FFFD, so encoding again gives a different text. A lone byte
// 0xFF, for example, comes back as the three bytes EF BF BD and the comparison fails.
bool ValidUtf8(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())).toUtf8() == QByteArray(s.data(), int(s.size())); }

// Judges one entry; on success *relative is its path inside the unpack folder ("" for
// the top folder itself when nothing else is to be made). Returns the reason, or "".
std::string Judge(const ArchiveEntry& entry, bool encrypted, const ArchiveLimits& limits,
                  std::string* relative) {
  // Works on a copy with one kind of separator, so "a\..\b" is split and refused just like
  // "a/../b".
  std::string name = entry.name;
  for (char& c : name)
    if (c == '\\') c = '/';  // old Windows archivers store backslashes
  if (name.empty() || !ValidUtf8(name)) return "недопустимое имя";
  // Has to come before the split, which drops empty parts and would turn "/etc/x" into the
  // relative "etc/x". A colon in second place is a drive, as in "C:x".
  if (name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return "абсолютный путь";
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs up to and including start == size. "a//b/" gives "a", "", "b", "" and leaves the parts a
  // and b; for "a/b" the last part sets start to 4, past the size 3, and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return "путь содержит \"..\"";
    parts.push_back(part);
  }
  // Names such as "." or "./" come to nothing after the split.
  if (parts.empty()) return "недопустимое имя";
  for (const std::string& part : parts)
    for (char c : part)
      // ':' opens a drive or a stream on Windows; control characters are never a file name.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':') return "недопустимое имя";
  if (entry.kind == ArchiveEntryKind::Link) return "ссылка";
  if (entry.kind == ArchiveEntryKind::Other) return "устройство или особый файл";
  if (encrypted) return "зашифрован";
  // The top folder matches in any letter case but is rewritten to the spelling of the limits, so
  // the caller finds one known path: with topFolder "Rep", "REP/a.txt" becomes "Rep/a.txt". A file
  // that itself bears the top folder's name is refused, since a folder must stand there.
  if (!limits.topFolder.empty()) {
    bool under = Q(parts[0]).compare(Q(limits.topFolder), Qt::CaseInsensitive) == 0;
    if (!under || (entry.kind == ArchiveEntryKind::File && parts.size() < 2))
      return "лежит вне папки " + limits.topFolder;
    parts[0] = limits.topFolder;
  }
  // Judges the declared size only. An unknown, negative size passes here and is held to the limit
  // in Pass while the data is read.
  if (entry.size > limits.maxEntryBytes) return "размер больше допустимого";
  relative->clear();
  for (const std::string& part : parts) {
    if (!relative->empty()) *relative += '/';
    *relative += part;
  }
  return {};
}

// Names of zip entries whose Unix mode stored in the central directory is a special file (a
// FIFO, a device, a socket): the library reads those as plain files, so the directory is read
// here. Empty for any other archive or a directory that cannot be read (the library then judges).
std::set<std::string> SpecialZipEntries(std::string_view path) {
  std::set<std::string> out;
  QFile f(Q(ResolveOrSame(path)));
  if (!f.open(QIODevice::ReadOnly)) return out;
  const qint64 size = f.size();
  // The end record of a zip takes 22 bytes without its comment, so a shorter file cannot be one.
  if (size < 22) return out;
  // Zip numbers are little-endian. The unsigned casts keep a byte above 0x7F from being
  // sign-extended into the result. These helpers do not check bounds; the caller must.
  auto u16 = [](const QByteArray& b, qint64 at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
  };
  auto u32 = [&](const QByteArray& b, qint64 at) { return u16(b, at) | (static_cast<unsigned long long>(u16(b, at + 2)) << 16); };
  auto u64 = [&](const QByteArray& b, qint64 at) { return u32(b, at) | (u32(b, at + 4) << 32); };
  // The end record may be followed by a comment of up to 65535 bytes, so the last 65557 bytes of
  // the file are enough to find it.
  const qint64 tailSize = std::min<qint64>(size, 65535 + 22);
  f.seek(size - tailSize);
  const QByteArray tail = f.read(tailSize);
  if (tail.size() != tailSize) return out;
  qint64 eocd = -1;
  // Searches from the end of the file backwards, starting where a whole 22-byte record still fits,
  // so the reads at eocd + 12 and eocd + 16 stay inside the tail.
  for (qint64 i = tailSize - 22; i >= 0; --i)
    if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
      eocd = i;
      break;
    }
  if (eocd < 0) return out;
  unsigned long long cdSize = u32(tail, eocd + 12), cdOffset = u32(tail, eocd + 16);
  // All ones in either field mean that the real values are in the ZIP64 record. Its 20-byte
  // locator stands right before the end record and holds the ZIP64 record's position at offset 8.
  if ((cdSize == 0xffffffffULL || cdOffset == 0xffffffffULL) && eocd >= 20 && tail[eocd - 20] == 'P' &&
      tail[eocd - 19] == 'K' && tail[eocd - 18] == 6 && tail[eocd - 17] == 7) {
    const unsigned long long at = u64(tail, eocd - 20 + 8);
    f.seek(static_cast<qint64>(at));
    const QByteArray z = f.read(56);
    if (z.size() != 56 || !z.startsWith(QByteArray("PK\x06\x06", 4))) return out;
    cdSize = u64(z, 40);
    cdOffset = u64(z, 48);
  }
  // A report archive's directory is small; a bigger one is left to the library's own limits.
  if (cdSize > (64ULL << 20) || cdOffset + cdSize > static_cast<unsigned long long>(size)) return out;
  f.seek(static_cast<qint64>(cdOffset));
  const QByteArray cd = f.read(static_cast<qint64>(cdSize));
  if (cd.size() != static_cast<qint64>(cdSize)) return out;
  // Each directory record is 46 fixed bytes followed by name, extra field and comment. With a name
  // of 5 bytes and nothing else the next record starts 51 bytes on. A wrong signature or a cut
  // name ends the walk, and the names found so far are still returned.
  for (qint64 at = 0; at + 46 <= cd.size();) {
    if (!(cd[at] == 'P' && cd[at + 1] == 'K' && cd[at + 2] == 1 && cd[at + 3] == 2)) break;
    const unsigned host = static_cast<unsigned char>(cd[at + 5]);
    const qint64 nameLen = u16(cd, at + 28), extraLen = u16(cd, at + 30), commentLen = u16(cd, at + 32);
    // For an entry made on Unix the upper 16 bits of the external attributes are the file mode:
    // 0x11A40000 gives 0x11A4, octal 010644, whose type bits 0010000 mean a FIFO.
    const unsigned long long mode = u32(cd, at + 38) >> 16;
    if (at + 46 + nameLen > cd.size()) break;
    const unsigned type = static_cast<unsigned>(mode) & 0170000u;
    // Host 3 is Unix; for other hosts these bits are not a mode. Type 0 means none was stored.
    // Regular files, folders and symbolic links are left out because the library tells those apart
    // by itself, and Judge refuses the links.
    if (host == 3 && type != 0 && type != 0100000u && type != 0040000u && type != 0120000u)
      out.insert(std::string(cd.constData() + at + 46, static_cast<std::size_t>(nameLen)));
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

// Receiver of the data in Pass. A file gets Begin, then any number of Write calls, then End; a
// folder gets Begin alone. When the pass stops on an error, End is not called for the file in
// hand, so a sink must cope with being destroyed midway.
struct Sink {
  virtual ~Sink() = default;
  // Called before the data of a judged entry; false with *error set to stop.
  virtual bool Begin(const ArchiveEntry&, const std::string& relative, std::string* error) = 0;
  // The offset is the position in the unpacked file and may lie beyond the end of the previous
  // block when the entry has a hole.
  virtual bool Write(long long offset, const void* data, size_t size, std::string* error) = 0;
  virtual bool End(std::string* error) = 0;
};

// Skip goes over the headers without handing out data; Read unpacks every file even when there is
// no sink, which brings out damaged data.
enum class DataMode { Skip, Read };

// One pass over the archive: lists (and judges, when limits are given) every entry and
// hands the data of files to the sink. Returns false with result->error set.
bool Pass(std::string_view path, const ArchiveLimits* limits, DataMode mode, Sink* sink,
          ArchiveResult* result) {
  std::string error;
  Reader a = OpenReader(path, &error);
  if (!a) {
    result->error = error;
    return false;
  }
  // UnpackArchive passes the same result through twice; without this every entry would be listed
  // double.
  result->entries.clear();
  const std::set<std::string> special = limits ? SpecialZipEntries(path) : std::set<std::string>{};
  // Sum of the file sizes so far: declared ones are added at the header, undeclared ones after
  // their data has been counted.
  long long total = 0;
  std::string last;
  std::set<QString> files, folders;  // letter case folded: one name on a Windows disk
  for (;;) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // libarchive's codes fall with severity, so a mere warning still leaves a usable entry and the
    // walk goes on. The last good name is put in the message to show where the damage begins.
    if (r < ARCHIVE_WARN) {
      result->error = last.empty() ? Damaged(path, LibError(a.get()))
                                   : Damaged(path, "после элемента \"" + Shown(last) + "\": " + LibError(a.get()));
      return false;
    }
    ArchiveEntry entry = Describe(e);
    const char* rawName = archive_entry_pathname(e);
    // The directory gives the name's bytes as stored, while entry.name may have been converted
    // from CP866, so both forms are looked up. Marking the entry Other makes Judge refuse it.
    if (!special.empty() && (special.count(entry.name) || (rawName && special.count(rawName))))
      entry.kind = ArchiveEntryKind::Other, entry.size = -1;
    result->entries.push_back(entry);
    last = entry.name;
    std::string relative;
    if (limits) {
      std::string reason;
      // Folders count too: with maxEntries 100 the 101st entry is refused, before its name is
      // looked at.
      if (static_cast<long long>(result->entries.size()) > limits->maxEntries) reason = "слишком много элементов";
      else reason = Judge(entry, archive_entry_is_encrypted(e), *limits, &relative);
      if (reason.empty() && entry.size > 0) {
        total += entry.size;
        if (total > limits->maxTotalBytes) reason = "общий размер файлов больше допустимого";
      }
      if (reason.empty()) {
        QString key = Q(relative).toCaseFolded();
        bool folder = entry.kind == ArchiveEntryKind::Folder;
        // A folder may be listed again, but a file may not share a name with an earlier file or
        // folder, nor a folder with an earlier file. Keys are case folded, so "A.txt" and "a.TXT"
        // collide.
        if (files.count(key) || (!folder && folders.count(key))) reason = "повторяется в архиве";
        (folder ? folders : files).insert(key);
      }
      if (!reason.empty()) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, reason);
        return false;
      }
    }
    // Entries without file data end here. In Read mode the sink still gets Begin, which is how
    // empty folders come to be made.
    if (mode == DataMode::Skip || entry.kind != ArchiveEntryKind::File) {
      if (mode == DataMode::Read && sink && !sink->Begin(entry, relative, &error)) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, error);
        return false;
      }
      if (archive_read_data_skip(a.get()) < ARCHIVE_WARN) {
        result->entry = entry.name;
        result->error = Damaged(path, Element(entry.name) + ": " + LibError(a.get()));
        return false;
      }
      continue;
    }
    // The sink opens its file before the head has been judged, but gets no bytes until then. A
    // file refused by its head is therefore left empty in the unpack folder, which goes away with
    // the failed unpacking.
    if (sink && !sink->Begin(entry, relative, &error)) {
      result->entry = entry.name;
      result->error = Refused(path, entry.name, error);
      return false;
    }
    long long count = 0;
    // The head of the entry is held back until it has been judged.
    const bool judgeHead = limits && limits->judgeHead;
    bool headDone = !judgeHead;
    std::string head;
    // A negative value means no limit. judgeHead may set another one for this entry through its
    // third argument.
    long long entryMax = limits ? limits->maxEntryBytes : -1;
    // Hands the collected head to limits->judgeHead, applies the cap it leaves, then writes the
    // head to the sink as one block at offset 0. Called once per entry, and only when limits and
    // judgeHead are there. False means result is filled and the pass must stop.
    auto judgeAndFlush = [&]() {
      headDone = true;
      long long cap = entryMax;
      const std::string reason = limits->judgeHead(entry, head, &cap);
      if (!reason.empty() || (cap >= 0 && static_cast<long long>(head.size()) > cap)) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, reason.empty() ? std::string("размер больше допустимого") : reason);
        return false;
      }
      entryMax = cap;
      if (sink && !head.empty() && !sink->Write(0, head.data(), head.size(), &error)) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, error);
        return false;
      }
      return true;
    };
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      r = archive_read_data_block(a.get(), &block, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      // Stricter than at the headers: even a warning stops the pass here, since the data could be
      // incomplete.
      if (r != ARCHIVE_OK) {
        result->entry = entry.name;
        result->error = Damaged(path, Element(entry.name) + ": " + LibError(a.get()));
        return false;
      }
      // The furthest end reached, not the sum of the blocks, so holes count as data: a block of
      // 100 bytes at offset 4096 gives 4196.
      count = std::max(count, static_cast<long long>(offset) + static_cast<long long>(size));
      // More data than the entry declared: stopped at once, not after the whole of it.
      if (entry.size >= 0 && count > entry.size) {
        result->entry = entry.name;
        result->error = Damaged(path, Element(entry.name) + ": размер не совпадает с заявленным");
        return false;
      }
      // total already holds this entry's declared size, so that is taken out before the real count
      // goes in. With total 300, of which 100 declared here, and 40 bytes read, 240 is compared
      // with the limit.
      if (limits && ((entryMax >= 0 && count > entryMax) ||
                     total - std::max(entry.size, 0LL) + count > limits->maxTotalBytes)) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, "размер больше допустимого");
        return false;
      }
      if (!headDone) {
        const std::size_t at = static_cast<std::size_t>(offset);
        if (head.size() < at) head.resize(at, '\0');  // a hole reads as zeros
        // Overwrites what overlaps and appends the rest. Whole blocks are taken, so the head
        // handed to the judge can be longer than headBytes.
        head.replace(at, std::min(head.size() - at, size), static_cast<const char*>(block), size);
        if (head.size() < limits->headBytes) continue;
        if (!judgeAndFlush()) return false;
        continue;
      }
      if (sink && !sink->Write(offset, block, size, &error)) {
        result->entry = entry.name;
        result->error = Refused(path, entry.name, error);
        return false;
      }
    }
    // A file shorter than headBytes, an empty one included, never fills the head in the loop and
    // is judged here on what there is.
    if (!headDone && !judgeAndFlush()) return false;
    // The loop has already stopped an entry that is too long; this catches one that ended early.
    if (entry.size >= 0 && count != entry.size) {
      result->entry = entry.name;
      result->error = Damaged(path, Element(entry.name) + ": размер не совпадает с заявленным");
      return false;
    }
    // Only now is the size of an undeclared entry known; the following entries are measured
    // against a total that includes it.
    if (entry.size < 0) total += count;
    if (sink && !sink->End(&error)) {
      result->entry = entry.name;
      result->error = Refused(path, entry.name, error);
      return false;
    }
  }
  return true;
}

// Writes the judged entries under one fresh folder; refuses a second entry of one name.
class FolderSink : public Sink {
 public:
  // Keeps a pointer to the result, which must outlive the sink. Its files list is filled here,
  // while Pass fills entries.
  FolderSink(QString root, ArchiveResult* result) : root_(std::move(root)), result_(result) {}
  bool Begin(const ArchiveEntry& entry, const std::string& relative, std::string* error) override {
    QString target = root_ + "/" + Q(relative);
    if (entry.kind == ArchiveEntryKind::Folder) {
      if (!QDir().mkpath(target)) return Fail(error, "не удалось создать папку");
      return true;
    }
    // An archive may list a file without listing its folder, so the parent is made each time.
    QString parent = QFileInfo(target).path();
    if (!QDir().mkpath(parent)) return Fail(error, "не удалось создать папку");
    file_.setFileName(target);
    // NewOnly: a second entry of the same name is refused, never written over the first.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
      return Fail(error, file_.exists() ? "повторяется в архиве" : "не удалось записать файл");
    written_ = 0;
    // Noted as soon as the file is created, before its data; UnpackArchive empties the list when
    // the pass fails.
    result_->files.push_back(relative);
    return true;
  }
  bool Write(long long offset, const void* data, size_t size, std::string* error) override {
    // Seeks only when the block does not follow on from the last one, as after a hole.
    if (offset != written_ && !file_.seek(offset)) return Fail(error, "не удалось записать файл");
    if (file_.write(static_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
      return Fail(error, "не удалось записать файл");
    g_unpackedBytes += static_cast<long long>(size);
    written_ = offset + static_cast<long long>(size);
    return true;
  }
  bool End(std::string* error) override {
    // close() returns nothing, so a late write error has to be picked up from flush() before it.
    bool ok = file_.flush();
    file_.close();
    return ok || Fail(error, "не удалось записать файл");
  }

 private:
  static bool Fail(std::string* error, const char* text) {
    *error = text;
    return false;
  }
  QString root_;
  ArchiveResult* result_;
  QFile file_;
  long long written_ = 0;
};

}  // namespace

// Without limits nothing is judged: links, odd names and repeated entries are listed as they
// stand, and only an unreadable archive fails.
ArchiveResult ListArchive(std::string_view archivePath) {
  Utf8Locale utf8;
  ArchiveResult result;
  result.ok = Pass(archivePath, nullptr, DataMode::Skip, nullptr, &result);
  return result;
}

// Judges by headers alone, so limits.judgeHead is not called and damaged file data goes unnoticed;
// CheckArchive covers those. The entries up to and including a refused one stay in the result.
ArchiveResult JudgeArchive(std::string_view archivePath, const ArchiveLimits& limits) {
  Utf8Locale utf8;
  ArchiveResult result;
  // The name becomes the first part of every unpacked path, so it must be a single file name with
  // no folder in it.
  if (!limits.topFolder.empty() && !IsBareFileName(limits.topFolder)) {
    result.error = "Недопустимое имя папки архива: " + Shown(limits.topFolder) + ".";
    return result;
  }
  result.ok = Pass(archivePath, &limits, DataMode::Skip, nullptr, &result);
  return result;
}

// Reads and unpacks every file without writing it anywhere, so the real sizes, the data and
// limits.judgeHead are tested too. It costs about as much reading as an unpacking.
ArchiveResult CheckArchive(std::string_view archivePath, const ArchiveLimits& limits) {
  Utf8Locale utf8;
  ArchiveResult result;
  if (!limits.topFolder.empty() && !IsBareFileName(limits.topFolder)) {
    result.error = "Недопустимое имя папки архива: " + Shown(limits.topFolder) + ".";
    return result;
  }
  result.ok = Pass(archivePath, &limits, DataMode::Read, nullptr, &result);
  return result;
}

// On success the caller owns result.folder and has to remove it; on failure nothing unpacked is
// left to it and result.files is empty.
ArchiveResult UnpackArchive(std::string_view archivePath, const ArchiveLimits& limits,
                            std::string_view parentFolder) {
  Utf8Locale utf8;
  ArchiveResult result;
  if (!limits.topFolder.empty() && !IsBareFileName(limits.topFolder)) {
    result.error = "Недопустимое имя папки архива: " + Shown(limits.topFolder) + ".";
    return result;
  }
  // Everything is listed and judged before the first write.
  if (!Pass(archivePath, &limits, DataMode::Skip, nullptr, &result)) return result;

  std::string noTemp;
  // An empty parentFolder means the usual temporary folder; noTemp then carries the reason if none
  // can be used.
  const std::optional<std::string> temp = parentFolder.empty() ? UsableTempFolder(&noTemp) : std::optional<std::string>(parentFolder);
  if (!temp) {
    result.error = "Архив " + ArchiveName(archivePath) + " не распакован: " + noTemp + ".";
    return result;
  }
  QString parent = Q(WithoutSeparator(*temp));
  // Room for every declared byte first, so a full disk never stops the unpacking midway.
  long long declared = 0;
  // Undeclared sizes count as zero here; the reserve gives them some room.
  for (const ArchiveEntry& e : result.entries) declared += std::max(e.size, 0LL);
  std::error_code ec;
  const std::filesystem::space_info room = std::filesystem::space(std::filesystem::path(S(parent)), ec);
  // When the free space cannot be found out the check is passed over and unpacking goes on.
  // Capping at 2^62 keeps a huge unsigned value from turning negative in the cast.
  if (!ec && static_cast<long long>(std::min<std::uintmax_t>(room.available, 1ULL << 62)) < declared + kUnpackReserveBytes) {
    result.error = "Недостаточно места на диске для распаковки архива " + ArchiveName(archivePath) + " в " + S(parent) +
                   ": нужно " + std::to_string((declared + kUnpackReserveBytes) >> 20) + " МБ.";
    return result;
  }
  // Removes itself and its contents on destruction, so each return below cleans up until
  // setAutoRemove(false).
  QTemporaryDir dir(parent + "/unpack-XXXXXX");
  if (!dir.isValid()) {
    result.error = "Не удалось создать временную папку для архива " + ArchiveName(archivePath) + " в " +
                   S(parent) + ".";
    return result;
  }
  FolderSink sink(dir.path(), &result);
  // The limits are applied again, because only this pass sees the data: real sizes and heads can
  // still lead to a refusal.
  if (!Pass(archivePath, &limits, DataMode::Read, &sink, &result)) {
    result.files.clear();
    return result;  // dir removes itself with everything written so far
  }
  result.folder = S(dir.path()) + "/";
  result.top = result.folder;
  if (!limits.topFolder.empty()) {
    result.top = result.folder + limits.topFolder + "/";
    // The archive may hold no entry for the top folder, or no entries at all; the caller still
    // gets an existing path.
    QDir().mkpath(Q(result.top));
  }
  // Comes after the last return that reports a failure: from here on the folder outlives this
  // function.
  dir.setAutoRemove(false);
  result.ok = true;
  return result;
}

namespace {

struct PackItem {
  QString path;      // on disk
  std::string name;  // in the archive
  bool folder = false;
};

// Walks depth first and puts each folder before its contents, sorted by name, so the archive's
// order follows from the names. Names start with the packed folder's own: packing "Rep" gives
// "Rep/", "Rep/a.txt". On false the list is incomplete and must not be used.
bool Collect(const QString& path, const std::string& name, std::vector<PackItem>* items, std::string* error) {
  items->push_back({path, name + "/", true});
  QDir dir(path);
  const QFileInfoList list = dir.entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& info : list) {
    std::string child = name + "/" + S(info.fileName());
    // Tested before isDir and isFile, which follow a link to its target: a link to a folder would
    // otherwise be walked as a folder, out of the tree or round in a circle.
    if (info.isSymLink()) {
      *error = "в папке есть ссылка " + child;
      return false;
    }
    if (info.isDir()) {
      if (!Collect(info.filePath(), child, items, error)) return false;
    } else if (info.isFile()) {
      items->push_back({info.filePath(), child, false});
    } else {
      *error = "в папке есть особый файл " + child;
      return false;
    }
  }
  return true;
}

}  // namespace

// An existing archive at archivePath stays untouched until the new one is complete. error may be
// null; the texts then go to a local string.
bool PackFolder(std::string_view folder, std::string_view archivePath, std::string* error) {
  Utf8Locale utf8;
  std::string dummy;
  std::string& err = error ? *error : dummy;
  std::string base = WithoutSeparator(folder);
  std::string prefix = "Не удалось создать архив " + ArchiveName(archivePath) + ": ";
  if (!FolderExists(base)) {
    err = prefix + "нет папки " + base + ".";
    return false;
  }
  base = ResolveOrSame(base);
  std::vector<PackItem> items;
  std::string why;
  if (!Collect(Q(base), FileNameOf(base), &items, &why)) {
    err = prefix + why + ".";
    return false;
  }
  // Beside the archive under the program's mark and held live while it is written: a user's
  // "A1012343.zip.part" there is never taken for it, and what a killed pack left is swept by its
  // mark. Made by the one create that never writes through a link.
  const std::string target(archivePath);
  if (!IsBareFileName(FileNameOf(target))) {
    err = prefix + "недопустимое имя файла.";
    return false;
  }
  const std::string temp = FolderOf(target) + MarkedName(kSafeWriteKind, FileNameOf(target));
  File part;
  std::string created;
  if (!part.Create(temp, &created)) {
    // The message should speak of the archive the user asked for, not of the temporary name.
    for (std::size_t at; (at = created.find(temp)) != std::string::npos;) created.replace(at, temp.size(), target);
    err = prefix + created + ".";
    return false;
  }
  LockAsLive(part.NativeHandle());
  std::unique_ptr<archive, int (*)(archive*)> w(archive_write_new(), archive_write_free);
  archive_write_set_format_zip(w.get());
  archive_write_set_options(w.get(), "zip:hdrcharset=UTF-8,zip:compression=deflate");
  // Keeps the library from padding the last block, so the file ends with the zip's own last byte.
  archive_write_set_bytes_in_last_block(w.get(), 1);
  // The library does not close a descriptor it was given, so part remains the owner and is closed
  // separately on every path.
  if (archive_write_open_fd(w.get(), part.NativeHandle()) != ARCHIVE_OK) {
    err = prefix + LibError(w.get()) + ".";
    part.Close();
    EraseFile(temp);
    return false;
  }
  // For failures once the writer is open. Marking it failed keeps it from finishing the archive
  // when freed; it goes before the descriptor it writes to, and the file is closed before being
  // erased, since Windows does not delete a file held open. Callers build the text first, while
  // the writer still exists.
  auto fail = [&](const std::string& text) {
    archive_write_fail(w.get());
    w.reset();
    part.Close();
    EraseFile(temp);
    err = prefix + text + ".";
    return false;
  };
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (const PackItem& item : items) {
    QFileInfo info(item.path);
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), item.name.c_str());
    archive_entry_set_filetype(e.get(), item.folder ? AE_IFDIR : AE_IFREG);
    // Fixed rights in place of those on disk, so the archive does not depend on how the folder was
    // protected.
    archive_entry_set_perm(e.get(), item.folder ? 0755 : 0644);
    archive_entry_set_mtime(e.get(), info.lastModified().toSecsSinceEpoch(), 0);
    // Has to be set before the header is written. The same info object is asked again after the
    // copy.
    if (!item.folder) archive_entry_set_size(e.get(), info.size());
    if (archive_write_header(w.get(), e.get()) != ARCHIVE_OK) return fail(LibError(w.get()));
    if (item.folder) continue;
    QFile in(item.path);
    if (!in.open(QIODevice::ReadOnly)) return fail("не удалось прочитать " + item.name);
    long long done = 0;
    for (;;) {
      qint64 n = in.read(buffer.data(), buffer.size());
      if (n < 0) return fail("не удалось прочитать " + item.name);
      if (n == 0) break;
      if (archive_write_data(w.get(), buffer.constData(), static_cast<size_t>(n)) != n)
        return fail(LibError(w.get()));
      done += n;
    }
    // Compares the bytes copied with the size announced in the header; a file cut short meanwhile
    // would leave a wrong entry.
    if (done != info.size()) return fail("файл " + item.name + " изменился во время упаковки");
  }
  // Closing writes the zip's central directory, so an archive whose close failed is incomplete
  // even if all the data went through.
  if (archive_write_close(w.get()) != ARCHIVE_OK) return fail(LibError(w.get()));
  // Writer first, then the file, and only then the replacement, so that nothing still holds the
  // temporary file when it takes the target's place.
  w.reset();
  part.Close();
  if (!ReplaceFile(temp, archivePath)) {
    EraseFile(temp);
    err = prefix + "не удалось записать " + std::string(archivePath) + ".";
    return false;
  }
  return true;
}

long long UnpackedBytes() { return g_unpackedBytes.load(); }

// Tells whether the library in use can read zip, 7z and RAR and write zip, without touching any
// file. why may be null and is filled only on failure.
bool ArchiveHelperReady(std::string* why) {
  Reader r(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, int (*)(archive*)> w(archive_write_new(), archive_write_free);
  const bool ok = r && w && archive_read_support_format_zip(r.get()) == ARCHIVE_OK &&
                  archive_read_support_format_7zip(r.get()) == ARCHIVE_OK &&
                  archive_read_support_format_rar(r.get()) == ARCHIVE_OK &&
                  archive_write_set_format_zip(w.get()) == ARCHIVE_OK;
  if (!ok && why) *why = std::string("Библиотека архивов (libarchive) не поддерживает zip, 7z или RAR: ") +
                         (r ? LibError(r.get()) : std::string("не загружена")) + ".";
  return ok;
}

}  // namespace tamrel::os
