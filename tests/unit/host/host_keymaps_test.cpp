// The keyboard maps: every built-in row against the character set, the
// translation of key presses, the national layouts that LANG names, and
// keymap files, good and damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/keymaps.h"

namespace zema {
namespace host_keymaps_test {
namespace {

// Sets LANG for one test and puts the old value, the cached layout and the
// built-in maps back afterwards.
class KeymapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* lang = std::getenv("LANG");
    had_lang_ = lang != nullptr;
    if (lang) old_lang_ = lang;
    Lang("en_GB.UTF-8");
    load_keymaps(nullptr, "", "", nullptr);
  }
  void TearDown() override {
    if (had_lang_) ::setenv("LANG", old_lang_.c_str(), 1);
    else ::unsetenv("LANG");
    reset_national_layout();
    load_keymaps(nullptr, "", "", nullptr);
  }
  static void Lang(const char* value) {
    if (value) ::setenv("LANG", value, 1);
    else ::unsetenv("LANG");
    reset_national_layout();
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "keymap_" + name + ".xkm";
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  ~KeymapTest() override {
    for (const std::string& f : files_) std::remove(f.c_str());
  }

 private:
  bool had_lang_ = false;
  std::string old_lang_;
  std::vector<std::string> files_;
};

// A record in the file form: six little-endian 16-bit words.
std::string record(std::uint16_t keysym, std::uint16_t plain, std::uint16_t shift, std::uint16_t alt,
                   std::uint16_t shift_alt, std::uint16_t caps) {
  std::string s;
  for (std::uint16_t w : {keysym, plain, shift, alt, shift_alt, caps}) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  return s;
}

struct BuiltInMap {
  const char* name;
  const KeyMapRecord* map;
  std::size_t rows;
};

class BuiltInMaps : public ::testing::TestWithParam<BuiltInMap> {};

TEST_P(BuiltInMaps, EveryCodeIsACharacterThatRoundTripsThroughUnicodeAndTheFont) {
  const BuiltInMap& m = GetParam();
  ASSERT_EQ(key_map_length(m.map), m.rows);
  std::set<int> keysyms;
  for (std::size_t i = 0; i < m.rows; ++i) {
    const KeyMapRecord& r = m.map[i];
    EXPECT_TRUE(keysyms.insert(r.keysym).second) << m.name << " has keysym 0x" << std::hex << r.keysym << " twice";
    EXPECT_NE(r.plain, 0) << m.name << " row " << i << " gives nothing unshifted";
    for (const std::uint16_t code : {r.plain, r.shift, r.alt, r.shift_alt, r.caps}) {
      if (code == 0) continue;
      SCOPED_TRACE(std::string(m.name) + " row " + std::to_string(i) + " code " + std::to_string(code));
      ASSERT_LT(code, 0x100);
      const std::uint16_t u = convert_to_unicode(code);
      EXPECT_TRUE(unicode_table[code] != 0) << "a code without a character";
      EXPECT_EQ(convert_from_unicode(u), code);
      EXPECT_EQ(fontin(fontout(code)), code);
    }
    EXPECT_EQ(find_key_record(m.map, r.keysym), &r);
  }
}

INSTANTIATE_TEST_SUITE_P(All, BuiltInMaps,
                         ::testing::Values(BuiltInMap{"apl_kb_table", apl_kb_table, 55},
                                           BuiltInMap{"uni_kb_table", uni_kb_table, 56},
                                           BuiltInMap{"apl_kb_table_fr", apl_kb_table_fr, 59},
                                           BuiltInMap{"uni_kb_table_fr", uni_kb_table_fr, 59}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FrenchMaps, TheSevenKeyWithShiftGivesSevenLikeItsNeighbour) {
  for (const KeyMapRecord* map : {apl_kb_table_fr, uni_kb_table_fr}) {
    const KeyMapRecord* seven = find_key_record(map, 0x37);
    const KeyMapRecord* e_grave = find_key_record(map, 0xE8);
    ASSERT_TRUE(seven && e_grave);
    EXPECT_EQ(seven->shift, 0x37);
    EXPECT_EQ(seven->shift, e_grave->shift);
  }
}

struct Press {
  bool unified;
  int keysym;
  unsigned state;
  int code;
};

TEST_F(KeymapTest, KeyPressesTranslateByMapAndModifiers) {
  const Press presses[] = {
      {false, 'a', 0, 0x61},                       // APL map: capital A
      {false, 'a', kXShift, 0x41},                 // ⍺
      {false, 'a', kXMod1, 0xE1},                  // small a
      {false, 'e', kXShift | kXMod5, 0xA9},        // ⍷
      {false, 'a', kXLock, 0x61},                  // Caps Lock word
      {false, '6', kXShift, 0x5E},                 // ≥
      {false, '-', kXShift | kXMod1, 0},           // nothing there: untranslated
      {true, 'a', 0, 0xE1},                        // unified: small a
      {true, 'a', kXShift, 0x61},                  // A
      {true, 'a', kXMod1, 0x41},                   // ⍺ with Alt
      {true, 'a', kXMod5, 0x41},                   // ⍺ with AltGr
      {true, 'a', kXMod2, 0xE1},                   // Num Lock is no Alt
      {true, 'a', kXShift | kXLock, 0x61},         // Shift wins over Caps Lock
      {true, 'a', kXControl, 0},                   // Control: never
      {true, 'a', kXControl | kXShift, 0},
      {true, 0xFF0D, 0, 0},                        // Return: in no record
  };
  for (const Press& p : presses) {
    KeyOptions o;
    o.unified = p.unified;
    EXPECT_EQ(translate_keysym(p.keysym, p.state, o), p.code)
        << (p.unified ? "unified" : "APL") << " keysym 0x" << std::hex << p.keysym << " state 0x" << p.state;
  }
}

TEST_F(KeymapTest, OptionsTurnTranslationOffOrAltAway) {
  KeyOptions off;
  off.apl_keyboard = false;
  EXPECT_EQ(translate_keysym('a', kXShift, off), 0);
  KeyOptions plain_alt;
  plain_alt.alt_key_for_syms = false;
  EXPECT_EQ(translate_keysym('a', kXMod1, plain_alt), 0xE1);            // Alt ignored
  EXPECT_EQ(translate_keysym('a', kXMod1 | kXShift, plain_alt), 0x61);  // Shift only
  EXPECT_EQ(translate_keysym('a', kXMod5, plain_alt), 0x41);            // AltGr still Alt
}

TEST_F(KeymapTest, KeyEventRecordsTheKeyStateAndWhatItBecame) {
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(translate_key_event(38, 'a', 'A', kXShift, o), 0x41);
  EXPECT_EQ(gKeyScanCode, 38);
  EXPECT_EQ(gKeyRawASCII, 'A');
  EXPECT_EQ(gKeyAPL, 0x41);
  EXPECT_EQ(orig_key, 38);
  EXPECT_EQ(translated_key, fontout(0x41));
  EXPECT_EQ(gKeyModifiers, 1);
  EXPECT_EQ(translate_key_event(40, 'd', 4, kXControl | kXMod1, o), 0);
  EXPECT_EQ(translated_key, 0);
  EXPECT_EQ(gKeyModifiers, 6);
  EXPECT_EQ(gKeyAPL, fontin(4));
  EXPECT_EQ(orig_key, 38);
}

TEST_F(KeymapTest, LangNamesTheNationalLayoutWithoutRegardToCase) {
  const std::pair<const char*, int> cases[] = {{"de_DE.UTF-8", 12}, {"DE_de", 12},        {"de", 0},
                                               {nullptr, 0},        {"fr_BE@euro", 25},   {"es_MX.ISO-8859-1", 20},
                                               {"en_US", 2},        {"en_GB.UTF-8", 1}};
  for (const auto& [lang, row] : cases) {
    Lang(lang);
    EXPECT_EQ(index_keyboard_list(), row) << (lang ? lang : "(unset)");
  }
}

TEST_F(KeymapTest, GermanKeysMapToTheUkKeysAtTheirPlaces) {
  Lang("de_DE.UTF-8");
  EXPECT_EQ(map_foreign_keysym_to_uk(0xDF), 0x2D);    // ß: the UK minus
  EXPECT_EQ(map_foreign_keysym_to_uk(0xFE51), 0x3D);  // dead acute as ´: the UK equals
  EXPECT_EQ(map_foreign_keysym_to_uk(0x27), 0x3D);    // apostrophe: where ´ is
  EXPECT_EQ(map_foreign_keysym_to_uk(0xF6), 0x3B);    // ö: the UK semicolon
  EXPECT_EQ(map_foreign_keysym_to_uk('z'), 'z');      // letters stay
  EXPECT_EQ(map_foreign_keysym_to_uk(0xFF0D), 0xFF0D);
  // So the APL map gives a German typist the UK key's characters.
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(translate_keysym(0xDF, 0, o), 0x2D);        // +
  EXPECT_EQ(translate_keysym(0xDF, kXShift, o), 0x5F);  // -
  EXPECT_EQ(translate_keysym(0xF6, 0, o), 0x3B);        // [
}

// One key that only its layout has, per national layout, lands on the UK key
// printed at the same place; an apostrophe that the layout has keeps its own
// place; the US layout's own table is not used (its \ sits where the UK
// Return is); a Unicode keysym is not cut to 16 bits (it would become "a").
TEST_F(KeymapTest, EachNationalLayoutSendsItsOwnKeysToTheUkKeysAtTheirPlaces) {
  struct Case {
    const char* lang;
    int keysym;
    int uk;
  };
  const Case cases[] = {
      {"en_CA.UTF-8", 0xF9, '\\'},  {"en_CA.UTF-8", '/', '`'},     {"fr_CA.UTF-8", 0xAB, '\\'},
      {"fr_CA.UTF-8", 0xFE5B, ']'}, {"es_ES.UTF-8", 0xF1, ';'},    {"es_ES.UTF-8", 0xA1, '='},
      {"es_ES.UTF-8", '\'', '-'},   {"es_CO.UTF-8", 0xBF, '='},    {"es_CO.UTF-8", '{', '\''},
      {"it_IT.UTF-8", 0xEC, '='},   {"it_IT.UTF-8", 0xF2, ';'},    {"nl_NL.UTF-8", 0xBA, '='},
      {"nl_NL.UTF-8", '@', '`'},    {"nl_NL.UTF-8", 0xFE57, '['},  {"da_DK.UTF-8", 0xBD, '`'},
      {"da_DK.UTF-8", 0xF8, '\''},  {"fi_FI.UTF-8", 0xA7, '`'},    {"sv_SE.UTF-8", '\'', '#'},
      {"sv_SE.UTF-8", 0xFE57, ']'}, {"no_NO.UTF-8", '\\', '='},    {"no_NO.UTF-8", 0xE6, '\''},
      {"de_CH.UTF-8", '$', '#'},    {"de_CH.UTF-8", 0xFC, '['},    {"fr_CH.UTF-8", 0xE9, ';'},
      {"fr_CH.UTF-8", 0xE8, '['},   {"en_US.UTF-8", '\\', '\\'},   {"de_DE.UTF-8", 0x1000061, 0x1000061},
  };
  for (const Case& c : cases) {
    Lang(c.lang);
    EXPECT_EQ(map_foreign_keysym_to_uk(c.keysym), c.uk) << c.lang << " keysym 0x" << std::hex << c.keysym;
  }
}

TEST_F(KeymapTest, FrenchKeysAreUnchangedAndTheFrenchMapsAreCurrent) {
  Lang("fr_FR.UTF-8");
  for (int k : {0x26, 0xE9, 0x22, 0x31, 0x30, 0x61, 0x71, 0xFE52, 0xF9}) EXPECT_EQ(map_foreign_keysym_to_uk(k), k);
  load_keymaps("fr_FR.UTF-8", "", "", nullptr);
  EXPECT_EQ(std_key_map, apl_kb_table_fr);
  EXPECT_EQ(uni_key_map, uni_kb_table_fr);
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(translate_keysym(0xE9, 0, o), 0x40);  // é key: ¯
  load_keymaps("fr_BE", "", "", nullptr);
  EXPECT_EQ(std_key_map, apl_kb_table_fr);
  load_keymaps("fr_CA.UTF-8", "", "", nullptr);
  EXPECT_EQ(std_key_map, apl_kb_table);
}

TEST_F(KeymapTest, AKeymapFileReplacesTheBuiltInMapOfItsKind) {
  // The A key gives ⍵ plain, ⍳ with Shift; records after the end are not read.
  const std::string path = File("good", record('a', 0x57, 0x49, 0, 0, 0x57) + record('b', 0x52, 0, 0, 0, 0) +
                                            record(0, 0, 0, 0, 0, 0) + record('c', 0x41, 0, 0, 0, 0));
  std::vector<std::string> problems;
  load_keymaps(nullptr, path, "", &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(key_map_length(std_key_map), 2u);
  EXPECT_EQ(uni_key_map, uni_kb_table);
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(translate_keysym('a', 0, o), 0x57);
  EXPECT_EQ(translate_keysym('a', kXShift, o), 0x49);
  EXPECT_EQ(translate_keysym('a', kXMod1, o), 0);  // 0: untranslated
  EXPECT_EQ(translate_keysym('c', 0, o), 0);
  load_keymaps(nullptr, "", path, &problems);
  EXPECT_EQ(std_key_map, apl_kb_table);
  EXPECT_EQ(translate_keysym('a', 0, KeyOptions{}), 0x57);
}

TEST_F(KeymapTest, AFileOfOnlyTheEndLeavesEveryKeyAlone) {
  load_keymaps(nullptr, File("empty_map", record(0, 0, 0, 0, 0, 0)), "", nullptr);
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(key_map_length(std_key_map), 0u);
  EXPECT_EQ(translate_keysym('a', kXShift, o), 0);
}

TEST_F(KeymapTest, AFileWithoutItsEndIsReadToItsLengthOnly) {
  const std::string path = File("unended", record('a', 0x57, 0, 0, 0, 0) + record('b', 0x52, 0, 0, 0, 0));
  std::vector<KeyMapRecord> map;
  std::string error;
  ASSERT_TRUE(read_keymap_file(path, &map, &error)) << error;
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[1].keysym, 'b');
  EXPECT_EQ(map[2].keysym, 0);
  load_keymaps(nullptr, path, "", nullptr);
  KeyOptions o;
  o.unified = false;
  EXPECT_EQ(translate_keysym('b', 0, o), 0x52);
  EXPECT_EQ(translate_keysym('z', 0, o), 0);  // searched to the end, not beyond
}

// The map ends at its first zero keysym, so what follows that record, a
// part of a record among it, is never read and damages nothing.
TEST_F(KeymapTest, ATailAfterTheEndIsNotReadWhateverItsLength) {
  const std::string head = record('a', 0x57, 0x49, 0, 0, 0) + record(0, 0, 0, 0, 0, 0);
  const std::string tails[] = {"\x01", std::string(11, '\x7F'), record('c', 0x41, 0, 0, 0, 0) + "xy",
                               record(0, 0, 0, 0, 0, 0) + "z"};
  int n = 0;
  for (const std::string& tail : tails) {
    const std::string path = File("tail" + std::to_string(n++), head + tail);
    std::vector<KeyMapRecord> map;
    std::string error;
    ASSERT_TRUE(read_keymap_file(path, &map, &error)) << error;
    ASSERT_EQ(map.size(), 2u) << tail.size();
    EXPECT_EQ(map[0].keysym, 'a');
    EXPECT_EQ(map[1].keysym, 0);
    std::vector<std::string> problems;
    load_keymaps(nullptr, path, "", &problems);
    EXPECT_TRUE(problems.empty()) << tail.size();
    KeyOptions o;
    o.unified = false;
    EXPECT_EQ(translate_keysym('a', kXShift, o), 0x49);
    EXPECT_EQ(translate_keysym('c', 0, o), 0);
  }
}

// A file holds any number of records before its end, and is read to that
// end. Only the first record of each keysym can ever be found, so what is
// kept of it is at most one record per 16-bit keysym, however long it is.
TEST_F(KeymapTest, AFileOfAnyLengthIsReadToItsEnd) {
  struct Expect {
    std::uint16_t keysym, plain;  // plain 0: no record found
  };
  struct Case {
    const char* name;
    std::string filler;  // the records between the first (the A key) and the end
    std::vector<Expect> keys;
  };
  std::string same, twice;
  for (int k = 0; k < 70000; ++k) same += record(0x7F7F, 0x79, 0, 0, 0, 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 1; k < 65536; ++k) twice += record(static_cast<std::uint16_t>(k), 0x41 + pass, 0, 0, 0, 0);
  const Case cases[] = {
      {"one_keysym_70000_times", same, {{'a', 0x5A}, {0x7F7F, 0x79}, {'z', 0}}},
      {"every_keysym_twice", twice, {{'a', 0x5A}, {'z', 0x41}, {0xBEEF, 0x41}, {0xFFFF, 0x41}}},
      {"a_new_keysym_after_70000", same + record(0xBEEF, 0x52, 0, 0, 0, 0), {{0xBEEF, 0x52}, {'z', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After the end, a record that is never read.
    const std::string path = File(c.name, record('a', 0x5A, 0x49, 0, 0, 0) + c.filler + record(0, 0, 0, 0, 0, 0) +
                                              record('z', 0x57, 0, 0, 0, 0));
    std::vector<KeyMapRecord> map;
    std::string error;
    ASSERT_TRUE(read_keymap_file(path, &map, &error)) << error;
    EXPECT_LE(map.size(), 65536u);
    EXPECT_EQ(map.back().keysym, 0);
    std::vector<std::string> problems;
    load_keymaps(nullptr, "", path, &problems);
    EXPECT_TRUE(problems.empty());
    for (const Expect& e : c.keys) {
      SCOPED_TRACE(e.keysym);
      const KeyMapRecord* r = find_key_record(uni_key_map, e.keysym);
      EXPECT_EQ(r ? r->plain : 0, e.plain);
    }
  }
}

TEST_F(KeymapTest, DamagedOrMissingFilesAreRefusedByNameAndTheBuiltInMapStays) {
  const std::string ragged = File("ragged", record('a', 0x57, 0, 0, 0, 0) + "\x01");
  const std::string empty = File("zero", "");
  const std::string missing = ::testing::TempDir() + "keymap_no_such_file.xkm";
  for (const std::string& path : {ragged, empty, missing}) {
    std::vector<std::string> problems;
    load_keymaps(nullptr, path, path, &problems);
    ASSERT_EQ(problems.size(), 2u) << path;
    EXPECT_NE(problems[0].find(path), std::string::npos) << problems[0];
    EXPECT_EQ(std_key_map, apl_kb_table);
    EXPECT_EQ(uni_key_map, uni_kb_table);
  }
  std::vector<KeyMapRecord> map{{1, 2, 3, 4, 5, 6}};
  std::string error;
  EXPECT_FALSE(read_keymap_file(ragged, &map, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_EQ(map.size(), 1u);  // untouched
}

}  // namespace
}  // namespace host_keymaps_test
}  // namespace zema
