#include "files/wsfiles.h"
#include "files/read_guard.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/charset.h"
#include "host/file_selection.h"
#include "host/services.h"
#include "host/task.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_file_fixture.h"

namespace zema {
namespace wsfiles_test {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CaptureTask;
using test::read_file;
using test::write_file;

// An image that passes the header check, its other bytes a pattern that
// depends on `seed`.
Bytes workspace_image(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  b[2] = b[3] = 0x32;
  b[6] = 8;
  return b;
}

class WsFilesTest : public test::TemporaryDirectoryTest {
 protected:
  WsFilesTest() : TemporaryDirectoryTest("wsfiles") {}
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    memory_.assign(kLowGlobalsSize + 65536, 0);
    ws_ = memory_.data() + kLowGlobalsSize;
    std::memset(lowglobals(ws_).mount, 0x20, sizeof lowglobals(ws_).mount);
    set_pw(80);
    set_current_apl_task(&task_);
  }
  void TearDown() override {
    close_seq();
    set_current_apl_task(nullptr);
    TemporaryDirectoryTest::TearDown();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  int last_errno() const { return get_server_side_task_vars()->last_errno; }
  void set_pw(std::int32_t pw) { pw_ = pw; }

  // The listing of a directory, as the )LIB command would print it.
  int print_lib(const char* directory, int option) {
    std::string listing;
    const int rc = list_lib(directory, option, pw_, listing);
    task_.output += listing;
    return rc;
  }

  void set_mount_row(int row, const std::string& host_text) {
    std::uint8_t* r = lowglobals(ws_).mount[row];
    std::memset(r, 0x20, 260);
    for (std::size_t i = 0; i < host_text.size(); ++i) r[i] = fontin(static_cast<std::uint8_t>(host_text[i]));
  }

  std::string library(std::uint32_t n) {
    char buffer[516];
    std::memset(buffer, 'x', sizeof buffer);
    library_to_path(n, n <= 9 ? lowglobals(ws_).mount[n] : nullptr, buffer);
    return buffer;
  }

  // The session output as UTF-8, each carriage return shown as "\n".
  std::string printed() const {
    std::string s = internal_to_utf8(task_.output);
    std::replace(s.begin(), s.end(), '\r', '\n');
    return s;
  }

  void touch_workspaces(const std::vector<std::string>& names) {
    for (const auto& n : names) write_file(dir_ / (n + ".aws"), {});
  }

  // Every name in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The ".aws" names in the order the system lists the directory.
  std::vector<std::string> directory_order() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.ends_with(".aws")) names.push_back(n.substr(0, n.size() - 4));
    }
    ::closedir(d);
    return names;
  }

  std::vector<std::uint8_t> memory_;
  Ws ws_ = nullptr;
  std::int32_t pw_ = 80;
  CaptureTask task_;
};

// ---- workspace files ------------------------------------------------------------

TEST_F(WsFilesTest, SavedImageReadsBackAndReplacesTheOldOne) {
  const std::string p = path("W.aws");
  const Bytes first = workspace_image(70000, 1);
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(first.size()), first.data()), 0);
  EXPECT_EQ(size_ws(p.c_str()), 70000);
  Bytes back(first.size());
  ASSERT_EQ(read_ws(p.c_str(), static_cast<std::uint32_t>(back.size()), back.data()), 0);
  EXPECT_EQ(back, first);

  const Bytes second = workspace_image(20000, 9);
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(second.size()), second.data()), 0);
  EXPECT_EQ(read_file(p), second);
  EXPECT_EQ(entries(), std::vector<std::string>{"W.aws"});
}

// A save that was killed leaves its temporary (".NAME.PID.XXXXXX"); the next
// save of that name removes it, but not one whose writer still runs.
TEST_F(WsFilesTest, SaveRemovesTemporariesOfWritersThatDied) {
  const std::string p = path("OLD.aws");
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string stale = ".OLD.aws." + std::to_string(dead) + ".AbC123";
  const std::string running = ".OLD.aws." + std::to_string(::getpid()) + ".XyZ789";
  const std::string other = ".OTHER.aws." + std::to_string(dead) + ".AbC123";
  for (const auto& n : {stale, running, other}) write_file(dir_ / n, {1});
  const Bytes image = workspace_image(5000, 3);
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(image.size()), image.data()), 0);
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_TRUE(fs::exists(dir_ / running));
  EXPECT_TRUE(fs::exists(dir_ / other));
  EXPECT_EQ(read_file(p), image);
}

// A name as long as the file system allows: the temporary's name is cut
// short to fit, and the save replaces the file.
TEST_F(WsFilesTest, SaveOfANameAsLongAsAllowedReplacesTheFile) {
  const long name_max = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 4);
  const std::string name = std::string(static_cast<std::size_t>(name_max) - 4, 'W') + ".aws";
  const std::string p = path(name);
  write_file(p, workspace_image(5000, 3));
  const Bytes new_image = workspace_image(9000, 4);
  EXPECT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(new_image.size()), new_image.data()), 0);
  EXPECT_EQ(read_file(p), new_image);
  EXPECT_EQ(entries(), std::vector<std::string>{name});
}

// No new file can be made, for any user, the superuser too (no descriptor
// is left to the process): the old workspace stays. Run in a child, as the
// limit binds the process.
TEST_F(WsFilesTest, FailedSaveWhereNoNewFileCanBeMadeKeepsTheOldWorkspace) {
  const std::string p = path("OLD.aws");
  const Bytes old_image = workspace_image(5000, 3);
  write_file(p, old_image);
  const Bytes new_image = workspace_image(9000, 4);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    int rc = write_ws(p.c_str(), static_cast<std::uint32_t>(new_image.size()), new_image.data());
    ::_exit(rc == 3 && get_server_side_task_vars()->last_errno == EMFILE ? 0 : 10 + rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(p), old_image);
  EXPECT_EQ(entries(), std::vector<std::string>{"OLD.aws"});
}

// The disk filling up part way through the new image: the file-size limit
// stops the write after 4 KB. Run in a child, as the limit binds the process.
TEST_F(WsFilesTest, SaveThatRunsOutOfSpaceKeepsTheOldWorkspaceAndLeavesNoPartialImage) {
  const std::string p = path("OLD.aws");
  const Bytes old_image = workspace_image(3000, 3);
  write_file(p, old_image);
  const Bytes new_image = workspace_image(65536, 4);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int rc = write_ws(p.c_str(), static_cast<std::uint32_t>(new_image.size()), new_image.data());
    ::_exit(rc == 3 && get_server_side_task_vars()->last_errno == EFBIG ? 0 : 10 + rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(p), old_image);
  EXPECT_EQ(entries(), std::vector<std::string>{"OLD.aws"});
}

TEST_F(WsFilesTest, SaveOverADirectoryFailsAndLeavesNoTemporary) {
  const std::string p = path("D.aws");
  fs::create_directory(p);
  write_file(fs::path(p) / "inside", {1, 2, 3});
  const Bytes image = workspace_image(1000, 0);
  EXPECT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(image.size()), image.data()), 3);
  EXPECT_EQ(read_file(fs::path(p) / "inside"), (Bytes{1, 2, 3}));
  EXPECT_EQ(entries(), std::vector<std::string>{"D.aws"});
}

// A file a save makes (a workspace, or any staged file such as a transfer
// file) gets the permissions any new file of the user gets, 0666 less the
// umask, never more; a file that is replaced keeps its own.
TEST_F(WsFilesTest, NewSavedFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Case {
    mode_t umask_bits;
    mode_t existing;  // 0: no file before
    mode_t expected;
  };
  const Case cases[] = {{077, 0, 0600}, {027, 0, 0640}, {022, 0, 0644}, {002, 0, 0664},
                        {022, 0604, 0604}, {077, 0664, 0664}};
  const Bytes image = workspace_image(2000, 5);
  const mode_t before = ::umask(022);
  int n = 0;
  for (const Case& c : cases) {
    for (const bool staged : {false, true}) {
      const std::string p = path("M" + std::to_string(n++) + ".aws");
      if (c.existing != 0) {
        write_file(p, {1});
        ASSERT_EQ(::chmod(p.c_str(), c.existing), 0);
      }
      ::umask(c.umask_bits);
      int rc;
      if (staged) {
        StagedFile file;
        rc = begin_staged(p.c_str(), file);
        if (rc == 0) rc = write_staged(file, static_cast<std::uint32_t>(image.size()), image.data());
        if (rc == 0) rc = commit_staged(file);
      } else {
        rc = write_ws(p.c_str(), static_cast<std::uint32_t>(image.size()), image.data());
      }
      ::umask(022);
      ASSERT_EQ(rc, 0) << p;
      struct stat info {};
      ASSERT_EQ(::stat(p.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.expected)
          << "umask " << std::oct << c.umask_bits << " existing " << c.existing << (staged ? " staged" : " write_ws");
    }
  }
  ::umask(before);
}

// A transfer file named through a symbolic link is written where the link
// leads, as any program writing a file by name does: the link stays, the
// file it names gets the bytes (made when missing), also through a link to
// a link, a relative link, or one into another directory.
TEST_F(WsFilesTest, StagedFileThroughASymbolicLinkWritesTheFileItNames) {
  fs::create_directory(dir_ / "other");
  write_file(dir_ / "real.atf", {1, 2, 3});
  write_file(dir_ / "other" / "far.atf", {4});
  struct Case {
    std::string link, to, written;
  };
  const Case cases[] = {
      {"rel.atf", "real.atf", "real.atf"},
      {"abs.atf", (dir_ / "real.atf").string(), "real.atf"},
      {"chain.atf", "rel.atf", "real.atf"},
      {"far.atf", "other/far.atf", "other/far.atf"},
      {"dangling.atf", "other/new.atf", "other/new.atf"},
  };
  Bytes text = {'T', 'F'};
  for (const Case& c : cases) {
    fs::create_symlink(c.to, dir_ / c.link);
    text.push_back('0' + static_cast<std::uint8_t>(text.size()));
    StagedFile file;
    const std::string p = path(c.link);
    ASSERT_EQ(begin_staged(p.c_str(), file), 0) << c.link;
    ASSERT_EQ(write_staged(file, static_cast<std::uint32_t>(text.size()), text.data()), 0) << c.link;
    ASSERT_EQ(commit_staged(file), 0) << c.link;
    ASSERT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
    EXPECT_EQ(fs::read_symlink(dir_ / c.link), fs::path(c.to)) << c.link;
    EXPECT_EQ(read_file(dir_ / c.written), text) << c.link;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"abs.atf", "chain.atf", "dangling.atf", "far.atf", "other",
                                                 "real.atf", "rel.atf"}));
}

// Header bytes: 0-1 version (most significant first), 2-3 marker, 6 ⎕WSID length.
TEST_F(WsFilesTest, ReadChecksTheHeader) {
  struct Case {
    std::uint8_t b0, b1, b2, b3, b6;
    int expected;
  };
  const Case cases[] = {
      {0xBC, 0x02, 0x32, 0x32, 5, 0},     // "22", little-endian version 700
      {0x02, 0xBC, 0x33, 0x33, 1, 0},     // "33"
      {0xFF, 0xFF, 0x32, 0x32, 11, 0},    // marker decides, version not looked at
      {0x00, 0x00, 0x32, 0x32, 0, 7},     // ⎕WSID length 0
      {0x00, 0x00, 0x32, 0x32, 12, 7},    // ⎕WSID length 12
      {0x00, 0x00, 0x33, 0x33, 0xFF, 7},  // negative length
      {0x00, 0x00, 0x33, 0x33, 0x80, 7},
      {0x00, 0x00, 0x64, 0x64, 5, 7},     // "dd" even with a small version
      {0x03, 0x1F, 0x32, 0x33, 5, 0},     // other marker, version 799
      {0x03, 0x20, 0x32, 0x33, 5, 7},     // other marker, version 800
      {0x00, 0x00, 0x00, 0x00, 3, 0},
      {0xBC, 0x02, 0x00, 0x00, 3, 7},
  };
  const std::string p = path("H.aws");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b0) << ' ' << int(c.b1) << ' ' << int(c.b2) << ' '
                                    << int(c.b3) << ' ' << int(c.b6));
    Bytes image = workspace_image(30, 0);
    image[0] = c.b0;
    image[1] = c.b1;
    image[2] = c.b2;
    image[3] = c.b3;
    image[6] = c.b6;
    write_file(p, image);
    Bytes probe(30, 0xEE);
    EXPECT_EQ(read_ws(p.c_str(), 30, probe.data()), c.expected);
    EXPECT_EQ(probe, image);
  }
}

TEST_F(WsFilesTest, ReadFailures) {
  write_file(dir_ / "SHORT.aws", workspace_image(29, 0));
  write_file(dir_ / "EMPTY.aws", {});
  fs::create_directory(dir_ / "DIR.aws");
  struct Case {
    const char* name;
    int expected;
    int expected_errno;  // -1: not looked at
  };
  const Case cases[] = {
      {"MISSING.aws", 1, ENOENT},
      {"NODIR/W.aws", 1, ENOENT},
      {"SHORT.aws/W.aws", 3, ENOTDIR},
      {"SHORT.aws", 7, -1},
      {"EMPTY.aws", 7, -1},
      {"DIR.aws", 3, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    get_server_side_task_vars()->last_errno = 0;
    Bytes probe(30);
    EXPECT_EQ(read_ws(path(c.name).c_str(), 30, probe.data()), c.expected);
    if (c.expected_errno >= 0) {
      EXPECT_EQ(last_errno(), c.expected_errno);
    }
  }
}

TEST_F(WsFilesTest, SizeOfAWorkspaceFile) {
  write_file(dir_ / "E.aws", {});
  write_file(dir_ / "F.aws", workspace_image(1234, 0));
  fs::create_directory(dir_ / "D.aws");
  struct Case {
    const char* name;
    std::int64_t expected;
    int expected_errno;
  };
  const Case cases[] = {
      {"F.aws", 1234, 0},
      {"E.aws", 0, 0},
      {"MISSING.aws", -1, ENOENT},
      {"D.aws", -1, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    get_server_side_task_vars()->last_errno = 0;
    EXPECT_EQ(size_ws(path(c.name).c_str()), c.expected);
    EXPECT_EQ(last_errno(), c.expected_errno);
  }
}

TEST_F(WsFilesTest, DeleteWorkspace) {
  write_file(dir_ / "W.aws", workspace_image(100, 0));
  fs::create_directory(dir_ / "D.aws");
  struct Case {
    const char* name;
    int expected;
  };
  const Case cases[] = {
      {"W.aws", 0},
      {"W.aws", 1},  // already gone
      {"NODIR/W.aws", 1},
      {"D.aws", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(delete_ws(path(c.name).c_str()), c.expected);
  }
  EXPECT_FALSE(fs::exists(dir_ / "W.aws"));
  EXPECT_TRUE(fs::is_directory(dir_ / "D.aws"));
}

// With no file chosen "~" is no directory: the name stands alone, in the
// working directory, whatever HOME names.
TEST_F(WsFilesTest, TildeBeforeAnyChoiceIsTheWorkingDirectoryAndARemoteMarkerIsDropped) {
  fs::create_directory(dir_ / "home");
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  const Bytes image = workspace_image(500, 2);
  const int written = write_ws("~T.aws", static_cast<std::uint32_t>(image.size()), image.data());
  const std::int64_t size = size_ws("~T.aws");
  Bytes back(image.size());
  const int read = read_ws("~T.aws", static_cast<std::uint32_t>(back.size()), back.data());
  fs::current_path(old_cwd);
  if (saved)
    ::setenv("HOME", saved->c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(written, 0);
  EXPECT_EQ(read_file(dir_ / "T.aws"), image);
  EXPECT_TRUE(fs::is_empty(dir_ / "home"));
  EXPECT_EQ(size, 500);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(back, image);

  for (int marker : {0x59, 0x55}) {  // ↑ ↓
    const std::string marked = std::string(1, static_cast<char>(fontout(marker))) + path("T.aws");
    EXPECT_EQ(size_ws(marked.c_str()), 500);
  }
}

// ---- library directories ------------------------------------------------------------

TEST_F(WsFilesTest, LibraryNumbersToDirectories) {
  task_.names.ws_directory = "/home/someone";
  set_mount_row(0, "/data/apl");
  set_mount_row(3, "  \t/x/y/ \t ");
  set_mount_row(5, "relative/dir");
  set_mount_row(9, "\t\t");
  const std::string long_row(260, 'q');
  set_mount_row(7, long_row);
  EXPECT_EQ(library(0), "/data/apl/");
  EXPECT_EQ(library(3), "/x/y/");
  EXPECT_EQ(library(5), "relative/dir/");
  EXPECT_EQ(library(1), "/home/someone/");  // blank row
  EXPECT_EQ(library(9), "/home/someone/");  // only tabs
  EXPECT_EQ(library(7), long_row + "/");
  // 99: the directory of the file last chosen in the task's file dialogs;
  // before any choice no directory at all.
  EXPECT_EQ(library(99), "");

  // Every other number, 10 and above and negative ones, is the library10
  // setting's directory; without one, the installed "ws" directory.
  task_.names.library10 = "/srv/lib ten";
  for (std::uint32_t n : {10u, 12u, 98u, 100u, 100000u, 0xFFFFFFFFu})  // 0xFFFFFFFF: a negative number
    EXPECT_EQ(library(n), "/srv/lib ten/") << n;
  task_.names.library10 = "/srv/already/";
  EXPECT_EQ(library(11), "/srv/already/");
  task_.names.library10.clear();
  const std::string installed = library(10);
  EXPECT_TRUE(installed.ends_with("/ws/")) << installed;
  EXPECT_EQ(library(12), installed);
  record_file_selection(&task_, "/picked/dir/W.aws", true);
  EXPECT_EQ(library(99), "/picked/dir/");

  task_.names.ws_directory = "/already/";
  EXPECT_EQ(library(1), "/already/");
  task_.names.ws_directory.clear();
  EXPECT_EQ(library(1), installed);
}

// ---- )LIB -----------------------------------------------------------------------------

TEST_F(WsFilesTest, LibListingIsSortedInTwelveColumnFieldsFittedToPw) {
  touch_workspaces({"GAMMA", "ALPHA", "DELTA", "BETA", "LONGERNAME14CH", "EXACTLYTWELV", "EPSILON"});
  write_file(dir_ / "NOTE.txt", {});
  write_file(dir_ / ".aws", {});
  write_file(dir_ / "CAPS.AWS", {});
  write_file(dir_ / "OLD.aws~", {});
  struct Case {
    int pw;
    const char* expected;
  };
  const Case cases[] = {
      {80,
       "ALPHA       BETA        DELTA       EPSILON     EXACTLYTWELV GAMMA       \n"
       "LONGERNAME14CH \n"},
      {48,
       "ALPHA       BETA        DELTA       EPSILON     \n"
       "EXACTLYTWELV GAMMA       LONGERNAME14CH \n"},
      {47,
       "ALPHA       BETA        DELTA       \n"
       "EPSILON     EXACTLYTWELV GAMMA       \n"
       "LONGERNAME14CH \n"},
      {5,
       "ALPHA       \nBETA        \nDELTA       \nEPSILON     \nEXACTLYTWELV \nGAMMA       \n"
       "LONGERNAME14CH \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pw);
    task_.output.clear();
    set_pw(c.pw);
    EXPECT_EQ(print_lib(dir_.c_str(), 0), 0);
    EXPECT_EQ(printed(), c.expected);
  }
}

TEST_F(WsFilesTest, LibListingOfNamesBeginningWithOneCharacter) {
  touch_workspaces({"BETA", "ALPHA", "BRAVO", "bravo"});
  EXPECT_EQ(print_lib(dir_.c_str(), fontin('B')), 0);
  EXPECT_EQ(printed(), "BETA        BRAVO       \n");
}

TEST_F(WsFilesTest, LibListingOfADirectoryThatCannotBeListed) {
  write_file(dir_ / "FILE", {});
  EXPECT_EQ(print_lib(path("MISSING").c_str(), 0), 0);
  EXPECT_EQ(task_.output, "");
  EXPECT_EQ(print_lib(path("FILE").c_str(), 0), 3);
  EXPECT_EQ(last_errno(), ENOTDIR);
  EXPECT_EQ(task_.output, "");
}

// While the names fit (300 names, and the name area), they are sorted;
// otherwise they come in the order the directory gives them.
TEST_F(WsFilesTest, LibListingTooLargeToSortComesInDirectoryOrder) {
  struct Case {
    int count;
    std::size_t length;
    bool sorted;
  };
  const Case cases[] = {{300, 6, true}, {301, 6, false}, {37, 150, true}, {38, 150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " names of " << c.length);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    std::vector<std::string> names;
    for (int i = 0; i < c.count; ++i) {
      std::string n = "N" + std::to_string(i * 7919 % 1000);
      names.push_back(n + std::string(c.length - n.size(), 'X'));
    }
    touch_workspaces(names);
    const std::vector<std::string> in_directory = directory_order();
    ASSERT_EQ(in_directory.size(), names.size());
    std::vector<std::string> sorted = in_directory;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_NE(in_directory, sorted) << "the directory lists its names sorted: the case cannot tell";
    const std::vector<std::string>& expected = c.sorted ? sorted : in_directory;

    task_.output.clear();
    EXPECT_EQ(print_lib(dir_.c_str(), 0), 0);
    std::vector<std::string> listed;
    std::string text = printed();
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t end = text.find_first_of(" \n", pos);
      if (end > pos) listed.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    EXPECT_EQ(listed, expected);
  }
}

// ---- the sequential file ---------------------------------------------------------------

TEST_F(WsFilesTest, SequentialFileWrittenThenReadToTheEnd) {
  const std::string p = path("T.atf");
  write_file(p, Bytes(50, 0xAA));  // truncated by create
  ASSERT_EQ(create_seq(p.c_str()), 0);
  const Bytes a = {1, 2, 3, 4, 5, 6}, b = {7, 8, 9, 10};
  EXPECT_EQ(write_seq(static_cast<std::uint32_t>(a.size()), a.data()), 0);
  EXPECT_EQ(write_seq(static_cast<std::uint32_t>(b.size()), b.data()), 0);
  EXPECT_EQ(close_seq(), 0);
  EXPECT_EQ(read_file(p), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  ASSERT_EQ(open_seq(p.c_str()), 0);
  Bytes chunk(4, 0);
  EXPECT_EQ(read_seq(4, chunk.data()), 0);
  EXPECT_EQ(chunk, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(read_seq(4, chunk.data()), 0);
  EXPECT_EQ(chunk, (Bytes{5, 6, 7, 8}));
  EXPECT_EQ(read_seq(4, chunk.data()), 5);  // only two bytes left
  EXPECT_EQ(chunk[0], 9);
  EXPECT_EQ(chunk[1], 10);
  EXPECT_EQ(read_seq(4, chunk.data()), 5);
  EXPECT_EQ(write_seq(1, a.data()), 3);  // opened for reading
  EXPECT_EQ(last_errno(), EBADF);
  EXPECT_EQ(close_seq(), 0);
  EXPECT_EQ(close_seq(), 0);  // none open
}

TEST_F(WsFilesTest, SequentialFileFailures) {
  Bytes buffer(8);
  EXPECT_EQ(read_seq(8, buffer.data()), 3);
  EXPECT_EQ(write_seq(8, buffer.data()), 3);
  EXPECT_EQ(open_seq(path("MISSING.atf").c_str()), 1);
  EXPECT_EQ(last_errno(), ENOENT);
  EXPECT_EQ(read_seq(8, buffer.data()), 3);
  EXPECT_EQ(create_seq(path("NODIR/T.atf").c_str()), 3);
  EXPECT_EQ(last_errno(), ENOENT);
  fs::create_directory(dir_ / "D.atf");
  ASSERT_EQ(open_seq(path("D.atf").c_str()), 0);
  EXPECT_EQ(read_seq(8, buffer.data()), 3);
  EXPECT_EQ(last_errno(), EISDIR);
}

// Opening a sequential file while one is open gives up the earlier one's
// descriptor.
TEST_F(WsFilesTest, OpeningASequentialFileReleasesTheOneBefore) {
  const std::string p = path("T.atf");
  write_file(p, {42});
  auto open_descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
  ASSERT_EQ(open_seq(p.c_str()), 0);
  const auto before = open_descriptors();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(open_seq(p.c_str()), 0);
  ASSERT_EQ(create_seq(path("U.atf").c_str()), 0);
  ASSERT_EQ(open_seq(p.c_str()), 0);
  EXPECT_EQ(open_descriptors(), before);
  std::uint8_t byte = 0;
  EXPECT_EQ(read_seq(1, &byte), 0);
  EXPECT_EQ(byte, 42);
  EXPECT_EQ(close_seq(), 0);
  EXPECT_EQ(open_descriptors(), before - 1);
}

TEST_F(WsFilesTest, LatestComponentFileErrorText) {
  get_server_side_task_vars()->last_errno = EACCES;
  get_server_side_task_vars()->last_afl_errno = ENOENT;
  EXPECT_EQ(latest_error_afl(), error_text(ENOENT));
  get_server_side_task_vars()->last_afl_errno = 0;
  EXPECT_EQ(internal_to_utf8(latest_error_afl()), "No error message available");
}

}  // namespace
}  // namespace wsfiles_test
}  // namespace zema

namespace zema {
namespace wsfiles_test {
namespace {

// ---- saves that are killed or race -------------------------------------------

class WsFilesCrashTest : public WsFilesTest {};

// Kills per run: a fixed sample spread over the whole save by default,
// 200 in the campaign (ctest -C fuzz -L fuzz), or ZEMA_KILL_POINTS.
int kill_points() { return test::campaign_rounds("ZEMA_KILL_POINTS", 15, 200); }

// A child saves a workspace of some megabytes and is killed at a random
// moment (seeded): the file on disk is always the old image or the new one,
// whole, and the next save leaves no temporary behind.
TEST_F(WsFilesCrashTest, SaveKilledAtAnyMomentLeavesTheOldOrTheNewImage) {
  const std::string p = path("BIG.aws");
  Bytes images[2] = {workspace_image(3 << 20, 1), workspace_image(3 << 20, 2)};
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(images[0].size()), images[0].data()), 0);
  // How long one save takes here, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(images[0].size()), images[0].data()), 0);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const long span = std::max<long>(200, static_cast<long>(micros.count()) * 3 / 2);
  std::mt19937 rng(16);
  int on_disk = 0, new_seen = 0;
  const int kills = kill_points();
  for (int kill_point = 0; kill_point < kills; ++kill_point) {
    const int next = 1 - on_disk;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int rc = write_ws(p.c_str(), static_cast<std::uint32_t>(images[next].size()), images[next].data());
      ::_exit(rc);
    }
    ::usleep(static_cast<useconds_t>(rng() % span));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const Bytes now = read_file(p);
    ASSERT_TRUE(now == images[0] || now == images[1]) << "kill " << kill_point;
    if (now == images[next]) {
      on_disk = next;
      ++new_seen;
    }
  }
  ASSERT_EQ(write_ws(p.c_str(), static_cast<std::uint32_t>(images[0].size()), images[0].data()), 0);
  EXPECT_EQ(entries(), std::vector<std::string>{"BIG.aws"});
  EXPECT_EQ(read_file(p), images[0]);
  std::printf("new image on disk after %d of %d kills\n", new_seen, kills);
}

// Two processes save the same name at once, 20 times (a hundred in the
// fuzz campaign): the file is always one of the two images, whole, and
// each save reports success.
TEST_F(WsFilesCrashTest, ConcurrentSavesOfOneNameLeaveOneWholeImage) {
  const std::string p = path("SHARED.aws");
  Bytes images[2] = {workspace_image(256 << 10, 5), workspace_image(200 << 10, 6)};
  const int rounds = test::campaign_rounds("ZEMA_KILL_POINTS", 20, 100);
  for (int round = 0; round < rounds; ++round) {
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      children[c] = ::fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0)
        ::_exit(write_ws(p.c_str(), static_cast<std::uint32_t>(images[c].size()), images[c].data()));
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    const Bytes now = read_file(p);
    ASSERT_TRUE(now == images[0] || now == images[1]) << "round " << round;
    ASSERT_EQ(entries(), std::vector<std::string>{"SHARED.aws"}) << "round " << round;
  }
}

// "~" is the directory of the workspace the task chose in its file dialogs,
// once it chose one; before that, and for another task (thread), it is no
// directory at all: the name alone, in the working directory, whatever HOME
// says.
TEST_F(WsFilesTest, TildeIsTheTasksFileSelectorDirectoryOnceChosen) {
  fs::create_directory(dir_ / "home");
  fs::create_directory(dir_ / "work");
  fs::create_directory(dir_ / "chosen");
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_ / "work");
  const Bytes image = workspace_image(500, 2);
  const int before = write_ws("~S.aws", static_cast<std::uint32_t>(image.size()), image.data());
  record_file_selection(&task_, (dir_ / "chosen" / "PICKED.aws").string(), true);
  const int mine = write_ws("~/T.aws", static_cast<std::uint32_t>(image.size()), image.data());
  int other = -1;
  std::thread([&] {
    CaptureTask t;
    set_current_apl_task(&t);
    other = write_ws("~U.aws", static_cast<std::uint32_t>(image.size()), image.data());
    set_current_apl_task(nullptr);
  }).join();
  fs::current_path(old_cwd);
  if (saved)
    ::setenv("HOME", saved->c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(before, 0);
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(fs::exists(dir_ / "work" / "S.aws"));
  EXPECT_TRUE(fs::exists(dir_ / "chosen" / "T.aws"));
  EXPECT_TRUE(fs::exists(dir_ / "work" / "U.aws"));
  EXPECT_TRUE(fs::is_empty(dir_ / "home"));
}

// The "~" expansion from a task's record: the file last chosen is the base
// for reading (else the workspace last chosen), the workspace always for
// writing; a name after "~" that begins the base's own file name (up to a
// ".aws" in it, case counted) is the base itself, "exact". With nothing
// chosen (or no task) "~" is no directory: what follows it stands alone
// ("~X.aws" is X.aws in the working directory, "~/X.aws" is /X.aws).
TEST_F(WsFilesTest, TildeExpandsFromTheChosenFileOrWorkspace) {
  CaptureTask both, ws_only, file_only, neither;
  record_file_selection(&both, "/data/apps/pay.aws", true);
  record_file_selection(&both, "/data/io/report.atf", false);
  record_file_selection(&ws_only, "/data/apps/pay.aws", true);
  record_file_selection(&file_only, "/data/io/report.atf", false);
  struct Case {
    const CaptureTask* task;
    const char* path;
    bool writing;
    std::string expanded;
    bool exact;
  } cases[] = {
      {&both, "~OTHER.aws", false, "/data/io/OTHER.aws", false},
      {&both, "~OTHER.aws", true, "/data/apps/OTHER.aws", false},
      {&both, "~/", false, "/data/io/", false},
      {&both, "~", true, "/data/apps/", false},
      {&both, "~rep", false, "/data/io/report.atf", true},
      {&both, "~report.atf", false, "/data/io/report.atf", true},
      {&both, "~REP", false, "/data/io/REP", false},
      {&ws_only, "~pay.aws", false, "/data/apps/pay.aws", true},
      {&ws_only, "~pa.aws", true, "/data/apps/pay.aws", true},
      {&ws_only, "~.aws", false, "/data/apps/.aws", false},
      {&ws_only, "~", false, "/data/apps/", false},
      {&ws_only, "~PAY.aws", false, "/data/apps/PAY.aws", false},
      {&ws_only, "~payroll.aws", false, "/data/apps/payroll.aws", false},
      {&ws_only, "~/pay.aws", false, "/data/apps/pay.aws", false},
      {&ws_only, "~sub/pay.aws", false, "/data/apps/sub/pay.aws", false},
      {&file_only, "~X.aws", false, "/data/io/X.aws", false},
      {&file_only, "~X.aws", true, "X.aws", false},
      {&neither, "~/X.aws", false, "/X.aws", false},
      {&neither, "~", true, "", false},
      {nullptr, "~X.aws", false, "X.aws", false},
      {&both, "/abs/~X.aws", false, "/abs/~X.aws", false},
      {&both, "X.aws", true, "X.aws", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.writing ? " writing" : " reading"));
    bool exact = !c.exact;
    EXPECT_EQ(expand_file_selector_path(c.path, c.writing, c.task, &exact), c.expanded);
    EXPECT_EQ(exact, c.exact);
  }
  // A remote marker is dropped first, as from every path.
  const std::string up = std::string(1, static_cast<char>(fontout(0x59))) + "~pay";
  EXPECT_EQ(expand_file_selector_path(up.c_str(), false, &ws_only), "/data/apps/pay.aws");
}

// Random choices and "~" names: every expansion is the base chosen by the
// rule (the file for reading when there is one, else the workspace) or its
// directory followed by the name, and the base exactly when the name before
// ".aws" begins the chosen file's name; meanwhile another thread (the
// window's) records new choices, and every expansion of the task thread is
// one that a recorded pair gives. The whole campaign runs under the label fuzz.
TEST(TildeSweep, RandomChoicesAndNames) {
  const int rounds = test::campaign_rounds("ZEMA_TILDE_ROUNDS", 3000, 300000);
  const char* const directories[] = {"", "/", "/data/", "/a b/c/", "rel/", "/x.aws/", "/~/"};
  const char* const files[] = {"pay.aws", "PAY.aws", "p", "report.atf", "a.aws.aws", ".aws", ""};
  const char* const tails[] = {"", "/", "pay", "pa", "PAY", ".aws", "other.aws", "/other.aws", "sub/x.aws",
                               "pay.aws.bak", "p.aws", "re", "a.aws", "~"};
  std::mt19937 random(20261214);
  auto pick = [&](const auto& table) { return std::string(table[random() % std::size(table)]); };
  // The expansion the rule gives for one recorded pair.
  auto expected = [](const std::string& file, const std::string& ws, const std::string& tail, bool writing,
                     bool* exact) -> std::optional<std::string> {
    const std::string base = !writing && !file.empty() ? file : ws;
    *exact = false;
    if (base.empty()) return tail;  // no directory: what follows "~" alone
    const std::size_t slash = base.rfind('/');
    const std::string name_of_file = slash == std::string::npos ? base : base.substr(slash + 1);
    const std::string name = tail.substr(0, tail.find(".aws"));
    if (!name.empty() && name_of_file.rfind(name, 0) == 0) {
      *exact = true;
      return base;
    }
    const std::string directory = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    return directory + (!directory.empty() && tail[0] == '/' ? tail.substr(1) : tail);
  };
  for (int round = 0; round < rounds; ++round) {
    CaptureTask task;
    // Each pair the task has held, in order: (file, workspace).
    std::vector<std::pair<std::string, std::string>> held{{"", ""}};
    const int before = static_cast<int>(random() % 3);
    for (int i = 0; i < before; ++i) {
      const std::string chosen = pick(directories) + pick(files);
      const bool workspace = random() % 2;
      record_file_selection(&task, chosen, workspace);
      held.push_back(workspace ? std::make_pair(std::string(), chosen) : std::make_pair(chosen, held.back().second));
    }
    const std::string tail = pick(tails);
    const bool writing = random() % 2;
    const std::string path = "~" + tail;
    SCOPED_TRACE("round " + std::to_string(round) + " path " + path + (writing ? " writing" : " reading"));
    bool exact = false;
    const std::string got = expand_file_selector_path(path.c_str(), writing, &task, &exact);
    bool want_exact = false;
    const std::optional<std::string> want = expected(held.back().first, held.back().second, tail, writing, &want_exact);
    if (want) {
      ASSERT_EQ(got, *want);
      ASSERT_EQ(exact, want_exact);
    } else {
      ASSERT_FALSE(exact);
      ASSERT_EQ(got, expand_file_selector_path(path.c_str(), writing, nullptr));
    }
    // Choices recorded while the task thread expands: each answer is one
    // that some pair recorded up to then gives.
    if (round % 16 == 0) {
      const std::size_t first = held.size() - 1;
      std::vector<std::uint32_t> seeds(64);
      for (auto& s : seeds) s = random();
      std::vector<std::string> answers;
      std::thread task_thread([&] {
        for (int i = 0; i < 64; ++i) answers.push_back(expand_file_selector_path(path.c_str(), writing, &task));
      });
      for (std::uint32_t s : seeds) {
        const std::string chosen = std::string(directories[s % std::size(directories)]) + files[(s >> 8) % std::size(files)];
        const bool workspace = (s >> 16) & 1;
        record_file_selection(&task, chosen, workspace);
        held.push_back(workspace ? std::make_pair(std::string(), chosen) : std::make_pair(chosen, held.back().second));
      }
      task_thread.join();
      for (const std::string& answer : answers) {
        bool found = false;
        for (std::size_t k = first; k < held.size() && !found; ++k) {
          bool e = false;
          const auto w = expected(held[k].first, held[k].second, tail, writing, &e);
          found = w ? *w == answer : answer == expand_file_selector_path(path.c_str(), writing, nullptr);
        }
        // A reading base taken from the file of one pair and, the file being
        // empty by then, the workspace of a later one is a pair held too.
        ASSERT_TRUE(found) << answer;
      }
    }
  }
}

// Read into memory of its own or mapped, the same bytes and the same refusals.
TEST_F(WsFilesTest, WholeReadOfAWorkspaceFile) {
  const Bytes image = workspace_image(9000, 2);
  write_file(path("W.aws"), image);
  Bytes header_only = image;
  header_only[6] = 0;
  write_file(path("X.aws"), header_only);
  write_file(path("EMPTY.aws"), {});
  struct Case {
    const char* name;
    std::uint32_t limit;
    int code;
  } cases[] = {{"W.aws", 9000, 0}, {"W.aws", 8999, 9}, {"X.aws", 9000, 7}, {"EMPTY.aws", 9000, 7}, {"NONE.aws", 9000, 1}};
  for (auto reader : {read_ws_whole, map_ws_whole}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit) + (reader == map_ws_whole ? " mapped" : ""));
      WsImage got;
      EXPECT_EQ(reader(path(c.name).c_str(), c.limit, got), c.code);
      if (c.code == 0) EXPECT_EQ(Bytes(got.data(), got.data() + got.length), image);
      else EXPECT_EQ(got.data(), nullptr);
    }
  }
}

// Another process may cut a file while it is mapped: a guarded read past the
// new end answers 7 instead of ending the process, and the guard still works
// after that. A fault outside any guarded read still ends the process.
TEST_F(WsFilesTest, GuardedReadOfAMappedFileThatShrank) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  write_file(path("CUT.aws"), workspace_image(4 * page, 3));
  WsImage image;
  ASSERT_EQ(map_ws_whole(path("CUT.aws").c_str(), 1u << 20, image), 0);
  ASSERT_EQ(::truncate(path("CUT.aws").c_str(), static_cast<off_t>(page)), 0);
  const std::uint8_t* bytes = image.data();
  volatile std::uint32_t sum = 0;
  auto read_from = [&](std::size_t from, std::size_t to) {
    return [&sum, bytes, from, to] {
      for (std::size_t i = from; i < to; ++i) sum = sum + bytes[i];
    };
  };
  auto whole = read_from(0, 4 * page);
  auto first_page = read_from(0, page);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(guarded_read(bytes, image.length, whole), 7);
    EXPECT_EQ(guarded_read(bytes, image.length, first_page), 0);
  }
  EXPECT_DEATH(whole(), "");
}

}  // namespace
}  // namespace wsfiles_test
}  // namespace zema

namespace zema {
namespace wsfiles_test {
namespace {

// A staged file replaces the old one only when committed; abandoned (or
// dropped) it leaves the old file as it was and no temporary behind.
TEST_F(WsFilesTest, StagedFileReplacesOnlyWhenCommitted) {
  const std::string p = path("T.atf");
  write_file(p, Bytes{1, 2, 3});
  {
    StagedFile f;
    ASSERT_EQ(begin_staged(p.c_str(), f), 0);
    const Bytes mid{9, 9};
    ASSERT_EQ(write_staged(f, 2, mid.data()), 0);
  }
  EXPECT_EQ(read_file(p), (Bytes{1, 2, 3}));
  {
    StagedFile f;
    ASSERT_EQ(begin_staged(p.c_str(), f), 0);
    const Bytes mid{7, 8};
    ASSERT_EQ(write_staged(f, 2, mid.data()), 0);
    abandon_staged(f);
    EXPECT_NE(write_staged(f, 2, mid.data()), 0);
    EXPECT_NE(commit_staged(f), 0);
  }
  EXPECT_EQ(read_file(p), (Bytes{1, 2, 3}));
  {
    StagedFile f;
    ASSERT_EQ(begin_staged(p.c_str(), f), 0);
    const Bytes whole{4, 5, 6, 7};
    ASSERT_EQ(write_staged(f, 4, whole.data()), 0);
    EXPECT_EQ(read_file(p), (Bytes{1, 2, 3}));
    ASSERT_EQ(commit_staged(f), 0);
  }
  EXPECT_EQ(read_file(p), (Bytes{4, 5, 6, 7}));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A directory of that name is not replaced.
  fs::create_directory(dir_ / "D.atf");
  StagedFile d;
  EXPECT_EQ(begin_staged(path("D.atf").c_str(), d), 3);
}

}  // namespace
}  // namespace wsfiles_test
}  // namespace zema
