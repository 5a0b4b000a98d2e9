// The bytes of a component file: 256-byte records whose structural words
// are 32-bit big-endian whatever machine wrote them, the record formulas,
// the free-extent queue and its allocation rules, the new-file template,
// date and time words, and the byte-order test of stored array images.
//
// Every field is read and written at its byte offset with explicit byte
// order; nothing here overlays a struct on the bytes. Pure functions: no
// file is touched (component_space.h does the I/O).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "host/result_codes.h"

namespace zema {

// The component store's names of three codes of host/result_codes.h.
inline constexpr int kComponentOk = kOk;
inline constexpr int kComponentWsFull = kWsFull;
inline constexpr int kComponentDomainError = kDomainError;

inline constexpr std::size_t kRecordBytes = 256;
using Record = std::array<std::uint8_t, kRecordBytes>;

// Fixed records.
inline constexpr std::uint32_t kMasterDirectoryRecord = 0;
inline constexpr std::uint32_t kFreeQueueRecord = 1;   // and 2
inline constexpr std::uint32_t kUserTableRecord = 3;
inline constexpr std::uint32_t kFirstFileTableRecord = 4;
inline constexpr std::uint32_t kFirstAllocatableRecord = 5;
// The single extent of a new file: records 5 … 0x7FFFFE; no record at or
// beyond kRecordLimit is ever allocated (the host file stays below 2 GB).
inline constexpr std::uint32_t kInitialFreeLength = 0x7FFFFA;
inline constexpr std::uint32_t kRecordLimit = 0x7FFFFF;
inline constexpr std::uint32_t kNoLimit = 0x7FFFFFFF;
inline constexpr std::uint32_t kDefaultUser = 1000;
inline constexpr std::size_t kMaxFreeExtents = 62;
inline constexpr std::uint32_t kComponentDamaged = 0x80000000u;

// Tags, as the big-endian word whose bytes read as the tag.
inline constexpr std::uint32_t tag_word(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}
inline constexpr std::uint32_t kTagMDIR = tag_word("MDIR");
inline constexpr std::uint32_t kTagFQUE = tag_word("FQUE");
inline constexpr std::uint32_t kTagUTAB = tag_word("UTAB");
inline constexpr std::uint32_t kTagFTAB = tag_word("FTAB");
inline constexpr std::uint32_t kTagRDIR = tag_word("RDIR");
inline constexpr std::uint32_t kTagCOMP = tag_word("COMP");
inline constexpr std::uint32_t kTagAMAT = tag_word("AMAT");

// Reads / writes the 32-bit word at byte `offset` of `bytes`, big-endian
// (be) or little-endian (le). The caller guarantees offset + 4 ≤ size.
std::uint32_t get_be32(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_be32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
std::uint32_t get_le32(std::span<const std::uint8_t> bytes, std::size_t offset);
void put_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
// True when this machine stores integers little-endian.
bool host_is_little_endian();

// Record counts of runs. n slots / n files / an image of s ≥ 1 bytes.
std::uint32_t directory_records(std::uint32_t slots);
std::uint32_t file_table_records(std::uint32_t files);
std::uint32_t component_records(std::uint32_t image_bytes);

// ---- Structural field offsets (bytes) ----
namespace mdir {
inline constexpr std::size_t kTag = 0, kOne = 4, kUserTable = 8, kFreeQueue = 12;
}
namespace fque {
inline constexpr std::size_t kTag = 0, kRecords = 4, kCount = 8, kExtents = 16;
}
namespace utab {
inline constexpr std::size_t kTag = 0, kOne = 4, kCount = 8, kRows = 28, kRowBytes = 12;
inline constexpr std::size_t kRowCapacity = (kRecordBytes - kRows) / kRowBytes;   // 19
// The change stamp: the third word of user row 0, which nothing else
// reads. Every change of the store moves it on before its first write to
// the structural records (and a new store has 0 there), so that a process
// that keeps those records in memory between operations learns, by reading
// records 0–3 under its lock, whether this program changed any record
// since. A writer that leaves the word alone is seen by comparing the
// records themselves (ComponentFile::prepare).
inline constexpr std::size_t kChangeStamp = kRows + 8;
}
// Moves the change stamp in `user_table` (the 256 bytes of record 3, as
// about to be written) on by one; writes only that word and answers its
// new value. Both routes of a change call it once before their first
// structural write and then write record 3 with it.
std::uint32_t advance_change_stamp(std::span<std::uint8_t> user_table);
namespace ftab {
inline constexpr std::size_t kTag = 0, kRunLength = 4, kOwner = 8, kAllocation = 12, kUsed = 16,
                             kFileLimit = 20, kFileCount = 24, kNewFileLimit = 28, kRows = 48,
                             kRowBytes = 16;
// Byte offset of file row i (from 0) from the start of the table's run.
inline constexpr std::size_t row_offset(std::uint32_t i) { return kRows + kRowBytes * i; }
}
namespace rdir {
inline constexpr std::size_t kTag = 0, kRunLength = 4, kOwner = 8, kFileNumber = 12, kSizeLimit = 16,
                             kUsed = 20, kSlots = 24, kCreateDate = 28, kCreateTime = 32,
                             kUpdateDate = 36, kUpdateTime = 40, kFixed56 = 44, kHeldCount = 48,
                             kHoldUser = 52, kHoldState = 56, kLock = 60, kOwnerAccess = 64,
                             kEveryoneAccess = 68, kAccessMatrix = 72, kDropOffset = 76,
                             kLastWriter = 80;
// Byte offset of the entry of internal component k ≥ 1 from the run's start.
inline constexpr std::size_t entry_offset(std::uint32_t k) { return 80 + std::size_t(8) * k; }
}
namespace comp {
inline constexpr std::size_t kTag = 0, kRecords = 4, kFileNumber = 8, kNumberAtWrite = 12, kWriter = 16,
                             kDate = 20, kTime = 24, kBytes = 28, kNumber = 32, kHoldUser = 36,
                             kHoldState = 40, kWriterOrder = 44;
// The writer's byte order, kept in the header's spare byte 44 followed by
// "ORD" (0 in files written before the mark was kept).
inline constexpr std::uint8_t kOrderLittle = 'L', kOrderBig = 'B';
}
namespace amat {
inline constexpr std::size_t kTag = 0, kSize = 4, kTypeRank = 8, kRows = 12, kColumns = 16, kData = 20;
inline constexpr std::uint32_t kIntegerMatrix = 0x00080007;
}
// Owner access of a new file: every bit but 0x40.
inline constexpr std::uint32_t kNewOwnerAccess = ~std::uint32_t(0x40);

// ---- The free queue ----
struct FreeExtent {
  std::uint32_t first = 0;
  std::uint32_t length = 0;
  bool operator==(const FreeExtent&) const = default;
};

// The free-extent table in memory, in table order (at most 62 extents).
struct FreeQueue {
  std::vector<FreeExtent> extents;

  // Answers the first record of a newly taken run of `length` ≥ 1 records,
  // or nothing (DISK FULL) when no extent is long enough. Takes the run from
  // the start of the shortest extent that fits, the later one among equals;
  // an emptied extent leaves the table, the later ones moving down.
  std::optional<std::uint32_t> allocate(std::uint32_t length);
  // Gives back the run first … first+length−1 (length ≥ 1), merging it with
  // every extent it touches; without a neighbour it is appended. With 62
  // extents already, the shortest of the 63 is dropped and its records are
  // lost to the file. Answers the records lost (0 mostly).
  std::uint32_t release(std::uint32_t first, std::uint32_t length);
  // Records free in all extents, and the longest extent.
  std::uint64_t free_records() const;
  std::uint32_t longest() const;
};

// Reads the queue from the two-record image `bytes` (512 bytes). Answers
// nothing when its count exceeds 62.
std::optional<FreeQueue> decode_free_queue(std::span<const std::uint8_t> bytes);
// Writes `queue` over the 512 bytes of `bytes` (tag, 2, count, 0, extents,
// the rest cleared).
void encode_free_queue(const FreeQueue& queue, std::span<std::uint8_t> bytes);

// ---- Template, dates ----
// The five records of a new store: master directory, free queue (2 records)
// with the one extent (5, 0x7FFFFA), user table (user 1000 at record 4) and
// user 1000's empty file table.
std::array<Record, 5> new_store_records();

// Date word month×10000 + day×100 + year mod 100; time word
// hours×10000 + minutes×100 + seconds; both of the local time `when`.
std::uint32_t date_word(std::time_t when);
std::uint32_t time_word(std::time_t when);
// Seconds since 1 January 2000 shown for a date word and a time word.
std::int64_t seconds_since_2000(std::uint32_t date, std::uint32_t time);

// The internal number of nominal component `nominal` of a file whose first
// `drop` components were dropped: a positive number less the offset, a
// negative one (counting from the end) plus it, 0 unchanged. Nothing
// (COMPONENT NOT IN FILE) for a positive number at or below the offset or
// a negative one that the offset brings to 0 or above.
std::optional<std::int64_t> internal_component_number(std::int64_t nominal, std::uint32_t drop);

// ---- Access ----
// The AccessCode of user `user` with passnumber `passnumber` to a file
// owned by `owner` whose directory holds `owner_word` and `everyone`, and
// whose access matrix (when `columns` is 2 or 3) has the row-major
// `words`, each row (user, AccessCode[, passnumber]); user 0 in a row
// means every user. The owner's words decide when they are not 0; else
// the everyone word, then the matrix: three columns, each row of user 0 or
// `user` with that passnumber sets the code, a row of user 0 ends the
// scan, and the owner with passnumber 0 has every right; two columns, the
// user's first row's code or'd with the everyone word. `columns` 0: no
// matrix. Callers that read the matrix only when needed ask
// owner_words_decide first.
bool owner_words_decide(std::uint32_t user, std::uint32_t owner, std::uint32_t owner_word, std::uint32_t everyone);
std::uint32_t access_code(std::uint32_t user, std::int32_t passnumber, std::uint32_t owner, std::uint32_t owner_word,
                          std::uint32_t everyone, std::uint32_t columns, std::span<const std::int32_t> words);

// ---- Stored array images ----
// How a stored image's bytes are to be taken.
struct ImageOrder {
  bool other_order = false;   // written in the other byte order: swap before use
};
// Decides the byte order of an image stored in a component run of
// `records` records (header included), `image` being the run's data bytes
// ((records−1)×256) and `writer_mark` the header's order byte (0 unknown).
// A marked order is checked, not trusted. Unmarked, the image's total-size
// word is tried in both orders against the run: the one order in which it
// fits the run wins; when both fit, the low byte of the rank half (else of
// the size) decides. Answers nothing (DATA DAMAGED) when the size fits the
// run in neither order, or in the marked order not at all.
std::optional<ImageOrder> image_order(std::span<const std::uint8_t> image, std::uint32_t records,
                                      std::uint8_t writer_mark);
// The same decision from the image's first bytes only (at least 12: the
// decision reads bytes 4–11), for a reader that has not yet read the rest
// of the run; the caller answers for the run's records being in the file.
std::optional<ImageOrder> image_order_of_head(std::span<const std::uint8_t> head, std::uint32_t records,
                                              std::uint8_t writer_mark);
// The total size word of `image` read in the order `order` says.
std::uint32_t image_size(std::span<const std::uint8_t> image, ImageOrder order);

}  // namespace zema
