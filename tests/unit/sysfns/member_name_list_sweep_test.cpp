// obj.⎕NL R and obj.⎕DESC R on APL objects against a model: random chains
// of one to three classes, each declaring some of a few shared names as
// properties (with a value, without one, read-only, class-wide), methods
// (niladic, monadic, dyadic) or operators, some of them private, are
// asked through an instance of the last class, through that class itself
// and through ⎕NULL with random name-class lists (items 0–10, also out of
// range, fractional, character or a matrix). The answer must be the
// model's: the names of the public, not class-wide members of the nearest
// class declaring each name whose name class (2, 3, 4) is asked for,
// sorted; DOMAIN ERROR for a bad list; ⎕DESC as ⎕NL; no names for
// ⎕NULL; and the workspace must stay whole.
//
// The default run takes a fixed sample; the campaign (label fuzz) runs many
// more, or ZEMA_MEMBER_NL_SWEEP=N rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace member_name_list_sweep_test {
namespace {

class MemberNameListSweep : public test::WsSessionTest {
 protected:
  MemberNameListSweep() : WsSessionTest("membernl") {}
};

const char* const kNames[] = {"size", "Area", "n1", "Grow", "tag", "Zed", "op"};

enum Kind { kValue, kNoValue, kReadOnly, kWide, kWideNoValue, kNiladic, kMonadic, kDyadic, kOperator, kKinds };

struct Member {
  std::string name;
  Kind kind;
  bool is_private;
};

int name_class(Kind k) {
  switch (k) {
    case kNiladic:
    case kMonadic:
    case kDyadic: return 3;
    case kOperator: return 4;
    default: return 2;
  }
}
bool class_wide(Kind k) { return k == kWide || k == kWideNoValue; }

// The lines that define class `name` (with `parent` when not empty).
std::vector<std::string> class_lines(const std::string& name, const std::string& parent,
                                     const std::vector<Member>& members) {
  std::string header = "∇" + name + (parent.empty() ? "" : ":" + parent);
  for (const Member& m : members)
    if (m.is_private) header += ";" + m.name;
  std::vector<std::string> lines{header + " {"};
  for (const Member& m : members) {
    switch (m.kind) {
      case kValue: lines.push_back(m.name + "←1"); break;
      case kNoValue: lines.push_back(m.name); break;
      case kReadOnly: lines.push_back(m.name + "←←2"); break;
      case kWide: lines.push_back("{" + m.name + "←3}"); break;
      case kWideNoValue: lines.push_back("{" + m.name + "}"); break;
      case kNiladic: lines.insert(lines.end(), {"∇Z←" + m.name, "Z←1", "∇"}); break;
      case kMonadic: lines.insert(lines.end(), {"∇Z←" + m.name + " X", "Z←X", "∇"}); break;
      case kDyadic: lines.insert(lines.end(), {"∇Z←X " + m.name + " Y", "Z←X+Y", "∇"}); break;
      default: lines.insert(lines.end(), {"∇Z←(F " + m.name + ") X", "Z←F X", "∇"}); break;
    }
  }
  lines.push_back("}");
  return lines;
}

// A name-class list: its text and, when it is accepted, the classes asked for.
struct Classes {
  std::string text;
  bool refused = false;
  std::set<int> asked;
};

Classes make_classes(std::mt19937& rng) {
  Classes c;
  switch (rng() % 10) {
    case 0: return {"⍬", false, {}};
    case 1: return {"'2'", true, {}};
    case 2: return {"1 1⍴2", true, {}};
    case 3: return {"2.5", true, {}};
    default: break;
  }
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < n; ++k) {
    // Mostly 0 … 10, now and then ¯1, 11 or 12.
    const int v = rng() % 16 == 0 ? static_cast<int>(rng() % 3) * 6 - 1 : static_cast<int>(rng() % 11);
    c.text += (k ? " " : "") + (v < 0 ? "¯" + std::to_string(-v) : std::to_string(v));
    if (v < 0 || v > 10) c.refused = true;
    c.asked.insert(v);
  }
  if (n == 1 && rng() % 2) c.text = "," + c.text;
  return c;
}

// The model's answer: the listed names in the order of their internal
// character codes, each line with its trailing blanks gone.
std::string expected_names(const std::vector<std::vector<Member>>& chain, const std::set<int>& asked) {
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    for (const Member& m : *level) {
      if (!seen.insert(m.name).second) continue;  // a nearer class declares it
      if (m.is_private || class_wide(m.kind) || !asked.count(name_class(m.kind))) continue;
      names.push_back(utf8_to_internal(m.name));
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) {
              return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                  [](char x, char y) {
                                                    return static_cast<unsigned char>(x) <
                                                           static_cast<unsigned char>(y);
                                                  });
            });
  std::string out;
  for (const std::string& n : names) out += internal_to_utf8(n) + "\n";
  return out;
}

std::string trim_lines(const std::string& s) {
  std::string out, line;
  for (char c : s) {
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  return out + line;
}

TEST_F(MemberNameListSweep, ListsAsTheModel) {
  const int rounds = test::campaign_rounds("ZEMA_MEMBER_NL_SWEEP", 120, 20000);
  test::WsSession s(task_, 1024 * 1024);
  std::mt19937 rng(8191);
  int refused = 0, listed = 0;
  for (int round = 0; round < rounds; ++round) {
    ASSERT_EQ(s.type({")CLEAR"}), "CLEAR WS\n");
    const int depth = 1 + static_cast<int>(rng() % 3);
    std::vector<std::vector<Member>> chain;
    std::string definitions;
    for (int d = 0; d < depth; ++d) {
      std::vector<Member> members;
      for (const char* name : kNames)
        if (rng() % 3 == 0)
          members.push_back({name, static_cast<Kind>(rng() % kKinds), rng() % 5 == 0});
      const std::string name = "K" + std::to_string(d);
      const std::vector<std::string> lines = class_lines(name, d ? "K" + std::to_string(d - 1) : "", members);
      for (const std::string& l : lines) {
        definitions += l + "\n";
        const std::string out = s.type({l});
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << definitions << out;
      }
      chain.push_back(members);
    }
    const std::string last = "K" + std::to_string(depth - 1);
    ASSERT_EQ(s.type({"I←⎕NEW '" + last + "'", "C←⎕GETCLASS '" + last + "'"}), "") << definitions;
    for (int ask = 0; ask < 4; ++ask) {
      const Classes c = make_classes(rng);
      const std::string where = "round " + std::to_string(round) + ", classes " + c.text + ", after\n" + definitions;
      for (const char* object : {"I", "C"}) {
        for (const char* fn : {"⎕NL", "⎕DESC"}) {
          const std::string out = s.type({std::string(object) + "." + fn + " " + c.text});
          if (c.refused) {
            ASSERT_EQ(out.substr(0, out.find('\n')), "DOMAIN ERROR") << object << "." << fn << " " << where << out;
          } else {
            ASSERT_EQ(trim_lines(out), expected_names(chain, c.asked)) << object << "." << fn << " " << where;
          }
        }
      }
      const std::string none = s.type({"⍴⎕NULL.⎕NL " + c.text});
      if (c.refused) {
        ++refused;
        ASSERT_EQ(none.substr(0, none.find('\n')), "DOMAIN ERROR") << where << none;
      } else {
        ++listed;
        ASSERT_EQ(none, "0 0\n") << where;
      }
    }
    ASSERT_TRUE(heap_consistent(s.ws())) << definitions;
    ASSERT_TRUE(object_pool_consistent(s.ws())) << definitions;
    ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << definitions;
  }
  std::printf("member name-list sweep: %d class chains, %d lists answered, %d refused\n", rounds, listed, refused);
}

}  // namespace
}  // namespace member_name_list_sweep_test
}  // namespace zema
