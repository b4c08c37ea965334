// A look through a legacy .xls before libfreexl reads it. The library trusts the lengths of
// the file (directory names, sector chains, strings) and reads past its buffers on a damaged
// or hostile one, so the compound file's directory and every record whose text it converts
// are checked here first.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
// A record type no reader of a worksheet acts on (PHONETICINFO, which libfreexl skips).
constexpr unsigned kPassedOver = 0x00EF;

uint32_t U32(const std::string& b, std::size_t at) {
  if (at + 4 > b.size()) return kEndOfChain;
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
unsigned U16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) return 0xFFFF;
  return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

struct Fail {
  std::string why;
};

// The compound file: sectors, the allocation table and the stream chains.
class Compound {
 public:
  explicit Compound(const std::string& b) : b_(b) {
    if (b.size() < 512) throw Fail{"файл короче заголовка"};
    unsigned shift = U16(b, 0x1E);
    if (shift != 9 && shift != 12) throw Fail{"размер сектора"};
    sector_ = std::size_t{1} << shift;
    if (U16(b, 0x20) != 6) throw Fail{"размер малого сектора"};
    sectors_ = b.size() > sector_ ? (b.size() - sector_) / sector_ : 0;
    uint32_t fatCount = U32(b, 0x2C);
    if (fatCount > sectors_) throw Fail{"таблица размещения"};
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < fatCount && i < 109; ++i) fatSectors.push_back(U32(b, 0x4C + 4 * i));
    uint32_t difat = U32(b, 0x44);
    for (std::size_t guard = 0; fatSectors.size() < fatCount && difat < sectors_; ++guard) {
      if (guard > sectors_) throw Fail{"цикл в таблице размещения"};
      std::size_t per = sector_ / 4 - 1;
      for (std::size_t i = 0; i < per && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(U32(b, Offset(difat) + 4 * i));
      difat = U32(b, Offset(difat) + 4 * per);
    }
    if (fatSectors.size() < fatCount) throw Fail{"таблица размещения"};
    for (uint32_t s : fatSectors) {
      if (s >= sectors_) throw Fail{"сектор таблицы размещения"};
      for (std::size_t i = 0; i < sector_ / 4; ++i) fat_.push_back(U32(b, Offset(s) + 4 * i));
    }
  }

  // The stream of `limit` bytes from sector `start`; `at` learns the file offset of each sector.
  std::string Chain(uint32_t start, std::size_t limit, std::vector<std::size_t>* at = nullptr) const {
    std::string out;
    for (std::size_t guard = 0; start != kEndOfChain && out.size() < limit; ++guard) {
      if (start >= sectors_ || start >= fat_.size() || guard > sectors_) throw Fail{"цепочка секторов"};
      if (at) at->push_back(Offset(start));
      out.append(b_, Offset(start), sector_);
      start = fat_[start];
    }
    if (out.size() < limit && limit != SIZE_MAX) throw Fail{"поток короче заявленного"};
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  // Every directory entry as the library will read it: a name that fits its 64 bytes, a
  // known type, links to entries that exist, and a stream whose sectors are all in the file.
  void CheckDirectory() const {
    std::string dir = Chain(U32(b_, 0x30), SIZE_MAX);
    const std::size_t entries = dir.size() / 128;
    if (entries == 0) throw Fail{"пустой каталог"};
    const uint32_t cutoff = U32(b_, 0x38);
    if (cutoff != 4096) throw Fail{"граница малых потоков"};
    auto link = [&](uint32_t id) { return id == 0xFFFFFFFF || id < entries; };
    uint32_t rootStart = kEndOfChain, rootSize = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = i * 128;
      const unsigned nameBytes = U16(dir, at + 64);
      const int type = static_cast<unsigned char>(dir[at + 66]);
      if (nameBytes > 64 || nameBytes % 2 != 0) throw Fail{"длина имени в каталоге"};
      if (type > 5 || (i == 0 && type != 5) || (i > 0 && type == 5)) throw Fail{"тип элемента каталога"};
      if (type == 0) continue;
      if (!link(U32(dir, at + 68)) || !link(U32(dir, at + 72)) || !link(U32(dir, at + 76)))
        throw Fail{"ссылка в каталоге"};
      const uint32_t start = U32(dir, at + 116), size = U32(dir, at + 120);
      if (size > b_.size()) throw Fail{"поток длиннее файла"};
      if (type == 5) {
        rootStart = start;
        rootSize = size;
      }
      if (type == 5 || (type == 2 && size >= cutoff)) {
        if (size > 0) Chain(start, size);
      }
    }
    // Small streams live in the root's stream and follow the small-sector table.
    for (std::size_t i = 1; i < entries; ++i) {
      const std::size_t at = i * 128;
      if (static_cast<unsigned char>(dir[at + 66]) != 2) continue;
      const uint32_t start = U32(dir, at + 116), size = U32(dir, at + 120);
      if (size == 0 || size >= cutoff) continue;
      rootStart_ = rootStart;
      rootSize_ = rootSize;
      Mini(start, size);
    }
  }

  // Whether the directory names a stream (lower case), as an encrypted xlsx's "EncryptedPackage".
  bool HasStream(const std::string& wanted) const {
    std::string dir = Chain(U32(b_, 0x30), SIZE_MAX);
    for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
      unsigned nameBytes = U16(dir, at + 64);
      if (nameBytes > 64) continue;
      std::string name;
      for (unsigned i = 0; i + 2 < nameBytes + 0u && i < 64; i += 2) name += static_cast<char>(dir[at + i] | 0x20);
      if (name == wanted) return true;
    }
    return false;
  }

  // Every stream libfreexl may read as the workbook. It takes the first directory entry, of
  // whatever type, whose name (the characters its length covers, up to a NUL) is exactly
  // "Workbook" (BIFF8) or "Book" (BIFF5); every entry whose name reads as one of these in any
  // case, by its length or up to its NUL, is returned, so the stream the library reads is
  // always among those judged.
  struct Stream {
    std::string bytes;
    std::vector<std::size_t> at;  // the file offset of each sector of the stream
    std::size_t unit = 0;         // the sector size: 64 in the small-stream area
    std::size_t FileOffset(std::size_t pos) const { return at[pos / unit] + pos % unit; }
  };
  std::vector<Stream> WorkbookStreams() const {
    std::string dir = Chain(U32(b_, 0x30), SIZE_MAX);
    if (dir.size() >= 128) {
      rootStart_ = U32(dir, 116);
      rootSize_ = U32(dir, 120);
    }
    std::vector<Stream> out;
    for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
      const unsigned nameBytes = U16(dir, at + 64);
      if (!IsWorkbookName(dir, at, std::min(nameBytes, 64u) / 2) && !IsWorkbookName(dir, at, 32)) continue;
      const uint32_t start = U32(dir, at + 116), size = U32(dir, at + 120);
      Stream st;
      if (size >= U32(b_, 0x38)) {
        st.bytes = Chain(start, size, &st.at);
        st.unit = sector_;
      } else {
        st.bytes = Mini(start, size, &st.at);
        st.unit = 64;
      }
      out.push_back(std::move(st));
    }
    if (out.empty()) throw Fail{"в файле нет книги"};
    return out;
  }

 private:
  // The name of the entry at `at`, of at most `units` characters and cut at a NUL, is
  // "workbook" or "book" in any case.
  static bool IsWorkbookName(const std::string& dir, std::size_t at, unsigned units) {
    std::string name;
    for (unsigned i = 0; i < units; ++i) {
      const unsigned ch = U16(dir, at + 2 * i);
      if (ch == 0) break;
      name += ch < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(ch))) : '\x01';
    }
    return name == "workbook" || name == "book";
  }

  std::size_t Offset(uint32_t sector) const { return (static_cast<std::size_t>(sector) + 1) * sector_; }

  std::string Mini(uint32_t start, std::size_t size, std::vector<std::size_t>* at = nullptr) const {
    std::string miniFat = Chain(U32(b_, 0x3C), SIZE_MAX);
    std::vector<std::size_t> rootAt;
    std::string stream = Chain(rootStart_, rootSize_, &rootAt);
    std::string out;
    for (std::size_t guard = 0; start != kEndOfChain && out.size() < size; ++guard) {
      if (guard > miniFat.size() / 4 || static_cast<std::size_t>(start) * 64 + 64 > stream.size())
        throw Fail{"цепочка малых секторов"};
      const std::size_t q = static_cast<std::size_t>(start) * 64;
      if (at) at->push_back(rootAt[q / sector_] + q % sector_);
      out.append(stream, static_cast<std::size_t>(start) * 64, 64);
      start = U32(miniFat, static_cast<std::size_t>(start) * 4);
    }
    if (out.size() < size) throw Fail{"поток короче заявленного"};
    out.resize(size);
    return out;
  }

  const std::string& b_;
  std::size_t sector_ = 512, sectors_ = 0;
  std::vector<uint32_t> fat_;
  mutable uint32_t rootStart_ = kEndOfChain, rootSize_ = 0;
};

// Bytes read across a record and its CONTINUE records.
class Segments {
 public:
  void Add(const std::string* s, std::size_t from, std::size_t len) { parts_.push_back({s, from, len}); }
  bool AtSegmentStart() const { return pos_ == 0 && idx_ > 0; }
  std::size_t LeftInSegment() const { return idx_ < parts_.size() ? parts_[idx_].len - pos_ : 0; }
  bool NextSegment() {
    if (idx_ + 1 >= parts_.size()) return false;
    ++idx_;
    pos_ = 0;
    return true;
  }
  // Reads n bytes, crossing segments; false when the data ends.
  bool Read(std::size_t n, std::string* out = nullptr) {
    while (n > 0) {
      if (LeftInSegment() == 0 && !NextSegment()) return false;
      std::size_t take = std::min(n, LeftInSegment());
      if (out) out->append(*parts_[idx_].s, parts_[idx_].from + pos_, take);
      pos_ += take;
      n -= take;
    }
    return true;
  }

 private:
  struct Part {
    const std::string* s;
    std::size_t from, len;
  };
  std::vector<Part> parts_;
  std::size_t idx_ = 0, pos_ = 0;
};

void CheckSst(Segments seg) {
  std::string head;
  if (!seg.Read(8, &head)) throw Fail{"таблица строк"};
  uint32_t count = U32(head, 4);
  for (uint32_t i = 0; i < count; ++i) {
    std::string h;
    if (!seg.Read(3, &h)) throw Fail{"таблица строк"};
    std::size_t chars = U16(h, 0);
    unsigned flags = static_cast<unsigned char>(h[2]);
    std::size_t extra = 0;
    if (flags & 0x08) {
      std::string rt;
      if (!seg.Read(2, &rt)) throw Fail{"таблица строк"};
      extra += 4 * static_cast<std::size_t>(U16(rt, 0));
    }
    if (flags & 0x04) {
      std::string ext;
      if (!seg.Read(4, &ext)) throw Fail{"таблица строк"};
      extra += U32(ext, 0);
    }
    std::size_t width = (flags & 1) ? 2 : 1;
    while (chars > 0) {
      if (seg.LeftInSegment() == 0) {
        // A text split over records: the continuation starts with its own width flag.
        if (!seg.NextSegment()) throw Fail{"таблица строк"};
        std::string f;
        if (!seg.Read(1, &f)) throw Fail{"таблица строк"};
        width = (static_cast<unsigned char>(f[0]) & 1) ? 2 : 1;
      }
      std::size_t take = std::min(chars, seg.LeftInSegment() / width);
      if (take == 0) throw Fail{"таблица строк"};
      seg.Read(take * width);
      chars -= take;
    }
    if (!seg.Read(extra)) throw Fail{"таблица строк"};
  }
}

// A string of the record body at `at`: 8- or 16-bit length, then (BIFF8) a flags byte.
void CheckText(const std::string& s, std::size_t from, std::size_t len, std::size_t at, bool wideLength, bool biff8) {
  std::size_t head = at + (wideLength ? 2 : 1);
  if (head > len) throw Fail{"запись с текстом"};
  std::size_t chars = wideLength ? U16(s, from + at) : static_cast<unsigned char>(s[from + at]);
  std::size_t width = 1;
  if (biff8) {
    if (head + 1 > len) throw Fail{"запись с текстом"};
    unsigned flags = static_cast<unsigned char>(s[from + head]);
    width = (flags & 1) ? 2 : 1;
    head += 1 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
  }
  if (head + chars * width > len) throw Fail{"запись с текстом"};
}

}  // namespace

namespace {

void CheckStream(const std::string& s) {
  bool biff8 = true;
  bool first = true;
  for (std::size_t pos = 0; pos + 4 <= s.size();) {
    unsigned type = U16(s, pos), len = U16(s, pos + 2);
    std::size_t body = pos + 4;
    if (body + len > s.size() || len > 8224) throw Fail{"запись длиннее файла"};
    if (first) {
      if ((type & 0xFF) != 0x09) throw Fail{"поток не начинается с заголовка книги"};
      biff8 = U16(s, body) == 0x0600;
      first = false;
    }
    switch (type) {
      case 0x0085: CheckText(s, body, len, 6, false, biff8); break;              // sheet name
      case 0x041E: CheckText(s, body, len, 2, biff8, biff8); break;              // number format
      case 0x0204: CheckText(s, body, len, 6, true, biff8); break;               // text cell
      case 0x0207: CheckText(s, body, len, 0, true, biff8); break;               // formula text
      case 0x00FC: {                                                             // shared strings
        Segments seg;
        seg.Add(&s, body, len);
        for (std::size_t p = body + len; p + 4 <= s.size() && U16(s, p) == 0x003C;) {
          std::size_t l = U16(s, p + 2);
          if (p + 4 + l > s.size()) throw Fail{"запись длиннее файла"};
          seg.Add(&s, p + 4, l);
          p += 4 + l;
        }
        if (biff8) CheckSst(seg);
        break;
      }
      default: break;
    }
    pos = body + len;
  }
  if (first) throw Fail{"пустой поток книги"};
}

void AddDeclaredSheets(const std::string& s, int stream, std::vector<DeclaredSheet>& out) {
  bool biff8 = true, first = true;
  int sheet = -1;  // the substream a record belongs to; -1 the globals
  int depth = 0;   // a chart's substream stands inside its sheet's
  for (std::size_t pos = 0; pos + 4 <= s.size();) {
    const unsigned type = U16(s, pos), len = U16(s, pos + 2);
    const std::size_t body = pos + 4;
    if (body + len > s.size()) throw Fail{"запись длиннее файла"};
    if ((type == 0x0009 || type == 0x0209 || type == 0x0409 || type == 0x0809) && len >= 4) {  // BOF, any version
      const unsigned kind = U16(s, body + 2);
      if (first) {
        biff8 = U16(s, body) == 0x0600;
        if (type != 0x0809 || kind != 0x0005) sheet = 0;  // a book of one sheet, no globals
        first = false;
      } else if (depth == 0) {
        ++sheet;
      }
      ++depth;
    } else if (type == 0x000A) {  // EOF
      if (depth > 0) --depth;
    } else if (type == 0x0200 || (type == 0x0000 && len >= 8)) {  // DIMENSIONS
      // The reader takes the last row and column (each one past the last used) of every
      // such record as the size to make room for.
      long long rows = 0, cols = 0;
      if (type == 0x0200 && biff8) {
        if (len < 14) throw Fail{"запись размеров листа"};
        rows = U32(s, body + 4), cols = U16(s, body + 10);
      } else {
        if (len < (type == 0x0200 ? 10u : 8u)) throw Fail{"запись размеров листа"};
        rows = U16(s, body + 2), cols = U16(s, body + 6);
      }
      out.push_back({std::max(sheet, 0), rows, cols, stream});
    }
    pos = body + len;
  }
}

}  // namespace

std::string CheckLegacyXls(const std::string& bytes) {
  try {
    Compound cf(bytes);
    cf.CheckDirectory();
    for (const Compound::Stream& s : cf.WorkbookStreams()) CheckStream(s.bytes);
    return "";
  } catch (const Fail& f) {
    return f.why;
  }
}

std::vector<DeclaredSheet> DeclaredSheets(const std::string& bytes, std::string* why) {
  std::vector<DeclaredSheet> out;
  try {
    Compound cf(bytes);
    cf.CheckDirectory();
    int stream = 0;
    for (const Compound::Stream& s : cf.WorkbookStreams()) AddDeclaredSheets(s.bytes, stream++, out);
  } catch (const Fail& f) {
    if (why) *why = f.why;
    return {};
  }
  if (why) why->clear();
  return out;
}

bool IsPasswordProtected(const std::string& bytes) {
  try {
    Compound cf(bytes);
    cf.CheckDirectory();
    if (cf.HasStream("encryptedpackage")) return true;
    for (const Compound::Stream& st : cf.WorkbookStreams()) {
      const std::string& s = st.bytes;
      // FILEPASS stands among the workbook's first records, before its sheets.
      for (std::size_t pos = 0; pos + 4 <= s.size();) {
        const unsigned type = U16(s, pos), len = U16(s, pos + 2);
        if (type == 0x002F) return true;
        if (type == 0x0085 || type == 0x000A) break;
        pos += 4 + len;
      }
    }
  } catch (const Fail&) {
    // A file that does not read as a compound file is no encrypted one: the reader names its damage.
  }
  return false;
}

namespace {

// UTF-8 of a BIFF8 string without its count: 8-bit characters (Latin-1) or UTF-16LE.
std::string Biff8Text(const std::string& s, std::size_t at, std::size_t chars, bool wide) {
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    unsigned c = wide ? U16(s, at + 2 * i) : static_cast<unsigned char>(s[at + i]);
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // names hold no characters beyond the first plane
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::vector<XlsDefinedName> XlsDefinedNames(const std::string& bytes) {
  std::vector<XlsDefinedName> out;
  try {
    Compound cf(bytes);
    cf.CheckDirectory();
    const std::vector<Compound::Stream> streams = cf.WorkbookStreams();
    if (streams.empty()) return out;
    const std::string& s = streams.front().bytes;
    std::vector<int> sheetOfRef;  // EXTERNSHEET: the first sheet of each reference
    struct Pending {
      std::string name;
      int itab;
      unsigned ixti;
      Range range;
    };
    std::vector<Pending> pending;
    int depth = 0;
    for (std::size_t pos = 0; pos + 4 <= s.size();) {
      const unsigned type = U16(s, pos), len = U16(s, pos + 2);
      const std::size_t body = pos + 4;
      if (body + len > s.size()) break;
      if ((type & 0xFF) == 0x09 && type <= 0x0809 && len >= 4) ++depth;
      if (type == 0x000A && --depth <= 0) break;  // the globals end: the sheets hold no book names
      if (depth == 1 && type == 0x0017 && len >= 2) {
        const unsigned n = U16(s, body);
        for (unsigned i = 0; i < n && 2 + 6 * (i + 1) <= len; ++i) sheetOfRef.push_back(static_cast<int>(U16(s, body + 2 + 6 * i + 2)));
      }
      if (depth == 1 && type == 0x0018 && len >= 15) {
        const unsigned flags = U16(s, body), cch = static_cast<unsigned char>(s[body + 3]), cce = U16(s, body + 4);
        const unsigned itab = U16(s, body + 8);
        const bool wide = (static_cast<unsigned char>(s[body + 14]) & 1) != 0;
        const std::size_t text = body + 15, formula = text + cch * (wide ? 2 : 1);
        // One area or one cell of one sheet (ptgArea3d, ptgRef3d of any class), nothing more.
        if (!(flags & 0x0020) && formula + cce <= body + len && cce >= 1) {
          const unsigned ptg = static_cast<unsigned char>(s[formula]) & 0x9F;
          Range r;
          bool one = false;
          if ((ptg == 0x1B) && cce == 11) {
            r.firstRow = static_cast<int>(U16(s, formula + 3)) + 1;
            r.lastRow = static_cast<int>(U16(s, formula + 5)) + 1;
            r.firstCol = static_cast<int>(U16(s, formula + 7) & 0x3FFF) + 1;
            r.lastCol = static_cast<int>(U16(s, formula + 9) & 0x3FFF) + 1;
            one = true;
          } else if (ptg == 0x1A && cce == 7) {
            r.firstRow = r.lastRow = static_cast<int>(U16(s, formula + 3)) + 1;
            r.firstCol = r.lastCol = static_cast<int>(U16(s, formula + 5) & 0x3FFF) + 1;
            one = true;
          }
          if (one && r.firstRow <= r.lastRow && r.firstCol <= r.lastCol)
            pending.push_back({Biff8Text(s, text, cch, wide), static_cast<int>(itab), U16(s, formula + 1), r});
        }
      }
      pos = body + len;
    }
    for (const Pending& p : pending) {
      int sheet = p.itab > 0 ? p.itab - 1 : -1;
      if (sheet < 0 && p.ixti < sheetOfRef.size()) sheet = sheetOfRef[p.ixti];
      if (sheet >= 0 && sheet < 0xFFFE) out.push_back({p.name, sheet, p.range});
    }
  } catch (const Fail&) {
    return {};
  }
  return out;
}

std::string ForTheReader(const std::string& bytes) {
  std::string out = bytes;
  try {
    Compound cf(bytes);
    cf.CheckDirectory();
    for (const Compound::Stream& st : cf.WorkbookStreams()) {
      const std::string& s = st.bytes;
      int depth = 0;       // substreams open: the globals or a sheet, then what a sheet holds
      int hidden = 0;      // the depth of the chart being hidden; 0 none
      for (std::size_t pos = 0; pos + 4 <= s.size();) {
        const unsigned type = U16(s, pos), len = U16(s, pos + 2);
        const bool bof = (type & 0xFF) == 0x09 && type <= 0x0809 && len >= 4;
        if (bof) {
          ++depth;
          if (!hidden && depth >= 2 && U16(s, pos + 6) == 0x0020) hidden = depth;
        }
        if (hidden) {
          // A record of a type the reader passes over, of the same length: nothing moves.
          out[st.FileOffset(pos)] = static_cast<char>(kPassedOver & 0xFF);
          out[st.FileOffset(pos + 1)] = static_cast<char>(kPassedOver >> 8);
        }
        if (type == 0x000A && depth > 0) {
          if (hidden == depth) hidden = 0;
          --depth;
        }
        pos += 4 + len;
      }
    }
  } catch (const Fail&) {
    return bytes;  // judged damaged elsewhere
  }
  return out;
}

}  // namespace tamrel::workbook
