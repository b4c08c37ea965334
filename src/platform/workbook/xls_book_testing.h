#pragma once
// For tests and benchmarks: legacy .xls books written byte by byte (no xls writer library is
// installed): BIFF8 records, and the compound file around one stream.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::workbook {

class Bytes {
 public:
  void U8(unsigned v) { s_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(unsigned v) { U8(v), U8(v >> 8); }
  void U32(unsigned v) { U16(v & 0xFFFF), U16(v >> 16); }
  void F64(double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    s_.append(b, 8);
  }
  void Utf16(const std::u16string& t) {
    for (char16_t c : t) U16(c);
  }
  void Raw(const std::string& b) { s_ += b; }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

inline std::string Record(unsigned type, Bytes body) {
  Bytes r;
  r.U16(type);
  r.U16(static_cast<unsigned>(body.str().size()));
  r.Raw(body.str());
  return r.str();
}

inline std::string Bof(unsigned kind) {
  Bytes b;
  b.U16(0x0600), b.U16(kind), b.U16(0x0DBB), b.U16(0x07CC), b.U32(0), b.U32(0x06);
  return Record(0x0809, b);
}

// A stream of a compound file: its directory name and type (2 a stream, 1 a storage) and bytes.
struct CompoundStream {
  std::u16string name;
  std::string bytes;
  int type = 2;
};

// The compound file around up to three streams, in directory order, each kept at 4096 bytes or
// more so that it lives in ordinary sectors. The root's child is the first; each stream's right
// sibling is the next.
inline std::string CompoundFileOf(std::vector<CompoundStream> streams) {
  std::vector<unsigned> starts, sizes;
  std::string data;
  for (CompoundStream& s : streams) {
    const std::size_t size = std::max<std::size_t>(s.bytes.size(), 4096);
    s.bytes.resize((size + 511) / 512 * 512, '\0');
    starts.push_back(static_cast<unsigned>(2 + data.size() / 512));
    sizes.push_back(static_cast<unsigned>(size));
    data += s.bytes;
  }
  const std::size_t sectors = data.size() / 512;
  Bytes h;
  h.Raw(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  h.Raw(std::string(16, '\0'));
  h.U16(0x003E), h.U16(0x0003), h.U16(0xFFFE), h.U16(9), h.U16(6);
  h.Raw(std::string(6, '\0'));
  h.U32(0), h.U32(1), h.U32(1), h.U32(0), h.U32(4096), h.U32(0xFFFFFFFE), h.U32(0), h.U32(0xFFFFFFFE), h.U32(0);
  h.U32(0);  // the FAT is sector 0
  for (int i = 1; i < 109; ++i) h.U32(0xFFFFFFFF);
  Bytes fat;
  fat.U32(0xFFFFFFFD), fat.U32(0xFFFFFFFE);
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const unsigned n = static_cast<unsigned>(streams[k].bytes.size() / 512);
    for (unsigned i = 0; i < n; ++i) fat.U32(i + 1 < n ? starts[k] + i + 1 : 0xFFFFFFFE);
  }
  while (fat.str().size() < 512) fat.U32(0xFFFFFFFF);
  (void)sectors;
  Bytes dir;
  auto entry = [&](const std::u16string& name, int type, unsigned right, unsigned child, unsigned start, unsigned len) {
    Bytes e;
    e.Utf16(name);
    e.U16(0);
    e.Raw(std::string(64 - e.str().size(), '\0'));
    e.U16(name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    e.U8(type), e.U8(1);
    e.U32(0xFFFFFFFF), e.U32(right), e.U32(child);
    e.Raw(std::string(16 + 4 + 16, '\0'));
    e.U32(start), e.U32(len), e.U32(0);
    dir.Raw(e.str());
  };
  entry(u"Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1, 0xFFFFFFFE, 0);
  for (std::size_t k = 0; k < streams.size() && k < 3; ++k)
    entry(streams[k].name, streams[k].type, k + 1 < streams.size() ? static_cast<unsigned>(k + 2) : 0xFFFFFFFF,
          0xFFFFFFFF, starts[k], sizes[k]);
  for (std::size_t k = streams.size(); k < 3; ++k) entry(u"", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
  return h.str() + fat.str() + dir.str() + data;
}

// The compound file around one stream named "Workbook".
inline std::string CompoundFile(std::string stream, const std::u16string& streamName = u"Workbook") {
  return CompoundFileOf({{streamName, std::move(stream)}});
}

// A cell format (XF record) of the number format `format`.
inline std::string Xf(unsigned format) {
  Bytes b;
  b.U16(0), b.U16(format), b.U16(0x0001), b.U16(0x0020), b.U16(0), b.U32(0), b.U32(0), b.U16(0x20C0);
  return Record(0x00E0, b);
}

// The head of the workbook globals: BOF, the code page (UTF-16) and the five fonts the reader wants.
inline std::string GlobalsHead() {
  std::string globals = Bof(0x0005);
  Bytes cp;
  cp.U16(1200);
  globals += Record(0x0042, cp);
  for (int i = 0; i < 5; ++i) {
    Bytes f;
    f.U16(200), f.U16(0), f.U16(0x7FFF), f.U16(400), f.U16(0), f.U8(0), f.U8(0), f.U8(0), f.U8(0);
    f.U8(5), f.U8(1);
    f.Utf16(u"Arial");
    globals += Record(0x0031, f);
  }
  return globals;
}

// A book of as many sheets as `dims` holds, each declaring its rows × columns in its DIMENSIONS
// record and holding the number 42 in A1; the globals as small as the reader takes them.
inline std::string XlsStreamDeclaringSheets(const std::vector<std::pair<unsigned, unsigned>>& dims) {
  std::string globals = GlobalsHead();
  for (int i = 0; i < 16; ++i) globals += Xf(0);
  std::vector<std::string> bound;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    Bytes bs;
    bs.U32(0), bs.U8(0), bs.U8(0);
    const std::u16string name = u"Лист" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    bs.U8(static_cast<unsigned>(name.size())), bs.U8(1);
    bs.Utf16(name);
    bound.push_back(Record(0x0085, bs));
  }
  const std::string eof = Record(0x000A, Bytes());
  std::size_t pos = globals.size() + eof.size();
  for (const std::string& b : bound) pos += b.size();
  std::string sheets;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    const unsigned at = static_cast<unsigned>(pos + sheets.size());
    std::memcpy(bound[i].data() + 4, &at, 4);  // little-endian machine, as the format
    sheets += Bof(0x0010);
    Bytes dim;
    dim.U32(0), dim.U32(dims[i].first), dim.U16(0), dim.U16(dims[i].second), dim.U16(0);
    sheets += Record(0x0200, dim);
    Bytes b;
    b.U16(0), b.U16(0), b.U16(15), b.F64(42);
    sheets += Record(0x0203, b);
    sheets += eof;
  }
  std::string stream = globals;
  for (const std::string& b : bound) stream += b;
  return stream + eof + sheets;
}
inline std::string XlsDeclaringSheets(const std::vector<std::pair<unsigned, unsigned>>& dims) {
  return CompoundFile(XlsStreamDeclaringSheets(dims));
}

// UTF-16 of a UTF-8 text (characters of the first plane).
inline std::u16string Utf16Of(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
    unsigned v = n == 1 ? c : n == 2 ? c & 0x1F : c & 0x0F;
    for (int k = 1; k < n && i + k < utf8.size(); ++k) v = v << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(v));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// A NAME record of one area (rows and columns from 1): local to sheet `itab` (from 1), or the
// book's (itab 0) through the reference `ixti`; ptg 0x3A names one cell, 0x3B an area.
inline std::string XlsNameRecord(const std::u16string& name, unsigned itab, unsigned ixti, int firstRow, int firstCol,
                                 int lastRow, int lastCol, unsigned ptg = 0x3B) {
  Bytes b;
  b.U16(0), b.U8(0), b.U8(static_cast<unsigned>(name.size())), b.U16(ptg == 0x3A ? 7 : 11), b.U16(0), b.U16(itab);
  b.U8(0), b.U8(0), b.U8(0), b.U8(0);
  b.U8(1), b.Utf16(name);
  b.U8(ptg), b.U16(ixti), b.U16(static_cast<unsigned>(firstRow - 1));
  if (ptg == 0x3A) {
    b.U16(static_cast<unsigned>(firstCol - 1));
  } else {
    b.U16(static_cast<unsigned>(lastRow - 1)), b.U16(static_cast<unsigned>(firstCol - 1)),
        b.U16(static_cast<unsigned>(lastCol - 1));
  }
  return Record(0x0018, b);
}

// A book of one sheet of texts (row, column from 1, UTF-8), as a spreadsheet program saves a
// printout as .xls; `names` (NAME records and what they refer through) follow its BOUNDSHEET.
struct XlsText {
  int row = 1, col = 1;
  std::string text;
};
inline std::string XlsOfTexts(const std::vector<XlsText>& cells, const std::string& names = "") {
  std::string globals = GlobalsHead();
  for (int i = 0; i < 16; ++i) globals += Xf(0);
  Bytes bs;
  bs.U32(0), bs.U8(0), bs.U8(0), bs.U8(4), bs.U8(1);
  bs.Utf16(u"Лист");
  std::string bound = Record(0x0085, bs);
  Bytes sst;
  sst.U32(static_cast<unsigned>(cells.size())), sst.U32(static_cast<unsigned>(cells.size()));
  for (const XlsText& c : cells) {
    const std::u16string t = Utf16Of(c.text);
    sst.U16(static_cast<unsigned>(t.size())), sst.U8(1), sst.Utf16(t);
  }
  const std::string tail = names + Record(0x00FC, sst) + Record(0x000A, Bytes());
  const unsigned at = static_cast<unsigned>(globals.size() + bound.size() + tail.size());
  std::memcpy(bound.data() + 4, &at, 4);  // little-endian machine, as the format
  std::string sheet = Bof(0x0010);
  int rows = 0, cols = 0;
  for (const XlsText& c : cells) rows = std::max(rows, c.row), cols = std::max(cols, c.col);
  Bytes dim;
  dim.U32(0), dim.U32(static_cast<unsigned>(rows)), dim.U16(0), dim.U16(static_cast<unsigned>(cols)), dim.U16(0);
  sheet += Record(0x0200, dim);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Bytes b;
    b.U16(static_cast<unsigned>(cells[i].row - 1)), b.U16(static_cast<unsigned>(cells[i].col - 1)), b.U16(15);
    b.U32(static_cast<unsigned>(i));
    sheet += Record(0x00FD, b);
  }
  sheet += Record(0x000A, Bytes());
  return CompoundFile(globals + bound + tail + sheet);
}

}  // namespace tamrel::workbook
