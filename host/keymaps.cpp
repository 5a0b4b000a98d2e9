// Keyboard maps, keymap files, national layouts and key translation.
#include "host/keymaps.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/bounded_file.h"
#include "host/charset.h"

namespace zema {

#include "host/keymap_tables.inc"

// Repointed by load_keymaps to the French built-ins or into the vectors read from keymap files.
const KeyMapRecord* std_key_map = apl_kb_table;
const KeyMapRecord* uni_key_map = uni_kb_table;

// Rewritten by translate_key_event on each event; orig_key keeps the scan code of the last event
// that translated.
std::uint8_t translated_key = 0;
int orig_key = 0;
int gKeyScanCode = 0;
std::uint8_t gKeyRawASCII = 0;
int gKeyAPL = 0;
int gKeyModifiers = 0;

namespace {

// The maps read from keymap files, each ended by a record of zeros.
std::vector<KeyMapRecord> std_file_map, uni_file_map;

}  // namespace

// Counts records before the zero-keysym record, so `map` must end with one; a map of two keys and
// its ending record answers 2.
std::size_t key_map_length(const KeyMapRecord* map) {
  std::size_t n = 0;
  while (map[n].keysym != 0) ++n;
  return n;
}

const KeyMapRecord* find_key_record(const KeyMapRecord* map, int keysym) {
  // Linear scan that stops at the ending record; the first match wins, which is why
  // read_keymap_file keeps only the first record of each keysym.
  if (!map || keysym == 0) return nullptr;
  for (const KeyMapRecord* r = map; r->keysym != 0; ++r)
    if (r->keysym == keysym) return r;
  return nullptr;
}

bool read_keymap_file(const std::string& path, std::vector<KeyMapRecord>* map, std::string* error) {
  // The map ends at its first record whose keysym is 0; whatever follows
  // it is never read. Lookups take the first record of a keysym, so a later
  // one has no effect and is not kept; once every keysym has its record,
  // nothing further can have one either, and reading stops there too.
  std::vector<KeyMapRecord> records;
  // Indexed directly by keysym, so any 16-bit word from the file fits without a check.
  std::vector<bool> seen(kKeyMapKeysyms + 1, false);
  bool ended = false;  // by an ending record, or with every keysym held
  std::uint64_t bytes_read = 0;
  const auto take = [&](const char* bytes, std::size_t count) {
    bytes_read += count;
    // Only whole 12-byte records of a piece are decoded; the piece size passed below is a multiple
    // of 12, and a leftover tail shows in bytes_read.
    for (std::size_t at = 0; at + kKeyMapRecordBytes <= count; at += kKeyMapRecordBytes) {
      std::uint16_t w[6];
      // Words are little-endian: low byte first, so bytes 0x41 0x00 give 0x0041.
      for (int i = 0; i < 6; ++i)
        w[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                          (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
      if (w[0] == 0) {
        ended = true;
        // Answering false ends the reading, so nothing after the ending record is looked at.
        return false;
      }
      // A later record of a keysym already taken is skipped, since a lookup would never reach it.
      if (seen[w[0]]) continue;
      seen[w[0]] = true;
      records.push_back({w[0], w[1], w[2], w[3], w[4], w[5]});
      // With all 65535 keysyms held, no later record could be kept, so reading ends early.
      if (records.size() == kKeyMapKeysyms) {
        ended = true;
        return false;
      }
    }
    return true;
  };
  // Pieces of 4096 records (49152 bytes) keep memory bounded whatever the file's length.
  if (read_file_in_pieces(path, kKeyMapPieceRecords * kKeyMapRecordBytes, take) != FileRead::kRead) {
    *error = "Cannot read the keyboard map file " + path;
    return false;
  }
  // A file with no ending record is whole records or damaged.
  if (!ended && (bytes_read == 0 || bytes_read % kKeyMapRecordBytes != 0)) {
    *error = "The keyboard map file " + path + " is damaged: its length is not a whole number of records";
    // A 30-byte file with no ending record yields two records with 6 bytes left over; 30 % 12 is
    // 6, so it is refused, as an empty file is.
    return false;
  }
  // The ending record lets find_key_record and key_map_length stop; a file whose first record ends
  // it gives a map of this record alone.
  records.push_back({0, 0, 0, 0, 0, 0});
  *map = std::move(records);
  return true;
}

void load_keymaps(const char* lang, const std::string& std_file, const std::string& uni_file,
                  std::vector<std::string>* problems) {
  // Only five characters are compared, so "fr_FR.UTF-8" and "fr_FR@euro" both pick the French
  // pair; a null `lang` picks the standard one.
  const bool french = lang && (std::strncmp(lang, "fr_FR", 5) == 0 || std::strncmp(lang, "fr_BE", 5) == 0);
  // The built-ins are made current first, so a refused file leaves a built-in map current even
  // after an earlier file loaded.
  std_key_map = french ? apl_kb_table_fr : apl_kb_table;
  uni_key_map = french ? uni_kb_table_fr : uni_kb_table;
  // `kept` is the vector that owns the records and `current` is pointed into it; that pointer
  // holds until the vector is next replaced.
  auto load = [problems](const std::string& file, std::vector<KeyMapRecord>& kept, const KeyMapRecord*& current) {
    // An empty name keeps the built-in map without reading or reporting anything.
    if (file.empty()) return;
    std::vector<KeyMapRecord> map;
    std::string error;
    if (read_keymap_file(file, &map, &error)) {
      kept = std::move(map);
      current = kept.data();
    } else if (problems) {
      problems->push_back(error);
    }
  };
  load(std_file, std_file_map, std_key_map);
  load(uni_file, uni_file_map, uni_key_map);
}

// ---------------------------------------------------------------- layouts

namespace {

// The width goes through a 16-bit cast into the high half: key(kReturn, -1) is 0xFFFFFF0D and
// key(kBackSpace, 4) is 0x0004FF08.
constexpr std::uint32_t key(std::uint16_t keysym, int width = 0) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(width)) << 16) | keysym;
}
constexpr std::uint16_t kBackSpace = 0xFF08, kTab = 0xFF09, kReturn = 0xFF0D, kCapsLock = 0xFFE5, kShiftL = 0xFFE1,
                        kShiftR = 0xFFE2, kControlL = 0xFFE3, kControlR = 0xFFE4, kMetaL = 0xFFE7, kMetaR = 0xFFE8;

// The bottom row ends like every other row, then the table ends.
void bottom_row(std::vector<std::uint32_t>& t) {
  // Control, Meta, a 14-half-key space bar, Meta and Control, the same on every layout.
  for (std::uint32_t e : {key(kControlL, 4), key(kMetaL, 4), key(0x20, 14), key(kMetaR, 4), key(kControlR, 4)})
    t.push_back(e);
  t.push_back(kRowEnd);
  t.push_back(kLayoutEnd);
}
void keys(std::vector<std::uint32_t>& t, std::u16string_view chars) {
  for (char16_t c : chars) t.push_back(key(c));
}

// A layout of the UK shape: 13 keys and BackSpace; Tab, 12 keys and the
// L-shaped Return; Caps Lock and 12 keys; Shift, 11 keys and Shift; the
// bottom row.
std::vector<std::uint32_t> uk_shape(std::u16string_view r1, std::u16string_view r2, std::u16string_view r3,
                                    std::u16string_view r4) {
  // Given rows of 13, 12, 12 and 11 characters, every layout built here has the same entries at
  // the same indexes as keyboard_UK, which map_foreign_keysym_to_uk relies on.
  std::vector<std::uint32_t> t;
  keys(t, r1);
  t.push_back(key(kBackSpace, 4));
  t.push_back(kRowEnd);
  t.push_back(key(kTab, 3));
  keys(t, r2);
  t.push_back(key(kReturn, -1));
  t.push_back(kRowEnd);
  t.push_back(key(kCapsLock, 4));
  keys(t, r3);
  t.push_back(kRowEnd);
  t.push_back(key(kShiftL, 3));
  keys(t, r4);
  t.push_back(key(kShiftR, 5));
  t.push_back(kRowEnd);
  bottom_row(t);
  return t;
}

// The reference table whose positions national keysyms are moved to.
const std::vector<std::uint32_t> keyboard_UK =
    uk_shape(u"`1234567890-=", u"qwertyuiop[]", u"asdfghjkl;'#", u"\\zxcvbnm,./");

// The US English form puts backslash at the end of the second row and a straight Return on the
// third, and both US forms have one key fewer in the Shift row, so their indexes do not line up
// with keyboard_UK.
std::vector<std::uint32_t> us_layout(bool international) {
  std::vector<std::uint32_t> t;
  keys(t, u"`1234567890-=");
  t.push_back(key(kBackSpace, 4));
  t.push_back(kRowEnd);
  t.push_back(key(kTab, 3));
  keys(t, u"qwertyuiop[]");
  t.push_back(international ? key(kReturn, -1) : key('\\', 3));
  t.push_back(kRowEnd);
  t.push_back(key(kCapsLock, 4));
  keys(t, international ? u"asdfghjkl;'\\" : u"asdfghjkl;'");
  if (!international) t.push_back(key(kReturn, 4));
  t.push_back(kRowEnd);
  t.push_back(key(kShiftL, 5));
  keys(t, u"zxcvbnm,./");
  t.push_back(key(kShiftR, 5));
  t.push_back(kRowEnd);
  bottom_row(t);
  return t;
}

const std::vector<std::uint32_t> keyboard_US_International = us_layout(true);
const std::vector<std::uint32_t> keyboard_US_English = us_layout(false);
const std::vector<std::uint32_t> keyboard_Canadian_English =
    uk_shape(u"/1234567890-=", u"qwertyuiop^ç", u"asdfghjkl;èà", u"ùzxcvbnm,.é");
const std::vector<std::uint32_t> keyboard_Canadian_French =
    uk_shape(u"#1234567890-=", u"qwertyuiop^¸", u"asdfghjkl;`<", u"«zxcvbnm,.é");
const std::vector<std::uint32_t> keyboard_Spanish =
    uk_shape(u"º1234567890'¡", u"qwertyuiop`+", u"asdfghjklñ´ç", u"<zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Spanish_LatinAmerican =
    uk_shape(u"|1234567890'¿", u"qwertyuiop´+", u"asdfghjklñ{}", u"<zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Italian =
    uk_shape(u"\\1234567890'ì", u"qwertyuiopè+", u"asdfghjklòàù", u"<zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Dutch =
    uk_shape(u"@1234567890/º", u"qwertyuiop¨*", u"asdfghjkl+´<", u"]zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Danish =
    uk_shape(u"½1234567890+´", u"qwertyuiopå¨", u"asdfghjklæø'", u"<zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Swedish =
    uk_shape(u"§1234567890+´", u"qwertyuiopå¨", u"asdfghjklöä'", u"<zxcvbnm,.-");
// Finnish shares the Swedish table; keyboard_Swedish is built above, before this reference and the
// keyboards table use it.
const std::vector<std::uint32_t>& keyboard_Finnish = keyboard_Swedish;
const std::vector<std::uint32_t> keyboard_Norwegian =
    uk_shape(u"|1234567890+\\", u"qwertyuiopå¨", u"asdfghjkløæ'", u"<zxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_German =
    uk_shape(u"^1234567890ß´", u"qwertzuiopü+", u"asdfghjklöä#", u"<yxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Swiss_German =
    uk_shape(u"§1234567890'^", u"qwertzuiopü¨", u"asdfghjklöä$", u"<yxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_Swiss_French =
    uk_shape(u"§1234567890'^", u"qwertzuiopè¨", u"asdfghjkléà$", u"<yxcvbnm,.-");
const std::vector<std::uint32_t> keyboard_French =
    uk_shape(u"²&é\"'(-è_çà)=", u"azertyuiop^$", u"qsdfghjklmù*", u"<wxcvbn,;:!");
const std::vector<std::uint32_t> keyboard_French_Belgian =
    uk_shape(u"²&é\"'(§è!çà)-", u"azertyuiop^$", u"qsdfghjklmùµ", u"<wxcvbn,;:=");

// -1 means LANG has not been read yet.
int cached_layout = -1;

}  // namespace

// Defined after the layout vectors, so each .data() points at a built table. Row numbers are
// fixed: map_foreign_keysym_to_uk tests rows 0 to 2, 24 and 25 by number, and the first matching
// prefix wins.
const NationalKeyboard keyboards[kNationalKeyboards] = {
    {"", "US International", keyboard_US_International.data()},
    {"en_GB", "English (UK)", keyboard_UK.data()},
    {"en_US", "English (US)", keyboard_US_English.data()},
    {"en_CA", "English (Canadian)", keyboard_Canadian_English.data()},
    {"fr_CA", "French (Canadian)", keyboard_Canadian_French.data()},
    {"es_ES", "Spanish (Spain)", keyboard_Spanish.data()},
    {"it_IT", "Italian", keyboard_Italian.data()},
    {"nl_NL", "Dutch", keyboard_Dutch.data()},
    {"da_DK", "Danish", keyboard_Danish.data()},
    {"fi_FI", "Finnish", keyboard_Finnish.data()},
    {"sv_SE", "Swedish", keyboard_Swedish.data()},
    {"no_NO", "Norwegian", keyboard_Norwegian.data()},
    {"de_DE", "German", keyboard_German.data()},
    {"de_CH", "German (Swiss)", keyboard_Swiss_German.data()},
    {"fr_CH", "French (Swiss)", keyboard_Swiss_French.data()},
    {"es_AR", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_CL", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_CO", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_CR", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_EC", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_MX", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_NI", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_PE", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"es_VE", "Spanish (Alternate)", keyboard_Spanish_LatinAmerican.data()},
    {"fr_FR", "French (France)", keyboard_French.data()},
    {"fr_BE", "French (Belgian)", keyboard_French_Belgian.data()},
};

int index_keyboard_list() {
  const char* lang = std::getenv("LANG");
  if (!lang) return 0;
  std::string prefix;
  // Stops at '.', the end, or five characters: "de_DE.UTF-8" gives "de_DE" (row 12), "fr_FR@euro"
  // gives "fr_FR" (row 24), and "en" matches no row and gives 0.
  for (const char* p = lang; *p && *p != '.' && prefix.size() < 5; ++p) prefix += *p;
  for (int row = 0; row < kNationalKeyboards; ++row) {
    const char* candidate = keyboards[row].prefix;
    // Row 0's empty prefix matches only an empty LANG, which answers 0, as no match would.
    if (std::strlen(candidate) != prefix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(prefix[i])) == std::tolower(static_cast<unsigned char>(candidate[i]));
    if (same) return row;
  }
  return 0;
}

int national_layout() {
  // Read once; later calls answer the cached row until reset_national_layout.
  if (cached_layout < 0) cached_layout = index_keyboard_list();
  return cached_layout;
}

void reset_national_layout() { cached_layout = -1; }

int map_foreign_keysym_to_uk(int k) {
  const int row = national_layout();
  // The US International, UK and US layouts need no moving.
  if (row <= 2) return k;
  // Letters are typed as printed on the key on every layout.
  if (k >= 0x61 && k <= 0x7A) return k;
  // The French maps are made for the French keys' own keysyms.
  if (row == 24 || row == 25) return k;
  // Dead accents are folded to their spacing characters, which is how the layouts list them.
  switch (k) {
    case 0xFE50: k = 0x60; break;
    case 0xFE51: k = 0xB4; break;
    case 0xFE52: k = 0x5E; break;
    case 0xFE53: k = 0x7E; break;
    case 0xFE57: k = 0xA8; break;
    case 0xFE5B: k = 0xB8; break;
    default: break;
  }
  // Negative keysyms and those above 0xF000, such as BackSpace, pass unchanged.
  if (k < 0 || k > 0xF000) return k;
  const std::uint32_t* national = keyboards[row].layout;
  auto position = [national](int sym) -> int {
    for (int i = 0; national[i] != kLayoutEnd; ++i)
      if (static_cast<int>(national[i] & 0xFFFF) == sym) return i;
    return -1;
  };
  // The entry's index on the national table is used on keyboard_UK: German 'ü' is at index 26
  // after the first row's 13 keys, BackSpace, row end and Tab, and keyboard_UK index 26 is '['.
  int at = position(k);
  // An apostrophe that is no key of the layout is looked up as the acute accent.
  if (at < 0 && k == 0x27) at = position(0xB4);
  if (at < 0) return k & 0xFFFF;
  return static_cast<int>(keyboard_UK[static_cast<std::size_t>(at)] & 0xFFFF);
}

// ---------------------------------------------------------------- keys

int translate_keysym(int keysym, unsigned state, const KeyOptions& options) {
  // Control held or the APL keyboard off give 0 before any lookup.
  if (!options.apl_keyboard || (state & kXControl)) return 0;
  // Map records are keyed by UK keysyms, so the keysym is moved to its UK position first.
  const KeyMapRecord* r = find_key_record(options.unified ? uni_key_map : std_key_map, map_foreign_keysym_to_uk(keysym));
  if (!r) return 0;
  const bool shift = state & kXShift;
  // AltGr always counts as Alt; Alt (Mod1) counts only with alt_key_for_syms on.
  const bool alt = (state & kXMod5) || ((state & kXMod1) && options.alt_key_for_syms);
  // With Mod1 held and alt_key_for_syms off, alt is false and the plain word is answered, Caps
  // Lock ignored; Shift with AltGr gives shift_alt.
  if (shift || (state & (kXMod1 | kXMod5))) {
    if (shift && alt) return r->shift_alt;
    if (alt) return r->alt;
    if (shift) return r->shift;
    return r->plain;
  }
  // Caps Lock is consulted only when no Shift, Alt or AltGr is held.
  if (state & kXLock) return r->caps;
  return r->plain;
}

int translate_key_event(int scan_code, int keysym, std::uint8_t raw, unsigned state, const KeyOptions& options) {
  // Cleared on each event, so an untranslated key leaves 0.
  translated_key = 0;
  gKeyScanCode = scan_code;
  gKeyRawASCII = raw;
  // Starts from the raw byte's code; a translation replaces it below.
  gKeyAPL = fontin(raw);
  // Shift with AltGr gives 3, Control with Alt gives 6.
  gKeyModifiers = ((state & kXShift) ? 1 : 0) | ((state & (kXMod1 | kXMod5)) ? 2 : 0) | ((state & kXControl) ? 4 : 0);
  const int code = translate_keysym(keysym, state, options);
  if (code != 0) {
    translated_key = fontout(code & 0xFF);
    gKeyAPL = code;
    // Set only on a translation, so it keeps the last translated event's key code.
    orig_key = scan_code;
  }
  return code;
}

}  // namespace zema
