// Damaged workspace files through the real )LOAD: a few rich workspaces
// (functions with control structures, operators, groups, classes,
// instances, a suspended state indicator, a ∇ definition left open) are
// saved, damaged (at seeded
// random single and double byte positions and at bytes of the header; or
// one word of a symbol entry set to 0, ¯1, 0x000000C8 or a random value)
// and loaded into a session that holds work of its own. A refused image
// must leave that work byte for byte; an accepted one must survive calls,
// ⎕SI, the display of every name (a variable's value, plainly and boxed;
// a function's or class's ⎕CR), )GRP of every group, )COPY and )PCOPY of
// the damaged file itself, resuming the suspended line, )SAVE, a second
// )LOAD, )ERASE of every name, and a third )LOAD of the damaged file
// followed by )RESET, without a crash, a hang or a SYSTEM ERROR.
// Each load runs in a child process, so that one fault is reported with
// its case and the others still run.
// The default run takes a fixed sample; ZEMA_FUZZ_CAMPAIGN=1 (ctest -L
// fuzz) damages every header byte and, per workspace, ZEMA_LOAD_FUZZ_ROUNDS
// (default 13334 then, 66,670 images over the five) random places and as
// many symbol-entry words; ZEMA_LOAD_FUZZ_SEED picks other random places;
// ZEMA_LOAD_FUZZ_SHARD="K/N" runs only the cases whose number is K modulo
// N (so that N processes share a campaign);
// ZEMA_LOAD_FUZZ_CASE="FNS byte 0x4A17" runs that one case in process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/engine/call.h"
#include "interpreter/session/ws_commands.h"
#include "interpreter/session/ws_image.h"
#include "interpreter/sysfns/commands.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_file_fixture.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace ws_load_fuzz_test {
namespace {

using test::Bytes;
using test::read_file;
using test::WsSession;
using test::write_file;

// A workspace to damage: the lines that build it, and the lines that use
// everything in it after a load.
struct Source {
  const char* name;
  std::vector<std::string> build;
  std::vector<std::string> use;
};

const Source kSources[] = {
    {"FNS",
     {"V←⍳5", "B←1 0 1 1 0 0 1", "R←2.5 ¯1E300", "C←2 3⍴'ABCDEF'", "N←(1 2)'XY'(3(4 'Z'))", "E←0⍴⊂1 2",
      "⎕IO←1", "⎕PP←7",
      "∇Z←G X;T", "⍝ doubles its argument", "Z←X×2", "T←'text' 1.5 ⍬", "∇",
      "∇Z←L ADD R", "Z←L+R", "∇",
      "∇Z←LOOP N;I", "Z←0", ":For I :In ⍳N", ":If 0=2|I", "Z←Z+I", ":Else", "Z←Z-1", ":EndIf", ":EndFor",
      "→END", "Z←¯1", "END:Z←Z,'done'", "∇",
      "∇Z←(F OP) R", "Z←F R", "∇",
      "∇Z←L (F DOP G) R", "Z←(L F R) G R", "∇",
      "∇NIL", "'niladic'", "∇",
      "∇Z←INV X", "Z←1÷X", "∇",
      "∇H X", "X÷0", "∇",
      "∇SUS;V;I", "V←'shadow'", ":For I :In ⍳3", "I÷0", ":EndFor", "∇",
      ")GROUP GR V G LOOP", ")GROUP NUMS B R GR", "H 1", "SUS", "INV¨0 2"},
     {"V", "B", "R", "C", "N", "⍴E", "G 21", "1 ADD 2", "LOOP 5", "-OP 3", "1 +DOP× 2", "G OP 4", "NIL",
      ")SI", ")FNS", ")VARS", ")GRPS", ")GRP GR", "⎕NL 2 3 4", "⎕CR 'G'", "⎕CR 'ADD'", "⎕CR 'LOOP'", "⎕CR 'OP'", "⎕CR 'DOP'",
      "⎕CR 'NIL'", "⎕CR 'INV'", "⎕CR 'H'", "⎕CR 'SUS'", "→⎕LC", ")SI", "→⎕LC", ")SI", "→⎕LC", ")SIC", "V", "LOOP 3"}},
    {"CLS",
     {"∇Base {", "v", "∇Z←Twice R", "Z←2×R", "∇", "}",
      "∇Point:Base {", "x", "y←3", "∇Z←Fail R", "Z←R", "L:Z←÷0", "∇", "∇Z←Sum", "Z←x+y", "∇", "}",
      "P←⎕NEW 'Point'", "P.x←1 2 3", "Q←⎕NEW 'Base'", "Q.v←'text'", "P.v←Q", "L←P Q (⎕NEW 'Point')",
      "P.⎕DF 'the P'", "P.Fail 3"},
     {"P", "Q", "L", "P.x", "P.y", "P.v", "P.Sum", "P.Twice 4", "Q.Twice 5", "⎕CR 'Base'", "⎕CR 'Point'",
      "⎕NL 2 3 4 9", ")SI", ")CLASSES", "⍴⎕INSTANCES 'Point'", "→⎕LC", ")SIC", "(⎕NEW 'Point').Sum"}},
    // Saved by a program from inside itself: the image holds the running
    // function and the executed text's level.
    {"EXEC",
     {"W←'work'", "∇Z←TWICE X", "Z←2×X", "∇", "∇G;L", "L←'local'", "'one'", "⍎')SAVE EXEC'", "'two',L", "∇",
      ")WSID EXEC", "G"},
     {"W", "TWICE 4", ")SI", "⎕CR 'G'", "→⎕LC", ")SI", ")SIC", "W", "G"}},
    // Saved with a ∇ definition open: a function being edited, a name
    // localised by a suspended function, a shared variable.
    {"DEF",
     {"1 ⎕SVO 'SV'", "∇Z←A DY B", "Z←A+B", "∇", "∇F;G", "1÷0", "∇", "F", "∇G", "Z←1", "∇", "∇DY", "[2] Z←Z×2",
      ")WSID DEF", ")SAVE"},
     {"[⎕]", "[1] Z←A-B", "∇", "2 DY 3", "⎕CR 'DY'", ")SI", "SV", "G", "→⎕LC", ")SIC", "⎕CR 'G'", "2 DY 3"}},
    // A symbol table grown past its clear size, holding more names than a
    // clear one could (a line never run names 1100; 30 are variables, so
    // that showing and erasing every variable stays cheap): the heap
    // starts further on.
    {"BIG",
     {")SYMBOLS 1500", "V←⍎¨'N',¨(⍕¨⍳30),¨'←',¨⍕¨⍳30", "⎕FX 'Z←SUM' 'Z←+/N1 N2 N30' '→0' ('Z←',∊'N',¨(⍕¨⍳1100),¨' ')",
      "∇H X", "X÷0", "∇", "H 1"},
     {")SYMBOLS", "SUM", "N1 N30", "⍴V", ")SI", "→⎕LC", ")SIC", "SUM"}},
};

// The bucket count of a saved image (this machine's byte order).
std::uint32_t image_buckets(const Bytes& b) {
  std::uint16_t n = 0;
  std::memcpy(&n, b.data() + hdr::BucketEntries, 2);
  return n;
}

// How a child's case ended (its exit status). None is 0 or 1: a
// sanitizer's report ends the child with status 1, which must not pass
// for a case that went well.
enum Outcome : int {
  kRefusedIntact = 20,
  kLoadedAndUsed = 21,
  kWorkspaceChanged = 30,  // refused, but the session's work is not as it was
  kSystemError = 31,       // SYSTEM ERROR on the way
  kSecondLoadRefused = 33, // what was saved after an accepted load does not load back
  kUnexpected = 34,        // an exception that escaped
};

const char* outcome_text(int code) {
  switch (code) {
    case kWorkspaceChanged: return "refused, but the workspace was changed";
    case kSystemError: return "SYSTEM ERROR";
    case kSecondLoadRefused: return "saved again, does not load back";
    case kUnexpected: return "an exception escaped";
    default: return "sanitizer report or abnormal exit";
  }
}

// Damaged images per workspace in a whole campaign, of each kind of
// damage: 66,670 over the five workspaces.
constexpr int kCampaignRounds = 13334;

class WsLoadFuzzTest : public test::WsSessionTest {
 protected:
  WsLoadFuzzTest() : WsSessionTest("wsloadfuzz") {}
  void SetUp() override {
    WsSessionTest::SetUp();
    // )COPY and )PCOPY keep the workspace in the task's temporary files.
    task_.names.temp_name1 = (dir_ / "copy1").string();
    task_.names.temp_name2 = (dir_ / "copy2").string();
  }

  // The workspace file of `source` as saved.
  Bytes saved(const Source& source) {
    WsSession s(task_, 512 * 1024);
    for (const std::string& line : source.build) s.type({line});
    // Unless the workspace saved itself from inside a program.
    const auto file = dir_ / (std::string(source.name) + ".aws");
    if (!std::filesystem::exists(file)) s.type({std::string(")WSID ") + source.name, ")SAVE"});
    Bytes b = read_file(file);
    EXPECT_GT(b.size(), kClearHeapStart) << source.name;
    return b;
  }

  // In a child process: a session with work of its own loads `file`; the
  // exit status says how it went (Outcome), a signal that it crashed.
  [[noreturn]] void run_case(const Source& source, const Bytes& file, const std::string& what) {
    what_ = what;
    alarm(60);
    int code = kUnexpected;
    try {
      code = load_and_use(source, file);
    } catch (const TaskEnded&) {
      // A damaged line asked for input (⎕ or ⍞) and the test session has
      // none: the session ends, as at the end of any input.
      code = kLoadedAndUsed;
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
  }

  int load_and_use(const Source& source, const Bytes& file) {
    WsSession s(task_, 512 * 1024);
    s.type({"KEEP←'MINE'", "∇Z←MY X", "Z←X", "∇", ")WSID MINE"});
    write_file(dir_ / "BAD.aws", file);
    const Bytes before = s.body();
    const std::string loaded = s.type({")LOAD BAD"});
    if (loaded.find("SYSTEM ERROR") != std::string::npos) return report(kSystemError, loaded);
    if (loaded.rfind("SAVED ", 0) != 0) {
      // Refused (WS INVALID, or a lock that no longer matches).
      if (s.body() != before) return report(kWorkspaceChanged, loaded);
      if (s.type({"KEEP", "MY 3", ")WSID"}) != "MINE\n3\nMINE\n") return report(kWorkspaceChanged, loaded);
      return kRefusedIntact;
    }
    std::string out;
    for (const std::string& line : source.use) out += s.type({line});
    out += everything_shown(s);
    out += s.type({")SAVE AGAIN"});
    if (out.find("SYSTEM ERROR") != std::string::npos) return report(kSystemError, out);
    const std::string again = s.type({")LOAD AGAIN"});
    if (again.rfind("SAVED ", 0) != 0) return report(kSecondLoadRefused, again);
    out.clear();
    for (const std::string& line : source.use) out += s.type({line});
    out += everything_shown(s);
    out += everything_erased(s);
    // The damaged file once more, its state indicator cleared by )RESET
    // (each suspended function's return).
    out += s.type({")LOAD BAD", ")RESET", "⎕SI", "⎕NL 2 3 4 9"});
    if (out.find("SYSTEM ERROR") != std::string::npos) return report(kSystemError, out);
    return kLoadedAndUsed;
  }

  // The rows of a listing, trailing blanks dropped.
  static std::vector<std::string> rows(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(at, end - at);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (!row.empty() && row.find(' ') == std::string::npos) out.push_back(row);
      at = end + 1;
    }
    return out;
  }
  // The names of a listing of names on lines (as )GRPS gives them).
  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
      if (c == ' ' || c == '\n') {
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return out;
  }

  // What the commands that follow every link of a workspace meet: the state
  // indicator, each variable displayed plainly and boxed, each function,
  // operator and class listed, each group's members, and the damaged file
  // copied in again.
  std::string everything_shown(WsSession& s) {
    std::string out = s.type({"⎕SI", ")SINL", ")SIS"});
    for (const std::string& g : words(s.type({")GRPS"}))) out += s.type({")GRP " + g});
    for (const std::string& v : rows(s.type({"⎕NL 2"}))) out += s.type({v, ")DISPLAY " + v});
    for (const std::string& f : rows(s.type({"⎕NL 3 4 9"}))) out += s.type({"⎕CR '" + f + "'"});
    out += s.type({")COPY BAD", ")PCOPY BAD GR", "⎕SI"});
    return out;
  }
  // Every name erased, each by itself, then what is left listed.
  std::string everything_erased(WsSession& s) {
    std::string out;
    for (const std::string& g : words(s.type({")GRPS"}))) out += s.type({")ERASE " + g});
    for (const std::string& n : rows(s.type({"⎕NL 2 3 4 9"}))) out += s.type({")ERASE " + n});
    out += s.type({"⎕SI", ")FNS", ")VARS", ")CLASSES", ")SIC", "⎕NL 2 3 4 9"});
    return out;
  }

  int report(int code, const std::string& out) {
    std::fprintf(stderr, "---- %s %s\n%s\n", outcome_text(code), what_.c_str(), out.substr(0, 3000).c_str());
    return code;
  }

  // Runs one damaged file; answers a description of the fault, or "".
  std::string try_case(const Source& source, const Bytes& file, const std::string& what, int& loaded) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) run_case(source, file, what);
    if (pid < 0) return "fork failed";
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return "wait failed";
    if (WIFSIGNALED(status)) {
      return WTERMSIG(status) == SIGALRM ? std::string("hang")
                                          : "crash, signal " + std::to_string(WTERMSIG(status));
    }
    const int code = WEXITSTATUS(status);
    if (code == kRefusedIntact) return "";
    if (code == kLoadedAndUsed) {
      ++loaded;
      return "";
    }
    return outcome_text(code);
  }

  // Damages `good` in each way `damage` gives and loads each; fails with
  // the list of faults.
  template <typename Damage>
  void run(const Source& source, const Bytes& good, int cases, Damage damage) {
    std::vector<std::string> faults;
    int loaded = 0, ran = 0;
    const char* only = std::getenv("ZEMA_LOAD_FUZZ_CASE");
    int shard = 0, shards = 1;
    if (const char* v = std::getenv("ZEMA_LOAD_FUZZ_SHARD"))
      if (std::sscanf(v, "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 || shard >= shards) shards = 1;
    for (int i = 0; i < cases; ++i) {
      Bytes b = good;
      // Every case is made, so that a shard's cases are the campaign's.
      const std::string what = damage(i, b);
      if (i % shards != shard) continue;
      ++ran;
      if (only != nullptr) {
        // One case, in this process (for a debugger).
        if (std::string(source.name) + " " + what == only) {
          what_ = what;
          std::printf("outcome %d\n", load_and_use(source, b));
        }
        continue;
      }
      const std::string fault = try_case(source, b, what, loaded);
      if (!fault.empty()) faults.push_back(std::string(source.name) + " " + what + ": " + fault);
    }
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << ran << " damaged images fault:\n" << all;
    std::printf("%s: %d of %d damaged images loaded, %zu faults\n", source.name, loaded, ran, faults.size());
  }

  std::string what_;

  static std::string hex(std::size_t at) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zX", at);
    return text;
  }
};

// The undamaged workspaces load and are used without a fault (the
// harness itself is sound).
TEST_F(WsLoadFuzzTest, SoundWorkspacesLoadAndRun) {
  for (const Source& source : kSources) {
    const Bytes good = saved(source);
    int loaded = 0;
    EXPECT_EQ(try_case(source, good, "none", loaded), "") << source.name;
    EXPECT_EQ(loaded, 1) << source.name;
  }
}

// Bytes of the header, the engine and session state words among them,
// each set to a value of its own and to its complement: every byte in the
// campaign, else the low byte of each state word and a fixed sample of the
// others.
TEST_F(WsLoadFuzzTest, EveryHeaderByteDamaged) {
  std::vector<std::size_t> places;
  if (test::fuzz_campaign()) {
    for (std::size_t at = 0; at < kHeaderSize; ++at) places.push_back(at);
  } else {
    for (std::uint32_t w : {hdr::State, hdr::HeapTop, hdr::Top, hdr::StackPointer, hdr::SiLink, hdr::CurrentLine,
                            hdr::ObjectPool, hdr::RunningToken})
      places.push_back(w);
    std::mt19937 pick(700);
    for (int k = 0; k < 4; ++k) places.push_back(pick() % kHeaderSize);
  }
  for (const Source& source : kSources) {
    const Bytes good = saved(source);
    std::mt19937 rng(700);
    run(source, good, static_cast<int>(2 * places.size()), [&](int i, Bytes& b) {
      const std::size_t at = places[static_cast<std::size_t>(i / 2)];
      const std::uint8_t was = b[at];
      b[at] = i % 2 ? static_cast<std::uint8_t>(~was) : static_cast<std::uint8_t>(was ^ (1u << (rng() % 8)));
      if (b[at] == was) b[at] ^= 0x01;
      return "header byte " + hex(at);
    });
  }
}

// The words of an open definition in the workspace saved with one: the
// slot, the token, the line number set to 0, ¯1, a neighbour's value and
// a random one; each bit of the lexing and engine state words flipped.
TEST_F(WsLoadFuzzTest, OpenDefinitionWordsDamaged) {
  const Source& source = kSources[3];
  ASSERT_STREQ(source.name, "DEF");
  const Bytes good = saved(source);
  struct Word { std::uint32_t at, width; };
  const Word words[] = {{hdr::DefEntry, 4}, {hdr::DefToken, 2}, {hdr::EditLine, 4}};
  std::mt19937 rng(1042);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cases;  // place, value (a bit to flip: 0x8000'0000 | bit)
  for (const Word& w : words) {
    std::uint32_t was = 0;
    std::memcpy(&was, good.data() + w.at, w.width);
    const std::uint32_t mask = w.width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    for (std::uint32_t v : {0u, mask, was + kSymtabEntrySize, was - siframe::RecordSize, was + 2, was + 1,
                            static_cast<std::uint32_t>(rng())})
      if ((v & mask) != was) cases.push_back({w.at | (w.width << 24), v & mask});
  }
  for (std::uint32_t at : {hdr::LexState, hdr::State})
    for (std::uint32_t bit = 0; bit < 16; ++bit) cases.push_back({at | (2u << 24), 0x80000000u | bit});
  run(source, good, static_cast<int>(cases.size()), [&](int i, Bytes& b) {
    const auto [place, value] = cases[static_cast<std::size_t>(i)];
    const std::uint32_t at = place & 0xFFFFFF, width = place >> 24;
    if (value & 0x80000000u) {
      b[at + (value & 0xF) / 8] ^= static_cast<std::uint8_t>(1u << (value % 8));
      return "bit " + std::to_string(value & 0xF) + " of " + hex(at);
    }
    std::memcpy(b.data() + at, &value, width);
    return "word " + hex(at) + " = " + hex(value);
  });
}

// One or two bytes changed at seeded random places of the symbol table,
// the heap and the stack segment.
TEST_F(WsLoadFuzzTest, RandomBytesDamaged) {
  const int rounds = test::campaign_rounds("ZEMA_LOAD_FUZZ_ROUNDS", 24, kCampaignRounds);
  const char* seed = std::getenv("ZEMA_LOAD_FUZZ_SEED");
  for (const Source& source : kSources) {
    const Bytes good = saved(source);
    const std::uint32_t start = heap_start_for(image_buckets(good));
    std::mt19937 rng(seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261211u);
    run(source, good, rounds, [&](int i, Bytes& b) {
      std::string what;
      const int bytes = 1 + i % 2;
      for (int k = 0; k < bytes; ++k) {
        // Half of the damage in the heap and stack, where the objects are.
        const std::size_t at =
            (rng() & 1) ? kSymtabStart + rng() % (b.size() - kSymtabStart) : start + rng() % (b.size() - start);
        const std::uint8_t was = b[at];
        b[at] = (rng() & 1) ? static_cast<std::uint8_t>(was ^ (1u << (rng() % 8))) : static_cast<std::uint8_t>(rng());
        if (b[at] == was) b[at] ^= 0x80;
        what += (k ? " and " : "byte ") + hex(at);
      }
      return what;
    });
  }
}

// One word of a symbol entry (name word, value, the type, length and use
// count word, the reserved word) set to 0, ¯1, 0x000000C8 or a random
// value: first every word of every entry in use and of the fixed entries
// with each value, then entries anywhere in the table (half of them in
// use). The default run takes a seeded sample of the first kind.
TEST_F(WsLoadFuzzTest, SymbolEntryWordsDamaged) {
  const int rounds = test::campaign_rounds("ZEMA_LOAD_FUZZ_ROUNDS", 24, kCampaignRounds);
  const char* seed = std::getenv("ZEMA_LOAD_FUZZ_SEED");
  const char* const value_names[4] = {"0", "¯1", "0x000000C8", "random"};
  for (const Source& source : kSources) {
    const Bytes good = saved(source);
    std::vector<std::uint32_t> used, everything;
    const std::uint32_t entries = kSymtabFixed + image_buckets(good);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      everything.push_back(e);
      if (i < kSymtabFixed || good[e + sym::Length] != 0) used.push_back(e);
    }
    const int planned = static_cast<int>(used.size() * 16);
    std::mt19937 rng(seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261212u);
    const bool whole = rounds >= planned;
    run(source, good, rounds, [&](int i, Bytes& b) {
      std::uint32_t e, word, value_kind;
      if (i < planned && whole) {
        e = used[static_cast<std::size_t>(i / 16)];
        word = (i / 4) % 4;
        value_kind = i % 4;
      } else if (!whole) {
        const int k = static_cast<int>(rng() % static_cast<std::uint32_t>(planned));
        e = used[static_cast<std::size_t>(k / 16)];
        word = (k / 4) % 4;
        value_kind = k % 4;
      } else {
        e = (rng() & 1) ? used[rng() % used.size()] : everything[rng() % everything.size()];
        word = rng() % 4;
        value_kind = rng() % 4;
      }
      const std::uint32_t values[4] = {0, 0xFFFFFFFFu, 0xC8, static_cast<std::uint32_t>(rng())};
      std::memcpy(b.data() + e + 4 * word, &values[value_kind], 4);
      return "entry " + std::to_string((e - kSymtabStart) / kSymtabEntrySize) + " word " + std::to_string(word) +
             " " + value_names[value_kind];
    });
  }
}

}  // namespace
}  // namespace ws_load_fuzz_test
}  // namespace zema
