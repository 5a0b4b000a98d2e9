// The earlier program's build profile against the full one: the cut ⎕-name
// and command tables, the settings table, the conversion codes and the
// version. Each test puts the earlier profile in force and the full one
// back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "earlier_build/earlier_profile.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/settings.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/commands.h"
#include "interpreter/sysfns/native_conversion.h"

namespace zema {
namespace {

// Fixture that sets the earlier profile up before each test and puts the full one back after it,
// even when a test has switched profiles part way through.
class EarlierProfile : public ::testing::Test {
 protected:
  void SetUp() override { install_build_profile(earlier_build_profile()); }
  void TearDown() override { install_build_profile(full_build_profile()); }
};

// The number of the ⎕ name `utf8` ("⎕NEW"), as the tokeniser finds it.
int number_of(const char* utf8) {
  // The buffer is 12 zero-filled bytes. A shorter name is padded with zeros, and a longer internal
  // name is cut to its first 12 bytes.
  std::array<std::uint8_t, 12> name{};
  const std::string internal = utf8_to_internal(utf8);
  std::memcpy(name.data(), internal.data(), std::min<std::size_t>(internal.size(), 12));
  // The tests read -1 as "not a system name under the profile now installed".
  return system_function_number(name.data());
}

TEST_F(EarlierProfile, TheThirtyThreeNamesAfterRow131AreNoSystemNames) {
  const char* absent[] = {"⎕NEW",     "⎕DESC",      "⎕IC",      "⎕THIS",      "⎕EXPORT", "⎕IMPORT",  "⎕BASE",
                          "⎕CLASS",   "⎕INSTANCES", "⎕DF",      "⎕STATE",     "⎕NULL",   "⎕HANDLE",  "⎕OID",
                          "⎕DS",      "⎕PARENT",    "⎕CHILDREN", "⎕CLASSES",  "⎕CLASSNAME", "⎕CLASSREF",
                          "⎕REPARENT", "⎕RECLASS",  "⎕MEMBERS", "⎕SETUP",     "⎕EVAL",   "⎕CLONE",   "⎕CALL",
                          "⎕REF",     "⎕VAL",       "⎕GETCLASS", "⎕EVA",      "⎕EVN",    "⎕EVT"};
  // The list must hold exactly 33 names. Only then does the final set size of 33 prove that their
  // full-profile numbers are all distinct.
  ASSERT_EQ(std::size(absent), 33u);
  std::set<int> numbers;
  for (const char* name : absent) {
    // Each name is looked up under the full profile first, then under the earlier one. Every
    // iteration therefore ends on the earlier profile, as the fixture left it.
    install_build_profile(full_build_profile());
    const int full = number_of(name);
    install_build_profile(earlier_build_profile());
    EXPECT_GE(full, 131) << name;  // the rows after the 131st
    EXPECT_EQ(number_of(name), -1) << name;
    numbers.insert(full);
  }
  EXPECT_EQ(numbers.size(), 33u);  // every row after the 131st
}

// This runs the other way round from the test above. The first lookup uses the fixture's earlier
// profile, the second the full one, and then the earlier profile goes back in for the next name.
TEST_F(EarlierProfile, TheNamesKeptKeepTheirNumbers) {
  for (const char* name : {"⎕NERROR", "⎕NRESIZE", "⎕WI", "⎕FERROR", "⎕SS", "⎕NREAD", "⎕FMT"}) {
    const int earlier = number_of(name);
    install_build_profile(full_build_profile());
    EXPECT_EQ(number_of(name), earlier) << name;
    EXPECT_GE(earlier, 0) << name;
    EXPECT_LT(earlier, 131) << name;
    install_build_profile(earlier_build_profile());
  }
}

// Rows 44 and 45 are still stored in the table. What cuts them off is the profile's count of 44,
// which leaves rows 0 to 43 in use.
TEST_F(EarlierProfile, TheCommandTableLosesItsLastTwoRows) {
  const auto& rows = command_table();
  EXPECT_EQ(std::string(rows[44].key, 4), "CLAS");
  EXPECT_EQ(std::string(rows[45].key, 4), "REPA");
  EXPECT_EQ(build_profile().system_command_rows, 44);
}

TEST_F(EarlierProfile, SettingsHave104RowsAndUnifiedKeyboardOff) {
  Settings s;
  int rows = 0;
  // A row counts only if `has` finds its name, so the 104 is the number of table rows present
  // under the earlier profile.
  for (const SettingRow& row : setting_rows) rows += s.has(row.name);
  EXPECT_EQ(rows, 104);
  for (const char* name : {"default_apl", "socket", "port", "host", "stay_alive", "syntax_class_color",
                           "syntax_method_color", "syntax_property_color", "menu_key_quicksym"}) {
    EXPECT_FALSE(s.has(name)) << name;
    EXPECT_THROW(s.number(name), std::out_of_range) << name;
  }
  EXPECT_FALSE(s.flag("unified_keyboard"));
  install_build_profile(full_build_profile());
  // A Settings object built after the full profile is installed reads the full profile's default
  // for this flag.
  EXPECT_TRUE(Settings().flag("unified_keyboard"));
}

TEST_F(EarlierProfile, AnXrmLineForPortNamesNoSetting) {
  Settings s;
  std::string error;
  // A line naming an absent setting still returns 0, and `has` stays false for it afterwards.
  EXPECT_EQ(s.set_resource("*port: 5", &error), 0);
  EXPECT_EQ(s.set_resource("*syntax_*: 0x123", &error), 0);  // a pattern passes the absent rows by
  EXPECT_EQ(s.number("syntax_comment_color"), 0x123);
  EXPECT_FALSE(s.has("port"));
  EXPECT_FALSE(s.has("syntax_class_color"));
}

TEST_F(EarlierProfile, ConversionCodesAreTheFullTableLessFive) {
  std::set<int> full, earlier;
  // The table ends at a row whose type is 0. Each code is kept in the earlier set only when
  // `find_conversion_code` finds it under that profile.
  for (const ConversionCode* row = sfnread_codes; row->type != 0; ++row) {
    full.insert(row->code);
    if (find_conversion_code(row->code)) earlier.insert(row->code);
  }
  EXPECT_EQ(full.size(), 24u);
  EXPECT_EQ(earlier.size(), 19u);
  for (const int gone : {8, 6, -6, 325, -325}) EXPECT_EQ(earlier.count(gone), 0u) << gone;
  for (const int kept : {163, -163, 0, 82, 4, 11, 3}) EXPECT_EQ(earlier.count(kept), 1u) << kept;
}

TEST_F(EarlierProfile, VersionRecord) {
  const std::int32_t earlier[10] = {3, 1, 2, 80386, 2, 2100, 1, 0, 0, 0};
  // The whole ten-value record is compared byte for byte. Under the full profile, only elements 0
  // and 2 are checked.
  EXPECT_EQ(0, std::memcmp(version(), earlier, sizeof earlier));
  install_build_profile(full_build_profile());
  EXPECT_EQ(version()[0], 4);
  EXPECT_EQ(version()[2], 12);
}

}  // namespace
}  // namespace zema
