// Arrays on the clipboard: a copy pastes back as the identical array, other
// programs see its tab-separated text, and text put there later (even of
// the same length) pastes as that text, never as the old array.
#include "platform/array_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/unit/host/export_formats_fixture.h"

namespace zema {
namespace array_clipboard_test {
namespace {

using exporttest::I;
using exporttest::ints;
using exporttest::make;
using exporttest::nested;
using exporttest::Obj;

// A character vector of the internal characters of a UTF-8 text.
Obj text(const std::string& utf8) {
  const std::string internal = I(utf8);
  return exporttest::chars({static_cast<std::uint32_t>(internal.size())}, internal);
}
std::uint32_t word(const std::vector<std::uint8_t>& a, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, a.data() + at, 4);
  return w;
}

class ArrayClipboard : public ::testing::Test {
 protected:
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
  char message[kExportMessageSize] = {};
};

TEST_F(ArrayClipboard, CopyThenPasteGivesTheIdenticalArray) {
  const Obj a = nested({2, 2}, {ints({}, {1}), text("a⍴b"), ints({3}, {1, 2, 3}), text("")});
  // The numeric vector item needs laying out for the text form.
  struct Fake {
    Obj matrix = make(kExportChar, {1, 5}, utf8_to_internal("1 2 3").data(), 5);
    static int format(void* context, const std::uint8_t*, const std::uint8_t** m) {
      *m = static_cast<Fake*>(context)->matrix.p();
      return 0;
    }
  } fake;
  const ElementFormatter formatter{Fake::format, &fake};
  ASSERT_EQ(write_array_to_clipboard(a.p(), &formatter, message), 0) << message;
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1\t\"a⍴b\"\n\"1 2 3\"\t\"\"\n"));
  EXPECT_TRUE(clipboard_has_array());

  std::vector<std::uint8_t> back;
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0);
  EXPECT_EQ(back, a.bytes());
}

TEST_F(ArrayClipboard, LaterTextOfTheSameLengthPastesAsThatText) {
  const Obj a = ints({2, 2}, {1, 2, 3, 4});
  ASSERT_EQ(write_array_to_clipboard(a.p(), nullptr, message), 0);
  const QString ours = QGuiApplication::clipboard()->text();
  ASSERT_EQ(ours, QStringLiteral("1\t2\n3\t4\n"));

  // Another program copies text of the very same length.
  QGuiApplication::clipboard()->setText(QStringLiteral("5\t6\n7\t8\n"));
  std::vector<std::uint8_t> back;
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0) << message;
  const Obj expected = ints({2, 2}, {5, 6, 7, 8});
  EXPECT_EQ(back, expected.bytes());
}

TEST_F(ArrayClipboard, TextFromOtherProgramsKeepsItsCharacters) {
  QGuiApplication::clipboard()->setText(QStringLiteral("⍴ä\t1\n"));
  std::vector<std::uint8_t> back;
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0) << message;
  ASSERT_EQ(back[8], kExportNested);
  const std::uint32_t first = word(back, 20);
  EXPECT_EQ(back[first + 8], kExportChar);
  ASSERT_EQ(word(back, first + 12), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data() + first + 16), 2), utf8_to_internal("⍴ä"));
}

TEST_F(ArrayClipboard, EmptyClipboardAndDamagedPrivateData) {
  std::vector<std::uint8_t> back;
  EXPECT_EQ(get_array_from_clipboard(&back, message), 28);
  EXPECT_FALSE(clipboard_has_array());

  // A private entry that is no array object: the text is read instead.
  auto* mime = new QMimeData;
  Obj bad = ints({2}, {1, 2});
  bad.words[1] = 4000;  // a size word beyond the data
  mime->setData(QString::fromLatin1(kArrayMimeType),
                QByteArray(reinterpret_cast<const char*>(bad.p()), qsizetype(4 * bad.words.size())));
  mime->setText(QStringLiteral("9"));
  QGuiApplication::clipboard()->setMimeData(mime);
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0);
  EXPECT_EQ(back, ints({1, 1}, {9}).bytes());
}

TEST_F(ArrayClipboard, ArrayWithoutTextFormStillPastesHere) {
  const Obj cube = ints({1, 1, 2}, {1, 2});
  EXPECT_EQ(write_array_to_clipboard(cube.p(), nullptr, message), 16);
  EXPECT_EQ(internal_to_utf8(message), "CSV format cannot represent arrays of more than 2 dimensions");
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
  std::vector<std::uint8_t> back;
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0);
  EXPECT_EQ(back, cube.bytes());

  EXPECT_EQ(write_array_to_clipboard(nullptr, nullptr, message), 0);
  EXPECT_FALSE(clipboard_has_array());
}

TEST_F(ArrayClipboard, NumberTablesInPlainText) {
  struct Case {
    const char* text;
    bool table;
  } cases[] = {{"1,2,3", true}, {"1\t2", true}, {"7", true},   {" 1\t-2.5e3\r\n3\t4\n", true},
               {"1,2\t3", false}, {"abc", false}, {"", false}, {"1\t2x", false},
               // Numbers as the C library reads them, as the paste reads them.
               {"0x1A\t+2", true}, {"+-2", false}};
  for (const Case& c : cases) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(clipboard_has_array(), c.table) << c.text;
  }
  std::vector<std::uint8_t> back;
  QGuiApplication::clipboard()->setText(QStringLiteral("0x1A\t+2"));
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0) << message;
  EXPECT_EQ(back, ints({1, 2}, {26, 2}).bytes());
}

TEST(ArrayObjects, RecognisesWellFormedRecordsOnly) {
  const Obj good = nested({2}, {ints({}, {1}), text("ab")});
  const std::vector<std::uint8_t> bytes = good.bytes();
  EXPECT_TRUE(is_array_object(bytes.data(), bytes.size()));
  EXPECT_FALSE(is_array_object(bytes.data(), bytes.size() - 4));  // size word disagrees
  std::vector<std::uint8_t> loop = bytes;
  const std::uint32_t self = 0;
  std::memcpy(loop.data() + 16, &self, 4);  // an item offset into the header
  EXPECT_FALSE(is_array_object(loop.data(), loop.size()));
  std::vector<std::uint8_t> beyond = bytes;
  const std::uint32_t far = 4000;
  std::memcpy(beyond.data() + 20, &far, 4);
  EXPECT_FALSE(is_array_object(beyond.data(), beyond.size()));
  // A shape whose item count overflows 64 bits when multiplied out.
  std::vector<std::uint8_t> huge = ints({2, 2}, {1, 2, 3, 4}).bytes();
  const std::uint32_t big = 0x80000000u;
  std::memcpy(huge.data() + 12, &big, 4);
  std::memcpy(huge.data() + 16, &big, 4);
  EXPECT_FALSE(is_array_object(huge.data(), huge.size()));
}

// Objects in the workspace are whole words: a size that is not, or an item
// record that does not start on a word, would misalign the heap it is
// pasted into.
TEST(ArrayObjects, RefusesRecordsOffTheWordGrid) {
  std::vector<std::uint8_t> odd(19, 0);
  const std::uint32_t three = 3;
  put_array_header(odd.data(), 19, kExportChar, 1, &three);
  EXPECT_FALSE(is_array_object(odd.data(), odd.size()));
  std::vector<std::uint8_t> shifted(40, 0);
  const std::uint32_t one = 1, at = 21;
  put_array_header(shifted.data(), 40, kExportNested, 1, &one);
  std::memcpy(shifted.data() + 16, &at, 4);
  put_array_header(shifted.data() + at, 16, kExportInteger, 0, nullptr);
  EXPECT_FALSE(is_array_object(shifted.data(), shifted.size()));
  const std::uint32_t aligned = 20;  // the same record on the grid is sound
  std::memcpy(shifted.data() + 16, &aligned, 4);
  put_array_header(shifted.data() + aligned, 16, kExportInteger, 0, nullptr);
  EXPECT_TRUE(is_array_object(shifted.data(), shifted.size()));
}

// Clipboard data comes from any program. Sixty nested levels, each a pair
// whose two items are the one record below: checked item by item that is
// 2^60 visits, so it must be refused by counting, not by finishing.
TEST(ArrayObjects, RefusesItemsSharedOverAndOver) {
  constexpr std::uint32_t kLevels = 60, kPair = 24;
  std::vector<std::uint8_t> bytes(kLevels * kPair + 16, 0);
  const std::uint32_t two = 2;
  for (std::uint32_t level = 0; level < kLevels; ++level) {
    std::uint8_t* at = bytes.data() + level * kPair;
    put_array_header(at, static_cast<std::uint32_t>(bytes.size()) - level * kPair, kExportNested, 1, &two);
    std::memcpy(at + 16, &kPair, 4);
    std::memcpy(at + 20, &kPair, 4);
  }
  put_array_header(bytes.data() + kLevels * kPair, 16, kExportInteger, 0, nullptr);
  EXPECT_FALSE(is_array_object(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace array_clipboard_test
}  // namespace zema
