#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include "platform/text/convert.h"

namespace tamrel::text {
namespace {

TEST(CodePage, AllBytesRoundTrip) {
  for (CodePage cp : {CodePage::CP866, CodePage::CP1251}) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = Decode(all, cp);
    EXPECT_EQ(CharLength(utf8), 256u);
    std::string back;
    ASSERT_TRUE(Encode(utf8, cp, back));
    EXPECT_EQ(back, all);
  }
  EXPECT_EQ(From1251(0x98), U'\u0098');
}

TEST(CodePage, KnownLetters) {
  EXPECT_EQ(Decode("\x80\xA0\xE0\xEF\xF0\xF1\xFC", CodePage::CP866), "АаряЁё№");
  EXPECT_EQ(Decode("\xC0\xE0\xFF\xA8\xB8\xB9", CodePage::CP1251), "АаяЁё№");
  EXPECT_EQ(To866(U'Я'), 0x9F);
  EXPECT_EQ(To1251(U'№'), 0xB9);
  EXPECT_EQ(To1251(U'╬'), -1);
}

TEST(CodePage, UnencodableCharacterIsReported) {
  std::string out;
  EncodeFailure f;
  EXPECT_FALSE(Encode("ab€c", CodePage::CP866, out, &f));
  EXPECT_EQ(f.charIndex, 2u);
  EXPECT_EQ(f.ch, U'€');
  EXPECT_TRUE(Encode("ab€c", CodePage::CP1251, out));
  EXPECT_FALSE(Encode("a\xFF", CodePage::CP1251, out, &f));  // invalid UTF-8
  EXPECT_EQ(f.charIndex, 1u);
  EXPECT_THROW(EncodeOrThrow("╬", CodePage::CP1251), EncodingError);
  try {
    EncodeOrThrow("Ок😀", CodePage::CP866);
    ADD_FAILURE() << "no EncodingError";
  } catch (const EncodingError& e) {
    EXPECT_EQ(e.ch, U'😀');
    EXPECT_NE(std::string(e.what()).find("866"), std::string::npos);
  }
}

TEST(CodePage, Collation866) {
  // 866 puts р..я (0xE0..) after the box characters, but а..п (0xA0..) before them.
  EXPECT_LT(Compare866("А", "а"), 0);
  EXPECT_LT(Compare866("п", "р"), 0);
  EXPECT_LT(Compare866("Z", "А"), 0);
  EXPECT_LT(Compare866("ab", "abc"), 0);
  EXPECT_EQ(Compare866("Ёлка", "Ёлка"), 0);
  EXPECT_GT(Compare866("€", "я"), 0);  // not in 866: after everything
  EXPECT_TRUE(Less866("Е", "Ё"));
}

TEST(Utf8, CharacterHelpers) {
  const std::string s = "Дом №5";
  EXPECT_EQ(CharLength(s), 6u);
  EXPECT_EQ(ByteOffset(s, 1), 2u);
  EXPECT_EQ(ByteOffset(s, 99), s.size());
  EXPECT_EQ(CharSubstr(s, 1, 2), "ом");
  EXPECT_EQ(CharSubstr(s, 4), "№5");
  EXPECT_EQ(CharSubstr(s, 10), "");
  EXPECT_EQ(ToU32("a\xFFz"), std::u32string(U"a\uFFFDz"));
  EXPECT_EQ(FromU32(U"ёЁ№"), "ёЁ№");
  EXPECT_EQ(ToUpper("ёлка abc"), "ЁЛКА ABC");
  EXPECT_EQ(ToLower("ЁЛКА ABC №"), "ёлка abc №");
}

// ---- the system's single-byte conversions ----

TEST(Convert, MyConvToANSI) {
  // No Russian letter: byte for byte, "№" and the non-breaking space included.
  EXPECT_EQ(MyConvToANSI("C:\\OTCHET\\2024.DBF"), "C:\\OTCHET\\2024.DBF");
  EXPECT_EQ(MyConvToANSI("\xFC 5\xFF"), "\xFC 5\xFF");
  // One Russian letter: every character converted.
  EXPECT_EQ(MyConvToANSI("C:\\\x8E\xE2\xE7\xA5\xE2 \xFC"), "C:\\\xCE\xF2\xF7\xE5\xF2 \xB9");
  EXPECT_EQ(MyConvToANSI("\xF0\xF1\xF2\xF8\xFA\xFD\xFF\xA0"), "\xA8\xB8\xAA\xB0\xB7\xA4\xA0\xE0");
  // Characters 1251 lacks become look-alikes.
  EXPECT_EQ(MyConvToANSI("\xA0\xC4\xB3\xDA\xCD\xDB"), "\xE0-|+=#");
}

TEST(Convert, ZAWIN) {
  EXPECT_EQ(ZAWIN(""), "");
  EXPECT_EQ(ZAWIN("    "), "");
  EXPECT_EQ(ZAWIN("  \x80\xA1\xE2  "), "  \xC0\xE1\xF2");
  EXPECT_EQ(ZAWIN("\xF1\xAB\xAA\xA0"), "\xE5\xEB\xEA\xE0");  // ёлка -> елка
  EXPECT_EQ(ZAWIN("\xF0\xAB\xAA\xA0"), "\xA8\xEB\xEA\xE0");  // Ёлка keeps Ё
  EXPECT_EQ(ZAWIN("\xFC\xB0\xFF."), "\xB9\xB0\xFF.");       // box and NBSP pass unchanged
}

TEST(Convert, MyLower) {
  EXPECT_EQ(MyLower(""), "");
  EXPECT_EQ(MyLower("\x80\x9F\xF0 AZ 09"), "\xA0\xEF\xF1 az 09");
  EXPECT_EQ(MyLower("\xA0\xEF\xF1"), "\xA0\xEF\xF1");
  EXPECT_EQ(MyLower("\xB0\xF2"), "\xB0\xF2");
}

TEST(Convert, ZAWUTF8AndZADUTF8) {
  // Four letters, blank, №, blank, digit: 8 bytes -> 14.
  std::string w = ZAWUTF8("\xC4\xEE\xEC\xE0 \xB9 5");
  EXPECT_EQ(w, "Дома № 5");
  EXPECT_EQ(w.size(), 14u);
  EXPECT_EQ(ZAWUTF8("   "), "");
  EXPECT_EQ(ZAWUTF8(" a b   "), " a b");
  EXPECT_EQ(ZADUTF8("\x84\xAE\xAC\xA0 \xFC 5"), w);
  EXPECT_EQ(ZADUTF8("\xF0\xF1N."), "Ёё" "N.");
  // Other bytes above 127 are decoded by the standard mapping, never left as invalid UTF-8.
  EXPECT_EQ(ZAWUTF8("\x96"), "–");
  EXPECT_EQ(ZADUTF8("\xC4"), "─");
}

}  // namespace
}  // namespace tamrel::text
