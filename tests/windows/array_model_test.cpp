// The array editor's value copy alone: storing with promotion, bits of a
// boolean copy, nesting, replacing items in and out of the block, the
// rebuild before a fix, the Take map, undo, and the typed-number reader.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/charset.h"
#include "windows/editors/array_model.h"

namespace zema {
namespace array_model_test {
namespace {

// Reads the 32-bit word at byte offset off with memcpy, so any offset works regardless of
// alignment; the word is in host byte order and off + 4 must not pass the block's end.
std::uint32_t W(const ArrayBytes& b, std::size_t off) {
  std::uint32_t w;
  std::memcpy(&w, b.data() + off, 4);
  return w;
}

// Builds a simple array of the given type and shape from values, which must hold at least the
// product of the shape. Boolean copies are filled through the model's own store path. Float and
// integer copies are first written as float, eight bytes per element. An integer copy is then
// rebuilt in a second model, four bytes per element.
ArrayValue Simple(int type, std::vector<std::uint32_t> shape, const std::vector<double>& values) {
  std::uint64_t n = 1;
  for (auto s : shape) n *= s;
  // Booleans pack 32 per word, rounded up to whole words: 100 elements give (100 + 31) / 32 * 4 =
  // 12 bytes. Floats take 8 bytes per element and the others 4.
  const std::size_t bytes = type == kArrayBoolean ? (n + 31) / 32 * 4 : type == kArrayFloat ? 8 * n : 4 * n;
  ArrayModel m;
  m.value.block = make_array_block(type == kArrayBoolean ? kArrayBoolean : kArrayFloat, int(shape.size()), shape.data(),
                                   type == kArrayBoolean ? bytes : 8 * n);
  if (type != kArrayBoolean) {
    // Writes each double at an eight-byte stride from the start of the data.
    for (std::uint64_t i = 0; i < n; ++i) std::memcpy(m.value.data() + 8 * i, &values[i], 8);
    if (type == kArrayInteger) {
      ArrayModel t;
      t.value.block = make_array_block(kArrayInteger, int(shape.size()), shape.data(), 4 * n);
      for (std::uint64_t i = 0; i < n; ++i) {
        // The cast truncates toward zero, so fractional test values lose their fraction in an
        // integer copy.
        const auto v = static_cast<std::int32_t>(values[i]);
        std::memcpy(t.value.data() + 4 * i, &v, 4);
      }
      return t.value;
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i)
      if (values[i] != 0) m.PokeNumericValue(1, i, true);
  }
  return m.value;
}

// A nested vector of the given items.
ArrayValue Nest(const std::vector<ArrayBytes>& items) {
  // The data size is one four-byte offset entry per item plus every item's own bytes.
  std::size_t bytes = 4 * items.size();
  for (const auto& i : items) bytes += i.size();
  const std::uint32_t n = static_cast<std::uint32_t>(items.size());
  ArrayValue v;
  v.block = make_array_block(kArrayNested, 1, &n, bytes);
  // Items start after the 16-byte header of a rank-one block and the offset table. With items of
  // 16 and 20 bytes, entries sit at 16 and 20, item 0 at 24 and item 1 at 40.
  std::size_t at = 16 + 4 * items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    std::memcpy(v.block.data() + at, items[k].data(), items[k].size());
    const auto off = static_cast<std::uint32_t>(at);
    // Each entry holds the item's absolute byte offset from the start of the block, not from the
    // data.
    std::memcpy(v.block.data() + 16 + 4 * k, &off, 4);
    at += items[k].size();
  }
  return v;
}

// The elements of a simple numeric copy.
std::vector<double> Numbers(const ArrayValue& v) {
  std::vector<double> out;
  // Goes through number(i), so boolean, integer and float copies all read back as doubles.
  for (std::uint64_t i = 0; i < v.count(); ++i) out.push_back(v.number(i));
  return out;
}
std::vector<std::uint32_t> Shape(const ArrayValue& v) {
  std::vector<std::uint32_t> out;
  // A scalar has rank 0 and gives an empty shape.
  for (int i = 0; i < v.rank(); ++i) out.push_back(v.axis(i));
  return out;
}

// restructured_type chooses the result type and build_restructured builds it. Every result must
// also have a header size word that matches its real block size.
TEST(ArrayModel, RestructureTakesReshapesAndFills) {
  const ArrayValue m23 = Simple(kArrayInteger, {2, 3}, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* what;
    int choice;  // 0 character, 1 numeric, 2 nested, 3 object
    RestructureFill fill;
    std::vector<std::uint32_t> shape;
    int type;
    std::vector<double> numbers;
  } cases[] = {
      // Axes aligned on the right: the first row and a 0.
      {"take", 1, RestructureFill::Take, {4}, kArrayInteger, {1, 2, 3, 0}},
      {"reshape", 1, RestructureFill::Reshape, {4}, kArrayInteger, {1, 2, 3, 4}},
      {"reshape wraps", 1, RestructureFill::Reshape, {2, 4}, kArrayInteger, {1, 2, 3, 4, 5, 6, 1, 2}},
      {"take grows both axes", 1, RestructureFill::Take, {3, 4}, kArrayInteger, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
      {"take to a scalar", 1, RestructureFill::Take, {}, kArrayInteger, {1}},
      {"all zeroes", 1, RestructureFill::Default, {2}, kArrayInteger, {0, 0}},
  };
  for (const Case& c : cases) {
    ArrayValue out;
    // choice 1 asks for a numeric result; the type then depends on the fill and the source type,
    // as checked after the table.
    const int type = restructured_type(c.choice, c.fill, m23.type());
    // A limit of 1 << 20 bytes is far above any case here, so only the shape decides the outcome;
    // 0 means success.
    ASSERT_EQ(build_restructured(m23, type, int(c.shape.size()), c.shape.data(), c.fill, 1u << 20, &out), 0) << c.what;
    EXPECT_EQ(out.type(), c.type) << c.what;
    EXPECT_EQ(Shape(out), c.shape) << c.what;
    EXPECT_EQ(Numbers(out), c.numbers) << c.what;
    EXPECT_EQ(out.size_word(), out.block_size()) << c.what;
  }
  // "All zeroes" is integer whatever the copy held; Take keeps a float copy float.
  const ArrayValue f = Simple(kArrayFloat, {2}, {0.5, 1.5});
  // A Default fill gives zeroes, which are integers whatever the source held.
  EXPECT_EQ(restructured_type(1, RestructureFill::Default, kArrayFloat), kArrayInteger);
  EXPECT_EQ(restructured_type(1, RestructureFill::Take, kArrayFloat), kArrayFloat);
  // A character source asked to become numeric under Take is given the float type.
  EXPECT_EQ(restructured_type(1, RestructureFill::Take, kArrayChar), kArrayFloat);
  EXPECT_EQ(restructured_type(1, RestructureFill::Take, kArrayBoolean), kArrayBoolean);
  ArrayValue out;
  const std::uint32_t three = 3;
  // Taking three from the two-element float vector pads the missing third element with 0.
  ASSERT_EQ(build_restructured(f, kArrayFloat, 1, &three, RestructureFill::Take, 1u << 20, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{0.5, 1.5, 0}));
  // A boolean copy keeps its bits.
  const ArrayValue b = Simple(kArrayBoolean, {3}, {1, 0, 1});
  // Reshape to the same length copies the packed bits back in order, giving 1 0 1 through
  // number().
  ASSERT_EQ(build_restructured(b, kArrayBoolean, 1, &three, RestructureFill::Reshape, 1u << 20, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 0, 1}));
}

// Both directions of the nested conversion are covered, including mixed items and an empty source.
TEST(ArrayModel, RestructureThroughNested) {
  // 1 2 3 to nested keeps three integer scalars; back to numeric gives 1 2 3.
  const ArrayValue v = Simple(kArrayInteger, {3}, {1, 2, 3});
  const std::uint32_t three = 3;
  ArrayValue nested, back;
  ASSERT_EQ(build_restructured(v, kArrayNested, 1, &three, RestructureFill::Take, 1u << 20, &nested), 0);
  ASSERT_EQ(nested.type(), kArrayNested);
  for (std::uint64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(is_numeric_scalar(nested.item(i)));
    // Byte 8 of an item block is its type code, read the same way in later tests.
    EXPECT_EQ(nested.item(i)[8], kArrayInteger);
    EXPECT_EQ(scalar_number(nested.item(i)), double(i + 1));
  }
  EXPECT_EQ(nested.size_word(), nested.block_size());
  ArrayValue taken;
  // The nested result is run through take_array_copy, whose checks must accept it.
  ASSERT_EQ(take_array_copy(nested.block.data(), nested.block.size(), &taken), 0);  // well formed
  const int type = restructured_type(1, RestructureFill::Take, kArrayNested);
  ASSERT_EQ(build_restructured(nested, type, 1, &three, RestructureFill::Take, 1u << 20, &back), 0);
  EXPECT_EQ(Numbers(back), (std::vector<double>{1, 2, 3}));

  // 5 (6 7) 'A' to numeric: only the single number stays.
  const std::uint32_t two = 2;
  // A two-element integer vector whose eight data bytes start after its 16-byte header.
  ArrayBytes pair = make_array_block(kArrayInteger, 1, &two, 8);
  const std::int32_t six_seven[2] = {6, 7};
  std::memcpy(pair.data() + 16, six_seven, 8);
  // The character goes through fontin, so the stored byte is in the workspace character set.
  const ArrayValue mixed = Nest({make_integer_scalar(5), pair, make_char_scalar(fontin('A'))});
  ASSERT_EQ(build_restructured(mixed, restructured_type(1, RestructureFill::Take, kArrayNested), 1, &three,
                               RestructureFill::Take, 1u << 20, &back),
            0);
  // Only a numeric scalar item converts; the vector and the character become 0.
  EXPECT_EQ(Numbers(back), (std::vector<double>{5, 0, 0}));
  // To character: only the single character stays, the rest are blanks.
  ASSERT_EQ(build_restructured(mixed, kArrayChar, 1, &three, RestructureFill::Take, 1u << 20, &back), 0);
  // Characters take one byte each, so the first three data bytes are the whole result: blanks for
  // the two non-characters, then A.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), 3),
            std::string({char(fontin(' ')), char(fontin(' ')), char(fontin('A'))}));

  // An empty vector to a 2 × 2 nested matrix with Reshape: four empty texts.
  const std::uint32_t zero = 0, two_two[2] = {2, 2};
  ArrayValue empty;
  // A zero-length integer vector with no data bytes, the edge case for Reshape's cyclic reuse.
  empty.block = make_array_block(kArrayInteger, 1, &zero, 0);
  // Reshape has no elements to repeat, so every one of the four nested cells is filled with an
  // empty text.
  ASSERT_EQ(build_restructured(empty, kArrayNested, 2, two_two, RestructureFill::Reshape, 1u << 20, &back), 0);
  for (std::uint64_t i = 0; i < 4; ++i) {
    // The length is preset to 99 so the check proves is_short_text wrote 0.
    std::uint32_t length = 99;
    ASSERT_TRUE(is_short_text(back.item(i), &length));
    EXPECT_EQ(length, 0u);
  }
}

// Return code 68 is expected for every shape too large to build. The earlier value of out must
// survive each refusal.
TEST(ArrayModel, RestructureRefusesWhatCannotBeHeld) {
  const ArrayValue v = Simple(kArrayInteger, {3}, {1, 2, 3});
  ArrayValue out = Simple(kArrayInteger, {1}, {42});
  struct Case {
    std::vector<std::uint32_t> shape;
    int type;
    std::uint64_t limit;
  } cases[] = {
      // 2^48 elements: the product of 32-bit lengths would wrap.
      {{65536, 65536, 65536}, kArrayInteger, ~std::uint64_t(0)},
      {{2147483647, 2147483647, 2147483647, 2147483647, 2147483647}, kArrayBoolean, ~std::uint64_t(0)},
      // 2^30 nested items of 16 bytes each: 20 GB.
      {{32768, 32768}, kArrayNested, ~std::uint64_t(0)},
      // A 4 GB float matrix, beyond a 32-bit size word.
      {{65536, 8192}, kArrayFloat, ~std::uint64_t(0)},
      // Within 32 bits but beyond the limit given.
      {{1000, 1000}, kArrayInteger, 1000000},
  };
  // Each case must be refused before anything is written, since the size would wrap or pass the
  // limit.
  for (const Case& c : cases) {
    EXPECT_EQ(build_restructured(v, c.type, int(c.shape.size()), c.shape.data(), RestructureFill::Take, c.limit, &out),
              68);
    // out still holds the single 42 it held before the refused call.
    EXPECT_EQ(Numbers(out), std::vector<double>{42});
  }
  // Just within the limit.
  const std::uint32_t n = 1000;
  // The limit 12 + 4 + 4000 equals the size of a rank-one block of 1000 four-byte integers. A
  // result of exactly that size is accepted, so the limit is not exceeded at equality.
  EXPECT_EQ(build_restructured(v, kArrayInteger, 1, &n, RestructureFill::Take, 12 + 4 + 4000, &out), 0);
}

// insert_rows_cols takes a row position and count, then a column position and count.
// delete_rows_cols and move_row_col flag columns with true and rows with false.
TEST(ArrayModel, InsertingDeletingAndMovingRowsAndColumns) {
  const ArrayValue m34 = Simple(kArrayInteger, {3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ArrayValue out;
  // Two rows after row 1 (inserted before old row 2).
  ASSERT_EQ(insert_rows_cols(m34, 2, 2, 0, 0, &out), 0);
  EXPECT_EQ(Shape(out), (std::vector<std::uint32_t>{5, 4}));
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 11, 12}));
  // One column before the first of a vector: a one-row matrix.
  const ArrayValue v = Simple(kArrayInteger, {3}, {1, 2, 3});
  // A vector is treated as a single row, so adding one column makes it a 1 × 4 matrix with the
  // zero first.
  ASSERT_EQ(insert_rows_cols(v, 0, 0, 0, 1, &out), 0);
  EXPECT_EQ(Shape(out), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(Numbers(out), (std::vector<double>{0, 1, 2, 3}));
  // Appending at the end.
  ASSERT_EQ(insert_rows_cols(v, 0, 0, 3, 1, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 2, 3, 0}));
  // Nested: new cells are empty texts.
  const ArrayValue n = Nest({make_integer_scalar(1), make_char_vector("ab")});
  // One new row under a two-item nested vector gives 2 × 2. Items 0 and 1 stay, and items 2 and 3
  // are empty texts.
  ASSERT_EQ(insert_rows_cols(n, 1, 1, 0, 0, &out), 0);
  EXPECT_EQ(Shape(out), (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(scalar_number(out.item(0)), 1);
  std::uint32_t length = 99;
  EXPECT_TRUE(is_short_text(out.item(1), &length));
  EXPECT_EQ(length, 2u);
  for (std::uint64_t i : {2, 3}) {
    EXPECT_TRUE(is_short_text(out.item(i), &length));
    EXPECT_EQ(length, 0u);
  }
  EXPECT_EQ(out.size_word(), out.block_size());

  // Deleting 5 columns from column 3 (index 2) of a 2 × 4 matrix deletes two.
  const ArrayValue m24 = Simple(kArrayInteger, {2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
  // The count is clipped to what remains: from column 2 only columns 2 and 3 exist, so 2 × 4
  // becomes 2 × 2.
  ASSERT_EQ(delete_rows_cols(m24, 2, 5, true, &out), 0);
  EXPECT_EQ(Shape(out), (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 2, 5, 6}));
  // Deleting row 0 leaves the second row.
  ASSERT_EQ(delete_rows_cols(m24, 0, 1, false, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{5, 6, 7, 8}));

  // Refusals leave `out` alone.
  out = Simple(kArrayInteger, {1}, {42});
  const ArrayValue r3 = Simple(kArrayInteger, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  ArrayValue chars;
  const std::uint32_t one = 1, three = 3;
  chars.block = make_array_block(kArrayChar, 1, &three, 3);
  ArrayValue objects;
  objects.block = make_array_block(kArrayObject, 1, &one, 4);
  // Rank 3 is refused with 16 by both insert and delete.
  EXPECT_EQ(insert_rows_cols(r3, 0, 1, 0, 0, &out), 16);
  EXPECT_EQ(delete_rows_cols(r3, 0, 1, false, &out), 16);
  // A negative count is refused with 24, as are inserting into a character copy and deleting from
  // an object copy.
  EXPECT_EQ(insert_rows_cols(m34, 0, -1, 0, 0, &out), 24);
  EXPECT_EQ(delete_rows_cols(m34, 0, -1, false, &out), 24);
  EXPECT_EQ(insert_rows_cols(chars, 0, 1, 0, 0, &out), 24);
  EXPECT_EQ(delete_rows_cols(objects, 0, 1, true, &out), 24);
  // Inserting into an object copy succeeds here, so out is reset on the next line before the hook
  // checks.
  EXPECT_EQ(insert_rows_cols(objects, 0, 1, 0, 0, &out), 0);
  out = Simple(kArrayInteger, {1}, {42});
  // While the hook returns true, insert and move both fail with 68. The hook is cleared afterwards
  // so the moves below can succeed.
  set_rows_cols_hook([] { return true; });
  EXPECT_EQ(insert_rows_cols(m34, 0, 1, 0, 0, &out), 68);
  EXPECT_EQ(move_row_col(m34, 0, 0, 2, false, &out), 68);
  set_rows_cols_hook(nullptr);
  EXPECT_EQ(Numbers(out), std::vector<double>{42});

  // Moving row 0 below row 2: rows 1 and 2 up, row 0 third; and back.
  ASSERT_EQ(move_row_col(m34, 0, 0, 2, false, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4}));
  ArrayValue back;
  // Moving row 2 back to position 0 restores the original order exactly.
  ASSERT_EQ(move_row_col(out, 0, 2, 0, false, &back), 0);
  EXPECT_EQ(Numbers(back), Numbers(m34));
  // Moving column 3 to position 1 turns each row a b c d into a d b c, e.g. 1 2 3 4 into 1 4 2 3.
  ASSERT_EQ(move_row_col(m34, 0, 3, 1, true, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 4, 2, 3, 5, 8, 6, 7, 9, 12, 10, 11}));
  // Rank 3: only the plane starting at element 4 changes.
  ASSERT_EQ(move_row_col(r3, 4, 0, 1, false, &out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<double>{1, 2, 3, 4, 7, 8, 5, 6}));
  // A nested copy keeps its items with the move.
  ASSERT_EQ(move_row_col(n, 0, 0, 1, true, &out), 0);
  EXPECT_TRUE(is_short_text(out.item(0), &length));
  EXPECT_EQ(scalar_number(out.item(1)), 1);
}

// A stored value widens the type only as far as it needs, and the other elements must keep their
// values.
TEST(ArrayModel, StoringPromotesTheType) {
  struct Case {
    int type;
    double stored;
    int after;
  } cases[] = {
      {kArrayBoolean, 1, kArrayBoolean}, {kArrayBoolean, 2, kArrayInteger},     {kArrayBoolean, 0.5, kArrayFloat},
      {kArrayInteger, 2.5, kArrayFloat}, {kArrayInteger, 3000000000.0, kArrayFloat}, {kArrayInteger, -7, kArrayInteger},
      {kArrayFloat, 4, kArrayFloat},
  };
  for (const Case& c : cases) {
    ArrayModel m;
    m.value = Simple(c.type, {3}, {1, 0, 1});
    ASSERT_EQ(m.PokeNumericValue(c.stored, 1, false), 0);
    EXPECT_EQ(m.value.type(), c.after) << c.stored;
    EXPECT_EQ(m.value.number(1), c.stored);
    EXPECT_EQ(m.value.number(0), 1);
    EXPECT_EQ(m.value.number(2), 1);
    EXPECT_EQ(m.value.size_word(), m.value.block_size());
  }
  ArrayModel m;
  m.value = Simple(kArrayInteger, {2}, {1, 2});
  // Infinity, NaN and an index past the end are all refused with 12. The type stays integer and
  // the empty undo list shows that refusals record nothing.
  EXPECT_EQ(m.PokeNumericValue(std::numeric_limits<double>::infinity(), 0, false), 12);
  EXPECT_EQ(m.PokeNumericValue(std::nan(""), 0, false), 12);
  EXPECT_EQ(m.PokeNumericValue(1, 2, false), 12);  // outside
  EXPECT_EQ(m.value.type(), kArrayInteger);
  EXPECT_TRUE(m.undo.empty());
}

// Bits are counted from the top of each word. Element 40 is in data word 40 / 32 = 1 at bit 40 %
// 32 = 8 from the top, which is bit 31 − 8 = 23.
TEST(ArrayModel, BooleanBitsAndTheirPromotion) {
  ArrayModel m;
  std::vector<double> zeros(100, 0);
  zeros[35] = 1;
  m.value = Simple(kArrayBoolean, {100}, zeros);
  const ArrayBytes before = m.value.block;
  ASSERT_EQ(m.PokeNumericValue(1, 40, false), 0);
  // Element 40: bit 31 − 8 = 23 of the second data word, no other bit.
  const std::size_t second = 16 + 4;
  // The XOR against the saved block must be exactly that one bit; the loop below checks that every
  // other word, header included, is unchanged.
  EXPECT_EQ(W(m.value.block, second) ^ W(before, second), 1u << 23);
  for (std::size_t off = 0; off < before.size(); off += 4)
    if (off != second) {
      EXPECT_EQ(W(m.value.block, off), W(before, off)) << off;
    }
  // Widening to integer keeps element 35 from the build and element 40 from the store.
  ASSERT_EQ(m.PromoteArrayType(kArrayInteger), 0);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(m.value.number(std::uint64_t(i)), i == 35 || i == 40 ? 1 : 0) << i;
  // Boolean to character is refused with 12, and so is float to integer.
  EXPECT_EQ(m.PromoteArrayType(kArrayChar), 12);
  ArrayModel f;
  f.value = Simple(kArrayFloat, {2}, {1, 2});
  EXPECT_EQ(f.PromoteArrayType(kArrayInteger), 12);
  // After the conversion each element is its own item. A float scalar item is 20 bytes: a 12-byte
  // rank-0 header plus eight data bytes.
  EXPECT_EQ(f.ConvertToNest(), 0);
  EXPECT_EQ(f.value.type(), kArrayNested);
  EXPECT_EQ(f.value.item_size(0), 20u);
}

// RebuildNest turns a nested copy into a simple one where every item allows it. Numeric scalars
// take the widest numeric type among them and character scalars become a character vector. A mix
// of kinds, or any non-scalar item, keeps the copy nested.
TEST(ArrayModel, RebuildSimplifiesWhereItCan) {
  struct Case {
    std::vector<ArrayBytes> items;
    int type;
  } cases[] = {
      {{make_integer_scalar(1), make_integer_scalar(0), make_float_scalar(2.5)}, kArrayFloat},
      {{make_integer_scalar(1), make_integer_scalar(0)}, kArrayInteger},
      {{make_char_scalar('A'), make_char_scalar('B')}, kArrayChar},
      {{make_char_scalar('A'), make_integer_scalar(1)}, kArrayNested},
      {{make_char_vector("AB"), make_integer_scalar(1)}, kArrayNested},
  };
  for (const Case& c : cases) {
    ArrayModel m;
    m.value = Nest(c.items);
    ASSERT_EQ(m.RebuildNest(), 0);
    EXPECT_EQ(m.value.type(), c.type);
  }
  // All-boolean scalars fix as integers; one object reference stays nested.
  ArrayBytes b = make_integer_scalar(std::int32_t(0x80000000u));
  b[8] = kArrayBoolean;
  ArrayModel m;
  m.value = Nest({b, b});
  ASSERT_EQ(m.RebuildNest(), 0);
  EXPECT_EQ(m.value.type(), kArrayInteger);
  EXPECT_EQ(m.value.number(1), 1);
  // An object reference cannot join a simple array, so even a single such item keeps the copy
  // nested.
  ArrayBytes o = make_integer_scalar(3);
  o[8] = kArrayObject;
  m.value = Nest({o});
  ASSERT_EQ(m.RebuildNest(), 0);
  EXPECT_EQ(m.value.type(), kArrayNested);
  // An empty nested 0 × 3 matrix: an empty integer matrix of that shape.
  const std::uint32_t shape[2] = {0, 3};
  // With no items to inspect, an empty nested matrix becomes an empty integer matrix of the same
  // shape.
  m.value = ArrayValue();
  m.value.block = make_array_block(kArrayNested, 2, shape, 0);
  ASSERT_EQ(m.RebuildNest(), 0);
  EXPECT_EQ(m.value.type(), kArrayInteger);
  EXPECT_EQ(m.value.rank(), 2);
  EXPECT_EQ(m.value.axis(1), 3u);
}

// A replacement no larger than its item is written in place. A smaller one also marks the copy
// dirty. A larger one is kept apart from the block until RebuildNest lays it out again.
TEST(ArrayModel, ItemsReplacedInPlaceApartAndRebuilt) {
  ArrayModel m;
  m.value = Nest({make_char_vector("ABCD"), make_integer_scalar(1), make_char_vector("XY")});
  const std::uint32_t size = m.value.size_word();
  // No larger: in place, no rebuild.
  ASSERT_EQ(m.ReplaceItem(1, make_integer_scalar(5).data()), 0);
  EXPECT_FALSE(m.value.nest_dirty);
  const std::uint8_t* block = m.value.block.data();
  ASSERT_EQ(m.RebuildNest(), 0);
  EXPECT_EQ(m.value.block.data(), block);  // the copy used unchanged
  // Smaller: the size word shrinks and the copy is dirty.
  ASSERT_EQ(m.ReplaceItem(0, make_char_vector("").data()), 0);
  EXPECT_TRUE(m.value.nest_dirty);
  EXPECT_EQ(m.value.size_word(), size - 4);
  // Larger: apart, its entry not less than the block size.
  ASSERT_EQ(m.ReplaceItem(2, make_char_vector(std::string(40, 'Q')).data()), 0);
  EXPECT_TRUE(m.value.item_is_apart(2));
  EXPECT_GE(W(m.value.block, 16 + 8), m.value.block_size());
  EXPECT_EQ(m.value.size_word(), size - 4 + 40 - 4);
  // And apart again (the old apart item replaced).
  ASSERT_EQ(m.ReplaceItem(2, make_char_vector(std::string(60, 'R')).data()), 0);
  EXPECT_EQ(m.value.apart.size(), 1u);
  ASSERT_EQ(m.RebuildNest(), 0);
  EXPECT_FALSE(m.value.nest_dirty);
  EXPECT_TRUE(m.value.apart.empty());
  EXPECT_EQ(m.value.size_word(), m.value.block_size());
  // After the rebuild the 60-character item is laid out as 76 bytes, a 16-byte header plus the
  // text, with its first character at byte 16.
  EXPECT_EQ(m.value.item_size(2), 76u);
  EXPECT_EQ(m.value.item(2)[16], 'R');
  EXPECT_EQ(m.value.item_size(0), 16u);
  EXPECT_EQ(scalar_number(m.value.item(1)), 5);
}

// The result is the old element for each new element under Take, or -1 where Take would pad. Axes
// are aligned on the right.
TEST(ArrayModel, TakeMapKeepsPositions) {
  ArrayValue old = Simple(kArrayInteger, {3}, {7, 8, 9});
  const std::uint32_t shape[2] = {2, 4};
  std::vector<std::int64_t> got;
  // A vector of 3 under a 2 × 4 shape fills the first three places of row 0; column 3 and all of
  // row 1 have no source.
  for (std::uint64_t i = 0; i < 8; ++i) got.push_back(old_offset_from_new_offset(i, 2, shape, old));
  EXPECT_EQ(got, (std::vector<std::int64_t>{0, 1, 2, -1, -1, -1, -1, -1}));
  ArrayValue matrix = Simple(kArrayInteger, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::uint32_t small[2] = {2, 2};
  // New element 3 of a 2 × 2 is row 1, column 1. In the 3 × 3 source that is 1 × 3 + 1 = 4.
  EXPECT_EQ(old_offset_from_new_offset(3, 2, small, matrix), 4);  // [1;1]
  ArrayValue scalar = Simple(kArrayInteger, {}, {4});
  // A scalar source supplies only the first new element.
  EXPECT_EQ(old_offset_from_new_offset(0, 2, small, scalar), 0);
  EXPECT_EQ(old_offset_from_new_offset(1, 2, small, scalar), -1);
  // A rank-0 target maps its single element to the first old one.
  EXPECT_EQ(old_offset_from_new_offset(0, 0, nullptr, matrix), 0);
}

// Each grid undo record saves the current copy and the modified flag, and UndoLast gives them back
// along with the record's kind and index.
TEST(ArrayModel, UndoGivesBackTheCopyAndTheFlag) {
  ArrayModel m;
  m.value = Nest({make_integer_scalar(1), make_char_vector("AB")});
  const ArrayBytes before = m.value.laid_out();
  // This record is kind 2 at index 1, the values the second undo must return.
  ASSERT_EQ(m.CreateGridUndo(2, 1) != nullptr, true);
  ASSERT_EQ(m.ReplaceItem(1, make_char_vector(std::string(30, 'Z')).data()), 0);
  m.SetArrayModified(true);
  ASSERT_NE(m.CreateGridUndo(3, 0), nullptr);
  // Creating the record moves the current copy into it and leaves the model's copy empty.
  EXPECT_TRUE(m.value.empty());  // the record took the copy
  m.value = ArrayValue();
  // The model is given a laid-out copy of the front record's saved array, so it holds a value
  // again before undoing.
  m.value.block = m.undo.front().saved_array.laid_out();
  std::uint64_t index = 9;
  int kind = 0;
  EXPECT_EQ(m.UndoLast(&index, &kind), 0);
  EXPECT_EQ(kind, 3);
  // The restored copy still has its large item apart, so it comes back dirty.
  EXPECT_TRUE(m.value.nest_dirty);  // the old copy back, its item still apart
  EXPECT_EQ(m.UndoLast(&index, &kind), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(index, 1u);
  // The flag is back to its state before SetArrayModified(true), and the layout matches the one
  // saved at the start.
  EXPECT_FALSE(m.array_modified);
  EXPECT_EQ(m.value.laid_out(), before);
  // With no records left UndoLast returns -1.
  EXPECT_EQ(m.UndoLast(&index, &kind), -1);
  // A kind-1 record undone on a nested copy is refused.
  ArrayModel s;
  s.value = Simple(kArrayInteger, {2}, {1, 2});
  // A successful store records an undo.
  ASSERT_EQ(s.PokeNumericValue(5, 0, false), 0);
  ASSERT_EQ(s.ConvertToNest(), 0);
  // After conversion to nested that record no longer fits the copy, so undoing it returns 1.
  EXPECT_EQ(s.UndoLast(&index, &kind), 1);
}

TEST(ArrayModel, TypedNumbersAreDecimalOnly) {
  // high_minus is accepted as a minus sign, both before the number and after the exponent letter.
  const char high_minus = static_cast<char>(fontout(0x40));
  struct Case {
    std::string text;
    bool ok;
    double value;
  } cases[] = {
      {"5", true, 5},
      {"-3", true, -3},
      {std::string(1, high_minus) + "3", true, -3},
      {"2.5", true, 2.5},
      {".5", true, 0.5},
      {"1E3", true, 1000},
      {"1e" + std::string(1, high_minus) + "2", true, 0.01},
      {" 7 ", true, 7},
      {"123456789.123", true, 123456789.123},
      {"", false, 0},
      {"abc", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1e999", false, 0},
      {"--3", false, 0},
      {"1e", false, 0},
      {"+5", false, 0},
      {"1.2.3", false, 0},
      {std::string(49, '1'), false, 0},
  };
  for (const Case& c : cases) {
    // x is preset and read only when the parse succeeds.
    double x = -999;
    EXPECT_EQ(parse_cell_number(c.text, &x), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(x, c.value) << c.text;
    }
  }
  std::int32_t v = 0;
  // The int32 range is checked at both ends: 2^31 and −2^31 − 1 fail, while −2^31 is exact and
  // stored.
  EXPECT_FALSE(integral_int32(2147483648.0, &v));
  EXPECT_FALSE(integral_int32(-2147483649.0, &v));
  EXPECT_TRUE(integral_int32(-2147483648.0, &v));
  EXPECT_EQ(v, std::int32_t(-2147483647 - 1));
  // A value beyond int32 becomes a float item; one within it becomes an integer item.
  EXPECT_EQ(make_number_item(3e9)[8], kArrayFloat);
  EXPECT_EQ(make_number_item(-4)[8], kArrayInteger);
}

// take_array_copy lays its result out afresh: word 0 is zeroed and the size word is made to match.
// Items shared by two entries get their own storage, and malformed input is refused with 12.
TEST(ArrayModel, CopiesAreCheckedAndLaidOutAfresh) {
  ArrayValue v = Nest({make_integer_scalar(1), make_char_vector("ABC")});
  v.block[0] = 0x55;  // a workspace owner word
  ArrayValue copy;
  ASSERT_EQ(take_array_copy(v.block.data(), v.block.size(), &copy), 0);
  EXPECT_EQ(W(copy.block, 0), 0u);
  EXPECT_EQ(copy.size_word(), copy.block_size());
  // Two entries sharing one item are separated.
  ArrayValue shared = v;
  // Copying entry 0 over entry 1 makes both entries point at the first item.
  std::memcpy(shared.block.data() + 20, shared.block.data() + 16, 4);
  ASSERT_EQ(take_array_copy(shared.block.data(), shared.block.size(), &copy), 0);
  EXPECT_NE(W(copy.block, 16), W(copy.block, 20));
  // Damaged values are refused.
  ArrayValue bad = v;
  const std::uint32_t wild = 4000;
  // Offset 4000 points far past the end of this small block.
  std::memcpy(bad.block.data() + 16, &wild, 4);
  EXPECT_EQ(take_array_copy(bad.block.data(), bad.block.size(), &copy), 12);
  bad = v;
  // Byte 8 holds the type code; this value is refused like the bad offset.
  bad.block[8] = 3;
  EXPECT_EQ(take_array_copy(bad.block.data(), bad.block.size(), &copy), 12);
  // Eight bytes are too few for any header seen here.
  EXPECT_EQ(take_array_copy(v.block.data(), 8, &copy), 12);
  ArrayValue ones = Simple(kArrayBoolean, {40}, std::vector<double>(40, 1));
  ArrayValue zeros = Simple(kArrayBoolean, {40}, std::vector<double>(40, 0));
  // Element 39 lies in the second word of the source and element 3 in the first word of the
  // target, so the copy crosses words. Its neighbours 2 and 4 must stay 0.
  CopyElement(ones, 39, &zeros, 3);
  EXPECT_EQ(zeros.number(3), 1);
  EXPECT_EQ(zeros.number(2), 0);
  EXPECT_EQ(zeros.number(4), 0);
}

}  // namespace
}  // namespace array_model_test
}  // namespace zema
