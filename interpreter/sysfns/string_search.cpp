// ⎕SS: string search and replace. The left argument gives the mode (0
// plain, 1 positions by regular expression, 2 matched texts by regular
// expression) and the flags; the right one the text, the pattern or
// patterns and, to replace, the replacement or replacements. The result is
// built once, at the heap top, and adopted there.
#include "interpreter/sysfns/string_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <new>
#include <vector>

#include "host/char_tables.h"
#include "host/charset.h"
#include "host/regex.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

// Free bytes ⎕SS asks for before it starts; bytes of them kept aside from
// a search's room; the least room a search starts with.
constexpr std::uint32_t kLeastFree = 1000;
constexpr std::int64_t kKeptAside = 256;
constexpr std::int64_t kSearchLeastRoom = 1024;

// Bytes of an array header with rank 1 and rank 2.
constexpr std::uint32_t kSearchVectorHeader = obj::Shape + 4;
constexpr std::uint32_t kMatrixHeader = obj::Shape + 8;

// The backslash of the APL character set, and its first digit.
constexpr std::uint8_t kBackslash = 0x3F;
constexpr std::uint8_t kDigitZero = 0x30;

constexpr std::uint32_t search_round4(std::uint64_t n) { return static_cast<std::uint32_t>((n + 3) & ~std::uint64_t{3}); }

// The result outgrew its room (answered as 4).
struct RoomFull {};

// ---- reading the arguments ----------------------------------------------------------------

// Where an empty text points.
constexpr std::uint8_t kNoCharacters[1] = {0};

// Characters of an argument, in the workspace.
struct Chars {
  const std::uint8_t* p = kNoCharacters;
  std::uint32_t n = 0;
};

// Which character matrices a text may be: none; one of one row, other row
// counts 16; or one of one row as a regular expression's texts are read,
// where only more rows are 16 and a matrix of no rows is no text (12).
enum class Rows { none, one, kept_text };

// The array at `a` as characters: a character scalar or vector, a
// character matrix of one row as `rows` allows, or an empty vector of any
// type. Anything else 12.
int read_chars(std::uint32_t a, Rows rows, Chars* out, Ws ws) {
  const std::uint32_t rank = array_rank(a, ws);
  if (rank == 1 && array_axis(a, 0, ws) == 0) {
    *out = Chars{};
    return 0;
  }
  if (array_type(a, ws) != ET_CHAR || rank > 2) return E_DOMAIN;
  if (rank == 2) {
    if (rows == Rows::none) return E_DOMAIN;
    const std::uint32_t count = array_axis(a, 0, ws);
    if (count == 0 && rows == Rows::kept_text) return E_DOMAIN;
    if (count != 1) return E_RANK;
  }
  *out = Chars{ws + array_data(a, ws), array_count(a, ws)};
  return 0;
}

// Item `k` of the nested array at `a`.
std::uint32_t item(std::uint32_t a, std::uint32_t k, Ws ws) { return a + rd32(ws, array_data(a, ws) + 4 * k); }

bool is_empty_vector(std::uint32_t a, Ws ws) { return array_rank(a, ws) == 1 && array_axis(a, 0, ws) == 0; }

// The patterns (or replacements) of an argument: one array read as
// characters, or a nested vector whose items are.
struct TextList {
  std::uint32_t array = 0;
  bool list = false;  // a nested vector, one text per item
  std::uint32_t count = 0;

  // Text k, already checked by read_list.
  Chars at(std::uint32_t k, Ws ws) const {
    Chars c;
    read_chars(list ? item(array, k, ws) : array, Rows::one, &c, ws);
    return c;
  }
};

// Reads the argument at `a`: an array that is no nested vector (or an
// empty vector) is one text read with `single_rows`; a nested vector of
// rank 1 gives one text per item, each read with `item_rows`; a nested
// array of another rank 12.
int read_list(std::uint32_t a, Rows single_rows, Rows item_rows, TextList* out, Ws ws) {
  out->array = a;
  Chars c;
  if (array_type(a, ws) != ET_NESTED || is_empty_vector(a, ws)) {
    out->list = false;
    out->count = 1;
    return read_chars(a, single_rows, &c, ws);
  }
  if (array_rank(a, ws) != 1) return E_DOMAIN;
  out->list = true;
  out->count = array_axis(a, 0, ws);
  for (std::uint32_t k = 0; k < out->count; ++k)
    if (int code = read_chars(item(a, k, ws), item_rows, &c, ws)) return code;
  return 0;
}

// Replacements for `patterns`: one text for every pattern, or a list of
// one per pattern (20 for another count).
int read_replacements(std::uint32_t a, const TextList& patterns, TextList* out, Ws ws) {
  if (int code = read_list(a, Rows::one, Rows::none, out, ws)) return code;
  if (out->list && out->count != patterns.count) return E_LENGTH;
  return 0;
}

// ---- writing the result ---------------------------------------------------------------------

// Writes an array header at `at`: size, type, rank and shape.
void write_header(std::uint8_t* at, std::uint32_t size, std::uint8_t type, std::uint32_t rank,
                  const std::uint32_t* shape) {
  std::memset(at, 0, obj::Shape);
  std::memcpy(at + obj::Size, &size, 4);
  at[obj::Type] = type;
  const auto rank4 = static_cast<std::uint16_t>(4 * rank);
  std::memcpy(at + obj::Rank4, &rank4, 2);
  std::memcpy(at + obj::Shape, shape, 4 * rank);
}

// The bytes of the result, appended at the start of the search space.
class SearchWriter {
 public:
  SearchWriter(std::uint8_t* at, std::int64_t room) : at_(at), room_(room) {}

  std::uint8_t* reserve(std::int64_t n) {
    if (n > room_ - used_) throw RoomFull{};
    std::uint8_t* p = at_ + used_;
    used_ += n;
    return p;
  }
  void bytes(const std::uint8_t* p, std::uint32_t n) {
    if (n) std::memcpy(reserve(n), p, n);
  }
  void word(std::int32_t v) { std::memcpy(reserve(4), &v, 4); }
  // Pads to a multiple of 4 bytes.
  void align() { reserve(search_round4(used_) - used_); }

  std::uint8_t* at() const { return at_; }
  std::int64_t used() const { return used_; }
  std::int64_t room() const { return room_; }

 private:
  std::uint8_t* at_;
  std::int64_t room_;
  std::int64_t used_ = 0;
};

// ---- the plain search -----------------------------------------------------------------------

// Character c as the search compares it.
template <bool Fold>
inline std::uint8_t folded(std::uint8_t c) {
  if constexpr (Fold) return apl_lowercase_table[c];
  return c;
}

template <bool Fold>
bool same(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  if constexpr (!Fold) return std::memcmp(a, b, n) == 0;
  for (std::uint32_t i = 0; i < n; ++i)
    if (folded<true>(a[i]) != folded<true>(b[i])) return false;
  return true;
}

// One pattern in a text: the leftmost match at or after a start. A
// pattern of 3 characters or more in a text of 100 or more is looked for
// through a skip table of 256 entries indexed by a hash of two adjacent
// characters (the text's pair at the position the pattern's last character
// is aligned with): a pair the pattern does not hold moves the pattern by
// all but one of its length; one it holds lines that pair up; its last
// pair calls for a comparison.
template <bool Fold>
class SinglePattern {
 public:
  SinglePattern(Chars text, Chars pattern) : t_(text), p_(pattern) {
    skip_table_ = p_.n >= 3 && t_.n >= 100;
    if (!skip_table_) return;
    const std::uint32_t m1 = p_.n - 1;
    // Entry: the pattern position (1 to m1) where the last pair of that
    // hash ends, or 0.
    shift_.fill(0);
    for (std::uint32_t i = 1; i < m1; ++i) shift_[pair(p_.p + i)] = i;
    const std::uint8_t end_pair = pair(p_.p + m1);
    after_miss_ = m1 - shift_[end_pair];
    shift_[end_pair] = kCompare;
  }

  // The start of the leftmost match at or after `start`, or −1.
  std::int64_t find(std::uint64_t start) const {
    const std::uint32_t m = p_.n, n = t_.n;
    if (m == 0 || start + m > n) return -1;
    const std::uint8_t* t = t_.p;
    const std::uint8_t* p = p_.p;
    if (skip_table_) {
      const std::uint32_t m1 = m - 1;
      // j: where the pattern's last character lies. No match ends before it.
      for (std::uint64_t j = start + m1; j < n;) {
        const std::uint32_t at = shift_[pair(t + j)];
        if (at == 0) {
          // No match holds the text's characters j − 1 and j together.
          j += m1;
          continue;
        }
        if (at != kCompare) {
          j += m1 - at;
          continue;
        }
        if (same<Fold>(t + (j - m1), p, m)) return static_cast<std::int64_t>(j - m1);
        j += after_miss_;
      }
      return -1;
    }
    // The first character looked for, then the rest compared.
    const std::uint64_t end = n - m + 1;
    if constexpr (!Fold) {
      for (std::uint64_t j = start; j < end;) {
        const void* hit = std::memchr(t + j, p[0], end - j);
        if (!hit) return -1;
        j = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - t);
        if (std::memcmp(t + j + 1, p + 1, m - 1) == 0) return static_cast<std::int64_t>(j);
        ++j;
      }
      return -1;
    }
    const std::uint8_t first = folded<Fold>(p[0]);
    for (std::uint64_t j = start; j < end; ++j)
      if (folded<Fold>(t[j]) == first && same<Fold>(t + j + 1, p + 1, m - 1)) return static_cast<std::int64_t>(j);
    return -1;
  }

 private:
  // The hash of the characters at c − 1 and c, as compared.
  static std::uint8_t pair(const std::uint8_t* c) {
    return static_cast<std::uint8_t>(folded<Fold>(c[0]) - (folded<Fold>(c[-1]) << 3));
  }

  static constexpr std::uint32_t kCompare = 0xFFFFFFFF;

  Chars t_, p_;
  bool skip_table_ = false;
  std::array<std::uint32_t, 256> shift_{};
  std::uint32_t after_miss_ = 1;
};

// What the plain search reads.
struct PlainSearch {
  Chars text;
  TextList patterns, replacements;
  bool replacing = false;
  unsigned flags = 0;
  std::int32_t io = 1;
};

// Appends the text from `from` to `to`, then the replacement `r`.
void append_replaced(SearchWriter& w, const PlainSearch& s, std::uint64_t from, std::uint64_t to, Chars r) {
  w.bytes(s.text.p + from, static_cast<std::uint32_t>(to - from));
  w.bytes(r.p, r.n);
}

// A single pattern: positions, or the text with the matches replaced.
template <bool Fold>
void search_single(const PlainSearch& s, SearchWriter& w, Ws ws) {
  const Chars p = s.patterns.at(0, ws);
  const SinglePattern<Fold> finder(s.text, p);
  const Chars r = s.replacing ? s.replacements.at(0, ws) : Chars{};
  std::uint64_t start = 0, copied = 0;
  const bool overlapping = !s.replacing && (s.flags & ss_overlapping);
  for (std::int64_t j; (j = finder.find(start)) >= 0;) {
    const auto at = static_cast<std::uint64_t>(j);
    if (s.replacing) {
      append_replaced(w, s, copied, at, r);
      copied = at + p.n;
    } else {
      w.word(static_cast<std::int32_t>(at) + s.io);
    }
    check_attention(ws);
    if (s.flags & ss_first_only) break;
    start = overlapping ? at + 1 : at + p.n;
  }
  if (s.replacing) w.bytes(s.text.p + copied, static_cast<std::uint32_t>(s.text.n - copied));
}

// A list of patterns: rows of position and pattern number, or the text with
// the matches replaced. `chain` (in the scratch, a word per pattern) links
// each pattern to the next one that begins with the same (folded)
// character.
template <bool Fold>
void search_list(const PlainSearch& s, std::uint8_t* chain, SearchWriter& w, Ws ws) {
  const std::uint32_t count = s.patterns.count;
  std::array<std::int32_t, 256> first;
  first.fill(-1);
  for (std::uint32_t k = count; k-- > 0;) {
    const Chars p = s.patterns.at(k, ws);
    if (p.n == 0) continue;  // an empty pattern never matches
    const std::uint8_t c = folded<Fold>(p.p[0]);
    std::memcpy(chain + 4 * k, &first[c], 4);
    first[c] = static_cast<std::int32_t>(k);
  }
  auto next_in_chain = [chain](std::int32_t k) {
    std::int32_t v;
    std::memcpy(&v, chain + 4 * static_cast<std::uint32_t>(k), 4);
    return v;
  };
  // Pattern k at position j.
  auto matches_at = [&](std::int32_t k, std::uint64_t j) {
    const Chars p = s.patterns.at(static_cast<std::uint32_t>(k), ws);
    return j + p.n <= s.text.n && same<Fold>(s.text.p + j + 1, p.p + 1, p.n - 1);
  };
  const bool every = !s.replacing && (s.flags & ss_every_pattern);
  const bool overlapping = !s.replacing && (s.flags & ss_overlapping);
  std::uint64_t j = 0, copied = 0;
  std::int32_t after = -1;  // under `every`: the last pattern matched at j
  const std::uint64_t n = s.text.n;
  while (j < n) {
    std::int32_t k = after >= 0 ? next_in_chain(after) : first[folded<Fold>(s.text.p[j])];
    while (k >= 0 && !matches_at(k, j)) k = next_in_chain(k);
    if (k < 0) {
      // Under `every` with the first position only, its patterns are done.
      if (after >= 0 && (s.flags & ss_first_only)) break;
      after = -1;
      ++j;
      continue;
    }
    const std::uint32_t length = s.patterns.at(static_cast<std::uint32_t>(k), ws).n;
    if (s.replacing) {
      append_replaced(w, s, copied, j, s.replacements.at(s.replacements.list ? static_cast<std::uint32_t>(k) : 0, ws));
      copied = j + length;
    } else {
      w.word(static_cast<std::int32_t>(j) + s.io);
      w.word(k + s.io);
    }
    check_attention(ws);
    if (every) {
      after = k;  // the later patterns at j first, then j + 1
    } else {
      if (s.flags & ss_first_only) break;
      j = overlapping ? j + 1 : j + length;
    }
  }
  if (s.replacing) w.bytes(s.text.p + copied, static_cast<std::uint32_t>(n - copied));
}

// ---- the regular-expression search ------------------------------------------------------------

// The `n` internal characters at `in` as host characters at `out`, through
// the current font table: 64 at a time by byte permutes where the
// processor has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint64_t to_host_wide(const std::uint8_t* in,
                                                                                  std::uint64_t n, std::uint8_t* out) {
  const __m512i t0 = _mm512_loadu_si512(internal_to_font), t1 = _mm512_loadu_si512(internal_to_font + 64),
                t2 = _mm512_loadu_si512(internal_to_font + 128), t3 = _mm512_loadu_si512(internal_to_font + 192);
  std::uint64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i x = _mm512_loadu_si512(in + i);
    const __m512i low = _mm512_permutex2var_epi8(t0, x, t1), high = _mm512_permutex2var_epi8(t2, x, t3);
    const __mmask64 top = _mm512_movepi8_mask(x);  // codes from 128 up
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(top, low, high));
  }
  return i;
}
#endif

void to_host_characters(const std::uint8_t* in, std::uint64_t n, std::uint8_t* out) {
  std::uint64_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool wide = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  if (wide) i = to_host_wide(in, n, out);
#endif
  const std::uint8_t* table = internal_to_font;
  for (; i < n; ++i) out[i] = table[in[i]];
}

// One pattern's compiled search and its current match (position −1 when it
// has no more).
struct PatternState {
  RegexSearch* search = nullptr;
  int position = -1, length = 0, substrings = 0;
  bool internal = false;  // the search reads the text's internal codes
};

// Closes every search on every way out.
struct OpenSearches {
  std::vector<PatternState> states;
  ~OpenSearches() {
    for (PatternState& s : states) regex_close_search(s.search);
  }
};

// Appends the characters of `text` from `start` to `end` as they stand.
void append_chars(SearchWriter& w, const std::uint8_t* text, int start, int end) {
  if (start >= 0 && end > start) w.bytes(text + start, static_cast<std::uint32_t>(end - start));
}

// Appends the matched characters of `text` from `start` to `end` as the
// engine saw them: each code's host character read back into an internal
// code, so that codes the host set lacks or shares (the line feed, codes
// without a glyph) come back as the host text holds them, whether the
// search read host characters or the internal codes themselves.
void append_matched(SearchWriter& w, const std::uint8_t* text, int start, int end) {
  if (start < 0 || end <= start) return;
  const auto n = static_cast<std::uint32_t>(end - start);
  std::uint8_t* out = w.reserve(n);
  const std::uint8_t *to_host = internal_to_font, *back = font_to_internal;
  for (std::uint32_t i = 0; i < n; ++i) out[i] = back[to_host[text[start + i]]];
}

// Appends one match's item of mode 2: a vector of the texts of its
// substrings (one that took no part empty).
void append_substrings(SearchWriter& w, const PatternState& s, const std::uint8_t* text) {
  const auto count = static_cast<std::uint32_t>(s.substrings);
  std::uint8_t* head = w.reserve(kSearchVectorHeader + 4 * std::int64_t{count});
  const std::int64_t start = w.used() - (kSearchVectorHeader + 4 * std::int64_t{count});
  for (std::uint32_t i = 0; i < count; ++i) {
    RegexSpan span;
    if (!regex_extract_substring(s.search, static_cast<int>(i), &span) || span.start < 0) span = RegexSpan{0, 0};
    const std::int64_t at = w.used();
    const auto length = static_cast<std::uint32_t>(span.end - span.start);
    const std::uint32_t offset = static_cast<std::uint32_t>(at - start);
    std::memcpy(head + kSearchVectorHeader + 4 * i, &offset, 4);
    // Every array's size is a whole number of words, an item's too.
    write_header(w.reserve(kSearchVectorHeader), search_round4(kSearchVectorHeader + length), ET_CHAR, 1, &length);
    append_matched(w, text, span.start, span.end);
    w.align();
  }
  const auto size = static_cast<std::uint32_t>(w.used() - start);
  write_header(head, size, ET_NESTED, 1, &count);
}

// Appends the replacement `r` for a match of `s`: the backslash and a
// digit d stand for substring d as matched (nothing when there is none),
// the backslash and any other character for that character.
void append_replacement(SearchWriter& w, const PatternState& s, Chars r, const std::uint8_t* text) {
  for (std::uint32_t i = 0; i < r.n; ++i) {
    std::uint8_t c = r.p[i];
    if (c == kBackslash && i + 1 < r.n) {
      c = r.p[++i];
      if (c >= kDigitZero && c < kDigitZero + 10) {
        RegexSpan span;
        if (regex_extract_substring(s.search, c - kDigitZero, &span)) append_matched(w, text, span.start, span.end);
        continue;
      }
    }
    w.bytes(&c, 1);
  }
}

// Whether a pattern's current match may be reported: an empty match never is.
bool reportable(const PatternState& s) { return s.position >= 0 && s.length > 0; }

// The candidate: the pattern whose match (not empty) starts first, the first
// pattern winning a tie; −1 for none, which ends the search.
int candidate(const std::vector<PatternState>& states) {
  int best = -1;
  for (std::size_t k = 0; k < states.size(); ++k)
    if (reportable(states[k]) && (best < 0 || states[k].position < states[static_cast<std::size_t>(best)].position))
      best = static_cast<int>(k);
  return best;
}

// Texts shorter than this are searched in host characters.
constexpr std::uint64_t kShortRegexText = 4096;

int regex_search(int mode, std::uint32_t text_a, std::uint32_t patterns_a, std::uint32_t replacements_a, unsigned flags,
                 std::string* message, SearchSpace space, Ws ws) {
  if (space.room < kSearchLeastRoom) return E_WS_FULL;
  TextList patterns, replacements;
  if (int code = read_list(patterns_a, Rows::kept_text, Rows::kept_text, &patterns, ws)) return code;
  if (mode == 3) {
    if (!replacements_a) return E_NONCE;
    if (int code = read_replacements(replacements_a, patterns, &replacements, ws)) return code;
  } else if (mode != 1 && mode != 2) {
    return E_NONCE;
  }
  Chars text;
  if (int code = read_chars(text_a, Rows::kept_text, &text, ws)) return code;

  const int n = static_cast<int>(text.n);

  OpenSearches open;
  open.states.resize(patterns.count);
  // A short text is read in host characters: its copy costs less than
  // carrying the patterns over to internal codes.
  const bool short_text = text.n < kShortRegexText;
  for (std::uint32_t k = 0; k < patterns.count; ++k) {
    // Each pattern (or its translations) in the free space while it compiles.
    const Chars p = patterns.at(k, ws);
    if (p.n > space.room) return E_WS_FULL;
    if (short_text) {
      to_host_characters(p.p, p.n, space.at);
      open.states[k].search =
          regex_open_search(reinterpret_cast<const char*>(space.at), static_cast<int>(p.n), flags, message);
    } else {
      open.states[k].search =
          regex_open_internal_search(p.p, static_cast<int>(p.n), flags, space.at, space.room, message);
    }
    if (!open.states[k].search) return E_DOMAIN;
  }
  std::vector<PatternState>& states = open.states;
  // The searches read the text's own codes; one that cannot reads it in host
  // characters, made at the far end.
  RegexTextScan scan;
  scan.text = text.p;
  scan.length = text.n;
  bool host_wanted = false;
  for (PatternState& s : states) {
    s.internal = regex_reads_internal_codes(s.search, &scan);
    host_wanted = host_wanted || !s.internal;
  }
  std::int64_t top = space.room;
  const char* host = nullptr;
  if (host_wanted) {
    top = space.room - text.n;
    if (top < 0) return E_WS_FULL;
    host = reinterpret_cast<char*>(space.at + top);
    to_host_characters(text.p, text.n, space.at + top);
  }
  // The result grows from the start of the space; a match that outgrows
  // the engine's default machine stack takes its stack (or the
  // interpreter's memory) from the rest.
  SearchWriter w(space.at, top);
  auto search_from = [&](PatternState& s, std::int64_t offset) {
    if (offset >= n) {
      s.position = -1;
      return 0;
    }
    const char* subject = s.internal ? reinterpret_cast<const char*>(text.p) : host;
    const RegexRoom room{w.at() + w.used(), static_cast<std::size_t>(w.room() - w.used())};
    // A pattern whose match was empty looks for one that is not, anchored
    // at each start from `offset` on; any other takes its first match from
    // `offset`, empty or not (an empty one is no candidate).
    if (offset > 0 && s.position >= 0 && s.length == 0)
      return regex_search_past_empty(s.search, subject, n, static_cast<int>(offset), &s.position, &s.length,
                                     &s.substrings, message, room);
    return regex_search_next(s.search, subject, n, static_cast<int>(offset), &s.position, &s.length, &s.substrings,
                             message, room);
  };
  for (PatternState& s : states)
    if (int code = search_from(s, 0)) return code;

  const std::int32_t io = quad_io(ws);
  const std::uint32_t columns = patterns.list ? 3 : 2;
  if (mode == 1) w.reserve(kMatrixHeader);
  if (mode == 3) w.reserve(kSearchVectorHeader);
  const bool every = mode != 3 && (flags & ss_every_pattern);
  const bool overlapping = mode != 3 && (flags & ss_overlapping);
  std::uint32_t matches = 0;
  std::int64_t copied = 0;
  for (int k = candidate(states); k >= 0;) {
    const PatternState& s = states[static_cast<std::size_t>(k)];
    ++matches;
    if (mode == 1) {
      w.word(s.position + io);
      w.word(s.length);
      if (columns == 3) w.word(k + io);
    } else if (mode == 2) {
      append_substrings(w, s, text.p);
    } else {
      append_chars(w, text.p, static_cast<int>(copied), s.position);
      append_replacement(w, s, replacements.at(replacements.list ? static_cast<std::uint32_t>(k) : 0, ws), text.p);
      copied = s.position + s.length;
    }
    check_attention(ws);
    std::int64_t next;
    if (every) {
      // A later pattern with a match at the same start comes next.
      int later = -1;
      for (std::size_t i = static_cast<std::size_t>(k) + 1; i < states.size() && later < 0; ++i)
        if (reportable(states[i]) && states[i].position == s.position) later = static_cast<int>(i);
      if (later >= 0) {
        k = later;
        continue;
      }
      next = s.position + 1;
    } else {
      next = overlapping ? s.position + 1 : s.position + s.length;
    }
    if (flags & ss_first_only) break;
    for (PatternState& other : states)
      if (other.position >= 0 && other.position < next)
        if (int code = search_from(other, next)) return code;
    k = candidate(states);
  }

  if (mode == 1) {
    const std::uint32_t shape[2] = {matches, columns};
    write_header(w.at(), static_cast<std::uint32_t>(w.used()), ET_INT, 2, shape);
  } else if (mode == 3) {
    append_chars(w, text.p, static_cast<int>(copied), n);
    const auto length = static_cast<std::uint32_t>(w.used() - kSearchVectorHeader);
    write_header(w.at(), static_cast<std::uint32_t>(w.used()), ET_CHAR, 1, &length);
  } else if (matches == 0) {
    // No match: an empty vector whose prototype is an empty text.
    const std::uint32_t zero = 0;
    std::uint8_t* at = w.reserve(2 * kSearchVectorHeader);
    write_header(at + kSearchVectorHeader, kSearchVectorHeader, ET_CHAR, 1, &zero);
    write_header(at, 2 * kSearchVectorHeader, ET_NESTED, 1, &zero);
  } else {
    // The items move up to make room for the header and their offsets.
    const std::int64_t items = w.used(), head = kSearchVectorHeader + 4 * std::int64_t{matches};
    w.reserve(head);
    std::uint8_t* at = w.at();
    std::memmove(at + head, at, static_cast<std::size_t>(items));
    std::uint32_t offset = static_cast<std::uint32_t>(head);
    for (std::uint32_t i = 0; i < matches; ++i) {
      std::memcpy(at + kSearchVectorHeader + 4 * i, &offset, 4);
      std::uint32_t size;
      std::memcpy(&size, at + offset + obj::Size, 4);
      offset += search_round4(size);
    }
    write_header(at, static_cast<std::uint32_t>(w.used()), ET_NESTED, 1, &matches);
  }
  return 0;
}

// The mode and flags of ⎕SS's left argument: a number (the mode, flags 0)
// or a vector of two (mode, flags).
void mode_and_flags(SfArg left, int* mode, unsigned* flags, Ws ws) {
  const ArrayInfo a = array_info(left.array(ws), ws);
  if (!is_numeric(a.type)) domner(ws);
  if (a.count == 1) {
    *mode = int_at(a, 0, ws);
    *flags = 0;
  } else {
    if (a.rank != 1) ranker(ws);
    if (a.count != 2) lener(ws);
    *mode = int_at(a, 0, ws);
    *flags = static_cast<unsigned>(int_at(a, 1, ws));
  }
  if (*mode < 0 || *mode > 2) domner(ws);
}

void qss_common(int mode, unsigned flags, SfArg right, Ws ws) {
  std::uint32_t r = right.array(ws);
  if (array_type(r, ws) != ET_NESTED) domner(ws);
  if (array_rank(r, ws) != 1) ranker(ws);
  const std::uint32_t count = array_axis(r, 0, ws);
  if (count != 2 && count != 3) lener(ws);
  // The search runs in the free space above the heap as it stands; only
  // when that is too small, and released objects below would add to it,
  // is the heap compacted (moving whatever lies above them): before the
  // search when the room is under twice the text (what a replacement or a
  // copy of the text in host characters may take), else when the search
  // finds it short, and the search runs again.
  const std::uint64_t text_bytes = array_count(item(r, 0, ws), ws);
  const std::int64_t gap = std::int64_t{rd32(ws, hdr::StackPointer)} - rd32(ws, hdr::HeapTop);
  bool compacted = false;
  if (gap < static_cast<std::int64_t>(2 * text_bytes + kLeastFree) && rd32(ws, hdr::Garbage) != 0) {
    force_gcol(ws);
    compacted = true;
  }
  for (;; compacted = true) {
    std::int32_t room = 0;
    std::uint8_t* at = host_result_area(kLeastFree, &room, ws);
    r = right.array(ws);  // the area may have compacted the heap
    const std::uint32_t text = item(r, 0, ws), patterns = item(r, 1, ws),
                        replacements = count == 3 ? item(r, 2, ws) : 0;
    const SearchSpace space{at, std::int64_t{room} - kKeptAside};
    std::string message;
    int code;
    if (mode == 0)
      code = simple_search_apl(text, patterns, replacements, flags, space, ws);
    else
      code = regex_search_apl(replacements ? 3 : mode, text, patterns, replacements, flags, &message, space, ws);
    if (code == E_WS_FULL && !compacted && rd32(ws, hdr::Garbage) != 0) {
      force_gcol(ws);
      continue;
    }
    if (code) raise_extended_error_ascii(code, message.empty() ? nullptr : message.c_str(), ws);
    adopt_host_result(room, ws);
    return;
  }
}

}  // namespace

int simple_search_apl(std::uint32_t text, std::uint32_t patterns, std::uint32_t replacements, unsigned flags,
                      SearchSpace space, Ws ws) {
  if (space.room < kSearchLeastRoom) return E_WS_FULL;
  PlainSearch s;
  if (int code = read_chars(text, Rows::one, &s.text, ws)) return code;
  if (int code = read_list(patterns, Rows::none, Rows::none, &s.patterns, ws)) return code;
  s.replacing = replacements != 0;
  if (s.replacing)
    if (int code = read_replacements(replacements, s.patterns, &s.replacements, ws)) return code;
  s.flags = flags;
  s.io = quad_io(ws);
  const bool fold = flags & ss_caseless;
  try {
    if (!s.patterns.list) {
      SearchWriter w(space.at, space.room);
      w.reserve(kSearchVectorHeader);
      if (fold)
        search_single<true>(s, w, ws);
      else
        search_single<false>(s, w, ws);
      const auto n = static_cast<std::uint32_t>((w.used() - kSearchVectorHeader) / (s.replacing ? 1 : 4));
      write_header(w.at(), static_cast<std::uint32_t>(w.used()), s.replacing ? ET_CHAR : ET_INT, 1, &n);
      return 0;
    }
    // The pattern chain at the far end.
    const std::int64_t top = space.room - 4 * std::int64_t{s.patterns.count};
    if (top < kMatrixHeader) return E_WS_FULL;
    std::uint8_t* chain = space.at + top;
    SearchWriter w(space.at, top);
    w.reserve(s.replacing ? kSearchVectorHeader : kMatrixHeader);
    if (fold)
      search_list<true>(s, chain, w, ws);
    else
      search_list<false>(s, chain, w, ws);
    if (s.replacing) {
      const auto n = static_cast<std::uint32_t>(w.used() - kSearchVectorHeader);
      write_header(w.at(), static_cast<std::uint32_t>(w.used()), ET_CHAR, 1, &n);
    } else {
      const std::uint32_t shape[2] = {static_cast<std::uint32_t>((w.used() - kMatrixHeader) / 8), 2};
      write_header(w.at(), static_cast<std::uint32_t>(w.used()), ET_INT, 2, shape);
    }
    return 0;
  } catch (const RoomFull&) {
    return E_WS_FULL;
  }
}

int regex_search_apl(int mode, std::uint32_t text, std::uint32_t patterns, std::uint32_t replacements, unsigned flags,
                     std::string* message, SearchSpace space, Ws ws) {
  try {
    return regex_search(mode, text, patterns, replacements, flags, message, space, ws);
  } catch (const RoomFull&) {
    return E_WS_FULL;
  } catch (const std::bad_alloc&) {
    return E_FILE_IO;  // no memory for the list of searches
  }
}

void qss_monadic(SfArg right, Ws ws) { qss_common(0, ss_overlapping, right, ws); }

void qss_dyadic(SfArg left, SfArg right, Ws ws) {
  int mode = 0;
  unsigned flags = 0;
  mode_and_flags(left, &mode, &flags, ws);
  qss_common(mode, flags, right, ws);
}

}  // namespace zema
