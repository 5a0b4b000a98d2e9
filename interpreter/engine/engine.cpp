// The execution engine's state loop, its tables, and taking tokens from the
// current line.
#include "interpreter/engine/selective_assign.h"
#include "interpreter/engine/engine.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "host/charset.h"
#include "interpreter/engine/apply.h"
#include "interpreter/engine/assign.h"
#include "interpreter/engine/assignment_check.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/derived_operand.h"
#include "interpreter/engine/dot_notation.h"
#include "interpreter/engine/control.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/fast_statement.h"
#include "interpreter/engine/function_lines.h"
#include "interpreter/engine/method_calls.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/engine/indexing.h"
#include "interpreter/engine/user_operator.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/engine/product_operator.h"
#include "interpreter/engine/reduce_operator.h"
#include "interpreter/engine/each_operator.h"
#include "interpreter/engine/operator_frame.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/engine/sysvars.h"
#include "interpreter/reader/tokeniser.h"

namespace zema {

namespace {
[[noreturn]] int no_named_call(Ws ws) { noncer_1(ws); }
NamedCallRoutes named_calls{no_named_call, no_named_call, no_named_call};
}  // namespace

void set_named_call_routes(const NamedCallRoutes& routes) { named_calls = routes; }

namespace {
// Bit 0 of ⎕CS allows indexing a numeric literal.
constexpr std::uint32_t kCsIndexLiteral = 1;
// The one-byte tokens of ) and (, the values of the parentheses the loop
// puts round a defined operator's array operand.
const std::uint8_t kRightParenTag = glyph_token(")");
const std::uint8_t kLeftParenTag = glyph_token("(");

std::array<std::uint8_t, 128> build_optran() {
  std::array<std::uint8_t, 128> t;
  t.fill(TC_INVALID);
  auto set = [&](const char* glyphs, std::uint8_t cls) {
    std::string codes = utf8_to_internal(glyphs);
    for (char c : codes) t[primitive_code(static_cast<std::uint8_t>(c)) & 0x7F] = cls;
  };
  set("⍐⍗⍇⍈⍱⍲⍒⍋⌽⍉⊖⍟⌶⍫⍎⍕!⌹<≤=>∨^≠÷,+×:¯⍺⊥∩⌊∊_⍳∘|⊤○*?⍴⌈~↓∪⍵⊃↑⊂⊢≥-⊣⍪$", TC_PRIMITIVE);
  for (std::uint8_t c : {0x67, 0x69, 0x6F}) t[c] = TC_PRIMITIVE;  // ≡ ⍷ ⌷
  set("←", TC_ASSIGN);
  set("→", TC_BRANCH);
  for (int c = 0x30; c <= 0x38; ++c) t[c] = TC_BRANCH;  // control keywords
  for (int c = 0x61; c <= 0x66; ++c) t[c] = TC_BRANCH;
  for (int c = 0x70; c <= 0x7B; ++c) t[c] = TC_BRANCH;
  set("]", TC_RBRACKET);
  set(")", TC_RPAREN);
  set(";", TC_SEMICOLON);
  set("⍀⌿/\\", TC_SLASH);
  set(".", TC_DOT);
  for (std::uint8_t c : {1, 2, 3, 4, 5, 8, 10}) t[c] = TC_CONSTANT;  // literal tags
  set("⍞⎕", TC_SPECIAL);
  t[0] = TC_EDGE;
  set("(", TC_LPAREN);
  set("[", TC_LBRACKET);
  set("¨", TC_EACH);
  return t;
}

}  // namespace

// Built once at start-up, outside the token loop (a function-local static
// would test its guard on every token).
const std::array<std::uint8_t, 128> optran_table = build_optran();

std::uint8_t optran(std::uint8_t code) { return optran_table[code & 0x7F]; }

// By symbol type: 0, 6 → niladic; 1, 2, 9 → named function; 3, 4, 15, 16 →
// value; 5, 7 → special variable; 8 → none; 10 → derived; 11, 12 → monadic
// operator; 13, 14 → dyadic operator; 17-19 → primitive.
const std::uint8_t stran[20] = {TC_NILADIC, TC_NAMEDFN, TC_NAMEDFN, TC_VALUE,   TC_VALUE,
                                TC_SPECIAL, TC_NILADIC, TC_SPECIAL, TC_INVALID, TC_NAMEDFN,
                                TC_DERIVED, TC_MONOP,   TC_MONOP,   TC_DYOP,    TC_DYOP,
                                TC_VALUE,   TC_VALUE,   TC_PRIMITIVE, TC_PRIMITIVE, TC_PRIMITIVE};

// ---- the grammar ------------------------------------------------------------
// The state loop compares the top two stack entries T (top) and S (below
// it) with the next token N to the left: T and S reduce, by the action
// syntab[T][S], when binding[T][S] is greater than binding[N][T]; else N is
// shifted. Both tables are written sparsely below, one row per left class,
// and laid out densely at compile time; a cell not written is 0 (binds to
// nothing) or Nonce (not built).
//
// Classes by number: 0 primitive function, 1 value, 2 ←, 3 →, 4 ], 5 ),
// 6 ;, 7 / \ ⌿ ⍀, 8 named function, 9 index list, 10 bound ., 11 ., 12
// literal, 13 niladic, 14 ⎕ ⍞, 15 line edge, 16 (, 17 [, 18 ¨, 19 monadic
// operator, 20 dyadic operator, 21 derived function, 22 left argument.

namespace {

struct GrammarRow {
  std::uint8_t left;
  std::string_view cells;
};

// Binding strengths: "R:strength" pairs. The dot and a defined dyadic
// operator bind whatever stands right of them at once: what is no operand
// there is a SYNTAX ERROR where it stands, before anything left of the
// operator (an assignment above all) is carried out.
constexpr GrammarRow kBindingRows[] = {
    {TC_PRIMITIVE, "1:2 7:6 9:9 10:6 12:2 13:2 14:2 18:6 19:6"},
    {TC_VALUE, "0:4 1:6 3:1 7:6 8:4 9:9 10:7 12:6 13:6 14:6 18:6 19:6 21:4"},
    {TC_ASSIGN, "1:2"},
    {TC_BRANCH, "1:2 7:6 9:9 10:6 12:2 13:2 14:2 18:6 19:6"},
    {TC_RBRACKET, "0:5 1:5 2:5 7:8 8:9 9:9 10:9 12:9 13:9 14:9 18:9 19:9 21:5"},
    {TC_RPAREN, "0:9 1:9 3:9 7:9 8:9 9:9 10:9 12:9 13:9 14:9 18:9 19:9 21:9"},
    {TC_SLASH, "9:9"},
    {TC_NAMEDFN, "1:2 7:6 9:9 10:6 12:2 13:2 14:2 18:6 19:6"},
    {TC_DOT, "0:8 1:8 2:8 3:8 4:8 5:8 6:8 7:8 8:8 9:9 10:8 11:8 13:8 14:8 18:8 19:8 20:8 21:8 23:8"},
    {TC_CONSTANT, "0:4 1:6 3:4 7:6 8:4 9:9 10:6 12:6 13:6 14:6 18:6 19:6 21:4"},
    {TC_NILADIC, "0:4 1:6 3:4 7:6 8:4 9:9 10:6 12:6 13:6 14:6 18:6 19:6 21:4"},
    {TC_SPECIAL, "0:4 1:6 3:4 7:6 8:4 9:9 10:6 12:6 13:6 14:6 18:6 19:6 21:4"},
    {TC_LBRACKET, "4:9"},
    {TC_EACH, "9:9"},
    {TC_MONOP, "9:9"},
    {TC_DYOP, "0:8 1:8 2:8 3:8 4:8 5:8 6:8 7:8 8:8 9:9 10:8 11:8 18:8 19:8 20:8 21:8"},
    {TC_DERIVED, "1:2 7:6 9:9 10:6 12:2 13:2 14:2 18:6 19:6"},
    {TC_LEFTARG, "0:8 8:8 9:9 21:8"},
};

// Reduce actions: "columns=action" groups, columns a list of classes and
// ranges a-b.
constexpr GrammarRow kActionRows[] = {
    {TC_PRIMITIVE, "1=Xmnop 2,5,6=SynterNoarray 3,4=SynterBadline 7=Xrdce 9=Xaxis 10=XprodRes 18=Xeach 19=Xumnop"},
    {TC_VALUE, "0,8,21=Xlarg 1=Xnest 3,11,18=SynterBadline 6=Syntlp 7=Xrdce 9=Xindex 10=DotNotation 19=Xumnop"},
    {TC_ASSIGN, "1=Xasgn 0,2-20,22,23=SynterBadline"},
    {TC_BRANCH, "1=Xbrnch 2-7,9-11,18=SynterBadline"},
    {TC_RBRACKET, "9=SynterBadline 0-8,10,11,18-22=Syntlp"},
    {TC_RPAREN, "0-11,18-22=Syntlp"},
    {TC_SEMICOLON, "1,4,5,6=Syntlp 2,3,7,9,10,11,18=SynterBadline"},
    {TC_SLASH, "1=Syntlp 2-7,11=SynterBadline 9=Xaxis 10=XprodRes 18=Xeach 19=Xumnop"},
    {TC_NAMEDFN,
     "1=Xmnfn 2=SynterClass 3=SynterBadline 4,5,6=Synter 7=Xrdce 9=Xaxis 10=XprodRes 18=Xeach 19=Xumnop"},
    {TC_DOT, "0,1,8,13,19,20,21,23=Xprod 2-7,9-11,14,18=SynterBadline"},
    {TC_SPECIAL, "9=Xindex"},
    {TC_LBRACKET, "4=XemptyIndex"},
    {TC_EACH, "2-7,9-11,18=SynterBadline"},
    {TC_MONOP, "2-7,9-11,18=SynterBadline"},
    {TC_DYOP, "0,1,8,21=Xudyop 2-7,9-11,18-20=SynterBadline"},
    {TC_DERIVED,
     "1=XmnDerfn 2,5,6=SynterNoarray 3,4=SynterBadline 7=Xrdce 9=Xaxis 10=XprodRes 18=Xeach 19=Xumnop"},
    {TC_LEFTARG, "0,7=Xdyop 2,5,6=SynterNoarray 3,4=SynterBadline 8=Xdyfn 10=SynterClass 18=Synter 21=XdyDerfn"},
    {TC_RESERVED, "10=DotNotation"},
};

constexpr struct {
  std::string_view name;
  LabelCode code;
} kActionNames[] = {
    {"Synter", lc::Synter},         {"SynterBadline", lc::SynterBadline}, {"SynterNoarray", lc::SynterNoarray},
    {"SynterClass", lc::SynterClass}, {"Syntlp", lc::Syntlp},             {"Xmnfn", lc::Xmnfn},
    {"Xdyfn", lc::Xdyfn},           {"XemptyIndex", lc::XemptyIndex},     {"Xaxis", lc::Xaxis},
    {"Xindex", lc::Xindex},         {"Xumnop", lc::Xumnop},               {"Xudyop", lc::Xudyop},
    {"Xeach", lc::Xeach},           {"Xprod", lc::Xprod},                 {"XprodRes", lc::XprodRes},
    {"Xrdce", lc::Xrdce},           {"Xlarg", lc::Xlarg},                 {"Xnest", lc::Xnest},
    {"XmnDerfn", lc::XmnDerfn},     {"XdyDerfn", lc::XdyDerfn},           {"Xasgn", lc::Xasgn},
    {"Xmnop", lc::Xmnop},           {"Xdyop", lc::Xdyop},                 {"Xbrnch", lc::Xbrnch},
    {"DotNotation", lc::DotNotation},
};

// A cursor over a row's text; a malformed row stops the compilation (a
// throw is not a constant expression).
struct RowReader {
  std::string_view text;
  std::size_t at = 0;
  constexpr bool done() {
    while (at < text.size() && text[at] == ' ') ++at;
    return at == text.size();
  }
  constexpr int number() {
    int v = 0;
    if (at == text.size() || text[at] < '0' || text[at] > '9') throw "grammar row: a number expected";
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = 10 * v + (text[at++] - '0');
    return v;
  }
  constexpr void expect(char c) {
    if (at == text.size() || text[at] != c) throw "grammar row: punctuation expected";
    ++at;
  }
  constexpr std::string_view word() {
    const std::size_t from = at;
    while (at < text.size() && text[at] != ' ') ++at;
    return text.substr(from, at - from);
  }
};

constexpr LabelCode action_named(std::string_view name) {
  for (const auto& a : kActionNames)
    if (a.name == name) return a.code;
  throw "grammar row: unknown action";
}

constexpr std::array<std::array<std::int8_t, 32>, 24> build_binding() {
  std::array<std::array<std::int8_t, 32>, 24> t{};
  for (const GrammarRow& row : kBindingRows) {
    RowReader in{row.cells};
    while (!in.done()) {
      const int right = in.number();
      in.expect(':');
      t[row.left][static_cast<std::size_t>(right)] = static_cast<std::int8_t>(in.number());
    }
  }
  return t;
}

constexpr std::array<std::array<LabelCode, 24>, 24> build_syntab() {
  std::array<std::array<LabelCode, 24>, 24> t{};
  for (auto& row : t)
    for (auto& cell : row) cell = lc::Nonce;
  for (const GrammarRow& row : kActionRows) {
    RowReader in{row.cells};
    while (!in.done()) {
      int columns[24] = {};
      int n = 0;
      for (;;) {
        const int from = in.number();
        int to = from;
        if (in.at < in.text.size() && in.text[in.at] == '-') {
          in.expect('-');
          to = in.number();
        }
        for (int c = from; c <= to; ++c) columns[n++] = c;
        if (in.at < in.text.size() && in.text[in.at] == ',') {
          in.expect(',');
          continue;
        }
        break;
      }
      in.expect('=');
      const LabelCode code = action_named(in.word());
      for (int k = 0; k < n; ++k) t[row.left][static_cast<std::size_t>(columns[k])] = code;
    }
  }
  return t;
}

}  // namespace

constexpr std::array<std::array<std::int8_t, 32>, 24> binding = build_binding();
constexpr std::array<std::array<LabelCode, 24>, 24> syntab = build_syntab();

namespace {

// The binding strengths for every pair of classes a stack entry or the
// token register can hold (7 bits), 0 outside the grammar's: the state
// loop's lookups need no range tests.
constexpr std::array<std::array<std::int8_t, 128>, 128> build_dense_binding() {
  std::array<std::array<std::int8_t, 128>, 128> t{};
  for (std::size_t l = 0; l < binding.size(); ++l)
    for (std::size_t r = 0; r < binding[l].size(); ++r) t[l][r] = binding[l][r];
  return t;
}
constexpr std::array<std::array<std::int8_t, 128>, 128> dense_binding = build_dense_binding();

}  // namespace


// ---- the token register --------------------------------------------------------

StackEntry token_register(Ws ws) { return load_entry(hdr::TokenRegister, ws); }
void set_token_register(const StackEntry& e, Ws ws) { store_entry(hdr::TokenRegister, e, ws); }

// ---- taking tokens -----------------------------------------------------------------

namespace {

// The token `value` of class `cls` into the token register, the line cursor
// to `cursor`; SYNTAX ERROR, the register cleared, for an invalid class.
// Inline in both of get_token's ways, so that the one-byte way calls nothing.
[[gnu::always_inline]] inline void take_token(std::uint8_t cls, std::uint32_t cursor, std::uint32_t value, Ws ws) {
  wr32(ws, hdr::LineCursor, cursor);
  if (cls & TC_INVALID) {
    set_token_register(null_entry, ws);
    synter_class(ws);
  }
  set_token_register(StackEntry{cls, 0, value}, ws);
}

// Whether the name `value`, its high byte at `at` in the line at `line`, is
// the member of ⎕THIS.NAME where NAME is a monadic or dyadic method of the
// running instance that the running level does not localise, a value on
// the stack to its right and no selection pending: NAME alone names the
// same method there, and the token loop takes it so, without making and
// binding a reference to the object (⎕THIS is the running instance). A
// chain longer than that goes the whole way.
bool this_dot_method(std::uint32_t line, std::uint32_t at, std::uint16_t value, Ws ws) {
  if (rd8(ws, hdr::SelectBits) != 0 || !this_dot_before(line + at, ws)) return false;
  // The value right of it whole, with nothing to reduce between it and
  // the statement's or the parenthesis' or index's end (a reduction still
  // to come could fail, its error's caret counting the tokens taken).
  if ((rd8(ws, stack_entry_at(0, ws) + se::Class) & kClassMask) != TC_VALUE) return false;
  if (const std::uint8_t below = rd8(ws, stack_entry_at(1, ws) + se::Class) & kClassMask;
      below != TC_RPAREN && below != TC_RBRACKET && below != TC_SEMICOLON)
    return false;
  return this_method_kind(value, ws) >= 0;
}

// get_token for a name's two-byte token, `value`, the line cursor to be
// `cursor` (at the token's first byte).
[[gnu::noinline]] void get_name_token(std::uint32_t line, std::uint32_t cursor, std::uint32_t value, Ws ws) {
  // ⎕THIS.NAME, a method of the running instance called: as NAME alone.
  if (rd32(ws, hdr::CurrentInstance) != 0 && shortcuts_on() &&
      this_dot_method(line, cursor, static_cast<std::uint16_t>(value), ws)) {
    wr32(ws, hdr::LineCursor, cursor - 3);
    wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 2);
    set_token_register(StackEntry{TC_NAMEDFN, 0, value}, ws);
    return;
  }
  set_token_register(null_entry, ws);
  const std::uint32_t sym_entry = entry_of_token(value);
  std::uint8_t type = rd8(ws, sym_entry + sym::Type) & kSymTypeMask;
  if (type == SYM_OPERAND) {
    // An operator's operand name stands for the operand it holds.
    wr32(ws, hdr::LineCursor, cursor);
    set_token_register(operand_entry(sym_entry + sym::Value, ws), ws);
    return;
  }
  // Inside a method a member of the current object comes first (a
  // member name written after a dot belongs to that object instead).
  StackEntry member;
  if (rd32(ws, hdr::CurrentInstance) != 0 && rd8(ws, line + cursor - 1) != kDotTag &&
      current_member_entry(static_cast<std::uint16_t>(value), member, ws)) {
    wr32(ws, hdr::LineCursor, cursor);
    set_token_register(member, ws);
    return;
  }
  std::uint8_t cls = type < sizeof stran ? stran[type] : static_cast<std::uint8_t>(TC_INVALID);
  // A member name after a dot binds as the member is, not as the name is here.
  if (cursor > 0 && rd8(ws, line + cursor - 1) == kDotTag)
    cls = member_name_class(static_cast<std::uint16_t>(value), cls, line, cursor - 1, ws);
  take_token(cls, cursor, value, ws);
}

// The class a name of symbol type t (0-127) takes as get_name_token
// gives it when nothing else decides (no operand, no member of the current
// object, no selective-assignment model, no dot on its left); 0xFF for the
// types whose class get_name_token must decide (an operand's, an invalid
// class). Built at start-up, like optran_table.
std::array<std::uint8_t, 128> build_plain_name_class() {
  std::array<std::uint8_t, 128> t{};
  for (auto& c : t) c = 0xFF;
  for (std::size_t type = 0; type < sizeof stran; ++type)
    if (type != SYM_OPERAND && !(stran[type] & TC_INVALID)) t[type] = stran[type];
  return t;
}
const std::array<std::uint8_t, 128> plain_name_class = build_plain_name_class();

// get_token; `own_name`: the caller found the token to be a name the
// running method's level localises (or no method runs), which is not
// looked up among the object's members again.
template <bool own_name>
[[gnu::always_inline]] inline void take_next_token(Ws ws) {
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);
  if (rd8(ws, hdr::TokenRegister) & kOwnsObject) noncer_1(ws);
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor) - 1;
  const std::uint8_t b = rd8(ws, line + cursor);
  const std::uint8_t before = rd8(ws, line + cursor - 1);
  const std::uint32_t value = (std::uint32_t(before) << 8) | b;
  // A name's token takes the longer way; a one-byte token is read here.
  if (!(b & 1)) {
    // A name outside a method (or one the running method's level
    // localises, which hides its object's members), with no dot on its
    // left, takes its symbol's class at once.
    if (shortcuts_on()) {
      const std::uint8_t cls = plain_name_class[rd8(ws, entry_of_token(value) + sym::Type) & kSymTypeMask];
      if (cls != 0xFF && rd8(ws, line + cursor - 2) != kDotTag &&
          (own_name || rd32(ws, hdr::CurrentInstance) == 0 ||
           local_of_running_level(static_cast<std::uint16_t>(value), ws))) {
        wr32(ws, hdr::LineCursor, cursor - 1);
        set_token_register(StackEntry{cls, 0, value}, ws);
        return;
      }
    }
    get_name_token(line, cursor - 1, value, ws);
    return;
  }
  take_token(optran(static_cast<std::uint8_t>(b >> 1)), cursor, value, ws);
}

}  // namespace

[[gnu::hot]] void get_token(Ws ws) { take_next_token<false>(ws); }

[[gnu::hot]] void get_own_name_token(Ws ws) { take_next_token<true>(ws); }

int xconfx(Ws ws) {
  const std::uint32_t line = current_line(ws);
  std::uint32_t cursor = rd32(ws, hdr::LineCursor);  // at the tag
  const std::uint8_t tag = rd8(ws, line + cursor);
  if (tag == TT_ZILDE) {
    std::uint32_t off = getspc(8, ws);  // type, rank, one shape word
    wr8(ws, off + obj::Type, ET_INT);
    wr16(ws, off + obj::Rank4, 4);
    wr32(ws, off + obj::Shape, 0);
    set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, off}, ws);
    return tag;
  }
  std::uint32_t at = line + cursor;
  std::uint32_t count = get_count(ws, at);
  if (tag == TT_COMMENT) {
    wr32(ws, hdr::LineCursor, at - count - line);
    get_token(ws);
    return TT_COMMENT;
  }
  std::uint8_t type;
  std::uint32_t bytes;
  switch (tag) {
    case TT_BOOL: type = ET_BOOL; bytes = ((count - 1) / 32 + 1) * 4; break;
    case TT_INT: type = ET_INT; bytes = 4 * count; break;
    case TT_FLOAT: type = ET_FLOAT; bytes = 8 * count; break;
    case TT_CHARS:
    case TT_DQ_CHARS: type = ET_CHAR; bytes = count; break;
    default: ZEMA_SYSTEM_ERROR(ws);
  }
  if (count == 0) bytes = 0;
  const std::uint32_t data_start = at - bytes - line;
  wr32(ws, hdr::LineCursor, data_start);
  const bool scalar = count == 1;
  const std::uint32_t rank4 = scalar ? 0 : 4;
  std::uint32_t off = getspc(4 + rank4 + bytes, ws);
  wr8(ws, off + obj::Type, type);
  wr8(ws, off + obj::Flags9, 0);  // not the old heap bytes: readers test it
  wr16(ws, off + obj::Rank4, rank4);
  if (!scalar) wr32(ws, off + obj::Shape, count);
  if (type != ET_CHAR) wr8(ws, off + obj::Kind, rd8(ws, off + obj::Kind) | kStrandMark);
  // The line may have moved if getspc compacted: read it again.
  const std::uint32_t src = current_line(ws) + data_start;
  const std::uint32_t dst = off + obj::Shape + rank4;
  if (type == ET_CHAR) {
    std::memcpy(ws + dst, ws + src, bytes);
  } else {
    // Elements are stored in the line most significant byte first.
    if (type == ET_FLOAT) {
      for (std::uint32_t i = 0; i < bytes; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, ws + src + i, 8);
        v = __builtin_bswap64(v);
        std::memcpy(ws + dst + i, &v, 8);
      }
    } else {
      for (std::uint32_t i = 0; i < bytes; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, ws + src + i, 4);
        v = __builtin_bswap32(v);
        std::memcpy(ws + dst + i, &v, 4);
      }
    }
  }
  set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, off}, ws);
  return tag;
}

// ---- lines and statements ------------------------------------------------------

void linsu(std::uint32_t line, Ws ws) {
  wr32(ws, hdr::CurrentLine, line);
  set_owner(line, hdr::CurrentLine, OK_WORD, ws);
  linsusm(line, ws);
}

void linsusm(std::uint32_t line, Ws ws) {
  wr32(ws, hdr::TokensTaken, 0);
  const std::uint32_t s = line + tl::Body;
  wr8(ws, hdr::FirstTag, rd8(ws, s + get_statement_head(ws, s)));
  wr32(ws, hdr::LineCursor, get_statement_length(ws, s) + tl::Body);
  set_state(st::StatementStarted, 0, ws);
  stack(primer, ws);
}

int do_syntlp(Ws) { return ES_NEXT_TOKEN; }

int do_xlarg(Ws ws) {
  const std::uint32_t top = stack_entry_at(0, ws);
  wr8(ws, top, (rd8(ws, top) & kOwnsObject) | TC_LEFTARG);
  return ES_BIND;
}

namespace {

// The class get_token gives the name whose two-byte token ends at `low`
// (its second byte) at once, as plain_name_class answers it; 0xFF for a
// name it would not give at once, or a name without a value (its push
// raises VALUE ERROR).
inline std::uint8_t name_class_at(std::uint32_t low, std::uint16_t& token, Ws ws) {
  token = static_cast<std::uint16_t>((rd8(ws, low - 1) << 8) | rd8(ws, low));
  const std::uint8_t type = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
  if (type == SYM_UNDEF) return 0xFF;
  return plain_name_class[type];
}

// What get_token and next_token do for the name `token` of class `cls`
// whose second byte is at `low` in the current line `line`: the token
// taken into the register, then the loop's poll and the push.
[[gnu::always_inline]] inline void take_and_push_name(std::uint32_t line, std::uint32_t low, std::uint8_t cls,
                                                      std::uint16_t token, Ws ws) {
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);
  wr32(ws, hdr::LineCursor, low - 1 - line);
  set_token_register(StackEntry{cls, 0, token}, ws);
  check_attention(ws);
  wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x01);
  xpushx(ws);
}

// Whether the token whose byte is at `at`, a one-byte token the loop
// takes next, lets the top entry (class `top`, over `below`) reduce first:
// it binds `top` less strongly than `top` binds `below` (and is no dot,
// which the loop shifts whatever it binds).
inline bool reduces_before(std::uint32_t at, std::uint8_t top, std::uint8_t below, Ws ws) {
  const std::uint8_t b = rd8(ws, at);
  if (!(b & 1)) return false;
  const std::uint8_t n = optran(static_cast<std::uint8_t>(b >> 1));
  if ((n & TC_INVALID) || n == TC_DOT) return false;
  return dense_binding[n][top] < dense_binding[top][below];
}

// start_named_call's way when a poll is due or a push needs room: each
// name taken and pushed after its poll as next_token does it. Out of line:
// the common way writes the entries at once.
[[gnu::noinline, gnu::cold]] int named_call_step_by_step(std::uint32_t line, std::uint32_t at, bool dyadic,
                                                          std::uint16_t right, std::uint16_t fn, std::uint16_t left,
                                                          Ws ws) {
  take_and_push_name(line, at - 1, TC_VALUE, right, ws);
  take_and_push_name(line, at - 3, TC_NAMEDFN, fn, ws);
  if (!dyadic) {
    get_token(ws);
    return named_calls.monadic(ws);
  }
  take_and_push_name(line, at - 5, TC_VALUE, left, ws);
  get_token(ws);
  do_xlarg(ws);
  return named_calls.dyadic(ws);
}

// Whether the arguments of a call on names are the running method's own
// names: the right one ending at `at`, the left one, when a name stands
// there, ending at `left`.
[[gnu::always_inline]] inline bool call_arguments_own(std::uint32_t at, std::uint32_t left, Ws ws) {
  const auto token_at = [&](std::uint32_t end) {
    return static_cast<std::uint16_t>((rd8(ws, end - 2) << 8) | rd8(ws, end - 1));
  };
  return running_level_own_name(token_at(at), ws) &&
         (!is_name_token(rd8(ws, left - 1)) || running_level_own_name(token_at(left), ws));
}

// start_named_call's test while a method runs: the arguments are the
// method's own names, and the function `fn` (of class `fn_class` by its
// symbol) is a method of its object, or no member and a defined function
// (the call finds it as the token loop's would).
[[gnu::noinline]] bool method_call_on_names(std::uint32_t at, std::uint16_t fn, std::uint8_t fn_class, Ws ws) {
  if (!call_arguments_own(at, at - 4, ws)) return false;
  const int member = current_member_kind(fn, ws);
  return member >= 0 ? member == SYM_FN1 || member == SYM_FN2 : fn_class == TC_NAMEDFN;
}

// The same for ⎕THIS.fn (⎕THIS and its dot between the function and a left
// argument): fn is a monadic or dyadic method of the running instance that
// the level does not localise.
[[gnu::noinline]] bool this_method_call_on_names(std::uint32_t at, std::uint16_t fn, Ws ws) {
  return call_arguments_own(at, at - 7, ws) && this_method_kind(fn, ws) >= 0;
}

}  // namespace

[[gnu::hot]] int start_named_call(std::uint32_t at, Ws ws) {
  // No name after a dot is taken here: a name's second byte is even, the
  // dot's tag odd, and the token left of the call, the only one that could
  // be a dot, is refused when it is one.
  if (rd8(ws, hdr::SelectBits) != 0) return -1;
  std::uint16_t right = 0, fn = 0, left = 0;
  if (!is_name_token(rd8(ws, at - 1)) || !is_name_token(rd8(ws, at - 3))) return -1;
  const std::uint8_t fn_class = name_class_at(at - 3, fn, ws);
  if (name_class_at(at - 1, right, ws) != TC_VALUE) return -1;
  // ⎕THIS.NAME called (NAME a method of the running instance): the three
  // bytes of ⎕THIS and the dot are taken with the name.
  std::uint32_t shift = 0;
  if (fn_class != TC_NAMEDFN || rd32(ws, hdr::CurrentInstance) != 0) [[unlikely]] {
    if (rd32(ws, hdr::CurrentInstance) == 0) return -1;
    if (this_dot_before(at - 4, ws)) {
      if (!this_method_call_on_names(at, fn, ws)) return -1;
      shift = 3;
    } else if (!method_call_on_names(at, fn, fn_class, ws)) {
      return -1;
    }
  }
  const bool dyadic = is_name_token(rd8(ws, at - shift - 5));
  if (dyadic && name_class_at(at - shift - 5, left, ws) != TC_VALUE) return -1;
  // The token left of the call, taken last: the call is made before it is
  // shifted (a dyadic call's left argument, once marked, binds its
  // function more strongly than any token binds it).
  const std::uint32_t edge = (dyadic ? at - 7 : at - 5) - shift;
  if (dyadic ? !reduces_before(edge, TC_VALUE, TC_NAMEDFN, ws) || !reduces_before(edge, TC_LEFTARG, TC_NAMEDFN, ws)
             : !reduces_before(edge, TC_NAMEDFN, TC_VALUE, ws))
    return -1;
  const std::uint32_t names = dyadic ? 3 : 2;
  // (Step by step, ⎕THIS and its dot are the token loop's to take.)
  if (shift != 0 && (lowglobals(ws).attn_count != 0 || !attention_polls_quiet(names + 1) ||
                     !room_for_entry(rd32(ws, hdr::StackPointer) - (names - 1) * kStackEntrySize, ws)))
    return -1;
  const std::uint32_t line = current_line(ws);
  wr8(ws, hdr::FirstTag, 0);
  wr16(ws, hdr::AttnCountdown, 1024);
  wr16(ws, hdr::AttnReload, 1024);
  const std::uint32_t sp = rd32(ws, hdr::StackPointer);
  // A system function is called through the dispatch, which polls; a
  // defined function's poll is counted here with the pushes'.
  const bool system = shift == 0 && (rd8(ws, entry_of_token(fn) + sym::Type) & kSymTypeMask) == SYM_SYSFN;
  const std::uint32_t polls = system ? names : names + 1;
  if (lowglobals(ws).attn_count == 0 && attention_polls_quiet(polls) &&
      room_for_entry(sp - (names - 1) * kStackEntrySize, ws)) [[likely]] {
    // No poll can act, a defined function's own included, and every push
    // has room: the entries are written as the pushes leave them, the left
    // argument marked.
    take_quiet_attention_polls(polls);
    store_entry(sp - kStackEntrySize, StackEntry{TC_VALUE, 0, right}, ws);
    store_entry(sp - 2 * kStackEntrySize, StackEntry{TC_NAMEDFN, 0, fn}, ws);
    if (dyadic) store_entry(sp - 3 * kStackEntrySize, StackEntry{TC_LEFTARG, 0, left}, ws);
    wr32(ws, hdr::StackPointer, sp - names * kStackEntrySize);
    wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + names + 1 + (shift != 0 ? 2 : 0));
    wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x01);
    const std::uint8_t b = rd8(ws, edge);
    wr32(ws, hdr::LineCursor, edge - line);
    set_token_register(StackEntry{optran(static_cast<std::uint8_t>(b >> 1)), 0,
                                  static_cast<std::uint32_t>((rd8(ws, edge - 1) << 8) | b)},
                       ws);
    // A defined function is called as the dispatch calls one (its poll,
    // counted above, the valence register, a monadic call's placeholder for
    // the left argument); a system function goes through the dispatch.
    if (system) return dyadic ? named_calls.dyadic(ws) : named_calls.monadic(ws);
    wr16(ws, callreg::Monadic, dyadic ? 0 : 1);
    if (!dyadic) push_fake(ws);
    return call_defined(dyadic ? 2 : 1, ws);
  }
  return named_call_step_by_step(line, at, dyadic, right, fn, left, ws);
}

void popst(Ws ws) {
  if (rd8(ws, hdr::TokenRegister) & kOwnsObject) noncer_1(ws);
  StackEntry e;
  unstack(e, ws);
  set_token_register(e, ws);
  if ((e.cls & kOwnsObject) && e.value != 0) {
    wr32(ws, e.value - 4, hdr::TokenRegister);
    wr8(ws, e.value, OK_STACK);  // written whole: the strand mark goes
  }
}

namespace {

// Runs the reduce action that syntab names.
[[gnu::hot]] int dispatch(LabelCode code, Ws ws) {
  switch (code) {
    case lc::Syntlp: return do_syntlp(ws);
    case lc::Xlarg: return do_xlarg(ws);
    case lc::Xnest: return do_xnest(ws);
    case lc::XemptyIndex: return do_xempty_index(ws);
    case lc::Xasgn: return do_xasgn(ws);
    case lc::Xmnop: return do_xmnop(ws);
    case lc::Xdyop: return xdyop_common(0, stack_entry_at(1, ws), ws, true);
    case lc::Synter: synter(ws);
    case lc::SynterBadline: synter_badline(ws);
    case lc::SynterNoarray: synter_noarray(ws);
    case lc::SynterClass: synter_class(ws);
    case lc::Valence: valence_error(ws);
    case lc::Xmnfn: return named_calls.monadic(ws);
    case lc::Xdyfn: return named_calls.dyadic(ws);
    case lc::Xaxis: return do_xaxis(ws);
    case lc::Xindex:
      settle_indexed_target_readers(ws);
      note_model_indexed(stack_entry_at(0, ws), ws);
      return do_xindex(ws);
    case lc::XmnDerfn: return do_xmn_derfn(ws);
    case lc::XdyDerfn: return do_xdy_derfn(ws);
    case lc::Xrdce: return do_xrdce(ws);
    case lc::Xeach: return do_xeach(ws);
    case lc::Xprod: return do_xprod(ws);
    case lc::XprodRes: return do_xprod_res(ws);
    case lc::Xumnop: return do_xumnop(ws);
    case lc::Xudyop: return do_xudyop(ws);
    case lc::Xbrnch: return do_xbrnch(ws);
    case lc::DotNotation: return do_dot_notation(ws);
    // Actions not built: NONCE ERROR.
    case lc::Nonce: noncer_1(ws);
    default: ZEMA_SYSTEM_ERROR(ws);
  }
}

// What the binding step does with the next token's class `n` over the top
// entry's `t` and the one below's `s`.
enum class Move : std::uint8_t {
  Shift,   // shifts the token
  Reduce,  // reduces the top two entries, syntab[t][s]
  Other,   // a step of its own: strands, brackets, parentheses, an
           // assignment, the statement's ends
  ForIn,   // a :For's :In may take it (sc_in_early), else bound_move says
};

// The move the bindings of the three classes give.
inline Move bound_move(std::uint8_t t, std::uint8_t s, std::uint8_t n) {
  // Entries below a statement's primer (frames, operator-frame entries of
  // class 0x20) bind to nothing.
  const int bts = dense_binding[t][s];
  const int bnt = dense_binding[n][t];
  if (bts > bnt) return Move::Reduce;
  if (bts < bnt || bts != 0) return Move::Shift;
  if (n == TC_LBRACKET || n == TC_LPAREN || t == TC_ASSIGN || n == TC_EDGE || t == TC_EDGE) return Move::Other;
  return Move::Shift;
}

inline Move binding_move(std::uint8_t t, std::uint8_t s, std::uint8_t n) {
  if (n == TC_DOT) return Move::Shift;
  if (t == s) {
    // A dyadic operator to the left takes the top entry as its operand, a
    // numeric literal over a value only its first element (dyop_nasty).
    if (n == TC_DYOP) return s == TC_VALUE ? Move::Other : Move::Shift;
    if (s == TC_VALUE) return Move::Other;
  }
  // A function right of a keyword (:In above all) or a keyword in parentheses: sc_in_early looks first.
  const bool function_on_top = t == TC_PRIMITIVE || t == TC_NAMEDFN || t == TC_DERIVED;
  if ((n == TC_BRANCH && function_on_top) || (n == TC_RPAREN && t == TC_BRANCH)) return Move::ForIn;
  return bound_move(t, s, n);
}

}  // namespace

namespace {

// Whether the value on top (class t, over class s) is the object of a dot
// chain, itself indexed or not (R.E, R[1].E): a ")" left of it is then
// taken only after the chain is reduced, so that a value in parentheses
// left of the chain, made when the ")" is shifted, never waits in the
// token register while the chain becomes a method reference (which is
// read again as the next token, rebind_method_reference, and needs the
// register's token given back to the line).
bool dot_object_on_top(std::uint8_t t, std::uint8_t s, Ws ws) {
  if (t != TC_VALUE) return false;
  if (s == TC_BOUNDDOT) return true;
  if (s != TC_INDEXLIST) return false;
  std::uint32_t k = 2;
  while (entry_class(k, ws) == TC_INDEXLIST) ++k;
  return entry_class(k, ws) == TC_BOUNDDOT;
}

// token_loop_shifts for the top pair t over s.
bool loop_shifts(std::uint8_t t, std::uint8_t s, std::uint8_t n, Ws ws) {
  if (n == TC_RPAREN && dot_object_on_top(t, s, ws)) return false;
  switch (binding_move(t, s, n)) {
    case Move::Shift: return true;
    // A closing parenthesis or bracket over what it binds to waits for its
    // contents: the reduction it names shifts the token.
    case Move::Reduce: return t < 24 && s < 24 && syntab[t][s] == lc::Syntlp;
    default: return false;
  }
}

}  // namespace

[[gnu::hot]] bool token_loop_shifts(std::uint8_t n, Ws ws) {
  return loop_shifts(entry_class(0, ws), entry_class(1, ws), n, ws);
}

bool token_loop_shifts_under_top(std::uint8_t n, Ws ws) {
  return loop_shifts(entry_class(1, ws), entry_class(2, ws), n, ws);
}

namespace {

// State 9 with a defined dyadic operator in the token register over two
// values. A numeric literal of the line on top with more than one element
// gives the operator only its first element as its right operand, and the
// rest joins the value below as a strand: f OP 1 2 3 A is (f OP 1) 2 3 A.
// The operator bound to its operand waits in the token register, so that
// what stands right of it is reduced first. Any other value on top is the
// operand whole: the operator is shifted.
int dyop_nasty(Ws ws) {
  const StackEntry top = load_entry(stack_entry_at(0, ws), ws);
  if (top.cls != (kOwnsObject | TC_VALUE) || top.value == 0) return ES_NEXT_TOKEN;
  if (!(rd8(ws, top.value + obj::Kind) & kStrandMark)) return ES_NEXT_TOKEN;  // the literal's mark
  const std::uint8_t type = rd8(ws, top.value + obj::Type);
  if (type != ET_BOOL && type != ET_INT && type != ET_FLOAT) return ES_NEXT_TOKEN;
  const ArrayInfo a = array_info(top.value, ws);
  if (a.rank == 0 || a.count < 2) return ES_NEXT_TOKEN;
  split_first_item(ws);
  xpushx(ws);
  do_xudyop(ws);
  popst(ws);
  // The rest's elements are items of the strand it makes with the value.
  const std::uint32_t rest = load_entry(stack_entry_at(0, ws), ws).value;
  wr8(ws, rest + obj::Kind, rd8(ws, rest + obj::Kind) | kStrandMark);
  return do_xnest(ws);
}

// State 9: compare bindings and reduce, shift or close brackets.
int bind_step(Ws ws) {
  const std::uint8_t t = entry_class(0, ws);
  const std::uint8_t s = entry_class(1, ws);
  const std::uint8_t n = register_class(ws);
  Move move = binding_move(t, s, n);
  if (n == TC_RPAREN && dot_object_on_top(t, s, ws)) move = Move::Reduce;
  if (move == Move::ForIn) {
    if (const int state = sc_in_early(ws); state >= 0) return state;  // :For … :In
    move = bound_move(t, s, n);
  }
  switch (move) {
    case Move::Shift: return ES_NEXT_TOKEN;
    case Move::Reduce: return dispatch(syntab[t][s], ws);
    case Move::Other:
    case Move::ForIn: break;
  }
  if (t == s && s == TC_VALUE) return n == TC_DYOP ? dyop_nasty(ws) : do_xnest(ws);
  if (n == TC_LBRACKET) return do_xbuild_index(ws);
  if (n == TC_LPAREN) {
    if (s != TC_RPAREN) return do_xbuild_nest(ws);
    if (is_selective_paren(stack_entry_at(1, ws), ws)) return sel_asgn_return(ws);
    if (is_primer(1, ws)) synter_badline(ws);
    // (→), (:If) …: an arrow or keyword must begin its statement.
    if (t == TC_BRANCH) synter_badline(ws);
    if ((rd8(ws, stack_entry_at(2, ws)) & 0x7F) != kOperatorFrame) {
      // (A): the value stands in the token register in place of the "(".
      popst(ws);
      StackEntry paren;
      unstack(paren, ws);
      return ES_BIND;
    }
    synter_badline(ws);  // an operator frame below the value: SYNTAX ERROR
  }
  if (t == TC_ASSIGN) return s < 24 ? dispatch(syntab[TC_ASSIGN][s], ws) : (synter_badline(ws), ES_BIND);
  if (n == TC_EDGE) return ES_STATEMENT_RESULT;
  if (t == TC_EDGE) synter_badline(ws);
  return ES_NEXT_TOKEN;
}

// The value on top, an array between the defined operator in the token
// register and a function below it, put in parentheses of the loop's own:
// the value moves one slot down (its object's owner following it), its
// old slot becomes a right parenthesis, the operator is pushed over it and
// the token register becomes a left parenthesis. The binding step then
// binds the operator to the value alone, and the closing parenthesis
// leaves the bound operator in the register, so that the function below
// is applied to what stands right of it first.
int enclose_operand(Ws ws) {
  stack(stack_entry_at(0, ws), ws);
  store_entry(stack_entry_at(1, ws), StackEntry{TC_RPAREN, 0, kRightParenTag}, ws);
  xpushx(ws);
  set_token_register(StackEntry{TC_LPAREN, 0, kLeftParenTag}, ws);
  return ES_BIND;
}

// State 10: shift the token register and take the next token.
int next_token(Ws ws) {
  check_attention(ws);
  wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x01);
  const std::uint8_t n = register_class(ws);
  const std::uint8_t t = entry_class(0, ws);
  switch (n) {
    case TC_CONSTANT: {
      if (t == TC_ASSIGN) synter_badline(ws);
      const std::uint8_t tag = rd8(ws, current_line(ws) + rd32(ws, hdr::LineCursor));
      if (t == TC_INDEXLIST && !(rd32(ws, sysvar_value_word(sysvar::CS)) & kCsIndexLiteral) && tag != TT_CHARS) {
        wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) - 1);
        error(E_RANK, 5, 2, ws);
      }
      xconfx(ws);
      return ES_AFTER_LINE;
    }
    case TC_NILADIC: {
      // After a dot the name is a member's: it is pushed like any token.
      const std::uint32_t line = current_line(ws);
      if (rd8(ws, line + rd32(ws, hdr::LineCursor) - 1) == kDotTag) break;
      if (t == TC_ASSIGN) return do_xasgn(ws);
      return named_calls.niladic(ws);
    }
    case TC_ASSIGN:
      if (const int state = assign_to_opening_name(ws); state >= 0) return state;
      // Nothing is assigned in a statement already sure to fail.
      refuse_doomed_assignment(ws);
      break;
    case TC_SPECIAL: {
      // Assigned right of a dot it is pushed like a member name, and the
      // dot binds it and refuses it: the assignment leaves a target after a
      // dot to the dot, so handing it this token would bring it back here
      // for ever.
      if (t == TC_ASSIGN) {
        const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
        if (cursor > 0 && rd8(ws, current_line(ws) + cursor - 1) == kDotTag) break;
        return do_xasgn(ws);
      }
      if (t != TC_INDEXLIST || entry_class(1, ws) != TC_ASSIGN) return xsvref(ws);
      // Indexed assignment into ⎕LX or ⎕FC.
      prepare_indexed_special(rd16(ws, hdr::TokenRegister + se::Value), ws);
      break;
    }
    case TC_MONOP:
    case TC_DYOP: {
      // An array between a defined operator and a function on its right is
      // the operator's right operand alone: f OP A g B is (f OP A) g B.
      const std::uint8_t s = entry_class(1, ws);
      if (t == TC_VALUE && (s == TC_PRIMITIVE || s == TC_NAMEDFN || s == TC_DERIVED)) return enclose_operand(ws);
      break;
    }
    case TC_DERIVED:
      // A method reference read again as the next token counts the rest
      // of its chain once it is shifted.
      if (rd8(ws, hdr::TokenRegister) & kOwnsObject)
        wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + release_chain_tokens(hdr::TokenRegister, ws));
      break;
    default: break;
  }
  xpushx(ws);
  // A variable indexed by scalar expressions, or an index or parenthesised
  // scalar expression, without the loop.
  if (n == TC_RBRACKET && index_by_scalar_expressions(ws)) return ES_BIND;
  if ((n == TC_RBRACKET || n == TC_SEMICOLON || n == TC_RPAREN) &&
      take_enclosed_scalar_expression(n == TC_RPAREN, ws))
    return ES_BIND;
  get_token(ws);
  return ES_BIND;
}

// State 19: an empty statement ends here.
int after_line(Ws ws) {
  if (register_class(ws) != TC_EDGE) return ES_NEXT_TOKEN;
  if (!is_primer(0, ws)) synter_badline(ws);
  clrstk(ws);
  return ES_NEXT_STATEMENT;
}

}  // namespace

namespace {

// Whether a compaction between lines pays: garbage past the garbage limit
// (signed, as gcol compares it) and more than twice the live bytes that
// the compaction would slide (those above the lowest released object), so
// that its work is paid for by what was released since. The room an
// append leaves after a value (garbage until the value grows into it) is
// then kept while it is not more than half the value: appends go on in
// place rather than move the value at every line. Reads only.
bool compaction_pays(Ws ws) {
  const std::int64_t garbage = rdi32(ws, hdr::Garbage);
  if (garbage <= 0 || garbage <= rdi32(ws, hdr::GarbageLimit)) return false;
  const std::uint32_t low = rd32(ws, hdr::LowestReleased);
  if (low == 0) return false;
  const std::int64_t slid = std::int64_t(rd32(ws, hdr::HeapTop)) - low - garbage;
  return garbage > 2 * slid;
}

// The line copy `spare` (hdr::CurrentLine's) is released, when there is one.
void release_spare(std::uint32_t spare, Ws ws) {
  if (spare == 0) return;
  wr32(ws, hdr::CurrentLine, 0);
  mgarb(spare, ws);
}

}  // namespace

int eolfnx(Ws ws) { return next_function_line(0, ws); }

int next_function_line(std::uint32_t spare, Ws ws) {
  return function_line_found(take_next_function_line(ws), spare, ws);
}

namespace {

// Line hdr::FnLineNumber, found at `found` (not 0), copied for running:
// the copy of the line just run (`spare`, 0 for none) taken over when it
// lies at the heap top and the new line fits there, else released and a new
// copy made. With `start`, when no stop or step can halt the line, the copy
// is made current and its first statement started (start_line's work, the
// copy owned by hdr::CurrentLine at once): ES_STATEMENT_START. Otherwise
// the copy waits in hdr::KillSlot: ES_LINE_START, or ES_STATEMENT_END
// after a stop.
template <bool start>
int copy_function_line(std::uint32_t found, std::uint32_t spare, Ws ws) {
  check_workspace_invariants_at_line(ws);
  const std::uint32_t n = rd32(ws, hdr::FnLineNumber);
  // The line runs as a copy, so that the function's own lines are never
  // consumed; the copy holds no symbol uses. The copy of the line just
  // run becomes the new one when it ends at the heap top and the new
  // line fits there: where its release and a new object would lie.
  const std::uint32_t size = rd32(ws, found + obj::Size);
  std::uint32_t copy = spare ? getspc_over_top(spare, size - 8, ws) : 0;
  std::uint32_t line = found;
  if (copy != 0) {
    wr32(ws, hdr::CurrentLine, 0);
  } else {
    release_spare(spare, ws);
    // Between lines, garbage past its limit is compacted when that pays:
    // a loop whose lines release what they made (values replaced,
    // temporaries, the lines' copies) keeps its heap top where it is
    // instead of taking it through fresh pages of the free gap until it
    // meets the stack. Nothing but the line's place is held here.
    const bool compacted = compaction_pays(ws);
    if (compacted) gcol(ws);
    const std::uint32_t top = rd32(ws, hdr::HeapTop);
    copy = getspc_small(size - 8, ws);
    // A copy placed at the old heap top with no compaction before it means
    // the line is where it was; else look it up again.
    if (compacted || copy != top) line = function_line(n, ws);
  }
  std::uint8_t& out = ws[hdr::OutputBits];
  const std::uint8_t marks = line ? rd8(ws, line + tl::Marks) : 0;
  // A stop or a step may halt the line before it runs, unless the line is
  // let through once (output bit 0x10).
  const bool may_halt =
      !(out & 0x10) && ((marks & 0x08) || (rd8(ws, hdr::StepRequest) & 1)) && !state_has(st::PassErrors, ws);
  if (start && line != 0 && !may_halt) {
    wr32(ws, hdr::CurrentLine, copy);
    set_owner(copy, hdr::CurrentLine, OK_WORD, ws);
    wr32(ws, hdr::KillSlot, 0);
    std::memset(ws + hdr::TokenRegister, 0, 6);
    wr16(ws, copy + tl::CsDepth, rd16(ws, line + tl::CsDepth));
    wr8(ws, copy + tl::Marks, marks & 0x1A);
    std::memcpy(ws + copy + 8, ws + line + 8, size - 8);
    out &= ~0x10;
    if (marks & 0x10) out |= 0x08;
    // The first statement starts (linsusm).
    wr32(ws, hdr::TokensTaken, 0);
    const std::uint32_t s = copy + tl::Body;
    wr8(ws, hdr::FirstTag, rd8(ws, s + get_statement_head(ws, s)));
    wr32(ws, hdr::LineCursor, get_statement_length(ws, s) + tl::Body);
    set_state(st::Executing | st::StatementStarted, 0, ws);
    stack(primer, ws);
    if (!state_has(st::NotFunctionLine, ws)) poll_line_start(ws);
    return ES_STATEMENT_START;
  }
  wr32(ws, hdr::KillSlot, copy);
  set_owner(copy, hdr::KillSlot, OK_WORD, ws);
  std::memset(ws + hdr::TokenRegister, 0, 6);
  if (line == 0) ZEMA_SYSTEM_ERROR(ws);
  wr16(ws, copy + tl::CsDepth, rd16(ws, line + tl::CsDepth));
  wr8(ws, copy + tl::Marks, marks & 0x1A);
  std::memcpy(ws + copy + 8, ws + line + 8, size - 8);
  if (out & 0x10) {
    out &= ~0x10;
  } else if (may_halt) {
    const bool stop = marks & 0x08;
    const int answer = sup_break(rd32(ws, hdr::RunningSymbol), static_cast<int>(n), stop ? 0 : 1, 0, ws);
    if (answer != 2) {
      // The stop report, unless the host has shown the stop itself.
      if (answer == 0) {
        fnsub(ws);
        crlm(0, ws);
      }
      set_state(st::NotFunctionLine, 0, ws);
      wr8(ws, hdr::StepRequest, 0);
      return ES_STATEMENT_END;
    }
  }
  // Read again: the host may have changed the line's marks at a step.
  if (rd8(ws, line + tl::Marks) & 0x10) out |= 0x08;
  return start ? start_line(ws) : ES_LINE_START;
}

// Whether a line found next may run without its copy: the current line's
// copy at hand to be made over or released, or none current and none
// waiting to be started (a function's first line, or the line after one
// that released the copy); nothing that could halt, trace or step the
// line, a function line, no selective assignment pending. (In a method the
// scalar line asks besides that its names are the method's own.)
bool line_may_run_in_place(std::uint32_t found, std::uint32_t spare, Ws ws) {
  return current_line(ws) == spare && (spare != 0 || rd32(ws, hdr::KillSlot) == 0) &&
         rd8(ws, hdr::IntegrityCheck) == 0 &&
         !state_has(st::NotFunctionLine | st::ValueAwaited, ws) &&
         !(rd8(ws, hdr::SelectBits) & 0x01) && !(rd8(ws, found + tl::Marks) & (fnmark::Stop | fnmark::Trace)) &&
         !(rd8(ws, hdr::StepRequest) & 1) && !(rd8(ws, hdr::OutputBits) & 0x10);
}

// Whether line `found`'s first statement is one one-byte token (its tag
// just before its last byte): the only lines sc_keyword_line_in_place
// takes, asked here so that every other line goes to the scalar line's
// test without that call.
[[gnu::always_inline]] inline bool first_statement_one_byte(std::uint32_t found, Ws ws) {
  const std::uint32_t s = found + tl::Body;
  const std::uint32_t len = get_statement_length(ws, s);
  return len >= 2 && rd8(ws, s + len - 2) == TT_STATEMENT;
}

// The lines from `found` that run where they are, one after another
// (enter_function_line): `found` left at the first that does not (0 at the
// function's end), `spare` at the current line's copy, `walk` at the
// walk of a scalar line refused once evaluated.
[[gnu::always_inline]] inline void run_lines_in_place(std::uint32_t& found, std::uint32_t& spare, LineWalk& walk, Ws ws) {
  std::uint32_t next = 0;
  while ((first_statement_one_byte(found, ws) && sc_keyword_line_in_place(found, next, ws)) ||
         scalar_line_in_place(found, next, walk, ws)) {
    found = next;
    spare = current_line(ws);
    check_workspace_invariants_at_line(ws);
    if (!found || (rd8(ws, found + tl::Marks) & (fnmark::Stop | fnmark::Trace))) break;
  }
}

}  // namespace

[[gnu::hot]] int enter_function_line(std::uint32_t found, std::uint32_t spare, Ws ws, bool statement_too) {
  // Lines that only move control (an end, :Else) and lines of one scalar
  // statement run where they are, one after another, until a line that
  // runs as a copy or the function's end. A line run in place may have
  // released the last line's copy instead of keeping it current: then no
  // copy is passed on.
  // A scalar line refused once evaluated runs as a copy with its walk
  // taken up, not walked again.
  LineWalk walk;
  if (shortcuts_on() && found && line_may_run_in_place(found, spare, ws)) {
    // A line run in place leaves its copy current (or none, the kill slot
    // empty) and changes nothing else line_may_run_in_place reads: of the
    // lines after it, only their own marks are asked.
    if (rd32(ws, hdr::RunningSymbol) == kMethodLevel) [[unlikely]] {
      // A method's run keeps what it learns of the method (InPlaceRun).
      InPlaceRun run;
      const InPlaceRunScope scope(run, ws);
      run_lines_in_place(found, spare, walk, ws);
    } else {
      run_lines_in_place(found, spare, walk, ws);
    }
  }
  if (!found) return function_line_found(found, spare, ws);
  const int state = copy_function_line<true>(found, spare, ws);
  // A clause that may be redundant is looked at first (syntax's statement
  // start), as written.
  if (!statement_too || walk.found != found || state != ES_STATEMENT_START || sc_maybe_redundant(rd8(ws, hdr::FirstTag)))
    return state;
  const int taken = statement_after_walk(walk, ws);
  return taken >= 0 ? taken : ES_STATEMENT_START;
}

[[gnu::hot]] int function_line_found(std::uint32_t found, std::uint32_t spare, Ws ws) {
  if (found) return copy_function_line<false>(found, spare, ws);
  release_spare(spare, ws);
  // The function ends.
  ws[hdr::OutputBits] &= ~0x10;
  const int code = xfnclr(ws);
  // Back in a level its damage ended: the escape leaves it.
  if (!state_has(st::NotFunctionLine, ws) && static_cast<std::int32_t>(rd32(ws, hdr::FnLineNumber)) < 0)
    return escape_from_damaged_level(ws);
  if (code == 0 || code == 3) {
    popst(ws);
    return ES_NEXT_TOKEN;
  }
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);
  // A function called as an operator's operand: the operator goes on.
  if (entry_class(1, ws) == kClassOperatorFrame) return x_do_next_opr(ws);
  // The result alone over the statement's primer, an arrow next: the
  // binding step would shift the arrow.
  if (shortcuts_on() && register_class(ws) == TC_ASSIGN && is_primer(1, ws)) return ES_NEXT_TOKEN;
  return ES_BIND;
}

int start_line(Ws ws) {
  wr8(ws, hdr::FirstTag, 0);
  set_state(st::Executing, 0, ws);
  const std::uint32_t line = rd32(ws, hdr::KillSlot);
  wr32(ws, hdr::KillSlot, 0);
  linsu(line, ws);
  if (!state_has(st::NotFunctionLine, ws)) poll_line_start(ws);
  return ES_STATEMENT_START;
}

[[gnu::hot]] int syntax(int state, Ws ws) {
  for (;;) {
    switch (state) {
      case ES_APPLY_DYADIC:
        check_attention(ws);
        if (entry_class(1, ws) == TC_PRIMITIVE) {
          state = xdyop_common(0, stack_entry_at(1, ws), ws, true);
        } else if (entry_class(1, ws) == TC_NAMEDFN) {
          state = named_calls.dyadic(ws);
        } else if (entry_class(1, ws) == TC_DERIVED) {
          state = do_xdy_derfn(ws);
        } else {
          // Only these three classes are ever applied: the grammar applies
          // primitive, named and derived functions, and operators push their
          // operands as the same (an array operand is never called).
          ZEMA_SYSTEM_ERROR(ws);
        }
        break;
      case ES_APPLY_MONADIC:
        check_attention(ws);
        if (entry_class(0, ws) == TC_PRIMITIVE) {
          state = do_xmnop(ws);
        } else if (entry_class(0, ws) == TC_NAMEDFN) {
          state = named_calls.monadic(ws);
        } else if (entry_class(0, ws) == TC_DERIVED) {
          state = do_xmn_derfn(ws);
        } else {
          // Only these three classes are ever applied: the grammar applies
          // primitive, named and derived functions, and operators push their
          // operands as the same (an array operand is never called).
          ZEMA_SYSTEM_ERROR(ws);
        }
        break;
      case ES_FINISH_APPLICATION: state = do_xmnopd(ws); break;
      case ES_APPLY_PRIMITIVE_DYADIC: state = xdyop_common(0, stack_entry_at(1, ws), ws, true); break;
      case ES_BIND: state = bind_step(ws); break;
      case ES_NEXT_TOKEN: state = next_token(ws); break;
      case ES_FUNCTION_LINE_END:
        if (shortcuts_on()) {
          // A function's first line (or the next after a line that ran
          // through the general end), started at once.
          state = enter_next_function_line(0, ws);
        } else {
          state = eolfnx(ws);
        }
        break;
      case ES_LINE_START: state = start_line(ws); break;
      case ES_STATEMENT_START:
        if (sc_maybe_redundant(rd8(ws, hdr::FirstTag)))
          if (const int next = sc_redundant_clause(ws); next >= 0) {
            state = next;
            break;
          }
        if (const int next = fast_scalar_statement(ws); next >= 0) {
          state = next;
          break;
        }
        wr8(ws, hdr::FirstTag, 0);
        wr16(ws, hdr::AttnCountdown, 1024);
        wr16(ws, hdr::AttnReload, 1024);
        get_token(ws);
        state = ES_AFTER_LINE;
        break;
      case ES_STATEMENT_END: state = eol(ws); break;
      case ES_NEXT_STATEMENT: {
        std::uint32_t next = 0;
        if (!eolck(&next, ws)) {
          state = ES_STATEMENT_END;
          break;
        }
        wr32(ws, hdr::LineCursor, next);
        wr32(ws, hdr::TokensTaken, 0);
        set_state(st::StatementStarted, 0, ws);
        wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) - kStackEntrySize);
        state = ES_STATEMENT_START;
        break;
      }
      case ES_STATEMENT_RESULT: state = xrsltp(ws); break;
      case ES_LEAVE:
        set_state(0, st::Executing, ws);
        return crlm(0, ws);
      case ES_AFTER_LINE: state = after_line(ws); break;
      default: ZEMA_SYSTEM_ERROR(ws);
    }
  }
}

}  // namespace zema
