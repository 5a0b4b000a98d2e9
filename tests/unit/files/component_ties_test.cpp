// ⎕F ties: creating without harming an existing file, tying with the
// access of the tying user, the table's limits and texts, untying, erasing
// and renaming tied files, and two tasks of one process kept apart by
// exclusive ties.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/component_format.h"
#include "files/component_locks.h"
#include "files/component_space.h"
#include "files/component_ties.h"
#include "host/charset.h"
#include "host/services.h"

namespace zema {
namespace component_ties_test {
namespace {

namespace fs = std::filesystem;

// Whether another process could take the write lock on the whole of `path`.
bool other_process_can_lock(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const std::string& internal) { return internal_to_utf8(internal); }

// An integer array image of `shape` (rank 1 or 2) and `values` in host order.
std::vector<std::uint8_t> int_image(std::uint32_t rows, std::uint32_t columns, const std::vector<std::uint32_t>& values) {
  std::vector<std::uint32_t> words = {0, std::uint32_t(20 + 4 * values.size()), amat::kIntegerMatrix, rows, columns};
  words.insert(words.end(), values.begin(), values.end());
  std::vector<std::uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// An access-matrix image as the store keeps it: big-endian words, the
// rows (user, AccessCode[, passnumber]).
std::vector<std::uint8_t> matrix_image(std::uint32_t rows, std::uint32_t columns,
                                       const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> bytes(20 + 4 * values.size());
  put_be32(bytes, amat::kSize, std::uint32_t(bytes.size()));
  put_be32(bytes, amat::kTypeRank, amat::kIntegerMatrix);
  put_be32(bytes, amat::kRows, rows);
  put_be32(bytes, amat::kColumns, columns);
  for (std::size_t i = 0; i < values.size(); ++i) put_be32(bytes, amat::kData + 4 * i, values[i]);
  return bytes;
}

class ComponentTies : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zema_ties_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    comp_untie_all(table_);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
  std::string name(const std::string& leaf) const { return utf8_to_internal(path(leaf)); }
  ComponentTie& slot(std::int32_t tie) { return table_.slots[find_comp_tie(table_, tie)]; }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }
  void expect_sound(const std::string& p, std::uint64_t components) {
    const ComponentCheckReport report = check_component_file(p);
    for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
    EXPECT_TRUE(report.sound());
    EXPECT_EQ(report.components, components);
  }
  // Appends one small component through tie `tie`'s descriptor.
  void append_through(std::int32_t tie) {
    ComponentFile store;
    ASSERT_EQ(store.attach(slot(tie).descriptor, true), kComponentOk);
    ASSERT_EQ(store.append(int_image(1, 2, {7, 8})), kComponentOk);
    store.close();
  }

  fs::path dir_;
  ComponentTieTable table_;
};

TEST_F(ComponentTies, CreateTiesExclusivelyAndUntieClosesEverything) {
  ASSERT_EQ(comp_create(table_, name("a.aqf"), 3, 1000), kComponentOk);
  EXPECT_EQ(entries(), std::vector<std::string>{"a.aqf"});  // no temporary left
  EXPECT_TRUE(slot(3).exclusive);
  EXPECT_EQ(slot(3).passnumber, 0);
  EXPECT_EQ(slot(3).path, path("a.aqf"));
  EXPECT_FALSE(other_process_can_lock(path("a.aqf")));
  append_through(3);
  EXPECT_EQ(comp_nums(table_), std::vector<std::int32_t>{3});
  EXPECT_EQ(comp_names(table_), std::vector<std::string>{name("a.aqf")});
  EXPECT_EQ(comp_get_next_tie(table_), 4);
  EXPECT_GT(comp_physical_size(table_, 3), 1536);

  ASSERT_EQ(comp_untie(table_, 3), kComponentOk);
  EXPECT_EQ(find_comp_tie(table_, 3), -1);
  EXPECT_EQ(afl_registered_descriptors(path("a.aqf").c_str()), 0);
  EXPECT_TRUE(other_process_can_lock(path("a.aqf")));
  EXPECT_EQ(comp_untie(table_, 3), kComponentOk);  // not tied: nothing to do
  EXPECT_EQ(comp_get_next_tie(table_), 1);
  expect_sound(path("a.aqf"), 1);
}

TEST_F(ComponentTies, CreateNeverHarmsAnExistingFile) {
  {
    std::ofstream(path("plain.aqf"), std::ios::binary) << "precious bytes";
  }
  EXPECT_EQ(comp_create(table_, name("plain.aqf"), 1, 1000), kFileInExistence);
  EXPECT_EQ(slurp(path("plain.aqf")), "precious bytes");
  EXPECT_EQ(find_comp_tie(table_, 1), -1);

  // A store tied by this very task: a second create neither empties it nor
  // drops the first tie's lock.
  ASSERT_EQ(comp_create(table_, name("s.aqf"), 1, 1000), kComponentOk);
  append_through(1);
  const std::string before = slurp(path("s.aqf"));
  EXPECT_EQ(comp_create(table_, name("s.aqf"), 2, 1000), kFileInExistence);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(EEXIST)));
  EXPECT_EQ(slurp(path("s.aqf")), before);
  EXPECT_FALSE(other_process_can_lock(path("s.aqf")));
  EXPECT_EQ(afl_registered_descriptors(path("s.aqf").c_str()), 1);
  EXPECT_EQ(entries().size(), 2u);  // plain.aqf and s.aqf, no temporary
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  expect_sound(path("s.aqf"), 1);
}

// A duplication's target: made under a temporary of its own, then named
// only when no file has the name, or erased.
TEST_F(ComponentTies, TemporaryTargetsAreUniqueAndNeverReplace) {
  ASSERT_EQ(comp_create(table_, name("dup.aqf"), 1, 1000), kComponentOk);
  append_through(1);
  const std::string before = slurp(path("dup.aqf"));
  ASSERT_EQ(comp_create_beside(table_, name("dup.aqf"), 2, 1000), kComponentOk);
  ASSERT_EQ(comp_create_beside(table_, name("dup.aqf"), 3, 1000), kComponentOk);
  EXPECT_NE(slot(2).path, slot(3).path);
  EXPECT_EQ(fs::path(slot(2).path).parent_path(), dir_);
  EXPECT_EQ(slot(2).name, utf8_to_internal(slot(2).path));
  EXPECT_FALSE(other_process_can_lock(slot(2).path));
  append_through(2);

  // Naming it after an existing (tied) file fails and leaves both.
  EXPECT_EQ(comp_rename(table_, "", name("dup.aqf"), 2), kFileInExistence);
  EXPECT_EQ(slurp(path("dup.aqf")), before);
  const std::string temporary2 = slot(2).path;
  EXPECT_TRUE(fs::exists(temporary2));
  // Erased by its own name and tie.
  ASSERT_EQ(comp_erase(table_, slot(3).name, 3), kComponentOk);
  ASSERT_EQ(comp_rename(table_, "", name("copy.aqf"), 2), kComponentOk);
  EXPECT_FALSE(fs::exists(temporary2));
  EXPECT_EQ(slot(2).name, name("copy.aqf"));
  comp_untie_all(table_);
  EXPECT_EQ(entries().size(), 2u);
  expect_sound(path("dup.aqf"), 1);
  expect_sound(path("copy.aqf"), 1);
}

TEST_F(ComponentTies, CreateInAMissingDirectoryLeavesNothing) {
  EXPECT_EQ(comp_create(table_, name("none/x.aqf"), 1, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(ENOENT)));
  EXPECT_EQ(find_comp_tie(table_, 1), -1);
  EXPECT_TRUE(entries().empty());
}

TEST_F(ComponentTies, TableRefusalsAndTheirTexts) {
  ASSERT_EQ(comp_create(table_, name("f.aqf"), 1, 1000), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(comp_tie(table_, name("f.aqf"), 1, true, 0, 1000), kComponentOk);
  EXPECT_EQ(comp_tie(table_, name("f.aqf"), 1, true, 0, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Duplicate tie number");
  EXPECT_EQ(comp_create(table_, name("g.aqf"), 1, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Duplicate tie number");
  EXPECT_FALSE(fs::exists(path("g.aqf")));

  for (std::int32_t t = 2; t <= kComponentTieSlots; ++t)
    ASSERT_EQ(comp_tie(table_, name("f.aqf"), t, true, 0, 1000), kComponentOk) << t;
  EXPECT_EQ(comp_tie(table_, name("f.aqf"), 51, true, 0, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Too many tied files");
  EXPECT_EQ(comp_create(table_, name("g.aqf"), 51, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Too many tied files");
  EXPECT_FALSE(fs::exists(path("g.aqf")));
  EXPECT_EQ(afl_registered_descriptors(path("f.aqf").c_str()), kComponentTieSlots);

  // A freed number is reused: the new tie is the file now named.
  ASSERT_EQ(comp_untie(table_, 7), kComponentOk);
  ASSERT_EQ(comp_create(table_, name("g.aqf"), 7, 1000), kComponentOk);
  EXPECT_EQ(slot(7).path, path("g.aqf"));
  EXPECT_TRUE(slot(7).exclusive);
  comp_untie_all(table_);
  EXPECT_TRUE(comp_nums(table_).empty());
  EXPECT_EQ(afl_registered_descriptors(path("f.aqf").c_str()), 0);
  expect_sound(path("f.aqf"), 0);
  expect_sound(path("g.aqf"), 0);
}

TEST_F(ComponentTies, TyingMissingFilesAndNames) {
  EXPECT_EQ(comp_tie(table_, name("missing.aqf"), 1, false, 0, 1000), kFileNotInSystem);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(ENOENT)));
  EXPECT_EQ(comp_tie(table_, "", 1, false, 0, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Can't form pathname");
  EXPECT_EQ(comp_tie(table_, std::string(1001, 'a'), 1, false, 0, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Can't form pathname");

  // A name with "/" is used as it stands; one without gets ".aqf".
  EXPECT_EQ(get_pathname_compfile(name("x")), path("x"));
  const std::string bare = get_pathname_compfile(utf8_to_internal("ledger"));
  ASSERT_GE(bare.size(), 11u);
  EXPECT_EQ(bare.substr(bare.size() - 11), "/ledger.aqf");
  EXPECT_TRUE(comp_nums(table_).empty());
}


// The text is the last failure's: a later success, or a failure of the
// other kind before it, never brings back an older text.
TEST_F(ComponentTies, TheLatestErrorIsTheLastFailuresText) {
  ASSERT_EQ(comp_create(table_, name("f.aqf"), 1, 1000), kComponentOk);
  EXPECT_EQ(comp_tie(table_, name("missing.aqf"), 2, true, 0, 1000), kFileNotInSystem);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(ENOENT)));
  EXPECT_EQ(comp_tie(table_, name("f.aqf"), 1, true, 0, 1000), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "Duplicate tie number");
  // Successes of every kind leave the last failure's text as it was.
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(comp_tie(table_, name("f.aqf"), 3, true, 0, 1000), kComponentOk);
  std::uint8_t record[kRecordBytes];
  ASSERT_EQ(comp_read(table_, 3, sizeof record, 0, record), 0);
  ASSERT_EQ(comp_lock(table_, 3, 0), 0);
  ASSERT_EQ(comp_unlock(table_, 3), 0);
  ASSERT_EQ(comp_hold(table_, nullptr, nullptr, 0), 0);
  std::vector<std::string> names;
  ASSERT_EQ(comp_lib(table_, dir_.string(), names), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 3), kComponentOk);
  EXPECT_EQ(text(comp_latest_error(table_)), "Duplicate tie number");
  // And an OS failure after an own one shows the OS text.
  EXPECT_EQ(comp_erase(table_, name("missing.aqf"), 0), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(ENOENT)));
}
TEST_F(ComponentTies, ATiedDamagedFileIsRefusedAndUntied) {
  {
    std::ofstream(path("junk.aqf"), std::ios::binary) << std::string(300, 'x');
  }
  EXPECT_EQ(comp_tie(table_, name("junk.aqf"), 1, false, 0, 1000), kDataDamaged);
  EXPECT_EQ(find_comp_tie(table_, 1), -1);
  EXPECT_EQ(afl_registered_descriptors(path("junk.aqf").c_str()), 0);
}

// The access of a user to a file that user 1001 created, by the file's
// owner and everyone words and its access matrix.
TEST_F(ComponentTies, AccessOfTheTyingUser) {
  const std::string p = path("acc.aqf");
  ASSERT_EQ(comp_create(table_, name("acc.aqf"), 1, 1001), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);

  // The owner ties; another user is refused and left with no tie.
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 0, 1001), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 0, 1002), kUnauthorizedFileAccess);
  EXPECT_EQ(find_comp_tie(table_, 1), -1);
  EXPECT_EQ(afl_registered_descriptors(p.c_str()), 0);
  EXPECT_TRUE(other_process_can_lock(p));

  auto set_matrix = [&](const std::vector<std::uint8_t>& image) {
    ComponentFile store;
    ASSERT_EQ(store.open(p, true), kComponentOk);
    ASSERT_EQ(store.set_access_matrix(image), kComponentOk);
  };
  auto access_of = [&](std::uint32_t user, std::int32_t pass, std::uint32_t* code) {
    const int fd = ::open(p.c_str(), O_RDONLY);
    const int e = comp_file_access(fd, user, pass, code);
    ::close(fd);
    return e;
  };
  // Two columns: the user's first row, or'd with the everyone word (0).
  set_matrix(matrix_image(2, 2, {1002, 0x2, 1002, 0xFF}));
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 0, 1002), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 0, 1003), kUnauthorizedFileAccess);

  // Owner words that give nothing: the three-column matrix decides, and
  // the owner with passnumber 0 still has every right.
  {
    const int fd = ::open(p.c_str(), O_RDWR);
    std::uint8_t zero[4] = {0, 0, 0, 0};
    ASSERT_EQ(::pwrite(fd, zero, 4, 5 * 256 + rdir::kOwnerAccess), 4);
    ::close(fd);
  }
  set_matrix(matrix_image(3, 3, {1001, 0x10, 7, 0, 0x2, 9, 1002, 0x4, 9}));
  struct Case {
    std::uint32_t user;
    std::int32_t pass;
    std::uint32_t access;
  };
  const Case cases[] = {
      {1001, 0, 0xFFFFFFFFu},  // the owner, passnumber 0
      {1001, 7, 0x10},         // the owner's own row
      {1001, 5, 0},            // no row applies
      {1002, 9, 0x2},          // the user-0 row ends the scan before 1002's row
      {1003, 9, 0x2},
      {1003, 7, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t code = 12345;
    ASSERT_EQ(access_of(c.user, c.pass, &code), kComponentOk);
    EXPECT_EQ(code, c.access) << c.user << " " << c.pass;
  }
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 9, 1003), kComponentOk);
  EXPECT_EQ(slot(1).passnumber, 9);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, false, 7, 1001), kUnauthorizedFileAccess);
  // A shared tie only opens; the access is the operations' business.
  EXPECT_EQ(comp_tie(table_, name("acc.aqf"), 1, true, 0, 1003), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  expect_sound(p, 0);
}

TEST_F(ComponentTies, RenameKeepsTheTieAndItsLockAndNeverReplaces) {
  ASSERT_EQ(comp_create(table_, name("old.aqf"), 1, 1000), kComponentOk);
  append_through(1);
  ASSERT_EQ(comp_create(table_, name("other.aqf"), 2, 1000), kComponentOk);
  const std::string other = slurp(path("other.aqf"));

  EXPECT_EQ(comp_rename(table_, "", name("other.aqf"), 1), kFileInExistence);
  EXPECT_EQ(slurp(path("other.aqf")), other);
  EXPECT_TRUE(fs::exists(path("old.aqf")));
  EXPECT_EQ(comp_rename(table_, "", name("new.aqf"), 9), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "File tie number not found");

  ASSERT_EQ(comp_rename(table_, "", name("new.aqf"), 1), kComponentOk);
  EXPECT_FALSE(fs::exists(path("old.aqf")));
  EXPECT_EQ(slot(1).path, path("new.aqf"));
  EXPECT_EQ(slot(1).name, name("new.aqf"));
  EXPECT_FALSE(other_process_can_lock(path("new.aqf")));
  append_through(1);  // the same descriptor works on

  // By name, untied.
  ASSERT_EQ(comp_untie(table_, 2), kComponentOk);
  ASSERT_EQ(comp_rename(table_, name("other.aqf"), name("third.aqf"), 0), kComponentOk);
  EXPECT_EQ(comp_rename(table_, name("other.aqf"), name("fourth.aqf"), 0), kFileIoError);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  expect_sound(path("new.aqf"), 2);
  expect_sound(path("third.aqf"), 0);
}

TEST_F(ComponentTies, EraseUntiesEveryTieOfTheFile) {
  ASSERT_EQ(comp_create(table_, name("e.aqf"), 1, 1000), kComponentOk);
  ASSERT_EQ(comp_create(table_, name("keep.aqf"), 2, 1000), kComponentOk);
  ASSERT_EQ(comp_tie(table_, name("e.aqf"), 3, true, 0, 1000), kComponentOk);

  EXPECT_EQ(comp_erase(table_, name("e.aqf"), 2), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "File name does not match tie number");
  EXPECT_EQ(comp_erase(table_, name("e.aqf"), 8), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), "File tie number not found");
  EXPECT_TRUE(fs::exists(path("e.aqf")));

  ASSERT_EQ(comp_erase(table_, name("e.aqf"), 1), kComponentOk);
  EXPECT_FALSE(fs::exists(path("e.aqf")));
  EXPECT_EQ(comp_nums(table_), std::vector<std::int32_t>{2});
  EXPECT_EQ(afl_registered_descriptors(path("keep.aqf").c_str()), 1);
  EXPECT_EQ(comp_erase(table_, name("e.aqf"), 0), kFileIoError);
  ASSERT_EQ(comp_untie(table_, 2), kComponentOk);
  expect_sound(path("keep.aqf"), 0);
}

TEST_F(ComponentTies, ReadAndWriteOfATie) {
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(comp_read(table_, 1, 4, 0, buffer), 1);
  EXPECT_EQ(comp_write(table_, 1, 4, 0, buffer), 1);
  ASSERT_EQ(comp_create(table_, name("rw.aqf"), 1, 1000), kComponentOk);
  ASSERT_EQ(comp_read(table_, 1, 4, 0, buffer), 0);
  EXPECT_EQ(get_be32(std::span<const std::uint8_t>(buffer, 4), 0), kTagMDIR);
  // A read past the end is a failure with the host's text, not a short read.
  EXPECT_EQ(comp_read(table_, 1, 8, 1536 - 4, buffer), 3);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(EIO)));
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  expect_sound(path("rw.aqf"), 0);
}

TEST_F(ComponentTies, LibraryListing) {
  // Made in no order of their names, so that the directory's own order
  // (which ⎕LIB shows too) is not the sorted one.
  for (const char* leaf : {"m.aqf", "c.aqf", ".aqf", "x.aqf", "c.aqf.bak", "a.aqf", "q.aqf", "d.afl", "f.aqf",
                           "zz.aqf", "b.aqf"})
    std::ofstream(path(leaf)) << "x";
  std::vector<std::string> in_directory_order;
  DIR* d = ::opendir(dir_.c_str());
  ASSERT_NE(d, nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string leaf = e->d_name;
    if (leaf.size() > 4 && leaf.ends_with(".aqf"))
      in_directory_order.push_back(utf8_to_internal(leaf.substr(0, leaf.size() - 4)));
  }
  ::closedir(d);
  ASSERT_EQ(in_directory_order.size(), 8u);
  std::vector<std::string> names;
  ASSERT_EQ(comp_lib(table_, dir_.string(), names), kComponentOk);
  EXPECT_EQ(names, in_directory_order);
  ASSERT_EQ(comp_lib(table_, dir_.string() + "/", names), kComponentOk);
  EXPECT_EQ(names, in_directory_order);
  ASSERT_EQ(comp_lib(table_, path("none"), names), kComponentOk);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(comp_lib(table_, path("a.aqf"), names), kFileIoError);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(ENOTDIR)));
}

// The library route's single file: made only when missing, opened with
// the shared or the exclusive lock, closed with its lock.
TEST_F(ComponentTies, LibraryRouteFile) {
  const std::string p = path("lib.afl");
  EXPECT_EQ(open_afl_read(table_, p.c_str()), 1);
  EXPECT_EQ(table_.afl_descriptor, -1);
  ASSERT_EQ(create_afl(table_, path("empty.afl").c_str()), 0);
  EXPECT_EQ(fs::file_size(path("empty.afl")), 0u);
  EXPECT_EQ(create_afl(table_, path("none/x.afl").c_str()), 1);
  {
    ComponentFile store;
    ASSERT_EQ(store.create(p), kComponentOk);
  }
  // Creating again leaves the store as it is.
  const std::string before = slurp(p);
  EXPECT_EQ(create_afl(table_, p.c_str()), 2);
  EXPECT_EQ(slurp(p), before);

  // Read the master directory's tag and write it back under the lock.
  std::uint8_t word[4] = {};
  ASSERT_EQ(open_afl_write(table_, p.c_str()), 0);
  EXPECT_FALSE(other_process_can_lock(p));
  ASSERT_EQ(read_afl(table_, 4, 0, word), 0);
  EXPECT_EQ(get_be32(std::span<const std::uint8_t>(word, 4), 0), kTagMDIR);
  ASSERT_EQ(write_afl(table_, 4, 0, word), 0);
  ASSERT_EQ(close_afl(table_), 0);
  EXPECT_TRUE(other_process_can_lock(p));

  ASSERT_EQ(open_afl_read(table_, p.c_str()), 0);
  std::uint8_t two[8] = {};
  EXPECT_EQ(read_afl(table_, 8, 1536 - 4, two), 3);
  EXPECT_EQ(text(comp_latest_error(table_)), text(error_text(EIO)));
  comp_untie_all(table_);
  EXPECT_EQ(table_.afl_descriptor, -1);
  EXPECT_EQ(afl_registered_descriptors(p.c_str()), 0);
  EXPECT_EQ(read_afl(table_, 4, 0, word), 1);
  expect_sound(p, 0);
}

// Two tasks (threads) of one process: the second task's exclusive tie
// waits for the first task's untie.
TEST_F(ComponentTies, TwoTasksAreKeptApartByExclusiveTies) {
  const std::string n = name("shared.aqf");
  std::atomic<bool> first_tied{false}, first_untied{false}, second_done{false};
  std::atomic<int> second_result{-1};
  std::atomic<bool> untied_before_second{false};
  std::thread first([&] {
    ComponentTieTable table;
    ASSERT_EQ(comp_create(table, n, 1, 1000), kComponentOk);
    first_tied = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(second_done.load());
    first_untied = true;
    EXPECT_EQ(comp_untie(table, 1), kComponentOk);
  });
  while (!first_tied) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread second([&] {
    ComponentTieTable table;
    second_result = comp_tie(table, n, 4, false, 0, 1000);
    untied_before_second = first_untied.load();
    second_done = true;
    if (second_result == kComponentOk) {
      ComponentFile store;
      ASSERT_EQ(store.attach(table.slots[find_comp_tie(table, 4)].descriptor, true), kComponentOk);
      EXPECT_EQ(store.append(int_image(1, 1, {5})), kComponentOk);
      store.close();
    }
    comp_untie_all(table);
  });
  first.join();
  second.join();
  EXPECT_EQ(second_result.load(), kComponentOk);
  EXPECT_TRUE(untied_before_second.load());
  EXPECT_EQ(afl_registered_descriptors(path("shared.aqf").c_str()), 0);
  expect_sound(path("shared.aqf"), 1);
}

}  // namespace
}  // namespace component_ties_test
}  // namespace zema
