// APL keyboards: the built-in keyboard maps and keymap files (.xkm), the
// two current maps, the national keyboard layouts that tell where a typed
// keysym lies on a UK keyboard, and the translation of one key press into
// the internal code of an APL character.
//
// The maps and layouts are read by the GUI thread only (the key filter and
// the keyboard window); load_keymaps runs at start-up before any window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zema {

// One key of a keyboard map: the keysym of the key's unshifted character on
// a UK keyboard, then the internal codes the key gives alone, with Shift,
// with Alt, with Shift and Alt, and with Caps Lock alone (0: untranslated in
// that state). A record whose keysym is 0 ends a map. In a file each record
// is six little-endian 16-bit words (12 bytes).
struct KeyMapRecord {
  std::uint16_t keysym, plain, shift, alt, shift_alt, caps;
};
inline constexpr std::size_t kKeyMapRecordBytes = 12;

// The built-in maps: the APL keyboard (unshifted letters give capitals,
// Shift the APL symbols, Alt the small letters), the unified keyboard
// (unshifted small letters, Shift capitals, Alt the APL symbols), and the
// French-layout form of each. Each is ended by a record of zeros.
extern const KeyMapRecord apl_kb_table[];
extern const KeyMapRecord uni_kb_table[];
extern const KeyMapRecord apl_kb_table_fr[];
extern const KeyMapRecord uni_kb_table_fr[];

// The current maps (apl_kb_table and uni_kb_table until load_keymaps).
extern const KeyMapRecord* std_key_map;
extern const KeyMapRecord* uni_key_map;

// Records of `map` before its ending record.
std::size_t key_map_length(const KeyMapRecord* map);
// The first record of `map` whose keysym is `keysym`, or null (keysym 0
// never matches: it ends the map).
const KeyMapRecord* find_key_record(const KeyMapRecord* map, int keysym);

// The keysyms a map can hold (1 to 65535): a map read from a file keeps at
// most one record for each.
inline constexpr std::size_t kKeyMapKeysyms = 65535;
// Records read from a file at a time.
inline constexpr std::size_t kKeyMapPieceRecords = 4096;

// Reads the keymap file `path` into `map`: its records up to the first
// whose keysym is 0 or the end of the file, whichever comes first, then an
// ending record. A file may be of any length; of the records of one keysym
// only the first is kept (the one a lookup finds), so `map` holds at most
// kKeyMapKeysyms records and the file is read in pieces, no further than
// its length when opened, and no further once every keysym has its record.
// Only a regular file is read, and never waited for (a FIFO or device is
// not read at all). A file that cannot be opened or read, or is not a
// regular file, and a file that ends without an ending record when it is
// empty or its length is not a whole number of 12-byte records, are
// refused: false, `map` untouched, and `error` says so naming the file.
// Throws nothing but std::bad_alloc.
bool read_keymap_file(const std::string& path, std::vector<KeyMapRecord>* map, std::string* error);

// Makes the current maps: the French built-in pair when `lang` (the LANG
// variable, may be null) begins with "fr_FR" or "fr_BE", else the standard
// pair; then a non-empty `std_file` or `uni_file` replaces the map of its
// kind when read_keymap_file accepts it. Each refused file adds its message
// to `problems` (may be null) and leaves the built-in map current.
void load_keymaps(const char* lang, const std::string& std_file, const std::string& uni_file,
                  std::vector<std::string>* problems);

// ---- national layouts ----

// A layout table: 32-bit entries, the physical keys row by row; the low 16
// bits hold the keysym of the key's unshifted character, the high 16 bits a
// signed width code (0 a standard key, n > 0 n half-keys wide, -1 the
// L-shaped Return key). kRowEnd ends each of the five rows, the last one
// too; kLayoutEnd then ends the table.
inline constexpr std::uint32_t kRowEnd = 0x80000001u;
inline constexpr std::uint32_t kLayoutEnd = 0x80000000u;
struct NationalKeyboard {
  const char* prefix;  // LANG prefix, at most 5 characters
  const char* name;    // display name
  const std::uint32_t* layout;
};
inline constexpr int kNationalKeyboards = 26;
// Row 0 US International (empty prefix), 1 UK, 2 US, ..., 24 French
// (France), 25 French (Belgian).
extern const NationalKeyboard keyboards[kNationalKeyboards];

// Reads LANG: its value up to the first "." and at most 5 characters,
// compared without regard to case with the prefixes in order; answers the
// matching row, 0 for none or an unset LANG.
int index_keyboard_list();
// The cached row (index_keyboard_list on first use); reset_national_layout
// forgets it, so that the next use reads LANG again.
int national_layout();
void reset_national_layout();

// The keysym at the same position of a UK keyboard as `keysym` on the
// national layout: unchanged on the US and UK layouts, on the French
// layouts (whose maps are made for their own keysyms) and for the letters
// a-z on every layout; dead
// accents are folded to their spacing characters first; a keysym of no key
// of the layout is unchanged (an apostrophe is then looked up as the acute
// accent); keysyms above 0xF000 are unchanged.
int map_foreign_keysym_to_uk(int keysym);

// ---- translation of one key press ----

// X modifier bits of a key event's state.
enum : unsigned {
  kXShift = 1,
  kXLock = 2,
  kXControl = 4,
  kXMod1 = 8,   // Alt
  kXMod2 = 0x10,  // Num Lock on current X servers
  kXMod5 = 0x80,  // AltGr (ISO level 3)
};

struct KeyOptions {
  bool apl_keyboard = true;     // the apl_keyboard setting
  bool unified = true;          // unified_keyboard
  bool alt_key_for_syms = true; // alt_key_for_syms: Alt gives the Alt word
};

// Key state of the last key event, written by translate_key_event (GUI
// thread): the font code of the APL character the last press produced (0
// for none); the key code of the event that was translated; the key code
// and raw byte of the last event and the byte's internal code (the map's
// code when the map translated the key); the modifiers (1 Shift, 2 Alt,
// 4 Control).
extern std::uint8_t translated_key;
extern int orig_key;
extern int gKeyScanCode;
extern std::uint8_t gKeyRawASCII;
extern int gKeyAPL;
extern int gKeyModifiers;

// The internal code that a press of the key whose unshifted keysym is
// `keysym` gives under the X `state`, or 0 when the key is not translated:
// Control held or the APL keyboard off give 0; otherwise the keysym goes
// through map_foreign_keysym_to_uk and is looked up in the unified or the
// standard map; with Shift, Alt or AltGr held the word is the plain one,
// one further for Shift and one more for AltGr, or for Alt when
// alt_key_for_syms is on; with only Caps Lock the Caps Lock word; else the
// plain word.
int translate_keysym(int keysym, unsigned state, const KeyOptions& options);

// Records the key state for an event (key code `scan_code`, raw byte
// `raw`, X `state`) and translates it as translate_keysym; when it
// translates, sets translated_key, gKeyAPL and orig_key. Answers the code
// or 0.
int translate_key_event(int scan_code, int keysym, std::uint8_t raw, unsigned state, const KeyOptions& options);

}  // namespace zema
