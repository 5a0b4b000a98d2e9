// SYLK export and import: the exact text of the writer, the reader's bounds,
// types, escapes and errors, round trips, and mutated files that must give
// an error or a well-formed array.
#include "host/sylk_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "export_formats_fixture.h"
#include "host/charset.h"

namespace zema {
namespace sylk_format_test {
namespace {

using namespace exporttest;

// Exports through array_to_slk with the SYLK conversion; with no formatter, an item that is
// neither a number nor text cannot be written and gives 68 (see NestedCellsAndFormattedElements).
Exported slk(const Obj& a, const ElementFormatter* f = nullptr) { return export_with(array_to_slk, a.p(), conv::kSylk, f); }
// The default room is 1 << 16 = 65536 bytes; tests pass a smaller room to reach WS FULL.
Imported read_slk(const std::string& text, std::size_t room = 1 << 16) { return import_with(slk_to_array, text, room); }

// The two records the writer puts before every file, each ended by CR LF, as the exact-text tests
// below expect.
constexpr const char* kHead = "ID;PZEMA;N;E\r\nP;PGeneral\r\n";

// Reads element i of a rank-2 result: the type byte is at offset 8, rows and columns are words at
// 12 and 16, and the data starts at 20, so integer i is at 20 + 4 * i.
std::int32_t int_at(const Imported& r, std::size_t i) { return static_cast<std::int32_t>(word(r.p() + 20 + 4 * i)); }
double float_at(const Imported& r, std::size_t i) {
  double d;
  // Floats take 8 bytes from offset 20; the copy avoids reading a double through a pointer that
  // may not be aligned for it.
  std::memcpy(&d, r.p() + 20 + 8 * i, 8);
  return d;
}
// A nested result holds one word per item at 20 + 4 * i, an offset from the start of the array to
// that item.
const std::uint8_t* item(const Imported& r, std::size_t i) { return r.p() + word(r.p() + 20 + 4 * i); }

TEST(SylkTable, PrintableAsciiAsItselfAndTheListedEscapes) {
  int set = 0;
  // Only the entries that are set are counted; for each one whose Unicode value is printable
  // ASCII, the entry must be that character, except ';', which is doubled because the format
  // separates fields with it.
  for (int c = 0; c < 256; ++c) {
    if (!slk_table[c]) continue;
    ++set;
    const std::uint16_t u = unicode_table[c];
    if (u >= 0x20 && u <= 0x7E) {
      EXPECT_EQ(std::string(slk_table[c]), u == ';' ? std::string(";;") : std::string(1, static_cast<char>(u)))
          << std::hex << c;
    }
  }
  // 152 set entries in all; the code table's other characters have no SYLK form.
  EXPECT_EQ(set, 152);
  EXPECT_STREQ(slk_table[0x0D], "\x1B =\x1B :");
  EXPECT_STREQ(slk_table[0xBE], "\x1B" "NBe");
  EXPECT_STREQ(slk_table[0x40], "-");
  EXPECT_STREQ(slk_table[0xFD], "\x1B(0");
}

// The reader tries the table in code order and takes the first entry that matches, so "\x1B =\x1B
// :" reads as 0x0D over six bytes rather than as 0x8D over three; "\x1B =x" still stops after
// three.
TEST(SylkTable, EscapeReadsAsTheFirstEntryItMatches) {
  struct Case {
    std::string in;
    int code;
    std::size_t consumed;
  } cases[] = {
      {"\x1B :", 0x0A, 3},        {"\x1B =\x1B :", 0x0D, 6}, {"\x1B =", 0x8D, 3},  {"\x1B =x", 0x8D, 3},
      {"\x1B" "NBe", 0xBE, 4},    {"\x1B(0", 0xFD, 3},       {"\x1BNH ", 0x21, 4}, {";;", 0x3C, 2},
      {"\x1BQQQ", 0x51, 3},  // no entry: "?" and three bytes
  };
  for (const Case& c : cases) {
    // Copied into a vector so the bytes end exactly at the end pointer with no terminating zero
    // after them, and the reader must stop at that bound on its own.
    std::vector<char> exact(c.in.begin(), c.in.end());
    const char* p = exact.data();
    EXPECT_EQ(slk_read_char(&p, exact.data() + exact.size()), c.code) << c.in;
    EXPECT_EQ(static_cast<std::size_t>(p - exact.data()), c.consumed) << c.in;
  }
}

TEST(SylkTable, UnknownEscapeAtTheEndNeverPassesIt) {
  // An escape cut short by the end of the text gives "?" and leaves the cursor at the end, never
  // past it.
  for (const std::string s : {"\x1B", "\x1BN", "\x1B "}) {
    std::vector<char> exact(s.begin(), s.end());
    const char* p = exact.data();
    EXPECT_EQ(slk_read_char(&p, exact.data() + exact.size()), convert_from_unicode('?'));
    EXPECT_EQ(p, exact.data() + exact.size());
  }
}

// parse_slk_item returns the field letter in lower case; a number is stored with the cursor moved
// past it, and otherwise the number is -1, the cursor stays at the start of the value and text_end
// marks where the value ends.
TEST(SylkFields, NumbersTextsAndEmptyValues) {
  struct Case {
    std::string record;
    char letter;
    double number;
    std::string text;  // empty: a number
    std::size_t cursor_after;
  } cases[] = {
      {";Y12;X3", 'y', 12, "", 4},     {";K2.5", 'k', 2.5, "", 5},     {";x;Y1", 'x', 0, "", 2},
      {";K\"a;;b\";X1", 'k', -1, "\"a;;b\"", 2}, {";D0 0 9 4;X1", 'd', -1, "0 0 9 4", 2},
      {";K1;;2", 'k', -1, "1;;2", 2},  {";K1e999", 'k', -1, "1e999", 2}, {";Kinf", 'k', -1, "inf", 2},
      {";K-3", 'k', -3, "", 4},
      // The C library's number forms: hexadecimal and a leading sign or point.
      {";K0x1A", 'k', 26, "", 6},      {";K-0X10;X1", 'k', -16, "", 7}, {";K0x1.8p1", 'k', 3, "", 9},
      {";K+6", 'k', 6, "", 4},         {";K .5", 'k', 0.5, "", 5},     {";K0x", 'k', -1, "0x", 2},
      {";K0x1G", 'k', -1, "0x1G", 2},
  };
  for (const Case& c : cases) {
    std::vector<char> exact(c.record.begin(), c.record.end());
    const char* p = exact.data();
    const char* end = exact.data() + exact.size();
    const char* text_end = nullptr;
    // The number starts at 0, so the -1 expected for the text cases shows the parser writes -1
    // itself.
    double number = 0;
    EXPECT_EQ(parse_slk_item(&p, end, &text_end, &number), c.letter) << c.record;
    EXPECT_EQ(number, c.number) << c.record;
    if (c.text.empty()) {
      EXPECT_EQ(text_end, nullptr) << c.record;
    } else {
      ASSERT_NE(text_end, nullptr) << c.record;
      EXPECT_EQ(std::string(p, text_end), c.text) << c.record;
    }
    EXPECT_EQ(static_cast<std::size_t>(p - exact.data()), c.cursor_after) << c.record;
  }
  // A lone ';' with nothing after it gives the letter 0 and moves the cursor past the ';'.
  const std::string empty = ";";
  const char* p = empty.data();
  const char* text_end;
  double number;
  EXPECT_EQ(parse_slk_item(&p, empty.data() + 1, &text_end, &number), 0);
  EXPECT_EQ(p, empty.data() + 1);
}

TEST(SylkExport, NumericMatrixExactText) {
  const Exported e = slk(floats({1, 2}, {1, 2.5}));
  ASSERT_EQ(e.rc, 0);
  // The bounds record gives 1 row and 2 columns; the first cell of a row names both Y and X, and
  // the next cell in the same row names only X.
  EXPECT_EQ(e.text, std::string(kHead) + "B;Y1;X2\r\nC;Y1;X1;K1\r\nC;X2;K2.5\r\nE\r\n");
}

TEST(SylkExport, IntegerMatrixRowsAndNegativeNumbers) {
  const Exported e = slk(ints({2, 2}, {1, -3, 1234567890, 0}));
  ASSERT_EQ(e.rc, 0);
  // 1234567890 is written in exponent form as 1.23456789E9, with its trailing zero dropped.
  EXPECT_EQ(e.text, std::string(kHead) +
                        "B;Y2;X2\r\nC;Y1;X1;K1\r\nC;X2;K-3\r\nC;Y2;X1;K1.23456789E9\r\nC;X2;K0\r\nE\r\n");
}

TEST(SylkExport, CharacterMatrixOneCellPerRowWithEscapes) {
  // Each row of a character matrix becomes one quoted cell, so the bounds have one column; ';' is
  // doubled, é is written as its table escape, ⍴ has no entry and becomes "?", and the high minus
  // becomes '-'.
  const Exported e = slk(chars({2, 4}, I("a;béx⍴¯1")));
  ASSERT_EQ(e.rc, 0);
  EXPECT_EQ(e.text, std::string(kHead) + "B;Y2;X1\r\nC;Y1;X1;K\"a;;b\x1B" "NBe\"\r\nC;Y2;X1;K\"x?-1\"\r\nE\r\n");
}

TEST(SylkExport, NestedCellsAndFormattedElements) {
  // A formatter that lays every element out as two rows "12" and "34".
  struct Fake {
    // Every call hands back this same 2-by-2 matrix; the writer joins its rows with the escape
    // pair "\x1B =\x1B :" inside one quoted cell.
    Obj matrix = chars({2, 2}, I("1234"));
    static int format(void* context, const std::uint8_t*, const std::uint8_t** m) {
      *m = static_cast<Fake*>(context)->matrix.p();
      return 0;
    }
  } fake;
  const ElementFormatter formatter{Fake::format, &fake};
  // The scalar 7 is written as a number and the character vector as text; only the integer vector
  // needs the formatter.
  const Obj a = nested({3}, {ints({}, {7}), chars({2}, I("ab")), ints({2}, {1, 2})});
  const Exported e = slk(a, &formatter);
  ASSERT_EQ(e.rc, 0);
  EXPECT_EQ(e.text, std::string(kHead) + "B;Y1;X3\r\nC;Y1;X1;K7\r\nC;X2;K\"ab\"\r\nC;X3;K\"12\x1B =\x1B :34\"\r\nE\r\n");

  const Exported without = slk(a);
  // Without a formatter the integer vector cannot be written, and the whole export fails with 68
  // and this message.
  EXPECT_EQ(without.rc, 68);
  EXPECT_EQ(without.message, "Could not create text form of array - valid only for local APL task");
}

TEST(SylkExport, RefusesRankThree) {
  const Exported e = slk(ints({1, 1, 1}, {1}));
  EXPECT_EQ(e.rc, 16);
  EXPECT_EQ(e.message, "SLK format cannot represent arrays of more than 2 dimensions");
}

TEST(SylkExport, SinkFailureEndsTheWrite) {
  std::string sink_calls;
  // Each call of the sink appends 'x' to the string it is given and fails with 68 and a message.
  auto failing = [](void* context, const char*, std::size_t, char* message) {
    static_cast<std::string*>(context)->push_back('x');
    std::strcpy(message, "disk full");
    return 68;
  };
  char message[kExportMessageSize] = {};
  // More than one buffer of text, so the first flush fails mid-write.
  std::vector<std::int32_t> many(20000, 123456);
  const Obj a = ints({20000}, many);
  ExportOutput out(failing, &sink_calls, message);
  // The failure reaches both the writer's result and finish(), and the single 'x' shows the sink
  // was called once, with no flush after the first failure.
  EXPECT_EQ(array_to_slk(a.p(), conv::kSylk, out, nullptr, message), 68);
  EXPECT_EQ(out.finish(), 68);
  EXPECT_EQ(sink_calls, "x");
}

TEST(SylkImport, TypeFollowsTheValues) {
  // Every K value here is an integer, so the result is an integer matrix whose size comes from the
  // largest Y and X, 2 by 2; the cell never given reads as 0.
  const Imported i = read_slk("ID;P\r\nC;Y1;X1;K1\r\nC;X2;K-2\r\nC;Y2;X1;K3\r\nE\r\n");
  ASSERT_EQ(i.rc, 0) << i.message;
  ASSERT_TRUE(well_formed(i.p(), i.used));
  EXPECT_EQ(i.p()[8], kExportInteger);
  EXPECT_EQ(word(i.p() + 12), 2u);
  EXPECT_EQ(word(i.p() + 16), 2u);
  EXPECT_EQ(int_at(i, 0), 1);
  EXPECT_EQ(int_at(i, 1), -2);
  EXPECT_EQ(int_at(i, 2), 3);
  EXPECT_EQ(int_at(i, 3), 0);  // never given

  // LF alone ends a record too; one non-integer value makes the whole matrix float.
  const Imported f = read_slk("C;Y1;X1;K1\nC;X2;K0.5\n");
  ASSERT_EQ(f.rc, 0) << f.message;
  EXPECT_EQ(f.p()[8], kExportFloat);
  EXPECT_EQ(float_at(f, 0), 1.0);
  EXPECT_EQ(float_at(f, 1), 0.5);

  // CR alone ends records; a text value makes the result nested, numbers stay scalar items, and a
  // cell never given becomes an empty character vector.
  const Imported n = read_slk("C;Y1;X1;K1\rC;X2;K0.5\rC;Y2;X2;K\"hi\"\r");
  ASSERT_EQ(n.rc, 0) << n.message;
  ASSERT_TRUE(well_formed(n.p(), n.used));
  EXPECT_EQ(n.p()[8], kExportNested);
  EXPECT_EQ(item(n, 0)[8], kExportInteger);
  EXPECT_EQ(static_cast<std::int32_t>(word(item(n, 0) + 12)), 1);
  EXPECT_EQ(item(n, 1)[8], kExportFloat);
  EXPECT_EQ(item(n, 2)[8], kExportChar);  // missing: empty vector
  EXPECT_EQ(rank(item(n, 2)), 1);
  EXPECT_EQ(vector_chars(item(n, 2)), "");
  EXPECT_EQ(vector_chars(item(n, 3)), I("hi"));
}

TEST(SylkImport, BoundsFromTheBoundsRecordAndItsRange) {
  // The D values count from 0: first row 2, first column 1, last row 9, last column 4, that is
  // rows 3 to 10 and columns 2 to 5 as Y and X count them, 8 by 4. Y3;X2 lands at index 0 and
  // Y10;X5 at (10-3)*4+(5-2) = 31.
  const Imported i = read_slk("B;Y10;X5;D2 1 9 4\r\nC;Y3;X2;K42\r\nC;Y10;X5;K9\r\n");
  ASSERT_EQ(i.rc, 0) << i.message;
  EXPECT_EQ(word(i.p() + 12), 8u);
  EXPECT_EQ(word(i.p() + 16), 4u);
  EXPECT_EQ(int_at(i, 0), 42);
  EXPECT_EQ(int_at(i, 31), 9);

  // No bounds record: the largest row and column.
  const Imported j = read_slk("C;Y2;X3;K1\r\n");
  ASSERT_EQ(j.rc, 0);
  EXPECT_EQ(word(j.p() + 12), 2u);
  EXPECT_EQ(word(j.p() + 16), 3u);

  // A text that holds a field letter does not count as a position.
  const Imported k = read_slk("C;Y1;X1;K\"X99\"\r\n");
  ASSERT_EQ(k.rc, 0);
  EXPECT_EQ(word(k.p() + 16), 1u);
  EXPECT_EQ(vector_chars(item(k, 0)), I("X99"));
}

TEST(SylkImport, ErrorsAndTheirWords) {
  struct Case {
    std::string text;
    int code;
    std::string words;
  } cases[] = {
      {"B;D0 0 1 1;Y5;X5\r\nC;Y1;X1;K1\r\n", 80, "Unexpected data range in Bounds record"},
      {"B;Y5;X5;D3 0 2 1\r\nC;Y1;X1;K1\r\n", 80, "Unexpected data range in Bounds record"},
      {"B;Y5;X5;D0  0 2 1\r\n", 80, "Unexpected data range in Bounds record"},
      {"C;K1\r\nC;Y1;X1;K2\r\n", 80, "Cell row/column out of range"},
      {"B;Y1;X1\r\nC;Y2;X1;K2\r\n", 80, "Cell row/column out of range"},
      {"ID;PZEMA\r\nB;Y2;X2\r\nE\r\n", 80, "Unexpected cell data type"},
      {"ID;PZEMA\r\nE\r\n", 80, "Could not determine bounds of array"},
      {"", 80, "Could not determine bounds of array"},
      {"B;Y1;X1\r\nC;Y1;X1;K\"ab\"\r\nC;Y1;X1;K\"cd\"\r\n", 80, "Mismatch in array size"},
  };
  for (const Case& c : cases) {
    const Imported r = read_slk(c.text);
    EXPECT_EQ(r.rc, c.code) << c.text;
    EXPECT_EQ(r.message, c.words) << c.text;
  }
}

TEST(SylkImport, TooLittleRoomIsWsFullAndWritesNothing) {
  const std::string text = "C;Y1;X1;K\"abc\"\r\nC;Y3;X3;K2.5\r\n";
  const Imported fits = read_slk(text);
  ASSERT_EQ(fits.rc, 0);
  // Four bytes short of the room it needs: the result is 4 with no message, used reports the room
  // needed, and every word of the area still holds 0xA5A5A5A5, so nothing was written.
  const Imported small = read_slk(text, fits.used - 4);
  EXPECT_EQ(small.rc, 4);
  EXPECT_EQ(small.used, fits.used);  // the room it needs
  EXPECT_EQ(small.message, "");
  for (std::uint32_t w : small.area) ASSERT_EQ(w, 0xA5A5A5A5u);
  // A bounds record of two thousand million rows and columns: beyond 32
  // bits, which no room could hold (no memory, not WS FULL).
  const Imported huge = read_slk("B;Y2147483647;X2147483647\r\nC;Y1;X1;K1\r\n");
  EXPECT_EQ(huge.rc, 68);
  EXPECT_EQ(huge.message, "Could not allocate memory for array");
  EXPECT_EQ(huge.used, 0u);
}

TEST(SylkImport, EscapeCutOffAtTheEndOfItsField) {
  // ESC N then the closing quote: the sequence matches nothing and must not
  // swallow the quote or the next field.
  const Imported r = read_slk("C;Y1;X1;K\"a\x1BN\";X2;K5\r\n");
  ASSERT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(vector_chars(item(r, 0)), I("a?"));
  EXPECT_EQ(static_cast<std::int32_t>(word(item(r, 1) + 12)), 5);
  // The escape is the last byte of the whole text (no line end, no NUL).
  const Imported last = read_slk("C;Y1;X1;K\"a\x1B");
  ASSERT_EQ(last.rc, 0) << last.message;
  EXPECT_EQ(vector_chars(item(last, 0)), I("\"a?"));
}

TEST(SylkRoundTrip, MixedMatrixKeepsEveryValue) {
  // The special text holds a ';', a '"' and characters beyond ASCII, all of which must come back
  // unchanged.
  const std::string special = I("x;yéÄ€\"q");
  const Obj a = nested({2, 3}, {ints({}, {1}), chars({2}, I("ab")), floats({}, {2.5}), ints({}, {-3}),
                                chars({static_cast<std::uint32_t>(special.size())}, special),
                                floats({}, {1e-7})});
  const Exported e = slk(a);
  ASSERT_EQ(e.rc, 0) << e.message;
  const Imported r = read_slk(e.text);
  ASSERT_EQ(r.rc, 0) << r.message;
  ASSERT_TRUE(well_formed(r.p(), r.used));
  EXPECT_EQ(word(r.p() + 12), 2u);
  EXPECT_EQ(word(r.p() + 16), 3u);
  EXPECT_EQ(static_cast<std::int32_t>(word(item(r, 0) + 12)), 1);
  EXPECT_EQ(vector_chars(item(r, 1)), I("ab"));
  double d;
  // A scalar item has no dimension words, so its value starts at offset 12.
  std::memcpy(&d, item(r, 2) + 12, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(static_cast<std::int32_t>(word(item(r, 3) + 12)), -3);
  EXPECT_EQ(vector_chars(item(r, 4)), special);
  std::memcpy(&d, item(r, 5) + 12, 8);
  EXPECT_EQ(d, 1e-7);

  const Obj m = floats({2, 2}, {0.25, -1e12, 3, 7.125});
  const Imported back = read_slk(slk(m).text);
  ASSERT_EQ(back.rc, 0);
  // A simple float matrix comes back byte for byte: the same size in bytes as the words of the
  // original, and the same contents.
  ASSERT_EQ(back.used, m.words.size() * 4);
  EXPECT_EQ(std::memcmp(back.p(), m.p(), back.used), 0);
}

// Mutations of valid files: each must import as an error with words, WS
// FULL, or a well-formed array within the room.
TEST(SylkImport, MutatedFilesNeverBreakTheReader) {
  // Three writer outputs and one hand-written file with an F record, a cell with no position and a
  // cell with Y but no X.
  const std::vector<std::string> seeds = {
      slk(nested({2, 3}, {ints({}, {1}), chars({2}, I("ab")), floats({}, {2.5}), ints({}, {-3}),
                         chars({4}, I("x;éy")), chars({0}, "")}))
          .text,
      slk(floats({2, 2}, {1, 2.5, -3, 4})).text,
      slk(chars({2, 3}, I("abcdef"))).text,
      "ID;P\r\nB;Y10;X5;D2 1 9 4\r\nF;Y3;X2\r\nC;K\"q\x1B =\x1B :r\"\r\nC;Y4;K7\r\nE\r\n",
  };
  const char* tokens[] = {";", ";;", "\x1B", "\x1B =", "\r", "\n", "\"", "K", "Y", "X", "D", "B;", "C;", "F;",
                          "0", "9", "-", ".", "e", "1e400", "2147483648", "-2147483649", " ", "\0", "\x80"};
  // A fixed seed, so a failing case repeats from run to run.
  std::mt19937 rng(20261212);
  for (int n = 0; n < 5000; ++n) {
    std::string s = seeds[n % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < edits; ++k) {
      // The position may be one past the end, so an insert can append and a resize can keep the
      // whole text.
      const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      // Four kinds of edit: overwrite a byte, insert a token, erase up to 8 bytes, or cut the text
      // off.
      switch (rng() % 4) {
        case 0:
          if (at < s.size()) s[at] = static_cast<char>(rng());
          break;
        case 1: {
          const char* t = tokens[rng() % (sizeof tokens / sizeof tokens[0])];
          s.insert(at, t, std::max<std::size_t>(1, std::strlen(t)));
          break;
        }
        case 2:
          if (at < s.size()) s.erase(at, 1 + rng() % 8);
          break;
        default:
          s.resize(at);
          break;
      }
    }
    // With 4096 bytes of room, the result must be a well-formed rank-2 array within the room, WS
    // FULL with no message and a need above 4096, the 68 allocation message, or 80 with a message.
    const Imported r = read_slk(s, 4096);
    if (r.rc == 0) {
      ASSERT_LE(r.used, 4096u) << n;
      ASSERT_TRUE(well_formed(r.p(), r.used)) << n << ": " << s;
      ASSERT_EQ(rank(r.p()), 2) << n;
    } else if (r.rc == 4) {
      ASSERT_EQ(r.message, "") << n;
      ASSERT_GT(r.used, 4096u) << n;
    } else if (r.rc == 68) {  // bounds beyond what a record can hold
      ASSERT_EQ(r.message, "Could not allocate memory for array") << n << ": " << s;
    } else {
      ASSERT_EQ(r.rc, 80) << n << ": " << s;
      ASSERT_FALSE(r.message.empty()) << n;
    }
  }
}

}  // namespace
}  // namespace sylk_format_test
}  // namespace zema
