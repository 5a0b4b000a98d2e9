// Regular-expression search over PCRE2 (8-bit code units, JIT when the
// library offers it): a compiled pattern and the offsets of its last match.
// Patterns, texts and templates are host (display-font) characters, except
// for the searches regex_open_internal_search makes, which read internal
// codes where they can.
// Everything runs on the caller's thread; each RegexSearch belongs to one
// thread at a time. The character tables that PCRE2 compiles with follow the
// APL character set (letters, case, word characters) and are built once per
// process, on the first regex_open_search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zema {

// Compile flags (the caller's bits).
enum : unsigned {
  regex_caseless = 0x1,
  regex_multiline = 0x10,  // ^ and $ at line ends
  regex_dotall = 0x20,     // . matches a line end
  regex_newline_cr = 0x40,
  regex_newline_lf = 0x80,
  regex_newline_crlf = 0x100,  // none of the three: any of CR, LF, CR LF
};

struct RegexSearch;

// The start and end offsets of one substring of the last match.
struct RegexSpan {
  int start = -1, end = -1;
};

// Memory of the caller's that a match may use while it runs (null: none
// given): the machine code's stack, or the interpreter's memory, for a
// match that outgrows the default stack.
struct RegexRoom {
  unsigned char* at = nullptr;
  std::size_t size = 0;
};

// Compiles the NUL-terminated `pattern` with `flags`. Answers the search, or
// null with `*message` ← "Error in regular expression at position %d: %s"
// (the position counted from 1) or "Out of memory". `message` may be null;
// a null `pattern` is the empty pattern.
RegexSearch* regex_open_search(const char* pattern, unsigned flags, std::string* message);
// The same for the `length` characters at `pattern`, which may hold NULs.
RegexSearch* regex_open_search(const char* pattern, int length, unsigned flags, std::string* message);

// Searches `text` (`length` characters) from `offset`. `*position` ← the
// match's start, or −1 when there is none; `*match_length` ← its length;
// `*substrings` ← the substring pairs set (0 when nothing matched). After an
// empty match, the next search from the offset where it ended looks for a
// non-empty match anchored at each offset in turn; from any other offset it
// is an ordinary search. A match that outgrows the machine code's default
// stack (32 KB) runs again with the machine code on a stack that is `room`
// (when given: its bytes are the stack, from its end down, and nothing is
// allocated for it), and when that is too small, on a stack the engine maps
// from the host: at most 1 KB a character of the text from `offset` plus 1
// MB, and at most 1 GB, doubled from 1 MB while the match needs more; each
// thread keeps one of at most 8 MB for later matches and unmaps a larger one
// when its match is done. What the machine code finds, that there is no
// match, or that it stopped at the engine's match limit, is the answer. Only
// when the largest stack allowed is too small, or the pattern has no machine
// code, does the match run in the engine's interpreter, whose backtracking
// memory comes from `room` when it is given (else from the host's heap),
// under the engine's match, depth and heap limits. Answers 0, kNonceError for
// a null search ("Regular expression has not been compiled"), 104 when the
// match has more than 30 substrings, kFileIoError for an engine error (the
// match limit; memory the interpreter could not have), with `*message` set
// (when not null).
int regex_search_next(RegexSearch* search, const char* text, int length, int offset, int* position,
                      int* match_length, int* substrings, std::string* message, RegexRoom room = {});

// Searches `text` (`length` characters) again after an empty match, from
// `offset`: the first match of at least one character anchored at `offset`,
// else at offset + 1, and so on (none from the end of the text), whatever
// the search found before; sets and answers what regex_search_next does
// (the interpreter's memory from `room` as there).
int regex_search_past_empty(RegexSearch* search, const char* text, int length, int offset, int* position,
                            int* match_length, int* substrings, std::string* message, RegexRoom room = {});

// Searches `text` (`length` characters) from `offset` for the leftmost
// match of at least one character (an empty match is never answered,
// whatever the search found before), setting and answering what
// regex_search_next does (the interpreter's memory from `room` as there).
// Runs the compiled machine code when the pattern has it.
int regex_search_nonempty(RegexSearch* search, const char* text, int length, int offset, int* position,
                          int* match_length, int* substrings, std::string* message, RegexRoom room = {});

// Substring `index` of the last match (0 the whole match): true and `*span`
// ← its offsets; false for a null search, or an index negative or not below
// the last match's substring count.
bool regex_extract_substring(const RegexSearch* search, int index, RegexSpan* span);

// Expands `templ` against the last match of `search` in `subject` (the text
// that was searched) into `out` (`room` bytes, NUL-terminated): "\d" (a
// digit) stands for substring d (nothing when it does not exist), "\c" for
// any other character c (a backslash that ends the template for itself).
// Answers 0, kFileIoError without a search, template or output, kWsFull when
// the room runs out: a substring must leave more than one byte, any other
// character at least one (what was written stays, NUL-terminated).
int regex_get_replacement_string(const RegexSearch* search, const char* subject, const char* templ, char* out,
                                 int room);

// The engine's character tables (1088 bytes: lower-case map, case-flip map,
// ten class bitmaps, type map) for host characters, built from the APL
// classification of each one's internal code on the first call (thread-safe)
// and kept for the process: later changes of the font pair do not show.
const unsigned char* regex_character_tables();

// ---- searching text in internal codes -------------------------------------------------------

// Compiles the `length` internal codes at `pattern` for a search of text
// in internal codes: it answers what regex_open_search answers for the
// pattern in host characters on the text in host characters (the same
// errors, positions and substrings), and where it can it runs the engine
// on the internal codes themselves. `scratch` (`room` bytes, at least
// `length`) holds the pattern's translations while it compiles; a rewrite
// that outgrows it, or a pattern the rewrite cannot carry over exactly
// (back references and \1 to \9, recursion, conditions, inline options,
// verbs, callouts, \R \X \p \c \g \k \o{}, characters above 0xFF; a
// line-end dependent pattern under the CR or CR LF convention), makes a
// search of host characters. Answers the search, or null with `*message` set as
// regex_open_search sets it (`message` may be null); "Out of memory"
// also when `room` is below `length`.
RegexSearch* regex_open_internal_search(const std::uint8_t* pattern, int length, unsigned flags, std::uint8_t* scratch,
                                        std::int64_t room, std::string* message);

// What a text holds that an internal-code search may have to know: found
// only when some search asks, and looked for once for all of them.
enum : unsigned {
  regex_text_holds_cr = 0x1,  // the code of the host's CR
  regex_text_holds_lf = 0x2,  // a code of the host's LF other than the APL line end
};
struct RegexTextScan {
  const std::uint8_t* text = nullptr;
  std::size_t length = 0;
  unsigned looked = 0;  // the holds_ bits looked for
  unsigned found = 0;   // those of them the text holds
};

// Settles what `search` reads for the text of `scan`, reading the text
// when it must (the line-end codes that internal codes and host characters
// do not tell alike) and recording what it saw in `scan`: true when the
// search reads the text's internal codes; false when it reads host
// characters (a search from regex_open_search, one that could not carry
// its pattern over, or one the text's line ends make read host characters
// from now on). The search functions then take the text in that form.
bool regex_reads_internal_codes(RegexSearch* search, RegexTextScan* scan);

// The engine's tables for internal codes: each code classed and cased as
// its host character is in regex_character_tables, the case maps given in
// internal codes. Built once, with the internal-code translation (on the
// heap; null when there was no memory for it, and every search then reads
// host characters).
const unsigned char* regex_internal_character_tables();

// Frees the search; null is ignored.
void regex_close_search(RegexSearch* search);

// "Regular expression engine error %d" for the engine's error code, given
// by its number in the classic engine's numbering (−6 memory, −7 substring,
// −8 match limit, −10 and −11 UTF, −21 recursion; an error without such a
// number by its own), with a short reason for those.
std::string regex_get_error_string(int code);

}  // namespace zema
