// Settings: defaults, command-line options, -xrm precedence, validation and
// what the interpreter is given.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <string>
#include <vector>

#include "host/settings.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace host_settings_test {
namespace {

Settings with(const std::vector<std::string>& args) {
  Settings s;
  std::string error;
  EXPECT_TRUE(s.process(args, &error)) << error;
  s.validate();
  return s;
}

TEST(HostSettings, TheTableHasItsRowsInOrder) {
  EXPECT_STREQ(setting_rows[0].name, "help_file");
  EXPECT_STREQ(setting_rows[31].name, "quad_pw");
  EXPECT_STREQ(setting_rows[112].name, "menu_key_quicksym");
  for (int r = 0; r < kSettingRows; ++r)
    for (int k = r + 1; k < kSettingRows; ++k) EXPECT_STRNE(setting_rows[r].name, setting_rows[k].name);
}

TEST(HostSettings, Defaults) {
  const Settings s = with({});
  EXPECT_EQ(s.number("quad_pw"), 80);
  EXPECT_EQ(s.number("id"), 1000);
  EXPECT_EQ(s.number("default_apl"), 0);
  EXPECT_EQ(s.number("port"), 1134);
  EXPECT_EQ(s.number("syntax_flow_color"), 0xa42fca);
  EXPECT_EQ(s.text("charset"), "");
  EXPECT_EQ(s.text("apl_file"), "aplsfile.afl");
  EXPECT_TRUE(s.flag("safety"));
  EXPECT_FALSE(s.flag("debug"));
  EXPECT_EQ(s.prefs().term_format, 0x8004);
  EXPECT_EQ(s.prefs().user_number, 1000u);
}

// The task's home directory, the directory of a blank ⎕MOUNT row, is
// recorded with the names: HOME with "/" after it, or nothing when HOME
// is unset or 260 characters or longer.
TEST(HostSettings, TheNamesRecordTheHomeDirectory) {
  const char* before = std::getenv("HOME");
  const std::string kept = before ? before : "";
  const Settings s = with({});
  struct Case {
    const char* home;  // null: unset
    std::string recorded;
  } cases[] = {{"/home/u", "/home/u/"},
               {"/home/u/", "/home/u/"},
               {nullptr, ""},
               {"", "/"},
               {nullptr, ""}};
  const std::string too_long = "/" + std::string(259, 'h');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    if (c.home) ::setenv("HOME", c.home, 1);
    else ::unsetenv("HOME");
    EXPECT_EQ(s.names("t1", "t2").ws_directory, c.recorded);
  }
  ::setenv("HOME", too_long.c_str(), 1);
  EXPECT_EQ(s.names("t1", "t2").ws_directory, "");
  if (before) ::setenv("HOME", kept.c_str(), 1);
  else ::unsetenv("HOME");
}

// The interpreter's names carry the library directories: library0 …
// library9 for the ⎕MOUNT rows and library10, the directory of every other
// library number, which is the installed "ws" directory unless set.
TEST(HostSettings, TheNamesCarryTheLibraryDirectories) {
  const NamesRecord given =
      with({"-xrm", "*library10: /srv/lib10", "-xrm", "*library3: /srv/lib3"}).names("t1", "t2");
  EXPECT_EQ(given.library10, "/srv/lib10");
  EXPECT_EQ(given.libraries[3], "/srv/lib3");
  EXPECT_EQ(given.libraries[0], "");
  const NamesRecord plain = with({}).names("t1", "t2");
  EXPECT_TRUE(plain.library10.ends_with("ws/")) << plain.library10;
  EXPECT_EQ(plain.library10, with({}).text("library10"));
}

TEST(HostSettings, ValidationKeepsTheWidthInRange) {
  struct Case {
    const char* line;
    std::uint16_t pw;
  } cases[] = {{"*quad_pw: 20", 40}, {"*quad_pw: 500", 390}, {"*quad_pw: 100", 100}, {"ZEMA.quad_pw: 41", 41}};
  for (const Case& c : cases) EXPECT_EQ(with({"-xrm", c.line}).prefs().pw, c.pw) << c.line;
}

TEST(HostSettings, LongerNamePartsWinAndLaterLinesWinAmongEquals) {
  const Settings a = with({"-xrm", "*syntax*: 0x00ff00", "-xrm", "*syntax_flow_color: 0"});
  EXPECT_EQ(a.number("syntax_flow_color"), 0);
  EXPECT_EQ(a.number("syntax_comment_color"), 0x00ff00);
  EXPECT_TRUE(a.flag("syntax_color_on"));  // neither True nor False: unchanged
  const Settings b = with({"-xrm", "*syntax_flow_color: 0", "-xrm", "*syntax*: 0x00ff00"});
  EXPECT_EQ(b.number("syntax_flow_color"), 0);
  const Settings c = with({"-xrm", "*quad_pw: 100", "-xrm", "*quad_pw: 120"});
  EXPECT_EQ(c.number("quad_pw"), 120);
  // An empty name part with "*" begins every name: every row takes the value
  // (a flag only True or False), and any named line later is longer.
  for (const char* every : {"**: 150", "ZEMA**: 150"}) {
    const Settings d = with({"-xrm", every, "-xrm", "*quad_pw: 120"});
    EXPECT_EQ(d.number("quad_pw"), 120) << every;
    EXPECT_EQ(d.number("wssize"), 150) << every;
    EXPECT_EQ(d.number("port"), 150) << every;
    EXPECT_EQ(d.text("font"), "150") << every;
    EXPECT_TRUE(d.flag("safety")) << every;
    EXPECT_EQ(d.number("id"), static_cast<std::int32_t>(::getuid()) + 1000) << every;  // auto_id is 150
  }
  EXPECT_EQ(with({"-xrm", "*: 150"}).number("wssize"), 20480);  // an empty name without "*" names no row
}

// Without -name, -xrm lines address the program by its path as invoked;
// -name replaces it.
TEST(HostSettings, TheProgramIsAddressedByItsPathUnlessNamed) {
  struct Case {
    const char* path;
    std::vector<std::string> args;
    std::int32_t pw;
  } cases[] = {
      {"/opt/zema/ZEMASupport4", {"-xrm", "/opt/zema/ZEMASupport4.quad_pw: 102"}, 102},
      {"/opt/zema/ZEMASupport4", {"-xrm", "/opt/zema/ZEMASupport4*quad_pw: 103"}, 103},
      {"/opt/zema/ZEMASupport4", {"-xrm", "ZEMASupport4.quad_pw: 102"}, 80},  // not the path invoked
      {"myapp", {"-xrm", "myapp.quad_pw: 102"}, 102},                         // invoked by its name
      {"ZEMASupport4", {"-xrm", "ZEMASupport4.quad_pw: 102"}, 80},  // "ZEMA" is the common prefix first
      {"/opt/zema/ZEMASupport4", {"-name", "other", "-xrm", "/opt/zema/ZEMASupport4.quad_pw: 102"}, 80},
      {"/opt/zema/ZEMASupport4", {"-name", "other", "-xrm", "other.quad_pw: 102"}, 102},
      {"", {"-xrm", ".quad_pw: 102"}, 80},  // no path: no prefix of its own
  };
  for (const Case& c : cases) {
    Settings s;
    s.set_program_path(c.path);
    std::string error;
    EXPECT_TRUE(s.process(c.args, &error)) << error;
    EXPECT_EQ(s.number("quad_pw"), c.pw) << c.path << " " << c.args.back();
  }
}

TEST(HostSettings, OptionsAndTheirSettings) {
  const Settings s = with({"-port", "2000", "-wssize", "4096", "-xrm", "*wssize: 8192", "-host"});
  EXPECT_EQ(s.number("port"), 2000);
  EXPECT_EQ(s.number("default_apl"), 2);
  EXPECT_EQ(s.number("wssize"), 8192);  // applied in order
  EXPECT_EQ(s.text("host"), "");        // the last argument, without its value
  EXPECT_EQ(with({"-xrm", "other.font: x"}).text("font"), "zema11");
  EXPECT_EQ(with({"-name", "other", "-xrm", "other.font: x"}).text("font"), "x");
  EXPECT_EQ(with({"-xrm", "*auto_id: 0", "-id", "5"}).number("id"), static_cast<std::int32_t>(::getuid()) + 1000);
  EXPECT_EQ(with({"-xrm", "*time_fmt: 400"}).prefs().term_format, 4);
}

// Only an -xrm number setting that holds no number, or one outside 32
// bits, is refused.
TEST(HostSettings, RefusalsNameWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* words;
  } cases[] = {
      {{"-xrm", "*quad_pw: wide"}, "setting quad_pw: not a number: wide"},
      {{"-xrm", "*quad_pw: 0x100000000"}, "setting quad_pw: out of range: 0x100000000"},
      {{"-xrm", "*quad_pw: 99999999999999999999"}, "setting quad_pw: out of range: 99999999999999999999"},
      {{"-xrm", "*quad_pw: \t"}, "setting quad_pw: not a number: \t"},
      {{"-xrm", "*quad_pw: 0x 7d"}, "setting quad_pw: not a number: 0x 7d"},
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    EXPECT_FALSE(s.process(c.args, &error)) << c.words;
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    EXPECT_EQ(s.number("quad_pw"), 80);
  }
}

// An unknown word is skipped by itself and the options after it apply; an
// option's number is read as atoi reads it, an -xrm number as "%d" does
// (text after the number ignored).
TEST(HostSettings, UnknownWordsAreSkippedAndNumbersReadAsFarAsTheyGo) {
  struct Case {
    std::vector<std::string> args;
    const char* setting;
    std::int32_t value;
  } cases[] = {
      {{"-foo", "-wssize", "4000"}, "wssize", 4000},
      {{"-foo", "5", "-id", "7"}, "id", 7},
      {{"-wssize", "4000", "-bogus"}, "wssize", 4000},
      {{"-wssize", "lots"}, "wssize", 0},
      {{"-wssize", "12abc"}, "wssize", 12},
      {{"-wssize", " 300"}, "wssize", 300},
      {{"-id", "-2147483649"}, "id", INT32_MIN},
      {{"-wssize", "99999999999"}, "wssize", INT32_MAX},
      {{"-port", "abc"}, "port", 0},
      {{"-xrm", "*quad_pw: 100 "}, "quad_pw", 100},
      {{"-xrm", "*quad_pw: \t120"}, "quad_pw", 120},  // "%d" passes over white space before the number
      {{"-xrm", "*id:\t\v-7"}, "id", -7},
      {{"-xrm", "ZEMA*session_length: 5000x"}, "session_length", 5000},
      {{"-xrm", "*session_background_color: 0xff00zz"}, "session_background_color", 0xff00},
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    EXPECT_TRUE(s.process(c.args, &error)) << c.args[0] << " " << error;
    EXPECT_EQ(s.number(c.setting), c.value) << c.args[0] << " " << c.args[1];
  }
  EXPECT_EQ(with({"-port", "abc"}).number("default_apl"), 2);
}

TEST(HostSettings, TheCharsetChoosesAFontPair) {
  struct Case {
    const char* charset;
    const FontPair* pair;
  } cases[] = {{"", nullptr},        {"Mac", &mac_font_pair},      {"m", &mac_font_pair}, {"w", &windows_font_pair},
               {"l", &aix_font_pair}, {"AIX", &aix_font_pair}, {"x", nullptr}};
  for (const Case& c : cases) EXPECT_EQ(with({"-charset", c.charset}).font_pair(), c.pair) << c.charset;
  EXPECT_EQ(&current_font_pair(), &windows_font_pair);
  use_font_pair(mac_font_pair);
  EXPECT_EQ(&current_font_pair(), &mac_font_pair);
  EXPECT_EQ(internal_to_font, mac_font_pair.to_font);
  EXPECT_EQ(fontout(0x61), 0x41);  // the pairs share the one font layout
  use_font_pair(windows_font_pair);
}

TEST(HostSettings, KeyboardLayouts) {
  struct Case {
    bool apl_before, unified_before;
    int mode;
    bool apl, unified;
  } cases[] = {
      {false, true, 1, true, false},  {false, false, 2, true, true}, {false, false, 3, true, false},
      {false, true, 3, true, true},   {true, true, 4, false, true},  {false, false, 5, false, false},
      {true, false, 0, true, false},
  };
  for (const Case& c : cases) {
    Settings s = with({"-xrm", std::string("*apl_keyboard: ") + (c.apl_before ? "True" : "False"), "-xrm",
                       std::string("*unified_keyboard: ") + (c.unified_before ? "True" : "False")});
    s.set_keyboard_layout(c.mode);
    EXPECT_EQ(s.flag("apl_keyboard"), c.apl) << "mode " << c.mode;
    EXPECT_EQ(s.flag("unified_keyboard"), c.unified) << "mode " << c.mode;
  }
}

class HostSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zema-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/prefs";
  }
  void TearDown() override {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    std::filesystem::remove(dir_);
  }
  std::string read() const {
    std::ifstream f(path_);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
  }
  void write(const std::string& text) const { std::ofstream(path_) << text; }
  std::size_t files() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
  std::string dir_, path_;
};

TEST_F(HostSettingsFile, ChangedSettingsAreWrittenAndReadBack) {
  const Settings s = with({"-xrm", "*quad_pw: 120", "-xrm", "*safety: False", "-loadws", "start", "-xrm",
                           "*syntax_flow_color: 0x10"});
  std::string error;
  ASSERT_TRUE(s.save(path_, &error)) << error;
  EXPECT_EQ(read(), "ZEMA*loadws: start\nZEMA*safety: False\nZEMA*quad_pw: 120\nZEMA*syntax_flow_color: 16\n");
  Settings back;
  std::istringstream lines(read());
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(back.set_resource(line, &error), 0) << line;
  EXPECT_EQ(back.number("quad_pw"), 120);
  EXPECT_FALSE(back.flag("safety"));
  EXPECT_EQ(back.text("loadws"), "start");
  EXPECT_EQ(back.number("syntax_flow_color"), 16);
  EXPECT_EQ(files(), 1u);  // no temporary left
}

TEST_F(HostSettingsFile, AFailedSaveKeepsTheOldFile) {
  write("ZEMA*quad_pw: 99\n");
  ::chmod(path_.c_str(), 0640);
  Settings s = with({"-loadws", "two\nlines"});
  std::string error;
  EXPECT_FALSE(s.save(path_, &error));
  EXPECT_NE(error.find("loadws"), std::string::npos) << error;
  EXPECT_EQ(read(), "ZEMA*quad_pw: 99\n");
  // A save into a directory that is gone fails before the file is touched.
  EXPECT_FALSE(with({}).save(dir_ + "/missing/prefs", &error));
  // A good save replaces the file whole and keeps its permissions.
  ASSERT_TRUE(with({"-xrm", "*quad_pw: 100"}).save(path_, &error)) << error;
  EXPECT_EQ(read(), "ZEMA*quad_pw: 100\n");
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(files(), 1u);
}

TEST_F(HostSettingsFile, APackagedApplicationNeverWritesItsPreferences) {
  Settings s = with({"-preferences", path_, "-xrm", "*quad_pw: 100"});
  std::string error;
  EXPECT_TRUE(save_resources(s, true, &error));
  EXPECT_EQ(files(), 0u);
  EXPECT_TRUE(save_resources(s, false, &error)) << error;
  EXPECT_EQ(read(), "ZEMA*quad_pw: 100\n");
}

// Random command lines: words no option knows, put between the options,
// change no setting and refuse nothing; each number option's value is
// what atoi makes of it when its number fits in 32 bits. A fixed sample by
// default, the whole campaign under the label fuzz.
TEST(CommandLineSweep, UnknownWordsChangeNothingAndNumbersReadAsAtoiDoes) {
  const int rounds = test::campaign_rounds("ZEMA_COMMAND_LINE_ROUNDS", 3000, 300000);
  std::mt19937 rng(20261214);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* const numbered[] = {"-wssize", "-id", "-port", "-socket"};
  const char* const texts[] = {"-loadws", "-charset", "-host", "-kbd", "-ukbd"};
  const char* const unknown[] = {"-foo", "--wssize", "-WSSIZE", "-", "-xrmx", "-bogus"};
  const char* const fragments[] = {"", "0", "7", "-3", "+12", " 40", "2147483647", "2147483648",
                                   "-2147483649", "99999999999", "abc", "12abc", "0x10", "4 5", "x7"};
  const char* const xrm_rows[] = {"*quad_pw: ", "ZEMA*session_length: ", "*wssize: ", "*font: ", "*syntax*: 0x"};
  auto fragment = [&] { return std::string(fragments[pick(std::size(fragments))]) + fragments[pick(3)]; };
  auto compare = [](const Settings& a, const Settings& b) {
    for (int r = 0; r < kSettingRows; ++r) {
      const char* name = setting_rows[r].name;
      if (setting_rows[r].kind == SettingKind::Text) {
        if (a.text(name) != b.text(name)) return std::string(name);
      } else if (a.number(name) != b.number(name)) {
        return std::string(name);
      }
    }
    return std::string();
  };
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::vector<std::string>> pairs;
    const int n = 1 + static_cast<int>(pick(6));
    for (int i = 0; i < n; ++i) {
      switch (pick(3)) {
        case 0: pairs.push_back({numbered[pick(std::size(numbered))], fragment()}); break;
        case 1: pairs.push_back({texts[pick(std::size(texts))], fragment()}); break;
        default: {
          // -xrm lines whose number settings hold a number, with text after it or not.
          std::string line = xrm_rows[pick(std::size(xrm_rows))];
          line += std::to_string(pick(500)) + (pick(2) ? "" : fragments[pick(std::size(fragments))]);
          if (line.rfind("*font", 0) == 0) line += "z";
          pairs.push_back({"-xrm", line});
        }
      }
    }
    std::vector<std::string> plain, mixed;
    for (const auto& p : pairs) {
      if (pick(2)) {
        mixed.push_back(unknown[pick(std::size(unknown))]);
        if (pick(2)) mixed.push_back("word");
      }
      plain.insert(plain.end(), p.begin(), p.end());
      mixed.insert(mixed.end(), p.begin(), p.end());
    }
    if (pick(2)) mixed.push_back(unknown[pick(std::size(unknown))]);
    Settings a, b;
    std::string error_a, error_b;
    const bool ok_a = a.process(plain, &error_a), ok_b = b.process(mixed, &error_b);
    ASSERT_EQ(ok_a, ok_b) << round << ": " << error_a << " / " << error_b;
    ASSERT_EQ(error_a, error_b) << round;
    if (!ok_a) {
      // Only an -xrm number beyond 32 bits is refused here.
      ASSERT_NE(error_a.find("out of range"), std::string::npos) << round << ": " << error_a;
      continue;
    }
    ASSERT_EQ(compare(a, b), "") << "round " << round;
    // The last -id, unless an -xrm line set nothing of it: atoi's number.
    for (auto p = pairs.rbegin(); p != pairs.rend(); ++p) {
      if ((*p)[0] != "-id") continue;
      const long long v = std::strtoll((*p)[1].c_str(), nullptr, 10);
      if (v >= INT_MIN && v <= INT_MAX) {
        ASSERT_EQ(a.number("id"), std::atoi((*p)[1].c_str())) << (*p)[1];
      }
      break;
    }
  }
}

}  // namespace
}  // namespace host_settings_test
}  // namespace zema
