#pragma once
// The system's own conversion functions. They are defined on single-byte texts:
// arguments and results here are raw byte strings in the code page each names.
#include <string>
#include <string_view>

namespace tamrel {

// 866 -> 1251 by the published mapping, only when the text holds a Russian letter.
std::string MyConvToANSI(std::string_view cStrOEM);
// 866 -> 1251 letter by letter through the system's own alphabets; trailing blanks trimmed.
std::string ZAWIN(std::string_view STROKA);
// Lower-cases 866 text (Russian and Latin letters), same length.
std::string MyLower(std::string_view cStr);
// 1251 text -> UTF-8 (letters, Ё/ё, №, other bytes by the standard mapping).
std::string ZAWUTF8(std::string_view text1251);
// 866 text -> UTF-8.
std::string ZADUTF8(std::string_view text866);

}  // namespace tamrel
