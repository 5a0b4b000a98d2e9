// Generators over the evaluation of text (⍎, ⎕EA, ⎕EC):
//
// EvaluationPaths.EntryErrorsAfterErrors: ⎕EC, ⍎, ⎕EA (its right
// argument and its left) and 2 ⎕TF, directly, nested in one another and
// from a function's line, of every kind of text that fails or stops while
// it is read (definition openers and editor requests, class headers,
// unbalanced brackets, system commands, control keywords, misspelt numbers
// and names), each after every kind of earlier error (DOMAIN, VALUE,
// SYNTAX, INDEX, LENGTH, RANK, ⎕ES, an entry error, one caught by ⎕EC,
// ⎕EA or :Try, one left suspended in a function), at the immediate level
// and with a function suspended; EntryErrorsInRandomSessions, the same
// pieces in random order in longer sessions. After every line the
// workspace keeps its invariants and no line says SYSTEM ERROR; no ∇
// definition is left open; after each case a new error is reported as
// usual.
//
// ObjectPaths.ObjectsLeaveStatements: values that hold new objects
// (instances of an APL class, made by ⎕NEW, a function, ⎕CLONE; objects
// of the test's external architecture, made by ⎕NEW, a property, ⎕EVAL,
// ⎕CLONE) leave a finished statement for its caller by every route: the
// value itself, ⎕EC's third item or its whole result, ⍎, ⎕EA's right and
// left argument, a function's result and a function that returns ⍎'s,
// ⎕EC's or ⎕EA's value, ⎕EC inside ⎕EC, a class property's expression,
// an assignment inside 2 ⎕TF's or ⎕EC's expression, an item picked out of
// a temporary that holds the only reference (by brackets, ⊃, ↑, pick,
// squad, each), a temporary left argument whose items the result takes or
// the property of a temporary instance that holds the value;
// kept in a name or dropped at once. A model counts the objects the names and properties
// hold; after every line the pool holds exactly those, ⍴⎕INSTANCES gives
// their count, every kept reference names a live object, every count is
// exactly the references kept, and no object lives that nothing refers to.
// (A ⎕WI callback's value is dropped as these are: the transcript
// wi_callback_objects.)
//
// The default run takes a fixed sample of each (every so many cases of
// the first, a few random sessions of the same pieces, a few rounds of the
// second); the whole campaigns run under the label fuzz: every case, and
// thousands of sessions and rounds (ZEMA_EVAL_ENTRY_CASES=N,
// ZEMA_EVAL_ENTRY_SESSIONS=N and ZEMA_EVAL_OBJECT_ROUNDS=N set their
// sizes; ZEMA_EVAL_SHOW=1 prints each line and its output, =2 the lines
// alone).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "interpreter/workspace/invariants.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace evaluation_paths_test {
namespace {

bool show() {
  const char* v = std::getenv("ZEMA_EVAL_SHOW");
  return v != nullptr && *v == '1';
}

// `text` with each quote doubled: its form inside a quoted string.
std::string quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// `form` with every Q replaced by `text` quoted once, and every QQ by
// `text` quoted twice (inside a string inside a string).
std::string fill(const std::string& form, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form.compare(i, 2, "QQ") == 0) {
      out += quoted(quoted(text));
      ++i;
    } else if (form[i] == 'Q') {
      out += quoted(text);
    } else {
      out += form[i];
    }
  }
  return out;
}

// The first line of `out` without its trailing blanks.
std::string head(const std::string& out) {
  std::string l = test::first_line(out);
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return l;
}

class EvaluationPaths : public test::WsSessionTest {
 protected:
  EvaluationPaths() : WsSessionTest("zema_evaluation_paths") {}

  // Runs one line in `s`; checks that it said no SYSTEM ERROR and that the
  // workspace keeps its invariants after it. Answers the output.
  std::string line(test::WsSession& s, const std::string& text, const std::string& context) {
    const std::string out = s.type({text});
    if (show()) std::printf("      %s\n%s", text.c_str(), out.c_str());
    if (const char* v = std::getenv("ZEMA_EVAL_SHOW"); v != nullptr && *v == '2') std::printf("%s\n", text.c_str());
    EXPECT_EQ(out.find("SYSTEM ERROR"), std::string::npos) << context << "\n  line: " << text << "\n" << out;
    const WorkspaceBreak b = workspace_broken(s.ws());
    EXPECT_EQ(b.number, 0) << context << "\n  line: " << text << "\n  broken: " << b.prefix << b.number << " at "
                           << b.at << ": " << b.sentence;
    return out;
  }

  // The functions the entry-error cases call.
  void define_helpers(test::WsSession& s) {
    for (const char* l : {"⎕FX 'FAIL' '1÷0'", "⎕FX 'ESF' '''HERS'' ⎕ES 5 4'",
                          "⎕FX 'TRYF' ':Try' '1÷0' ':CatchAll' 'X←0' ':EndTry'", "⎕FX 'R←EVAL T' 'R←⎕EC T'"})
      line(s, l, "defining the helpers");
  }
};

// ---- entry errors after errors ---------------------------------------------------------------

// The earlier errors: lines run before the case.
struct Earlier {
  const char* name;
  std::vector<std::string> lines;
};
const std::vector<Earlier>& earlier_errors() {
  static const std::vector<Earlier> list = {
      {"none", {}},
      {"DOMAIN", {"1÷0"}},
      {"VALUE", {"NOSUCHNAME"}},
      {"SYNTAX while read", {"(1 2"}},
      {"SYNTAX", {"1 2 3 ⍴"}},
      {"INDEX", {"(⍳3)[5]"}},
      {"LENGTH", {"1 2+1 2 3"}},
      {"⎕ES", {"'MINE' ⎕ES 5 4"}},
      {"⎕ES in a function", {"ESF"}},
      {"DEFN under ⍎", {"⍎'∇'"}},
      {"entry error under ⎕EC", {"X←⎕EC '∇'"}},
      {"caught by ⎕EC", {"X←⎕EC '1÷0'"}},
      {"caught by ⎕EA", {"X←'0' ⎕EA '1÷0'"}},
      {"caught by :Try", {"TRYF"}},
      {"in a function under ⎕EC", {"X←⎕EC 'FAIL'"}},
      {"suspended in a function", {"FAIL"}},
      {"read by ⎕EM", {"1÷0", "X←⎕EM"}},
  };
  return list;
}

// Texts that fail, or stop, while they are read.
const std::vector<std::string>& refused_texts() {
  static const std::vector<std::string> list = {
      "∇",         "∇R←",        "∇R←F X;",     "∇∇",        "∇F[",      "∇R←A B C D", "∇F",
      "∇C:NOPARENT {", "∇⎕IO {",  "∇C {",        "(1 2",      "1 2)",     "[1",         "A[1",
      "1]",        "{",          "}",           ")FOO",      ")WSID",    ")SI",        ":If 1",
      ":Else",     ":EndIf",     ":For",        "L:",        "⍝",        "1..2",       "1e",
      "¯",         "⎕NOSUCH",    "'abc",        "1÷0",      "∇F[⎕]",    "∇F[2]1+1",   "∇F[⎕]2",
      "∇FAIL[",    "∇FAIL[⎕]",   "∇FAIL[1]1÷0", "∇EVAL[0]",
  };
  return list;
}

// How the text is evaluated: Q is the text quoted, QQ quoted twice.
const std::vector<std::string>& evaluation_forms() {
  static const std::vector<std::string> list = {
      "⎕EC 'Q'",          "X←⎕EC 'Q'",        "⍎'Q'",         "'0' ⎕EA 'Q'",           "'Q' ⎕EA '1÷0'",
      "⎕EC '⍎''QQ'''",    "⎕EC '⎕EC ''QQ'''", "X←⍎'⎕EC ''QQ'''", "'0' ⎕EA '⎕EC ''QQ'''", "EVAL 'Q'",
      "⎕FX 'CASE' '⎕EC ''QQ''' ⋄ CASE", "X←2 ⎕TF 'Q'",
  };
  return list;
}

TEST_F(EvaluationPaths, EntryErrorsAfterErrors) {
  const auto& errors = earlier_errors();
  const auto& texts = refused_texts();
  const auto& forms = evaluation_forms();
  const std::size_t per_context = errors.size() * texts.size() * forms.size();
  const std::size_t all = 2 * per_context;
  // The sample: a fixed stride through the whole product.
  const int asked = test::campaign_rounds("ZEMA_EVAL_ENTRY_CASES", 1200, static_cast<int>(all));
  const std::size_t stride = std::max<std::size_t>(1, all / static_cast<std::size_t>(asked));
  std::size_t cases = 0;
  for (std::size_t suspended = 0; suspended < 2; ++suspended) {
    for (std::size_t e = 0; e < errors.size(); ++e) {
      // A session per earlier error and context: the cases run one after
      // another in it, each leaving what it leaves for the next.
      std::unique_ptr<test::WsSession> s;
      for (std::size_t k = 0; k < texts.size() * forms.size(); ++k) {
        const std::size_t index = suspended * per_context + e * texts.size() * forms.size() + k;
        if (index % stride != 0) continue;
        if (!s) {
          s = std::make_unique<test::WsSession>(task_, 1u << 20);
          define_helpers(*s);
        }
        const std::string& text = texts[k / forms.size()];
        const std::string form_line = fill(forms[k % forms.size()], text);
        const std::string context = std::string(suspended ? "suspended, " : "") + "after " + errors[e].name +
                                    ": " + form_line;
        if (suspended) line(*s, "FAIL", context);
        for (const std::string& l : errors[e].lines) line(*s, l, context);
        line(*s, form_line, context);
        // Evaluated text leaves no ∇ definition open; a class definition
        // it opened is closed.
        EXPECT_FALSE(state_has(st::Defining, s->ws())) << context << ": a definition is left open";
        if (rd32(s->ws(), hdr::ClassDefining) != 0) line(*s, "}", context);
        if (state_has(st::Defining, s->ws())) line(*s, "∇", context);
        // A new error is reported as usual, and ⎕EC takes one.
        EXPECT_EQ(head(line(*s, "1÷0", context)), "DOMAIN ERROR") << context;
        EXPECT_EQ(head(line(*s, "⎕EC '1÷0'", context)), " 0  5 4  DOMAIN ERROR") << context;
        line(*s, ")RESET", context);
        ++cases;
        if (HasFailure()) return;
      }
    }
  }
  std::printf("%zu cases of %zu\n", cases, all);
}

// The same texts, forms and earlier errors in random order within longer
// sessions: suspensions pile up and are cleared one at a time, errors
// follow errors with no line between, definitions are fixed and run.
TEST_F(EvaluationPaths, EntryErrorsInRandomSessions) {
  const auto& errors = earlier_errors();
  const auto& texts = refused_texts();
  const auto& forms = evaluation_forms();
  const int rounds = test::campaign_rounds("ZEMA_EVAL_ENTRY_SESSIONS", 40, 4000);
  constexpr int kSteps = 30;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    std::mt19937 rng(static_cast<unsigned>(round) * 104729u + 7u);
    test::WsSession s(task_, 1u << 20);
    define_helpers(s);
    const std::string context = "session " + std::to_string(round);
    for (int step = 0; step < kSteps && !HasFailure(); ++step) {
      switch (rng() % 8) {
        case 0:
        case 1:
          for (const std::string& l : errors[rng() % errors.size()].lines) line(s, l, context);
          break;
        case 2: line(s, rng() % 2 ? "→" : ")SIC", context); break;
        case 3: {
          // A function whose line is a case (not the form that fixes
          // CASE itself, which would then call itself without end).
          std::string form = forms[rng() % forms.size()];
          if (form.find("CASE") != std::string::npos) form = forms[0];
          line(s, "⎕FX 'CASE' '" + quoted(fill(form, texts[rng() % texts.size()])) + "'", context);
          line(s, "CASE", context);
          break;
        }
        default: line(s, fill(forms[rng() % forms.size()], texts[rng() % texts.size()]), context); break;
      }
      EXPECT_FALSE(state_has(st::Defining, s.ws())) << context << ": a definition is left open";
      if (rd32(s.ws(), hdr::ClassDefining) != 0) line(s, "}", context);
      if (state_has(st::Defining, s.ws())) line(s, "∇", context);
    }
    EXPECT_EQ(head(line(s, "1÷0", context)), "DOMAIN ERROR") << context;
    EXPECT_EQ(head(line(s, "⎕EC '1÷0'", context)), " 0  5 4  DOMAIN ERROR") << context;
  }
  std::printf("%d sessions of %d steps\n", rounds, kSteps);
}

// ---- objects leaving statements ---------------------------------------------------------------

// An expression that makes new objects: its text, how many, and whether
// they are objects of the test's external architecture (fixture.so, whose
// O.Child and ⎕EVAL 11 answer a reference to a new object) rather than
// instances of V.
struct Maker {
  const char* text;
  int made;
  bool external = false;
};
const std::vector<Maker>& makers() {
  static const std::vector<Maker> list = {
      {"⎕NEW V", 1},
      {"(⎕NEW V) 5", 1},
      {"MAKE", 1},
      {"MAKE2", 1},
      {"I.⎕CLONE 1", 1},
      {"I.⎕CLONE 2", 2},
      {"⊂⎕NEW V", 1},
      {"2⍴⎕NEW V", 1},
      {"(⎕NEW V)(⎕NEW V)", 2},
      {"⍎'⎕NEW V'", 1},
      {"3⊃⎕EC '⎕NEW V'", 1},
      {"'0' ⎕EA 'MAKE'", 1},
      {"1⊃(⎕NEW V) 'x'", 1},
      {"⎕NEW¨V V", 2},
      {"⌽I.⎕CLONE 2", 2},
      {"'fixture.so' ⎕NEW 'x'", 1, true},
      {"O.Child", 1, true},
      {"O.⎕CLONE 2", 2, true},
      {"'fixture.so' ⎕EVAL 11", 1, true},
  };
  return list;
}

// Routes by which the maker's value leaves a statement: M is the maker,
// Q the maker quoted, QQ quoted twice. `kept` routes assign it to N<k>.
// A kept route whose form holds K assigns N<k> itself (K is k), inside
// the text it evaluates.
struct Route {
  const char* form;
  bool kept;
};
const std::vector<Route>& routes() {
  static const std::vector<Route> list = {
      {"M", true},
      {"3⊃⎕EC 'Q'", true},
      {"⎕EC 'Q'", true},
      {"⍎'Q'", true},
      {"'0' ⎕EA 'Q'", true},
      {"'Q' ⎕EA '1÷0'", true},
      {"RUN 'Q'", true},
      {"RUNEC 'Q'", true},
      {"RUNEA 'Q'", true},
      {"3⊃3⊃⎕EC '⎕EC ''QQ'''", true},
      {"⍎'3⊃⎕EC ''QQ'''", true},
      {"3⊃⎕EC '⍎''QQ'''", true},
      {"(,⊂M)[1]", true},
      {"⊃,⊂M", true},
      {"↑,⊂M", true},
      {"1↑,⊂M", true},
      {"1⊃,⊂M", true},
      {"1⌷,⊂M", true},
      {"⊂¨,⊂M", true},
      {"(,⊂M)[1]~0", true},
      {"(⊂M),⊂0", true},
      {"(M),⍬", true},
      {"(HOLD M).c", true},
      {"⍴M", false},
      {"⍴⎕EC 'Q'", false},
      {"⍴⍎'Q'", false},
      {"⍴'0' ⎕EA 'Q'", false},
      {"⍴RUNEC 'Q'", false},
      {"1↓⎕EC 'Q'", false},
      {"⎕EC 'Q'", false},
      {"⍎'Q'", false},
      {"X←2 ⎕TF 'NK←Q'", true},
      {"⎕EC 'NK←Q'", true},
  };
  return list;
}

// The first routes, up to here, all keep the value.
constexpr std::size_t kKeptRoutes = 23;

// `form` with M replaced by the maker's text, Q by it quoted and QQ by it
// quoted twice.
std::string expand(const std::string& form, const std::string& maker) {
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'M') {
      out += maker;
    } else if (form.compare(i, 2, "QQ") == 0) {
      out += quoted(quoted(maker));
      ++i;
    } else if (form[i] == 'Q') {
      out += quoted(maker);
    } else {
      out += form[i];
    }
  }
  return out;
}

// The pool's live instances of V (APL instances) and objects of other
// architectures, and how many of either have a count of 0 (nothing
// refers to them).
struct Census {
  int apl = 0;
  int external = 0;
  int unreferenced = 0;
};
Census census(Ws ws) {
  Census c;
  const std::uint32_t p = object_pool(ws);
  if (p == 0) return c;
  const std::uint32_t cap = rd32(ws, p + pool::Capacity);
  for (std::uint32_t s = 1; s < cap; ++s) {
    const std::uint32_t off = find_object_instance(s, ws);
    if (off == 0 || rd8(ws, off + obj::Type) != ET_INSTANCE) continue;
    ++(rd8(ws, off + pobj::Arch) == 0 ? c.apl : c.external);
    if (rd32(ws, off + pobj::RefCount) == 0) ++c.unreferenced;
  }
  return c;
}

// Whether every reference the name holds is null or to a live object (a
// lost object shows in the census: a reference to a freed one is made
// null as the value is kept).
bool references_live(const std::string& name, Ws ws) {
  const std::uint32_t e = test::symbol_entry(name, ws);
  if (e == 0) return true;
  const std::uint32_t v = rd32(ws, e + sym::Value);
  if (v == 0 || (rd8(ws, e + sym::Type) & kSymTypeMask) != SYM_VAR) return true;
  bool live = true;
  each_reference_word(v, ws, [&](std::uint32_t word) {
    const std::uint32_t s = rd32(ws, word);
    if (s != 0 && !object_slot_live(s, ws)) live = false;
  });
  return live;
}

// The test's external architecture loaded by its full path, then found
// by its name.
class ObjectPaths : public EvaluationPaths {
 protected:
  void SetUp() override {
    EvaluationPaths::SetUp();
    library_ = ::dlopen(ZEMA_ZEMAOBJ_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (library_) ::dlclose(library_);
    EvaluationPaths::TearDown();
  }
  void* library_ = nullptr;
};

TEST_F(ObjectPaths, ObjectsLeaveStatements) {
  const int rounds = test::campaign_rounds("ZEMA_EVAL_OBJECT_ROUNDS", 200, 20000);
  constexpr int kNames = 4;
  constexpr int kSteps = 24;
  int lines_run = 0;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    std::mt19937 rng(static_cast<unsigned>(round) * 7919u + 11u);
    test::WsSession s(task_, 1u << 20);
    for (const char* l : {"∇V {", "p←1", "}", "⎕FX 'Z←MAKE' 'Z←⎕NEW V'", "⎕FX 'Z←MAKE2' 'Z←(⎕NEW V) ''x'''",
                          "⎕FX 'Z←RUN T' 'Z←⍎T'", "⎕FX 'Z←RUNEC T' 'Z←3⊃⎕EC T'", "⎕FX 'Z←RUNEA T' 'Z←''0'' ⎕EA T'",
                          "∇H {", "c←0", "}", "⎕FX 'Z←HOLD A' 'Z←⎕NEW H' 'Z.c←A'",
                          "I←⎕NEW V", "O←'fixture.so' ⎕NEW 'x'",
                          // The library refuses to clone the object it numbers 900 (its
                          // numbers run on from round to round): another one then.
                          "O←(1+0=↑⎕EC 'O.⎕CLONE 1')⊃O ('fixture.so' ⎕NEW 'x')"})
      line(s, l, "setting up");
    // Each maker's value is a group of new objects; names and class
    // properties hold groups (a name copied from a property holds the
    // property's group). Those of groups held by anything live, and I
    // and O.
    std::vector<Maker> group_of;        // the maker of each group
    std::vector<int> held(kNames, -1);  // the group each name N<k> holds
    std::vector<int> in_classes;        // the group each class W<n> holds (-1: erased)
    auto expected = [&](bool external) {
      std::vector<bool> kept(group_of.size(), false);
      for (int g : held)
        if (g >= 0) kept[static_cast<std::size_t>(g)] = true;
      for (int g : in_classes)
        if (g >= 0) kept[static_cast<std::size_t>(g)] = true;
      int n = 1;
      for (std::size_t g = 0; g < group_of.size(); ++g)
        if (kept[g] && group_of[g].external == external) n += group_of[g].made;
      return n;
    };
    for (int step = 0; step < kSteps && !HasFailure(); ++step) {
      const Maker& m = makers()[rng() % makers().size()];
      const int group = static_cast<int>(group_of.size());
      group_of.push_back(m);
      const std::uint32_t pick = rng() % (routes().size() + 3);
      std::string context;
      if (pick >= routes().size()) {
        // A class whose property's expression is one of the kept routes:
        // the class holds the objects, a name copies them.
        const std::string expr = expand(routes()[rng() % kKeptRoutes].form, m.text);
        const std::string cls = "W" + std::to_string(in_classes.size());
        const int k = static_cast<int>(rng() % kNames);
        context = "round " + std::to_string(round) + ": class " + cls + " property c←" + expr;
        line(s, "∇" + cls + " {", context);
        line(s, "c←" + expr, context);
        line(s, "}", context);
        in_classes.push_back(group);
        line(s, "N" + std::to_string(k) + "←" + cls + ".c", context);
        held[static_cast<std::size_t>(k)] = group;
      } else {
        const Route& r = routes()[pick];
        const int k = static_cast<int>(rng() % kNames);
        std::string form = r.form;
        const bool names_itself = form.find('K') != std::string::npos;
        if (names_itself) form.replace(form.find('K'), 1, std::to_string(k));
        const std::string expr = expand(form, m.text);
        const std::string text = r.kept && !names_itself ? "N" + std::to_string(k) + "←" + expr : expr;
        context = "round " + std::to_string(round) + ": " + text;
        line(s, text, context);
        if (r.kept) held[static_cast<std::size_t>(k)] = group;
      }
      ++lines_run;
      // At times a name is dropped, or a class erased with what it holds.
      if (rng() % 6 == 0) {
        const int k = static_cast<int>(rng() % kNames);
        line(s, "N" + std::to_string(k) + "←0", context);
        held[static_cast<std::size_t>(k)] = -1;
      }
      if (!in_classes.empty() && rng() % 8 == 0) {
        const std::size_t w = rng() % in_classes.size();
        if (in_classes[w] >= 0) line(s, "⎕EX 'W" + std::to_string(w) + "'", context);
        in_classes[w] = -1;
      }
      const Census c = census(s.ws());
      EXPECT_EQ(c.unreferenced, 0) << context << ": an object lives that nothing refers to";
      EXPECT_EQ(c.apl, expected(false)) << context;
      EXPECT_EQ(c.external, expected(true)) << context;
      EXPECT_TRUE(object_reference_counts_consistent(true, s.ws())) << context;
      for (int k = 0; k < kNames; ++k)
        EXPECT_TRUE(references_live("N" + std::to_string(k), s.ws())) << context << ": N" << k << " names a free slot";
      EXPECT_EQ(line(s, "⍴⎕INSTANCES 'V'", context), std::to_string(expected(false)) + "\n") << context;
    }
    // Every name and class dropped, nothing is left but I and O.
    for (int k = 0; k < kNames; ++k) line(s, "N" + std::to_string(k) + "←0", "clearing");
    for (std::size_t w = 0; w < in_classes.size(); ++w)
      if (in_classes[w] >= 0) line(s, "⎕EX 'W" + std::to_string(w) + "'", "clearing");
    const Census c = census(s.ws());
    EXPECT_EQ(c.apl, 1) << "round " << round << ": after every name and class went";
    EXPECT_EQ(c.external, 1) << "round " << round << ": after every name and class went";
  }
  std::printf("%d rounds, %d lines\n", rounds, lines_run);
}

}  // namespace
}  // namespace evaluation_paths_test
}  // namespace zema
