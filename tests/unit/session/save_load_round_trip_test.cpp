// Random workspaces saved and loaded back: values nested from a few levels
// to hundreds (⊂ in a loop nests as deep as the workspace holds), vectors
// built by appends (R←R,⊂X, which leave spare slots in the value), classes
// and instances with ⎕DF texts, references in nested values and in
// properties, a property holding an appended vector, and suspended
// functions with deep locals. Every save must load: the loaded workspace
// holds the same values (compared item by item), the same pool objects
// and the same state indicator; saved again it loads again; the image in
// the other byte order (when nothing is suspended) loads as the same
// workspace; )COPY brings the same values into a clear workspace. Half of
// them have a symbol table of another size, some with more names than a
// clear table holds.
// The default run takes a fixed sample; ZEMA_FUZZ_CAMPAIGN=1 (ctest -L
// fuzz) the whole campaign; ZEMA_ROUND_TRIP_ROUNDS sets the rounds,
// ZEMA_ROUND_TRIP_SEED the first seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "tests/tools/ws_forge.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/ws_file_fixture.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace save_load_round_trip_test {
namespace {

using test::Bytes;
using test::read_file;
using test::write_file;
using test::WsSession;

constexpr std::uint32_t kSize = 1024 * 1024;

// How a reference is written in a value's text: by what its object shows
// (a load keeps the pool as it was), or by its class alone (a copy makes
// instances again without their ⎕DF texts).
enum class Refs { Shown, ClassOnly };

std::string object_class_name(std::uint32_t off, Ws ws) {
  const std::uint32_t cls_slot = rd32(ws, off + pobj::ClassSlot);
  if (rd8(ws, off + obj::Type) != ET_INSTANCE || !object_slot_live(cls_slot, ws)) return "?";
  const std::uint32_t cls = find_object_instance(cls_slot, ws);
  const std::uint32_t name = rd32(ws, cls + pobj::NameSymbol);
  return name == 0 ? "deleted" : symbol_name(entry_of_table_offset(name), ws);
}

// The value at `v` as text: each array's type, shape and data, its items
// in order (a work list, as deep as it goes), each reference by its object.
std::string value_text(std::uint32_t v, Refs refs, Ws ws) {
  std::string out;
  std::vector<std::uint32_t> pending{v};
  while (!pending.empty()) {
    const std::uint32_t a = pending.back();
    pending.pop_back();
    const std::uint8_t type = rd8(ws, a + obj::Type);
    const std::uint32_t rank = rd16(ws, a + obj::Rank4) / 4;
    std::uint64_t n = 1;
    out += "[" + std::to_string(type) + ":";
    for (std::uint32_t i = 0; i < rank; ++i) {
      n *= rd32(ws, a + obj::Shape + 4 * i);
      out += std::to_string(rd32(ws, a + obj::Shape + 4 * i)) + " ";
    }
    const std::uint32_t data = a + obj::Shape + 4 * rank;
    std::uint64_t bytes = 0;
    switch (type) {
      case ET_BOOL: bytes = (n + 31) / 32 * 4; break;
      case ET_INT: bytes = 4 * n; break;
      case ET_FLOAT: bytes = 8 * n; break;
      case ET_CHAR: bytes = n; break;
      case ET_WIDE16: bytes = 16 * n; break;
      case ET_INDEXVEC: bytes = 4; break;
      default: break;
    }
    out.append(reinterpret_cast<const char*>(ws + data), bytes);
    if (type == ET_OBJREF) {
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t slot = rd32(ws, data + 4 * static_cast<std::uint32_t>(i));
        if (slot == 0 || !object_slot_live(slot, ws)) {
          out += "(null)";
          continue;
        }
        const std::uint32_t off = find_object_instance(slot, ws);
        out += "(" + object_class_name(off, ws);
        const std::uint32_t text = rd32(ws, off + pobj::DisplayText);
        if (refs == Refs::Shown && text != 0) out.append(reinterpret_cast<const char*>(ws + text), rd32(ws, text + obj::Size));
        out += ")";
      }
    } else if (type == ET_NESTED && n == 0) {
      pending.push_back(data);  // the prototype
    } else if (type == ET_NESTED) {
      for (std::uint64_t i = n; i-- > 0;) pending.push_back(a + rd32(ws, data + 4 * static_cast<std::uint32_t>(i)));
    }
    out += "]";
  }
  return out;
}

// Where two texts first differ, and what each holds there.
std::string difference(const std::string& now, const std::string& was) {
  std::size_t at = 0;
  while (at < now.size() && at < was.size() && now[at] == was[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  return "at " + std::to_string(at) + ":\n" + now.substr(from, 400) + "\nwas\n" + was.substr(from, 400);
}

// The workspace's variables by name, each with its value's text, in the
// order of their names (a copy enters them into the table in an order of
// its own): a suspended function's locals too, unless a copy is compared
// (it brings global values only).
std::string variables_text(Refs refs, Ws ws) {
  std::vector<std::string> rows;
  for (std::uint32_t i = kSymtabFixed; i < symtab_entries(ws); ++i) {
    const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
    const std::uint8_t type = rd8(ws, e + sym::Type);
    if (rd8(ws, e + sym::Length) == 0 || (type & kSymTypeMask) != SYM_VAR) continue;
    if (refs == Refs::ClassOnly && (type & kSymLocalFlag)) continue;
    rows.push_back(symbol_name(e, ws) + "=" + value_text(rd32(ws, e + sym::Value), refs, ws) + "\n");
  }
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row;
  return out;
}

// Every pooled object by slot: kind, architecture, ⎕DF text, and each
// member value of an APL one.
std::string pool_text(Ws ws) {
  const std::uint32_t p = object_pool(ws);
  if (p == 0) return "no pool";
  std::string out;
  for (std::uint32_t s = 1; s < rd32(ws, p + pool::Capacity); ++s) {
    const std::uint32_t off = rd32(ws, p + pool::Table + 4 * s);
    if (off == 0) continue;
    out += std::to_string(s) + ":" + std::to_string(rd8(ws, off + obj::Type)) + "/" +
           std::to_string(rd8(ws, off + pobj::Arch)) + " refs " + std::to_string(rd32(ws, off + pobj::RefCount));
    if (const std::uint32_t text = rd32(ws, off + pobj::DisplayText)) out += " df " + value_text(text, Refs::Shown, ws);
    if (rd8(ws, off + pobj::Arch) == 0)
      for (std::uint32_t i = 0; i < rd32(ws, off + pobj::Count); ++i) {
        const std::uint32_t e = off + pobj::Entries + mentry::Size * i;
        const std::uint32_t v = rd32(ws, e + mentry::Value);
        if (v != 0 && rd8(ws, e + mentry::Kind) == SYM_VAR) out += " " + value_text(v, Refs::Shown, ws);
      }
    out += "\n";
  }
  return out;
}

// One random workspace: the lines that build it.
struct Plan {
  std::vector<std::string> lines;
  bool suspended = false;
  int table = 0;  // the symbol table's size it sets, 0 for the clear one
};

Plan random_plan(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Depths around the load check's old bound of 100 come often.
  auto depth = [&](int most) {
    const int near[] = {0, 1, 2, 99, 100, 101, 102};
    return std::min(most, pick(3) == 0 ? near[pick(7)] : pick(most + 1));
  };
  Plan plan;
  auto& L = plan.lines;
  L = {"⎕FX 'R←DEEP N;I' 'R←⍳3' ':For I :In ⍳N' 'R←⊂R' ':EndFor'",
       "⎕FX 'R←N AROUND X;I' 'R←X' ':For I :In ⍳N' 'R←⊂R' ':EndFor'"};
  const bool classes = pick(3) != 0;
  const int most = 400;
  auto simple = [&] {
    switch (pick(5)) {
      case 0: return std::string("⍳") + std::to_string(pick(20));
      case 1: return std::string("'some text'");
      case 2: return std::string("2 3⍴1.5 ¯2 1E300");
      case 3: return std::string("1 0 1 1 0 0 1 0 1");
      default: return std::string("(1 2)'XY'(3(4 'Z'))");
    }
  };
  auto deep = [&] { return "(DEEP " + std::to_string(depth(most)) + ")"; };
  auto item = [&] { return pick(2) ? deep() : "(" + simple() + ")"; };
  // Appended vectors first, while there is no pool (appends then grow the
  // value in place, leaving spare slots).
  const int appended = 1 + pick(3);
  for (int a = 0; a < appended; ++a) {
    const std::string name = "A" + std::to_string(a);
    L.push_back(name + "←⍬");
    for (int i = pick(12); i >= 0; --i) L.push_back(name + "←" + name + ",⊂" + item());
  }
  for (int v = pick(6); v >= 0; --v) {
    const std::string name = "V" + std::to_string(v);
    switch (pick(4)) {
      case 0: L.push_back(name + "←" + simple()); break;
      case 1: L.push_back(name + "←" + deep()); break;
      case 2: L.push_back(name + "←" + item() + " " + item() + " " + item()); break;
      default: L.push_back(name + "←0⍴⊂" + deep()); break;
    }
  }
  if (classes) {
    L.insert(L.end(), {"∇Base {", "v", "∇Z←Twice R", "Z←2×R", "∇", "}", "∇Point:Base {", "x", "y←3", "}"});
    const int instances = 1 + pick(4);
    for (int i = 0; i < instances; ++i) {
      const std::string p = "P" + std::to_string(i);
      L.push_back(p + "←⎕NEW '" + (pick(2) ? "Point" : "Base") + "'");
      if (pick(2)) L.push_back(p + ".⎕DF 'object " + std::to_string(i) + "'");
    }
    for (int i = 0; i < instances; ++i) {
      const std::string p = "P" + std::to_string(i), q = "P" + std::to_string(pick(instances));
      switch (pick(4)) {
        case 0: L.push_back(p + ".v←" + deep()); break;
        case 1: L.push_back(p + ".v←" + q); break;
        case 2: L.push_back(p + ".v←" + std::to_string(depth(most)) + " AROUND " + q + " 'x' " + p); break;
        default: L.push_back(p + ".v←A0"); break;
      }
    }
    // References in nested values, and in deep ones.
    L.push_back("R0←" + std::to_string(depth(most)) + " AROUND P0 'text' (⊂P0)");
    L.push_back("R1←(P" + std::to_string(pick(instances)) + " " + item() + ")" + item());
  }
  // Suspended functions, one with a deep local.
  if (pick(2)) {
    L.insert(L.end(), {"∇S;LOCAL", "LOCAL←DEEP " + std::to_string(depth(most)), "÷0", "∇", "S"});
    plan.suspended = true;
  }
  if (pick(2)) {
    L.insert(L.end(), {"∇H X", "X÷0", "∇", "H 1"});
    plan.suspended = true;
  }
  // Half of them with a symbol table of another size, set before anything
  // is named while the heap holds ⎕FC's text and an error's message (the
  // heap moves with the table's end); a table grown past the clear size
  // takes more names than a clear one could.
  if (pick(2)) {
    const int sizes[] = {100, 1100, 1500, 3000, 6000};
    plan.table = sizes[pick(5)];
    L.insert(L.begin(), {"⎕FC←'.,*0_¯'", "÷0", ")SYMBOLS " + std::to_string(plan.table)});
    if (plan.table >= 1500) L.push_back("NAMES←⍎¨'N',¨(⍕¨⍳1100),¨'←',¨⍕¨⍳1100");
  }
  return plan;
}

class SaveLoadRoundTrip : public test::WsSessionTest {
 protected:
  SaveLoadRoundTrip() : WsSessionTest("saveload") {}
  void SetUp() override {
    WsSessionTest::SetUp();
    // )COPY keeps the workspace in the task's temporary files.
    task_.names.temp_name1 = (dir_ / "copy1").string();
    task_.names.temp_name2 = (dir_ / "copy2").string();
  }

  // What a load must bring back of `s`.
  static std::string look(WsSession& s) {
    return variables_text(Refs::Shown, s.ws()) + pool_text(s.ws()) + s.type({")SI", "⎕NL 2 3 4 9"});
  }

  // Builds, saves and loads back one random workspace; answers a
  // description of what went wrong, or "".
  std::string round(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const Plan plan = random_plan(rng);
    for (const char* file : {"RT.aws", "RT2.aws", "FLIPPED.aws"}) std::filesystem::remove(dir_ / file);
    WsSession s(task_, kSize);
    const std::uint32_t first_table = rd16(s.ws(), hdr::BucketEntries);
    std::string built;
    for (const std::string& line : plan.lines) built += s.type({line});
    if (built.find("SYSTEM ERROR") != std::string::npos) return "SYSTEM ERROR while building:\n" + built;
    // The table's size, as the plan set it, in every workspace made of it.
    const std::string table =
        "IS " + std::to_string(plan.table ? (plan.table - 1) / kSymtabBuckets * kSymtabBuckets + kSymtabBuckets
                                          : first_table) + ",";
    if (s.type({")SYMBOLS"}).rfind(table, 0) != 0) return "the table is not of its size: " + s.type({")SYMBOLS"});
    const std::string before = look(s);
    const std::string copied_before = variables_text(Refs::ClassOnly, s.ws());
    const std::string saved = s.type({")WSID RT", ")SAVE"});
    if (saved.find("RT") == std::string::npos || saved.find("NOT SAVED") != std::string::npos)
      return "save: " + saved;
    if (look(s) != before) return "the save changed the workspace";

    WsSession t(task_, kSize);
    const std::string loaded = t.type({")LOAD RT"});
    if (loaded.rfind("SAVED ", 0) != 0) return "load: " + loaded;
    if (look(t) != before) return "loaded, not the same " + difference(look(t), before);
    if (t.type({")SYMBOLS"}).rfind(table, 0) != 0) return "loaded, the table not of its size: " + t.type({")SYMBOLS"});
    t.type({")SAVE RT2"});
    if (t.type({")LOAD RT2"}).rfind("SAVED ", 0) != 0) return "saved again, does not load";
    if (const std::string again = look(t); again != before)
      return "loaded the second time, not the same " + difference(again, before);

    if (!plan.suspended) {
      try {
        write_file(dir_ / "FLIPPED.aws", forge::flip_byte_order(read_file(dir_ / "RT.aws")));
      } catch (const std::runtime_error& e) {
        return std::string("the byte-order forge refused: ") + e.what();
      }
      WsSession f(task_, kSize);
      const std::string other = f.type({")LOAD FLIPPED"});
      if (other.rfind("SAVED ", 0) != 0) return "other byte order: " + other;
      if (const std::string flipped = look(f); flipped != before)
        return "other byte order, not the same " + difference(flipped, before);
    }

    WsSession c(task_, kSize);
    if (plan.table != 0) c.type({")SYMBOLS " + std::to_string(plan.table)});
    const std::string copy = c.type({")COPY RT"});
    if (copy.rfind("SAVED ", 0) != 0 || copy.find("SYSTEM ERROR") != std::string::npos) return "copy: " + copy;
    if (const std::string copied = variables_text(Refs::ClassOnly, c.ws()); copied != copied_before)
      return "copied, not the same " + difference(copied, copied_before);
    return "";
  }
};

TEST_F(SaveLoadRoundTrip, EverySavedWorkspaceLoadsBackTheSame) {
  const int rounds = test::campaign_rounds("ZEMA_ROUND_TRIP_ROUNDS", 12, 3000);
  std::uint32_t first = 1;
  if (const char* v = std::getenv("ZEMA_ROUND_TRIP_SEED")) first = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
  int faults = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
    const std::string fault = round(seed);
    if (!fault.empty()) {
      ++faults;
      std::mt19937 rng(seed);
      std::string lines;
      for (const std::string& l : random_plan(rng).lines) lines += "  " + l + "\n";
      ADD_FAILURE() << "seed " << seed << ": " << fault.substr(0, 2000) << "\nlines:\n" << lines;
    }
  }
  std::printf("%d random workspaces saved and loaded, %d faults\n", rounds, faults);
}

}  // namespace
}  // namespace save_load_round_trip_test
}  // namespace zema
