#pragma once
// Code pages 866 and 1251 to and from UTF-8, the 866 collation, and UTF-8 character
// helpers. Inside the program every string is UTF-8; conversion happens at the edges.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamrel::text {

enum class CodePage { CP866, CP1251 };

// Every byte of both code pages maps to a character, so decoding always succeeds.
std::string Decode(std::string_view bytes, CodePage cp);

// The first character of a text that a code page cannot hold.
struct EncodeFailure {
  std::size_t charIndex = 0;  // 0-based, in characters
  char32_t ch = 0;
};
// Encodes UTF-8 to the code page; false (and *failure) when a character cannot be held.
// Invalid UTF-8 counts as a character that cannot be held.
bool Encode(std::string_view utf8, CodePage cp, std::string& out, EncodeFailure* failure = nullptr);

class EncodingError : public std::runtime_error {
 public:
  EncodingError(const std::string& message, char32_t c) : std::runtime_error(message), ch(c) {}
  char32_t ch;
};
// Encodes or throws EncodingError with a Russian message naming the character.
std::string EncodeOrThrow(std::string_view utf8, CodePage cp);

// The 866 byte of a character, or -1 when 866 has none.
int To866(char32_t ch);
char32_t From866(unsigned char b);
int To1251(char32_t ch);
char32_t From1251(unsigned char b);

// "Order by character code": compares by code page 866 bytes (characters missing
// from 866 sort after all others, by code point). <0, 0, >0.
int Compare866(std::string_view a, std::string_view b);
bool Less866(std::string_view a, std::string_view b);

// ---- UTF-8 character helpers (positions and lengths count code points) ----
std::u32string ToU32(std::string_view utf8);  // invalid bytes become U+FFFD
std::string FromU32(std::u32string_view s);
std::string FromChar(char32_t ch);
std::size_t CharLength(std::string_view utf8);
// Byte offset of the character at index (0-based); the byte length when index >= length.
std::size_t ByteOffset(std::string_view utf8, std::size_t charIndex);
// Substring by characters (0-based start, count clipped).
std::string CharSubstr(std::string_view utf8, std::size_t start, std::size_t count = std::string::npos);
// Character-aware case mapping for Latin and Cyrillic (Ё/ё included).
char32_t ToUpperChar(char32_t ch);
char32_t ToLowerChar(char32_t ch);
std::string ToUpper(std::string_view utf8);
std::string ToLower(std::string_view utf8);

}  // namespace tamrel::text
