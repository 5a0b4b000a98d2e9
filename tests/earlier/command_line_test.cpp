// The earlier program's command-line grammar (earlier_build/command_line.h),
// case by case, against the full program's where they differ, and random
// command lines that must end the scan or apply, never crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "earlier_build/command_line.h"
#include "earlier_build/earlier_profile.h"
#include "host/settings.h"

namespace zema {
namespace {

// Each test in this fixture runs under the earlier build profile. apply gives a fresh Settings the
// arguments, fails the test with the error text if process reports failure, and still returns what
// was set.
class EarlierCommandLine : public ::testing::Test {
 protected:
  void SetUp() override { install_build_profile(earlier_build_profile()); }
  // Puts the full profile back after every test, including the one that installs it itself, so
  // later tests see the full grammar.
  void TearDown() override { install_build_profile(full_build_profile()); }
  static Settings apply(const std::vector<std::string>& args) {
    Settings s;
    std::string error;
    EXPECT_TRUE(s.process(args, &error)) << error;
    return s;
  }
};

struct Case {
  std::vector<std::string> args;
  const char* setting;
  std::string expected;  // text, or the number in decimal
};

// Finds the setting by name in setting_rows and renders text settings as stored and numeric ones
// in decimal. An unknown name gives "?", which no case expects, so a misspelt setting fails its
// check.
std::string value_of(const Settings& s, const char* name) {
  for (const SettingRow& row : setting_rows)
    if (std::string(row.name) == name) return row.kind == SettingKind::Text ? s.text(name) : std::to_string(s.number(name));
  return "?";
}

TEST_F(EarlierCommandLine, Cases) {
  const Settings defaults;
  // The default workspace size, read from an untouched Settings, is what the cases expect when the
  // scan stops before -wssize.
  const std::string wssize = value_of(defaults, "wssize");
  const Case cases[] = {
      {{"-stdout", "myws"}, "stdout", "1"},
      {{"-stdout", "myws"}, "loadws", "myws"},
      {{"-wssize", "4000", "myws"}, "wssize", "4000"},
      {{"-wssize", "4000", "myws"}, "loadws", "myws"},
      {{"-c256", "off"}, "c256", "0"},
      {{"-c256", "off", "-c256"}, "c256", "1"},  // a final -c256: true
      {{"-c256", "off", "-c256", "on"}, "c256", "1"},
      {{"-c256", "off", "-c256", "-stdin"}, "c256", "0"},  // the next word is an argument of its own
      {{"-c256", "off", "-c256", "-stdin"}, "stdin", "1"},
      {{"-c256", "off", "-c256", "ws"}, "c256", "0"},  // the last two: ws is the workspace
      {{"-c256", "off", "-c256", "ws"}, "loadws", "ws"},
      {{"-kb", "ascii", "-stdin"}, "aplkeybd", "0"},
      {{"-kb", "ascii", "-stdin"}, "stdin", "1"},
      {{"-kb", "APL", "-stdin"}, "stdin", "0"},  // case matters: the scan ends at -kb
      {{"-kb", "APL", "-stdin"}, "aplkeybd", "1"},
      {{"-kb"}, "aplkeybd", "1"},
      {{"-foo", "-wssize", "4000"}, "wssize", wssize},
      {{"-desktop", "mydesk", "-wssize", "4000"}, "wssize", wssize},
      {{"-port", "1134", "-wssize", "4000"}, "wssize", wssize},
      {{"-wssize", "300", "-wssize"}, "wssize", "300"},  // a final -wssize is ignored
      {{"-xrm", "*quad_pw: 100", "-xrm", "*quad_pw: 120"}, "quad_pw", "120"},
      {{"-xrm", "*quad_pw: 100", "-xrm", "*session_length: 3000"}, "quad_pw", "100"},
      {{"-xrm", "*quad_pw: 100", "-xrm", "*session_length: 3000"}, "session_length", "3000"},
      {{"-noecho", "-lower_case", "-nosigint", "-nowb", "-wb"}, "nosigint", "1"},
      {{"-noecho", "-lower_case", "-nosigint", "-nowb", "-wb"}, "lower_case", "1"},
      {{"-wssize", "abc"}, "wssize", "0"},                    // as atoi reads it
      {{"-wssize", "99999999999"}, "wssize", "2147483647"},  // held within 32 bits
      {{"-loadws", "a", "-charset", "m", "-kbd", "k1", "-ukbd", "k2"}, "charset", "m"},
      {{"-loadws", "a", "-charset", "m", "-kbd", "k1", "-ukbd", "k2"}, "unified_keymap", "k2"},
      {{"-name", "prog", "-xrm", "prog.quad_pw: 77"}, "quad_pw", "77"},
  };
  // Each case runs on a fresh Settings. The failure message shows the command line joined with
  // spaces and the setting checked.
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(value_of(apply(c.args), c.setting), c.expected) << line << "→ " << c.setting;
  }
}

// The earlier scan still takes -desktop and -preferences, yet the -wssize after them leaves the
// default, as in the Cases table.
TEST_F(EarlierCommandLine, TheFilesHavePassesOfTheirOwn) {
  const Settings s = apply({"-desktop", "mydesk", "-preferences", "myprefs", "-wssize", "4000"});
  EXPECT_EQ(s.desktop_file(), "mydesk");
  EXPECT_EQ(s.preference_file(), "myprefs");
  EXPECT_EQ(s.number("wssize"), Settings().number("wssize"));
}

TEST_F(EarlierCommandLine, TheFullProgramAppliesWhatFollowsAnUnknownWord) {
  // The profile is swapped inside the test, and TearDown installs the full profile again either
  // way.
  install_build_profile(full_build_profile());
  Settings s;
  std::string error;
  EXPECT_TRUE(s.process({"-foo", "-wssize", "4000"}, &error)) << error;  // -foo is skipped by itself
  EXPECT_EQ(s.number("wssize"), 4000);
  Settings t;
  EXPECT_TRUE(t.process({"-port", "1134", "-wssize", "4000"}, &error)) << error;
  EXPECT_EQ(t.number("wssize"), 4000);
  EXPECT_EQ(t.number("default_apl"), 2);
}

// The fixed seed keeps the 2000 lines repeatable. The words mix known options, their arguments,
// malformed resources, and empty or bare-dash words. Every line must be accepted, and none may
// leave a port set, even with -port or a *port resource among them.
TEST_F(EarlierCommandLine, RandomCommandLinesEndTheScanOrApply) {
  const char* words[] = {"-stdin", "-stdout", "-noecho", "-lower_case", "-c256", "on",  "off",     "-kb",
                         "apl",    "ascii",   "APL",     "-nosigint",   "-nowb", "-wb", "-wssize", "-loadws",
                         "-charset", "-id",   "-name",   "-xrm",        "-kbd",  "-ukbd", "-preferences",
                         "-desktop", "-port", "-host",   "-socket",     "ws",    "",    "-",       "4000",
                         "*quad_pw: 1", "*: :", "-99999999999999999999", "x:y", "*port: 5", "*syntax_*: 0x"};
  std::mt19937 random(62);
  for (int run = 0; run < 2000; ++run) {
    // random() % 9 gives 0 to 8 words, so the empty command line is covered too.
    std::vector<std::string> args(random() % 9);
    for (std::string& a : args) a = words[random() % std::size(words)];
    Settings s;
    std::string error;
    ASSERT_TRUE(s.process(args, &error));
    EXPECT_FALSE(s.has("port"));
  }
}

}  // namespace
}  // namespace zema
