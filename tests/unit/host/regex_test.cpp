// The regular-expression search: compile errors, flags and newline
// conventions, the stepping over empty matches, substrings, replacement
// templates, the APL character tables and the engine's failures.
#include "host/regex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "host/char_tables.h"
#include "host/charset.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace regex_test {
namespace {

// UTF-8 text in host (display-font) characters.
std::string host(const char* utf8) {
  std::string s = utf8_to_internal(utf8);
  for (char& c : s) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
  return s;
}

struct Match {
  int code, position, length, substrings;
};

Match next(RegexSearch* search, const std::string& text, int offset, std::string* message = nullptr) {
  Match m{};
  m.code = regex_search_next(search, text.data(), static_cast<int>(text.size()), offset, &m.position, &m.length,
                             &m.substrings, message);
  return m;
}

// Every match's start, each search from the end of the one before.
std::vector<int> starts(const std::string& pattern, unsigned flags, const std::string& text) {
  RegexSearch* search = regex_open_search(pattern.c_str(), flags, nullptr);
  EXPECT_NE(search, nullptr) << pattern;
  std::vector<int> found;
  for (int offset = 0; search;) {
    const Match m = next(search, text, offset);
    EXPECT_EQ(m.code, 0);
    if (m.position < 0) break;
    found.push_back(m.position);
    offset = m.position + (m.length > 0 ? m.length : 1);
  }
  regex_close_search(search);
  return found;
}

// The host character of internal code `code`, as a text.
std::string host_char(char code) { return std::string(1, static_cast<char>(fontout(static_cast<std::uint8_t>(code)))); }

bool matches(const std::string& pattern, unsigned flags, const std::string& text) {
  RegexSearch* search = regex_open_search(pattern.c_str(), flags, nullptr);
  EXPECT_NE(search, nullptr) << pattern;
  const bool found = search && next(search, text, 0).position >= 0;
  regex_close_search(search);
  return found;
}

TEST(Regex, CompileErrorsGiveThePositionCountedFromOne) {
  struct Case {
    const char* pattern;
    int position;
  } cases[] = {{"ab(c", 5}, {"a)", 2}, {"[z-a]", 4}, {"*", 1}};
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(regex_open_search(c.pattern, 0, &message), nullptr) << c.pattern;
    const std::string head = "Error in regular expression at position " + std::to_string(c.position) + ": ";
    EXPECT_EQ(message.substr(0, head.size()), head) << c.pattern << " → " << message;
    EXPECT_GT(message.size(), head.size()) << "the engine's reason follows";
  }
  // No message place: still refused, nothing written anywhere.
  EXPECT_EQ(regex_open_search("(", 0, nullptr), nullptr);
}

TEST(Regex, FlagsCaselessMultilineDotall) {
  EXPECT_FALSE(matches("abc", 0, "xABCx"));
  EXPECT_TRUE(matches("abc", regex_caseless, "xABCx"));
  EXPECT_EQ(starts("^b", 0, "a\nb"), std::vector<int>{});
  EXPECT_EQ(starts("^b", regex_multiline, "a\nb"), std::vector<int>{2});
  EXPECT_EQ(starts("a$", regex_multiline, "a\nba"), (std::vector<int>{0, 3}));
  EXPECT_FALSE(matches("a.b", 0, "a\nb"));
  EXPECT_TRUE(matches("a.b", regex_dotall, "a\nb"));
}

TEST(Regex, NewlineConventions) {
  // a CR b LF c CR LF d
  const std::string text = "a\rb\nc\r\nd";
  struct Case {
    unsigned flags;
    std::vector<int> line_starts;
  } cases[] = {
      {0, {0, 2, 4, 7}},                   // any of CR, LF, CR LF
      {regex_newline_cr, {0, 2, 6}},       // the LF of CR LF is a character
      {regex_newline_lf, {0, 4, 7}},       // CR is a character
      {regex_newline_crlf, {0, 7}},        // lone CR and LF are characters
  };
  for (const Case& c : cases) EXPECT_EQ(starts("^.", regex_multiline | c.flags, text), c.line_starts) << c.flags;
}

TEST(Regex, AgainFromTheEndOfAnEmptyMatchOnlyANonEmptyOneFollows) {
  RegexSearch* search = regex_open_search("x*", 0, nullptr);
  ASSERT_NE(search, nullptr);
  struct Step {
    const char* text;
    int offset, position, length;
  } steps[] = {
      {"abc", 0, 0, 0},     // empty at the start
      {"abc", 1, 1, 0},     // from another offset an ordinary search: empty at 1
      {"abc", 1, -1, 0},    // again from where that ended: non-empty only, and there is no x
      {"axxbx", 1, 1, 2},   // still after the empty match at 1: anchored at 1, "xx"
      {"axxbx", 3, 3, 0},   // after a non-empty match an ordinary search: empty at 3
      {"axxbx", 3, 4, 1},   // from its end: anchored at 3, then at 4: "x"
      {"axxbx", 5, 5, 0},   // ordinary again: empty at the end
      {"bbx", 1, 1, 0},     // an offset other than the empty match's end: ordinary
      {"bbx", 1, 2, 1},     // from that empty match's end: tried at 1, then at 2
      {"abc", 0, 0, 0},     // offset 0 searches as at first
  };
  for (const Step& s : steps) {
    const Match m = next(search, s.text, s.offset);
    EXPECT_EQ(m.code, 0);
    EXPECT_EQ(m.position, s.position) << s.text << " from " << s.offset;
    if (m.position >= 0) {
      EXPECT_EQ(m.length, s.length) << s.text << " from " << s.offset;
    }
  }
  regex_close_search(search);

  // An alternative that is empty at the offset is passed over for one that is not.
  search = regex_open_search("b|x*", 0, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(next(search, "ab", 0).length, 0);
  const Match m = next(search, "ab", 1);
  EXPECT_EQ(m.position, 1);
  EXPECT_EQ(m.length, 1);
  regex_close_search(search);
}

TEST(Regex, NonEmptySearchPassesOverEveryEmptyMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    int offset, position, length, substrings;
  } cases[] = {
      {"x*", "abxxc", 0, 2, 2, 1},        // the run of x, not the empty match at 0
      {"x*", "abxxc", 3, 3, 1, 1},        // from inside the run
      {"x*", "abxxc", 4, -1, 0, 0},       // nothing but empty matches left
      {"x*", "abc", 0, -1, 0, 0},
      {"b|x*", "ab", 0, 1, 1, 1},         // an alternative empty at 0 is passed over
      {"x*|ab", "ab", 0, 0, 2, 1},        // the longer way at the same start
      {"a*?", "aa", 0, 0, 1, 1},          // a lazy repeat takes one at least
      {"(y)?(a)", "za", 0, 1, 1, 3},      // substrings as an ordinary search sets them
      {"a", "", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    RegexSearch* search = regex_open_search(c.pattern, 0, nullptr);
    ASSERT_NE(search, nullptr) << c.pattern;
    Match m{};
    const std::string text = c.text;
    m.code = regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), c.offset, &m.position,
                                   &m.length, &m.substrings, nullptr);
    EXPECT_EQ(m.code, 0) << c.pattern << " in " << c.text;
    EXPECT_EQ(m.position, c.position) << c.pattern << " in " << c.text << " from " << c.offset;
    EXPECT_EQ(m.length, c.length) << c.pattern << " in " << c.text << " from " << c.offset;
    EXPECT_EQ(m.substrings, c.substrings) << c.pattern << " in " << c.text;
    regex_close_search(search);
  }
  // Its failures are those of the ordinary search.
  int position, length, substrings;
  std::string message;
  EXPECT_EQ(regex_search_nonempty(nullptr, "a", 1, 0, &position, &length, &substrings, &message), 24);
  EXPECT_EQ(message, "Regular expression has not been compiled");
  RegexSearch* search = regex_open_search("a", 0, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(regex_search_nonempty(search, "a", 1, 2, &position, &length, &substrings, nullptr), 68);
  EXPECT_EQ(position, -1);
  regex_close_search(search);
  search = regex_open_search("(*LIMIT_MATCH=100)(a+)+$", 0, nullptr);
  ASSERT_NE(search, nullptr);
  const std::string text = std::string(24, 'a') + "c";
  EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                  &substrings, nullptr),
            68);
  regex_close_search(search);
}

TEST(Regex, PastAnEmptyMatchEachStartIsTriedAnchoredForANonEmptyMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    int offset, position, length;
  } cases[] = {
      {"x*", "abcxx", 2, 3, 2},   // nothing at 2, the run at 3
      {"x*", "abxxc", 2, 2, 2},   // the run at the offset itself
      {"x*", "abc", 1, -1, 0},    // empty matches only
      {"x*", "axx", 3, -1, 0},    // from the end of the text
      {"b|x*", "ab", 1, 1, 1},    // an alternative that is not empty
      {"a*?", "baa", 1, 1, 1},    // a lazy repeat takes one
      {"\\Gx", "abx", 1, 2, 1},   // each start is where \G holds
  };
  for (const Case& c : cases) {
    RegexSearch* search = regex_open_search(c.pattern, 0, nullptr);
    ASSERT_NE(search, nullptr) << c.pattern;
    // What the search found before does not matter: here a match that is not empty.
    next(search, "x", 0);
    Match m{};
    const std::string text = c.text;
    m.code = regex_search_past_empty(search, text.data(), static_cast<int>(text.size()), c.offset, &m.position,
                                     &m.length, &m.substrings, nullptr);
    EXPECT_EQ(m.code, 0) << c.pattern << " in " << c.text;
    EXPECT_EQ(m.position, c.position) << c.pattern << " in " << c.text << " from " << c.offset;
    EXPECT_EQ(m.length, c.length) << c.pattern << " in " << c.text << " from " << c.offset;
    regex_close_search(search);
  }
  int position, length, substrings;
  std::string message;
  EXPECT_EQ(regex_search_past_empty(nullptr, "a", 1, 0, &position, &length, &substrings, &message), 24);
  EXPECT_EQ(message, "Regular expression has not been compiled");
}

// A match longer than the machine code's default stack allows runs again:
// on a stack that is the caller's area, and when there is none or it is
// too small, on a stack of the host's. The match limit still holds.
TEST(Regex, AMatchBeyondTheMachineStackRunsInTheCallersAreaOrOnAHostStack) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "ab";
  RegexSearch* search = regex_open_search("(ab)+", 0, nullptr);
  ASSERT_NE(search, nullptr);
  std::vector<unsigned char> area(64u << 20);
  struct Case {
    RegexRoom room;
    int code;
  } cases[] = {{RegexRoom{}, 0}, {RegexRoom{area.data() + 1, area.size() - 1}, 0}, {RegexRoom{area.data(), 4096}, 0},
               {RegexRoom{area.data(), 0}, 0}};
  for (const Case& c : cases) {
    int position = -2, length = -2, substrings = -2;
    std::string message;
    EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                    &substrings, &message, c.room),
              c.code)
        << c.room.size << " " << message;
    EXPECT_EQ(position, c.code ? -1 : 0);
    EXPECT_EQ(length, c.code ? 0 : 100000);
    Match m{};
    m.code = regex_search_next(search, text.data(), static_cast<int>(text.size()), 1, &m.position, &m.length,
                               &m.substrings, nullptr, c.room);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.position, c.code ? -1 : 2);
    EXPECT_EQ(m.length, c.code ? 0 : 99998);
    if (c.code == 0) {
      RegexSpan span;
      ASSERT_TRUE(regex_extract_substring(search, 1, &span));
      EXPECT_EQ(span.start, 99998);
      EXPECT_EQ(span.end, 100000);
    }
  }
  regex_close_search(search);
  // A runaway pattern stops at the match limit.
  search = regex_open_search("(?:(ab)+)+$", 0, nullptr);
  ASSERT_NE(search, nullptr);
  const std::string runaway = text.substr(0, 20000) + "c";
  int position, length, substrings;
  std::string message;
  EXPECT_EQ(regex_search_nonempty(search, runaway.data(), static_cast<int>(runaway.size()), 0, &position, &length,
                                  &substrings, &message, RegexRoom{area.data(), area.size()}),
            68);
  EXPECT_NE(message.find("Regular expression engine error"), std::string::npos) << message;
  regex_close_search(search);
}

// Long single matches (each one that grep -P finds) on texts of 10⁴, 10⁵
// and 10⁶ characters, in an area of 20 MB (the default workspace): the
// machine code's stack lies in the area, from its end down, and nothing
// outside the area (a guard before it and one after it) is touched. A
// match whose stack the area cannot hold runs on a host stack, in the area
// as in a small one.
TEST(Regex, LongMatchesTakeTheMachineStackFromTheCallersArea) {
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string s;
    s.reserve(n);
    while (s.size() < n) s += unit;
    s.resize(n);
    return s;
  };
  auto ending_in_c = [&](std::size_t n) { return repeat("aabba", n - 1) + "c"; };
  constexpr std::size_t kArea = 20u << 20, kGuard = 4096;
  std::vector<unsigned char> memory(kGuard + kArea + kGuard);
  unsigned char* const area = memory.data() + kGuard;
  struct Case {
    const char* pattern;
    int kind;  // 0 "abab…", 1 "aabba…c", 2 "x1x2…x5"
    std::size_t n;
    int code;
  } cases[] = {
      {"(ab)+", 0, 10000, 0},         {"(ab)+", 0, 100000, 0},      {"(ab)+", 0, 1000000, 0},
      {"(?:ab)+", 0, 1000000, 0},     {"((?:ab)+)", 0, 1000000, 0}, {"(a)(b)(ab)*", 0, 1000000, 0},
      {"(?:x\\d)+", 2, 10000, 0},     {"(?:x\\d)+", 2, 100000, 0},  {"(?:x\\d)+", 2, 1000000, 0},
      {"(x\\d)+", 2, 1000000, 0},     {"(a|b)*c", 1, 10000, 0},     {"(a|b)*c", 1, 100000, 0},
      {"(?:a|b)*c", 1, 100000, 0},    {"(.)*c", 1, 100000, 0},      {"(a|b)*?c", 1, 100000, 0},
      {"(?:(a)|(b))+", 0, 100000, 0}, {"(a|b)*c", 1, 1000000, 0},   {"(?:(a)|(b))+", 0, 1000000, 0},
  };
  for (const Case& c : cases) {
    const std::string text = c.kind == 0   ? repeat("ab", c.n)
                             : c.kind == 1 ? ending_in_c(c.n)
                                           : repeat("x1x2x3x4x5", c.n);
    RegexSearch* search = regex_open_search(c.pattern, 0, nullptr);
    ASSERT_NE(search, nullptr) << c.pattern;
    std::fill(memory.begin(), memory.end(), 0x5A);
    int position = -2, length = -2, substrings = -2;
    std::string message;
    EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                    &substrings, &message, RegexRoom{area, kArea}),
              c.code)
        << c.pattern << " on " << c.n << ": " << message;
    if (c.code == 0) {
      EXPECT_EQ(position, 0) << c.pattern << " on " << c.n;
      EXPECT_EQ(length, static_cast<int>(c.n)) << c.pattern << " on " << c.n;
    }
    // The stack's top is the area's end; the guards on both sides stay as
    // they were, a match that runs out of the area included.
    EXPECT_NE(std::count(area + kArea - 256, area + kArea, 0x5A), 256) << c.pattern;
    EXPECT_EQ(std::count(memory.begin(), memory.begin() + kGuard, 0x5A), static_cast<long>(kGuard)) << c.pattern;
    EXPECT_EQ(std::count(area + kArea, area + kArea + kGuard, 0x5A), static_cast<long>(kGuard)) << c.pattern;
    regex_close_search(search);
  }
  // In a small area: what fits matches there, a longer match on a host
  // stack, and the area's neighbours stay untouched.
  RegexSearch* search = regex_open_search("(ab)+", 0, nullptr);
  ASSERT_NE(search, nullptr);
  for (std::size_t n : {5000u, 20000u}) {
    const std::string text = repeat("ab", n);
    std::fill(memory.begin(), memory.end(), 0x5A);
    int position, length, substrings;
    EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(n), 0, &position, &length, &substrings,
                                    nullptr, RegexRoom{area, 128u << 10}),
              0)
        << n;
    EXPECT_EQ(length, static_cast<int>(n));
    EXPECT_EQ(std::count(memory.begin(), memory.begin() + kGuard, 0x5A), static_cast<long>(kGuard)) << n;
    EXPECT_EQ(std::count(area + (128u << 10), area + (128u << 10) + kGuard, 0x5A), static_cast<long>(kGuard)) << n;
  }
  regex_close_search(search);
}

// Runaway patterns on long texts stop at the engine's match limit (68, its
// message), as grep -P's do, whatever stack the machine code may have.
TEST(Regex, RunawayPatternsStopAtTheLimitsWithTheAreaForAStack) {
  std::vector<unsigned char> area(20u << 20);
  struct Case {
    const char* pattern;
    const char* unit;  // the text: `count` times `unit`, then `last`
    std::size_t count;
    const char* last;
    int code;
  } cases[] = {
      {"(?:a+)+$", "a", 40, "b", 68},        {"(?:(ab)+)+$", "ab", 4000, "c", 68},
      {"(?:(ab)+)+$", "ab", 20000, "c", 68}, {"(?:(ab)+)+$", "ab", 100000, "c", 68},
      {"(a|a)*$", "a", 5000, "!", 68},       {"(a|aa)+$", "a", 100000, "!", 68},
      {"^(\\w+\\s?)*$", "ab c", 25000, "!", 68},
  };
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.count; ++i) text += c.unit;
    text += c.last;
    RegexSearch* search = regex_open_search(c.pattern, 0, nullptr);
    ASSERT_NE(search, nullptr);
    int position, length, substrings;
    std::string message;
    EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                    &substrings, &message, RegexRoom{area.data(), area.size()}),
              c.code)
        << c.pattern << " on " << text.size();
    if (c.code == 68) {
      EXPECT_EQ(message, "Regular expression engine error -8: Exceeded backtracking limit");
    }
    regex_close_search(search);
  }
}

// Long texts as grep -P matches them (its answers stated here), in the
// room a default workspace of 20 MB leaves (about 18 MB), in a small room
// and with none: the machine code's stack outgrows the room and is taken
// from the host, a runaway pattern still stops at the match limit, and a
// pattern that cannot match finds nothing.
TEST(Regex, LongTextsMatchAsGrepPDoesWhateverTheRoom) {
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string t;
    t.reserve(n + 1);
    while (t.size() < n) t += unit;
    t.resize(n);
    return t;
  };
  std::vector<unsigned char> area(18u << 20);
  const RegexRoom rooms[] = {RegexRoom{area.data(), area.size()}, RegexRoom{area.data(), 256u << 10}, RegexRoom{}};
  struct Case {
    const char* pattern;
    const char* unit;  // the text: `unit` repeated to `n` characters, then `last`
    std::size_t n;
    const char* last;
    int code, position, length;
  } cases[] = {
      {"(a|b)+", "ab", 700000, "", 0, 0, 700000},
      {"(ab)+", "ab", 1500000, "", 0, 0, 1500000},
      {"(?:(a)|(b))+", "ab", 1000000, "", 0, 0, 1000000},
      {"(a|b)*c", "aabba", 999999, "c", 0, 0, 1000000},
      {"(a|b)+c", "ab", 700000, "c", 0, 0, 700001},
      {"((((((((a|b))))))))+", "ab", 300000, "", 0, 0, 300000},
      {"(?:x(\\d))+x5$", "x1x2x3x4x5", 300000, "", 0, 0, 300000},
      {"x(a|b)+", "ab", 700000, "", 0, -1, 0},
      {"(?:(ab)+)+$", "ab", 100000, "c", 68, -1, 0},
      {"(a|aa)+$", "a", 100000, "!", 68, -1, 0},
  };
  for (const Case& c : cases) {
    const std::string text = repeat(c.unit, c.n) + c.last;
    RegexSearch* search = regex_open_search(c.pattern, 0, nullptr);
    ASSERT_NE(search, nullptr) << c.pattern;
    for (const RegexRoom& room : rooms) {
      int position = -2, length = -2, substrings = -2;
      std::string message;
      EXPECT_EQ(regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                      &substrings, &message, room),
                c.code)
          << c.pattern << " on " << text.size() << " in " << room.size << ": " << message;
      EXPECT_EQ(position, c.position) << c.pattern << " in " << room.size;
      EXPECT_EQ(length, c.length) << c.pattern << " in " << room.size;
      if (c.code == 68) {
        EXPECT_EQ(message, "Regular expression engine error -8: Exceeded backtracking limit");
      }
    }
    regex_close_search(search);
  }
}

// Random patterns of groups, alternatives and repeats on long texts,
// searched in rooms from none to 8 MB, answer what the engine answers with
// the stack grep -P lets it grow to (1 GB): the same match, no match, or
// the match limit (68). Each pattern is anchored at the text's start, so
// that a round costs one match limit's work at most (unanchored, a pattern
// that fails at every start can cost that at each).
TEST(RegexLongTextCampaign, RandomPatternsMatchAsOnAGrepSizedStack) {
  const int rounds = zema::test::campaign_rounds("ZEMA_REGEX_LONG_ROUNDS", 12, 1500);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next_random = [&seed](std::uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  // A piece of `depth` levels at most over the letters a, b, c. Only the
  // outermost piece repeats without bound or may match the empty text;
  // inside it repeats are bounded or possessive and match something.
  // Unbounded or empty-matching repeats nested in one another, or one
  // after another, make patterns whose work grows with the square of the
  // text or faster before the match limit counts it (a minute and more on
  // 10⁵ characters, for grep -P too): they say nothing of the stack.
  std::function<std::string(int, bool)> piece = [&](int depth, bool outer) -> std::string {
    static const char* const atoms[] = {"a", "b", "c", ".", "[ab]", "\\w", "[^c]"};
    std::string p;
    if (depth == 0 || (!outer && next_random(3) == 0)) {
      p = atoms[next_random(7)];
    } else {
      static const char* const opens[] = {"(", "(?:", "(?>"};
      p = opens[next_random(3)];
      const int parts = 1 + static_cast<int>(next_random(3));
      for (int i = 0; i < parts; ++i) {
        if (i > 0) p += next_random(2) ? "|" : "";
        p += piece(depth - 1, false);
      }
      p += ")";
    }
    static const char* const outer_repeats[] = {"+", "*", "+?", "*?", "{1,3}"};
    static const char* const inner_repeats[] = {"", "{1,3}", "++", "{2}"};
    return p + (outer ? outer_repeats[next_random(5)] : inner_repeats[next_random(4)]);
  };
  std::vector<unsigned char> area(8u << 20);
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  ASSERT_NE(compile, nullptr);
  pcre2_set_character_tables(compile, regex_character_tables());
  pcre2_set_newline(compile, PCRE2_NEWLINE_ANYCRLF);
  pcre2_jit_stack* grep_stack = pcre2_jit_stack_create(32 * 1024, 1u << 30, nullptr);
  pcre2_match_context* grep_context = pcre2_match_context_create(nullptr);
  ASSERT_NE(grep_stack, nullptr);
  ASSERT_NE(grep_context, nullptr);
  pcre2_jit_stack_assign(grep_context, nullptr, grep_stack);
  pcre2_match_data* grep_match = pcre2_match_data_create(30, nullptr);
  static const char* const units[] = {"ab", "abc", "aabba", "abcabcabd", "a", "ba"};
  static const std::size_t lengths[] = {5000, 60000, 250000, 700000};
  static const std::size_t room_sizes[] = {0, 64u << 10, 1u << 20, 8u << 20};
  int matched = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string pattern = "^" + piece(1 + static_cast<int>(next_random(3)), true);
    if (next_random(3) == 0) pattern += "$";
    const std::string unit = units[next_random(6)];
    const std::size_t n = lengths[next_random(4)];
    std::string text;
    text.reserve(n);
    while (text.size() < n) text += unit;
    text.resize(n);
    const std::size_t room_size = room_sizes[next_random(4)];
    const RegexRoom room = room_size ? RegexRoom{area.data(), room_size} : RegexRoom{};

    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                                     &error_offset, compile);
    ASSERT_NE(code, nullptr) << pattern;
    ASSERT_EQ(pcre2_jit_compile(code, PCRE2_JIT_COMPLETE), 0) << pattern;
    const int want = pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                     PCRE2_NOTEMPTY, grep_match, grep_context);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(grep_match);
    const int want_position = want > 0 ? static_cast<int>(ovector[0]) : -1;
    const int want_length = want > 0 ? static_cast<int>(ovector[1] - ovector[0]) : 0;
    pcre2_code_free(code);
    if (want == PCRE2_ERROR_JIT_STACKLIMIT) continue;  // beyond grep -P as well

    RegexSearch* search = regex_open_search(pattern.c_str(), 0, nullptr);
    ASSERT_NE(search, nullptr) << pattern;
    int position = -2, length = -2, substrings = -2;
    std::string message;
    const int got = regex_search_nonempty(search, text.data(), static_cast<int>(text.size()), 0, &position, &length,
                                          &substrings, &message, room);
    regex_close_search(search);
    const std::string where = pattern + " on " + std::to_string(n) + " of " + unit + " in " + std::to_string(room_size);
    if (want == PCRE2_ERROR_MATCHLIMIT) {
      EXPECT_EQ(got, 68) << where;
      continue;
    }
    ASSERT_TRUE(want > 0 || want == PCRE2_ERROR_NOMATCH) << where << ": " << want;
    EXPECT_EQ(got, 0) << where << ": " << message;
    EXPECT_EQ(position, want_position) << where;
    EXPECT_EQ(length, want_length) << where;
    if (want > 0 && want_length > 40000) ++matched;
  }
  pcre2_match_data_free(grep_match);
  pcre2_match_context_free(grep_context);
  pcre2_jit_stack_free(grep_stack);
  pcre2_compile_context_free(compile);
  if (rounds >= 12) {
    EXPECT_GT(matched, 0) << "the sample holds a long match";
  }
}

TEST(Regex, APatternOfAGivenLengthMayHoldNuls) {
  const std::string pattern("a\0b", 3), text = std::string("xa", 2) + '\0' + "b";
  RegexSearch* search = regex_open_search(pattern.data(), 3, 0, nullptr);
  ASSERT_NE(search, nullptr);
  const Match m = next(search, text, 0);
  EXPECT_EQ(m.position, 1);
  EXPECT_EQ(m.length, 3);
  regex_close_search(search);
  // Zero-terminated, the same bytes are the pattern "a".
  search = regex_open_search(pattern.c_str(), 0, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(next(search, text, 0).length, 1);
  regex_close_search(search);
  // A compile error in it counts from 1 as ever.
  std::string message;
  EXPECT_EQ(regex_open_search("(a", 2, 0, &message), nullptr);
  EXPECT_EQ(message, "Error in regular expression at position 3: missing closing parenthesis");
}

TEST(Regex, SubstringsOfTheLastMatch) {
  RegexSearch* search = regex_open_search("(a)(x)?(b)(y)?", 0, nullptr);
  ASSERT_NE(search, nullptr);
  const Match m = next(search, "zab", 0);
  EXPECT_EQ(m.position, 1);
  EXPECT_EQ(m.length, 2);
  EXPECT_EQ(m.substrings, 4) << "groups after the last that took part are left out";
  const RegexSpan want[] = {{1, 3}, {1, 2}, {-1, -1}, {2, 3}};
  for (int i = 0; i < 4; ++i) {
    RegexSpan span;
    ASSERT_TRUE(regex_extract_substring(search, i, &span)) << i;
    EXPECT_EQ(span.start, want[i].start) << i;
    EXPECT_EQ(span.end, want[i].end) << i;
  }
  RegexSpan span;
  EXPECT_FALSE(regex_extract_substring(search, 4, &span));
  EXPECT_FALSE(regex_extract_substring(search, -1, &span));
  EXPECT_FALSE(regex_extract_substring(nullptr, 0, &span));
  // A search that finds nothing leaves no substrings.
  EXPECT_EQ(next(search, "zzz", 0).substrings, 0);
  EXPECT_FALSE(regex_extract_substring(search, 0, &span));
  regex_close_search(search);
}

TEST(Regex, ThirtySubstringsAtMost) {
  std::string pattern, text;
  for (int i = 0; i < 29; ++i) pattern += "(a)";
  for (int i = 0; i < 30; ++i) text += "a";
  RegexSearch* search = regex_open_search(pattern.c_str(), 0, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(next(search, text, 0).substrings, 30);
  RegexSpan span;
  EXPECT_TRUE(regex_extract_substring(search, 29, &span));
  EXPECT_EQ(span.start, 28);
  regex_close_search(search);

  pattern += "(a)";
  search = regex_open_search(pattern.c_str(), 0, nullptr);
  ASSERT_NE(search, nullptr);
  std::string message;
  const Match m = next(search, text, 0, &message);
  EXPECT_EQ(m.code, 104);
  EXPECT_EQ(m.position, -1);
  EXPECT_EQ(m.substrings, 0);
  EXPECT_EQ(message, "Too many substrings in regular expression, maximum is 30");
  EXPECT_FALSE(regex_extract_substring(search, 0, &span));
  regex_close_search(search);
}

TEST(Regex, NullSearchAndBadOffsets) {
  std::string message;
  Match m = next(nullptr, "abc", 0, &message);
  EXPECT_EQ(m.code, 24);
  EXPECT_EQ(m.position, -1);
  EXPECT_EQ(message, "Regular expression has not been compiled");
  regex_close_search(nullptr);

  RegexSearch* search = regex_open_search("a", 0, nullptr);
  ASSERT_NE(search, nullptr);
  for (int offset : {-1, 4}) {
    message.clear();
    m = next(search, "abc", offset, &message);
    EXPECT_EQ(m.code, 68) << offset;
    EXPECT_EQ(m.position, -1);
    EXPECT_EQ(message.rfind("Regular expression engine error ", 0), 0u) << message;
  }
  // A negative length is refused, not read as a zero-terminated text.
  int position, length, substrings;
  EXPECT_EQ(regex_search_next(search, "a", -1, 0, &position, &length, &substrings, nullptr), 68);
  EXPECT_EQ(position, -1);
  // Empty text with no characters at all.
  EXPECT_EQ(regex_search_next(search, nullptr, 0, 0, &position, &length, &substrings, nullptr), 0);
  EXPECT_EQ(position, -1);
  regex_close_search(search);
}

TEST(Regex, EngineFailuresAnswer68WithTheReason) {
  RegexSearch* search = regex_open_search("(*LIMIT_MATCH=100)(a+)+$", 0, nullptr);
  ASSERT_NE(search, nullptr);
  std::string message;
  const Match m = next(search, std::string(24, 'a') + "c", 0, &message);
  EXPECT_EQ(m.code, 68);
  EXPECT_EQ(m.position, -1);
  EXPECT_EQ(message, "Regular expression engine error -8: Exceeded backtracking limit");
  regex_close_search(search);
}

// The message names the error by its number in the classic engine's
// numbering (the reasons are those of those numbers), whatever number the
// engine in use gives it.
TEST(Regex, ErrorStrings) {
  struct Case {
    int code;
    int shown;
    const char* reason;
  } cases[] = {
      {PCRE2_ERROR_NOMEMORY, -6, ": Out of memory"},
      {PCRE2_ERROR_HEAPLIMIT, -6, ": Out of memory"},
      {PCRE2_ERROR_NOSUBSTRING, -7, ": Invalid substring number"},
      {PCRE2_ERROR_MATCHLIMIT, -8, ": Exceeded backtracking limit"},
      {PCRE2_ERROR_UTF8_ERR1, -10, ": Invalid UTF-8 string"},
      {PCRE2_ERROR_UTF8_ERR21, -10, ": Invalid UTF-8 string"},
      {PCRE2_ERROR_BADUTFOFFSET, -11, ": Invalid offset into UTF-8 string"},
      {PCRE2_ERROR_DEPTHLIMIT, -21, ": Recursion limit exceeed"},
      {PCRE2_ERROR_JIT_STACKLIMIT, -21, ": Recursion limit exceeed"},
      {PCRE2_ERROR_NOMATCH, -1, ""},
      {PCRE2_ERROR_NULL, -2, ""},
      {PCRE2_ERROR_BADOPTION, -3, ""},
      {PCRE2_ERROR_BADMAGIC, -4, ""},
      {PCRE2_ERROR_CALLOUT, -9, ""},
      {PCRE2_ERROR_PARTIAL, -12, ""},
      {PCRE2_ERROR_INTERNAL, -14, ""},
      {PCRE2_ERROR_BADOFFSET, -24, ""},
      {PCRE2_ERROR_RECURSELOOP, -26, ""},
      {-999, -999, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(regex_get_error_string(c.code),
              "Regular expression engine error " + std::to_string(c.shown) + c.reason)
        << c.code;
}

TEST(Regex, ReplacementTemplates) {
  RegexSearch* search = regex_open_search("(\\w+)@(\\w+)(x)?", 0, nullptr);
  ASSERT_NE(search, nullptr);
  const std::string subject = "mail user@host now";
  ASSERT_EQ(next(search, subject, 0).position, 5);
  char out[64];
  struct Case {
    const char* templ;
    const char* want;
  } cases[] = {
      {"\\2 at \\1", "host at user"},
      {"[\\0]", "[user@host]"},
      {"\\3\\9|", "|"},            // a group that took no part, a group that does not exist
      {"\\\\ \\q\\[", "\\ q["},    // backslash and other characters stand for themselves
      {"end\\", "end\\"},          // a backslash that ends the template
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regex_get_replacement_string(search, subject.c_str(), c.templ, out, sizeof out), 0) << c.templ;
    EXPECT_STREQ(out, c.want) << c.templ;
  }

  // Room: a substring must leave more than one byte, a character one.
  struct Room {
    const char* templ;
    int room, code;
    const char* written;
  } rooms[] = {
      {"\\1", 6, 0, "user"},   {"\\1", 5, 4, ""},     // "user" would leave one byte
      {"ab\\1", 8, 0, "abuser"}, {"ab\\1", 7, 4, "ab"},
      {"abcd", 5, 0, "abcd"},  {"abcd", 4, 4, "abc"},  // the fourth character would leave none
      {"", 1, 0, ""},          {"x", 0, 4, nullptr},
  };
  for (const Room& r : rooms) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(regex_get_replacement_string(search, subject.c_str(), r.templ, out, r.room), r.code)
        << r.templ << " in " << r.room;
    if (r.written) {
      EXPECT_STREQ(out, r.written) << r.templ << " in " << r.room;
    } else {
      EXPECT_EQ(out[0], '#') << "nothing written without room";
    }
  }
  EXPECT_EQ(regex_get_replacement_string(nullptr, subject.c_str(), "x", out, sizeof out), 68);
  regex_close_search(search);
}

TEST(Regex, AplLettersFollowTheAplCharacterSet) {
  // Accented capitals and their small partners match each other case-blind.
  struct Pair {
    const char *capital, *small;
  } pairs[] = {{"É", "é"}, {"Ñ", "ñ"}, {"Ç", "ç"}, {"A", "a"}};
  for (const Pair& p : pairs) {
    const std::string text = host("XYZ") + host(p.capital) + host(" ") + host(p.small);
    EXPECT_EQ(starts(host(p.small), regex_caseless, text), (std::vector<int>{3, 5})) << p.small;
    EXPECT_EQ(starts(host(p.capital), regex_caseless, text), (std::vector<int>{3, 5})) << p.capital;
    EXPECT_EQ(starts(host(p.small), 0, text), std::vector<int>{5}) << p.small;
    EXPECT_TRUE(matches("^[[:upper:]]$", 0, host(p.capital))) << p.capital;
    EXPECT_TRUE(matches("^[[:lower:]]$", 0, host(p.small))) << p.small;
  }
  // APL symbols are not letters and have no case.
  EXPECT_EQ(starts(host("⍴"), regex_caseless, host("⍴ ⍳ ⍴")), (std::vector<int>{0, 4}));

  // Word characters: letters of either case (accented ones too), digits
  // and the underscore; not ∆ and ⍙, nor APL symbols. [[:alpha:]] and
  // [[:alnum:]] are the word characters less the underscore (and digits).
  RegexSearch* search = regex_open_search("\\w+", 0, nullptr);
  ASSERT_NE(search, nullptr);
  const std::string text = host("⍴Aé9_b∆⍙x←");
  Match m = next(search, text, 0);
  EXPECT_EQ(m.position, 1);
  EXPECT_EQ(m.length, 5);
  regex_close_search(search);
  EXPECT_TRUE(matches("^[\\w]+$", 0, host("Aé9_")));
  EXPECT_TRUE(matches(host("\\bÉ"), 0, host("∆É"))) << "∆ is no word character";
  EXPECT_FALSE(matches(host("\\bÉ"), 0, host("aÉ"))) << "a and É are both word characters";
  struct Class {
    const char* pattern;
    const char *members, *others;
  } classes[] = {
      {"\\w", "AéÉ9_", "∆⍙⍴⍳←+"},
      {"[[:word:]]", "AéÉ9_", "∆⍙⍴"},
      {"[[:alpha:]]", "AéÉ⍬", "∆⍙9_⍴"},
      {"[[:alnum:]]", "AéÉ9", "∆⍙_⍴"},
  };
  for (const Class& c : classes) {
    const std::string members = utf8_to_internal(c.members), others = utf8_to_internal(c.others);
    for (char code : members) EXPECT_TRUE(matches(c.pattern, 0, host_char(code))) << c.pattern << " " << +code;
    for (char code : others) EXPECT_FALSE(matches(c.pattern, 0, host_char(code))) << c.pattern << " " << +code;
  }
}

TEST(Regex, CaseTablesMapEachHostCharacterThroughItsInternalCode) {
  const unsigned char* tables = regex_character_tables();
  ASSERT_EQ(tables, regex_character_tables()) << "built once";
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t internal = fontin(c);
    const std::uint8_t lower = tables[c], flip = tables[256 + c];
    // Each map gives c itself or a character whose internal code is the
    // APL partner: never some other character that happens to share a code.
    if (lower != c) {
      EXPECT_EQ(fontin(lower), apl_lowercase_table[internal]) << c;
    }
    if (apl_lowercase_table[internal] == internal) {
      EXPECT_EQ(lower, c) << c;
    }
    const auto& partner = apl_is_lowercase_table[internal] ? apl_uppercase_table : apl_lowercase_table;
    if (flip != c) {
      EXPECT_EQ(fontin(flip), partner[internal]) << c;
    }
    if (partner[internal] == internal) {
      EXPECT_EQ(flip, c) << c;
    }
  }
  // Host characters without an internal character of their own share
  // internal code 0 but are not made equal case-blind.
  EXPECT_FALSE(matches(std::string(1, '\x10'), regex_caseless, std::string(1, '\x11')));
  EXPECT_FALSE(matches(std::string(1, '\x10'), regex_caseless, " "));
}

// ---- searching internal codes ---------------------------------------------------------------

// Internal codes as the host search reads them.
std::string to_host(const std::string& internal) {
  std::string s = internal;
  for (char& c : s) c = static_cast<char>(internal_to_font[static_cast<std::uint8_t>(c)]);
  return s;
}

// Every match ⎕SS reports, each search from the end of the one before: a
// row of start and length, then each substring's start and end; an engine
// failure ends the list with its code.
using Matches = std::vector<std::vector<int>>;
Matches all_matches(RegexSearch* search, const std::string& text) {
  Matches found;
  const int n = static_cast<int>(text.size());
  for (int offset = 0; search && offset < n;) {
    int position = 0, length = 0, substrings = 0;
    const int code = regex_search_nonempty(search, text.data(), n, offset, &position, &length, &substrings, nullptr);
    if (code) {
      found.push_back({-code});
      break;
    }
    if (position < 0) break;
    std::vector<int> row{position, length};
    for (int i = 0; i < substrings; ++i) {
      RegexSpan span;
      EXPECT_TRUE(regex_extract_substring(search, i, &span));
      row.push_back(span.start);
      row.push_back(span.end);
    }
    found.push_back(row);
    offset = position + length;
  }
  return found;
}

// One pattern over one text (both in internal codes) by the two ways: the
// host search over both translated, and the internal-code search.
struct BothWays {
  RegexSearch *host = nullptr, *internal = nullptr;
  std::string host_message, internal_message;
  bool reads_internal = false;
  Matches host_matches, internal_matches;
  BothWays(const std::string& pattern, unsigned flags, const std::string& text, std::size_t room = 1 << 16) {
    const std::string host_pattern = to_host(pattern), host_text = to_host(text);
    host = regex_open_search(host_pattern.data(), static_cast<int>(host_pattern.size()), flags, &host_message);
    std::vector<std::uint8_t> scratch(room);
    internal = regex_open_internal_search(reinterpret_cast<const std::uint8_t*>(pattern.data()),
                                          static_cast<int>(pattern.size()), flags, scratch.data(),
                                          static_cast<std::int64_t>(room), &internal_message);
    RegexTextScan scan;
    scan.text = reinterpret_cast<const std::uint8_t*>(text.data());
    scan.length = text.size();
    reads_internal = regex_reads_internal_codes(internal, &scan);
    host_matches = all_matches(host, host_text);
    internal_matches = all_matches(internal, reads_internal ? text : host_text);
  }
  ~BothWays() {
    regex_close_search(host);
    regex_close_search(internal);
  }
};

// The texts the two ways are compared on, in internal codes.
std::vector<std::string> comparison_texts() {
  const std::string nl(1, '\x0D');  // the APL line end, the host's LF
  const std::string words = utf8_to_internal(
      "The needle, the NEEDLE and neeedle: café ÉCOLE école Øre øre ÑAND ñand x←⍳3 ⋄ y←⍴x ∆a ⍙b A∆B⍙ "
      "12 345 key=7 _id\ttab (a)[b]{c} a.b a+b a*b a\\b ¯1 ⍝ ⍴⍳⍳⍴ xyxy aaa ab abab");
  std::string every;  // every internal code, then again backwards
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  for (int c = 255; c >= 0; --c) every += static_cast<char>(c);
  std::string cr_lf = words + std::string(1, '\x8D') + nl + "ab" + std::string(1, '\x8A') + "ab" +
                      std::string(1, '\x8D') + "ab";  // host CR LF, host LF, host CR
  return {words + nl + words + nl + "ab" + nl, every + words, cr_lf, utf8_to_internal("ab"), ""};
}

// Patterns that the rewrite carries over (they read internal codes on a
// text without host CR or LF codes, case-blind or not); then those that
// search host characters.
const char* const kCarriedPatterns[] = {
    // literals, APL characters among them, and the blank that codes without
    // a character show as; the empty pattern
    "needle", "ne+dle", "é", "ÉCOLE", "Øre", "øre", "⍴⍳+", "x←⍳", "⋄ y", " ", "a b", "¯1", "",
    // classes: ranges contiguous in the internal set and not, negated,
    // with ] and - and escapes as members, POSIX classes
    "[0-9]+", "[a-f]+", "[A-Z]+", "[!-/]+", "[(-,]", "[^a-z ]+", "[]a]+", "[^]a]+", "[\\]\\\\]", "[a\\-z]+",
    "[\\x41-\\x5a]+", "[\\d_]+", "[\\w∆]+", "[^\\W\\d]+", "[[:alpha:]]+", "[[:alnum:]_]+", "[[:blank:]]",
    "[[:punct:]]+", "[[:^digit:]]+", "[[:space:]]", "[[:cntrl:]]", "[[:print:]]+", "[[:graph:]]+",
    "[[:xdigit:]]+", "[[:word:]]+", "[[:upper:]]+", "[[:lower:]]+", "[[:ascii:]]+", "[∆⍙⍴]+", "[ÉéØø]+",
    "[ø]", "[^ø]+", "[Ø]", "[^Ø]+", "[é]", "[^a]+",
    // class escapes, boundaries, literal escapes
    "\\d+", "\\D+", "\\w+", "\\W+", "\\s", "\\S+", "\\h", "\\H+", "\\v", "\\V+", "\\bn\\w*", "\\B\\w",
    "\\x41", "\\x{e9}", "\\xe", "\\x", "\\t", "\\n", "\\r", "\\f", "\\e", "\\a", "\\0", "\\011", "\\.",
    "a\\+b", "\\Qa.b\\E", "\\Qa.b", "x\\E", "\\Aab", "ab\\z", "ab\\G", "a\\Kb",
    // groups, alternatives, quantifiers, look-arounds, comments
    "(a|b)+c", "(?:ab){2}", "a{2,}", "a{1,2}", "x{y", "{", "(?<n>ab)b", "(?'n'ab)", "(?P<n>ab)",
    "(?=a)\\w", "(?<=a)b", "(?<!a)b", "(?!a)\\w", "a(?#note)+", "a++b", "a*?b", "(?>a+)b", "(?|(a)|(b))",
    "(a)?(b)", "(x)*y?",
    // line ends
    ".", "a.b", "^a", "a$", "^\\w+$", "\\w+\\Z", "\\N+",
};
const char* const kHostPatterns[] = {
    "(a)\\1", "(?<n>a)\\k<n>", "(?i)a", "a(?s).", "(*CR)a", "(*LIMIT_MATCH=100)a", "\\R", "\\X", "\\p{L}",
    "\\cA", "(a)(b)\\2", "\\o{101}", "[\\Qa\\E]", "[\\cA]", "a{,2}", "x{1, 2}", "(?1)(a)", "(a)?(?(1)b|c)", "(?C)a",
    "[[:<:]]a",
};

TEST(RegexInternal, CarriedPatternsMatchAsTheHostSearchDoes) {
  const std::vector<std::string> texts = comparison_texts();
  const unsigned flag_sets[] = {0,
                                regex_caseless,
                                regex_multiline,
                                regex_dotall,
                                regex_multiline | regex_dotall | regex_caseless,
                                regex_newline_cr | regex_multiline,
                                regex_newline_lf | regex_multiline,
                                regex_newline_crlf | regex_multiline,
                                regex_newline_lf};
  for (const char* utf8 : kCarriedPatterns) {
    const std::string pattern = utf8_to_internal(utf8);
    for (unsigned flags : flag_sets)
      for (std::size_t t = 0; t < texts.size(); ++t) {
        const BothWays both(pattern, flags, texts[t]);
        ASSERT_NE(both.host, nullptr) << utf8 << " " << both.host_message;
        ASSERT_NE(both.internal, nullptr) << utf8 << " " << both.internal_message;
        EXPECT_EQ(both.internal_matches, both.host_matches) << utf8 << " flags " << flags << " text " << t;
        if (t == 0 && (flags == 0 || flags == regex_caseless)) {
          EXPECT_TRUE(both.reads_internal) << utf8 << " flags " << flags;
        }
      }
  }
}

TEST(RegexInternal, OtherPatternsSearchHostCharacters) {
  const std::vector<std::string> texts = comparison_texts();
  for (const char* utf8 : kHostPatterns) {
    const std::string pattern = utf8_to_internal(utf8);
    for (unsigned flags : {0u, unsigned{regex_caseless}})
      for (std::size_t t = 0; t < texts.size(); ++t) {
        const BothWays both(pattern, flags, texts[t]);
        ASSERT_NE(both.internal, nullptr) << utf8 << " " << both.internal_message;
        EXPECT_FALSE(both.reads_internal) << utf8;
        EXPECT_EQ(both.internal_matches, both.host_matches) << utf8 << " flags " << flags << " text " << t;
      }
  }
  // Found at all, so the comparison above means something.
  EXPECT_FALSE(BothWays(utf8_to_internal("(a)\\1"), 0, utf8_to_internal("xaa")).internal_matches.empty());
}

TEST(RegexInternal, LineEndsTheInternalCodesCannotTellCallForHostCharacters) {
  const std::string cr(1, '\x8D'), lf(1, '\x8A'), nl(1, '\x0D');
  const std::string ab = utf8_to_internal("ab"), a_b = utf8_to_internal("a.b");
  struct Case {
    std::string pattern;
    unsigned flags;
    std::string text;
    bool internal;
  } cases[] = {
      {a_b, 0, ab + nl + ab, true},                             // the APL line end only
      {a_b, 0, ab + lf + ab, false},                            // another host LF
      {a_b, regex_dotall, ab + lf + cr + ab, true},             // . takes any line end
      {ab, 0, ab + cr + nl + ab, true},                         // no match starts at the LF of a CR LF
      {utf8_to_internal("[^a]"), 0, ab + cr + nl + ab, false},  // one may
      {utf8_to_internal("[^a]"), regex_newline_lf, ab + cr + nl + ab, true},
      {utf8_to_internal("^b"), regex_multiline | regex_newline_lf, ab + lf + ab, false},
      {utf8_to_internal("^b"), regex_multiline | regex_newline_lf, ab + cr + ab, true},
      {utf8_to_internal("^b"), regex_multiline | regex_newline_cr, ab + nl + ab, false},  // no CR of its own
      {utf8_to_internal("^b"), regex_multiline | regex_newline_crlf, ab + nl + ab, false},
      {utf8_to_internal("b"), regex_newline_crlf, ab + cr + nl + ab, true},
  };
  for (const Case& c : cases) {
    const BothWays both(c.pattern, c.flags, c.text);
    EXPECT_EQ(both.reads_internal, c.internal) << to_host(c.pattern) << " flags " << c.flags;
    EXPECT_EQ(both.internal_matches, both.host_matches) << to_host(c.pattern) << " flags " << c.flags;
  }
  // A scan serves every search over the same text, each line end looked
  // for once.
  RegexSearch* dot = regex_open_internal_search(reinterpret_cast<const std::uint8_t*>(a_b.data()),
                                                static_cast<int>(a_b.size()), 0, nullptr, 0, nullptr);
  EXPECT_EQ(dot, nullptr) << "no room for the pattern";
  std::vector<std::uint8_t> scratch(256);
  dot = regex_open_internal_search(reinterpret_cast<const std::uint8_t*>(a_b.data()), static_cast<int>(a_b.size()), 0,
                                   scratch.data(), 256, nullptr);
  ASSERT_NE(dot, nullptr);
  const std::string text = ab + nl + ab;
  RegexTextScan scan;
  scan.text = reinterpret_cast<const std::uint8_t*>(text.data());
  scan.length = text.size();
  EXPECT_TRUE(regex_reads_internal_codes(dot, &scan));
  EXPECT_EQ(scan.looked, unsigned{regex_text_holds_cr | regex_text_holds_lf});
  EXPECT_EQ(scan.found, 0u);
  regex_close_search(dot);
}

TEST(RegexInternal, ErrorsAreThoseOfThePatternAsWritten) {
  // Positions count in the pattern as given, also after parts the rewrite
  // lengthens (é, a class, an escape).
  const char* const patterns[] = {"é[0-9](",  "⍴+[",      "\\d{3}[z-a]", "a)",         "*",
                                  "(?<=a+)b", "\\x{100}", "ab\\",        "[[:alfa:]]", "ÉÉ\\w\\w(?<n>a)(?<n>b)"};
  for (const char* utf8 : patterns) {
    const BothWays both(utf8_to_internal(utf8), 0, utf8_to_internal("abc"));
    EXPECT_EQ(both.host, nullptr) << utf8;
    EXPECT_EQ(both.internal, nullptr) << utf8;
    EXPECT_EQ(both.internal_message, both.host_message) << utf8;
    EXPECT_EQ(both.internal_message.rfind("Error in regular expression at position ", 0), 0u) << utf8;
  }
  const BothWays both(utf8_to_internal("é[0-9]("), 0, "");
  EXPECT_EQ(both.internal_message, "Error in regular expression at position 8: missing closing parenthesis");
}

TEST(RegexInternal, ARewriteWithoutRoomSearchesHostCharacters) {
  const std::string pattern = utf8_to_internal("[[:punct:]]+\\W");
  const std::string text = comparison_texts()[0];
  const BothWays roomy(pattern, 0, text), tight(pattern, 0, text, pattern.size());
  EXPECT_TRUE(roomy.reads_internal);
  EXPECT_FALSE(tight.reads_internal);
  EXPECT_FALSE(tight.host_matches.empty());
  EXPECT_EQ(tight.internal_matches, tight.host_matches);
  EXPECT_EQ(roomy.internal_matches, roomy.host_matches);
}

TEST(RegexInternal, TablesClassAndCaseEachCodeAsItsHostCharacter) {
  const unsigned char* host = regex_character_tables();
  const unsigned char* internal = regex_internal_character_tables();
  ASSERT_EQ(internal, regex_internal_character_tables()) << "built once";
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t h = internal_to_font[c];
    EXPECT_EQ(internal[832 + c], host[832 + h]) << c;                    // types
    EXPECT_EQ(internal_to_font[internal[c]], host[h]) << c;              // lower case
    EXPECT_EQ(internal_to_font[internal[256 + c]], host[256 + h]) << c;  // case flip
    for (int map = 0; map < 10; ++map)
      EXPECT_EQ((internal[512 + 32 * map + c / 8] >> (c % 8)) & 1, (host[512 + 32 * map + h / 8] >> (h % 8)) & 1)
          << c << " map " << map;
  }
  // Letters pair with their own partners in internal codes.
  EXPECT_EQ(internal[static_cast<std::uint8_t>(utf8_to_internal("A")[0])],
            static_cast<std::uint8_t>(utf8_to_internal("a")[0]));
  EXPECT_EQ(internal[256 + static_cast<std::uint8_t>(utf8_to_internal("é")[0])],
            static_cast<std::uint8_t>(utf8_to_internal("É")[0]));
}

}  // namespace
}  // namespace regex_test
}  // namespace zema
