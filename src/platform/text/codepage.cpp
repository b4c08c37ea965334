/*
 * Converts between the bytes of code pages 866 or 1251 and UTF-8, orders strings by their 866
 * bytes, and measures, cuts and changes the case of UTF-8 text by character. Decoding indexes a
 * 128-entry table; encoding searches a sorted reverse of it, built at compile time. UTF-8 input is
 * read through NextChar, which moves on by at least one byte even on failure, so the loops over it
 * end. Callers treat a failure differently: Encode stops, the comparison and ToU32 put U+FFFD in
 * its place, and the counting helpers take the bad byte as one character.
 */
#include "platform/text/codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tamrel::text {

namespace {

// Upper halves (0x80..0xFF) of the code pages; the lower halves are ASCII.
// Generated once from python3's codecs; 0x98 of 1251 (undefined there) is U+0098.
constexpr char32_t kHigh866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

constexpr char32_t kHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

struct ReverseEntry {
  char32_t ch;
  unsigned char byte;
};

using ReverseTable = std::array<ReverseEntry, 128>;

// Pairs each character with its byte (index 0 becomes 0x80), then orders the pairs by character,
// because Lookup does a binary search on them.
constexpr ReverseTable MakeReverse(const char32_t (&high)[128]) {
  ReverseTable r{};
  for (int i = 0; i < 128; ++i) r[i] = {high[i], static_cast<unsigned char>(0x80 + i)};
  // Insertion sort: constexpr-friendly and only 128 entries.
  for (int i = 1; i < 128; ++i) {
    ReverseEntry e = r[i];
    int j = i - 1;
    // The test of j comes first so that r[-1] is never read when e belongs at the front.
    while (j >= 0 && r[j].ch > e.ch) {
      r[j + 1] = r[j];
      --j;
    }
    r[j + 1] = e;
  }
  return r;
}

constexpr ReverseTable kRev866 = MakeReverse(kHigh866);
constexpr ReverseTable kRev1251 = MakeReverse(kHigh1251);

// The result is an int so that -1 can stand apart from the byte values 0 to 255. ASCII is answered
// before the search because the tables hold only the upper half.
int Lookup(const ReverseTable& t, char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  auto it = std::lower_bound(t.begin(), t.end(), ch,
                             [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
  // The search stops at the first entry not below ch, which may be another character: for U+20AC
  // in the 866 table it stops at U+2116, so equality must still be checked.
  if (it != t.end() && it->ch == ch) return it->byte;
  return -1;
}

// Decodes one UTF-8 character at i; advances i. Returns false on invalid input
// (i advanced by one byte).
bool NextChar(std::string_view s, std::size_t& i, char32_t& out) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  }
  int len;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return false;
  }
  // A sequence cut off by the end of the text. Only its lead byte is skipped; the bytes after it
  // are tried again on their own.
  if (i + len > s.size()) {
    ++i;
    return false;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // Skipping just the lead byte keeps a good character that follows a broken one: in D0 41 the
    // D0 fails and the next call reads 41 as "A".
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: D0 90 starts as 0x10, and (0x10 << 6) | 0x10 gives
    // U+0410.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are invalid.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by sequence length: C1 81 decodes to 0x41, below the 0x80 that two bytes must
  // reach, so it is refused.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  out = cp;
  i += len;
  return true;
}

// Splits the code point into six-bit groups from the top: U+2116 becomes E2 84 96. The value is
// not checked for surrogates or range.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

int To866(char32_t ch) { return Lookup(kRev866, ch); }
char32_t From866(unsigned char b) { return b < 0x80 ? char32_t(b) : kHigh866[b - 0x80]; }
int To1251(char32_t ch) { return Lookup(kRev1251, ch); }
char32_t From1251(unsigned char b) { return b < 0x80 ? char32_t(b) : kHigh1251[b - 0x80]; }

std::string Decode(std::string_view bytes, CodePage cp) {
  // Tables are read field by field: the exact length first, then one pass that writes.
  auto decode = [cp](unsigned char b) { return cp == CodePage::CP866 ? From866(b) : From1251(b); };
  std::size_t length = 0;
  bool ascii = true;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      ++length;
      continue;
    }
    ascii = false;
    const char32_t ch = decode(b);
    // These limits must match those in AppendUtf8, or the reserved length is no longer exact.
    length += ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
  }
  // Pure ASCII is the same in UTF-8, so the bytes are copied without a second pass.
  if (ascii) return std::string(bytes);
  std::string out;
  out.reserve(length);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out += c;
    else AppendUtf8(out, decode(b));
  }
  return out;
}

// On failure out keeps the characters encoded before the bad one. utf8 must not point into out,
// which is cleared first.
bool Encode(std::string_view utf8, CodePage cp, std::string& out, EncodeFailure* failure) {
  out.clear();
  // Each character takes at least one byte of UTF-8 and gives exactly one byte here, so this is an
  // upper bound.
  out.reserve(utf8.size());
  std::size_t i = 0, index = 0;
  while (i < utf8.size()) {
    char32_t ch = 0;
    bool ok = NextChar(utf8, i, ch);
    int b = ok ? (cp == CodePage::CP866 ? To866(ch) : To1251(ch)) : -1;
    if (b < 0) {
      if (failure) {
        failure->charIndex = index;
        // Invalid UTF-8 has no code point to report, so U+FFFD stands for it; EncodeOrThrow picks
        // its wording by that value.
        failure->ch = ok ? ch : U'\uFFFD';
      }
      return false;
    }
    out += static_cast<char>(b);
    ++index;
  }
  return true;
}

std::string EncodeOrThrow(std::string_view utf8, CodePage cp) {
  std::string out;
  EncodeFailure f;
  if (Encode(utf8, cp, out, &f)) return out;
  std::string shown = f.ch == U'\uFFFD' ? std::string("(неверная последовательность байтов)")
                                         : "\xC2\xAB" + FromChar(f.ch) + "\xC2\xBB";
  // The longest text is "U+10FFFF", since NextChar accepts nothing higher, so it fits with its
  // terminator.
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(f.ch));
  // charIndex counts from 0 and the message from 1: index 2 is shown as position 3.
  std::string msg = "Символ " + shown + " (" + code + ", позиция " + std::to_string(f.charIndex + 1) +
                    ") нельзя записать в кодировке " +
                    (cp == CodePage::CP866 ? "866" : "1251");
  throw EncodingError(msg, f.ch);
}

int Compare866(std::string_view a, std::string_view b) {
  // Each string has its own offset, because characters compared with each other may differ in byte
  // length.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = 0, cb = 0;
    if (!NextChar(a, i, ca)) ca = U'\uFFFD';
    if (!NextChar(b, j, cb)) cb = U'\uFFFD';
    if (ca == cb) continue;
    int ba = To866(ca), bb = To866(cb);
    // Characters missing from 866 sort after all bytes, by code point.
    long ka = ba >= 0 ? ba : 256L + static_cast<long>(ca);
    // Adding 256 lifts the key above every byte: U+20AC gets 256 + 8364 = 8620, while "я" has 0xEF
    // = 239.
    long kb = bb >= 0 ? bb : 256L + static_cast<long>(cb);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  // All compared characters were equal, so the string with text left over sorts after its prefix.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool Less866(std::string_view a, std::string_view b) { return Compare866(a, b) < 0; }

std::u32string ToU32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t ch = 0;
    if (!NextChar(utf8, i, ch)) ch = U'\uFFFD';
    out += ch;
  }
  return out;
}

std::string FromU32(std::u32string_view s) {
  std::string out;
  // Two bytes per character fits Cyrillic text; the string grows by itself if more are needed.
  out.reserve(s.size() * 2);
  for (char32_t ch : s) AppendUtf8(out, ch);
  return out;
}

std::string FromChar(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}

std::size_t CharLength(std::string_view utf8) {
  std::size_t n = 0, i = 0;
  char32_t ch;
  while (i < utf8.size()) {
    // The result is ignored on purpose: an invalid byte counts as one character, which agrees with
    // the length of ToU32.
    NextChar(utf8, i, ch);
    ++n;
  }
  return n;
}

std::size_t ByteOffset(std::string_view utf8, std::size_t charIndex) {
  std::size_t i = 0, n = 0;
  char32_t ch;
  while (i < utf8.size() && n < charIndex) {
    NextChar(utf8, i, ch);
    ++n;
  }
  return i;
}

std::string CharSubstr(std::string_view utf8, std::size_t start, std::size_t count) {
  std::size_t from = ByteOffset(utf8, start);
  if (from >= utf8.size()) return {};
  std::string_view rest = utf8.substr(from);
  // This offset is relative to rest, not to utf8: for "Дом №5" with start 1 and count 2, from is 2
  // and to is 4, giving "ом".
  std::size_t to = count == std::string::npos ? rest.size() : ByteOffset(rest, count);
  return std::string(rest.substr(0, to));
}

char32_t ToUpperChar(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return ch - 32;
  if (ch >= 0x0430 && ch <= 0x044F) return ch - 0x20;
  // This block lies 0x50 above its capitals, not 0x20: U+0451 becomes U+0401.
  if (ch >= 0x0450 && ch <= 0x045F) return ch - 0x50;  // ё, є, ї, ў …
  if (ch == 0x0491) return 0x0490;
  return ch;
}

char32_t ToLowerChar(char32_t ch) {
  if (ch >= U'A' && ch <= U'Z') return ch + 32;
  if (ch >= 0x0410 && ch <= 0x042F) return ch + 0x20;
  if (ch >= 0x0400 && ch <= 0x040F) return ch + 0x50;
  // This pair sits side by side outside the ranges above, so it is mapped by itself.
  if (ch == 0x0490) return 0x0491;
  return ch;
}

// Going through code points turns each invalid byte into U+FFFD, so the result can be longer than
// the input: one bad byte becomes three.
std::string ToUpper(std::string_view utf8) {
  std::u32string s = ToU32(utf8);
  for (char32_t& c : s) c = ToUpperChar(c);
  return FromU32(s);
}

std::string ToLower(std::string_view utf8) {
  std::u32string s = ToU32(utf8);
  for (char32_t& c : s) c = ToLowerChar(c);
  return FromU32(s);
}

}  // namespace tamrel::text
