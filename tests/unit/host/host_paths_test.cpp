// Installation and home paths, the time words at a fixed time, temporary
// files and the 8-bit ↔ 16-bit converter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/paths.h"
#include "host/temp_files.h"

namespace zema {
namespace host_paths_test {
namespace {

TEST(HostPaths, InstallationPathByExecutableLayout) {
  EXPECT_EQ(apl_path_for("/opt/app/bin/", "bin", "zema_pack.stb"), "/opt/app/bin/zema_pack.stb");
  EXPECT_EQ(apl_path_for("/opt/app/", "bin", "zema_pack.stb"), "/usr/local/zema/bin/zema_pack.stb");
  EXPECT_EQ(apl_path_for("/opt/app/bin/", "ws", ""), "/opt/app/ws/");
  EXPECT_EQ(apl_path_for("", "help", nullptr), "/usr/local/zema/help/");
}

TEST(HostPaths, HomePath) {
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* home;
    const char* expected;
  } cases[] = {{"/home/u", "/home/u/.zema_desktop"}, {"/home/u/", "/home/u/.zema_desktop"}, {"", "/.zema_desktop"},
               {nullptr, ""}};
  for (const Case& c : cases) {
    if (c.home) ::setenv("HOME", c.home, 1); else ::unsetenv("HOME");
    EXPECT_EQ(get_home_path(".zema_desktop"), c.expected) << (c.home ? c.home : "(unset)");
  }
  ::setenv("HOME", std::string(260, 'h').c_str(), 1);
  EXPECT_EQ(get_home_path("x"), "");
  if (saved) ::setenv("HOME", keep.c_str(), 1); else ::unsetenv("HOME");
}

TEST(HostPaths, TimeWordsAtAFixedTime) {
  std::tm t{};
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 30;
  t.tm_mday = 9;
  t.tm_mon = 11;
  t.tm_year = 126;
  std::uint32_t words[2];
  time_words_from(t, 250000, words);
  EXPECT_EQ(words[0], 49530250u);
  EXPECT_EQ(words[1], 120926u);
  t.tm_year = 99;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  time_words_from(t, 999, words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 120999u);
}

TEST(HostPaths, VersionRecord) {
  const std::int32_t* v = version();
  EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 422);
  EXPECT_EQ(v[3], 80386);
}

TEST(HostPaths, TemporaryFilesAreNewAndDistinct) {
  std::string a, b;
  const int fa = make_temp_file("/tmp/zema_test_XXXXXX", &a);
  const int fb = make_temp_file("/tmp/zema_test_XXXXXX", &b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("XXXXXX"), std::string::npos);
  ::close(fa);
  ::close(fb);
  ::unlink(a.c_str());
  ::unlink(b.c_str());
}

// A task's )COPY temporaries hold the whole workspace and the copied
// objects. They lie in a folder of the task's own that only the user may
// enter, inside the shared temporary directory: no other user can read them
// or put a file or a link at their names, also after a )COPY has removed
// them and the next one makes them again. The folder goes with the task.
TEST(HostPaths, TaskTemporariesLieInAFolderOnlyTheUserMayEnter) {
  char shared[] = "/tmp/zema_shared_tmp_XXXXXX";
  ASSERT_NE(::mkdtemp(shared), nullptr);
  ASSERT_EQ(::chmod(shared, 01777), 0);
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", shared, 1);
  std::filesystem::path folder;
  {
    TaskTempFiles temps;
    const std::filesystem::path a = temps.first(), b = temps.second();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    folder = a.parent_path();
    EXPECT_EQ(b.parent_path(), folder);
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(shared));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::error_code ec;
  std::filesystem::remove_all(shared, ec);
}

// The temporary beside a file fits a file name (255 bytes) whatever the
// file's own name, without splitting a character.
TEST(HostPaths, SiblingTemporaryNamesFitAFileName) {
  EXPECT_EQ(sibling_temp_pattern("/d/e/f.csv", "", ".XXXXXX"), "/d/e/f.csv.XXXXXX");
  EXPECT_EQ(sibling_temp_pattern("f.csv", ".", ".XXXXXX"), ".f.csv.XXXXXX");
  const std::string longest(255, 'a');
  EXPECT_EQ(sibling_temp_pattern("/d/" + longest, "", ".XXXXXX"), "/d/" + std::string(248, 'a') + ".XXXXXX");
  // "é" is two bytes: a cut that would fall between them falls before.
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";
  const std::string t = sibling_temp_pattern("/d/" + accented, ".", ".XXXXXX");
  const std::string name = t.substr(3);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name, "." + accented.substr(0, 246) + ".XXXXXX");
}

// A new temporary of a file removes those of the same file whose writer
// died, and nothing else: not a running writer's (this process), not
// another file's, not a name that only looks like one.
TEST(HostPaths, NewSiblingTemporaryRemovesOnlyDeadWritersTemporaries) {
  char folder[] = "/tmp/zema_siblings_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string d = std::to_string(dead), me = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {".f.csv." + d + ".AbC123", true},      {".f.csv." + d + ".zzzzzz", true},
      {".f.csv." + me + ".AbC123", false},    // a writer that runs
      {".g.csv." + d + ".AbC123", false},     // another file's
      {".f.csv." + d + ".AbC12", false},      {".f.csv." + d + ".AbC1234", false},
      {".f.csv." + d + ".AbC-23", false},     {".f.csv.0" + d + ".AbC123", false},
      {".f.csv." + d + "x.AbC123", false},    {"f.csv." + d + ".AbC123", false},
      {".f.csv.99999999999.AbC123", false},   {"f.csv", false},
  };
  for (const Case& c : cases) std::fclose(std::fopen((dir + "/" + c.name).c_str(), "w"));
  std::string made;
  const int fd = open_sibling_temporary(dir + "/f.csv", &made);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(made.substr(0, dir.size() + 9 + me.size()), dir + "/.f.csv." + me + ".");
  EXPECT_EQ(made.size(), dir.size() + 9 + me.size() + 6);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const Case& c : cases)
    EXPECT_EQ(::access((dir + "/" + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
  // The made one is a running writer's: the next one keeps it.
  std::string next;
  const int fd2 = open_sibling_temporary(dir + "/f.csv", &next);
  ASSERT_GE(fd2, 0);
  ::close(fd2);
  EXPECT_NE(next, made);
  EXPECT_EQ(::access(made.c_str(), F_OK), 0);
  std::filesystem::remove_all(dir);
}

TEST(HostPaths, CodeConversion) {
  EXPECT_EQ(text_iconv_open("UNICODELITTLE", "ANSI_X3.4-1968"), 0);
  EXPECT_EQ(text_iconv_open("ANSI_X3.4-1968", "UNICODELITTLE"), 1);
  EXPECT_EQ(text_iconv_open("UTF-8", "LATIN1"), -1);
  const char text[] = "abc";
  const char* in = text;
  std::size_t in_left = 3, out_left = 4;
  char units[4] = {9, 9, 9, 9};
  char* out = units;
  EXPECT_EQ(text_iconv(0, &in, &in_left, &out, &out_left), 0);
  EXPECT_EQ(in_left, 1u);
  EXPECT_EQ(out_left, 0u);
  EXPECT_EQ(std::string(units, 4), std::string("a\0b\0", 4));
  const char* back_in = units;
  std::size_t back_left = 3, room = 8;  // an odd byte is left over
  char bytes[8] = {};
  char* back_out = bytes;
  text_iconv(1, &back_in, &back_left, &back_out, &room);
  EXPECT_EQ(std::string(bytes), "a");
  EXPECT_EQ(back_left, 1u);
}

}  // namespace
}  // namespace host_paths_test
}  // namespace zema
