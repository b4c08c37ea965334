#include "platform/text/convert.h"

#include "platform/text/codepage.h"

namespace tamrel {

namespace {

// 866 -> 1251 by the published mapping for bytes 0x80..0xFF. The box-drawing and shading
// characters, the bullet operator, the square root and the black square have no 1251 form:
// they get ASCII look-alikes (| - = + #), the middle dot, "V" and the bullet.
constexpr unsigned char k866To1251[128] = {
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0x23, 0x23, 0x23, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x3D, 0x2B, 0x2B,
    0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x23, 0x23, 0x23, 0x23, 0x23,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    0xA8, 0xB8, 0xAA, 0xBA, 0xAF, 0xBF, 0xA1, 0xA2, 0xB0, 0xB7, 0xB7, 0x56, 0xB9, 0xA4, 0x95, 0xA0};

bool IsRussianLetter866(unsigned char b) {
  return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
}

std::string TrimRightBlanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

}  // namespace

std::string MyConvToANSI(std::string_view cStrOEM) {
  bool hasLetter = false;
  for (char c : cStrOEM) {
    if (IsRussianLetter866(static_cast<unsigned char>(c))) {
      hasLetter = true;
      break;
    }
  }
  std::string out(cStrOEM);
  if (!hasLetter) return out;
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x80) c = static_cast<char>(k866To1251[b - 0x80]);
  }
  return out;
}

std::string ZAWIN(std::string_view STROKA) {
  std::string out = TrimRightBlanks(STROKA);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    unsigned char r = b;
    if (b == 0xFC) r = 0xB9;                           // №
    else if (b >= 0x80 && b <= 0x9F) r = b + 0x40;     // А..Я
    else if (b == 0xF0) r = 0xA8;                      // Ё
    else if (b >= 0xA0 && b <= 0xAF) r = b + 0x40;     // а..п
    else if (b >= 0xE0 && b <= 0xEF) r = b + 0x10;     // р..я
    else if (b == 0xF1) r = 0xE5;                      // ё written as е
    c = static_cast<char>(r);
  }
  return out;
}

std::string MyLower(std::string_view cStr) {
  std::string out(cStr);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x8F) c = static_cast<char>(b + 0x20);       // А..П -> а..п
    else if (b >= 0x90 && b <= 0x9F) c = static_cast<char>(b + 0x50);  // Р..Я -> р..я
    else if (b == 0xF0) c = static_cast<char>(0xF1);                   // Ё -> ё
    else if (b >= 'A' && b <= 'Z') c = static_cast<char>(b + 32);
  }
  return out;
}

namespace {

// The listed letters (Russian alphabet and №) get their UTF-8 form; the other bytes
// above 127 are decoded by the code page's standard mapping so the result is valid UTF-8.
char32_t Char1251(unsigned char b) {
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  if (b == 0xA8) return 0x0401;
  if (b == 0xB8) return 0x0451;
  if (b == 0xB9) return 0x2116;
  return 0;
}

char32_t Char866(unsigned char b) {
  if (b >= 0x80 && b <= 0xAF) return 0x0410 + (b - 0x80);
  if (b >= 0xE0 && b <= 0xEF) return 0x0440 + (b - 0xE0);
  if (b == 0xF0) return 0x0401;
  if (b == 0xF1) return 0x0451;
  if (b == 0xFC) return 0x2116;
  return 0;
}

// Both conversions: the letters and the sign by their own lists, other bytes above 127 by
// the code page's standard mapping, trailing blanks dropped.
std::string ToUtf8Trimmed(std::string_view text, char32_t (*listed)(unsigned char),
                          char32_t (*standard)(unsigned char)) {
  std::string in = TrimRightBlanks(text);
  std::string out;
  out.reserve(in.size() * 2);
  for (char c : in) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    char32_t ch = listed(b);
    out += text::FromChar(ch ? ch : standard(b));
  }
  return out;
}

}  // namespace

std::string ZAWUTF8(std::string_view text1251) { return ToUtf8Trimmed(text1251, Char1251, text::From1251); }

std::string ZADUTF8(std::string_view text866) { return ToUtf8Trimmed(text866, Char866, text::From866); }

}  // namespace tamrel
