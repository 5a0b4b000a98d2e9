// The names of classes' members and instances' own property values, over
// random sequences of class definitions, instances, property assignments
// (references among the instances too, so that cycles are left for the
// sweep), clones, member removals, erasures of classes and instances, new
// names, saves and loads: after each step every name a member or property
// entry holds is in use, counts a use for each member entry and exactly
// the property entries naming it, the heap, the pool and the reference
// counts are sound; when everything is erased and swept, no
// property name is left in use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/engine/classes.h"
#include "interpreter/session/class_definition.h"
#include "interpreter/session/life.h"
#include "interpreter/session/ws_image.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace instance_names_sweep_test {
namespace {

constexpr int kClasses = 3, kObjects = 4, kProperties = 5, kOthers = 3;

std::string cls(int k) { return "Cls" + std::to_string(k); }
std::string obj(int k) { return "obj" + std::to_string(k); }
std::string prop(int k) { return "prop" + std::to_string(k); }

class InstanceNames : public test::DefiningSessionOn<::testing::Test, 1024 * 1024> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    install_class_definition_routes();
  }

  // The names the pool's APL objects hold, by symbol entry index: the
  // classes' member entries and the instances' property entries.
  struct Held {
    std::vector<std::uint32_t> members, properties;
  };
  Held held_names() {
    Held held{std::vector<std::uint32_t>(symtab_entries(ws()), 0), std::vector<std::uint32_t>(symtab_entries(ws()), 0)};
    const std::uint32_t p = object_pool(ws());
    if (p == 0) return held;
    for (std::uint32_t s = 1; s < rd32(ws(), p + pool::Capacity); ++s) {
      const std::uint32_t off = find_object_instance(s, ws());
      if (off == 0 || rd8(ws(), off + pobj::Arch) != 0) continue;
      auto& count = rd8(ws(), off + obj::Type) == ET_CLASS ? held.members : held.properties;
      for (std::uint32_t i = 0; i < rd32(ws(), off + pobj::Count); ++i) {
        const std::uint16_t token = rd16(ws(), off + pobj::Entries + mentry::Size * i + mentry::Token);
        ++count[(entry_of_token(token) - kSymtabStart) / kSymtabEntrySize];
      }
    }
    return held;
  }

  // Every name held is in use; a member name counts at least a use for
  // each member entry, and every name exactly the instances' property
  // entries naming it; a property name counts exactly the member entries'
  // uses, and one more when it is a workspace variable too (a property
  // line typed outside a class definition that failed).
  void expect_names_sound(const std::string& where) {
    const Held held = held_names();
    for (std::uint32_t i = kSymtabFixed; i < symtab_entries(ws()); ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      ASSERT_EQ(rd32(ws(), e + sym::Reserved), held.properties[i]) << where << ": entry " << i;
      if (held.members[i] == 0 && held.properties[i] == 0) continue;
      ASSERT_NE(rd8(ws(), e + sym::Length), 0) << where << ": entry " << i << " held but free";
      ASSERT_GE(rd16(ws(), e + sym::Uses), held.members[i]) << where << ": entry " << i;
    }
    for (int k = 0; k < kProperties; ++k) {
      const std::uint32_t e = entry_of(prop(k));
      const std::uint32_t uses = e ? rd16(ws(), e + sym::Uses) : 0;
      std::uint32_t h = e ? held.members[(e - kSymtabStart) / kSymtabEntrySize] : 0;
      if (e != 0 && (rd8(ws(), e + sym::Type) & kSymTypeMask) != SYM_UNDEF) ++h;
      ASSERT_EQ(uses, h) << where << ": " << prop(k);
    }
    ASSERT_TRUE(heap_consistent(ws())) << where;
    ASSERT_TRUE(object_pool_consistent(ws())) << where;
    ASSERT_TRUE(object_reference_counts_consistent(true, ws())) << where;
    ASSERT_EQ(workspace_broken(ws()).number, 0) << where;
  }

  // Whether an instance whose class is gone still holds values of its own
  // (the case where only the instance holds its property names).
  bool orphan_with_values() {
    const std::uint32_t p = object_pool(ws());
    for (std::uint32_t s = 1; p != 0 && s < rd32(ws(), p + pool::Capacity); ++s) {
      const std::uint32_t off = find_object_instance(s, ws());
      if (off != 0 && rd8(ws(), off + obj::Type) == ET_INSTANCE && rd8(ws(), off + pobj::Arch) == 0 &&
          rd32(ws(), off + pobj::ClassSlot) == 0 && rd32(ws(), off + pobj::Count) != 0)
        return true;
    }
    return false;
  }

  bool is_value(const std::string& name) {
    const std::uint32_t e = entry_of(name);
    return e != 0 && (rd8(ws(), e + sym::Type) & kSymTypeMask) == SYM_VAR;
  }
  bool is_class(const std::string& name) {
    const std::uint32_t e = entry_of(name);
    return e != 0 && (rd8(ws(), e + sym::Type) & kSymTypeMask) == SYM_CLASS;
  }

  // Saves the workspace as )SAVE does and loads the image back.
  void save_and_load() {
    count_instance_names(false, ws());
    const std::uint32_t length = pkws(ws());
    const std::vector<std::uint8_t> image(ws(), ws() + length);
    unpkws(ws());
    count_instance_names(true, ws());
    ASSERT_EQ(install_image(image.data(), length, 0, false, ws()), IR_OK);
  }
};

TEST_F(InstanceNames, RandomLivesOfClassesAndInstancesKeepTheirNames) {
  const int rounds = test::campaign_rounds("ZEMA_INSTANCE_NAMES_ROUNDS", 12, 400);
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int steps_run = 0, orphans_seen = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < 40; ++step) {
      std::string line;
      std::vector<std::string> lines;
      // Mostly classes and objects that exist (a name at random otherwise).
      auto existing = [&](int n, auto name, auto test) {
        std::vector<int> have;
        for (int k = 0; k < n; ++k)
          if (test(name(k))) have.push_back(k);
        return have.empty() || pick(8) == 0 ? pick(n) : have[static_cast<std::size_t>(pick(static_cast<int>(have.size())))];
      };
      auto has_value = [&](const std::string& n) { return entry_of(n) != 0 && is_value(n); };
      const int c = existing(kClasses, cls, [&](const std::string& n) { return is_class(n); });
      const int o = existing(kObjects, obj, has_value), q = existing(kObjects, obj, has_value);
      const int pr = pick(kProperties);
      switch (pick(16)) {
        case 0:
        case 1: {  // a class with some properties, an existing class its parent sometimes
          const int parent = pick(kClasses), made = pick(kClasses);
          const bool derived = parent != made && pick(2) == 0 && is_class(cls(parent));
          lines.push_back("∇" + cls(made) + (derived ? " : " + cls(parent) : "") + " {");
          for (int k = 0; k < kProperties; ++k)
            if (pick(2)) lines.push_back(prop(k) + "←" + std::to_string(k));
          lines.push_back("}");
          break;
        }
        case 2:
        case 3:
        case 4: line = obj(o) + "←⎕NEW '" + cls(c) + "'"; break;
        case 5:
        case 6:
        case 7: line = obj(o) + "." + prop(pr) + "←" + std::to_string(pick(100)); break;
        case 8: line = obj(o) + "." + prop(pr) + "←" + obj(q); break;  // references, cycles
        case 9: line = "⎕EX '" + cls(c) + "'"; break;
        case 10: line = "⎕EX '" + obj(o) + "'"; break;
        case 11: line = obj(o) + "←" + obj(q) + ".⎕CLONE 1+" + std::to_string(pick(2)); break;
        case 12: {  // new names, and reads of the objects' states
          const int k = pick(kOthers);
          line = "other" + std::to_string(k) + "←" + obj(o) + ".⎕STATE 1 ⋄ ⍴" + obj(q) + ".⎕DS ⋄ ⍴" + obj(o) +
                 ".⎕NL 2";
          break;
        }
        case 13: {  // a member taken out of its class
          const std::uint32_t ce = entry_of(cls(c)), pe = entry_of(prop(pr));
          if (ce != 0 && pe != 0)
            delete_class_member(static_cast<std::uint16_t>(token_of_entry(ce)),
                                static_cast<std::uint16_t>(token_of_entry(pe)), ws());
          break;
        }
        case 14: mark_and_sweep(ws()); break;
        default: save_and_load();
      }
      lines.push_back(line);
      for (const std::string& l : lines) {
        if (l.empty()) continue;
        const std::string out = type({l});
        if (std::getenv("ZEMA_INSTANCE_NAMES_TRACE")) std::printf("%s\n%s", l.c_str(), out.c_str());
      }
      ++steps_run;
      if (orphan_with_values()) ++orphans_seen;
      expect_names_sound("round " + std::to_string(round) + " step " + std::to_string(step) + " " + line);
      if (HasFatalFailure()) return;
    }
    // Everything goes: no property name is left in use.
    std::string all = "⎕EX ⊃";
    for (int k = 0; k < kClasses; ++k) all += "'" + cls(k) + "' ";
    for (int k = 0; k < kObjects; ++k) all += "'" + obj(k) + "' ";
    for (int k = 0; k < kOthers; ++k) all += "'other" + std::to_string(k) + "' ";
    for (int k = 0; k < kProperties; ++k) all += "'" + prop(k) + "' ";
    type({all});
    mark_and_sweep(ws());
    for (int k = 0; k < kProperties; ++k) ASSERT_EQ(entry_of(prop(k)), 0u) << "round " << round << ": " << prop(k);
    expect_names_sound("round " + std::to_string(round) + " erased");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(orphans_seen, 0) << "of " << steps_run << " steps";
}

}  // namespace
}  // namespace instance_names_sweep_test
}  // namespace zema
