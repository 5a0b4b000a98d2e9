// Every property of every ⎕WI class this program builds, written with values
// of the wrong type, rank and length: each write must answer the error the
// property's value form gives (12 DOMAIN, 16 RANK, 20 LENGTH, 88 for a name
// of no object, 24 for what is not built), and the property must read back
// exactly as before. The classes come from the registration list, the
// properties from each class's own valid list; a valid property without a
// row below fails the test, so a new class must say what its properties
// take.
#include <QClipboard>
#include <QGuiApplication>

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wi/classes.h"
#include "wi/qwi_apl.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace bad_input_test {
namespace {

// ---- more value shapes than the fixture builds ----

// A character array of `shape` filled from display-code `chars`, repeated.
Value chars(const std::vector<std::uint32_t>& shape, const std::string& display) {
  std::size_t n = 1;
  for (std::uint32_t d : shape) n *= d;
  Value v = header(11, shape, n);
  for (std::size_t i = 0; i < n; ++i)
    v[12 + 4 * shape.size() + i] = fontin(static_cast<unsigned char>(display[i % display.size()]));
  return v;
}
Value bool_scalar(bool b) {
  Value v = header(5, {}, 4);
  v[15] = b ? 0x80 : 0;  // bit 31 of the word (little-endian)
  return v;
}
Value empty_numbers() { return ints({}); }
Value int_matrix(std::uint32_t rows, std::uint32_t cols) {
  std::vector<std::int32_t> items(std::size_t(rows) * cols, 1);
  return ints(items, {rows, cols});
}
Value float_matrix(double d) {
  Value v = header(9, {1, 1}, 8);
  std::memcpy(&v[20], &d, 8);
  return v;
}
Value rank3() { return ints({1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2}); }
Value nested_numbers() { return nested({ints({1, 2}), ints({3, 4})}); }
Value enclosed(const Value& v) {
  // A nested scalar: rank 0, one item offset, the item behind it.
  Value s = header(15, {}, 4);
  const std::uint32_t at = 16;
  s.resize(16 + v.size(), 0);
  const auto size = static_cast<std::uint32_t>(s.size());
  std::memcpy(&s[4], &size, 4);
  std::memcpy(&s[12], &at, 4);
  std::memcpy(&s[16], v.data(), v.size());
  return s;
}

// ---- the kinds of property value ----

enum class Kind {
  Any,          // any value is kept (data)
  ReadOnly,     // every write 12
  Refused,      // every write 12, though the property exists for other classes
  Nonce,        // not built: read and write 24
  Ignored,      // every value accepted and nothing kept
  Boolean,      // exactly one 0 or 1
  Integer,      // exactly one integer (the row's extras: numbers out of range)
  Order,        // one number, rounded up; empty changes nothing
  Colour,       // one, two, three or six numbers
  Position,     // two or four floats
  Pair,         // exactly two floats
  Anchors,      // four integers each 0 or 1
  NoValue,      // read and every write 12: the object lacks what it needs
  Text,         // a text of at most `limit` characters, any length when 0 (translated reader)
  Name,         // a text of at most `limit` characters (raw reader)
  ObjectName,   // a name of at most `limit` characters naming an Imagelist
  Formats,      // a character vector or a vector of character vectors
  Font,         // a face name, or up to four items as read
  ClipText,     // a character scalar, vector or one-row matrix of any length (clipboard, edit text)
  Unicode,      // UTF-16 codes 0–65535 as a list, or a text
  Bitmap,       // an integer or boolean matrix
  ImageOrFile,  // an integer or boolean matrix, or the name of an image file of at most `limit` characters
  Selection,    // one or two integers: start and length
  Integers,     // at most `limit` integers, none changing nothing
  IntegerOrNone,  // one integer, or an empty vector
  OneNumber,    // exactly one number
  Numbers,      // one to `limit` numbers
  NumberList,   // none to `limit` numbers (none clears the list)
  Items,        // a character vector or matrix, one item a row
  Shortcut,     // one character, a character and a number, or one or two numbers
  WriteOnly,    // read 12; at most `limit` numbers taken and nothing kept
  Proxy,        // an empty vector, or a host text and a port
  Paths,        // paths: a text split at line ends, texts, a character matrix, an enclosed text
  Offline,      // read `limit` while no server is open; every write 12
  Images,       // image items: ".bmp" file names, bitmap matrices, pairs with a mask or colour
  TreeRows,     // a Tree's rows: a nested matrix of 3 to 5 columns, or one such row
  Ids,          // node ids: a scalar, vector or one-row matrix of integers
  Own,          // only the row's own wrong values
  Addressed,    // a set call naming cells, rows or columns (a query or a change): only the row's own
                // wrong values; what it reads (or its refusal to read) stays
};

struct Bad {
  std::string what;
  Value value;
  int code;
};

struct Row {
  Row(Kind k, int l = 0, std::vector<Bad> e = {}, Value s = {})
      : kind(k), limit(l), extra(std::move(e)), start(std::move(s)) {}
  Kind kind;
  int limit = 0;           // Text, Name, ObjectName: the longest text taken; Integers: the most numbers
  std::vector<Bad> extra;  // values out of the property's own range
  Value start;             // when the first reading is not a value it takes: one it does, written first
};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Any: return "any";
    case Kind::ReadOnly: return "read-only";
    case Kind::Refused: return "refused";
    case Kind::Nonce: return "not built";
    case Kind::Ignored: return "ignored";
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Order: return "order";
    case Kind::Colour: return "colour";
    case Kind::Position: return "position";
    case Kind::Pair: return "pair";
    case Kind::Anchors: return "anchors";
    case Kind::Text: return "text";
    case Kind::Name: return "name";
    case Kind::ObjectName: return "object name";
    case Kind::Formats: return "formats";
    case Kind::Font: return "font";
    case Kind::ClipText: return "character text";
    case Kind::Unicode: return "unicode";
    case Kind::Bitmap: return "bitmap";
    case Kind::ImageOrFile: return "image or file";
    case Kind::NoValue: return "no value";
    case Kind::Selection: return "selection";
    case Kind::Integers: return "integers";
    case Kind::IntegerOrNone: return "integer or none";
    case Kind::OneNumber: return "one number";
    case Kind::Numbers: return "numbers";
    case Kind::NumberList: return "number list";
    case Kind::Items: return "items";
    case Kind::Shortcut: return "shortcut";
    case Kind::WriteOnly: return "write-only";
    case Kind::Proxy: return "proxy";
    case Kind::Paths: return "paths";
    case Kind::Offline: return "offline";
    case Kind::Images: return "images";
    case Kind::TreeRows: return "tree rows";
    case Kind::Ids: return "ids";
    case Kind::Own: return "own";
    case Kind::Addressed: return "addressed";
  }
  return "?";
}

bool settable(Kind k) {
  return k != Kind::ReadOnly && k != Kind::Refused && k != Kind::Nonce && k != Kind::NoValue && k != Kind::Offline;
}

// The wrong values of a kind and the code each must give.
std::vector<Bad> bad_values(const Row& row) {
  std::vector<Bad> out;
  const auto one_integer = [&out] {
    // The one-integer reader answers 12 for every failure, shape and count too.
    out = {{"text", text("a"), 12},          {"two numbers", ints({1, 2}), 12},
           {"fraction", float_scalar(2.5), 12}, {"empty", empty_numbers(), 12},
           {"matrix", int_matrix(2, 2), 12}, {"nested", nested_numbers(), 12},
           {"enclosed", enclosed(ints({1})), 12}, {"beyond 32 bits", float_scalar(3e9), 12}};
  };
  const auto floats_list = [&out](int ok_count) {
    out = {{"text", text("ab"), 12},   {"nested", nested_numbers(), 12}, {"matrix", int_matrix(2, 2), 16},
           {"rank 3", rank3(), 16},    {"empty", empty_numbers(), 20},   {"one", ints({1}), 20},
           {"three", ints({1, 2, 3}), 20}, {"enclosed", enclosed(ints({1, 2})), 12}};
    if (ok_count == 4) out.push_back({"five", ints({1, 2, 3, 4, 5}), 20});
  };
  const std::string too_long(static_cast<std::size_t>(row.limit) + 1, 'x');
  switch (row.kind) {
    case Kind::Any:
    case Kind::Own:
    case Kind::Addressed:
    case Kind::Ignored:
    case Kind::ReadOnly:
    case Kind::Refused:
    case Kind::NoValue:
    case Kind::Offline:
    case Kind::Nonce: break;
    case Kind::Boolean:
      one_integer();
      out.push_back({"two", int_scalar(2), 12});
      out.push_back({"minus one", int_scalar(-1), 12});
      break;
    case Kind::Integer: one_integer(); break;
    case Kind::Order:
      // The list reader counts before it looks at the items: a nested value
      // of two items is too long, one of one item is of the wrong type.
      out = {{"text", text("a"), 12},        {"enclosed", enclosed(ints({1, 2})), 12},
             {"nested", nested_numbers(), 20}, {"two numbers", ints({1, 2}), 20},
             {"matrix", int_matrix(2, 2), 16}, {"huge", float_scalar(1e10), 12}};
      break;
    case Kind::Colour:
      out = {{"text", text("red"), 12},
             {"nested", nested_numbers(), 12},
             {"four", ints({1, 2, 3, 4}), 20},
             {"seven", ints({1, 2, 3, 4, 5, 6, 7}), 20},
             {"empty", empty_numbers(), 20},
             {"2×3 matrix", int_matrix(2, 3), 16},
             {"1×2 matrix", int_matrix(1, 2), 16},
             {"rank 3", rank3(), 16},
             {"component 256", ints({256, 0, 0}), 12},
             {"component ¯1", ints({0, 0, -1}), 12},
             {"second triple 256", ints({1, 2, 3, 4, 5, 256}), 12},
             {"fraction", float_scalar(2.5), 12}};
      break;
    case Kind::Position: floats_list(4); break;
    case Kind::Pair: floats_list(2); break;
    case Kind::Anchors:
      out = {{"text", text("abcd"), 12},        {"three", ints({1, 1, 0}), 20},  {"five", ints({1, 1, 0, 0, 1}), 20},
             {"empty", empty_numbers(), 20},     {"two", ints({2, 0, 0, 0}), 12}, {"minus one", ints({-1, 0, 0, 0}), 12},
             {"matrix", int_matrix(2, 2), 16},   {"nested", nested_numbers(), 12}};
      break;
    case Kind::Text:
      out = {{"numbers", ints({1, 2}), 12},          {"number", int_scalar(5), 12},
             {"boolean", bool_scalar(true), 12},     {"nested", nested({text("ab"), text("cd")}), 12},
             {"two rows", chars({2, 2}, "abcd"), 16}, {"rank 3", chars({2, 1, 2}, "abcd"), 16}};
      if (row.limit > 0) out.push_back({"too long", text(too_long), 20});
      break;
    case Kind::Name:
    case Kind::ObjectName:
      out = {{"numbers", ints({1, 2}), 12},          {"empty numbers", empty_numbers(), 12},
             {"nested", nested({text("ab"), text("cd")}), 12},
             {"two rows", chars({2, 2}, "abcd"), 16}, {"too long", text(too_long), 20}};
      break;
    case Kind::Proxy:
      out = {{"text", text("ab"), 12},           {"number", int_scalar(5), 12},
             {"three items", nested({text("a"), int_scalar(1), int_scalar(2)}), 20},
             {"port as text", nested({text("a"), text("b")}), 12},
             {"host as number", nested({int_scalar(1), int_scalar(2)}), 12},
             {"port beyond 65535", nested({text("a"), int_scalar(70000)}), 12}};
      break;
    case Kind::Paths:
      out = {{"number", int_scalar(5), 12},          {"numbers", ints({1, 2}), 12},
             {"empty numbers", empty_numbers(), 12}, {"text and number", nested({text("a"), int_scalar(1)}), 12},
             {"deeper", nested({nested({text("a"), text("b")}), text("c")}), 12},
             {"rank 3", chars({2, 1, 2}, "abcd"), 12},  {"enclosed number", enclosed(ints({1})), 12}};
      break;
    case Kind::Formats:  // an empty value of any type removes the formats: no refusal
      out = {{"numbers", ints({1, 2}), 12},          {"number", int_scalar(5), 12},
             {"text and number", nested({text("a"), int_scalar(1)}), 12},
             {"deeper", nested({nested({text("a"), text("b")}), text("c")}), 12},
             {"two rows", chars({2, 2}, "abcd"), 12}};
      break;
    case Kind::Font:
      out = {{"number", int_scalar(5), 12},
             {"numbers", ints({1, 2}), 12},
             {"five items", nested({text("a"), int_scalar(10), int_scalar(0), text(""), text("")}), 20},
             {"size as text", nested({text("a"), text("big")}), 12},
             {"style as text", nested({text("a"), int_scalar(10), text("x")}), 12},
             {"face as number", nested({int_scalar(1), int_scalar(10)}), 12},
             {"two rows", chars({2, 2}, "abcd"), 12}};
      break;
    case Kind::ClipText:
      out = {{"numbers", ints({1, 2}), 12},
             {"number", int_scalar(5), 12},
             {"nested", nested({text("ab"), text("cd")}), 12},
             {"two rows", chars({2, 2}, "abcd"), 16},
             {"rank 3", chars({2, 1, 2}, "abcd"), 12}};
      break;
    case Kind::Unicode:
      out = {{"70000", int_scalar(70000), 12},       {"minus one", int_scalar(-1), 12},
             {"one too big", ints({65, 70000}), 12},  {"fraction", float_scalar(65.5), 12},
             {"matrix", int_matrix(2, 2), 16},         {"rank 3", rank3(), 16},
             {"nested", nested_numbers(), 12},         {"text rows", chars({2, 2}, "abcd"), 16}};
      break;
    case Kind::Bitmap:
      out = {{"text", text("ab"), 12},   {"vector", ints({1, 2}), 12},      {"scalar", int_scalar(1), 12},
             {"rank 3", rank3(), 12},     {"nested", nested_numbers(), 12},  {"character matrix", chars({2, 2}, "abcd"), 12},
             {"float", float_scalar(2.5), 12}};
      break;
    case Kind::ImageOrFile:
      out = {{"vector", ints({1, 2}), 12},        {"scalar", int_scalar(1), 12},
             {"rank 3", rank3(), 12},              {"nested", nested_numbers(), 12},
             {"float matrix", header(9, {1, 1}, 8), 12}, {"no such file", text("no such file.png"), 68},
             {"two rows", chars({2, 2}, "abcd"), 12}, {"too long", text(too_long), 20}};
      break;
    case Kind::Selection:
      out = {{"text", text("a"), 12},          {"three", ints({1, 2, 3}), 20},      {"empty", empty_numbers(), 20},
             {"matrix", int_matrix(2, 2), 16}, {"rank 3", rank3(), 16},             {"nested", nested_numbers(), 12},
             {"fraction", float_scalar(2.5), 12}, {"beyond 32 bits", float_scalar(3e9), 12}};
      break;
    case Kind::Integers: {
      // The list reader counts before it looks at the items.
      const std::vector<std::int32_t> too_many(static_cast<std::size_t>(row.limit) + 1, 1);
      out = {{"text", text("a"), 12},          {"too many", ints(too_many), 20},
             {"matrix", int_matrix(2, 2), 16}, {"rank 3", rank3(), 16},
             {"fraction", float_scalar(2.5), 12}, {"beyond 32 bits", float_scalar(3e9), 12},
             {"enclosed", enclosed(ints({1})), 12}};
      if (row.limit >= 2) out.push_back({"nested", nested_numbers(), 12});
      break;
    }
    case Kind::IntegerOrNone:
      out = {{"text", text("a"), 12},          {"two numbers", ints({1, 2}), 12},
             {"fraction", float_scalar(2.5), 12}, {"matrix", int_matrix(2, 2), 12},
             {"nested", nested_numbers(), 12}, {"enclosed", enclosed(ints({1})), 12},
             {"beyond 32 bits", float_scalar(3e9), 12}};
      break;
    case Kind::OneNumber:
      out = {{"text", text("a"), 12},        {"enclosed", enclosed(ints({1})), 12},
             {"nested", nested_numbers(), 20}, {"two numbers", ints({1, 2}), 20},
             {"empty", empty_numbers(), 20},   {"matrix", int_matrix(2, 2), 16},
             {"rank 3", rank3(), 16}};
      break;
    case Kind::Numbers:
    case Kind::NumberList: {
      const std::vector<std::int32_t> too_many(static_cast<std::size_t>(row.limit) + 1, 1);
      out = {{"text", text("a"), 12},      {"enclosed", enclosed(ints({1})), 12},
             {"too many", ints(too_many), 20}, {"matrix", int_matrix(2, 2), 16}, {"rank 3", rank3(), 16}};
      if (row.kind == Kind::Numbers) out.push_back({"empty", empty_numbers(), 20});
      if (row.limit >= 2) out.push_back({"nested", nested_numbers(), 12});
      break;
    }
    case Kind::Items:
      out = {{"numbers", ints({1, 2}), 12},
             {"number", int_scalar(5), 12},
             {"empty numbers", empty_numbers(), 12},
             {"character scalar", chars({}, "a"), 12},
             {"rank 3", chars({2, 1, 2}, "abcd"), 12},
             {"nested", nested({text("ab"), text("cd")}), 12}};
      break;
    case Kind::Shortcut:
      out = {{"two characters", text("ab"), 20},
             {"two rows", chars({2, 1}, "ab"), 16},
             {"three numbers", ints({79, 2, 0}), 20},
             {"matrix", int_matrix(2, 2), 16},
             {"fraction", float_scalar(2.5), 12},
             {"key of two characters", nested({text("ab"), int_scalar(2)}), 20},
             {"modifiers as text", nested({text("a"), text("b")}), 12},
             {"fractional modifiers", nested({text("a"), float_scalar(2.5)}), 12}};
      break;
    case Kind::WriteOnly: {
      const std::vector<std::int32_t> too_many(static_cast<std::size_t>(row.limit) + 1, 1);
      out = {{"text", text("a"), 12},          {"too many", ints(too_many), 20},
             {"matrix", int_matrix(2, 2), 16}, {"rank 3", rank3(), 16},
             {"enclosed", enclosed(ints({1})), 12}};
      if (row.limit >= 2) out.push_back({"nested", nested_numbers(), 12});
      break;
    }
    case Kind::Images: {
      // All or nothing: a good item before a bad one is not kept either.
      const Value m = int_matrix(2, 2);
      out = {{"number", int_scalar(5), 12},
             {"vector", ints({1, 2}), 12},
             {"rank 3", rank3(), 12},
             {"float matrix", float_matrix(2.5), 12},
             {"gif", text("a.gif"), 24},
             {"no extension", text("bmp"), 24},
             {"no such file", text("no such file.bmp"), 68},
             {"too long", text(std::string(257, 'x') + ".bmp"), 20},
             {"two rows", chars({2, 5}, "a.bmp"), 12},
             {"three-item pair", enclosed(nested({m, m, m})), 12},
             {"matrix and name", enclosed(nested({m, text("a.bmp")})), 12},
             {"name and matrix", enclosed(nested({text("a.bmp"), m})), 12},
             {"colour 256", enclosed(nested({m, nested({text("colour"), ints({256, 0, 0})})})), 12},
             {"colour of two", enclosed(nested({m, nested({text("colour"), ints({1, 2})})})), 12},
             {"paint", enclosed(nested({m, nested({text("paint"), int_scalar(1)})})), 12},
             {"good then gif", nested({m, text("x.gif")}), 24},
             {"good then bad", nested({m, ints({1, 2})}), 12}};
      break;
    }
    case Kind::TreeRows: {
      // One row each, so that a row read before the bad item adds nothing.
      const auto row_of = [](std::vector<Value> items) { return nested(items); };
      const Value id = int_scalar(0), level = int_scalar(1), caption = text("x");
      out = {{"text", text("abc"), 12},
             {"number", int_scalar(5), 12},
             {"numbers", ints({1, 2, 3}), 12},
             {"integer matrix", int_matrix(2, 3), 12},
             {"rank 3", rank3(), 12},
             {"two items", row_of({id, level}), 12},
             {"six items", row_of({id, level, caption, ints({1}), text(""), int_scalar(0)}), 12},
             {"caption a number", row_of({id, level, int_scalar(5)}), 12},
             {"level a text", row_of({id, text("a"), caption}), 12},
             {"fractional id", row_of({float_scalar(1.5), level, caption}), 12},
             {"caption too long", row_of({id, level, text(std::string(1024, 'x'))}), 20},
             {"five images", row_of({id, level, caption, ints({1, 2, 3, 4, 5})}), 20},
             {"images as text", row_of({id, level, caption, text("ab")}), 12},
             {"unknown state word", row_of({id, level, caption, ints({1}), text("bold")}), 12},
             {"state word a number", row_of({id, level, caption, ints({1}), int_scalar(3)}), 12}};
      break;
    }
    case Kind::Ids:
      out = {{"text", text("a"), 12},          {"matrix", int_matrix(2, 2), 16},
             {"rank 3", rank3(), 16},          {"fraction", float_scalar(2.5), 12},
             {"beyond 32 bits", float_scalar(3e9), 12}, {"nested", nested_numbers(), 12},
             {"enclosed", enclosed(ints({1})), 12}};
      break;
  }
  // A row's own value of the same name answers as the row says.
  for (const Bad& e : row.extra) {
    const auto same = std::find_if(out.begin(), out.end(), [&](const Bad& b) { return b.what == e.what; });
    if (same != out.end())
      *same = e;
    else
      out.push_back(e);
  }
  return out;
}

// ---- the Grid's addressed values ----

// A float vector.
Value floats(const std::vector<double>& items) {
  Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
  if (!items.empty()) std::memcpy(&v[16], items.data(), 8 * items.size());
  return v;
}
// (1 1 x) with a float x.
Value float_cell(double x) { return floats({1, 1, x}); }

// Wrong cell-addressed arguments every cell property refuses alike, and
// the property's own.
std::vector<Bad> grid_cell_values(std::vector<Bad> own, bool items_read = true) {
  std::vector<Bad> out = {
      {"text", text("ab"), 12},
      {"scalar", int_scalar(1), 16},
      {"one number", ints({1}), 20},
      {"four numbers", ints({1, 1, 1, 1}), 20},
      {"matrix", int_matrix(2, 2), 16},
      {"row 0", ints({0, 1}), 32},
      {"row past", ints({9, 1}), 32},
      {"header row past", ints({-2, 1}), 32},
      {"fractional row", floats({1.5, 1}), 12},
      {"rows as text", nested({text("a"), int_scalar(1)}), 12},
      {"rows nested", nested({enclosed(ints({1, 2})), int_scalar(1)}), 12},
      {"rows as a matrix", nested({int_matrix(2, 2), int_scalar(1)}), 16},
      {"a column past", nested({int_scalar(1), ints({1, 9})}), 32},
      {"data of rank 3", nested({int_scalar(1), int_scalar(1), rank3()}), 16},
      {"data misfit", nested({ints({1, 2}), int_scalar(1), ints({1, 2, 3})}), 20},
      {"data matrix misfit", nested({ints({1, 2}), int_scalar(1), int_matrix(1, 2)}), 20},
      {"four items", nested({int_scalar(1), int_scalar(1), int_scalar(1), int_scalar(1)}), 20},
  };
  // Items are read as cells are set: a property that sets nothing refuses first.
  out.push_back({"item of rank 3", nested({int_scalar(1), int_scalar(1), enclosed(chars({2, 1, 1}, "ab"))}),
                 items_read ? 16 : 12});
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

// colsize and rowsize: a query of numbers or a (numbers sizes) pair.
std::vector<Bad> grid_size_values() {
  return {{"text", text("a"), 12},
          {"matrix", int_matrix(2, 2), 16},
          {"past", int_scalar(9), 32},
          {"header past", int_scalar(-2), 32},
          {"three items", nested({int_scalar(1), int_scalar(1), int_scalar(1)}), 20},
          {"sizes misfit", nested({ints({1, 2}), ints({1, 2, 3})}), 20},
          {"negative size", nested({int_scalar(1), int_scalar(-1)}), 12},
          {"huge size", nested({int_scalar(1), int_scalar(1 << 20)}), 12},
          {"sizes as text", nested({int_scalar(1), text("ab")}), 12}};
}

// rows, cols, headrows, headcols: none below 0, no sum past the integers,
// no count past what the grid holds.
std::vector<Bad> grid_count_values(bool head) {
  std::vector<Bad> out = {{"¯1", int_scalar(-1), 12}, {"largest", int_scalar(2147483647), 12}};
  if (!head) out.push_back({"past the grid", int_scalar(100000000), 68});
  return out;
}

// A Chart's and a Series' lists of numbers (ticks, value arrays): any
// count; not of text, nested or of another shape.
std::vector<Bad> chart_values() {
  return {{"text", text("ab"), 12}, {"nested", nested_numbers(), 12}, {"enclosed", enclosed(ints({1})), 12},
          {"matrix", int_matrix(2, 2), 16}, {"rank 3", rank3(), 16}};
}
// Label lists: texts, split or by row, or a vector of texts.
std::vector<Bad> chart_labels() {
  return {{"numbers", ints({1, 2}), 12}, {"number", int_scalar(5), 12}, {"rank 3", chars({2, 1, 2}, "abcd"), 12},
          {"number items", nested_numbers(), 68}, {"integer matrix", int_matrix(2, 2), 12}};
}
// Text fonts: wrong values that change nothing before they fail.
std::vector<Bad> chart_fonts() {
  return {{"number", int_scalar(5), 12},
          {"numbers", ints({1, 2}), 12},
          {"five items", nested({text("a"), int_scalar(10), int_scalar(0), text(""), text("")}), 20},
          {"face as number", nested({int_scalar(1), int_scalar(10)}), 12},
          {"size as text", nested({text(""), text("b")}), 12},
          {"style as text", nested({text(""), empty_numbers(), text("x")}), 12},
          {"two rows", chars({2, 2}, "abcd"), 16}};
}

// The kind of each property id, as every class that lists it takes it.
const std::map<int, Row>& property_kinds() {
  static const std::map<int, Row> rows = {
      {1, {Kind::Position}},
      {3, {Kind::Pair}},
      {4, {Kind::Pair}},
      {5, {Kind::Boolean}},
      {6, {Kind::Integer, 0, {{"4", int_scalar(4), 12}, {"¯4", int_scalar(-4), 12}}}},
      {8, {Kind::Text, 1023}},
      {9, {Kind::Any}},
      {12, {Kind::Integer, 0, {{"border 7", int_scalar(7), 12}, {"border 7 and bits", int_scalar(7 + 16 + 64), 12}}}},
      {13, {Kind::Integer, 0, {{"3", int_scalar(3), 12}, {"¯1", int_scalar(-1), 12}}}},
      {14, {Kind::Colour}},
      {16, {Kind::Name, 35}},
      {17, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"7", int_scalar(7), 12}}}},
      {18, {Kind::ReadOnly}},
      {19, {Kind::ReadOnly}},
      {20, {Kind::ReadOnly}},
      {21, {Kind::Font}},
      // The shapes' pen: one or two widths, none below 0.
      {22, {Kind::Integers, 2, {{"none", empty_numbers(), 20}, {"negative", int_scalar(-1), 12}}}},
      {23, {Kind::Boolean}},
      {24, {Kind::Integer}},
      {28, {Kind::ReadOnly}},
      {29, {Kind::ReadOnly}},
      {32, {Kind::ReadOnly}},
      {33, {Kind::Integer, 0, {{"¯1", int_scalar(-1), 12}}}},
      // A RoundRect's corner: one number or two, none beyond a billion pixels.
      {36, {Kind::Numbers, 2, {{"huge", int_scalar(2000000000), 12}}}},
      {37, {Kind::Pair}},
      {38, {Kind::ReadOnly}},
      {50, {Kind::ReadOnly}},
      {51, {Kind::ReadOnly}},
      {52, {Kind::ReadOnly}},
      {53, {Kind::Formats}},
      {54, {Kind::Formats}},
      {58, {Kind::ReadOnly}},
      {60, {Kind::Order}},
      {73, {Kind::Anchors}},
      {74, {Kind::Integer, 0, {{"5", int_scalar(5), 12}, {"¯2", int_scalar(-2), 12}}}},
      {78, {Kind::Integer}},
      {89, {Kind::Boolean}},
      {95, {Kind::ReadOnly}},
      {96, {Kind::ReadOnly}},
      {97, {Kind::ReadOnly}},
      {98, {Kind::ReadOnly}},
      {99, {Kind::ReadOnly}},
      {100, {Kind::Boolean}},
      {101, {Kind::ReadOnly}},
      {106, {Kind::ReadOnly}},
      {107, {Kind::Boolean}},
      {108, {Kind::Pair, 0, {{"negative height", ints({-1, 0}), 12}, {"negative width", ints({0, -1}), 12}}}},
      {109, {Kind::Pair, 0, {{"negative height", ints({-1, 0}), 12}, {"negative width", ints({0, -1}), 12}}}},
      {110, {Kind::ReadOnly}},
      {114, {Kind::Boolean}},
      {115, {Kind::Boolean}},
      {117, {Kind::ReadOnly}},
      {118, {Kind::ReadOnly}},
      {127, {Kind::ReadOnly}},
      {130, {Kind::ObjectName, 1023, {{"no such object", text("NoSuchObject"), 88}}}},
      {164, {Kind::ReadOnly}},
      {168, {Kind::ReadOnly}},
      {229, {Kind::ReadOnly}},
      {259, {Kind::Text, 1023}},
      {260, {Kind::Boolean}},
  };
  return rows;
}

// A Menu under the System object: a popup menu, with no item.
constexpr int kPopupMenu = -qwi_class::Menu;

// Where a class takes a property otherwise than the table says: by the
// class id the object was created with (19 the System object), or
// kPopupMenu; a popup menu takes what an item does unless it has a row.
const std::map<std::pair<int, int>, Row>& class_kinds() {
  static const std::map<std::pair<int, int>, Row> rows = {
      {{qwi_class::Button, 8}, {Kind::Text, 255}},
      {{qwi_class::Button, 13}, {Kind::Integer, 0, {{"3", int_scalar(3), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::Check, 2}, {Kind::Boolean}},
      {{qwi_class::Check, 8}, {Kind::Text, 255}},
      {{qwi_class::Radio, 2}, {Kind::Boolean}},
      {{qwi_class::Radio, 8}, {Kind::Text, 255}},
      {{qwi_class::Radio, 25}, {Kind::Integer, 0, {{"256", int_scalar(256), 12}, {"¯1", int_scalar(-1), 12}}}},
      // A caption of any length.
      {{qwi_class::Label, 8}, {Kind::Text}},
      {{qwi_class::Label, 13}, {Kind::Integer}},
      {{qwi_class::Bevel, 8}, {Kind::Ignored}},
      {{qwi_class::Bevel, 13},
       {Kind::Integer, 0, {{"shape 7", int_scalar(7), 12}, {"shape 7 raised", int_scalar(15), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::Splitter, 8}, {Kind::Ignored}},
      {{qwi_class::Splitter, 13}, {Kind::Boolean}},
      // A size in units, a negative one too; none beyond the pixels an int holds.
      {{qwi_class::Splitter, 26},
       {Kind::OneNumber, 0, {{"huge", float_scalar(1e10), 12}, {"huge negative", float_scalar(-1e10), 12}}}},
      // Reads ¯1 until an icon is chosen.
      // A Line's own coordinates: none beyond a billion pixels.
      {{qwi_class::Line, 1}, {Kind::Position, 0, {{"huge", ints({0, 2000000000}), 12}}}},
      {{qwi_class::Line, 3}, {Kind::Pair, 0, {{"huge", ints({2000000000, 0}), 12}}}},
      {{qwi_class::Line, 4}, {Kind::Pair, 0, {{"huge", ints({0, -2000000000}), 12}}}},
      {{qwi_class::Icon, 34}, {Kind::Integer, 0, {{"4", int_scalar(4), 12}, {"¯1", int_scalar(-1), 12}}, int_scalar(2)}},
      // The APL object without a child: the session text has no window to
      // go to; wssize takes the first number of any numeric list.
      {{qwi_class::APL, 0}, {Kind::ReadOnly}},
      {{qwi_class::APL, 6}, {Kind::Boolean}},
      {{qwi_class::APL, 166},
       {Kind::Own, 0, {{"text", text("a"), 12}, {"nested", nested_numbers(), 12}, {"empty", empty_numbers(), 12}}}},
      {{qwi_class::APL, 167}, {Kind::Boolean}},
      {{qwi_class::APL, 168}, {Kind::ReadOnly}},
      {{qwi_class::APL, 169}, {Kind::ReadOnly}},
      {{qwi_class::APL, 229}, {Kind::Name, 1023}},
      {{qwi_class::APL, 249}, {Kind::Integer}},
      {{qwi_class::RichEdit, 0}, {Kind::ClipText}},
      {{qwi_class::RichEdit, 7}, {Kind::Selection}},
      {{qwi_class::RichEdit, 8}, {Kind::Ignored}},
      {{qwi_class::RichEdit, 13}, {Kind::Integer}},
      {{qwi_class::RichEdit, 26}, {Kind::Integer}},
      {{qwi_class::RichEdit, 63}, {Kind::ClipText}},
      {{qwi_class::RichEdit, 64}, {Kind::Colour}},
      {{qwi_class::RichEdit, 65}, {Kind::Font}},
      {{qwi_class::RichEdit, 66}, {Kind::Integers, 5, {{"2", ints({1, 2}), 12}, {"¯2", int_scalar(-2), 12}}}},
      {{qwi_class::RichEdit, 69}, {Kind::Text, 259, {{"middle", text("middle"), 12}}}},
      {{qwi_class::RichEdit, 70}, {Kind::Boolean, 0, {{"dots", text("dots"), 12}}}},
      {{qwi_class::RichEdit, 71}, {Kind::Numbers, 3, {{"two", ints({1, 2}), 20}}}},
      {{qwi_class::RichEdit, 72}, {Kind::NumberList, 32, {{"huge", float_scalar(1e12), 12}}}},
      {{qwi_class::RichEdit, 77}, {Kind::ReadOnly}},
      {{qwi_class::RichEdit, 79}, {Kind::ReadOnly}},
      {{qwi_class::RichEdit, 128}, {Kind::ReadOnly}},
      // The Browser: what it shows is read only; caption is taken and ignored.
      {{qwi_class::Browser, 0}, {Kind::ReadOnly}},
      {{qwi_class::Browser, 8}, {Kind::Ignored}},
      {{qwi_class::Browser, 121}, {Kind::ReadOnly}},
      {{qwi_class::Browser, 169}, {Kind::ReadOnly}},
      {{qwi_class::Browser, 256}, {Kind::ReadOnly}},
      {{qwi_class::Browser, 257}, {Kind::Boolean}},
      {{qwi_class::Edit, 0}, {Kind::ClipText}},
      {{qwi_class::Edit, 7}, {Kind::Selection}},
      {{qwi_class::Edit, 8}, {Kind::ClipText}},
      {{qwi_class::Edit, 12}, {Kind::Boolean}},
      {{qwi_class::Edit, 13}, {Kind::Integer}},
      {{qwi_class::Edit, 26}, {Kind::Integer}},
      {{qwi_class::Edit, 63}, {Kind::ClipText}},
      {{qwi_class::Edit, 77}, {Kind::ReadOnly}},
      {{qwi_class::Document, 0}, {Kind::ClipText}},
      {{qwi_class::Document, 7}, {Kind::Selection}},
      {{qwi_class::Document, 63}, {Kind::ClipText}},
      {{qwi_class::Document, 77}, {Kind::ReadOnly}},
      {{qwi_class::List, 2}, {Kind::IntegerOrNone}},
      {{qwi_class::List, 8}, {Kind::Ignored}},
      {{qwi_class::List, 11}, {Kind::Items}},
      {{qwi_class::List, 12}, {Kind::Boolean}},
      {{qwi_class::List, 13}, {Kind::Integer}},
      {{qwi_class::List, 165}, {Kind::Integer}},
      {{qwi_class::Combo, 0}, {Kind::Text, 1023}},
      {{qwi_class::Combo, 2}, {Kind::IntegerOrNone}},
      {{qwi_class::Combo, 7}, {Kind::Selection}},
      {{qwi_class::Combo, 8}, {Kind::Ignored}},
      {{qwi_class::Combo, 11}, {Kind::Items}},
      {{qwi_class::Combo, 13}, {Kind::Integer}},
      {{qwi_class::Combo, 26}, {Kind::Integer}},
      {{qwi_class::Combo, 63}, {Kind::Text, 1023}},
      {{qwi_class::Progress, 2}, {Kind::Integers, 4}},
      {{qwi_class::Progress, 8}, {Kind::Ignored}},
      {{qwi_class::Progress, 13}, {Kind::Integer}},
      {{qwi_class::Progress, 79}, {Kind::Integers, 2}},
      {{qwi_class::Progress, 85}, {Kind::Integer}},
      {{qwi_class::Scroll, 2}, {Kind::Integers, 5}},
      {{qwi_class::Scroll, 8}, {Kind::Ignored}},
      {{qwi_class::Scroll, 13}, {Kind::Integer}},
      {{qwi_class::Trackbar, 2}, {Kind::Integer}},
      {{qwi_class::Trackbar, 8}, {Kind::Ignored}},
      {{qwi_class::Trackbar, 13}, {Kind::Integer}},
      {{qwi_class::Trackbar, 79}, {Kind::Integers, 2}},
      {{qwi_class::Trackbar, 82}, {Kind::Integer}},
      {{qwi_class::Trackbar, 85}, {Kind::Integers, 2}},
      {{qwi_class::Spinner, 2}, {Kind::Integer}},
      {{qwi_class::Spinner, 8}, {Kind::Ignored}},
      {{qwi_class::Spinner, 13}, {Kind::Ignored}},
      {{qwi_class::Spinner, 79}, {Kind::Integers, 2, {{"one", int_scalar(5), 12}}}},
      {{qwi_class::Spinner, 85}, {Kind::Integer}},
      {{qwi_class::Spinner, 94}, {Kind::Boolean}},
      {{qwi_class::ToolButton, 2}, {Kind::Integer}},
      {{qwi_class::ToolButton, 8}, {Kind::Text, 255}},
      {{qwi_class::ToolButton, 13}, {Kind::Integer}},
      {{qwi_class::ToolButton, 25}, {Kind::Integer}},
      // The glyph goes straight to the image converter, which looks at the rank first.
      {{qwi_class::ToolButton, 75},
       {Kind::Bitmap, 0,
        {{"text", text("ab"), 16},
         {"vector", ints({1, 2}), 16},
         {"scalar", int_scalar(1), 16},
         {"rank 3", rank3(), 16},
         {"nested", nested_numbers(), 16},
         {"float", float_scalar(2.5), 16},
         {"float matrix", float_matrix(2.5), 12}}}},
      {{qwi_class::ToolButton, 135}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"5", int_scalar(5), 12}}}},
      // A window lists `winptr` but reads its form's handle by `handle` alone.
      {{qwi_class::Window, 28}, {Kind::NoValue}},
      {{qwi_class::Dialog, 28}, {Kind::NoValue}},
      {{qwi_class::Document, 28}, {Kind::NoValue}},
      // A Menu that is an item of a menu bar; kPopupMenu below for one under
      // the System object.
      {{qwi_class::Menu, 2}, {Kind::Boolean}},
      {{qwi_class::Menu, 6}, {Kind::Integer, 0, {{"2", int_scalar(2), 12}, {"¯2", int_scalar(-2), 12}}}},
      {{qwi_class::Menu, 8}, {Kind::Text, 255}},
      {{qwi_class::Menu, 13}, {Kind::Boolean}},
      {{qwi_class::Menu, 25}, {Kind::Integer, 0, {{"256", int_scalar(256), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::Menu, 61}, {Kind::Shortcut}},
      {{qwi_class::Menu, 62}, {Kind::Boolean}},
      {{qwi_class::Menu, 129}, {Kind::Integer}},
      {{qwi_class::Menu, 130}, {Kind::NoValue}},
      {{qwi_class::Menu, 131}, {Kind::NoValue}},
      {{kPopupMenu, 2}, {Kind::NoValue}},
      {{kPopupMenu, 5}, {Kind::NoValue}},
      {{kPopupMenu, 6}, {Kind::Refused}},
      {{kPopupMenu, 8}, {Kind::NoValue}},
      {{kPopupMenu, 25}, {Kind::NoValue}},
      {{kPopupMenu, 60}, {Kind::NoValue}},
      {{kPopupMenu, 61}, {Kind::NoValue}},
      {{kPopupMenu, 62}, {Kind::NoValue}},
      {{kPopupMenu, 129}, {Kind::NoValue}},
      {{kPopupMenu, 130}, {Kind::ObjectName, 359, {{"no such object", text("NoSuchObject"), 88}}}},
      {{kPopupMenu, 131}, {Kind::ObjectName, 359, {{"no such object", text("NoSuchObject"), 88}}}},
      {{qwi_class::Frame, 8}, {Kind::Text, 255}},
      {{qwi_class::Frame, 13}, {Kind::Integer}},
      // With one Page.
      {{qwi_class::Selector, 2}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"2", int_scalar(2), 12}}}},
      {{qwi_class::Selector, 8}, {Kind::Ignored}},
      {{qwi_class::Selector, 13}, {Kind::Integer}},
      {{qwi_class::Selector, 88}, {Kind::NoValue}},
      {{qwi_class::Selector, 131}, {Kind::ObjectName, 359, {{"no such object", text("NoSuchObject"), 88}}}},
      {{qwi_class::Page, 6}, {Kind::Integer, 0, {{"2", int_scalar(2), 12}, {"¯2", int_scalar(-2), 12}}}},
      {{qwi_class::Page, 8}, {Kind::Text, 255}},
      {{qwi_class::Page, 129}, {Kind::Integer}},
      // The empty file name asks with the file dialog, which nobody answers
      // here (cancelled: nothing is loaded). A name of no image file is 68
      // and is kept as given (tests/wi/picture_test.cpp), so it has no row.
      {{qwi_class::Picture, 12}, {Kind::Boolean}},
      {{qwi_class::Picture, 13},
       {Kind::Integer, 0, {{"1", int_scalar(1), 12}, {"2", int_scalar(2), 12}, {"12", int_scalar(12), 12}, {"¯1", int_scalar(-1), 12}}}},
      // A file's name is a character vector: any other value is 12.
      {{qwi_class::Picture, 18},
       {Kind::Text,
        258,
        {{"empty numbers", empty_numbers(), 12},
         {"two rows", chars({2, 2}, "abcd"), 12},
         {"rank 3", chars({2, 1, 2}, "abcd"), 12}}}},
      {{qwi_class::Picture, 35}, {Kind::Nonce}},
      {{qwi_class::Picture, 75}, {Kind::ImageOrFile, 258}},
      {{qwi_class::Picture, 76}, {Kind::ReadOnly}},
      {{qwi_class::Picture, 104},
       {Kind::Pair, 0, {{"negative height", ints({-1, 0}), 12}, {"huge width", ints({1, 2000000000}), 12}}}},
      // The standard dialogs. A MsgBox's texts are of any length.
      {{qwi_class::MsgBox, 0}, {Kind::Text}},
      {{qwi_class::MsgBox, 8}, {Kind::Text}},
      {{qwi_class::MsgBox, 13}, {Kind::Integer, 0, {{"6", int_scalar(6), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::MsgBox, 34}, {Kind::Integer, 0, {{"4", int_scalar(4), 12}, {"¯2", int_scalar(-2), 12}}}},
      {{qwi_class::MsgBox, 90}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"5", int_scalar(5), 12}}}},
      {{qwi_class::OpenFile, 8}, {Kind::Text, 1022}},
      {{qwi_class::OpenFile, 13}, {Kind::Integer}},
      {{qwi_class::OpenFile, 18}, {Kind::Text, 1022}},
      {{qwi_class::OpenFile, 90}, {Kind::Text, 1022}},
      {{qwi_class::OpenFile, 91}, {Kind::Text, 1022}},
      {{qwi_class::OpenFile, 92}, {Kind::Integer}},
      {{qwi_class::SaveFile, 8}, {Kind::Text, 1022}},
      {{qwi_class::SaveFile, 13}, {Kind::Integer}},
      {{qwi_class::SaveFile, 18}, {Kind::Text, 1022}},
      {{qwi_class::SaveFile, 90}, {Kind::Text, 1022}},
      {{qwi_class::SaveFile, 91}, {Kind::Text, 1022}},
      {{qwi_class::SaveFile, 92}, {Kind::Integer}},
      {{qwi_class::ChooseDir, 8}, {Kind::Text, 1022}},
      {{qwi_class::ChooseDir, 19}, {Kind::Text, 258}},
      {{qwi_class::ChooseColour, 13}, {Kind::NoValue}},
      {{qwi_class::ChooseColour, 93}, {Kind::Integers, 16}},
      // Any integer is taken and it reads 0; `range` is taken and not kept.
      {{qwi_class::ChooseFont, 13}, {Kind::Integer}},
      {{qwi_class::ChooseFont, 79}, {Kind::WriteOnly, 2}},
      // The Printer: the page's size read only, a title of at most 510
      // characters, the print position, four margins, a pitch and line
      // height of ¯1 or at least 0.
      {{qwi_class::Printer, 3}, {Kind::ReadOnly}},
      {{qwi_class::Printer, 4}, {Kind::ReadOnly}},
      {{qwi_class::Printer, 8}, {Kind::Text, 510}},
      {{qwi_class::Printer, 39}, {Kind::ReadOnly}},
      {{qwi_class::Printer, 40}, {Kind::Pair}},
      {{qwi_class::Printer, 55}, {Kind::Position, 0, {{"two", ints({1, 2}), 20}}}},
      {{qwi_class::Printer, 56}, {Kind::Boolean}},
      {{qwi_class::Printer, 57}, {Kind::Integer}},
      {{qwi_class::Printer, 59}, {Kind::NoValue}},
      {{qwi_class::Printer, 171}, {Kind::OneNumber, 0, {{"¯2", int_scalar(-2), 12}, {"¯0.5", float_scalar(-0.5), 12}}}},
      {{qwi_class::Printer, 172}, {Kind::OneNumber, 0, {{"¯2", int_scalar(-2), 12}, {"¯0.5", float_scalar(-0.5), 12}}}},
      // An Image is made empty; its properties are checked in id order, and
      // the bitmap's starting image is there for those after it (format,
      // quality), which need an image. A name the library cannot read is 12.
      {{qwi_class::Image, 13}, {Kind::Integer}},
      {{qwi_class::Image, 18},
       {Kind::Text, 999, {{"no such file", text("no such file.png"), 12}, {"command", text("|touch x"), 12}}}},
      {{qwi_class::Image, 75},
       {Kind::Bitmap, 0, {{"fractional colour", float_matrix(2.5), 12}, {"empty matrix", int_matrix(0, 3), 68}},
        ints({16777215}, {1, 1})}},
      {{qwi_class::Image, 76},
       {Kind::Pair, 0, {{"negative height", ints({-1, 1}), 12}, {"huge width", ints({1, 2000000000}), 12}}}},
      {{qwi_class::Image, 104},
       {Kind::Pair, 0, {{"negative height", ints({-1, 1}), 12}, {"huge width", ints({1, 2000000000}), 12}}}},
      {{qwi_class::Image, 129}, {Kind::Integer, 0, {{"0", int_scalar(0), 32}, {"2", int_scalar(2), 32}}}},
      {{qwi_class::Image, 135}, {Kind::ReadOnly}},
      {{qwi_class::Image, 145}, {Kind::Colour}},
      {{qwi_class::Image, 150}, {Kind::Text, 999}},
      {{qwi_class::Image, 227}, {Kind::ReadOnly}},
      {{qwi_class::Image, 228}, {Kind::Integer}},
      // A Movie's file: text of any length (a name that is no loadable movie
      // is taken, the movie's own test shows it); the empty one asks with
      // the file dialog (cancelled here).
      {{qwi_class::Movie, 8}, {Kind::Ignored}},
      {{qwi_class::Movie, 13}, {Kind::Integer}},
      {{qwi_class::Movie, 18}, {Kind::Text, 0}},
      {{qwi_class::Movie, 27}, {Kind::ReadOnly}},
      {{qwi_class::Movie, 30}, {Kind::ReadOnly}},
      {{qwi_class::Movie, 40}, {Kind::ReadOnly}},
      // The network objects, made without a server: what needs one reads
      // as having none (count ¯1, size 0), messages is FILE I/O ERROR.
      {{qwi_class::Socket, 169}, {Kind::ReadOnly}},
      {{qwi_class::Socket, 173}, {Kind::Integer}},
      {{qwi_class::Socket, 232}, {Kind::Integer}},
      {{qwi_class::Socket, 249}, {Kind::Integer}},
      {{qwi_class::Socket, 251}, {Kind::Integer}},
      {{qwi_class::Socket, 252}, {Kind::Integer}},
      {{qwi_class::HTTPClient, 13}, {Kind::Integer}},
      {{qwi_class::HTTPClient, 169}, {Kind::ReadOnly}},
      {{qwi_class::HTTPClient, 230}, {Kind::Text, 1999}},
      {{qwi_class::HTTPClient, 231}, {Kind::Text, 1999}},
      {{qwi_class::HTTPClient, 232}, {Kind::Integer}},
      {{qwi_class::HTTPClient, 244}, {Kind::ReadOnly}},
      {{qwi_class::HTTPClient, 248}, {Kind::ReadOnly}},
      {{qwi_class::HTTPClient, 253}, {Kind::Proxy}},
      {{qwi_class::HTTPClient, 254}, {Kind::Text, 1999}},
      {{qwi_class::HTTPClient, 255}, {Kind::ReadOnly}},
      {{qwi_class::HTTPClient, 256}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 3}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 42}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 169}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 229}, {Kind::Text, 999}},
      {{qwi_class::Getmail, 230}, {Kind::Text, 999}},
      {{qwi_class::Getmail, 231}, {Kind::Text, 999}},
      {{qwi_class::Getmail, 232}, {Kind::Integer}},
      {{qwi_class::Getmail, 233}, {Kind::Boolean}},
      {{qwi_class::Getmail, 234}, {Kind::Text, 999}},
      {{qwi_class::Getmail, 235}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 236}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 237}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 238}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 239}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 240}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 242}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 243}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 244}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 245}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 246}, {Kind::ReadOnly}},
      {{qwi_class::Getmail, 247}, {Kind::Offline, 68}},
      {{qwi_class::Getmail, 248}, {Kind::ReadOnly}},
      {{qwi_class::Sendmail, 169}, {Kind::ReadOnly}},
      {{qwi_class::Sendmail, 229}, {Kind::Text, 999}},
      {{qwi_class::Sendmail, 230}, {Kind::Text, 999}},
      {{qwi_class::Sendmail, 231}, {Kind::Text, 999}},
      {{qwi_class::Sendmail, 232}, {Kind::Integer}},
      {{qwi_class::Sendmail, 235}, {Kind::Paths}},
      // The body and the addresses are texts of any length, kept whole: a
      // character array of rank 3 is no text (DOMAIN ERROR), as any array
      // but a matrix of more rows.
      {{qwi_class::Sendmail, 236}, {Kind::Text, 0, {{"rank 3", chars({2, 1, 2}, "abcd"), 12}}}},
      {{qwi_class::Sendmail, 238}, {Kind::Text, 999, {{"line end", text("a\nb"), 12}}}},
      {{qwi_class::Sendmail, 239},
       {Kind::Text, 0, {{"line end", text("a\rb"), 12}, {"rank 3", chars({2, 1, 2}, "abcd"), 12}}}},
      {{qwi_class::Sendmail, 240},
       {Kind::Text, 0, {{"line end", text("a\nb"), 12}, {"rank 3", chars({2, 1, 2}, "abcd"), 12}}}},
      {{qwi_class::Sendmail, 241},
       {Kind::Text, 0, {{"line end", text("a\nb"), 12}, {"rank 3", chars({2, 1, 2}, "abcd"), 12}}}},
      {{qwi_class::Sendmail, 242}, {Kind::Text, 999, {{"line end", text("a\nb"), 12}}}},
      {{qwi_class::Sendmail, 246}, {Kind::Text, 999, {{"line end", text("a\r\nb"), 12}}}},
      {{qwi_class::Sendmail, 248}, {Kind::ReadOnly}},
      // An Imagelist starts without image names (VALUE ERROR): a 2 × 2
      // matrix is written first.
      {{qwi_class::Imagelist, 13}, {Kind::Integer, 0, {{"2", int_scalar(2), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::Imagelist, 29}, {Kind::NoValue}},
      {{qwi_class::Imagelist, 104},
       {Kind::Pair, 0,
        {{"zero height", ints({0, 16}), 12}, {"beyond 1024", ints({16, 1025}), 12},
         {"huge width", ints({16, 2000000000}), 12}}}},
      {{qwi_class::Imagelist, 133}, {Kind::WriteOnly, 2, {{"one", ints({4}), 20}, {"empty", empty_numbers(), 20}}}},
      {{qwi_class::Imagelist, 134}, {Kind::Images, 0, {}, ints({255, 65280, 16711680, 0}, {2, 2})}},
      {{qwi_class::Imagelist, 135}, {Kind::ReadOnly}},
      {{qwi_class::Imagelist, 136},
       {Kind::Integers, 3,
        {{"two", ints({1, 2}), 20}, {"empty", empty_numbers(), 20}, {"component 256", ints({256, 0, 0}), 12},
         {"component ¯1", ints({0, 0, -1}), 12}}}},
      {{qwi_class::Imagelist, 137}, {Kind::ReadOnly}},
      // An empty Tree: rows, a node id, the indent in units, the ids of the
      // highlight properties, image lists by name.
      {{qwi_class::Tree, 2}, {Kind::Integer}},
      {{qwi_class::Tree, 8}, {Kind::Ignored}},
      {{qwi_class::Tree, 11}, {Kind::TreeRows}},
      {{qwi_class::Tree, 12}, {Kind::Boolean}},
      {{qwi_class::Tree, 13}, {Kind::Integer}},
      {{qwi_class::Tree, 42}, {Kind::ReadOnly}},
      {{qwi_class::Tree, 43}, {Kind::OneNumber, 0, {{"negative", int_scalar(-1), 12}, {"huge", float_scalar(1e10), 12}}}},
      {{qwi_class::Tree, 44}, {Kind::NoValue}},
      {{qwi_class::Tree, 45}, {Kind::NoValue}},
      {{qwi_class::Tree, 46}, {Kind::Ids}},
      {{qwi_class::Tree, 47}, {Kind::Ids}},
      {{qwi_class::Tree, 48}, {Kind::Ids}},
      {{qwi_class::Tree, 49}, {Kind::Ids}},
      {{qwi_class::Tree, 131}, {Kind::ObjectName, 1023, {{"no such object", text("NoSuchObject"), 88}}}},
      {{qwi_class::Tree, 132}, {Kind::ObjectName, 1023, {{"no such object", text("NoSuchObject"), 88}}}},
      // The Grid (5 × 5 cells, one header row and column). Cell-addressed
      // properties: a (row col) or (row col value) vector or a nested
      // (rows cols) or (rows cols data); what they read is the current
      // cell's (text, value) or a refusal.
      {{qwi_class::Grid, 0}, {Kind::Addressed, 0, grid_cell_values({{"number for text", ints({1, 1, 5}), 12}})}},
      {{qwi_class::Grid, 2}, {Kind::Addressed, 0, grid_cell_values({})}},
      {{qwi_class::Grid, 139}, {Kind::Addressed, 0, grid_cell_values({{"fraction", float_cell(2.5), 12}})}},
      {{qwi_class::Grid, 144}, {Kind::Addressed, 0, grid_cell_values({{"fraction", float_cell(2.5), 12}})}},
      {{qwi_class::Grid, 145}, {Kind::Addressed, 0, grid_cell_values({{"fraction", float_cell(2.5), 12}})}},
      {{qwi_class::Grid, 149}, {Kind::Addressed, 0, grid_cell_values({{"fraction", float_cell(2.5), 12}})}},
      {{qwi_class::Grid, 150},
       {Kind::Addressed, 0,
        grid_cell_values({{"number", ints({1, 1, 5}), 12}})}},
      {{qwi_class::Grid, 161}, {Kind::Addressed, 0, grid_cell_values({{"fraction", float_cell(2.5), 12}})}},
      {{qwi_class::Grid, 162}, {Kind::Addressed, 0, grid_cell_values({{"a set", ints({1, 1, 1}), 12}}, false)}},
      {{qwi_class::Grid, 104}, {Kind::ReadOnly}},
      {{qwi_class::Grid, 7},
       {Kind::Integers, 4,
        {{"three", ints({1, 1, 1}), 20}, {"empty", empty_numbers(), 20}, {"row 0", ints({0, 1, 1, 1}), 12},
         {"column past", ints({1, 9, 1, 1}), 12}, {"negative count", ints({1, 1, -1, 1}), 12}}}},
      {{qwi_class::Grid, 12}, {Kind::Boolean}},
      {{qwi_class::Grid, 13}, {Kind::Integer}},
      {{qwi_class::Grid, 138},
       {Kind::Integers, 2, {{"one", int_scalar(1), 20}, {"empty", empty_numbers(), 20}, {"row past", ints({9, 1}), 12}}}},
      {{qwi_class::Grid, 165},
       {Kind::Integers, 2, {{"one", int_scalar(1), 20}, {"empty", empty_numbers(), 20}, {"column 0", ints({1, 0}), 12}}}},
      {{qwi_class::Grid, 163},
       {Kind::Addressed, 0,
        {{"text", text("ab"), 12}, {"one", int_scalar(1), 20}, {"three", ints({1, 1, 1}), 20},
         {"matrix", int_matrix(2, 2), 16}, {"row past", ints({9, 1}), 12}, {"fraction", float_scalar(1.5), 12}}}},
      {{qwi_class::Grid, 140}, {Kind::Integer}},
      {{qwi_class::Grid, 141}, {Kind::Integer}},
      {{qwi_class::Grid, 142}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"past", int_scalar(5), 12}}}},
      {{qwi_class::Grid, 156}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}, {"past", int_scalar(5), 12}}}},
      {{qwi_class::Grid, 143}, {Kind::Colour}},
      {{qwi_class::Grid, 146}, {Kind::Addressed, 0, grid_size_values()}},
      {{qwi_class::Grid, 157}, {Kind::Addressed, 0, grid_size_values()}},
      {{qwi_class::Grid, 147}, {Kind::Integer, 0, grid_count_values(false)}},
      {{qwi_class::Grid, 152}, {Kind::Integer, 0, grid_count_values(true)}},
      {{qwi_class::Grid, 153}, {Kind::Integer, 0, grid_count_values(true)}},
      {{qwi_class::Grid, 158}, {Kind::Integer, 0, grid_count_values(false)}},
      {{qwi_class::Grid, 148}, {Kind::OneNumber}},
      {{qwi_class::Grid, 151}, {Kind::Boolean}},
      // A Chart and a Series. Names of types and places are texts of at most
      // 63 characters; value lists any count of numbers; label lists texts;
      // the text fonts apply their items one after another, so their wrong
      // values leave the name ('') and size (empty) alone.
      {{qwi_class::Chart, 8}, {Kind::Text, 999}},
      {{qwi_class::Chart, 12}, {Kind::Boolean}},
      {{qwi_class::Chart, 13}, {Kind::Integer}},
      {{qwi_class::Chart, 15}, {Kind::Boolean}},
      {{qwi_class::Chart, 35}, {Kind::Nonce}},
      {{qwi_class::Chart, 55}, {Kind::Position, 0, {{"huge", floats({1e10, 0, 0, 0}), 12}, {"huge bottom", floats({0, 0, 0, -3e9}), 12}}}},
      {{qwi_class::Chart, 75}, {Kind::ReadOnly}},
      {{qwi_class::Chart, 173}, {Kind::Text, 63, {{"unknown", text("donut"), 12}}}},
      {{qwi_class::Chart, 174}, {Kind::Boolean}},
      {{qwi_class::Chart, 175}, {Kind::OneNumber, 0, {{"huge", float_scalar(1e10), 12}, {"huge negative", float_scalar(-1e10), 12}}}},
      {{qwi_class::Chart, 176}, {Kind::Text, 999}},
      {{qwi_class::Chart, 177}, {Kind::Text, 999}},
      {{qwi_class::Chart, 178}, {Kind::ReadOnly}},
      {{qwi_class::Chart, 179}, {Kind::ReadOnly}},
      {{qwi_class::Chart, 180}, {Kind::ReadOnly}},
      {{qwi_class::Chart, 181}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 182}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 183}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 184}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 185}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 186}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Chart, 187}, {Kind::OneNumber}},
      {{qwi_class::Chart, 188}, {Kind::ReadOnly}},
      {{qwi_class::Chart, 189}, {Kind::OneNumber}},
      {{qwi_class::Chart, 190}, {Kind::Own, 0, chart_labels()}},
      {{qwi_class::Chart, 191}, {Kind::Own, 0, chart_labels()}},
      {{qwi_class::Chart, 192}, {Kind::Own, 0, chart_labels()}},
      {{qwi_class::Chart, 193}, {Kind::Text, 999}},
      {{qwi_class::Chart, 194}, {Kind::Text, 999}},
      {{qwi_class::Chart, 195}, {Kind::Text, 999}},
      {{qwi_class::Chart, 196}, {Kind::Colour}},
      {{qwi_class::Chart, 197}, {Kind::Colour}},
      {{qwi_class::Chart, 198}, {Kind::Colour}},
      {{qwi_class::Chart, 199}, {Kind::Colour}},
      {{qwi_class::Chart, 200}, {Kind::Colour}},
      {{qwi_class::Chart, 201}, {Kind::Own, 0, chart_fonts()}},
      {{qwi_class::Chart, 202}, {Kind::Own, 0, chart_fonts()}},
      {{qwi_class::Chart, 203}, {Kind::Own, 0, chart_fonts()}},
      {{qwi_class::Chart, 204}, {Kind::Own, 0, chart_fonts()}},
      {{qwi_class::Chart, 205}, {Kind::Text, 63, {{"unknown", text("middle"), 12}, {"left", text("left"), 12}}}},
      {{qwi_class::Chart, 206}, {Kind::Text, 63, {{"unknown", text("middle"), 12}, {"left", text("left"), 12}}}},
      {{qwi_class::Chart, 207}, {Kind::Text, 63, {{"unknown", text("middle"), 12}, {"bottom", text("bottom"), 12}}}},
      {{qwi_class::Chart, 208}, {Kind::Integer}},
      {{qwi_class::Chart, 209}, {Kind::Integer}},
      {{qwi_class::Chart, 210}, {Kind::Integer}},
      {{qwi_class::Chart, 211}, {Kind::Boolean}},
      {{qwi_class::Chart, 212}, {Kind::Boolean}},
      {{qwi_class::Chart, 213}, {Kind::Boolean}},
      {{qwi_class::Series, 8}, {Kind::Text, 999}},
      {{qwi_class::Series, 14}, {Kind::Colour, 0, {{"the parent's", int_scalar(-1), 12}}}},
      {{qwi_class::Series, 173}, {Kind::Text, 63, {{"unknown", text("pie"), 12}}}},
      // Reads ¯1 (the chart's width) until a width is given.
      {{qwi_class::Series, 208}, {Kind::Integer, 0, {{"0", int_scalar(0), 12}}, int_scalar(2)}},
      {{qwi_class::Series, 214},
       {Kind::Own, 0,
        {{"text", text("ab"), 12}, {"nested", nested_numbers(), 12}, {"rank 3", rank3(), 12},
         {"3 × 3", int_matrix(3, 3), 16}}}},
      {{qwi_class::Series, 215}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 216}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 217}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 218}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 219}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 220}, {Kind::Own, 0, chart_values()}},
      {{qwi_class::Series, 221},
       {Kind::Own, 0,
        {{"x", text("x"), 12}, {"two", text("+*"), 12}, {"number", int_scalar(1), 12}, {"rows", chars({2, 1}, "++"), 12}}}},
      {{qwi_class::Series, 222}, {Kind::Boolean}},
      {{qwi_class::Series, 223}, {Kind::Colour, 0, {{"the parent's", int_scalar(-1), 12}}}},
      {{qwi_class::Series, 224}, {Kind::Boolean}},
      {{qwi_class::Series, 225}, {Kind::Integer, 0, {{"5", int_scalar(5), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::Series, 226}, {Kind::Integer, 0, {{"7", int_scalar(7), 12}, {"¯1", int_scalar(-1), 12}}}},
      {{qwi_class::System, 0}, {Kind::ClipText}},
      {{qwi_class::System, 3}, {Kind::ReadOnly}},
      {{qwi_class::System, 16}, {Kind::Refused}},
      {{qwi_class::System, 35}, {Kind::Nonce}},
      {{qwi_class::System, 100}, {Kind::Refused}},
      {{qwi_class::System, 170}, {Kind::Unicode}},
      {{qwi_class::System, 75}, {Kind::Bitmap}},
      {{qwi_class::System, 113}, {Kind::Integer, 0, {{"4", int_scalar(4), 12}, {"¯1", int_scalar(-1), 12}}}},
      // Not built yet: the clipboard as an array. When it is built its row
      // must say what it takes.
      {{qwi_class::System, 121}, {Kind::Own}},
  };
  return rows;
}

const Row* kind_of(int class_id, int property) {
  if (auto it = class_kinds().find({class_id, property}); it != class_kinds().end()) return &it->second;
  if (class_id == kPopupMenu) return kind_of(qwi_class::Menu, property);
  if (auto it = property_kinds().find(property); it != property_kinds().end()) return &it->second;
  return nullptr;
}

// The preferred name of a class id.
std::string class_name_of(int id) {
  for (const QwiNameRow& row : qwi_class_table())
    if (row.id == id) return row.name;
  return {};
}

std::string label_of(int table_id) {
  return table_id == kPopupMenu ? "popup Menu" : class_name_of(table_id);
}

class BadInputTest : public WiTest {
 protected:
  BadInputTest() { register_qwi_visual_classes(); }

  struct Read {
    int code;
    Value value;
    bool operator==(const Read&) const = default;
  };
  Read read(const std::string& top, const std::string& path, const std::string& property) {
    const int rc = get(top, path, property.c_str(), 1 << 20);
    if (rc != 0) return {rc, {}};
    return {rc, Value(area.begin(), area.begin() + qwi_value_size(area.data()))};
  }

  // Creates an object of `class_id` named `name`: at top level, or under the
  // first host that takes it (a Page on a Selector, where it is a tab; else
  // a window, then each object made so far).
  bool create(int class_id, const std::string& name, std::string* top, std::string* path) {
    const std::string cls = class_name_of(class_id);
    if (make(name, "", cls) == 0) {
      *top = name, *path = "";
      hosts_.push_back({class_id, *top, *path});
      return true;
    }
    if (!object("HostW")) {
      EXPECT_EQ(make("HostW", "", "Window"), 0);
    }
    std::vector<Host> tries;
    for (const Host& h : hosts_)
      if (class_id == qwi_class::Page && h.class_id == qwi_class::Selector) tries.push_back(h);
    tries.push_back({qwi_class::Window, "HostW", ""});
    tries.insert(tries.end(), hosts_.begin(), hosts_.end());
    for (const Host& h : tries) {
      const std::string child = h.path.empty() ? name : h.path + "." + name;
      if (make(h.top, child, cls) == 0) {
        *top = h.top, *path = child;
        hosts_.push_back({class_id, *top, *path});
        return true;
      }
    }
    return false;
  }

  // Every valid property of the object at top.path, class `class_id`.
  void check_object(int class_id, const std::string& top, const std::string& path) {
    QwiObj* o = object(top, path);
    ASSERT_NE(o, nullptr);
    QwiValidFlags flags;
    o->ValidForClass(flags);
    for (int id = 0; id < kQwiPropertyCount; ++id) {
      if (!flags.properties[std::size_t(id)]) continue;
      const std::string property = property_name(id);
      SCOPED_TRACE(label_of(class_id) + " " + top + "." + path + " " + property);
      const Row* row = kind_of(class_id, id);
      if (!row) {
        ADD_FAILURE() << "property " << property << " (" << id << ") of class " << label_of(class_id)
                      << " has no kind: add its row to the tables of this test";
        continue;
      }
      SCOPED_TRACE(kind_name(row->kind));
      check_property(top, path, property, *row);
      // The clipboard rows that follow (unicode) start from an empty one.
      if (class_id == qwi_class::System && id == 121) QGuiApplication::clipboard()->clear();
    }
  }

  void check_property(const std::string& top, const std::string& path, const std::string& property, const Row& row) {
    const char* p = property.c_str();
    if (row.kind == Kind::Nonce) {
      EXPECT_EQ(get(top, path, p), 24);
      EXPECT_EQ(set(top, path, p, int_scalar(0)), 24);
      EXPECT_EQ(set(top, path, p, text("x")), 24);
      return;
    }
    if (row.kind == Kind::WriteOnly) {
      EXPECT_EQ(get(top, path, p), 12);
      EXPECT_EQ(set(top, path, p, ints(std::vector<std::int32_t>(static_cast<std::size_t>(row.limit), 1))), 0);
      for (const Bad& b : bad_values(row)) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(set(top, path, p, b.value), b.code);
        EXPECT_EQ(get(top, path, p), 12);
      }
      return;
    }
    if (row.kind == Kind::Offline) {
      EXPECT_EQ(get(top, path, p), row.limit);
      EXPECT_EQ(set(top, path, p, int_scalar(0)), 12);
      EXPECT_EQ(set(top, path, p, text("x")), 12);
      return;
    }
    if (row.kind == Kind::Addressed) {
      const Read before = read(top, path, property);
      for (const Bad& b : bad_values(row)) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(set(top, path, p, b.value), b.code);
        EXPECT_EQ(read(top, path, property), before) << "changed by a refused value";
      }
      return;
    }
    if (row.kind == Kind::NoValue) {
      EXPECT_EQ(get(top, path, p), 12);
      EXPECT_EQ(set(top, path, p, int_scalar(0)), 12);
      EXPECT_EQ(set(top, path, p, text("x")), 12);
      return;
    }
    if (!row.start.empty()) {
      ASSERT_EQ(set(top, path, p, row.start), 0) << "writing the starting value";
    }
    Read before = read(top, path, property);
    if (row.kind == Kind::Any) {
      // Never set: VALUE ERROR; any value is then kept.
      ASSERT_EQ(set(top, path, p, int_scalar(1)), 0);
      before = read(top, path, property);
      EXPECT_EQ(before, (Read{0, int_scalar(1)}));
      ASSERT_EQ(set(top, path, p, before.value), 0);
      return;
    }
    ASSERT_EQ(before.code, 0) << "the property cannot be read";
    if (row.kind == Kind::Ignored) {
      EXPECT_EQ(set(top, path, p, text("x")), 0);
      EXPECT_EQ(set(top, path, p, int_scalar(1)), 0);
      EXPECT_EQ(read(top, path, property), before);
      return;
    }
    std::vector<Bad> bad = bad_values(row);
    if (!settable(row.kind)) {
      bad = {{"what it reads", before.value, 12}, {"a number", int_scalar(0), 12}, {"a text", text("x"), 12}};
    } else {
      // What it reads is taken back: the setter does not refuse everything.
      EXPECT_EQ(set(top, path, p, before.value), 0) << "writing back what it reads";
      before = read(top, path, property);
      ASSERT_EQ(before.code, 0);
    }
    for (const Bad& b : bad) {
      SCOPED_TRACE(b.what);
      EXPECT_EQ(set(top, path, p, b.value), b.code);
      EXPECT_EQ(read(top, path, property), before) << "changed by a refused value";
    }
  }

  struct Host {
    int class_id;
    std::string top, path;
  };
  std::vector<Host> hosts_;
};

TEST_F(BadInputTest, EveryPropertyOfEveryClassRefusesWrongValuesAndKeepsItsValue) {
  // The System object answers as a class of its own.
  {
    SCOPED_TRACE("System");
    check_object(qwi_class::System, "#", "");
  }
  ASSERT_FALSE(qwi_built_classes().empty());
  // All objects are made first, so that each is checked among the others
  // (a Selector with its Page).
  struct Made {
    int table_id;
    std::string top, path;
  };
  std::vector<Made> made;
  std::set<int> seen;
  for (int class_id : qwi_built_classes()) {
    if (!seen.insert(class_id).second) continue;
    std::string top, path;
    const std::string name = "Obj" + std::to_string(class_id);
    ASSERT_TRUE(create(class_id, name, &top, &path)) << "no place takes a " << class_name_of(class_id);
    made.push_back({class_id == qwi_class::Menu && path.empty() ? kPopupMenu : class_id, top, path});
  }
  // A Menu in a window's menu bar, besides the popup made at top level.
  ASSERT_TRUE(object("HostW"));
  ASSERT_EQ(make("HostW", "MenuItem", "Menu"), 0);
  made.push_back({qwi_class::Menu, "HostW", "MenuItem"});
  for (const Made& m : made) check_object(m.table_id, m.top, m.path);
}

// The APL object, registered by whoever makes child tasks (here nobody).
TEST_F(BadInputTest, TheAPLObjectRefusesWrongValuesAndKeepsItsValue) {
  register_qwi_apl_class(nullptr);
  ASSERT_EQ(make("Apl", "", "APL"), 0);
  check_object(qwi_class::APL, "Apl", "");
  // Without a maker no child can be started.
  EXPECT_EQ(get("Apl", "", "open"), 24);
  // The class goes again: this library alone does not build it.
  QwiObj::RegisterClass(qwi_class::APL, nullptr);
}

// Values at the edges of what a property takes are kept whole: a Label
// caption far beyond 255 characters (also as a one-row matrix), and image
// numbers at both ends of the integers.
TEST_F(BadInputTest, EdgeValuesAreKeptWhole) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "L", "Label"), 0);
  std::string caption(2000, 'x');
  caption.back() = 'y';
  ASSERT_EQ(set("W", "L", "caption", text(caption)), 0);
  ASSERT_EQ(get("W", "L", "caption", 1 << 16), 0);
  EXPECT_EQ(reply().text(), caption);
  ASSERT_EQ(set("W", "L", "caption", chars({1, 300}, "ab")), 0);
  ASSERT_EQ(get("W", "L", "caption", 1 << 16), 0);
  EXPECT_EQ(reply().text().size(), 300u);

  ASSERT_EQ(make("W", "S", "Selector"), 0);
  ASSERT_EQ(make("W", "S.P", "Page"), 0);
  ASSERT_EQ(make("W", "M", "Menu"), 0);
  for (const auto& [top, path] : {std::pair<std::string, std::string>{"W", "S.P"}, {"W", "M"}}) {
    SCOPED_TRACE(path);
    for (std::int32_t n : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0}) {
      ASSERT_EQ(set(top, path, "imageindex", int_scalar(n)), 0);
      ASSERT_EQ(get(top, path, "imageindex"), 0);
      EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{n});
    }
  }
}

// A failed write changes nothing and is not recorded as set: `state` lists
// only what was written with success.
TEST_F(BadInputTest, ARefusedWriteIsNotRecordedInState) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "B", "Button"), 0);
  ASSERT_EQ(set("W", "B", "where", ints({1, 2, 3})), 20);
  ASSERT_EQ(set("W", "B", "color", text("red")), 12);
  ASSERT_EQ(set("W", "B", "set", nested({text("tie"), int_scalar(5), text("anchors"), ints({2, 0, 0, 0})})), 12);
  ASSERT_EQ(get("W", "B", "state"), 0);
  const Reply state = reply();
  ASSERT_EQ(state.rank(), 2);
  std::vector<std::string> names;
  for (std::uint32_t r = 0; r < state.length(0); ++r) names.push_back(state.item(2 * r).text());
  EXPECT_EQ(names, std::vector<std::string>{"tie"});
}

// A new object whose pairs hold a wrong value is not made, and the code is
// the property's own.
TEST_F(BadInputTest, ANewObjectWithAWrongValueIsNotMade) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  struct Case {
    const char* property;
    Value value;
    int code;
  };
  const Case cases[] = {{"where", ints({1, 2, 3}), 20}, {"where", int_matrix(2, 2), 16}, {"color", text("red"), 12},
                        {"caption", chars({2, 2}, "abcd"), 16}, {"style", int_scalar(3), 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(make("W", "B", "Button", {text(c.property), c.value}), c.code);
    EXPECT_EQ(object("W", "B"), nullptr);
  }
}

// The Tree's row, setinfo and getinfo forms: a wrong shape or type answers
// its code and changes nothing, and of several rows or nodes those before
// a bad one stay done.
TEST_F(BadInputTest, TreeFormsAnswerTheirCodesAndKeepWhatCameBefore) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "T", "Tree"), 0);
  const auto row = [](std::int32_t id, std::int32_t level, Value caption) {
    return nested({int_scalar(id), int_scalar(level), std::move(caption)});
  };
  // The ids of the nodes in display order.
  const auto ids = [this] {
    std::vector<std::int32_t> out;
    EXPECT_EQ(get("W", "T", "list"), 0);
    const Reply list = reply();
    if (list.rank() == 2)
      for (std::uint32_t r = 0; r < list.length(0); ++r) out.push_back(list.item(5 * r).ints().at(0));
    return out;
  };
  // Rows before a bad one stay, in `list` and `insertnodes`.
  EXPECT_EQ(set("W", "T", "list", nested_matrix(3, 3, {int_scalar(0), int_scalar(1), text("a"), int_scalar(0), int_scalar(1),
                                                      text("b"), int_scalar(0), int_scalar(1), int_scalar(5)})),
            12);
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(set("W", "T", "insertnodes",
                nested({int_scalar(1), text("last"), nested_matrix(2, 3, {int_scalar(0), int_scalar(2), text("c"),
                                                                         int_scalar(0), int_scalar(2), ints({1})})})),
            12);
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{1, 3, 2}));

  struct Case {
    const char* what;
    const char* method;
    Value value;
    int code;
  };
  const Value caption = text("x");
  const Case cases[] = {
      {"insertnodes of a text", "insertnodes", text("root"), 12},
      {"insertnodes of two items", "insertnodes", nested({text("root"), text("last")}), 12},
      {"insertnodes under no node", "insertnodes", nested({int_scalar(99), text("last"), row(0, 1, caption)}), 12},
      {"insertnodes under a word", "insertnodes", nested({text("top"), text("last"), row(0, 1, caption)}), 12},
      {"insertnodes at a word", "insertnodes", nested({text("root"), text("middle"), row(0, 1, caption)}), 12},
      {"insertnodes after no node", "insertnodes", nested({text("root"), int_scalar(99), row(0, 1, caption)}), 12},
      {"insertnodes of a short row", "insertnodes", nested({text("root"), text("last"), nested({int_scalar(0), caption})}), 12},
      {"setinfo of a text", "setinfo", text("label"), 12},
      {"setinfo of nothing", "setinfo", ints({}), 20},
      {"setinfo of one item", "setinfo", nested({text("label")}), 20},
      {"setinfo of four items", "setinfo", nested({text("label"), int_scalar(1), caption, caption}), 20},
      {"setinfo of no attribute", "setinfo", nested({text("bold"), nested({int_scalar(1), caption})}), 12},
      {"setinfo of a read-only attribute", "setinfo", nested({text("haschildren"), ints({1, 1})}), 12},
      {"setinfo of no node", "setinfo", nested({text("label"), nested({int_scalar(99), caption})}), 12},
      {"setinfo of an id alone", "setinfo", nested({text("label"), ints({1})}), 20},
      {"setinfo of three images", "setinfo", nested({text("images"), ints({1, 1, 2, 3})}), 20},
      {"setinfo list of text images", "setinfo",
       nested({text("list"), nested({int_scalar(1), caption, text("abcd"), text("")})}), 16},
      {"setinfo list of three images", "setinfo",
       nested({text("list"), nested({int_scalar(1), caption, ints({1, 2, 3}), text("")})}), 20},
      {"setinfo list of an unknown word", "setinfo",
       nested({text("list"), nested({int_scalar(1), caption, ints({1, 1, 0, 0}), text("bold")})}), 12},
      {"setinfo boolean 2", "setinfo", nested({text("expanded"), ints({1, 2})}), 12},
      {"setinfo matrix of one column", "setinfo", nested({text("label"), ints({1, 2}, {2, 1})}), 20},
      {"setinfo ids as text", "setinfo", nested({text("label"), text("ab"), nested({caption, caption})}), 12},
      {"getinfo of a text", "getinfo", text("label"), 20},
      {"getinfo of nothing", "getinfo", ints({}), 20},
      {"getinfo of numbers", "getinfo", ints({1, 2}), 20},
      {"getinfo of one item", "getinfo", nested({text("label")}), 20},
      {"getinfo of four items", "getinfo", nested({text("label"), int_scalar(1), int_scalar(1), int_scalar(1)}), 20},
      {"getinfo of no attribute", "getinfo", nested({text("bold"), int_scalar(1)}), 12},
      {"getinfo of no node", "getinfo", nested({text("label"), ints({1, 99})}), 12},
      {"getinfo of ids as text", "getinfo", nested({text("label"), text("a")}), 12},
      {"getinfo of ids as a matrix", "getinfo", nested({text("label"), ints({1, 2, 1, 2}, {2, 2})}), 16},
      {"getinfo of a depth as text", "getinfo", nested({text("label"), int_scalar(1), text("all")}), 12},
      {"getinfo of depth ¯2", "getinfo", nested({text("label"), int_scalar(1), int_scalar(-2)}), 12},
      {"findnode of a relation it lacks", "findnode", text("parent"), 12},
      {"findnode of no node", "findnode", nested({text("parent"), int_scalar(99)}), 12},
      {"expand of no action", "expand", nested({text("open"), int_scalar(1)}), 12},
      {"shownode drop", "shownode", nested({text("drop"), int_scalar(1)}), 24},
  };
  ASSERT_EQ(get("W", "T", "list"), 0);
  const Value before(area.begin(), area.begin() + qwi_value_size(area.data()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set("W", "T", c.method, c.value), c.code);
    ASSERT_EQ(get("W", "T", "list"), 0);
    EXPECT_EQ(Value(area.begin(), area.begin() + qwi_value_size(area.data())), before);
  }

  // The multi-node forms of setinfo pass over a node they cannot write.
  ASSERT_EQ(set("W", "T", "setinfo", nested({text("label"), ints({1, 99, 2}), nested({text("A"), text("B"), text("C")})})), 0);
  ASSERT_EQ(set("W", "T", "setinfo",
                nested({text("images"), ints({1, 2, 2, 0, 0, 99, 1, 1, 0, 0, 2, 3, 3, 0, 0, 3, 1, 1, 1, 0}, {4, 5})})),
            0);
  ASSERT_EQ(set("W", "T", "getinfo", nested({text("label"), ints({1, 2})})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().texts(), (std::vector<std::string>{"A", "C"}));
  ASSERT_EQ(set("W", "T", "getinfo", nested({text("images"), ints({1, 2, 3})})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{2, 2, 0, 0, 3, 3, 0, 0, 1, 1, 0, 0}));
}

}  // namespace
}  // namespace bad_input_test
}  // namespace zema::wi_test
