// The editors' fetch and store of objects (interpreter/session/
// object_access.h) on a workspace of the test's own: a text that does not
// fit in the free space is WS FULL, answered −1 with no text, from the
// very byte where it stops fitting, whatever the kind; a stored matrix's
// first line loses its trailing blanks; a refusal that names no line
// leaves the caller's line as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/session/class_definition.h"
#include "interpreter/session/object_access.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace object_access_test {
namespace {

std::string in(const std::string& utf8) { return utf8_to_internal(utf8); }

class ObjectAccess : public test::DefiningSessionOn<::testing::Test, 512 * 1024> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    install_class_definition_routes();
    lex_routes().class_close = close_class_definition;
    type({"FILL←⍳0"});
  }
  std::uint32_t free_bytes() const { return rd32(ws(), hdr::StackPointer) - rd32(ws(), hdr::HeapTop); }

  // Fetches `name` with the free space swept byte by byte across the
  // bytes the text needs: `margin` more than its length. Where that much
  // is free the fetch gives the kind and the text it gives in a roomy
  // workspace; below, −1 with no text and no fix time. The error state,
  // the stack and the heap stay as they were. Answers how many fetches
  // were made.
  int sweep(const std::string& name, std::uint32_t margin) {
    const std::string internal = in(name);
    drop_gap();
    force_gcol(ws());
    std::string whole;
    int date = 0, time = 0;
    const int kind = get_object(internal, true, &whole, &date, &time, ws());
    EXPECT_GE(kind, 0) << name;
    EXPECT_FALSE(whole.empty()) << name;
    const std::uint64_t need = whole.size() + margin;
    int fitted = 0, refused = 0;
    // leave_gap leaves about its gap free, a few bytes more once the
    // emptied filler is collected: the window reaches well below.
    for (std::uint64_t gap = need - 48; gap <= need + 8; ++gap) {
      drop_gap();
      force_gcol(ws());
      if (!leave_gap(static_cast<std::uint32_t>(gap))) {
        ADD_FAILURE() << name << ": no room for a gap of " << gap;
        break;
      }
      force_gcol(ws());
      const std::uint32_t free = free_bytes(), sp = rd32(ws(), hdr::StackPointer);
      const std::vector<int> error = et();
      std::string text = "stale";
      int d = -1, t = -1;
      const int r = get_object(internal, true, &text, &d, &t, ws());
      if (free >= need) {
        ++fitted;
        EXPECT_EQ(r, kind) << name << " with " << free << " free, " << need << " needed";
        EXPECT_TRUE(text == whole) << name << " with " << free << " free";
        EXPECT_EQ(d, date) << name;
        EXPECT_EQ(t, time) << name;
      } else {
        ++refused;
        EXPECT_EQ(r, -1) << name << " with " << free << " free, " << need << " needed";
        EXPECT_TRUE(text.empty()) << name << " with " << free << " free: " << text.size() << " characters";
        EXPECT_EQ(d, 0) << name;
        EXPECT_EQ(t, 0) << name;
      }
      EXPECT_EQ(et(), error) << name;
      EXPECT_EQ(rd32(ws(), hdr::StackPointer), sp) << name;
      EXPECT_EQ(rd16(ws(), hdr::State) & (st::Capturing | st::CaptureOverflow), 0) << name;
      EXPECT_TRUE(heap_consistent(ws())) << name;
    }
    EXPECT_GT(fitted, 0) << name;
    EXPECT_GT(refused, 0) << name;
    drop_gap();
    return fitted + refused;
  }
};

// Every kind of text, four lengths one byte apart each (the free space
// moves by words): a character matrix's and a class's matrix property's
// from the heap top plus 16 to 8 bytes short of the stack (margin 24); a
// function's, a method's and a long class's captured to more than 100
// bytes short of it (margin 117); a short class's only with 20,000 bytes
// free.
TEST_F(ObjectAccess, EveryFetchedTextAtTheWsFullBoundary) {
  constexpr std::uint32_t kMatrixMargin = 16 + 8, kCaptureMargin = 16 + 101;
  int fetches = 0;
  for (int k = 0; k < 4; ++k) {
    const std::string n = std::to_string(k);
    // The last row of M ends in k + 26 characters and blanks; H's members
    // P and G (⎕IC takes them out of the workspace) are copies of M and F.
    const std::string comment = "' 'R←1 ⍝ " + std::string(200 + k, 'c') + "'";
    type({"M" + n + "←40 30⍴'x'", "M" + n + "[40;]←30↑" + std::to_string(26 + k) + "⍴'y'",
          "P" + n + "←M" + n, "⎕FX 'R←F" + n + comment, "⎕FX 'R←G" + n + comment,
          "A" + n + "←" + std::to_string(21000 + k) + "⍴'a'", "'Big" + n + "' ⎕IC 1 2⍴'A" + n + "'",
          "'H" + n + "' ⎕IC 2 2⍴'P" + n + "G" + n + "'"});
    ASSERT_EQ(type({"⎕NC 'Big" + n + "'", "⎕NC 'H" + n + "'", "⎕NC 'M" + n + "'", "⎕NC 'F" + n + "'"}),
              "9\n9\n2\n3\n");
    fetches += sweep("M" + n, kMatrixMargin);
    fetches += sweep("H" + n + ".P" + n, kMatrixMargin);
    fetches += sweep("F" + n, kCaptureMargin);
    fetches += sweep("H" + n + ".G" + n, kCaptureMargin);
    fetches += sweep("Big" + n, kCaptureMargin);
  }
  EXPECT_GT(fetches, 4 * 5 * 40);
  // A short class: its text wants 20,000 free bytes.
  type({"'Small' ⎕IC 0 0⍴''"});
  std::string text;
  int date = 0, time = 0;
  ASSERT_EQ(get_object(in("Small"), false, &text, &date, &time, ws()), kObjectClass);
  ASSERT_LT(text.size(), 100u);
  fetches = sweep("Small", 20000 - static_cast<std::uint32_t>(text.size()));
  EXPECT_GT(fetches, 40);
}

// A class's text carries the time of its last change: milliseconds since
// midnight, then month × 10000 + day × 100 + year, as a function's does.
TEST_F(ObjectAccess, ClassTextCarriesItsFixTime) {
  type({"⎕FX 'R←F' 'R←1'", "'Cl' ⎕IC 0 0⍴''"});
  std::string text;
  int fdate = 0, ftime = 0, cdate = 0, ctime = 0;
  ASSERT_EQ(get_object(in("F"), false, &text, &fdate, &ftime, ws()), kObjectFunction);
  ASSERT_EQ(get_object(in("Cl"), false, &text, &cdate, &ctime, ws()), kObjectClass);
  EXPECT_EQ(cdate, fdate);  // made the same day
  EXPECT_GT(ctime, 0);
  EXPECT_LT(ctime, 24 * 3600 * 1000);
  const int month = cdate / 10000, day = cdate / 100 % 100;
  EXPECT_TRUE(month >= 1 && month <= 12) << cdate;
  EXPECT_TRUE(day >= 1 && day <= 31) << cdate;
  FullNameInformation info;
  ASSERT_EQ(get_name_information(in("Cl"), &info, ws()), 0);
  EXPECT_EQ(info.fix_date, cdate);
  EXPECT_EQ(info.fix_time, ctime);
}

// Stored text: a matrix's first line (only) without its trailing blanks,
// the text ending at a NUL; a refusal that names no line leaves the line
// the caller set.
TEST_F(ObjectAccess, StoredTextAndTheLineOfARefusal) {
  type({"⎕FX 'R←FN' 'R←1'", "'Cl' ⎕IC 0 0⍴''"});
  struct Case {
    const char* name;
    int kind;
    std::string text;
    int code;
    const char* shape;  // of the stored matrix, null: none
    const char* first;  // its first row
  } cases[] = {
      {"A", 1, in("hello  \rab"), 0, "2 5", "hello"},
      {"B", 1, in("AB  \rCD  "), 0, "2 4", "AB  "},  // padded to the second line's blanks
      {"C", 1, in("  \rX"), 0, "2 1", " "},
      {"D", 1, in("AB  "), 0, "1 2", "AB"},
      {"E", 1, in("AB  \r\nCDE\nX"), 0, "3 3", "AB "},
      {"G", 1, in("AB") + std::string(1, '\0') + in("\rCDEF"), 0, "1 2", "AB"},
      {"H", 1, std::string(1, '\0') + in("AB"), 20, nullptr, nullptr},
      {"I", 1, "", 20, nullptr, nullptr},
      {"1X", 1, in("AB"), 12, nullptr, nullptr},
      {"Cl.NEWM", 1, in("abc"), 12, nullptr, nullptr},
      {"FN", 1, in("AB"), 8, nullptr, nullptr},
      {"Cl", 2, in("AB"), 12, nullptr, nullptr},
      {"Cl.x", 4, in("AB"), 12, nullptr, nullptr},
      {"Cl.NEWM", 3, in("R←NEWM\rR←1"), 24, nullptr, nullptr},
      {"FN", 0, in("    "), 20, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    int line = -1;
    EXPECT_EQ(put_object(in(c.name), c.kind, &line, c.text, ws()), c.code) << c.name;
    EXPECT_EQ(line, -1) << c.name;
    if (c.shape) {
      EXPECT_EQ(type({std::string("⍴") + c.name}), std::string(c.shape) + "\n") << c.name;
      EXPECT_EQ(type({std::string(c.name) + "[1;]≡,'" + c.first + "'"}), "1\n") << c.name;
    }
  }
  // A line the fix refuses is named: the header is line 0.
  int line = -1;
  EXPECT_EQ(put_object(in("X"), 0, &line, in("R←1X Y\rR←1"), ws()), 12);
  EXPECT_EQ(line, 0);
}

}  // namespace
}  // namespace object_access_test
}  // namespace zema
