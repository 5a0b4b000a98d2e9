// zema-string-search-bench: times ⎕SS through the interpreter library next
// to plain C++ doing the same work on the same data, and prints each as a
// ratio to it. The text H is 10⁷ random small letters holding the needle
// every 997 characters and "key=" with one to three digits every 100:
//   ⎕SS H 'needle'         plain search (skip table), against memmem
//                          restarted after each match;
//   0 1 ⎕SS H 'NEEDLE'     the same without regard to case, against a
//                          folding loop over the first character;
//   1 ⎕SS H 'ne+dle'       regular expression, positions and lengths,
//   1 ⎕SS H '[0-9]+'       against a loop over pcre2_jit_match on the text
//                          in host characters (the same character tables);
//   ⎕SS H 'key=' 'k:'      replacing 10⁵ matches, against memmem copying
//                          the text and the replacements into a buffer;
//   1 ⎕SS H '[0-9]+' '#'   replacing 10⁵ matches by regular expression,
//                          against pcre2_jit_match copying likewise;
//   1 ⎕SS L '(ab)+'        one match over the whole of L ("abab…", 10⁵
//   1 ⎕SS C '(a|b)*c'      and 10⁶ characters; C "aabba…" ending in c),
//                          beyond the machine code's default stack: its
//                          stack in the workspace, against pcre2_jit_match
//                          with a stack of the engine's own (made once, as
//                          grep -P keeps one);
//   a loop of 20 searches  ⎕SS H 'needle' in a loop that assigns a large
//                          value beside the text at each turn (its old
//                          value released under the text), against
//                          memmem 20 times: ⎕SS compacts only when it
//                          lacks room, so the text is not moved each time.
//
// Each right argument is bound to A before the timing: a strand such as
// H 'needle' copies H into a new nested array, which is the strand's work,
// not ⎕SS's (the first line shows it once, strand included).
//
//   zema-string-search-bench [--quick]     (--quick: 10⁶ characters, 3 runs)
#include <string.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "bench/harness.h"
#include "interpreter/session/definition.h"
#include "host/char_tables.h"
#include "host/charset.h"
#include "host/regex.h"

using namespace zema;
using namespace zema::bench;

namespace {

// A pattern compiled as ⎕SS compiles it (the APL character tables, JIT).
struct Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  explicit Compiled(const std::string& host_pattern) {
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_character_tables(context, regex_character_tables());
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(host_pattern.data()), host_pattern.size(), 0, &error, &offset,
                         context);
    pcre2_compile_context_free(context);
    if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
      std::fprintf(stderr, "pattern %s: no machine code\n", host_pattern.c_str());
      std::exit(1);
    }
    match = pcre2_match_data_create(30, nullptr);
  }
  ~Compiled() {
    pcre2_match_data_free(match);
    pcre2_code_free(code);
  }
  // Every match from the start, each search from the end of the last;
  // `each` gets the start and end.
  template <class Each>
  void matches(const char* text, std::size_t n, Each each) const {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text);
    for (PCRE2_SIZE at = 0; at < n;) {
      if (pcre2_jit_match(code, subject, n, at, 0, match, nullptr) <= 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
      each(ov[0], ov[1]);
      at = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
  }
};

std::string host_chars(const std::string& utf8) {
  std::string s = utf8_to_internal(utf8);
  for (char& c : s) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const int reps = size.reps;
  const std::uint32_t h = size.n;
  Session s(600u * 1000u * 1000u);
  install_definition_routes();
  std::vector<std::uint8_t> out(8ull * h + 64);
  std::uint8_t* z = out.data();
  std::int64_t sink = 0;

  std::printf("%-24s %12s %12s %8s\n", "", "interpreter", "C++", "ratio");
  auto report = [&](const std::string& what, double t, double b, std::int64_t found, std::int64_t base_found) {
    std::printf("%s %10.2fms %10.2fms %8.2f%s\n", padded(what, 24).c_str(), 1e3 * t, 1e3 * b, t / b,
                found == base_found ? "" : "   RESULTS DIFFER");
  };
  // The count of the result Z's first axis.
  auto z_count = [&] {
    s.run("N←↑⍴Z");
    return static_cast<std::int64_t>(rd32(s.ws, rd32(s.ws, s.symbol("N") + sym::Value) + obj::Shape));
  };

  const std::string letters = utf8_to_internal("abcdefghijklmnopqrstuvwxyz");
  const std::string digits = utf8_to_internal("0123456789");
  const std::string needle = utf8_to_internal("needle");
  const std::string key = utf8_to_internal("key=");
  s.define("H", ET_CHAR, h, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < h; ++i) p[i] = static_cast<std::uint8_t>(letters[mix(i) % 26]);
    for (std::uint32_t i = 40; i + 7 < h; i += 100) {
      std::memcpy(p + i, key.data(), key.size());
      for (std::uint32_t k = 0; k < 1 + mix(i) % 3; ++k)
        p[i + key.size() + k] = static_cast<std::uint8_t>(digits[mix(i + k) % 10]);
    }
    for (std::uint32_t i = 500; i + needle.size() < h; i += 997) std::memcpy(p + i, needle.data(), needle.size());
  });
  // The text in host characters, as a C++ program would search it (⎕SS runs
  // the engine on the internal codes), made once, outside the timings.
  std::string host(h, ' ');
  {
    const std::uint8_t* hay = s.data("H");
    for (std::uint32_t i = 0; i < h; ++i) host[i] = static_cast<char>(fontout(hay[i]));
  }

  // Plain search.
  // Times `line` with the right argument `argument` bound to A first.
  auto time_ss = [&](const std::string& argument, const std::string& line) {
    s.run("A←" + argument);
    return s.time_line(line, reps);
  };
  double t = time_ss("H 'needle'", "Z←⎕SS A");
  const double with_strand = s.time_line("Z←⎕SS H 'needle'", reps);
  std::int64_t found = z_count(), base_found = 0;
  double b = best_of(
      reps, [] {},
      [&] {
        const std::uint8_t* hay = s.data("H");
        std::size_t at = 0, k = 0;
        while (const void* p = memmem(hay + at, h - at, needle.data(), needle.size())) {
          const auto j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - hay);
          store_el<std::int32_t>(z, k++, static_cast<std::int32_t>(j + 1));
          at = j + 1;
        }
        base_found = static_cast<std::int64_t>(k);
      });
  report("⎕SS H 'needle'", t, b, found, base_found);
  report("  strand in the line", with_strand, b, found, base_found);

  t = time_ss("H 'NEEDLE'", "Z←0 1 ⎕SS A");
  found = z_count();
  b = best_of(
      reps, [] {},
      [&] {
        const std::uint8_t* hay = s.data("H");
        const std::uint8_t first = apl_lowercase_table[static_cast<std::uint8_t>(needle[0])];
        std::size_t k = 0;
        for (std::size_t j = 0; j + needle.size() <= h; ++j) {
          if (apl_lowercase_table[hay[j]] != first) continue;
          std::size_t i = 1;
          while (i < needle.size() &&
                 apl_lowercase_table[hay[j + i]] == apl_lowercase_table[static_cast<std::uint8_t>(needle[i])])
            ++i;
          if (i == needle.size()) {
            store_el<std::int32_t>(z, k++, static_cast<std::int32_t>(j + 1));
            j += needle.size() - 1;
          }
        }
        base_found = static_cast<std::int64_t>(k);
      });
  report("0 1 ⎕SS H 'NEEDLE'", t, b, found, base_found);

  // Regular expressions: positions and lengths.
  for (const char* pattern : {"ne+dle", "[0-9]+"}) {
    const Compiled c(host_chars(pattern));
    t = time_ss(std::string("H '") + pattern + "'", "Z←1 ⎕SS A");
    found = z_count();
    b = best_of(
        reps, [] {},
        [&] {
          std::size_t k = 0;
          c.matches(host.data(), h, [&](std::size_t from, std::size_t to) {
            store_el<std::int32_t>(z, 2 * k, static_cast<std::int32_t>(from + 1));
            store_el<std::int32_t>(z, 2 * k + 1, static_cast<std::int32_t>(to - from));
            ++k;
          });
          base_found = static_cast<std::int64_t>(k);
        });
    report(std::string("1 ⎕SS H '") + pattern + "'", t, b, found, base_found);
  }

  // Replacing every "key=" (10⁵ of them at 10⁷) by "k:".
  const std::string& from = key;
  const std::string to = utf8_to_internal("k:");
  t = time_ss("H 'key=' 'k:'", "Z←⎕SS A");
  found = z_count();
  b = best_of(
      reps, [] {},
      [&] {
        const std::uint8_t* hay = s.data("H");
        std::size_t at = 0, n = 0, k = 0;
        while (const void* p = memmem(hay + at, h - at, from.data(), from.size())) {
          const auto j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - hay);
          std::memcpy(z + n, hay + at, j - at);
          n += j - at;
          std::memcpy(z + n, to.data(), to.size());
          n += to.size();
          at = j + from.size();
          ++k;
        }
        std::memcpy(z + n, hay + at, h - at);
        n += h - at;
        sink += static_cast<std::int64_t>(k);
        base_found = static_cast<std::int64_t>(n);
      });
  report("⎕SS H 'key=' 'k:'", t, b, found, base_found);

  {
    const Compiled c(host_chars("[0-9]+"));
    const std::string hash = utf8_to_internal("#");
    t = time_ss("H '[0-9]+' '#'", "Z←1 ⎕SS A");
    found = z_count();
    std::size_t matches = 0;
    b = best_of(
        reps, [] {},
        [&] {
          const std::uint8_t* hay = s.data("H");
          std::size_t at = 0, n = 0;
          matches = 0;
          c.matches(host.data(), h, [&](std::size_t m0, std::size_t m1) {
            std::memcpy(z + n, hay + at, m0 - at);
            n += m0 - at;
            z[n++] = static_cast<std::uint8_t>(hash[0]);
            at = m1;
            ++matches;
          });
          std::memcpy(z + n, hay + at, h - at);
          n += h - at;
          base_found = static_cast<std::int64_t>(n);
        });
    report("1 ⎕SS H '[0-9]+' '#' (" + std::to_string(matches) + ")", t, b, found, base_found);
  }
  // One long match, beyond the machine code's default stack: 10⁵ and 10⁶
  // characters whatever the run's size.
  {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 64u << 20, nullptr);
    pcre2_jit_stack_assign(context, nullptr, stack);
    for (const char* pattern : {"(ab)+", "(a|b)*c"}) {
      const bool ends_in_c = std::strcmp(pattern, "(a|b)*c") == 0;
      const Compiled c(host_chars(pattern));
      for (std::uint32_t n : {100000u, 1000000u}) {
        const std::string unit = utf8_to_internal(ends_in_c ? "aabba" : "ab"), last = utf8_to_internal("c");
        s.define("L", ET_CHAR, n, [&](std::uint8_t* p) {
          for (std::uint32_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
          if (ends_in_c) p[n - 1] = static_cast<std::uint8_t>(last[0]);
        });
        std::string text(n, ' ');
        for (std::uint32_t i = 0; i < n; ++i) text[i] = static_cast<char>(fontout(s.data("L")[i]));
        t = time_ss(std::string("L '") + pattern + "'", "Z←1 ⎕SS A");
        found = z_count();
        b = best_of(
            reps, [] {},
            [&] {
              const int rc =
                  pcre2_jit_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), n, 0, 0, c.match, context);
              base_found = rc > 0 && pcre2_get_ovector_pointer(c.match)[1] == n ? 1 : 0;
            });
        report(std::string("1 ⎕SS ") + (ends_in_c ? "C" : "L") + " '" + pattern + "' " + std::to_string(n), t, b, found,
               base_found);
      }
    }
    s.run("L←A←Z←0");
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
  }
  // A loop: each turn searches the text and assigns G anew, the old G
  // released where it lay, under the text at the first turn. The heap is
  // compacted before the loop.
  {
    constexpr int turns = 20;
    s.run("G←" + std::to_string(h / 4) + "⍴0.5");
    s.run("A←H 'needle'");
    s.type({"∇R←LOOP N;I", "I←0", "L:R←⎕SS A", "G←G+1", "I←I+1", "→(I<N)/L", "∇"});
    t = s.time_line("Z←LOOP " + std::to_string(turns), reps);
    found = z_count();
    b = best_of(
        reps, [] {},
        [&] {
          std::size_t k = 0;
          for (int turn = 0; turn < turns; ++turn) {
            const std::uint8_t* hay = s.data("H");
            std::size_t at = 0;
            k = 0;
            while (const void* p = memmem(hay + at, h - at, needle.data(), needle.size())) {
              const auto j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - hay);
              store_el<std::int32_t>(z, k++, static_cast<std::int32_t>(j + 1));
              at = j + 1;
            }
          }
          base_found = static_cast<std::int64_t>(k);
        });
    report("a loop of 20 searches", t, b, found, base_found);
  }
  if (sink == -1) std::puts("");
  return 0;
}
