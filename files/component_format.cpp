// The bytes of a component file: see component_format.h.
#include "files/component_format.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace zema {

// Byte o is the most significant, so the four bytes of a tag read back as its tag_word.
std::uint32_t get_be32(std::span<const std::uint8_t> b, std::size_t o) {
  return (std::uint32_t(b[o]) << 24) | (std::uint32_t(b[o + 1]) << 16) | (std::uint32_t(b[o + 2]) << 8) |
         std::uint32_t(b[o + 3]);
}

void put_be32(std::span<std::uint8_t> b, std::size_t o, std::uint32_t v) {
  b[o] = std::uint8_t(v >> 24);
  b[o + 1] = std::uint8_t(v >> 16);
  b[o + 2] = std::uint8_t(v >> 8);
  b[o + 3] = std::uint8_t(v);
}

// The mirror of get_be32: byte o is the least significant.
std::uint32_t get_le32(std::span<const std::uint8_t> b, std::size_t o) {
  return std::uint32_t(b[o]) | (std::uint32_t(b[o + 1]) << 8) | (std::uint32_t(b[o + 2]) << 16) |
         (std::uint32_t(b[o + 3]) << 24);
}

void put_le32(std::span<std::uint8_t> b, std::size_t o, std::uint32_t v) {
  b[o] = std::uint8_t(v);
  b[o + 1] = std::uint8_t(v >> 8);
  b[o + 2] = std::uint8_t(v >> 16);
  b[o + 3] = std::uint8_t(v >> 24);
}

// The stamp wraps to 0 after 2³² − 1 through unsigned arithmetic.
std::uint32_t advance_change_stamp(std::span<std::uint8_t> user_table) {
  const std::uint32_t next = get_be32(user_table, utab::kChangeStamp) + 1;
  put_be32(user_table, utab::kChangeStamp, next);
  return next;
}

bool host_is_little_endian() { return std::endian::native == std::endian::little; }

// This is ceil((88 + 8·slots)/256): 0 to 21 slots take 1 record, and 22 take 2.
std::uint32_t directory_records(std::uint32_t slots) {
  return std::uint32_t((std::uint64_t(8) * slots + 87) / kRecordBytes + 1);
}

// This is ceil((48 + 16·files)/256): up to 13 files take 1 record, and 14 take 2.
std::uint32_t file_table_records(std::uint32_t files) {
  return std::uint32_t((std::uint64_t(16) * files + 47) / kRecordBytes + 1);
}

// One header record plus ceil(s/256) data records, for s ≥ 1: s = 256 gives 2 and s = 257 gives 3.
std::uint32_t component_records(std::uint32_t s) { return (s - 1) / std::uint32_t(kRecordBytes) + 2; }

// ---- Free queue ----

std::optional<std::uint32_t> FreeQueue::allocate(std::uint32_t length) {
  // `best` equal to extents.size() means none found yet. The `<=` makes the later of equal lengths
  // win: asking 4 of lengths 8, 5, 5 takes index 2.
  std::size_t best = extents.size();
  for (std::size_t i = 0; i < extents.size(); ++i) {
    if (extents[i].length >= length && (best == extents.size() || extents[i].length <= extents[best].length))
      best = i;
  }
  // A length of 0 is refused even when an extent exists.
  if (best == extents.size() || length == 0) return std::nullopt;
  const std::uint32_t first = extents[best].first;
  // The run is cut from the front, so the extent keeps its end.
  extents[best].first += length;
  extents[best].length -= length;
  if (extents[best].length == 0) extents.erase(extents.begin() + std::ptrdiff_t(best));
  return first;
}

std::uint32_t FreeQueue::release(std::uint32_t first, std::uint32_t length) {
  FreeExtent run{first, length};
  // The search repeats until no extent touches, because one merge can bring the run next to
  // another. Releasing 10+5 with extents 15+3 and 6+4 gives 10+8 and then 6+12.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      const FreeExtent e = extents[i];
      if (e.first == run.first + run.length || e.first + e.length == run.first) {
        run.first = e.first < run.first ? e.first : run.first;
        run.length += e.length;
        extents.erase(extents.begin() + std::ptrdiff_t(i));
        merged = true;
        break;
      }
    }
  }
  if (extents.size() < kMaxFreeExtents) {
    extents.push_back(run);
    return 0;
  }
  // The scan goes from the end, swapping whenever an extent is strictly shorter than the held run,
  // so `run` ends as the shortest of the 63. For example, lengths 3, 1, 2 with a run of 5 leave 3,
  // 2, 5 in the table and drop 1.
  for (std::size_t i = extents.size(); i-- > 0;) {
    if (extents[i].length < run.length) std::swap(extents[i], run);
  }
  return run.length;
}

std::uint64_t FreeQueue::free_records() const {
  std::uint64_t n = 0;
  for (const FreeExtent& e : extents) n += e.length;
  return n;
}

std::uint32_t FreeQueue::longest() const {
  std::uint32_t n = 0;
  for (const FreeExtent& e : extents) n = e.length > n ? e.length : n;
  return n;
}

// The count is checked before any extent is read, so reads stay within 16 + 8·62 = 512 bytes, the
// two records.
std::optional<FreeQueue> decode_free_queue(std::span<const std::uint8_t> bytes) {
  const std::uint32_t count = get_be32(bytes, fque::kCount);
  if (count > kMaxFreeExtents) return std::nullopt;
  FreeQueue q;
  for (std::uint32_t i = 0; i < count; ++i)
    q.extents.push_back({get_be32(bytes, fque::kExtents + 8 * i), get_be32(bytes, fque::kExtents + 8 * i + 4)});
  return q;
}

void encode_free_queue(const FreeQueue& q, std::span<std::uint8_t> bytes) {
  // `bytes` must hold at least 512 bytes; every byte after the last extent is cleared.
  std::fill(bytes.begin(), bytes.begin() + 2 * kRecordBytes, std::uint8_t(0));
  put_be32(bytes, fque::kTag, kTagFQUE);
  put_be32(bytes, fque::kRecords, 2);
  put_be32(bytes, fque::kCount, std::uint32_t(q.extents.size()));
  for (std::size_t i = 0; i < q.extents.size(); ++i) {
    put_be32(bytes, fque::kExtents + 8 * i, q.extents[i].first);
    put_be32(bytes, fque::kExtents + 8 * i + 4, q.extents[i].length);
  }
}

// ---- Template, dates ----

std::array<Record, 5> new_store_records() {
  // Record 2, the second free-queue record, stays all zeros. User row 0 starts at word 7, its
  // third word being the change stamp 0. The file table's words are, in order: run length 1,
  // owner, allocation, used, file limit, count and new-file limit.
  std::array<Record, 5> r{};
  for (Record& rec : r) rec.fill(0);
  const std::uint32_t mdir_words[] = {kTagMDIR, 1, kUserTableRecord, kFreeQueueRecord, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) put_be32(r[0], 4 * i, mdir_words[i]);
  const std::uint32_t fque_words[] = {kTagFQUE, 2, 1, 0, kFirstAllocatableRecord, kInitialFreeLength};
  for (std::size_t i = 0; i < 6; ++i) put_be32(r[1], 4 * i, fque_words[i]);
  const std::uint32_t utab_words[] = {kTagUTAB, 1, 1, 0, 0, 0, 0, kDefaultUser, kFirstFileTableRecord, 0};
  for (std::size_t i = 0; i < 10; ++i) put_be32(r[3], 4 * i, utab_words[i]);
  const std::uint32_t ftab_words[] = {kTagFTAB, 1, kDefaultUser, kNoLimit, 0, kNoLimit, 0, kNoLimit};
  for (std::size_t i = 0; i < 8; ++i) put_be32(r[4], 4 * i, ftab_words[i]);
  return r;
}

std::uint32_t date_word(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  // Only the last two digits of the year are kept, so seconds_since_2000 reads every year as 2000
  // + yy.
  return std::uint32_t((t.tm_mon + 1) * 10000 + t.tm_mday * 100 + (t.tm_year + 1900) % 100);
}

std::uint32_t time_word(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  // For example, 13:05:09 gives 130509.
  return std::uint32_t(t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec);
}

std::int64_t seconds_since_2000(std::uint32_t date, std::uint32_t time) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::int64_t month = date / 10000, day = date / 100 % 100, yy = date % 100;
  // A month outside 1–12 is read as January, so the before[] index stays in range.
  const std::int64_t m = month >= 1 && month <= 12 ? month : 1;
  const std::int64_t f = (yy % 4 != 0 || m <= 2) ? 1 : 0;
  // This counts days from day 0, the first of January of year 00. (yy + 3)/4 counts the leap years
  // before yy, and f removes one day unless a leap year is past February. So yy 0, month 3, day 1
  // gives 59 + 1 − 0 = 60.
  const std::int64_t d = 365 * yy + (yy + 3) / 4 + before[m - 1] + day - f;
  return std::int64_t(time % 100) + 60 * std::int64_t(time / 100 % 100) + 3600 * std::int64_t(time / 10000) +
         86400 * d;
}

std::optional<std::int64_t> internal_component_number(std::int64_t c, std::uint32_t drop) {
  // With drop 3: 5 maps to 2 and 3 gives nothing; −5 maps to −2 and −3 gives nothing.
  if (c > 0) return c > drop ? std::optional<std::int64_t>(c - drop) : std::nullopt;
  if (c < 0) return c + drop < 0 ? std::optional<std::int64_t>(c + drop) : std::nullopt;
  return 0;
}

// ---- Images ----

namespace {

std::uint32_t word_in(std::span<const std::uint8_t> image, std::size_t o, bool little) {
  return little ? get_le32(image, o) : get_be32(image, o);
}

// The total size fits a run of `records` records: the run is exactly as
// long as an image of that size needs, and the image has at least its
// flags, size and type-and-rank words.
bool size_fits(std::uint32_t size, std::uint32_t records) {
  return size >= 12 && records >= 2 && component_records(size) == records;
}

}  // namespace

std::optional<ImageOrder> image_order(std::span<const std::uint8_t> image, std::uint32_t records,
                                      std::uint8_t writer_mark) {
  // The whole data part of the run must be present, though the decision itself reads only bytes
  // 4–11.
  if (image.size() < std::size_t(records - 1) * kRecordBytes) return std::nullopt;
  return image_order_of_head(image, records, writer_mark);
}

std::optional<ImageOrder> image_order_of_head(std::span<const std::uint8_t> image, std::uint32_t records,
                                              std::uint8_t writer_mark) {
  // 12 bytes cover the flags, size and type-and-rank words.
  if (image.size() < 12 || records < 2) return std::nullopt;
  const bool host_little = host_is_little_endian();
  if (writer_mark == comp::kOrderLittle || writer_mark == comp::kOrderBig) {
    const bool little = writer_mark == comp::kOrderLittle;
    if (!size_fits(word_in(image, 4, little), records)) return std::nullopt;
    // other_order is true when the writer's order differs from this host's.
    return ImageOrder{little != host_little};
  }
  const bool fits_host = size_fits(word_in(image, 4, host_little), records);
  const bool fits_other = size_fits(word_in(image, 4, !host_little), records);
  // When exactly one order fits, that one wins; fits_other true means the image must be swapped.
  if (fits_host != fits_other) return ImageOrder{fits_other};
  if (!fits_host) return std::nullopt;
  // Both orders fit: the rank half of the type-and-rank word (bytes 10–11
  // taken in host order), else the size word; a zero low byte means the
  // other order.
  std::uint32_t value = host_little ? std::uint32_t(image[10]) | (std::uint32_t(image[11]) << 8)
                                    : (std::uint32_t(image[10]) << 8) | std::uint32_t(image[11]);
  if (value == 0) value = word_in(image, 4, host_little);
  // On a little-endian host, bytes 00 02 at 10–11 read as 0x0200; its low byte is 0, so the image
  // is taken as the other order.
  return ImageOrder{(value & 0xFF) == 0};
}

std::uint32_t image_size(std::span<const std::uint8_t> image, ImageOrder order) {
  const bool little = host_is_little_endian() != order.other_order;
  return word_in(image, 4, little);
}

bool owner_words_decide(std::uint32_t user, std::uint32_t owner, std::uint32_t owner_word, std::uint32_t everyone) {
  // An owner whose two words are both 0 falls through to the matrix like any other user.
  return user == owner && (owner_word | everyone) != 0;
}

std::uint32_t access_code(std::uint32_t user, std::int32_t passnumber, std::uint32_t owner, std::uint32_t owner_word,
                          std::uint32_t everyone, std::uint32_t columns, std::span<const std::int32_t> words) {
  if (owner_words_decide(user, owner, owner_word, everyone)) return owner_word | everyone;
  std::uint32_t access = everyone;
  if (columns == 3) {
    for (std::size_t i = 0; i + 3 <= words.size(); i += 3) {
      const std::uint32_t row_user = std::uint32_t(words[i]);
      // Later matching rows override earlier ones, and a matching row of user 0 ends the scan.
      if ((row_user == 0 || row_user == user) && words[i + 2] == passnumber) {
        access = std::uint32_t(words[i + 1]);
        if (row_user == 0) break;
      }
    }
    // This overrides whatever the everyone word or the matrix gave.
    if (passnumber == 0 && user == owner) access = ~std::uint32_t(0);
  } else if (columns == 2) {
    for (std::size_t i = 0; i + 2 <= words.size(); i += 2) {
      if (std::uint32_t(words[i]) == user) {
        // Only the user's first row counts, or'd with the everyone word; without a row, the
        // everyone word alone stands.
        access = std::uint32_t(words[i + 1]) | everyone;
        break;
      }
    }
  }
  return access;
}

}  // namespace zema
