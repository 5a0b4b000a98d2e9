// The -kbd and -ukbd options as start-up applies them: a keymap file the
// test writes becomes the current map of its kind; a damaged one is refused
// with a message naming it and the built-in map stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/keymaps.h"
#include "program/startup.h"

namespace zema {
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

}  // namespace
}  // namespace zema
