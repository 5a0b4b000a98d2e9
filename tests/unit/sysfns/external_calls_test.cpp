// External functions as APL lines see them, with the test library named by
// its full path: structure layouts byte by byte under each alignment mode,
// a structure filled by the routine read back member by member, and the
// description read once, at the declaration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/sysfns/external_calls.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace external_calls_test {
namespace {

using Session = test::WsSession;

class ExternalCallsTest : public test::WsSessionTest {
 protected:
  ExternalCallsTest() : WsSessionTest("extcall") {}
  // A ⎕NA line declaring `rest` (result, "|", routine and arguments) of the
  // test library, with `align` after its name.
  static std::string declare(const std::string& result, const std::string& align, const std::string& rest) {
    return "⎕NA '" + result + " " ZEMA_NA_FIXTURE + align + "|" + rest + "'";
  }
};

// The members I1 I2 I1 I4 I1 F8[1] with the values 1 2 3 4 5 1.5, copied
// out byte by byte: each mode pads as it must, and the structure's size is
// the end of its last member rounded up to 4 (as many bytes are copied).
TEST_F(ExternalCallsTest, LaysOutStructuresByTheAlignmentMode) {
  Session s(task_, 512 * 1024);
  struct Case {
    const char* align;
    const char* size;  // the structure's size
    const char* bytes;
  };
  // 1.5 as a double: 0 0 0 0 0 0 248 63.
  const Case cases[] = {
      {"{a=1}", "20", "1 2 0 3 4 0 0 0 5 0 0 0 0 0 0 248 63 0 0 0 0 0 0 0\n"},
      {"{a=2}", "20", "1 0 2 0 3 0 4 0 0 0 5 0 0 0 0 0 0 0 248 63 0 0 0 0\n"},
      {"{a=4}", "24", "1 0 2 0 3 0 0 0 4 0 0 0 5 0 0 0 0 0 0 0 0 0 248 63\n"},
      {"{a=8}", "24", "1 0 2 0 3 0 0 0 4 0 0 0 5 0 0 0 0 0 0 0 0 0 248 63\n"},
      {"", "24", "1 0 2 0 3 0 0 0 4 0 0 0 5 0 0 0 0 0 0 0 0 0 248 63\n"},
  };
  for (const Case& c : cases) {
    const std::string d = declare("", c.align, "copy_bytes >U1[24] <{I1 I2 I1 I4 I1 F8[1]} I4");
    EXPECT_EQ(s.type({d}), "") << c.align;
    EXPECT_EQ(s.type({std::string("copy_bytes 0 (1 2 3 4 5 (,1.5)) ") + c.size}), c.bytes) << c.align;
  }
}

// A structure coming out: a byte, a short on an even offset, characters up
// to their zero, 16-bit characters after a pad byte.
TEST_F(ExternalCallsTest, ReadsAnOutputStructureByItsMembers) {
  Session s(task_, 512 * 1024);
  EXPECT_EQ(s.type({declare("", "{a=2}", "copy_bytes >{I1 U2 C[3] W[2]} <U1[12] I4")}), "");
  // ¯5; 0x1234; 'a' 'b' 0; pad; ä A.
  EXPECT_EQ(s.type({"R←copy_bytes 0 (251 0 52 18 97 98 0 0 228 0 65 0) 12", "⍴R", "R"}),
            "4\n ¯5  4660  ab äA \n");
  EXPECT_EQ(s.type({declare("", "{a=1}", "copy_bytes >{I1 U2 C[3] W[2]} <U1[12] I4")}), "");
  // The same bytes without padding: the short at 1, the characters at 3,
  // the 16-bit characters at 6.
  EXPECT_EQ(s.type({"copy_bytes 0 (251 52 18 97 98 99 228 0 65 0 0 0) 12"}), " ¯5  4660  abc äA \n");
}

// The description is read when ⎕NA declares the function; calls and a
// second declaration of the same text read nothing.
TEST_F(ExternalCallsTest, ReadsTheDescriptionOnce) {
  Session s(task_, 512 * 1024);
  const std::string d = declare("I4", "{a=4}", "twice I4");
  const std::size_t before = external_plan_reads();
  EXPECT_EQ(s.type({d}), "");
  const std::size_t after = external_plan_reads();
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(s.type({"+/twice¨⍳100"}), "10100\n");
  EXPECT_EQ(s.type({d, "twice 4"}), "8\n");
  EXPECT_EQ(external_plan_reads(), after);
}

// An external function used as a value before its library answers: the
// error leaves the session sound for the next call.
TEST_F(ExternalCallsTest, RecoversFromAFailedCall) {
  Session s(task_, 512 * 1024);
  EXPECT_EQ(s.type({"⎕NA 'I4 " ZEMA_NA_FIXTURE "|no_such_routine I4'", "no_such_routine 1"}).find("COMPONENT NOT IN FILE"),
            0u);
  EXPECT_EQ(s.type({declare("I4", "", "twice I4"), "twice twice 3"}), "12\n");
}

// In a nearly full workspace the call either gives its value or is WS FULL
// before the routine runs: the routine's own count of its calls says which.
class ExternalCallsNearlyFull : public test::DefiningSession {};

TEST_F(ExternalCallsNearlyFull, WsFullComesBeforeTheRoutine) {
  int answered = 0, refused = 0;
  for (std::uint32_t gap = 40; gap < 1200; gap += 4) {
    clear_workspace(ws());
    type({"⎕NA 'I4 " ZEMA_NA_FIXTURE "|counted I4 <I4[2]'", "⎕NA 'U4 " ZEMA_NA_FIXTURE "|calls'", "C←calls", "Z←0",
          "FILL←0"});
    ASSERT_TRUE(leave_gap(gap));
    const std::string out = type({"Z←counted 1 (2 3)"});
    const bool full = out.find("WS FULL") != std::string::npos;
    EXPECT_TRUE(full || out.empty()) << gap << " bytes free: " << out;
    ASSERT_TRUE(heap_consistent(ws())) << gap << " bytes free";
    type({"⎕EX 'FILL'"});
    EXPECT_EQ(type({"Z (calls-C)"}), full ? "0 0\n" : "6 1\n") << gap << " bytes free";
    (full ? refused : answered) += 1;
  }
  EXPECT_GT(answered, 0);
  EXPECT_GT(refused, 0);
}


// Calls an interpreter server asks for: the argument arrives as one value
// and the result goes into an area, with the same checks as an APL call.
namespace server_calls {

using Value = std::vector<std::uint8_t>;

Value int_vector(const std::vector<std::int32_t>& v) {
  const std::uint32_t size = 16 + 4 * static_cast<std::uint32_t>(v.size());
  Value b(size, 0);
  std::memcpy(b.data() + obj::Size, &size, 4);
  b[obj::Type] = ET_INT;
  const std::uint16_t rank4 = 4;
  std::memcpy(b.data() + obj::Rank4, &rank4, 2);
  const std::uint32_t n = static_cast<std::uint32_t>(v.size());
  std::memcpy(b.data() + obj::Shape, &n, 4);
  if (!v.empty()) std::memcpy(b.data() + 16, v.data(), 4 * v.size());
  return b;
}

std::string description(const std::string& result, const std::string& rest) {
  return utf8_to_internal(result + " " ZEMA_NA_FIXTURE "|" + rest);
}

std::int32_t word(const std::uint8_t* p, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}

TEST(ExternalServerCalls, ResultAndOutputsGoIntoTheArea) {
  std::uint8_t area[400];
  // An integer scalar result.
  const Value x = int_vector({21});
  EXPECT_EQ(execute_external(nullptr, x.data(), description("I4", "twice I4").c_str(), area, sizeof area), 0);
  EXPECT_EQ(word(area, obj::Size), 16);
  EXPECT_EQ(area[obj::Type], ET_INT);
  EXPECT_EQ(area[obj::Rank4], 0);
  EXPECT_EQ(word(area, 12), 42);
  // With the direction mark, and an output argument: a nested pair whose
  // second item is the array the routine changed.
  const Value pair = [] {
    // (1 2 3) 3 as a nested vector of two items.
    const Value a = int_vector({1, 2, 3}), n = int_vector({3});
    Value v(24, 0);
    const std::uint32_t size = 24 + static_cast<std::uint32_t>(a.size() + n.size());
    v.insert(v.end(), a.begin(), a.end());
    v.insert(v.end(), n.begin(), n.end());
    std::memcpy(v.data() + obj::Size, &size, 4);
    v[obj::Type] = ET_NESTED;
    const std::uint16_t rank4 = 4;
    std::memcpy(v.data() + obj::Rank4, &rank4, 2);
    const std::uint32_t count = 2, first = 24, second = 24 + static_cast<std::uint32_t>(a.size());
    std::memcpy(v.data() + obj::Shape, &count, 4);
    std::memcpy(v.data() + 16, &first, 4);
    std::memcpy(v.data() + 20, &second, 4);
    return v;
  }();
  const std::string marked = std::string(1, '\x59') + description("I4", "bump =I4[3] I4");
  ASSERT_EQ(execute_external(nullptr, pair.data(), marked.c_str(), area, sizeof area), 0);
  EXPECT_EQ(area[obj::Type], ET_NESTED);
  const std::uint32_t second = static_cast<std::uint32_t>(word(area, 20));
  EXPECT_EQ(word(area, word(area, 16) + 12), 6) << "the sum before";
  EXPECT_EQ(word(area, second + 16), 2);
  EXPECT_EQ(word(area, second + 24), 4);
}

TEST(ExternalServerCalls, RefusalsWriteNothing) {
  const Value x = int_vector({21});
  const std::string twice = description("I4", "twice I4");
  struct Case {
    const char* what;
    std::string descriptor;
    Value right;
    int room;
    int code;
  } cases[] = {
      {"room below 100", twice, x, 99, 4},
      {"the result would leave fewer than 100 bytes", twice, x, 115, 4},
      {"the result leaves exactly 100", twice, x, 116, 0},
      {"no routine name", utf8_to_internal("I4 " ZEMA_NA_FIXTURE), x, 400, 112},
      {"no such library", utf8_to_internal("I4 /nonexistent/lib.so|twice I4"), x, 400, 88},
      {"no such routine", description("I4", "no_such_routine I4"), x, 400, 44},
      {"a character where a number is wanted", twice, [] {
         Value c = int_vector({0});
         c[obj::Type] = ET_CHAR;
         return c;
       }(), 400, 12},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> area(400, 0xEE);
    EXPECT_EQ(execute_external(nullptr, c.right.data(), c.descriptor.c_str(), area.data(), c.room), c.code);
    if (c.code != 0) {
      EXPECT_EQ(area[obj::Size], 0xEE);
    }
  }
  // A value whose shape claims more than it holds is refused unread.
  Value damaged = int_vector({1, 2});
  const std::uint32_t claimed = 1000;
  std::memcpy(damaged.data() + obj::Shape, &claimed, 4);
  std::uint8_t area[400] = {};
  EXPECT_EQ(execute_external(nullptr, damaged.data(), twice.c_str(), area, sizeof area), 12);
}

}  // namespace server_calls
}  // namespace
}  // namespace external_calls_test
}  // namespace zema
