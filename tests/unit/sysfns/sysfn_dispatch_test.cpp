// The system-function dispatch: every one of the 164 ⎕ names reaches a
// handler or the error its form calls for, arguments are refused by the
// row's flags, and the handlers the program has give their results.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "files/directory_listing.h"
#include "host/charset.h"
#include "interpreter/engine/engine.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/engine/line.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/session/definition.h"
#include "interpreter/sysfns/dispatch.h"
#include "interpreter/sysfns/library_listing.h"
#include "interpreter/reader/tokeniser.h"
#include "tests/unit/support/test_arrays.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace sysfn_dispatch_test {
namespace {

using test::ArrayImage;
using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;

// ---- the forms as the names are listed by valence --------------------------------------

std::set<std::string> words(const char* list) {
  // Splits the list on white space; a name given twice still counts once in the membership tests
  // below.
  std::set<std::string> s;
  std::istringstream in(list);
  for (std::string w; in >> w;) s.insert(w);
  return s;
}

// Classes rows by number, not by name: rows 0 to 29, 89 to 96, 142 to 150, 161 to 163 and the
// extra rows are niladic. For example, row 90 is niladic and row 30 is not. Every other row must
// take arguments, which the tests check against system_function_takes_arguments and against flags
// 0x00 and 0x01.
bool listed_niladic(int n) {
  static const std::set<int> extra = {62, 67, 69, 70, 81, 82, 85, 105, 108, 109, 124, 129, 130, 134, 137, 153, 158, 159};
  return n <= 29 || extra.count(n) || (n >= 89 && n <= 96) || (n >= 142 && n <= 150) || (n >= 161 && n <= 163);
}
// Each row that takes arguments must be in exactly one of kMonadicOnly, kDyadicOnly and kBoth, or
// be ⎕DESC. The dispatch test adds the memberships and expects 1.
const std::set<std::string> kMonadicOnly = words(
    "⎕HC ⎕DL ⎕EX ⎕NC ⎕SVR ⎕SVQ ⎕ERX ⎕MOUNT ⎕CC ⎕EC ⎕AF ⎕NLOCK ⎕NREAD ⎕NSIZE ⎕NUNTIE ⎕DISPLAY ⎕VI ⎕FI ⎕UCS "
    "⎕FCSIZE ⎕FDELETE ⎕FDROP ⎕FHOLD ⎕FLIB ⎕FRDAC ⎕FRDCI ⎕FRDFI ⎕FREAD ⎕FSIZE ⎕FUNTIE ⎕IMPORT ⎕CLASS ⎕DF ⎕STATE "
    "⎕CLONE");
const std::set<std::string> kDyadicOnly = words(
    "⎕OV ⎕FMT ⎕CONF ⎕EA ⎕AT ⎕TF ⎕NAPPEND ⎕NCREATE ⎕NRENAME ⎕NREPLACE ⎕NRESIZE ⎕NTIE ⎕NWRITE ⎕FAPPEND ⎕FCREATE "
    "⎕FDUP ⎕FRENAME ⎕FREPLACE ⎕FRESIZE ⎕FSTAC ⎕FSTIE ⎕FTIE ⎕FWRITE ⎕TR ⎕IC ⎕EXPORT ⎕REPARENT ⎕RECLASS ⎕SETUP "
    "⎕EVAL ⎕CALL");
const std::set<std::string> kBoth = words(
    "⎕CR ⎕FX ⎕NL ⎕STOP ⎕TRACE ⎕SVO ⎕SVC ⎕SS ⎕DR ⎕ERS ⎕BOX ⎕DBR ⎕1421 ⎕EDIT ⎕ES ⎕HOST ⎕NERASE ⎕WI ⎕WE ⎕NA ⎕NTYPE "
    "⎕FERASE ⎕PFKEY ⎕SQL ⎕CHART ⎕LIB ⎕NEW ⎕INSTANCES ⎕GETCLASS");

// sfflags of the names that take arguments and are not 0x01. ⎕CALL takes
// references: its argument goes to the library with them as handles.
const std::map<std::string, int> kFlags = {
    {"⎕FX", 0x03},      {"⎕SS", 0x03},       {"⎕WI", 0x03},        {"⎕SQL", 0x03},      {"⎕IMPORT", 0x03},
    {"⎕SETUP", 0x03},   {"⎕CALL", 0x0B},     {"⎕NTYPE", 0x05},     {"⎕CHART", 0x07},    {"⎕EXPORT", 0x07},
    {"⎕WE", 0x09},      {"⎕CLASS", 0x09},    {"⎕INSTANCES", 0x09}, {"⎕DR", 0x0B},       {"⎕1421", 0x0B},
    {"⎕DISPLAY", 0x0B}, {"⎕NEW", 0x0B},      {"⎕FAPPEND", 0x15},   {"⎕FREPLACE", 0x15}, {"⎕FWRITE", 0x15},
    {"⎕REPARENT", 0x19}, {"⎕RECLASS", 0x19},
};

// The handlers the program has, by valence.
const std::set<std::string> kBuiltNiladic = words(
    "⎕LC ⎕TS ⎕AI ⎕UL ⎕ID ⎕WA ⎕AV ⎕TT ⎕A ⎕a ⎕B ⎕b ⎕C ⎕D ⎕I ⎕i ⎕L ⎕R ⎕T ⎕LER ⎕CL ⎕N ⎕y ⎕W ⎕M ⎕ET ⎕TC ⎕TCBEL "
    "⎕TCBS ⎕TCDEL ⎕TCESC ⎕TCFF ⎕TCLF ⎕TCNL ⎕TCNUL ⎕TCHT ⎕WSSIZE ⎕SYMB ⎕EM ⎕ERM ⎕SI ⎕TIME"
    " ⎕THIS ⎕NULL ⎕CLASSES ⎕BASE ⎕PARENT ⎕HANDLE ⎕OID ⎕DS ⎕CHILDREN ⎕CLASSNAME ⎕CLASSREF ⎕MEMBERS"
    " ⎕EV ⎕WSELF ⎕WARG ⎕EVA ⎕EVN ⎕EVT ⎕NERROR ⎕NNAMES ⎕NNUMS ⎕FERROR ⎕FNAMES ⎕FNUMS");
// A name in a built set counts once in `built` for each valence it is called with. A name listed
// here whose form does not exist would leave the total below the sum of the set sizes.
const std::set<std::string> kBuiltMonadic = words(
    "⎕HC ⎕DL ⎕MOUNT ⎕HOST ⎕ES ⎕ERS ⎕EC ⎕ERX ⎕CR ⎕EX ⎕FX ⎕NC ⎕NL ⎕NA ⎕STOP ⎕TRACE ⎕LIB ⎕PFKEY ⎕NEW"
    " ⎕CLASS ⎕INSTANCES ⎕DF ⎕STATE ⎕CLONE ⎕GETCLASS ⎕AF ⎕UCS ⎕WI ⎕WE"
    " ⎕NERASE ⎕NLOCK ⎕NREAD ⎕NSIZE ⎕NUNTIE ⎕NTYPE ⎕SS ⎕BOX ⎕DISPLAY ⎕VI ⎕FI ⎕DR"
    " ⎕FCSIZE ⎕FDELETE ⎕FDROP ⎕FERASE ⎕FHOLD ⎕FLIB ⎕FRDAC ⎕FRDCI ⎕FRDFI ⎕FREAD ⎕FSIZE ⎕FUNTIE ⎕SQL"
    " ⎕DBR ⎕1421 ⎕CC ⎕IMPORT ⎕SVO ⎕SVR ⎕SVC ⎕SVQ ⎕EDIT ⎕CHART");
// These are called with no object or class in a fresh workspace, so they expect DOMAIN ERROR,
// except ⎕THIS, ⎕NULL and ⎕CLASSES, which give a result.
const std::set<std::string> kClassFunctions = words(
    "⎕THIS ⎕NULL ⎕CLASSES ⎕BASE ⎕PARENT ⎕HANDLE ⎕OID ⎕DS ⎕CHILDREN ⎕CLASSNAME ⎕CLASSREF ⎕MEMBERS ⎕CLASS ⎕INSTANCES ⎕DF"
    " ⎕STATE ⎕CLONE ⎕GETCLASS ⎕REPARENT ⎕RECLASS");
// Paired with good_left: every name here is called with that left argument and with good_argument
// on the right.
const std::set<std::string> kBuiltDyadic =
    words("⎕HOST ⎕ES ⎕ERS ⎕EA ⎕CR ⎕FX ⎕NL ⎕AT ⎕TF ⎕NA ⎕FMT ⎕STOP ⎕TRACE ⎕PFKEY ⎕IC ⎕NEW ⎕INSTANCES ⎕REPARENT ⎕RECLASS ⎕WI ⎕WE"
          " ⎕NAPPEND ⎕NCREATE ⎕NERASE ⎕NRENAME ⎕NREPLACE ⎕NRESIZE ⎕NTIE ⎕NTYPE ⎕NWRITE ⎕SS ⎕BOX ⎕LIB ⎕TR ⎕DR ⎕OV ⎕1421"
          " ⎕FAPPEND ⎕FCREATE ⎕FDUP ⎕FERASE ⎕FRENAME ⎕FREPLACE ⎕FRESIZE ⎕FSTAC ⎕FSTIE ⎕FTIE ⎕FWRITE ⎕SQL"
          " ⎕DBR ⎕CONF ⎕SETUP ⎕EVAL ⎕CALL ⎕GETCLASS ⎕EXPORT ⎕SVO ⎕SVC ⎕EDIT ⎕CHART");
// What the native-file and component-file functions answer to the arguments 5 (and a left 5):
// tie 5 is not tied (FILE I/O ERROR), 5 is no name (DOMAIN ERROR), a
// scalar is no ⎕NLOCK argument (RANK ERROR); by valence, where not 0.
const std::map<std::string, std::pair<int, int>> kFileErrors = {
    {"⎕NAPPEND", {0, E_FILE_IO}}, {"⎕NCREATE", {0, E_DOMAIN}},   {"⎕NERASE", {E_DOMAIN, E_DOMAIN}},
    {"⎕NLOCK", {E_RANK, 0}},      {"⎕NREAD", {E_FILE_IO, 0}},    {"⎕NRENAME", {0, E_DOMAIN}},
    {"⎕NREPLACE", {0, E_FILE_IO}}, {"⎕NRESIZE", {0, E_FILE_IO}}, {"⎕NSIZE", {E_FILE_IO, 0}},
    {"⎕NTIE", {0, E_DOMAIN}},     {"⎕NTYPE", {E_FILE_IO, E_DOMAIN}}, {"⎕NWRITE", {0, E_FILE_IO}},
    // ⎕IMPORT and ⎕EXPORT: 5 is no file name (DOMAIN ERROR).
    {"⎕IMPORT", {E_DOMAIN, 0}},   {"⎕EXPORT", {0, E_DOMAIN}},
    // The component-file functions: tie 5 is not tied (FILE NOT IN
    // SYSTEM), 5 is no name and no component number is given (DOMAIN
    // ERROR), a scalar 5 is no access matrix (LENGTH ERROR).
    {"⎕FAPPEND", {0, E_FILE_NOT_IN_SYSTEM}}, {"⎕FCREATE", {0, E_DOMAIN}},  {"⎕FCSIZE", {E_DOMAIN, 0}},
    {"⎕FDELETE", {E_DOMAIN, 0}},  {"⎕FDUP", {0, E_DOMAIN}},
    {"⎕FERASE", {E_DOMAIN, E_DOMAIN}}, {"⎕FHOLD", {E_FILE_NOT_IN_SYSTEM, 0}}, {"⎕FRDAC", {E_FILE_NOT_IN_SYSTEM, 0}},
    {"⎕FRDCI", {E_DOMAIN, 0}},    {"⎕FRDFI", {E_FILE_NOT_IN_SYSTEM, 0}},    {"⎕FREAD", {E_DOMAIN, 0}},
    {"⎕FRENAME", {0, E_DOMAIN}},  {"⎕FREPLACE", {0, E_DOMAIN}},              {"⎕FRESIZE", {0, E_FILE_NOT_IN_SYSTEM}},
    {"⎕FSIZE", {E_FILE_NOT_IN_SYSTEM, 0}}, {"⎕FSTAC", {0, E_LENGTH}},       {"⎕FSTIE", {0, E_DOMAIN}},
    {"⎕FTIE", {0, E_DOMAIN}},     {"⎕FWRITE", {0, E_DOMAIN}},
};

// ---- calling a row ----------------------------------------------------------------------------

struct Outcome {
  // Stays 0 when the call gives a result; when an error is caught, `result` keeps its default 0.
  int error = 0;            // the ErrorCode raised, 0 for none
  std::uint32_t result = 0; // the result array
};

// Each helper builds a fresh workspace and puts one row's ⎕ name in its symbol table. It drives
// the engine's niladic, monadic or dyadic entry and checks the stack shape left behind. It reports
// either the result array or the APL error code.
class Dispatch : public ::testing::Test {
 protected:
  // ⎕NA fixes its declaration through the definition code's routes.
  void SetUp() override {
    install_definition_routes();
    // The library route answers the same directory for any library number and workspace, so ⎕LIB
    // lists a fixed path whatever its argument.
    set_library_routes(LibraryRoutes{[](std::uint32_t, Ws) { return std::string("/no/such/"); }, visit_directory});
  }
  // saved_routes_ is initialised when the fixture is built, before SetUp runs, so this puts the
  // lexer routes back as they were before the test.
  void TearDown() override { lex_routes() = saved_routes_; }
  LexRoutes saved_routes_ = lex_routes();
  CaptureTask task;
  // Declared after `task`, so it is built after it and destroyed before it; it makes `task`
  // current for the whole test.
  CurrentTask current{&task};

  // Enters the ⎕ name of row n in the symbol table; answers its token.
  static std::uint32_t symbol_of(int n, Ws ws) {
    // The name is converted to the internal character set and copied to kNameBuffer, the buffer
    // symfnd searches.
    const std::string name = utf8_to_internal(sysfn_row(n).name);
    std::memcpy(ws + kNameBuffer, name.data(), name.size());
    std::uint32_t free = 0, found = 0;
    // A nonzero answer from symfnd means the name is not yet in the table, so it is entered;
    // `free` is the slot symfnd left for syment.
    if (symfnd(free, found, static_cast<std::uint32_t>(name.size()), ws) != 0) {
      // A long name's object comes from the top of the free gap, as while
      // a line is tokenised, and then joins the heap.
      wr32(ws, hdr::TokenAreaLimit, rd32(ws, hdr::StackPointer));
      found = syment(free, static_cast<std::uint32_t>(name.size()), ws);
      fxnms(ws);
    }
    const std::uint32_t e = entry_of_table_offset(found);
    // The value is the row number times 4, for example 40 for row 10. The type depends on whether
    // the row takes arguments, the same rule the tokeniser test checks for typed names.
    wr32(ws, e + sym::Value, 4 * static_cast<std::uint32_t>(n));
    wr8(ws, e + sym::Type, system_function_takes_arguments(n) ? SYM_SYSFN : SYM_SYSFN0);
    return token_of_table_offset(found);
  }

  // Calls row n with the valence given by the arguments present, in a
  // workspace of its own.
  static Outcome call(int n, const std::optional<ArrayImage>& left, const std::optional<ArrayImage>& right,
                      int valence, const std::function<void(Ws, std::uint32_t)>& check = nullptr) {
    // A workspace for each call, so one row's side effects (tied files, erased names, offers)
    // never reach the next call.
    TestWorkspace tw;
    Ws ws = tw.ws();
    const std::uint32_t token = symbol_of(n, ws);
    Outcome out;
    try {
      if (valence == 0) {
        // Niladic path: the name goes into the token register, xnilfn must bind it, and the
        // register must then hold an owned value without the result flag and leave nothing on the
        // stack.
        set_token_register(StackEntry{TC_NILADIC, 0, token}, ws);
        EXPECT_EQ(xnilfn(ws), ES_BIND);
        const StackEntry r = token_register(ws);
        EXPECT_EQ(r.cls, kOwnsObject | TC_VALUE);
        EXPECT_FALSE(r.flags & kSeResult);
        EXPECT_TRUE(stack_is_empty(ws)) << "the call's entries are gone";
        out.result = r.value;
      } else {
        // Right argument first, then the function entry, then for a dyadic call the left argument
        // on top. Its class byte is rewritten to a left argument while keeping ownership.
        test::place(ws, *right);
        stack(StackEntry{TC_NAMEDFN, 0, token}, ws);
        if (valence == 2) {
          test::place(ws, *left);
          const std::uint32_t top = stack_entry_at(0, ws);
          wr8(ws, top, kOwnsObject | TC_LEFTARG);
        }
        const int state = valence == 1 ? do_xmnfn(ws) : do_xdyfn(ws);
        EXPECT_EQ(state, ES_FINISH_APPLICATION);
        // The result on top of left (or its placeholder), function, right.
        EXPECT_EQ(rd32(ws, hdr::Top) - 4 - rd32(ws, hdr::StackPointer), 4 * kStackEntrySize);
        const StackEntry r = load_entry(stack_entry_at(0, ws), ws);
        EXPECT_EQ(r.cls, kOwnsObject | TC_VALUE);
        EXPECT_TRUE(r.flags & kSeResult);
        out.result = r.value;
      }
      // The check runs here because the result address is only valid while this call's
      // TestWorkspace is alive.
      if (check) check(ws, out.result);
      EXPECT_EQ(check_integrity(ws), 0) << sysfn_row(n).name;
    } catch (const AplError& e) {
      out.error = e.code;
    }
    return out;
  }
  static Outcome call0(int n, const std::function<void(Ws, std::uint32_t)>& check = nullptr) {
    return call(n, std::nullopt, std::nullopt, 0, check);
  }
  static Outcome call1(int n, const ArrayImage& r, const std::function<void(Ws, std::uint32_t)>& check = nullptr) {
    return call(n, std::nullopt, r, 1, check);
  }
  static Outcome call2(int n, const ArrayImage& l, const ArrayImage& r,
                       const std::function<void(Ws, std::uint32_t)>& check = nullptr) {
    return call(n, l, r, 2, check);
  }
  // Exact match on the UTF-8 name. An unknown name records a test failure and answers row 0, so
  // the caller goes on with some row.
  static int number(const char* name) {
    for (int n = 0; n < kSystemFunctions; ++n)
      if (std::string(sysfn_row(n).name) == name) return n;
    ADD_FAILURE() << name;
    return 0;
  }
};

// A valid argument for the handlers the program has (any value for the rest).
ArrayImage good_argument(const std::string& name) {
  // Order matters: names handled explicitly return before the prefix rules below. For example, ⎕NC
  // and ⎕NL return here even though they start with ⎕N.
  if (name == "⎕HC") return test::int_scalar(99);
  if (name == "⎕DL") return test::int_scalar(0);
  if (name == "⎕MOUNT" || name == "⎕HOST" || name == "⎕EC" || name == "⎕EA" || name == "⎕CC")
    return test::char_vector("");
  if (name == "⎕DBR") return test::char_vector(" A  B ");
  if (name == "⎕ES" || name == "⎕ERS") return test::int_vector({});  // signals nothing
  if (name == "⎕CR" || name == "⎕EX" || name == "⎕NC" || name == "⎕AT" || name == "⎕EDIT")
    return test::char_vector("X");
  if (name == "⎕SVO" || name == "⎕SVR" || name == "⎕SVC") return test::char_vector("X");
  if (name == "⎕SVQ") return test::int_vector({});  // the processors making offers
  if (name == "⎕FX" || name == "⎕TF") return test::char_vector("");  // fixes nothing; no text
  if (name == "⎕NL") return test::int_scalar(2);
  if (name == "⎕IC") return test::char_array({0, 3}, "");  // a class without members
  if (name == "⎕NA") return test::char_vector("LIB|FN");
  if (name == "⎕LIB") return test::char_vector("/no/such/directory");
  if (name == "⎕PFKEY") return test::int_scalar(3);
  if (name == "⎕SS") return test::nested_vector({test::char_vector("abc"), test::char_vector("b")});
  if (name == "⎕VI" || name == "⎕FI") return test::char_vector("1 2");
  if (name == "⎕OV" || name == "⎕1421") return test::char_vector("X");  // packs nothing
  if (name == "⎕SQL") return test::char_vector("connections");
  // rfind with position 0 tests whether the name starts with the prefix. ⎕NEW is excluded and
  // falls through to the default 0, like ⎕FMT under the ⎕F rule.
  if (name.rfind("⎕N", 0) == 0 && name != "⎕NC" && name != "⎕NL" && name != "⎕NEW")
    return test::int_scalar(5);  // a tie, not tied
  if (name.rfind("⎕F", 0) == 0 && name != "⎕FX" && name != "⎕FMT" && name != "⎕FI")
    return test::int_scalar(5);  // a component-file tie, not tied
  // Niladic rows also reach this default, but call0 never uses the argument.
  return test::int_scalar(0);
}
// A valid left argument for the dyadic handlers the program has.
ArrayImage good_left(const std::string& name) {
  // The default left 5 below is the one whose answers kFileErrors lists in its second column for
  // the file functions.
  if (name == "⎕CR" || name == "⎕AT" || name == "⎕TF") return test::int_scalar(1);
  if (name == "⎕FX") return test::int_scalar(0);
  if (name == "⎕EDIT") return test::int_scalar(2);
  if (name == "⎕NL") return test::char_vector("A");
  if (name == "⎕NA") return test::char_vector("F");
  if (name == "⎕NEW") return test::char_vector("apl");
  if (name == "⎕FMT") return test::char_vector("I5");
  if (name == "⎕PFKEY") return test::char_vector("ls");
  if (name == "⎕IC") return test::char_vector("C");
  if (name == "⎕SS") return test::int_scalar(1);
  if (name == "⎕TR") return test::int_scalar(1);
  if (name == "⎕DR") return test::int_scalar(4);
  if (name == "⎕OV" || name == "⎕1421") return test::int_scalar(0);
  if (name == "⎕DBR") return test::char_vector(",");
  if (name == "⎕CONF") return test::int_scalar(3);  // an item that changes nothing
  if (name == "⎕SVC") return test::int_scalar(1);  // full access control
  return test::int_scalar(5);
}

// For every row and valence 0, 1 and 2, the outcome must match the form the lists give. It must be
// a refusal error where no form exists, a result or a known error where a handler exists, or NONCE
// ERROR where the form has no handler.
TEST_F(Dispatch, EveryRowReachesItsHandlerOrItsError) {
  int built = 0;
  for (int n = 0; n < kSystemFunctions; ++n) {
    const std::string name = sysfn_row(n).name;
    const bool niladic = listed_niladic(n);
    EXPECT_EQ(niladic, !system_function_takes_arguments(n)) << name;
    // The bool adds as 0 or 1, so a row in two lists, or in none, sums to other than 1.
    EXPECT_EQ(niladic + kMonadicOnly.count(name) + kDyadicOnly.count(name) + kBoth.count(name) + (name == "⎕DESC"), 1)
        << name;
    const bool monadic = kMonadicOnly.count(name) || kBoth.count(name);
    const bool dyadic = kDyadicOnly.count(name) || kBoth.count(name);
    // ⎕REF and ⎕VAL are niladic by number, but used alone they must give SYNTAX ERROR instead of a
    // niladic result.
    const bool syntax = name == "⎕REF" || name == "⎕VAL";
    const ArrayImage arg = good_argument(name);
    // One valence: the error it must give, or (form exists) a result from
    // a handler and NONCE ERROR from a service the program lacks.
    auto expect = [&](int valence, bool exists, int refusal, const std::set<std::string>& built_set) {
      // The right argument is the same for all valences of a row; the left comes from good_left.
      const Outcome o = valence == 0 ? call0(n) : valence == 1 ? call1(n, arg) : call2(n, good_left(name), arg);
      // No such form: only the exact refusal error passed in is accepted.
      if (!exists) {
        EXPECT_EQ(o.error, refusal) << name << " valence " << valence;
        return;
      }
      if (built_set.count(name)) {
        ++built;
        // ⎕ERX sets a line of the running function: refused at immediate
        // execution. ⎕STOP and ⎕TRACE name a function, ⎕NEW a class, which the workspace lacks.
        // The class functions have no object here (or a class argument).
        // ⎕WI, ⎕WE and ⎕EV find no ⎕WI system to ask. ⎕SETUP ⎕EVAL ⎕CALL
        // ⎕GETCLASS take no number for an architecture.
        const bool refused = name == "⎕WI" || name == "⎕WE" || name == "⎕EV" || name == "⎕ERX" || name == "⎕STOP" || name == "⎕TRACE" || name == "⎕NEW" ||
                             name == "⎕SETUP" || name == "⎕EVAL" || name == "⎕CALL" ||
                             (kClassFunctions.count(name) && name != "⎕THIS" && name != "⎕NULL" && name != "⎕CLASSES");
        // File functions are checked against their table entry for this valence before the general
        // refused rule, so a file error wins over it.
        const auto native = kFileErrors.find(name);
        if (native != kFileErrors.end())
          EXPECT_EQ(o.error, valence == 1 ? native->second.first : native->second.second) << name << " valence " << valence;
        else if (name == "⎕EDIT")  // a task without a window has no editor to open
          EXPECT_EQ(o.error, E_NONCE) << name << " valence " << valence;
        else if (name == "⎕CHART")  // 0 is no data a chart can show
          EXPECT_EQ(o.error, E_DOMAIN) << name << " valence " << valence;
        else
          EXPECT_EQ(o.error, refused ? E_DOMAIN : 0) << name << " valence " << valence;
        // The row's form for this valence must agree with what the call showed.
        EXPECT_EQ(sysfn_form(n, valence), SfForm::Handler) << name;
      } else {
        // A form the lists give but the program lacks: NONCE ERROR, and sysfn_form must call it
        // Missing.
        EXPECT_EQ(o.error, E_NONCE) << name << " valence " << valence;
        EXPECT_EQ(sysfn_form(n, valence), SfForm::Missing) << name;
      }
    };
    if (syntax) {
      expect(0, false, E_SYNTAX, {});
    } else {
      // For a row that takes arguments, valence 0 does not exist and must give NONCE ERROR.
      expect(0, niladic, E_NONCE, kBuiltNiladic);
    }
    // ⎕DESC takes arguments by its flags but is in none of the valence lists. Called monadically
    // it gives DOMAIN ERROR and dyadically NONCE ERROR, and its other checks are skipped.
    if (name == "⎕DESC") {
      expect(1, false, E_DOMAIN, {});
      expect(2, false, E_NONCE, {});
      continue;
    }
    // The wrong valence on a row that takes arguments is VALENCE ERROR; any arguments given to a
    // niladic row are NONCE ERROR.
    expect(1, monadic, niladic ? E_NONCE : E_VALENCE, kBuiltMonadic);
    expect(2, dyadic, niladic ? E_NONCE : E_VALENCE, kBuiltDyadic);
  }
  // Every name in the three built sets must have been reached once with its valence.
  EXPECT_EQ(built, static_cast<int>(kBuiltNiladic.size() + kBuiltMonadic.size() + kBuiltDyadic.size()));
}

// Every name of the table, typed, becomes a symbol that leads the
// dispatcher to its row: value the row's number × 4, type 9 when the row's
// flags say it takes arguments, else 6. Its lower-case spelling too.
TEST_F(Dispatch, EveryNameTokenisesToTheRowThatRunsIt) {
  // Case is masked except for ⎕a: these spell another row's name, or (⎕y)
  // none, when read.
  const std::map<std::string, std::string> read_as = {{"⎕b", "⎕B"}, {"⎕i", "⎕I"}, {"⎕y", ""}};
  // Only ASCII A to Z change; the ⎕ character's UTF-8 bytes are all 0x80 or above and stay as they
  // are.
  auto lower = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  };
  // Answers -2 for a spelling that is no row's own name, -1 when it is read as no name (⎕y), and
  // otherwise the row it is read as: the read_as target's row, or its own row.
  auto row_of = [&](const std::string& spelling) {
    for (int n = 0; n < kSystemFunctions; ++n) {
      if (spelling != sysfn_row(n).name) continue;
      const auto it = read_as.find(spelling);
      return it == read_as.end() ? n : it->second.empty() ? -1 : number(it->second.c_str());
    }
    return -2;  // not a row's own spelling
  };
  for (int n = 0; n < kSystemFunctions; ++n) {
    const std::string name = sysfn_row(n).name;
    // A name with no upper-case letters, such as ⎕a, is tokenised twice with the same spelling.
    for (const std::string& spelling : {name, lower(name)}) {
      int row = row_of(spelling);
      // A lower-case spelling that is no row's own name must still lead to row n, because case is
      // masked.
      if (row == -2) row = n;  // a lower-case spelling of the name
      TestWorkspace tw;
      Ws ws = tw.ws();
      const std::string text = utf8_to_internal(spelling);
      ASSERT_EQ(lexcal(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), ws),
                4)
          << spelling;
      // The tokenised line sits in the kill slot's body; its first two bytes hold the length, low
      // byte first.
      const std::uint32_t s = rd32(ws, hdr::KillSlot) + tl::Body;
      const std::uint32_t length = rd8(ws, s) | (std::uint32_t(rd8(ws, s + 1)) << 8);
      // For ⎕y, the byte at offset 3 must be the lone ⎕ token, followed by a separate name.
      if (row < 0) {
        EXPECT_EQ(rd8(ws, s + 3), TK_QUAD) << spelling << ": the ⎕ alone, then a name";
        continue;
      }
      // Five bytes make one symbol token; its table index is the two bytes at offsets 3 and 4,
      // high byte first.
      ASSERT_EQ(length, 5u) << spelling << ": one symbol token";
      const std::uint32_t e = entry_of_token((std::uint32_t(rd8(ws, s + 3)) << 8) | rd8(ws, s + 4));
      EXPECT_EQ(rd32(ws, e + sym::Value), 4u * static_cast<std::uint32_t>(row)) << spelling;
      const bool takes_arguments = sysfn_row(row).flags & sff::TakesArguments;
      // Only the bits under kSymTypeMask are compared with the expected type.
      EXPECT_EQ(rd8(ws, e + sym::Type) & kSymTypeMask, takes_arguments ? SYM_SYSFN : SYM_SYSFN0) << spelling;
    }
  }
}

// The expected flags are 0x00 for a niladic row and 0x01 for any other, unless kFlags gives a
// value; for example ⎕FX expects 0x03 and ⎕FAPPEND 0x15.
TEST_F(Dispatch, FlagsAreTheListedOnes) {
  for (int n = 0; n < kSystemFunctions; ++n) {
    const std::string name = sysfn_row(n).name;
    int expected = listed_niladic(n) ? 0x00 : 0x01;
    if (auto it = kFlags.find(name); it != kFlags.end()) expected = it->second;
    EXPECT_EQ(sysfn_row(n).flags, expected) << name;
  }
}

// For each row that takes arguments, a nested argument and an object-reference argument are tried
// on each side. Each must be refused by the matching flag bit, or else reach the same error as a
// plain argument.
TEST_F(Dispatch, ArgumentsRefusedByTheFlags) {
  const ArrayImage nested = test::nested_vector({test::int_vector({1, 2}), test::int_scalar(3)});
  // A vector of two object references, both 0.
  const ArrayImage objects = test::objref_array({2}, {0, 0});
  for (int n = 0; n < kSystemFunctions; ++n) {
    if (listed_niladic(n)) continue;
    const std::string name = sysfn_row(n).name;
    const std::uint8_t flags = sysfn_row(n).flags;
    const ArrayImage plain = good_argument(name);
    // A refused argument is a DOMAIN ERROR whatever the form; an allowed
    // one goes on to the form, which the plain argument shows.
    auto check = [&](const Outcome& got, const Outcome& with_plain, bool allowed, const char* what) {
      if (!allowed) {
        EXPECT_EQ(got.error, E_DOMAIN) << name << " " << what;
      } else if (with_plain.error != 0) {
        EXPECT_EQ(got.error, with_plain.error) << name << " " << what;
      }
    };
    const Outcome plain1 = call1(n, plain);
    check(call1(n, nested), plain1, flags & sff::RightNested, "right nested");
    check(call1(n, objects), plain1, flags & sff::RightObjects, "right objects");
    // Compared with a call whose left is 5, the left that the nested and object tries replace, not
    // with good_left.
    const Outcome plain2 = call2(n, test::int_scalar(5), plain);
    check(call2(n, nested, plain), plain2, flags & sff::LeftNested, "left nested");
    check(call2(n, objects, plain), plain2, flags & sff::LeftObjects, "left objects");
  }
}

TEST_F(Dispatch, AnAxisOnASystemFunctionIsAnAxisError) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  const std::uint32_t token = symbol_of(number("⎕DL"), ws);
  test::place(ws, test::int_scalar(0));
  // The token is stacked with bit 16 set; calling ⎕DL monadically must then throw AXIS ERROR and
  // not run the delay.
  stack(StackEntry{TC_NAMEDFN, 0, token | (1u << 16)}, ws);
  try {
    do_xmnfn(ws);
    // Reaching this line means do_xmnfn returned without throwing.
    FAIL() << "no error";
  } catch (const AplError& e) {
    EXPECT_EQ(e.code, E_AXIS);
  }
}

// ---- the handlers the program has -----------------------------------------------------------

std::string chars_of(Ws ws, std::uint32_t a) {
  // Rank4 holds the rank times 4, and the data starts right after the shape words. For example, a
  // 7 by 9 matrix has rank 2, 63 items, and data at Shape+8. A scalar has an empty product, which
  // gives 1 item.
  std::uint32_t n = 1;
  const std::uint32_t rank = rd16(ws, a + obj::Rank4) / 4;
  for (std::uint32_t k = 0; k < rank; ++k) n *= rd32(ws, a + obj::Shape + 4 * k);
  return std::string(reinterpret_cast<const char*>(ws + a + obj::Shape + 4 * rank), n);
}
std::vector<std::int32_t> ints_of(Ws ws, std::uint32_t a) {
  EXPECT_EQ(rd8(ws, a + obj::Type), ET_INT);
  const std::uint32_t rank = rd16(ws, a + obj::Rank4) / 4;
  // Only the first axis is counted, so this reads scalars and vectors.
  const std::uint32_t n = rank ? rd32(ws, a + obj::Shape) : 1;
  std::vector<std::int32_t> v(n);
  if (n) std::memcpy(v.data(), ws + a + obj::Shape + 4 * rank, 4 * n);
  return v;
}
// Empty for a scalar, which is how the cases below write a scalar's shape.
std::vector<std::uint32_t> shape_of(Ws ws, std::uint32_t a) {
  std::vector<std::uint32_t> s;
  for (std::uint32_t k = 0; k < rd16(ws, a + obj::Rank4) / 4u; ++k) s.push_back(rd32(ws, a + obj::Shape + 4 * k));
  return s;
}

TEST_F(Dispatch, CharacterConstants) {
  // Runs the niladic row and collects the type check, the characters and the shape while the
  // result is still in its workspace.
  auto run = [&](const char* name) {
    std::string s;
    std::vector<std::uint32_t> shape;
    call0(number(name), [&](Ws ws, std::uint32_t a) {
      EXPECT_EQ(rd8(ws, a + obj::Type), ET_CHAR) << name;
      s = chars_of(ws, a);
      shape = shape_of(ws, a);
    });
    return std::make_pair(s, shape);
  };
  using S = std::vector<std::uint32_t>;
  struct Case {
    const char* name;
    std::string chars;
    S shape;
  } cases[] = {
      {"⎕A", utf8_to_internal("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), {26}},
      {"⎕a", utf8_to_internal("abcdefghijklmnopqrstuvwxyz"), {26}},
      {"⎕D", "0123456789", {10}},
      {"⎕B", "\x08", {}},     {"⎕b", "\x88", {}},     {"⎕I", std::string(1, '\0'), {}},
      {"⎕i", "\x80", {}},     {"⎕L", "\x0A", {}},     {"⎕R", "\x0D", {}},
      {"⎕T", "\x89", {}},     {"⎕N", "\x01", {}},     {"⎕y", "\x05\x06", {2}},
      {"⎕TC", "\x08\x0D\x0A", {3}},
      {"⎕TCBEL", "\x87", {}}, {"⎕TCBS", "\x08", {}},  {"⎕TCDEL", "\xFF", {}},
      {"⎕TCESC", "\x9B", {}}, {"⎕TCFF", "\x8C", {}},  {"⎕TCHT", "\x89", {}},
      {"⎕TCLF", "\x0A", {}},  {"⎕TCNL", "\x0D", {}},  {"⎕TCNUL", std::string(1, '\0'), {}},
  };
  // Each constant is compared byte for byte in the internal character set, together with its
  // shape.
  for (const Case& c : cases) {
    const auto [s, shape] = run(c.name);
    EXPECT_EQ(s, c.chars) << c.name;
    EXPECT_EQ(shape, c.shape) << c.name;
  }
  // ⎕AV must be all 256 bytes in order: item i is byte i.
  const auto [av, av_shape] = run("⎕AV");
  ASSERT_EQ(av.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<std::uint8_t>(av[i]), i);
  // ⎕C has 33 items, but only the first, the 32nd and the last are checked here.
  const auto [c, c_shape] = run("⎕C");
  ASSERT_EQ(c.size(), 33u);
  EXPECT_EQ(static_cast<std::uint8_t>(c[0]), 0x80);
  EXPECT_EQ(static_cast<std::uint8_t>(c[31]), 0x9F);
  EXPECT_EQ(static_cast<std::uint8_t>(c[32]), 0xFF);
  // Day and month names are rows of 9 padded with blanks. For example, row 3 of ⎕W starts at 3×9 =
  // 27, and row 8 of ⎕M at 72.
  const auto [w, w_shape] = run("⎕W");
  EXPECT_EQ(w_shape, (S{7, 9}));
  EXPECT_EQ(w.substr(0, 9), utf8_to_internal("SUNDAY   "));
  EXPECT_EQ(w.substr(27, 9), utf8_to_internal("WEDNESDAY"));
  const auto [m, m_shape] = run("⎕M");
  EXPECT_EQ(m_shape, (S{12, 9}));
  EXPECT_EQ(m.substr(8 * 9, 9), utf8_to_internal("SEPTEMBER"));
  EXPECT_EQ(m.substr(11 * 9, 9), utf8_to_internal("DECEMBER "));
}

TEST_F(Dispatch, StateQueries) {
  call0(number("⎕AI"), [](Ws ws, std::uint32_t a) {
    const auto v = ints_of(ws, a);
    ASSERT_EQ(v.size(), 7u);
    // Fixed values of the vector, checked as given.
    EXPECT_EQ(v[4], 700);
    EXPECT_EQ(v[1], v[5]);
  });
  call0(number("⎕TS"), [](Ws ws, std::uint32_t a) {
    const auto v = ints_of(ws, a);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_GE(v[0], 1991);
    EXPECT_LE(v[0], 2090);
    EXPECT_TRUE(v[1] >= 1 && v[1] <= 12);
    EXPECT_TRUE(v[2] >= 1 && v[2] <= 31);
    EXPECT_TRUE(v[6] >= 0 && v[6] < 1000);
  });
  // The free gap from the result up to the stack, plus the Garbage count, must equal the number
  // ⎕WA answered.
  call0(number("⎕WA"), [](Ws ws, std::uint32_t a) {
    // Measured while the call's three entries were on the stack and before
    // the result (now at `a`) was made.
    const std::uint32_t sp = rd32(ws, hdr::Top) - 4 - 3 * kStackEntrySize;
    EXPECT_EQ(static_cast<std::uint32_t>(ints_of(ws, a)[0]), sp - a + rd32(ws, hdr::Garbage));
  });
  // In the fresh workspace no function is running, so ⎕LC is empty.
  call0(number("⎕LC"), [](Ws ws, std::uint32_t a) { EXPECT_TRUE(ints_of(ws, a).empty()); });
  call0(number("⎕WSSIZE"), [](Ws ws, std::uint32_t a) {
    // ⎕WSSIZE answers the workspace's Top header word.
    EXPECT_EQ(static_cast<std::uint32_t>(ints_of(ws, a)[0]), rd32(ws, hdr::Top));
  });
  call0(number("⎕SYMB"), [](Ws ws, std::uint32_t a) {
    const auto v = ints_of(ws, a);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 1);  // ⎕SYMB's own name
    EXPECT_EQ(v[1], 1026);
  });
}

TEST_F(Dispatch, ErrorQueriesReadTheLastError) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  // Binding the task to this workspace lets run_input_line run whole lines through the session in
  // it.
  task.wsBase = ws;
  auto line = [&](const char* utf8) {
    const std::string t = utf8_to_internal(utf8);
    run_input_line(t.data(), static_cast<int>(t.size()), ws);
  };
  // Looks up a one-letter name through the name buffer; it must exist, and its value is read as
  // integers.
  auto value = [&](const char* letter) {
    std::uint32_t free = 0, found = 0;
    wr8(ws, kNameBuffer, static_cast<std::uint8_t>(utf8_to_internal(letter)[0]));
    EXPECT_EQ(symfnd(free, found, 1, ws), 0);
    return ints_of(ws, rd32(ws, entry_of_table_offset(found) + sym::Value));
  };
  // The lines run in order in one workspace, so each query sees the state the earlier lines left.
  line("⎕IO←2");
  line("E←⎕ET");
  line("L←⎕LER");
  line("C←⎕CL");
  EXPECT_EQ(value("E"), (std::vector<std::int32_t>{5, 4}));
  EXPECT_EQ(value("L"), (std::vector<std::int32_t>{11, 0}));
  EXPECT_EQ(value("C"), (std::vector<std::int32_t>{0}));
}

TEST_F(Dispatch, LowerCaseNames) {
  // ⎕b and ⎕i mean ⎕B and ⎕I; ⎕a is the row of its own.
  EXPECT_EQ(system_function_number(reinterpret_cast<const std::uint8_t*>(
                utf8_to_internal("⎕b").append(12 - utf8_to_internal("⎕b").size(), '\0').data())),
            number("⎕B"));
  TestWorkspace tw;
  Ws ws = tw.ws();
  task.wsBase = ws;
  auto first_char = [&](const char* utf8) {
    const std::string t = utf8_to_internal(std::string("X←") + utf8);
    run_input_line(t.data(), static_cast<int>(t.size()), ws);
    std::uint32_t free = 0, found = 0;
    wr8(ws, kNameBuffer, 0x78);  // X
    EXPECT_EQ(symfnd(free, found, 1, ws), 0);
    const std::uint32_t v = rd32(ws, entry_of_table_offset(found) + sym::Value);
    // Rank4 is already the shape's length in bytes, so this is the first data byte of X.
    return rd8(ws, v + obj::Shape + rd16(ws, v + obj::Rank4));
  };
  EXPECT_EQ(first_char("⎕b"), 0x08);
  EXPECT_EQ(first_char("⎕i"), 0x00);
  EXPECT_EQ(first_char("⎕a"), 0xE1);
  EXPECT_EQ(first_char("⎕d"), 0x30);
  // After four assignments the stack must be empty and the workspace intact.
  EXPECT_TRUE(stack_is_empty(ws));
  EXPECT_EQ(check_integrity(ws), 0);
}

TEST_F(Dispatch, Delay) {
  // Valid delays are nonnegative numeric scalars or one-item vectors; the others are refused with
  // the error given.
  struct Case {
    ArrayImage arg;
    int error;
  } cases[] = {
      {test::int_scalar(0), 0},
      {test::float_scalar(0.02), 0},
      {test::bool_vector({0}), 0},
      {test::int_scalar(-1), E_DOMAIN},
      {test::float_scalar(-0.5), E_DOMAIN},
      {test::int_vector({1, 2}), E_RANK},
      {test::int_vector({}), E_RANK},
      {test::char_scalar("a"), E_DOMAIN},
      {test::float_scalar(3e6), E_DOMAIN},  // beyond 2*31 milliseconds
  };
  for (const Case& c : cases) {
    double seconds = -1;
    const Outcome o = call1(number("⎕DL"), c.arg, [&](Ws ws, std::uint32_t a) {
      ASSERT_EQ(rd8(ws, a + obj::Type), ET_FLOAT);
      EXPECT_EQ(rd16(ws, a + obj::Rank4), 0);
      std::memcpy(&seconds, ws + a + obj::Shape, 8);
    });
    EXPECT_EQ(o.error, c.error);
    // Short delays must answer a float scalar of seconds between 0 and 2.
    if (c.error == 0) {
      EXPECT_GE(seconds, 0.0);
      EXPECT_LT(seconds, 2.0);
    }
  }
  double waited = 0;
  call1(number("⎕DL"), test::float_scalar(0.05),
        [&](Ws ws, std::uint32_t a) { std::memcpy(&waited, ws + a + obj::Shape, 8); });
  // The answer is the time actually waited, at least the 0.05 seconds asked for.
  EXPECT_GE(waited, 0.05);
}

TEST_F(Dispatch, HostCommands) {
  const int host = number("⎕HOST");
  std::string out;
  auto grab = [&](Ws ws, std::uint32_t a) {
    EXPECT_EQ(rd8(ws, a + obj::Type), ET_CHAR);
    // A Rank4 of 4 means rank 1: the output comes back as a character vector.
    EXPECT_EQ(rd16(ws, a + obj::Rank4), 4);
    out = internal_to_utf8(chars_of(ws, a));
  };
  EXPECT_EQ(call1(host, test::char_vector(""), grab).error, 0);
  // An empty command answers the platform name.
  EXPECT_EQ(out, "LINUX");
  EXPECT_EQ(call1(host, test::char_vector("echo hello"), grab).error, 0);
  EXPECT_EQ(out, "hello");
  EXPECT_EQ(call2(host, test::int_scalar(5), test::char_vector("printf 'A\\nB\\n'"), grab).error, 0);
  // The output's line ends come back as carriage returns, and the last one is dropped: A, newline,
  // B, newline becomes A\rB.
  EXPECT_EQ(out, "A\rB");
  struct Case {
    std::optional<ArrayImage> left;
    ArrayImage right;
    int error;
  } cases[] = {
      {std::nullopt, test::int_scalar(1), E_DOMAIN},
      {std::nullopt, test::char_array({2, 2}, "lsls"), E_RANK},
      {test::int_scalar(-1), test::char_vector("ls"), E_DOMAIN},
      {test::char_scalar("a"), test::char_vector("ls"), E_DOMAIN},
      {test::int_vector({1, 2}), test::char_vector("ls"), E_RANK},
  };
  // The right argument must be a character vector and the left a nonnegative integer scalar; a
  // wrong type is DOMAIN ERROR and a wrong rank RANK ERROR.
  for (const Case& c : cases)
    EXPECT_EQ((c.left ? call2(host, *c.left, c.right) : call1(host, c.right)).error, c.error);
}

TEST_F(Dispatch, HardCopyAndMount) {
  // ⎕HC of 99 answers 0; a character argument or a vector is refused.
  call1(number("⎕HC"), test::int_scalar(99), [](Ws ws, std::uint32_t a) { EXPECT_EQ(ints_of(ws, a)[0], 0); });
  EXPECT_EQ(call1(number("⎕HC"), test::char_scalar("a")).error, E_DOMAIN);
  EXPECT_EQ(call1(number("⎕HC"), test::int_vector({1, 2})).error, E_RANK);

  const int mount = number("⎕MOUNT");
  auto table = [&](const ArrayImage& arg) {
    std::string t;
    call1(mount, arg, [&](Ws ws, std::uint32_t a) {
      // The mount table is always 10 rows of 260 characters.
      EXPECT_EQ(shape_of(ws, a), (std::vector<std::uint32_t>{10, 260}));
      t = chars_of(ws, a);
    });
    return t;
  };
  // Each call runs in a workspace of its own: the table starts blank there
  // only when the session's LowGlobals say so, so compare rows directly.
  const std::string one = table(test::char_scalar("A"));
  ASSERT_EQ(one.size(), 2600u);
  EXPECT_EQ(one.substr(0, 260), utf8_to_internal("A") + std::string(259, ' '));
  // Each row of the 2 by 3 matrix becomes a row of the table, padded with blanks.
  const std::string two = table(test::char_array({2, 3}, "ABCDEF"));
  EXPECT_EQ(two.substr(0, 4), utf8_to_internal("ABC "));
  EXPECT_EQ(two.substr(260, 4), utf8_to_internal("DEF "));
  // More than 10 rows or more than 260 columns is LENGTH ERROR; rank 3 is RANK ERROR.
  EXPECT_EQ(call1(mount, test::char_array({11, 1}, "AAAAAAAAAAA")).error, E_LENGTH);
  EXPECT_EQ(call1(mount, test::char_vector(std::string(261, 'A'))).error, E_LENGTH);
  EXPECT_EQ(call1(mount, test::char_array({1, 1, 1}, "A")).error, E_RANK);
  // An integer argument answers the table as 650 integers: 650×4 = 2600 bytes, the same size as
  // 10×260 characters; 651 items is LENGTH ERROR.
  call1(mount, test::int_vector({0x41424344}), [](Ws ws, std::uint32_t a) {
    const auto v = ints_of(ws, a);
    ASSERT_EQ(v.size(), 650u);
    EXPECT_EQ(v[0], 0x41424344);
  });
  EXPECT_EQ(call1(mount, test::int_vector(std::vector<std::int32_t>(651, 0))).error, E_LENGTH);
}

}  // namespace
}  // namespace sysfn_dispatch_test
}  // namespace zema
