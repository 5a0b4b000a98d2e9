// Text export and import (plain text, UTF-8, UTF-16): the exact bytes
// written, decoding with and without byte-order marks, line ends, cut-off
// input, room, round trips and mutated input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "export_formats_fixture.h"
#include "host/charset.h"

namespace zema {
namespace text_formats_test {
namespace {

using namespace exporttest;

Exported text_out(const Obj& a, ConversionType type, const ElementFormatter* f = nullptr) {
  return export_with(array_to_text, a.p(), type, f);
}
Imported text_in(ConversionType type, const std::string& bytes, std::size_t room = 1 << 16) {
  return import_with(
      [type](const char* t, std::size_t n, ImportArea a, std::size_t* u, char* m) {
        return text_to_array(type, t, n, a, u, m);
      },
      bytes, room);
}
Obj vec(const std::string& internal) { return chars({static_cast<std::uint32_t>(internal.size())}, internal); }

const std::string kCr(1, '\x0D'), kLf(1, '\x0A');  // internal CR and LF

// A formatter that lays every array out as the matrix it holds.
struct FakeFormatter {
  Obj matrix;
  int answer = 0;
  static int format(void* context, const std::uint8_t*, const std::uint8_t** m) {
    auto* self = static_cast<FakeFormatter*>(context);
    *m = self->matrix.p();
    return self->answer;
  }
  ElementFormatter as_formatter() { return {format, this}; }
};

TEST(TextExport, CharacterVectorInEachEncoding) {
  const Obj a = vec(I("a") + kCr + I("b"));
  struct Case {
    ConversionType type;
    std::string bytes;
  } cases[] = {
      {conv::kText, "a\nb"},
      {conv::kUtf8, "a\nb"},
      {conv::kUtf16, std::string("\xFF\xFE" "a\0\n\0b\0", 8)},
  };
  for (const Case& c : cases) {
    const Exported e = text_out(a, c.type);
    ASSERT_EQ(e.rc, 0) << c.type;
    EXPECT_EQ(e.text, c.bytes) << c.type;
  }
}

TEST(TextExport, HighMinusAndCharactersBeyondAscii) {
  const Obj a = vec(I("¯1ä⍴€"));
  EXPECT_EQ(text_out(a, conv::kUtf8).text, "-1ä⍴€");
  EXPECT_EQ(text_out(a, conv::kUtf16).text, std::string("\xFF\xFE-\0" "1\0\xE4\0\x74\x23\xAC\x20", 12));
  // Plain text: the host (font) codes.
  const Exported plain = text_out(a, conv::kText);
  ASSERT_EQ(plain.text.size(), 5u);
  EXPECT_EQ(plain.text[0], '-');
  for (std::size_t i = 1; i < 5; ++i)
    EXPECT_EQ(static_cast<std::uint8_t>(plain.text[i]), fontout(static_cast<std::uint8_t>(I("¯1ä⍴€")[i])));
  // An internal LF is a line end in a text file, not the font's glyph.
  EXPECT_EQ(text_out(vec(I("a") + kLf), conv::kText).text, "a\n");
}

TEST(TextExport, OtherArraysAsTheirDisplay) {
  FakeFormatter fake{chars({2, 5}, I(" 1 ¯2") + I("30  4"))};
  const ElementFormatter f = fake.as_formatter();
  const Obj m = ints({2, 2}, {1, -2, 30, 4});
  EXPECT_EQ(text_out(m, conv::kText, &f).text, " 1 -2\n30  4\n");
  EXPECT_EQ(text_out(m, conv::kUtf8, &f).text, " 1 -2\n30  4\n");
  EXPECT_EQ(text_out(m, conv::kUtf16, &f).text,
            std::string("\xFF\xFE \0" "1\0 \0-\0" "2\0\n\0" "3\0" "0\0 \0 \0" "4\0\n\0", 26));

  const Exported none = text_out(m, conv::kUtf8);
  EXPECT_EQ(none.rc, 68);
  EXPECT_EQ(none.message, "Could not create text form of array - valid only for local APL task");
  fake.answer = 4;
  EXPECT_EQ(text_out(m, conv::kUtf8, &f).rc, 4);
  fake.answer = 0;
  fake.matrix = ints({1, 1}, {5});
  EXPECT_EQ(text_out(m, conv::kUtf8, &f).rc, 24);
}

TEST(TextImport, Utf8Decoding) {
  struct Case {
    std::string bytes;
    std::string internal;
  } cases[] = {
      {"\xC3\xA4", I("ä")},
      {"\x80", I("?")},
      {"a\xE2\x8D\xB4z", I("a⍴z")},
      {"\xC3" "A", I("?A")},                 // a lead byte before a plain one takes only itself
      {"\xF0\x9F\x98\x80", I("????")},       // a four-byte sequence: each byte "?"
      {"a\xE2\x8D", I("a??")},               // cut off by the end
      {std::string("ab\0cd", 5), I("ab")},  // a zero byte ends the text
  };
  for (const Case& c : cases) {
    const Imported r = text_in(conv::kUtf8, c.bytes);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(well_formed(r.p(), r.used));
    EXPECT_EQ(vector_chars(r.p()), c.internal) << c.bytes;
  }
}

TEST(TextImport, Utf16ByteOrders) {
  struct Case {
    std::string bytes;
    std::string internal;
  } cases[] = {
      {std::string("\xFF\xFE" "a\0\xE4\0", 6), I("aä")},       // little-endian mark
      {std::string("\xFE\xFF\0a\0\xE4", 6), I("aä")},          // big-endian mark: swapped
      {std::string("a\0\x74\x23", 4), I("a⍴")},                // no mark: as they stand
      {std::string("\xFF\xFE" "a\0b\0\0\0c\0", 10), I("ab")},  // a zero unit ends the text
      {std::string("a\0b", 3), I("a")},                         // an odd byte is left out
      {std::string("\xFF\xFE", 2), ""},
  };
  for (const Case& c : cases) {
    const Imported r = text_in(conv::kUtf16, c.bytes);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(vector_chars(r.p()), c.internal);
  }
}

TEST(TextImport, LineEnds) {
  // CR LF is one CR in every encoding; a lone LF stays (UTF-8, UTF-16).
  EXPECT_EQ(vector_chars(text_in(conv::kUtf8, "a\r\nb\r\n").p()), I("a") + kCr + I("b") + kCr);
  EXPECT_EQ(vector_chars(text_in(conv::kUtf8, "a\nb\n\r\n").p()), I("a") + kLf + I("b") + kLf + kCr);
  EXPECT_EQ(vector_chars(text_in(conv::kUtf16, std::string("a\0\r\0\n\0", 6)).p()), I("a") + kCr);
  // Plain text: the host line end CR LF is one CR; LF alone is a CR too
  // (its host code stands for the line end).
  EXPECT_EQ(vector_chars(text_in(conv::kText, "a\r\nb\nc").p()), I("a") + kCr + I("b") + kCr + I("c"));
}

TEST(TextImport, EmptyFileAndRoom) {
  for (ConversionType t : {conv::kText, conv::kUtf8, conv::kUtf16}) {
    const Imported r = text_in(t, "");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.used, 16u);
    EXPECT_EQ(word(r.p() + 12), 0u);
    EXPECT_EQ(rank(r.p()), 1);
  }
  const Imported fits = text_in(conv::kUtf8, "abcde");
  ASSERT_EQ(fits.rc, 0);
  EXPECT_EQ(fits.used, 24u);
  const Imported small = text_in(conv::kUtf8, "abcde", 20);
  EXPECT_EQ(small.rc, 4);
  EXPECT_EQ(small.used, 24u);
  for (std::uint32_t w : small.area) EXPECT_EQ(w, 0xA5A5A5A5u);
}

TEST(TextRoundTrip, EachEncodingGivesTheSameCharacters) {
  const std::string text = I("Größe ⍴⍳⌈ £€ ÄÅ") + kCr + I("x");
  for (ConversionType t : {conv::kUtf8, conv::kUtf16}) {
    const Exported e = text_out(vec(text), t);
    ASSERT_EQ(e.rc, 0);
    const Imported r = text_in(t, e.text);
    ASSERT_EQ(r.rc, 0);
    // The writer's line end (LF) reads back as LF.
    EXPECT_EQ(vector_chars(r.p()), I("Größe ⍴⍳⌈ £€ ÄÅ") + kLf + I("x")) << t;
  }
  // Plain text keeps the characters the host font can show, and the CR.
  const std::string plain = I("abc ⍴⍳ äé") + kCr + I("x");
  const Imported r = text_in(conv::kText, text_out(vec(plain), conv::kText).text);
  EXPECT_EQ(vector_chars(r.p()), plain);
}

TEST(TextImport, MutatedInputNeverBreaksTheReader) {
  std::mt19937 rng(1212);
  const std::string seed = "a\xC3\xA4\xE2\x8D\xB4\r\n\xFF\xFE\x80z";
  for (int n = 0; n < 5000; ++n) {
    std::string s = seed;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = rng() % (s.size() + 1);
      if (rng() % 3 == 0)
        s.insert(at, 1, static_cast<char>(rng()));
      else if (at < s.size())
        s[at] = static_cast<char>(rng());
    }
    s.resize(rng() % (s.size() + 1));
    const ConversionType type = static_cast<ConversionType>(5 + n % 3);
    const Imported r = text_in(type, s, 256);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(well_formed(r.p(), r.used));
    ASSERT_LE(word(r.p() + 12), s.size());
  }
}

}  // namespace
}  // namespace text_formats_test
}  // namespace zema
