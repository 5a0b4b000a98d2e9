// Helpers of the export format tests: array objects in word-aligned host
// buffers, an export run into a string, an import into an area, and a check
// that an imported record is well formed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/array_export.h"
#include "host/charset.h"

namespace zema::exporttest {

// Internal characters of a UTF-8 text.
inline std::string I(std::string_view utf8) { return utf8_to_internal(utf8); }

// An array object in a word-aligned buffer.
struct Obj {
  std::vector<std::uint32_t> words;
  const std::uint8_t* p() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
  std::uint8_t* p() { return reinterpret_cast<std::uint8_t*>(words.data()); }
  std::vector<std::uint8_t> bytes() const { return std::vector<std::uint8_t>(p(), p() + 4 * words.size()); }
};

inline Obj make(int type, const std::vector<std::uint32_t>& shape, const void* data, std::size_t bytes) {
  Obj o;
  const std::size_t head = 12 + 4 * shape.size();
  const std::size_t size = head + ((bytes + 3) & ~std::size_t{3});
  o.words.assign(size / 4, 0);
  put_array_header(o.p(), static_cast<std::uint32_t>(size), type, static_cast<int>(shape.size()), shape.data());
  if (bytes) std::memcpy(o.p() + head, data, bytes);
  return o;
}
inline Obj ints(const std::vector<std::uint32_t>& shape, const std::vector<std::int32_t>& v) {
  return make(kExportInteger, shape, v.data(), 4 * v.size());
}
inline Obj floats(const std::vector<std::uint32_t>& shape, const std::vector<double>& v) {
  return make(kExportFloat, shape, v.data(), 8 * v.size());
}
// Internal characters.
inline Obj chars(const std::vector<std::uint32_t>& shape, const std::string& v) {
  return make(kExportChar, shape, v.data(), v.size());
}
// A nested array of the given items, each copied after the offsets.
inline Obj nested(const std::vector<std::uint32_t>& shape, const std::vector<Obj>& items) {
  const std::size_t head = 12 + 4 * shape.size();
  std::size_t size = head + 4 * items.size();
  std::vector<std::uint32_t> offsets;
  for (const Obj& item : items) {
    offsets.push_back(static_cast<std::uint32_t>(size));
    size += 4 * item.words.size();
  }
  Obj o;
  o.words.assign(size / 4, 0);
  put_array_header(o.p(), static_cast<std::uint32_t>(size), kExportNested, static_cast<int>(shape.size()),
                   shape.data());
  std::memcpy(o.p() + head, offsets.data(), 4 * offsets.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    std::memcpy(o.p() + offsets[i], items[i].words.data(), 4 * items[i].words.size());
  return o;
}

inline std::uint32_t word(const std::uint8_t* at) {
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}
inline int rank(const std::uint8_t* a) {
  std::uint16_t r4;
  std::memcpy(&r4, a + 10, 2);
  return r4 / 4;
}

// An export run through a string sink.
struct Exported {
  int rc = 0;
  std::string text;
  std::string message;  // UTF-8
};
inline int string_sink(void* context, const char* data, std::size_t length, char*) {
  static_cast<std::string*>(context)->append(data, length);
  return 0;
}
inline Exported export_with(int (*writer)(const std::uint8_t*, ConversionType, ExportOutput&,
                                          const ElementFormatter*, char*),
                            const std::uint8_t* array, ConversionType type, const ElementFormatter* formatter = nullptr) {
  Exported e;
  char message[kExportMessageSize] = {};
  ExportOutput out(string_sink, &e.text, message);
  e.rc = writer(array, type, out, formatter, message);
  const int finished = out.finish();
  if (e.rc == 0) e.rc = finished;
  e.message = internal_to_utf8(message);
  return e;
}

// An import into an area of `room` bytes; the input is copied to a buffer
// of exactly its length, so that a read past its end is caught by the
// address sanitizer.
struct Imported {
  int rc = 0;
  std::size_t used = 0;
  std::vector<std::uint32_t> area;
  std::string message;
  const std::uint8_t* p() const { return reinterpret_cast<const std::uint8_t*>(area.data()); }
};
template <class Reader>
Imported import_with(Reader reader, const std::string& input, std::size_t room = 1 << 16) {
  Imported r;
  r.area.assign(room / 4, 0xA5A5A5A5u);
  std::vector<char> exact(input.begin(), input.end());
  char message[kExportMessageSize] = {};
  ImportArea area{reinterpret_cast<std::uint8_t*>(r.area.data()), room};
  r.rc = reader(exact.data(), exact.size(), area, &r.used, message);
  r.message = internal_to_utf8(message);
  return r;
}

// The internal characters of a character vector record.
inline std::string vector_chars(const std::uint8_t* a) {
  return std::string(reinterpret_cast<const char*>(a + 16), word(a + 12));
}

// Checks that the record at `a` of `used` bytes is a well-formed array: a
// header of a known type and rank, a size that is its length, and (nested)
// offsets to element records that lie within it.
inline ::testing::AssertionResult well_formed(const std::uint8_t* a, std::size_t used) {
  auto simple_size = [](const std::uint8_t* e, std::uint64_t* size) {
    const int type = e[8], r = rank(e);
    if (r > 2) return false;
    std::uint64_t count = 1;
    for (int i = 0; i < r; ++i) count *= word(e + 12 + 4 * i);
    const std::uint64_t bytes = type == kExportInteger ? 4 * count
                                : type == kExportFloat ? 8 * count
                                : type == kExportChar  ? (count + 3) / 4 * 4
                                                       : UINT64_MAX;
    if (bytes == UINT64_MAX) return false;
    *size = 12 + 4 * static_cast<std::uint64_t>(r) + bytes;
    return true;
  };
  if (used < 12 || word(a) != 0 || word(a + 4) != used) return ::testing::AssertionFailure() << "bad size word";
  if (a[8] != kExportNested) {
    std::uint64_t size;
    if (!simple_size(a, &size) || size != used) return ::testing::AssertionFailure() << "bad simple record";
    return ::testing::AssertionSuccess();
  }
  const int r = rank(a);
  std::uint64_t count = 1;
  for (int i = 0; i < r; ++i) count *= word(a + 12 + 4 * i);
  const std::uint64_t first = 12 + 4 * static_cast<std::uint64_t>(r) + 4 * count;
  if (first > used) return ::testing::AssertionFailure() << "offsets beyond the record";
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t off = word(a + 12 + 4 * r + 4 * i);
    if (off < first || off + 12 > used) return ::testing::AssertionFailure() << "offset " << off << " out of place";
    std::uint64_t size;
    if (!simple_size(a + off, &size) || word(a + off + 4) != size || off + size > used)
      return ::testing::AssertionFailure() << "element " << i << " malformed";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zema::exporttest
