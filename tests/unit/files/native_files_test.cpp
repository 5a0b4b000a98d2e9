// The native-file layer: ties, byte-exact transfers checked with the test's
// own system calls, UTF-8 reads, 64-bit offsets, locks of the process (its
// ties and tasks one owner) as another process sees them and held by another
// process, and the recorded failures.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/native_files.h"
#include "files/wsfiles.h"
#include "host/charset.h"
#include "host/services.h"
#include "host/task.h"
#include "tests/unit/support/child_lock.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace native_files_test {
namespace {

// Host text → internal characters, as APL hands names to the layer.
std::string in(const std::string& host) {
  std::string s;
  for (const char c : host) s.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(c))));
  return s;
}
std::string out(const std::string& internal) {
  std::string s;
  for (const char c : internal) s.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(c))));
  return s;
}

// The text nerror gives, back in host characters.
std::string last_error() {
  char buffer[512];
  std::int32_t n = 0;
  EXPECT_EQ(nerror(&n, buffer, sizeof buffer), 0);
  return out(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string file_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  std::string s;
  char chunk[4096];
  for (ssize_t r; (r = ::read(fd, chunk, sizeof chunk)) > 0;) s.append(chunk, static_cast<std::size_t>(r));
  ::close(fd);
  return s;
}

void put_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::int64_t position(std::int32_t tie) {
  const NativeTieTable* t = get_task_native_files();
  for (const NativeTie& slot : t->slots)
    if (slot.tie == tie) return ::lseek(slot.descriptor, 0, SEEK_CUR);
  return -2;
}

class NativeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zema_nf_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern + "/";
    ASSERT_EQ(initialise_native_file(), 0);
  }
  void TearDown() override {
    free_native_file();
    std::filesystem::remove_all(dir);
  }
  int create(const std::string& name, std::int32_t tie) {
    const std::string n = in(dir + name);
    return ncreate(n.data(), static_cast<std::int32_t>(n.size()), tie, 0644);
  }
  int tie_file(const std::string& name, std::int32_t tie, std::int32_t mode) {
    const std::string n = in(dir + name);
    return ntie(n.data(), static_cast<std::int32_t>(n.size()), tie, mode, 0);
  }
  int write(std::int32_t tie, std::string bytes, std::int64_t offset = -1, std::int32_t code = 0) {
    return nwrite(tie, code, offset, static_cast<std::int64_t>(bytes.size()), bytes.data());
  }
  // Reads into a buffer of exactly `room` bytes (so that the sanitizer sees
  // any access beyond it); `result` ← the bytes of the elements read.
  int read(std::int32_t tie, std::int64_t count, std::string& result, std::int64_t room = 4096,
           std::int32_t code = 0, std::int32_t bits = 8, std::int64_t offset = -1, std::int64_t* elements = nullptr) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(room));
    std::int64_t n = -7;
    const int rc = nread(&n, buffer.data(), room, tie, code, count, bits, offset);
    if (elements) *elements = n;
    result.clear();
    if (rc == 0) result.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>((n * bits + 7) / 8));
    return rc;
  }
  std::string dir;
};

TEST_F(NativeFiles, WritesAndReadsEveryByteValueExactly) {
  ASSERT_EQ(create("a.bin", 1), 0);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_EQ(write(1, all), 0);
  EXPECT_EQ(file_bytes(dir + "a.bin"), all);
  EXPECT_EQ(position(1), 256);
  std::string got;
  std::int64_t n = 0;
  ASSERT_EQ(read(1, -1, got, 4096, 0, 8, 0, &n), 0);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(got, all);
  EXPECT_EQ(position(1), 256);
  // Elements of 32 bits counted as such, from an offset.
  ASSERT_EQ(read(1, 2, got, 8, 0, 32, 4, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(got, all.substr(4, 8));
  EXPECT_EQ(position(1), 12);
}

TEST_F(NativeFiles, WriteOffsetsAppendAndExtendWithZeros) {
  ASSERT_EQ(create("w.bin", 1), 0);
  ASSERT_EQ(write(1, "abcdef"), 0);
  ASSERT_EQ(write(1, "XY", 1), 0);   // replace at 1
  ASSERT_EQ(write(1, "Z"), 0);       // on at the position after
  ASSERT_EQ(write(1, "end", -2), 0); // append
  EXPECT_EQ(file_bytes(dir + "w.bin"), "aXYZefend");
  ASSERT_EQ(write(1, "far", 12), 0);
  EXPECT_EQ(file_bytes(dir + "w.bin"), std::string("aXYZefend\0\0\0far", 15));
}

TEST_F(NativeFiles, Code4TranslatesBothWaysInPlace) {
  ASSERT_EQ(create("t.txt", 1), 0);
  const std::string host = "Hello, World? 123";
  ASSERT_EQ(write(1, in(host), -1, 4), 0);
  EXPECT_EQ(file_bytes(dir + "t.txt"), host);
  std::string got;
  ASSERT_EQ(read(1, -1, got, 100, 4, 8, 0), 0);
  EXPECT_EQ(got, in(host));
}

TEST_F(NativeFiles, ReadFailuresAndTheirPositions) {
  put_file(dir + "ten", "0123456789");
  put_file(dir + "empty", "");
  ASSERT_EQ(tie_file("ten", 1, 0), 0);
  ASSERT_EQ(tie_file("empty", 2, 0), 0);
  std::string got;
  ASSERT_EQ(read(1, 3, got), 0);
  ASSERT_EQ(position(1), 3);
  struct Case {
    std::int64_t count, room, offset;
    std::int32_t bits;
    int rc;
    const char* message;
  } cases[] = {
      {-1, 100, 10, 8, 68, "Insufficient data available"},  // offset at the end
      {-1, 100, 11, 8, 68, "Insufficient data available"},  // beyond it
      {5, 100, 7, 8, 68, "Insufficient data available"},    // too few bytes after the offset
      {8, 100, -1, 8, 68, "Insufficient data available"},   // too few after the position
      {-1, 100, 0, 32, 68, "Wrong number of bytes remain for data type requested"},
      {-1, 5, 0, 8, 4, nullptr},                            // the room is too small
      {200, 100, -1, 8, 4, nullptr},                        // the count does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " offset " << c.offset << " bits " << c.bits);
    EXPECT_EQ(read(1, c.count, got, c.room, 0, c.bits, c.offset), c.rc);
    if (c.message) {
      EXPECT_EQ(last_error(), c.message);
    }
    EXPECT_EQ(position(1), 3);
  }
  // An exact fit is no shortage of room; an empty file gives 0 elements.
  std::int64_t n = -1;
  ASSERT_EQ(read(1, -1, got, 10, 0, 8, 0, &n), 0);
  EXPECT_EQ(got, "0123456789");
  ASSERT_EQ(read(2, -1, got, 100, 0, 8, -1, &n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(NativeFiles, ModeRefusals) {
  put_file(dir + "f", "data");
  ASSERT_EQ(tie_file("f", 1, 0), 0);
  ASSERT_EQ(tie_file("f", 2, 1), 0);
  EXPECT_EQ(write(1, "x"), 68);
  EXPECT_EQ(last_error(), "File open for reading only");
  EXPECT_EQ(nresize(1, 0), 68);
  EXPECT_EQ(last_error(), "Resize not allowed - file open for reading only");
  std::string got;
  EXPECT_EQ(read(2, -1, got), 68);
  EXPECT_EQ(last_error(), "File open for writing only");
  EXPECT_EQ(file_bytes(dir + "f"), "data");
}

TEST_F(NativeFiles, Utf8ReadsWholeCharactersAcrossTheReadsCut) {
  // A, ⍳ (E2 8D B3), B: a count of 2 reads two bytes and cuts ⍳ after its lead.
  put_file(dir + "u", "A\xE2\x8D\xB3" "B");
  ASSERT_EQ(tie_file("u", 1, 0), 0);
  std::string got;
  std::int64_t n = 0;
  ASSERT_EQ(read(1, 2, got, 4, 8, 8, -1, &n), 0);  // room = count + the reserve
  EXPECT_EQ(n, 2);
  const std::string a_iota{static_cast<char>(convert_from_unicode('A')), static_cast<char>(convert_from_unicode(0x2373))};
  EXPECT_EQ(got, a_iota);
  EXPECT_EQ(position(1), 4);
  ASSERT_EQ(read(1, 1, got, 3, 8), 0);
  EXPECT_EQ(got, std::string(1, static_cast<char>(convert_from_unicode('B'))));
  // Without room for the reserve the read does not start.
  EXPECT_EQ(read(1, 2, got, 3, 8, 8, 0), 4);
  EXPECT_EQ(position(1), 5);
}

TEST_F(NativeFiles, Utf8InvalidInputBecomesQuestionMarks) {
  const char q = static_cast<char>(convert_from_unicode('?'));
  const char a = static_cast<char>(convert_from_unicode('A'));
  const char e_acute = static_cast<char>(convert_from_unicode(0xE9));
  struct Case {
    const char* name;
    std::string bytes, chars;
  } cases[] = {
      {"4-byte sequence", "\xF0\x9F\x98\x80", std::string(4, q)},
      {"stray continuation", "\x80" "A", {q, a}},
      {"lead without continuation", "\xC3" "A", {q, a}},
      {"overlong", "\xC0\x81", {q, q}},
      {"surrogate", "\xED\xA0\x80", {q, q, q}},
      {"2-byte sequence", "\xC3\xA9", {e_acute}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(dir + "bad", c.bytes);
    ASSERT_EQ(tie_file("bad", 1, 0), 0);
    std::string got;
    std::int64_t n = 0;
    ASSERT_EQ(read(1, -1, got, 64, 8, 8, -1, &n), 0);
    EXPECT_EQ(got, c.chars);
    ASSERT_EQ(nuntie(1), 0);
  }
}

TEST_F(NativeFiles, Utf8CharacterCutByTheEndOfTheFileFailsTheRead) {
  // The lead of ⍳ and one continuation, then the end: the byte the read
  // goes back for is not there, for a whole-file and a counted read alike.
  put_file(dir + "cut", "A\xE2\x8D");
  ASSERT_EQ(tie_file("cut", 1, 0), 0);
  for (const std::int64_t count : {std::int64_t(-1), std::int64_t(2)}) {
    SCOPED_TRACE(count);
    std::string got;
    EXPECT_EQ(read(1, count, got, 64, 8, 8, 0), 68);
    EXPECT_EQ(last_error(), "Problem reading from file");
  }
  std::string got;
  ASSERT_EQ(read(1, 1, got, 64, 8, 8, 0), 0);
  EXPECT_EQ(got, in("A"));
}

// Random texts of whole characters (ASCII, 2- and 3-byte), 4-byte
// sequences and stray continuation bytes, cut at every byte: a file that
// ends inside a 2- or 3-byte character fails both a whole-file read and a
// read of one character more than it holds whole, with the host-error
// text; any other file reads back, whole or by its count of characters,
// as the characters its pieces make ("?" for each byte of the others).
class Utf8ReadSweep : public NativeFiles {};

TEST_F(Utf8ReadSweep, EveryCutOfRandomTexts) {
  struct Piece {
    std::string bytes;
    std::u32string chars;  // U'?' for each byte that is no character
    bool may_be_cut;       // a cut inside it leaves a character short
  };
  const Piece pieces[] = {
      {"A", U"A", false},
      {"\xC3\xA9", U"\u00E9", true},
      {"\xE2\x8D\xB3", U"\u2373", true},
      {"\xF0\x9F\x98\x80", U"????", false},
      {"\x80", U"?", false},
  };
  const int rounds = test::campaign_rounds("ZEMA_UTF8_SWEEP", 30, 4000);
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < rounds; ++round) {
    std::vector<int> chosen(1 + next() % 8);
    for (int& c : chosen) c = int(next() % std::size(pieces));
    std::string whole;
    for (const int c : chosen) whole += pieces[c].bytes;
    for (std::size_t cut = 1; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "round " << round << " cut " << cut);
      // The characters before the cut, and whether it falls inside one.
      std::string expected;
      bool short_char = false;
      std::size_t at = 0;
      for (const int c : chosen) {
        const Piece& p = pieces[c];
        if (at + p.bytes.size() <= cut) {
          for (const char32_t ch : p.chars) expected.push_back(static_cast<char>(convert_from_unicode(ch)));
        } else if (at < cut) {
          if (p.may_be_cut) short_char = true;
          else expected.append(cut - at, static_cast<char>(convert_from_unicode(U'?')));
        }
        at += p.bytes.size();
      }
      put_file(dir + "sweep", whole.substr(0, cut));
      ASSERT_EQ(tie_file("sweep", 1, 0), 0);
      std::string got;
      const std::int64_t count = std::int64_t(expected.size()) + (short_char ? 1 : 0);
      if (short_char) {
        EXPECT_EQ(read(1, -1, got, 64, 8, 8, 0), 68);
        EXPECT_EQ(last_error(), "Problem reading from file");
        EXPECT_EQ(read(1, count, got, 64, 8, 8, 0), 68);
      } else {
        std::int64_t n = -1;
        ASSERT_EQ(read(1, -1, got, 64, 8, 8, 0, &n), 0);
        EXPECT_EQ(got, expected);
        if (count > 0) {
          ASSERT_EQ(read(1, count, got, 64, 8, 8, 0), 0);
          EXPECT_EQ(got, expected);
        }
      }
      ASSERT_EQ(nuntie(1), 0);
    }
  }
}

TEST_F(NativeFiles, Utf8CountedReadGivesBackABytePastTheCount) {
  // One character wanted: the lead C3 asks for one more byte, which is "A",
  // no continuation; the lead alone is the character and "A" stays unread.
  put_file(dir + "c", "\xC3" "AB");
  ASSERT_EQ(tie_file("c", 1, 0), 0);
  std::string got;
  ASSERT_EQ(read(1, 1, got, 3, 8), 0);
  EXPECT_EQ(got, std::string(1, static_cast<char>(convert_from_unicode('?'))));
  EXPECT_EQ(position(1), 1);
  ASSERT_EQ(read(1, 2, got, 4, 8), 0);
  EXPECT_EQ(got, in("AB"));
}

TEST_F(NativeFiles, Utf8WholeFileFillingTheRoomAsksForMore) {
  put_file(dir + "big", std::string(100, 'x'));
  ASSERT_EQ(tie_file("big", 1, 0), 0);
  std::string got;
  EXPECT_EQ(read(1, -1, got, 50, 8), 4);
  EXPECT_EQ(position(1), 0);
  std::int64_t n = 0;
  ASSERT_EQ(read(1, -1, got, 102, 8, 8, -1, &n), 0);
  EXPECT_EQ(n, 100);
}

TEST_F(NativeFiles, UntiedNumbersAreRefused) {
  std::string got;
  std::int64_t size = 0;
  for (const std::int32_t tie : {0, 9, -3}) {
    SCOPED_TRACE(tie);
    EXPECT_EQ(read(tie, -1, got), 68);
    EXPECT_EQ(last_error(), "Invalid tie number");
    EXPECT_EQ(write(tie, "x"), 68);
    EXPECT_EQ(nsize(&size, tie), 68);
    EXPECT_EQ(nresize(tie, 3), 68);
    EXPECT_EQ(nlock(tie, 2, -1, 0, 0), 68);
    EXPECT_EQ(last_error(), "Invalid tie number");
    *get_task_native_errno() = 0;
    EXPECT_EQ(nuntie(tie), 0);
    EXPECT_EQ(last_error(), "Invalid tie number");
  }
}

TEST_F(NativeFiles, TieLimitsNumbersAndNextTie) {
  EXPECT_EQ(nget_next_tie(), 1);
  EXPECT_EQ(last_error(), "No error message available");
  ASSERT_EQ(create("f", 3), 0);
  ASSERT_EQ(tie_file("f", 7, 2), 0);
  EXPECT_EQ(nget_next_tie(), 8);
  ASSERT_EQ(nuntie(7), 0);
  EXPECT_EQ(nget_next_tie(), 4);
  EXPECT_EQ(create("g", 3), 68);
  EXPECT_EQ(last_error(), "Duplicate tie number");
  EXPECT_FALSE(std::filesystem::exists(dir + "g"));  // nothing created either
  for (int t = 4; t <= 52; ++t) ASSERT_EQ(tie_file("f", t == 52 ? 2147483647 : -t, 0), 0) << t;
  EXPECT_EQ(tie_file("f", 60, 0), 68);
  EXPECT_EQ(last_error(), "Too many tied files");
  // The largest number in use is the largest there is: the lowest free one.
  EXPECT_EQ(nget_next_tie(), 1);
  nuntie_all();
  EXPECT_EQ(last_error(), "No error message available");
  ASSERT_EQ(tie_file("f", -4, 0), 0);
  EXPECT_EQ(nget_next_tie(), 1);
}

TEST_F(NativeFiles, LongNamesAreRefusedCleanly) {
  const std::string name = in(dir + std::string(5000, 'n'));
  const auto len = static_cast<std::int32_t>(name.size());
  EXPECT_EQ(ncreate(name.data(), len, 1, 0644), 68);
  EXPECT_EQ(last_error(), "Can't form pathname");
  EXPECT_EQ(ntie(name.data(), len, 1, 0, 0), 68);
  EXPECT_EQ(last_error(), "Can't form pathname");
  EXPECT_EQ(nerase(name.data(), len, 0), 68);
  EXPECT_EQ(last_error(), "Out of system memory");
  const std::string short_name = in(dir + "s");
  EXPECT_EQ(nrename(short_name.data(), 1 + static_cast<std::int32_t>(dir.size()), name.data(), len, 0), 68);
  EXPECT_EQ(last_error(), "Out of system memory");
  char buffer[8];
  std::int32_t tl = 0, cl = 0;
  EXPECT_EQ(nreadtype(name.data(), len, 0, buffer, &tl, &cl, sizeof buffer), 68);
  EXPECT_EQ(nnums(&tl, reinterpret_cast<std::int32_t*>(buffer), sizeof buffer), 0);
  EXPECT_EQ(tl, 0);
  // The longest name that forms a path.
  std::string path;
  const std::string at_limit = in("/" + std::string(kNativeNameLimit - 1, 'x'));
  EXPECT_TRUE(get_pathname(at_limit.data(), kNativeNameLimit, nullptr, path));
  EXPECT_EQ(path.size(), static_cast<std::size_t>(kNativeNameLimit));
}

TEST_F(NativeFiles, LibraryNumbersChooseDirectories) {
  std::vector<std::uint8_t> mount(10 * 260, 0x20);
  const std::string row3 = in("/data/lib3");
  std::memcpy(mount.data() + 3 * 260 + 2, row3.data(), row3.size());  // blanks around it
  std::string path;
  const auto path_of = [&](const std::string& host) {
    const std::string n = in(host);
    EXPECT_TRUE(get_pathname(n.data(), static_cast<std::int32_t>(n.size()), mount.data(), path)) << host;
    return path;
  };
  char lib0[516], lib12[516];
  library_to_path(0, mount.data(), lib0);
  library_to_path(12, nullptr, lib12);
  EXPECT_EQ(path_of("3 file.txt"), "/data/lib3/file.txt");
  EXPECT_EQ(path_of("3\t file.txt"), "/data/lib3/file.txt");
  EXPECT_EQ(path_of("3file.txt"), std::string(lib0) + "3file.txt");
  EXPECT_EQ(path_of("12 f"), std::string(lib12) + "f");
  EXPECT_EQ(path_of("/abs/name"), "/abs/name");
  EXPECT_EQ(path_of("rel/name"), "rel/name");
  EXPECT_EQ(path_of("3 "), std::string(lib0) + "3 ");  // nothing after the blank: no library
  const std::string up = std::string(1, static_cast<char>(0x59)) + in("/abs/x");
  ASSERT_TRUE(get_pathname(up.data(), static_cast<std::int32_t>(up.size()), nullptr, path));
  EXPECT_EQ(path, "/abs/x");
  EXPECT_FALSE(get_pathname("", 0, nullptr, path));
}

TEST_F(NativeFiles, TwoTiesOfOneFileEraseAndRename) {
  ASSERT_EQ(create("one", 1), 0);
  ASSERT_EQ(write(1, "abcdef"), 0);
  ASSERT_EQ(tie_file("one", 2, 2), 0);
  ASSERT_EQ(create("other", 3), 0);
  std::string got;
  ASSERT_EQ(read(2, 2, got), 0);
  const std::string new_name = in(dir + "renamed");
  ASSERT_EQ(nrename(nullptr, 0, new_name.data(), static_cast<std::int32_t>(new_name.size()), 2), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "one"));
  EXPECT_EQ(file_bytes(dir + "renamed"), "abcdef");
  EXPECT_EQ(position(2), 2);  // the tie kept its position
  std::int32_t rows = 0, columns = 0;
  std::vector<char> names(1000);
  ASSERT_EQ(nnames(&rows, &columns, names.data(), static_cast<std::int64_t>(names.size())), 0);
  ASSERT_EQ(rows, 3);
  const std::string renamed = dir + "renamed", other = dir + "other";
  ASSERT_EQ(columns, static_cast<std::int32_t>(renamed.size()));
  const std::string matrix = out(std::string(names.data(), static_cast<std::size_t>(rows * columns)));
  EXPECT_EQ(matrix, renamed + renamed + other + std::string(renamed.size() - other.size(), ' '));
  EXPECT_EQ(nnames(&rows, &columns, names.data(), 3 * static_cast<std::int64_t>(renamed.size()) - 1), 4);
  // Both ties still reach the file.
  ASSERT_EQ(write(1, "Z", 0), 0);
  ASSERT_EQ(read(2, 1, got, 10, 0, 8, 0), 0);
  EXPECT_EQ(got, "Z");
  // A tie that names another file refuses the erase; by name both ties go.
  const std::string renamed_name = in(renamed);
  EXPECT_EQ(nerase(renamed_name.data(), static_cast<std::int32_t>(renamed_name.size()), 3), 68);
  EXPECT_EQ(last_error(), "File name does not match tie number");
  ASSERT_EQ(nerase(renamed_name.data(), static_cast<std::int32_t>(renamed_name.size()), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(renamed));
  std::int32_t nums[4];
  std::int32_t count = 0;
  ASSERT_EQ(nnums(&count, nums, sizeof nums), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(nums[0], 3);
  EXPECT_EQ(nnums(&count, nums, 4), 4);  // exactly four bytes per tie is too few
  // Erasing a file that is gone reports the host's error.
  EXPECT_EQ(nerase(renamed_name.data(), static_cast<std::int32_t>(renamed_name.size()), 0), 68);
  EXPECT_EQ(in(last_error()), error_text(ENOENT));
}

TEST_F(NativeFiles, MissingFileAndRenameFailuresKeepTheHostError) {
  EXPECT_EQ(tie_file("nothing", 1, 0), 68);
  EXPECT_EQ(in(last_error()), error_text(ENOENT));
  char small[4];
  std::int32_t n = 0;
  EXPECT_EQ(nerror(&n, small, sizeof small), 4);
  const std::string a = in(dir + "nothing"), b = in(dir + "else");
  EXPECT_EQ(nrename(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()), 0), 68);
  EXPECT_EQ(in(last_error()), error_text(ENOENT));
  // A success leaves the last failure in place.
  ASSERT_EQ(create("x", 1), 0);
  EXPECT_EQ(in(last_error()), error_text(ENOENT));
}

TEST_F(NativeFiles, SizeAndResizeKeepThePosition) {
  ASSERT_EQ(create("r", 1), 0);
  ASSERT_EQ(write(1, "0123456789"), 0);
  ASSERT_EQ(write(1, "", 4), 0);  // position 4
  std::int64_t size = 0;
  ASSERT_EQ(nsize(&size, 1), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(position(1), 4);
  ASSERT_EQ(nresize(1, 10), 0);
  ASSERT_EQ(nresize(1, 2510), 0);
  EXPECT_EQ(position(1), 4);
  EXPECT_EQ(file_bytes(dir + "r"), "0123456789" + std::string(2500, '\0'));
  ASSERT_EQ(nresize(1, 2), 0);
  EXPECT_EQ(file_bytes(dir + "r"), "01");
  EXPECT_EQ(position(1), 2);
  EXPECT_EQ(nresize(1, -1), 68);
  EXPECT_EQ(in(last_error()), error_text(EINVAL));
}

TEST_F(NativeFiles, TypeAndCreatorAreEmpty) {
  ASSERT_EQ(create("t", 1), 0);
  char buffer[3] = {'x', 'x', 'x'};
  std::int32_t tl = 9, cl = 9;
  EXPECT_EQ(nreadtype(nullptr, 0, 1, buffer, &tl, &cl, 2), 4);
  ASSERT_EQ(nreadtype(nullptr, 0, 1, buffer, &tl, &cl, 3), 0);
  EXPECT_EQ(tl, 0);
  EXPECT_EQ(cl, 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(ntype(nullptr, 0, 1, "TEXT", 4, "ttxt", 4), 0);
  EXPECT_EQ(ntype(nullptr, 0, 5, "TEXT", 4, "ttxt", 4), 68);
  EXPECT_EQ(last_error(), "Invalid tie number");
}

TEST_F(NativeFiles, SparseFileBeyond2GiB) {
  ASSERT_EQ(create("sparse", 1), 0);
  constexpr std::int64_t kSize = (std::int64_t{5} << 30) / 2;  // 2.5 GiB
  constexpr std::int64_t kAt = (std::int64_t{1} << 31) + 1000;
  {
    const int fd = ::open((dir + "sparse").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
  }
  std::int64_t size = 0;
  ASSERT_EQ(nsize(&size, 1), 0);
  EXPECT_EQ(size, kSize);
  ASSERT_EQ(write(1, "high", kAt), 0);
  EXPECT_EQ(position(1), kAt + 4);
  std::string got;
  ASSERT_EQ(read(1, 6, got, 16, 0, 8, kAt - 1), 0);
  EXPECT_EQ(got, std::string("\0high\0", 6));
  EXPECT_EQ(position(1), kAt + 5);
  // The test's own read sees the bytes where they were written.
  const int fd = ::open((dir + "sparse").c_str(), O_RDONLY);
  char own[4];
  ASSERT_EQ(::pread(fd, own, 4, kAt), 4);
  ::close(fd);
  EXPECT_EQ(std::string(own, 4), "high");
  // Appending, the end beyond 2 GiB; the whole rest from beyond 2³¹.
  ASSERT_EQ(write(1, "tail", -2), 0);
  ASSERT_EQ(read(1, -1, got, 16, 0, 8, kSize), 0);
  EXPECT_EQ(got, "tail");
  EXPECT_EQ(read(1, 1, got, 16, 0, 8, kSize + 4), 68);
  EXPECT_EQ(last_error(), "Insufficient data available");
  // Locks and shrinking reach past 2³¹ too.
  EXPECT_EQ(nlock(1, 2, 10, kAt, 0), 0);
  ASSERT_EQ(nresize(1, kAt + 2), 0);
  ASSERT_EQ(nsize(&size, 1), 0);
  EXPECT_EQ(size, kAt + 2);
  // The two-word seek carries the high word.
  const NativeTieTable* t = get_task_native_files();
  std::int32_t high = 0;
  EXPECT_EQ(our_lseek64(t->slots[0].descriptor, &high, 0x80000000u + 7, SEEK_SET), 0x80000007);
  EXPECT_EQ(high, 0);
  high = 1;
  EXPECT_EQ(our_lseek64(t->slots[0].descriptor, &high, 5, SEEK_SET), 5);
  EXPECT_EQ(high, 1);
}

// ---- locks ----

// A child process holding an exclusive lock on a file.
using LockHolder = test::ChildLockHolder;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(NativeFiles, LockHeldByAnotherProcess) {
  ASSERT_EQ(create("locked", 1), 0);
  ASSERT_EQ(write(1, "0123456789"), 0);
  LockHolder holder(dir + "locked");

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nlock(1, 2, -1, 0, 0), 68);
  EXPECT_LT(seconds_since(start), 0.3);
  EXPECT_EQ(last_error(), "File segment locked by another user");

  *get_task_native_errno() = 0;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(nlock(1, 1, 4, 2, 500), 68);
  const double waited = seconds_since(start);
  std::printf("timed lock of 500 ms failed after %.3f s\n", waited);
  EXPECT_GT(waited, 0.3);
  EXPECT_LT(waited, 5.0);
  EXPECT_EQ(last_error(), "File segment locked by another user");

  // With no limit the wait ends when the holder lets go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.release();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(nlock(1, 2, -1, 0, -1), 0);
  const double blocked = seconds_since(start);
  releaser.join();
  std::printf("unlimited lock granted after %.3f s\n", blocked);
  EXPECT_GT(blocked, 0.2);
  EXPECT_LT(blocked, 5.0);
  EXPECT_EQ(nlock(1, 0, -1, 0, 0), 0);
}

// A range the host refuses (one starting before the file) is named as such.
TEST_F(NativeFiles, RefusedLockRangeHasItsText) {
  ASSERT_EQ(create("ranges", 1), 0);
  EXPECT_EQ(nlock(1, 2, 10, -5, 0), 68);
  EXPECT_EQ(last_error(), "Invalid lock range");
  EXPECT_EQ(nlock(1, 2, 10, 0, 0), 0);
}

// Whether another process gets lock `type` (F_RDLCK or F_WRLCK) on
// `length` bytes from `start` of the file at `path` (a length of 0: to the
// end and beyond): a forked child opens the file itself and tries once.
bool other_process_gets(const std::string& path, short type, off_t start, off_t length) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two ties of one file, and two tasks of this process, are one owner: each
// takes and changes the locks the other took.
TEST_F(NativeFiles, LocksBelongToTheProcess) {
  ASSERT_EQ(create("shared", 1), 0);
  ASSERT_EQ(tie_file("shared", 2, 2), 0);
  ASSERT_EQ(nlock(1, 2, 10, 0, 0), 0);
  EXPECT_EQ(nlock(2, 2, 10, 0, 0), 0);
  EXPECT_EQ(nlock(2, 1, 1, 9, 0), 0);
  EXPECT_EQ(nlock(1, 2, -1, 0, 0), 0);
  // Another task (a thread of its own, with its own table) too.
  int other = -1;
  const std::string n = in(dir + "shared");
  std::thread task([&] {
    if (ntie(n.data(), static_cast<std::int32_t>(n.size()), 1, 2, 0) == 0) other = nlock(1, 2, -1, 0, 0);
    free_native_file();
  });
  task.join();
  EXPECT_EQ(other, 0);
  // The other task's untie left the process's lock, which keeps other
  // processes out.
  EXPECT_FALSE(other_process_gets(dir + "shared", F_RDLCK, 0, 1));
}

// The process's locks on a file last while any of its ties of the file is
// open: closing one tie, or any other descriptor of the file, leaves them;
// a rename keeps them; closing the last tie lets them go.
TEST_F(NativeFiles, ClosingOneTieLeavesTheLocks) {
  const std::string path = dir + "kept";
  ASSERT_EQ(create("kept", 1), 0);
  ASSERT_EQ(tie_file("kept", 2, 0), 0);
  ASSERT_EQ(tie_file("kept", 3, 2), 0);
  ASSERT_EQ(nlock(1, 2, -1, 0, 0), 0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK, 0, 1));
  const int own = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(own, 0);
  ::close(own);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK, 0, 1));
  ASSERT_EQ(nuntie(1), 0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK, 0, 1));
  const std::string moved = in(dir + "moved");
  ASSERT_EQ(nrename(nullptr, 0, moved.data(), static_cast<std::int32_t>(moved.size()), 3), 0);
  EXPECT_FALSE(other_process_gets(dir + "moved", F_RDLCK, 0, 1));
  ASSERT_EQ(nuntie(2), 0);
  EXPECT_FALSE(other_process_gets(dir + "moved", F_RDLCK, 0, 1));
  ASSERT_EQ(nuntie(3), 0);
  EXPECT_TRUE(other_process_gets(dir + "moved", F_WRLCK, 0, 0));
  // Erasing the file unties its ties, and they take the locks with them.
  ASSERT_EQ(create("erased", 4), 0);
  ASSERT_EQ(tie_file("erased", 5, 2), 0);
  ASSERT_EQ(nlock(5, 2, -1, 0, 0), 0);
  const int survivor = ::open((dir + "erased").c_str(), O_RDWR);
  ASSERT_GE(survivor, 0);
  const std::string erased = in(dir + "erased");
  ASSERT_EQ(nerase(erased.data(), static_cast<std::int32_t>(erased.size()), 0), 0);
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(survivor, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_UNLCK);
  ::close(survivor);
}

// What another process may lock after each of the process's lock calls,
// which go through two ties of the file in turn: ranges, the lock kinds,
// unlocking part of a range, and a lock to the end of the file and beyond.
TEST_F(NativeFiles, LockRangesAndKindsAsAnotherProcessSeesThem) {
  struct Probe {
    short type;
    off_t start, length;
    bool granted;
  };
  struct Step {
    std::int32_t tie, type;
    std::int64_t length, start;
    std::vector<Probe> probes;
  };
  const std::vector<Step> steps = {
      {1, 2, 10, 0, {{F_RDLCK, 0, 1, false}, {F_RDLCK, 9, 1, false}, {F_WRLCK, 10, 5, true}}},
      {2, 1, 5, 0, {{F_RDLCK, 0, 5, true}, {F_WRLCK, 0, 5, false}, {F_RDLCK, 5, 5, false}}},
      {2, 0, 3, 5, {{F_WRLCK, 5, 3, true}, {F_RDLCK, 8, 2, false}, {F_WRLCK, 4, 1, false}}},
      {1, 2, -1, 100, {{F_WRLCK, 50, 10, true}, {F_RDLCK, 100, 1, false}, {F_RDLCK, 1000000, 1, false}}},
      {2, 1, -1, 100, {{F_RDLCK, 1000000, 1, true}, {F_WRLCK, 1000000, 1, false}}},
      {1, 0, -1, 0, {{F_WRLCK, 0, 0, true}}},
  };
  ASSERT_EQ(create("ranges", 1), 0);
  ASSERT_EQ(write(1, std::string(200, 'x')), 0);
  ASSERT_EQ(tie_file("ranges", 2, 2), 0);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(nlock(s.tie, s.type, s.length, s.start, 0), 0);
    for (const Probe& p : s.probes) {
      SCOPED_TRACE(testing::Message() << "probe " << p.type << " " << p.start << "+" << p.length);
      EXPECT_EQ(other_process_gets(dir + "ranges", p.type, p.start, p.length), p.granted);
    }
  }
  // A shared lock needs a tie that reads, an exclusive one a tie that
  // writes, as a record lock does on its descriptor.
  ASSERT_EQ(tie_file("ranges", 3, 0), 0);
  ASSERT_EQ(tie_file("ranges", 4, 1), 0);
  EXPECT_EQ(nlock(3, 2, 1, 0, 0), 68);
  EXPECT_EQ(last_error(), "Lock not granted");
  EXPECT_EQ(nlock(4, 1, 1, 0, 0), 68);
  EXPECT_EQ(last_error(), "Lock not granted");
  EXPECT_EQ(nlock(3, 1, 1, 0, 0), 0);
  EXPECT_EQ(nlock(4, 2, 1, 0, 0), 0);
  EXPECT_EQ(nlock(3, 0, 1, 0, 0), 0);
  EXPECT_TRUE(other_process_gets(dir + "ranges", F_WRLCK, 0, 0));
}

std::atomic<int> ticks{0};
void count_tick(int) { ticks.fetch_add(1, std::memory_order_relaxed); }

TEST_F(NativeFiles, ATimedLockLeavesTheAlarmTickRunning) {
  ASSERT_EQ(create("ticked", 1), 0);
  LockHolder holder(dir + "ticked");
  struct sigaction tick{}, saved{};
  tick.sa_handler = count_tick;
  tick.sa_flags = SA_RESTART;
  sigemptyset(&tick.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &tick, &saved), 0);
  itimerval every_20ms{{0, 20000}, {0, 20000}}, off{};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_20ms, nullptr), 0);
  ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nlock(1, 2, -1, 0, 400), 68);
  const double waited = seconds_since(start);
  const int during = ticks.load();
  struct sigaction now{};
  ::sigaction(SIGALRM, nullptr, &now);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &saved, nullptr);
  std::printf("%d ticks of 20 ms during a lock wait of %.3f s\n", during, waited);
  EXPECT_GT(waited, 0.2);
  EXPECT_LT(waited, 5.0);
  EXPECT_GE(during, 5);  // the tick went on during the wait
  EXPECT_EQ(now.sa_handler, &count_tick);
  EXPECT_EQ(last_error(), "File segment locked by another user");
}

TEST_F(NativeFiles, AShortReadIsNotTheEndOfTheFile) {
  // A pipe hands over what has been written so far: the read goes on
  // until the count has come or the writer has closed it.
  const std::string fifo = dir + "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(::write(fd, "defg", 4), 4);
    ::close(fd);
  });
  const int rc = tie_file("fifo", 1, 0);
  std::string got;
  const int read_rc = rc == 0 ? read(1, 6, got) : rc;
  writer.join();
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(read_rc, 0);
  EXPECT_EQ(got, "abcdef");
  ASSERT_EQ(read(1, 1, got), 0);
  EXPECT_EQ(got, "g");
  EXPECT_EQ(read(1, 1, got), 68);
  EXPECT_EQ(last_error(), "Insufficient data available");
}

// A file's size is where a seek to its end lands, as for a device whose
// inode records no size; a descriptor that cannot seek there fails the size
// and a read at an offset with the host's error, not with a size of 0.
TEST_F(NativeFiles, SizesComeFromASeekToTheEnd) {
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::int32_t mode;
    int error;
  };
  const Case cases[] = {{dir + "fifo", 2, ESPIPE}, {"/proc/self/status", 0, EINVAL}};
  std::int32_t tie = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string n = in(c.path);
    ++tie;
    ASSERT_EQ(ntie(n.data(), static_cast<std::int32_t>(n.size()), tie, c.mode, 0), 0);
    std::int64_t size = -7;
    EXPECT_EQ(nsize(&size, tie), 68);
    EXPECT_EQ(in(last_error()), error_text(c.error));
    *get_task_native_errno() = 0;
    std::string got;
    EXPECT_EQ(read(tie, 1, got, 16, 0, 8, 0), 68);
    EXPECT_EQ(in(last_error()), error_text(c.error));
    if (c.mode == 0) continue;
    *get_task_native_errno() = 0;
    EXPECT_EQ(nresize(tie, 10), 68);
    EXPECT_EQ(in(last_error()), error_text(c.error));
  }
}

// A write the host takes only in part fails there ("Problem writing to
// file" when the host gives no reason) and tries no more: past the
// process's file-size limit a second write would draw SIGXFSZ, which ends
// the process. A forked child runs under a limit of 1024 bytes.
TEST_F(NativeFiles, AShortWriteFailsWithoutWritingAgain) {
  ASSERT_EQ(create("limited", 1), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    const std::string bytes(2000, 'x');
    if (write(1, bytes) != 68) ::_exit(11);
    if (last_error() != "Problem writing to file") ::_exit(12);
    ::_exit(file_bytes(dir + "limited").size() == 1024 ? 0 : 13);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
}

// A task whose attention the test raises.
using AttentionTask = test::AttentionTask;

TEST_F(NativeFiles, AnAttentionEndsALockWait) {
  ASSERT_EQ(create("waited", 1), 0);
  LockHolder holder(dir + "waited");
  AttentionTask task;
  APLTask* saved = find_my_task();
  set_current_apl_task(&task);
  for (const std::int32_t timeout : {-1, 60000}) {
    SCOPED_TRACE(timeout);
    std::thread attention([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      task.attnPending = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nlock(1, 2, -1, 0, timeout), 120);
    const double waited = seconds_since(start);
    attention.join();
    EXPECT_GT(waited, 0.1);
    EXPECT_LT(waited, 5.0);
    EXPECT_FALSE(task.attnPending);  // taken
  }
  set_current_apl_task(saved);
}

TEST_F(NativeFiles, UntieAllClosesEveryDescriptor) {
  ASSERT_EQ(create("a", 1), 0);
  ASSERT_EQ(create("b", 2), 0);
  const int fd = get_task_native_files()->slots[0].descriptor;
  EXPECT_EQ(nuntie(9), 0);
  nuntie_all();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
  EXPECT_EQ(last_error(), "No error message available");
  std::int32_t nums[2], count = 5;
  ASSERT_EQ(nnums(&count, nums, sizeof nums), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace native_files_test
}  // namespace zema
