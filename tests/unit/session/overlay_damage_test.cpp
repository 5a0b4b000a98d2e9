// Damaged overlays (⎕OV) through the real )LOAD: overlays of every kind of
// object an overlay holds (functions of each valence with results, locals,
// labels, comments, control structures, literals of every kind, system
// names, long and short names; locked functions and lines with stop and
// trace marks; monadic and dyadic operators; variables of each element
// type, scalars, matrices, nested and empty nested ones) are kept in a
// variable of a saved workspace, one byte of the overlay is damaged in
// the file (xor 0xFF, 0x00, 0xFF, +1, −1), and the file is loaded with the
// integrity check on (9 ⎕CONF 1: every line ends with it). Then 3 ⎕OV
// lists it and 2 ⎕OV unpacks it: a refusal must leave every name as it
// was (the symbol table's entries byte for byte, and what each name
// shows); an unpacking must report only names it defined, whose objects
// are then displayed, listed and called, saved and loaded back, and
// unpacked over once more with 1 ⎕OV, without a crash, a hang, a
// sanitizer report, a broken invariant or a SYSTEM ERROR.
// Each case runs in a child process, so that one fault is reported with
// its case and the others still run. The default run takes a fixed
// sample; ZEMA_FUZZ_CAMPAIGN=1 (ctest -L fuzz) damages every byte of every
// overlay with every value; ZEMA_OVERLAY_FUZZ_SHARD="K/N" runs only the
// cases whose number is K modulo N; ZEMA_OVERLAY_FUZZ_CASE="FNS byte 0x58 =
// 0x0" runs that one case, in a child and then in process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "interpreter/session/ws_commands.h"
#include "interpreter/sysfns/commands.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_file_fixture.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace overlay_damage_test {
namespace {

using test::Bytes;
using test::read_file;
using test::WsSession;
using test::write_file;

// An overlay to damage: the lines that make it (into O, then saved with
// the workspace) and what the workspace keeps of its own.
struct Source {
  const char* name;
  std::vector<std::string> build;
};

const Source kSources[] = {
    // The reproduction: FOO's header names FOO, its line BAR.
    {"REPRO", {"⎕FX 'Z←FOO' 'Z←BAR'", "BAR←42", "O←0 ⎕OV 'FOO'", ")ERASE FOO"}},
    {"FNS",
     {"∇Z←L ADD R;T;⎕IO", "⍝ adds, with literals of every kind", "⎕IO←0",
      "T←'text' \"dq\" 1.5 ¯2 ⍬ 1 0 1 (2 3⍴⍳6)", "Z←L+R", "∇",
      "∇Z←LOOP N;I", "Z←0", ":For I :In 1 2 3", ":If 0=2|I", "Z←Z+I", ":Else", "Z←Z-1", ":EndIf", ":EndFor",
      "→END", "Z←¯1", "END:Z←Z,⍴⎕NL 3", "∇",
      "∇NIL", "'niladic' ⋄ ⎕PP", "∇",
      "∇LONGNAMEFN X", "X ADD LONGVARIABLE", "∇",
      "⍫Z←LK X", "Z←X+1", "⍫",
      "LONGVARIABLE←5", "V←1 2", "1 ⎕STOP 'LOOP'", "2 ⎕TRACE 'ADD'",
      "O←0 ⎕OV 6 10⍴'ADD       LOOP      NIL       LONGNAMEFNLK        V         '",
      ")ERASE ADD NIL LK V"}},
    {"OPS",
     {"∇Z←(F EACHOP) R", "Z←F¨R", "∇",
      "∇Z←L (F DOP G) R", "Z←(L F R) G R", "∇",
      "∇(F MOP)R", "F R", "∇",
      "∇Z←L (F LOP G) R;Q", "Q←L", "Z←Q F G R", "∇",
      "O←0 ⎕OV 4 6⍴'EACHOPDOP   MOP   LOP   '", ")ERASE DOP MOP"}},
    {"VARS",
     {"B←1 0 1 1 0", "I←⍳5", "F←2.5 ¯1E300", "C←2 3⍴'ABCDEF'", "S←'x'", "N←(1 2)'XY'(3(4 'Z'))",
      "E←0⍴⊂1 2", "M←3 0⍴0", "D←⊂⊂⊂⊂1 (2 3)", "LONGNAMEVAR←⍳0",
      "O←0 ⎕OV 10 11⍴'B          I          F          C          S          N          E          "
      "M          D          LONGNAMEVAR'",
      ")ERASE B C N E LONGNAMEVAR"}},
};

// How a child's case ended (its exit status). None is 0 or 1: a
// sanitizer's report ends the child with status 1, which must not pass
// for a case that went well.
enum Outcome : int {
  kLoadRefused = 20,       // the loader refused the damaged image
  kOverlayRefused = 21,    // 2 ⎕OV refused the overlay, nothing changed
  kUnpackedAndUsed = 22,
  kWorkspaceChanged = 30,  // refused, but the names are not as they were
  kSystemError = 31,       // SYSTEM ERROR on the way (or the integrity check failed)
  kReportedUndefined = 32, // a name reported as defined has no object
  kSaveRefused = 33,       // what the unpacking left is not saved, or does not load back
  kUnexpected = 34,        // an exception that escaped
};

const char* outcome_text(int code) {
  switch (code) {
    case kWorkspaceChanged: return "refused, but the workspace was changed";
    case kSystemError: return "SYSTEM ERROR";
    case kReportedUndefined: return "a name reported as defined is not";
    case kSaveRefused: return "not saved after unpacking, or does not load back";
    case kUnexpected: return "an exception escaped";
    default: return "sanitizer report or abnormal exit";
  }
}

// A task that interrupts a line running longer than its budget of
// attention polls (a damaged branch can make a loop that never ends): two
// attentions, the second acting at once.
class BudgetTask : public test::CaptureTask {
 public:
  BudgetTask() {
    frontEndCheckEvery = 64;
    frontEndCountdown = 64;
  }
  void CheckFrontEndAttention() override {
    if (++polls_ > kBudget) attnPending = true;
  }
  void rearm() {
    polls_ = 0;
    attnPending = false;
  }

 private:
  static constexpr unsigned kBudget = 2000;
  unsigned polls_ = 0;
};

constexpr std::uint32_t kWsBytes = 256 * 1024;

class OverlayDamage : public test::TemporaryDirectoryTest {
 protected:
  OverlayDamage() : TemporaryDirectoryTest("ovldamage") {}
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    task_.names.ws_directory = dir_.string() + "/";
    set_current_apl_task(&task_);
    saved_routes_ = lex_routes();
    install_session_routes();
  }
  void TearDown() override {
    lex_routes() = saved_routes_;
    set_current_apl_task(nullptr);
    TemporaryDirectoryTest::TearDown();
  }

  // Runs the lines, each with a fresh budget; answers the output.
  std::string type(WsSession& s, std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) {
      task_.rearm();
      out += s.type({l});
    }
    return out;
  }

  // The workspace file of `source` as saved, and where its overlay lies
  // in it (the object's first byte) and how long it is.
  Bytes saved(const Source& source, std::size_t& at, std::size_t& size) {
    WsSession s(task_, kWsBytes);
    for (const std::string& line : source.build) s.type({line});
    s.type({"KEEP←'MINE'", "∇Z←MY X", "Z←X", "∇", "ZZR←0", std::string(")WSID ") + source.name, ")SAVE"});
    Bytes b = read_file(dir_ / (std::string(source.name) + ".aws"));
    const std::string notice = "ZEMA OBJECT OVERLAY";
    const auto it = std::search(b.begin(), b.end(), notice.begin(), notice.end());
    EXPECT_NE(it, b.end()) << source.name;
    at = static_cast<std::size_t>(it - b.begin()) - 40;
    std::uint32_t w = 0;
    std::memcpy(&w, b.data() + at + 4, 4);
    size = w;
    EXPECT_EQ(std::search(it + 1, b.end(), notice.begin(), notice.end()), b.end()) << "one overlay in " << source.name;
    return b;
  }

  // The rows of a displayed matrix of names, trailing blanks dropped.
  static std::vector<std::string> rows(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(at, end - at);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (!row.empty()) out.push_back(row);
      at = end + 1;
    }
    return out;
  }

  // The entries of the symbol table past the system variables', byte for
  // byte.
  static Bytes user_symbols(WsSession& s) {
    const std::uint32_t from = kSymtabStart + kSymtabEntrySize * kSymtabFixed;
    const std::uint32_t to = kSymtabStart + kSymtabEntrySize * symtab_entries(s.ws());
    return Bytes(s.ws() + from, s.ws() + to);
  }

  // What every name shows: the lists of names, each variable displayed,
  // each function listed.
  std::string shown(WsSession& s) {
    std::string out = type(s, {"⎕NL 2 3 4"});
    for (const std::string& v : rows(type(s, {"⎕NL 2"}))) out += type(s, {v, ")DISPLAY " + v});
    for (const std::string& f : rows(type(s, {"⎕NL 3 4"}))) out += type(s, {"⎕CR '" + f + "'", "⎕STOP '" + f + "'"});
    return out;
  }

  // Each name of `names` used as what it is now: a variable displayed, a
  // function listed and called in every valence, an operator with
  // operands; answers the output, or sets `undefined` for a name without
  // an object.
  std::string use(WsSession& s, const std::vector<std::string>& names, bool& undefined) {
    std::string out;
    for (const std::string& n : names) {
      const std::string kind = type(s, {"⎕NC '" + n + "'"});
      if (kind == "2\n") {
        out += type(s, {n, ")DISPLAY " + n, "⍴" + n, "≡" + n});
      } else if (kind == "3\n" || kind == "4\n") {
        out += type(s, {"⎕CR '" + n + "'", "⎕STOP '" + n + "'", n, n + " 3", "2 " + n + " 3", "+" + n + " 3",
                        "2 +" + n + "× 3", "(⍳2) -" + n + "⌈ 4 5", ")SIC"});
      } else {
        undefined = true;
        out += "not defined: " + n + " (" + kind + ")\n";
      }
    }
    return out;
  }

  // In a child process: loads the damaged file and uses its overlay; the
  // exit status says how it went (Outcome), a signal that it crashed.
  [[noreturn]] void run_case(const Bytes& file, const std::string& what) {
    what_ = what;
    alarm(60);
    int code = kUnexpected;
    try {
      code = load_and_unpack(file);
    } catch (const TaskEnded&) {
      // A damaged line asked for input (⎕ or ⍞) and the test session has
      // none: the session ends, as at the end of any input.
      code = kUnpackedAndUsed;
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
  }

  static bool system_error(const std::string& out) {
    return out.find("SYSTEM ERROR") != std::string::npos || out.find("integrity check failed") != std::string::npos;
  }

  int load_and_unpack(const Bytes& file) {
    WsSession s(task_, kWsBytes);
    write_file(dir_ / "BAD.aws", file);
    std::filesystem::remove(dir_ / "AGAIN.aws");
    std::string out = type(s, {")LOAD BAD"});
    if (system_error(out)) return report(kSystemError, out);
    if (out.rfind("SAVED ", 0) != 0) return kLoadRefused;
    out += type(s, {"9 ⎕CONF 1", "3 ⎕OV O", "⍴3 ⎕OV O"});
    const Bytes symbols = user_symbols(s);
    const std::string before = shown(s);
    const std::string unpacked = type(s, {"ZZR←2 ⎕OV O"});
    out += unpacked;
    if (system_error(out)) return report(kSystemError, out);
    if (!unpacked.empty()) {
      // Refused: every name as it was.
      if (user_symbols(s) != symbols) return report(kWorkspaceChanged, out + "\nsymbol table changed");
      const std::string after = shown(s);
      if (after != before) return report(kWorkspaceChanged, out + "\nbefore:\n" + before + "\nafter:\n" + after);
      out += type(s, {"KEEP", "MY 3", ")WSID AGAIN", ")SAVE"});
      if (system_error(out)) return report(kSystemError, out);
      return kOverlayRefused;
    }
    const std::vector<std::string> defined = rows(type(s, {"ZZR"}));
    bool undefined = false;
    out += use(s, defined, undefined);
    if (undefined) return report(kReportedUndefined, out);
    out += shown(s);
    const std::string save = type(s, {")WSID AGAIN", ")SAVE"});
    out += save;
    if (system_error(out)) return report(kSystemError, out);
    if (save.find("NOT SAVED") != std::string::npos) return report(kSaveRefused, out);
    const std::string again = type(s, {")LOAD AGAIN"});
    if (again.rfind("SAVED ", 0) != 0) return report(kSaveRefused, out + again);
    out += type(s, {"9 ⎕CONF 1"});
    out += shown(s);
    // Unpacked once more, locked, over what the first unpacking defined.
    const std::string locked = type(s, {"ZZR←1 ⎕OV O"});
    out += locked;
    if (locked.empty()) {
      out += use(s, rows(type(s, {"ZZR"})), undefined);
      if (undefined) return report(kReportedUndefined, out);
    }
    out += shown(s);
    out += type(s, {")ERASE O", "⎕NL 2 3 4", ")SAVE", ")LOAD AGAIN", "⎕NL 2 3 4"});
    if (system_error(out)) return report(kSystemError, out);
    return kUnpackedAndUsed;
  }

  int report(int code, const std::string& out) {
    // The output's end, where the fault shows.
    const std::string shown = out.size() > 3000 ? "…" + out.substr(out.size() - 3000) : out;
    std::fprintf(stderr, "---- %s %s\n%s\n", outcome_text(code), what_.c_str(), shown.c_str());
    return code;
  }

  struct Tally {
    int ran = 0, load_refused = 0, refused = 0, unpacked = 0;
    std::vector<std::string> faults;
  };

  // Runs one damaged file; adds its outcome to the tally.
  void try_case(const Bytes& file, const std::string& what, Tally& t) {
    ++t.ran;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) run_case(file, what);
    if (pid < 0) {
      t.faults.push_back(what + ": fork failed");
      return;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
      t.faults.push_back(what + ": wait failed");
      return;
    }
    if (WIFSIGNALED(status)) {
      t.faults.push_back(what + ": " +
                         (WTERMSIG(status) == SIGALRM ? std::string("hang")
                                                      : "crash, signal " + std::to_string(WTERMSIG(status))));
      return;
    }
    switch (const int code = WEXITSTATUS(status)) {
      case kLoadRefused: ++t.load_refused; break;
      case kOverlayRefused: ++t.refused; break;
      case kUnpackedAndUsed: ++t.unpacked; break;
      default: t.faults.push_back(what + ": " + outcome_text(code));
    }
  }

  // The damaged values of a byte: its complement, 0x00, 0xFF, one more
  // and one less, each once and none the byte itself.
  static std::vector<std::uint8_t> damaged_values(std::uint8_t was) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t v : {static_cast<std::uint8_t>(was ^ 0xFF), std::uint8_t{0x00}, std::uint8_t{0xFF},
                           static_cast<std::uint8_t>(was + 1), static_cast<std::uint8_t>(was - 1)})
      if (v != was && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    return out;
  }

  static std::string hex(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zX", n);
    return text;
  }

  // Damages the overlay of each source, byte by byte (every byte in the
  // campaign; else `sample` seeded bytes per source and the byte of the
  // reproduction); fails with the list of faults.
  void run(int sample) {
    const bool whole = test::fuzz_campaign();
    const char* only = std::getenv("ZEMA_OVERLAY_FUZZ_CASE");
    int shard = 0, shards = 1;
    if (const char* v = std::getenv("ZEMA_OVERLAY_FUZZ_SHARD"))
      if (std::sscanf(v, "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 || shard >= shards) shards = 1;
    Tally t;
    int number = 0;
    for (const Source& source : kSources) {
      std::size_t at = 0, size = 0;
      const Bytes good = saved(source, at, size);
      ASSERT_GT(size, 88u) << source.name;
      std::vector<std::size_t> places;
      if (whole || only != nullptr) {
        for (std::size_t i = 0; i < size; ++i) places.push_back(i);
      } else {
        std::mt19937 pick(9800);
        for (int k = 0; k < sample; ++k) places.push_back(pick() % size);
        if (std::string(source.name) == "REPRO") places.push_back(113);
      }
      for (std::size_t i : places) {
        for (std::uint8_t v : damaged_values(good[at + i])) {
          const std::string what = std::string(source.name) + " byte " + hex(i) + " = " + hex(v);
          if (number++ % shards != shard) continue;
          Bytes b = good;
          b[at + i] = v;
          if (only != nullptr) {
            // One case, in a child as in the campaign, then in this
            // process (for a debugger).
            if (what == only) {
              try_case(b, what, t);
              what_ = what;
              std::printf("outcome %d\n", load_and_unpack(b));
            }
            continue;
          }
          try_case(b, what, t);
        }
      }
    }
    std::string all;
    for (const std::string& f : t.faults) all += f + "\n";
    EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " of " << t.ran << " damaged overlays fault:\n" << all;
    std::printf("%d damaged overlays: %d refused by the loader, %d refused by ⎕OV, %d unpacked and used, %zu faults\n",
                t.ran, t.load_refused, t.refused, t.unpacked, t.faults.size());
  }

  BudgetTask task_;
  LexRoutes saved_routes_;
  std::string what_;
};

// The undamaged overlays unpack, and everything they define is used,
// saved and loaded back, without a fault (the harness itself is sound).
TEST_F(OverlayDamage, SoundOverlaysUnpackAndRun) {
  for (const Source& source : kSources) {
    std::size_t at = 0, size = 0;
    const Bytes good = saved(source, at, size);
    Tally t;
    try_case(good, std::string(source.name) + " undamaged", t);
    EXPECT_TRUE(t.faults.empty()) << t.faults.front();
    EXPECT_EQ(t.unpacked, 1) << source.name;
  }
}

// Each byte of each overlay damaged with each value (a seeded sample in
// the default run).
TEST_F(OverlayDamage, EveryByteDamaged) { run(6); }

}  // namespace
}  // namespace overlay_damage_test
}  // namespace zema
