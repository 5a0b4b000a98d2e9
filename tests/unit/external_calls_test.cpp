// External functions as APL lines see them, with the test library named by
// its full path: structure layouts byte by byte under each alignment mode,
// a structure filled by the routine read back member by member, and the
// description read once, at the declaration.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/sysfns/external_calls.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "test_workspace.h"
#include "ws_session.h"

namespace zema {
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

}  // namespace
}  // namespace zema
