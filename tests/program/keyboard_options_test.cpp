// The -kbd and -ukbd options as start-up applies them: a keymap file the
// test writes becomes the current map of its kind; a damaged one, or a name
// that is no regular file of a keymap's size, is refused with a message
// naming it and the built-in map stays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/keymaps.h"
#include "program/startup.h"

namespace zema {
namespace keyboard_options_test {
namespace {

std::string record(std::uint16_t keysym, std::uint16_t plain, std::uint16_t shift) {
  std::string s;
  for (std::uint16_t w : {keysym, plain, shift, std::uint16_t{0}, std::uint16_t{0}, plain}) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  return s;
}

class KeyboardOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* lang = std::getenv("LANG");
    if (lang) old_lang_ = lang;
    had_lang_ = lang != nullptr;
    ::setenv("LANG", "en_US.UTF-8", 1);
    reset_national_layout();
  }
  void TearDown() override {
    if (had_lang_) ::setenv("LANG", old_lang_.c_str(), 1);
    else ::unsetenv("LANG");
    reset_national_layout();
    load_keymaps(nullptr, "", "", nullptr);
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "kbd_option_" + name + ".xkm";
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  std::vector<std::string> Start(const std::vector<std::string>& args) {
    Settings settings;
    std::string error;
    EXPECT_TRUE(apply_command_line(args, &settings, &error)) << error;
    return load_keyboard_maps(settings);
  }

 private:
  bool had_lang_ = false;
  std::string old_lang_;
  std::vector<std::string> files_;
};

TEST_F(KeyboardOptions, KbdAndUkbdFilesAreReadAndUsed) {
  const std::string std_file = File("std", record('q', 0x57, 0x4C) + record(0, 0, 0));
  const std::string uni_file = File("uni", record('q', 0xF7, 0x52) + record(0, 0, 0));
  EXPECT_TRUE(Start({"-kbd", std_file, "-ukbd", uni_file}).empty());
  KeyOptions standard;
  standard.unified = false;
  EXPECT_EQ(translate_keysym('q', 0, standard), 0x57);
  EXPECT_EQ(translate_keysym('q', kXShift, standard), 0x4C);
  EXPECT_EQ(translate_keysym('a', kXShift, standard), 0);  // not in the file
  EXPECT_EQ(translate_keysym('q', kXShift, KeyOptions{}), 0x52);
}

TEST_F(KeyboardOptions, DamagedFilesAreRefusedByNameAndTheBuiltInMapsStay) {
  const std::string ragged = File("ragged", record('q', 0x57, 0x4C) + "xyz");
  const std::vector<std::string> problems = Start({"-kbd", ragged, "-ukbd", ragged + ".missing"});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find(ragged), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find(ragged + ".missing"), std::string::npos) << problems[1];
  EXPECT_EQ(std_key_map, apl_kb_table);
  EXPECT_EQ(uni_key_map, uni_kb_table);
  KeyOptions standard;
  standard.unified = false;
  EXPECT_EQ(translate_keysym('q', 0, standard), 0x71);
}

// Every way of naming a keymap file, with names that are no keymap file: a
// directory, devices, a FIFO with no writer, a link that loops, and a file
// that cannot be read. Each is refused without being read (a device or FIFO
// read would never end) and the built-in maps stay. A 100 MB file of zeros
// is a map that ends at its first record: every key keeps its X character.
TEST_F(KeyboardOptions, NamesThatAreNoRegularKeymapFileAreRefusedAtOnce) {
  const std::string dir = ::testing::TempDir() + "kbd_option_dir_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  const std::string fifo = dir + "/fifo.xkm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir + "/loop.xkm";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  const std::string big = dir + "/big.xkm";  // sparse: no disk space taken
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 100LL << 20), 0);
    std::fclose(f);
  }
  const std::string closed = dir + "/closed.xkm";
  std::ofstream(closed, std::ios::binary) << record('q', 0x57, 0x4C) + record(0, 0, 0);
  ::chmod(closed.c_str(), 0);
  struct Name {
    std::string path;
    const char* message;
  } names[] = {
      {dir, "Cannot read the keyboard map file "},
      {"/dev/zero", "Cannot read the keyboard map file "},
      {"/dev/null", "Cannot read the keyboard map file "},
      {fifo, "Cannot read the keyboard map file "},
      {loop, "Cannot read the keyboard map file "},
      {closed, "Cannot read the keyboard map file "},
  };
  // Root reads a file whatever its mode: the closed file is no case then.
  const bool root = ::geteuid() == 0;
  for (const Name& n : names) {
    if (n.path == closed && root) continue;
    const std::vector<std::vector<std::string>> option_sets = {
        {"-kbd", n.path}, {"-ukbd", n.path}, {"-xrm", "*std_keymap: " + n.path}, {"-xrm", "*unified_keymap: " + n.path}};
    for (const auto& options : option_sets) {
      const std::string what = options[0] + " " + options[1];
      std::vector<std::string> problems;
      EXPECT_NO_THROW(problems = Start(options)) << what;
      ASSERT_EQ(problems.size(), 1u) << what;
      EXPECT_EQ(problems[0].rfind(n.message, 0), 0u) << what << ": " << problems[0];
      EXPECT_NE(problems[0].find(n.path), std::string::npos) << what << ": " << problems[0];
      EXPECT_EQ(std_key_map, apl_kb_table) << what;
      EXPECT_EQ(uni_key_map, uni_kb_table) << what;
    }
  }
  EXPECT_TRUE(Start({"-kbd", big}).empty());
  EXPECT_EQ(key_map_length(std_key_map), 0u);
  for (const std::string& f : {fifo, loop, big, closed}) std::remove(f.c_str());
  ::rmdir(dir.c_str());
}

// A file with a record for every keysym is taken whole, and so is a longer
// one, whose later records of the same keysyms change nothing.
TEST_F(KeyboardOptions, AFileOfEveryKeysymIsRead) {
  std::string bytes;
  for (int k = 1; k < 65536; ++k) bytes += record(static_cast<std::uint16_t>(k), 0x57, 0x4C);
  const std::string full = File("full", bytes + record(0, 0, 0));
  EXPECT_TRUE(Start({"-kbd", full}).empty());
  EXPECT_EQ(key_map_length(std_key_map), 65535u);
  std::string again;
  for (int k = 1; k < 65536; ++k) again += record(static_cast<std::uint16_t>(k), 0x52, 0x49);
  const std::string longer = File("longer", bytes + again + record(0, 0, 0));
  EXPECT_TRUE(Start({"-kbd", longer}).empty());
  EXPECT_EQ(key_map_length(std_key_map), 65535u);
  KeyOptions standard;
  standard.unified = false;
  EXPECT_EQ(translate_keysym('q', 0, standard), 0x57);
  EXPECT_EQ(translate_keysym('q', kXShift, standard), 0x4C);
}

}  // namespace
}  // namespace keyboard_options_test
}  // namespace zema
