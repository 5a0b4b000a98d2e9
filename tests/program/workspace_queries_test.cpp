// The front end's workspace questions (host/workspace_queries.h) asked of
// a local task from this (the "GUI") thread: each is answered on the task's
// own thread while it waits for input. Names and texts are display-font
// characters, lines separated by '\r'.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/array_export.h"
#include "host/charset.h"
#include "interpreter/session/object_access.h"
#include "interpreter/workspace/symtab.h"
#include "program/local_task.h"
#include "windows/editors/class_edit_window.h"

namespace zema {
namespace workspace_queries_test {
namespace {

using namespace std::chrono_literals;

// Unicode text in the display font.
std::string D(std::string_view utf8) {
  std::string out;
  for (char c : utf8_to_internal(utf8)) {
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(b == '\r' || b == '\n' ? c : static_cast<char>(fontout(b)));
  }
  return out;
}
// The same in the internal set.
std::string I(std::string_view utf8) { return utf8_to_internal(utf8); }

class WorkspaceQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = std::make_unique<LocalTask>(Front(true));  // takes the start-up load
    task_ = std::make_unique<LocalTask>(Front(false));
    ASSERT_TRUE(task_->AllocateTaskMemory(2e6));
    task_->Start();
    ASSERT_TRUE(Waiting());
  }
  void TearDown() override {
    ASSERT_TRUE(Waiting());
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(")OFF")));
    std::unique_lock<std::mutex> lock(m_);
    ASSERT_TRUE(cv_.wait_for(lock, 20s, [&] { return ended_; }));
    lock.unlock();
    task_->Join();
  }
  LocalTask::Front Front(bool window) {
    LocalTask::Front f;
    f.window = window;
    f.session_output = [this](const std::string& s) {
      std::lock_guard<std::mutex> lock(m_);
      text_ += s;
    };
    f.ended = [this](int) {
      std::lock_guard<std::mutex> lock(m_);
      ended_ = true;
      cv_.notify_all();
    };
    return f;
  }
  bool Waiting() {
    for (int i = 0; i < 4000 && !task_->IsAwaitingInput(); ++i) std::this_thread::sleep_for(5ms);
    return task_->IsAwaitingInput();
  }
  std::string Run(const char* line) {
    EXPECT_TRUE(Waiting());
    EXPECT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    EXPECT_TRUE(Waiting());
    std::lock_guard<std::mutex> lock(m_);
    std::string out;
    out.swap(text_);
    return out;
  }
  // A workspace with one object of each kind.
  void Populate() {
    for (const char* line : {"⎕FX 'R←F0' 'R←1'", "⎕FX 'R←F1 B' 'R←B'", "⎕FX 'R←A F2 B' 'R←A+B'",
                             "⎕FX 'R←(F OP1) B' 'R←F B'", "1 ⎕FX 'R←LK' 'R←1'", "'NEG' ⎕NA 'I4 LIB|neg I4'",
                             "VI←1 2 3", "VB←1 0 1", "VF←1.5 2.5", "VC←'ABC'", "VM←2 3⍴'ABCDEF'",
                             "VN←(1 2)(3 4)", "VS←5", "CH←2 2⍴'ab' 'cd' 1 2", "CN←2 2⍴'ab' 'cd' (1 2) 2", "∇Pt {", "x←0", "∇Z←Where", "Z←x", "∇", "}",
                             "P←⎕NEW 'Pt'"})
      Run(line);
  }
  // The task thread's own view, for the routines below the task's doors.
  template <typename F>
  void OnTaskThread(F f) {
    ASSERT_TRUE(task_->InWorkspace([&](std::uint8_t* ws) { f(ws); }));
  }

  std::unique_ptr<LocalTask> first_, task_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string text_;
  bool ended_ = false;
};

TEST_F(WorkspaceQueriesTest, NameInformationOfEveryKind) {
  Populate();
  ASSERT_EQ(Run("⍴VM"), "2 3\n");
  struct Case {
    const char* name;
    int code, type, kind, flags;  // flags: the function header bits 0x80 | 0x20
    bool editable, chartable;
  } cases[] = {
      {"F0", 0, 0, 0, 0, true, false},
      {"F1", 0, 1, 0, 0, true, false},
      {"F2", 0, 2, 0, 0, true, false},
      {"OP1", 0, 11, 0, 0, true, false},
      {"LK", 0, 0, 0, 0x80, false, false},
      {"NEG", 0, 1, 0, 0xA0, false, false},
      {"VI", 0, 3, 1, 0, true, true},
      {"VB", 0, 3, 1, 0, true, true},
      {"VF", 0, 3, 1, 0, true, true},
      {"VC", 0, 3, 1, 0, true, false},
      {"VM", 0, 3, 1, 0, true, false},
      {"VN", 0, 3, 1, 0, true, false},
      {"VS", 0, 3, 1, 0, true, false},
      {"CH", 0, 3, 1, 0, true, true},   // labels and numbers
      {"CN", 0, 3, 1, 0, true, false},  // a number that is two
      {"Pt", 0, 16, 2, 0, true, false},
      {"Pt.x", 0, 3, 4, 0, true, false},
      {"Pt.Where", 0, 0, 3, 0, true, false},
      {"Pt.nosuch", 0, 15, -1, 0, true, false},
      {"P.x", 0, 3, 4, 0, true, false},
      {"NOSUCH", 0, 15, -1, 0, true, false},
      {"NOSUCH.x", 28, 15, -1, 0, false, false},
      {"VI.x", 12, 15, -1, 0, false, false},  // a part after a value that is no object
      {"1X", 12, 15, -1, 0, false, false},
      {"", 12, 15, -1, 0, false, false},
      {"⎕IO", 12, 5, -1, 0, false, false},  // a system variable is no object for an editor
  };
  for (const Case& c : cases) {
    FullNameInformation info;
    EXPECT_EQ(task_->GetFullNameInformation(D(c.name), &info), c.code) << c.name;
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.flags & 0xA0, c.flags) << c.name;
    EXPECT_EQ(info.editable, c.editable) << c.name;
    EXPECT_EQ(info.chartable, c.chartable) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(info.display_name, D(c.name)) << c.name;
    }
  }
  // The member of an instance is found in that instance.
  FullNameInformation info;
  ASSERT_EQ(task_->GetFullNameInformation(D("P.x"), &info), 0);
  EXPECT_GT(info.instance, 0);
  std::string cls;
  EXPECT_EQ(task_->GetObjectClassName(info.instance, &cls), 0);
  EXPECT_EQ(cls, "Pt");
  EXPECT_EQ(task_->GetObjectClassName(0, &cls), 12);
  EXPECT_EQ(task_->GetObjectClassName(1 << 20, &cls), 12);
  // The short form the session window's menus use.
  NameInformation brief;
  EXPECT_EQ(task_->GetNameInformation(D("VM"), &brief), 0);
  EXPECT_EQ(brief.symbol_type, 3);
  EXPECT_EQ(brief.edit_kind, 1);
  EXPECT_EQ(task_->GetNameInformation(D("NOSUCH"), &brief), 12);
}

// The editors get the text of a character matrix and of a class; a
// function's text is withheld (−1) at the door every task kind shares,
// whatever the interpreter would give.
TEST_F(WorkspaceQueriesTest, ObjectTextOfEveryKind) {
  Populate();
  Run("BL←3 4⍴'AB  CD      '");
  struct Case {
    const char* name;
    int kind;
    const char* text;  // null: not compared, but not empty
  } cases[] = {
      {"VM", 1, "VM\rABC\rDEF"},
      {"BL", 1, "BL\rAB\rCD\r"},  // the last row blank: an empty last line
      {"Pt", 2, nullptr},
      {"NOSUCH", 0, ""},          // a new function
      {"F0", -1, ""},             // withheld
      {"OP1", -1, ""},
      {"LK", -1, ""},
      {"NEG", -1, ""},
      {"Pt.Where", -1, ""},       // a method is a function too
      {"VI", -1, ""},             // no text form
      {"VC", -1, ""},
      {"VN", -1, ""},
      {"⎕IO", -1, ""},
      {"1X", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    FixTime t{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(task_->GetObject(D(c.name), true, &text, &t), c.kind) << c.name;
    if (c.text) {
      EXPECT_EQ(text, D(c.text)) << c.name;
    } else {
      EXPECT_NE(text.find("Where"), std::string::npos) << c.name << ": " << text;
    }
    if (c.kind != 2) {
      EXPECT_EQ(t, FixTime{}) << c.name;
    }
  }
  // Below the door the interpreter lists a function line by line; a locked
  // one only when asked to.
  OnTaskThread([](std::uint8_t* ws) {
    std::string text;
    int date = 0, time = 0;
    EXPECT_EQ(get_object(I("F2"), false, &text, &date, &time, ws), 0);
    EXPECT_EQ(text, I("R←A F2 B\rR←A+B"));
    EXPECT_NE(time, 0);
    EXPECT_NE(date, 0);
    EXPECT_EQ(get_object(I("LK"), false, &text, &date, &time, ws), -1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(get_object(I("LK"), true, &text, &date, &time, ws), 0);
    EXPECT_EQ(text, I("R←LK\rR←1"));
    EXPECT_EQ(get_object(I("Pt.Where"), false, &text, &date, &time, ws), 3);
    EXPECT_EQ(text, I("Z←Where\rZ←x"));
  });
}

TEST(FixTimeWords, DateAndTime) {
  struct Case {
    int date, time;
    FixTime want;
  } cases[] = {
      {123199, 1, {1999, 12, 31, 0, 0, 0}},
      {10105, 3723000, {2005, 1, 1, 1, 2, 3}},
      {10170, 1000, {2070, 1, 1, 0, 0, 1}},
      {10171, 1000, {1971, 1, 1, 0, 0, 1}},
      {123199, 0, {}},  // no time: no fix time at all
  };
  for (const Case& c : cases) EXPECT_EQ(fix_time_from_words(c.date, c.time), c.want) << c.date << " " << c.time;
}

TEST_F(WorkspaceQueriesTest, FixTimeOfAFunction) {
  Populate();
  int date = -1, time = -1;
  EXPECT_EQ(task_->GetFixTime(D("F0"), &date, &time), 0);
  EXPECT_GT(date, 10100);
  EXPECT_GT(time, 0);
  EXPECT_EQ(task_->GetFixTime(D("VI"), &date, &time), 0);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(time, 0);
}

// Fixing a function and setting a stop are refused at the doors every
// task kind goes through, with nothing touched; a matrix is stored.
TEST_F(WorkspaceQueriesTest, PutObjectThroughTheDoor) {
  Populate();
  struct Case {
    const char* name;
    int kind;
    const char* text;
    int code;
  } cases[] = {
      {"F0", 0, "R←F0\rR←2", 24},   // no function fixed
      {"Pt.Where", 3, "Z←Where\rZ←0", 24},
      {"NEWM", 1, "AB  \rCDE\r\nX", 0},
      {"F0", 1, "AB", 8},           // a function's name
      {"NEWV", 1, "", 20},
      {"1X", 1, "AB", 12},
      {"⎕IO", 1, "AB", 12},
      {"AB_C¯1", 1, "Q", 0},
      {"Pt", 2, "AB", 12},
      {"Pt.x", 4, "AB", 12},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(task_->PutObject(D(c.name), c.kind, &result, D(c.text)), c.code) << c.name;
    EXPECT_EQ(result, -1) << c.name;  // no line applies
  }
  EXPECT_EQ(Run("F0"), "1\n");
  EXPECT_EQ(Run("Pt.Where"), "0\n");
  EXPECT_EQ(Run("⍴NEWM"), "3 3\n");  // the first line without its trailing blanks
  EXPECT_EQ(Run("NEWM[3;]≡'X  '"), "1\n");
  EXPECT_EQ(Run("⎕NC 'NEWV'"), "0\n");
  APLTask& any = *task_;
  EXPECT_EQ(any.SetStop(D("F0"), 1, true), 84);
  // While a ∇ definition is open nothing is stored.
  Run("∇G");
  int result = 0;
  EXPECT_EQ(task_->PutObject(D("W"), 1, &result, D("AB")), 112);
  Run("∇");
  EXPECT_EQ(Run("⎕NC 'W'"), "0\n");
}

// Text the front end hands over that the interpreter cannot take: the
// fix's errors or a fixed function, never a crash.
TEST_F(WorkspaceQueriesTest, BadTextBelowTheDoor) {
  const std::string outside(1, static_cast<char>(outside_set_code));
  const std::string long_line = I("R←LONG\rR←'") + std::string(100000, 'A') + "'";
  // 10⁴ lines: the header and 9,999 numbered lines; one more cannot be
  // numbered.
  std::string many = I("R←MANY\rR←0");
  for (int i = 0; i < 9998; ++i) many += I("\rR←R+1");
  const std::string too_many = I("R←MORE\rR←0") + many.substr(I("R←MANY\rR←0").size()) + I("\rR←R+1");
  OnTaskThread([&](std::uint8_t* ws) {
    struct Case {
      const char* name;
      std::string text;
      int code, result;
    } cases[] = {
        {"BAD", I("R←BA") + outside + I("D\rR←1"), 12, 0},  // no header
        {"ODD", I("R←ODD\rR←1") + outside, 0, 0},          // fixed; refused when run
        {"NEW", I("   R←NEW   \rR←7"), 0, 0},
        {"X", I("    "), 20, -1},  // no line applies: the caller's stays
        {"LONG", long_line, 12, 1},  // longer than a line may be
        {"MANY", many, 0, 0},
        {"MORE", too_many, 12, 10000},
    };
    for (const Case& c : cases) {
      int result = -1;
      EXPECT_EQ(put_object(I(c.name), 0, &result, c.text, ws), c.code) << c.name;
      if (c.code) {
        EXPECT_EQ(result, c.result) << c.name;
      }
    }
    int result = -1;
    EXPECT_EQ(put_object(I("Pt.F"), 3, &result, I("R←F\rR←1"), ws), 24);
  });
  EXPECT_EQ(Run("⎕NC 'BAD'"), "0\n");
  EXPECT_NE(Run("ODD"), "1\n");
  EXPECT_EQ(Run("NEW"), "7\n");
  EXPECT_EQ(Run("⎕NC 'LONG'"), "0\n");
  EXPECT_EQ(Run("MANY"), "9998\n");
  EXPECT_EQ(Run("⍴⎕CR 'MANY'"), "10000 6\n");
  EXPECT_EQ(Run("⎕NC 'MORE'"), "0\n");
  // ⎕FX takes the same fix: the line that cannot be numbered is refused.
  EXPECT_EQ(Run("⎕FX (⊂'R←M2'),(⊂'R←0'),9999⍴⊂'R←R+1'"), "10001\n");
  EXPECT_EQ(Run("⎕NC 'M2'"), "0\n");
  // A matrix: characters outside the set are stored as the input line
  // would have them; a line of 10⁵ characters is a row; 10⁴ such rows do
  // not fit in the workspace: WS FULL before any copy is made.
  int result = 0;
  EXPECT_EQ(task_->PutObject("ODDM", 1, &result, std::string("A\xFF\x01Z")), 0);
  EXPECT_EQ(Run("⍴ODDM"), "1 4\n");
  EXPECT_EQ(task_->PutObject("WIDE", 1, &result, std::string(100000, 'B')), 0);
  EXPECT_EQ(Run("⍴WIDE"), "1 100000\n");
  std::string huge;
  for (int i = 0; i < 10000; ++i) huge += std::string(i == 0 ? 100000 : 1, 'C') + "\r";
  EXPECT_EQ(task_->PutObject("HUGE", 1, &result, huge), 4);
  EXPECT_EQ(Run("⎕NC 'HUGE'"), "0\n");
}

TEST_F(WorkspaceQueriesTest, CountAndListNames) {
  Populate();
  struct Case {
    int kind;
    std::vector<std::string> names;  // sorted; locked functions are left out
  } cases[] = {
      {0, {"F0", "F1", "F2", "OP1"}},
      {1, {"CH", "CN", "P", "VB", "VC", "VF", "VI", "VM", "VN", "VS"}},
      {2, {"Pt"}},
      {5, {}},
  };
  for (const Case& c : cases) {
    int longest = -1;
    const int count = task_->CountNames(c.kind, &longest);
    EXPECT_EQ(count, int(c.names.size())) << c.kind;
    std::size_t want_longest = 0;
    for (const auto& n : c.names) want_longest = std::max(want_longest, n.size());
    EXPECT_EQ(longest, int(want_longest)) << c.kind;
    const int width = 4;
    std::vector<char> buffer(std::size_t(count) * width + 8, '#');
    EXPECT_EQ(task_->ListNames(c.kind, buffer.data(), count * width, count, width), 0) << c.kind;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      std::string want = c.names[i];
      want.resize(width, ' ');
      EXPECT_EQ(std::string(buffer.data() + i * width, width), want) << c.kind;
    }
    EXPECT_EQ(std::string(buffer.end() - 8, buffer.end()), "########") << c.kind;  // nothing past the rows
  }
  // The buffer is checked, not trusted: nothing is written when it is too
  // small, a name is wider than the rows, or more names exist than counted.
  std::vector<char> buffer(64, '#');
  const std::string untouched(64, '#');
  EXPECT_EQ(task_->ListNames(1, buffer.data(), 39, 10, 4), 20);  // 10 × 4 > 39
  EXPECT_EQ(task_->ListNames(1, buffer.data(), 64, 10, 1), 20);  // VB is 2 wide
  EXPECT_EQ(task_->ListNames(1, buffer.data(), 64, 9, 4), 20);   // 10 names
  EXPECT_EQ(task_->ListNames(1, buffer.data(), 64, 0, 4), 0);   // none asked for
  EXPECT_EQ(task_->ListNames(1, buffer.data(), -1, 2, 4), 20);
  EXPECT_EQ(task_->ListNames(1, buffer.data(), 64, 2, -4), 20);
  EXPECT_EQ(task_->ListNames(1, nullptr, 64, 2, 4), 20);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), untouched);
}

TEST_F(WorkspaceQueriesTest, SymbolTableWalk) {
  Populate();
  std::set<std::string> walked;
  task_->OpenSymbolTable();
  for (SymbolEntry e = task_->GetNextSymbol(); e; e = task_->GetNextSymbol()) {
    walked.insert(task_->GetSymbolName(e));
    EXPECT_EQ(task_->FindSymbol(task_->GetSymbolName(e)), e);
  }
  task_->CloseSymbolTable();
  EXPECT_EQ(task_->GetNextSymbol(), 0u);  // the walk stays at its end
  for (const char* n : {"F0", "F1", "OP1", "LK", "NEG", "VI", "VM", "Pt", "P"}) EXPECT_TRUE(walked.count(I(n))) << n;
  EXPECT_GT(task_->CountSymbols(), int(walked.size()) - 1);

  struct Case {
    const char* name;
    int type;
    int flags;  // & 0xA0
    bool edit, chart;
    std::uint32_t type_rank;  // element type | rank × 4 << 16 for a variable
  } cases[] = {
      {"F0", 0, 0, true, false, 0},     {"LK", 0, 0x80, false, false, 0}, {"NEG", 1, 0xA0, false, false, 0},
      {"VI", 3, 0, true, true, 7 | 4 << 16}, {"VM", 3, 0, true, false, 11 | 8 << 16},
      {"VS", 3, 0, true, false, 7},     {"Pt", 16, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    const SymbolEntry e = task_->FindSymbol(I(c.name));
    ASSERT_NE(e, 0u) << c.name;
    EXPECT_EQ(task_->GetSymbolType(e) & 0x7F, c.type) << c.name;
    EXPECT_EQ(task_->GetFunctionFlags(e) & 0xA0, c.flags) << c.name;
    EXPECT_EQ(task_->CanEditSymbol(e), c.edit) << c.name;
    EXPECT_EQ(task_->CanChartSymbol(e), c.chart) << c.name;
    EXPECT_EQ(task_->GetSymbolTypeRank(e) & 0xFFFF00FF, c.type_rank) << c.name;
    EXPECT_EQ(task_->GetSymbolWSEntry(e) != 0, c.type == 3) << c.name;
  }
  EXPECT_EQ(task_->GetNameWSEntry(D("VI")), task_->GetSymbolWSEntry(task_->FindSymbol(I("VI"))));
  EXPECT_EQ(task_->GetNameWSEntry(D("F0")), 0u);
  // Names that are none, and the system variables' fixed entries.
  EXPECT_EQ(task_->FindSymbol(I("1X")), 0u);
  EXPECT_EQ(task_->FindSymbol(""), 0u);
  EXPECT_EQ(task_->FindSymbol(I("NOSUCH")), 0u);
  const SymbolEntry io = task_->FindSymbol(I("⎕IO"));
  ASSERT_NE(io, 0u);
  EXPECT_EQ(task_->GetSymbolType(io) & 0x7F, 5);
  EXPECT_EQ(task_->GetSymbolName(io), I("⎕IO"));
  // Offsets that are no entries are answered as none, not read.
  for (SymbolEntry bad : {0u, 1u, kSymtabStart + 3, 0x7FFFFFF0u}) {
    EXPECT_EQ(task_->GetSymbolName(bad), "") << bad;
    EXPECT_EQ(task_->GetSymbolType(bad), 0) << bad;
    EXPECT_EQ(task_->GetFunctionFlags(bad), 0) << bad;
    EXPECT_FALSE(task_->CanEditSymbol(bad)) << bad;
    EXPECT_FALSE(task_->CanChartSymbol(bad)) << bad;
    EXPECT_EQ(task_->GetSymbolWSEntry(bad), 0u) << bad;
    int error = 0;
    EXPECT_EQ(task_->GetSymbolDisplay(bad, &error), "") << bad;
    EXPECT_EQ(error, 12) << bad;
  }
}

TEST_F(WorkspaceQueriesTest, ExternalFunctionDescriptor) {
  Populate();
  std::string text;
  EXPECT_TRUE(task_->GetExternalFunctionDescriptor(task_->FindSymbol(I("NEG")), &text, 100));
  EXPECT_EQ(text, D("I4 LIB|neg I4"));
  EXPECT_TRUE(task_->GetExternalFunctionDescriptor(task_->FindSymbol(I("NEG")), &text, 5));
  EXPECT_EQ(text, D("I4 L"));
  EXPECT_FALSE(task_->GetExternalFunctionDescriptor(task_->FindSymbol(I("F0")), &text, 100));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(task_->GetExternalFunctionDescriptor(task_->FindSymbol(I("VI")), &text, 100));
  EXPECT_FALSE(task_->GetExternalFunctionDescriptor(0, &text, 100));
}

TEST_F(WorkspaceQueriesTest, StopLinesOfFunctionsAndMethods) {
  Populate();
  Run("⎕FX 'S' 'A←1' 'B←2' 'C←3' 'D←4' 'E←5'");
  Run("2 4 ⎕STOP 'S'");
  struct Case {
    const char* name;
    int n, code;
  } cases[] = {
      {"S", 6, 0}, {"S", 3, 20}, {"Pt.Where", 3, 0}, {"Pt.x", 3, 12}, {"Pt.nosuch", 3, 12},
      {"VI", 3, 12}, {"NOSUCH", 3, 40}, {"LK", 3, 84},
  };
  for (const Case& c : cases) {
    bool lines[8];
    EXPECT_EQ(task_->GetStopLines(D(c.name), lines, c.n), c.code) << c.name;
    if (std::string(c.name) == "S" && c.code == 0) {
      const bool want[6] = {false, false, true, false, true, false};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i], want[i]) << i;
    }
  }
}

// A value image assigned from outside the workspace is checked before it
// is copied.
TEST_F(WorkspaceQueriesTest, AssignVariable) {
  Populate();
  auto image = [](std::uint8_t type, std::vector<std::uint32_t> shape, std::vector<std::uint8_t> data,
                  std::uint32_t size_override = 0) {
    std::vector<std::uint8_t> v(12 + 4 * shape.size() + data.size() + 3, 0);
    const std::uint32_t size = size_override ? size_override : std::uint32_t(12 + 4 * shape.size() + data.size());
    std::memcpy(&v[4], &size, 4);
    v[8] = type;
    const std::uint16_t rank4 = std::uint16_t(4 * shape.size());
    std::memcpy(&v[10], &rank4, 2);
    if (!shape.empty()) std::memcpy(&v[12], shape.data(), 4 * shape.size());
    if (!data.empty()) std::memcpy(&v[12 + 4 * shape.size()], data.data(), data.size());
    return v;
  };
  const std::vector<std::uint8_t> ints = image(7, {3}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  const std::vector<std::uint8_t> chars = image(11, {2, 2}, {'a', 'b', 'c', 'd'});
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* value;
    int code;
  } cases[] = {
      {"AV", &ints, 0},  {"VI", &chars, 0}, {"F0", &ints, 8},  {"1X", &ints, 12},
      {"A.B.C", &ints, 12}, {"Pt.x", &ints, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(task_->AssignVariable(c.value->data(), D(c.name), -1), c.code) << c.name;
  EXPECT_EQ(Run("AV"), "1 2 3\n");
  EXPECT_EQ(Run("⍴VI"), "2 2\n");
  EXPECT_EQ(Run("F0"), "1\n");
  EXPECT_EQ(Run("(⎕NEW 'Pt').x"), "1 2 3\n");
  // Images that do not hold what they claim.
  const std::vector<std::uint8_t> short_size = image(7, {3}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, 20);
  const std::vector<std::uint8_t> tiny = image(7, {}, {}, 4);
  const std::vector<std::uint8_t> nested = image(15, {1}, {0, 0, 0, 0});
  for (const auto* bad : {&short_size, &tiny, &nested})
    EXPECT_EQ(task_->AssignVariable(bad->data(), D("BADV"), -1), 12);
  EXPECT_EQ(task_->AssignVariable(nullptr, D("BADV"), -1), 12);
  EXPECT_EQ(Run("⎕NC 'BADV'"), "0\n");
}

// The array editor's fixes: nested images (items without owner words, object
// references counted) and one instance's property.
TEST_F(WorkspaceQueriesTest, AssignNestedValuesAndInstanceProperties) {
  Populate();
  // 2-item nested vector: the integer scalar `five` (5 unless given) and the text 'ab'.
  auto nested = [](std::uint8_t first_item_type, std::uint32_t owner, std::uint32_t five = 5) {
    std::vector<std::uint8_t> v(16 + 8 + 16 + 20, 0);
    const std::uint32_t size = std::uint32_t(v.size()), two = 2, first = 24, second = 40;
    std::memcpy(&v[4], &size, 4);
    v[8] = 15;
    v[10] = 4;
    std::memcpy(&v[12], &two, 4);
    std::memcpy(&v[16], &first, 4);
    std::memcpy(&v[20], &second, 4);
    std::memcpy(&v[24], &owner, 4);
    const std::uint32_t item16 = 16, item20 = 20;
    std::memcpy(&v[28], &item16, 4);
    v[32] = first_item_type;
    std::memcpy(&v[36], &five, 4);
    std::memcpy(&v[44], &item20, 4);
    v[48] = 11;
    v[50] = 4;
    std::memcpy(&v[52], &two, 4);
    v[56] = static_cast<std::uint8_t>(fontin('a'));
    v[57] = static_cast<std::uint8_t>(fontin('b'));
    return v;
  };
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("NV"), -1), 0);
  EXPECT_EQ(Run("NV≡5 'ab'"), "1\n");
  EXPECT_EQ(task_->AssignVariable(nested(7, 0x81).data(), D("NB"), -1), 12);  // an item's owner word
  EXPECT_EQ(Run("⎕NC 'NB'"), "0\n");
  FullNameInformation info;
  ASSERT_EQ(task_->GetFullNameInformation(D("P.x"), &info), 0);
  // An object reference to P's slot is counted: P's instance outlives P. One
  // to a slot that holds no object comes in as the null object.
  ASSERT_GT(info.instance, 0);
  EXPECT_EQ(task_->AssignVariable(nested(14, 0, std::uint32_t(info.instance)).data(), D("NR"), -1), 0);
  EXPECT_EQ(task_->AssignVariable(nested(14, 0, 999).data(), D("NN"), -1), 0);
  EXPECT_EQ(Run("(NR[1]=P),(NN[1]=⎕NULL),NN[2]≡⊂'ab'"), "1 1 1\n");
  Run(")ERASE P");
  EXPECT_EQ(Run("⍴⎕INSTANCES 'Pt'"), "1\n");
  Run("P←NR[1]");
  Run(")ERASE NR NN");
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("x"), info.instance), 0);
  EXPECT_EQ(Run("P.x≡5 'ab'"), "1\n");
  EXPECT_EQ(Run("(⎕NEW 'Pt').x"), "0\n");  // the class's value is untouched
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("Where"), info.instance), 12);
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("nosuch"), info.instance), 28);
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("Pt.x"), info.instance), 12);
  EXPECT_EQ(task_->AssignVariable(nested(7, 0).data(), D("x"), 99999), 12);
}

TEST_F(WorkspaceQueriesTest, DisplaysAndExport) {
  Populate();
  int error = -1;
  const std::string shown = task_->GetSymbolDisplay(task_->FindSymbol(I("VN")), &error);
  EXPECT_EQ(error, 0);
  EXPECT_NE(shown.find(D("1 2")), std::string::npos) << shown;
  EXPECT_NE(shown.find('\r'), std::string::npos);
  error = -1;
  EXPECT_EQ(task_->GetNameDisplay(D("VN"), &error), shown);
  EXPECT_EQ(error, 0);
  for (const char* n : {"F0", "NOSUCH", "Pt"}) {
    error = 0;
    EXPECT_EQ(task_->GetNameDisplay(D(n), &error), "") << n;
    EXPECT_NE(error, 0) << n;
  }
  std::string text, message;
  EXPECT_EQ(task_->GetArrayExport(task_->GetSymbolWSEntry(task_->FindSymbol(I("VI"))), conv::kCsv, &text, &message), 0);
  EXPECT_NE(text.find("1,2,3"), std::string::npos) << text;
  // Cells and values that need laying out are in their display form.
  const struct {
    const char* name;
    int type;
    const char* text;
  } laid_out[] = {{"VN", conv::kCsv, "\"1 2\",\"3 4\"\n"}, {"VM", conv::kText, "ABC\nDEF\n"},
                  {"VI", conv::kText, "1 2 3\n"}};
  for (const auto& c : laid_out) {
    EXPECT_EQ(task_->GetArrayExport(task_->GetNameWSEntry(D(c.name)), c.type, &text, &message), 0) << message;
    EXPECT_EQ(text, c.text) << c.name;
  }
  EXPECT_EQ(task_->GetArrayExport(12345, conv::kCsv, &text, &message), 12);  // no variable's value
  EXPECT_EQ(text, "");
}

TEST_F(WorkspaceQueriesTest, ClassQueries) {
  Populate();
  std::vector<ClassMemberRow> rows;
  ASSERT_TRUE(read_class_members(task_.get(), task_->FindSymbol(I("Pt")), &rows));
  std::string members;
  for (const ClassMemberRow& row : rows) members += row.name + "\r";
  EXPECT_NE(members.find("Where"), std::string::npos) << members;
  EXPECT_NE(members.find("x"), std::string::npos) << members;
  EXPECT_TRUE(task_->GetClassMemberList(task_->FindSymbol(I("VI"))).empty());
  EXPECT_EQ(task_->CreateEmptyClass(D("Q2"), D("Pt")), 0);
  EXPECT_EQ(task_->CreateEmptyClass(D("Q3"), D("VI")), 12);
  EXPECT_EQ(task_->CreateEmptyClass(D("F0"), ""), 12);
  FullNameInformation info;
  EXPECT_EQ(task_->GetFullNameInformation(D("Q2"), &info), 0);
  EXPECT_EQ(info.type, 16);
  EXPECT_EQ(task_->ReparentClass(D("Q2"), ""), 0);
  EXPECT_EQ(task_->ReparentClass(D("NOSUCH"), ""), 28);
  int kind = -1;
  EXPECT_NE(task_->GetNamedClassProperty(D("Pt"), D("x"), &kind), 0u);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(task_->GetNamedClassProperty(D("Pt"), D("Where"), &kind), 0u);
  EXPECT_EQ(task_->GetNamedInstanceProperty(D("x"), 0), 0u);
  ASSERT_EQ(task_->GetFullNameInformation(D("P.x"), &info), 0);
  EXPECT_NE(task_->GetNamedInstanceProperty(D("x"), info.instance), 0u);
  EXPECT_EQ(task_->GetNamedInstanceProperty(D("nosuch"), info.instance), 0u);
  EXPECT_EQ(task_->SetMemberDetails(D("Pt.x"), 4), 0);
  EXPECT_EQ(task_->GetMemberDetails(D("Pt.x")), 4);
  EXPECT_EQ(task_->EraseNamedMember(D("Pt"), D("x")), 0);
  EXPECT_EQ(task_->GetFullNameInformation(D("Pt.x"), &info), 0);
  EXPECT_EQ(info.type, 15);
}

TEST_F(WorkspaceQueriesTest, WorkspaceState) {
  EXPECT_FALSE(task_->WSNotEmpty());
  EXPECT_FALSE(task_->CheckQuadLXDefined());
  EXPECT_EQ(task_->GetSI(), "");
  Run("V←1");
  EXPECT_TRUE(task_->WSNotEmpty());
  Run("⎕LX←'V'");
  EXPECT_TRUE(task_->CheckQuadLXDefined());
  Run("⎕FX 'BOOM' '1÷0'");
  Run("BOOM");
  EXPECT_NE(task_->GetSI().find("BOOM"), std::string::npos);
  EXPECT_FALSE(task_->IsSIDamaged());
  const std::string mount = task_->GetQuadMount();
  EXPECT_EQ(mount.size(), 2600u);
  std::string changed = mount;
  changed.replace(0, 4, "/tmp");
  task_->SetQuadMount(changed);
  EXPECT_EQ(task_->GetQuadMount(), changed);
  EXPECT_EQ(task_->GetQuadMountWidth(), 260);
}

// A task kind that answers nothing itself still has the doors' checks.
class BareTask : public APLTask {
 public:
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }

  int puts = 0;
  int got_kind = 0;
  std::vector<std::string> names;

 protected:
  int DoGetObject(const std::string&, bool, std::string* text, int* date, int* time) override {
    *text = "R←F\rR←1";
    *date = 123199;
    *time = 1000;
    return got_kind;
  }
  int DoPutObject(const std::string&, int, int*, const std::string&) override {
    ++puts;
    return 0;
  }
  int DoListNames(int, std::vector<std::string>* out) override {
    *out = names;
    return 0;
  }
};

TEST(WorkspaceQueryDoors, EveryTaskKind) {
  BareTask task;
  int result = -1;
  EXPECT_EQ(task.PutObject("F", 0, &result, "R←F"), 24);
  EXPECT_EQ(task.PutObject("F", 3, &result, "R←F"), 24);
  EXPECT_EQ(task.puts, 0);
  EXPECT_EQ(task.PutObject("M", 1, &result, "AB"), 0);
  EXPECT_EQ(task.puts, 1);
  EXPECT_EQ(task.SetStop("F", 1, true), 84);
  struct Case {
    int kind, answer;
    bool text;
  } cases[] = {{0, -1, false}, {3, -1, false}, {1, 1, true}, {2, 2, true}};
  for (const Case& c : cases) {
    task.got_kind = c.kind;
    std::string text;
    FixTime t;
    EXPECT_EQ(task.GetObject("F", false, &text, &t), c.answer) << c.kind;
    EXPECT_EQ(!text.empty(), c.text) << c.kind;
    EXPECT_EQ(t.year, c.text ? 1999 : 0) << c.kind;
  }
  task.names = {"AB", "C"};
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(task.ListNames(1, buffer, 6, 2, 3), 0);
  EXPECT_EQ(std::string(buffer, 8), "AB C  ##");
  task.names = {"ABCD"};
  EXPECT_EQ(task.ListNames(1, buffer, 8, 2, 3), 20);
  // The questions nobody overrides answer as without a workspace.
  int longest = -1;
  EXPECT_EQ(task.CountNames(0, &longest), 0);
  EXPECT_EQ(longest, 0);
  EXPECT_EQ(task.FindSymbol("A"), 0u);
  EXPECT_EQ(task.GetQuadIO(), 0);
  FullNameInformation info;
  EXPECT_EQ(task.GetFullNameInformation("A", &info), 68);
}

// A local task that does not wait for input answers as without a
// workspace and touches nothing.
TEST(WorkspaceQueriesBusy, AnswersWithoutAWorkspace) {
  LocalTask task(LocalTask::Front{});
  int longest = -1, result = 0, error = 0;
  EXPECT_EQ(task.CountNames(0, &longest), 0);
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(task.ListNames(0, buffer, 4, 1, 4), 68);
  EXPECT_EQ(std::string(buffer, 4), "####");
  std::string text;
  FixTime t;
  EXPECT_EQ(task.GetObject("X", false, &text, &t), -1);
  EXPECT_EQ(task.PutObject("X", 1, &result, "AB"), 68);
  EXPECT_EQ(task.FindSymbol("X"), 0u);
  task.OpenSymbolTable();
  EXPECT_EQ(task.GetNextSymbol(), 0u);
  EXPECT_FALSE(task.WSNotEmpty());
  EXPECT_EQ(task.GetNameDisplay("X", &error), "");
  EXPECT_EQ(error, 12);
  FullNameInformation info;
  EXPECT_EQ(task.GetFullNameInformation("X", &info), 68);
  EXPECT_EQ(task.AssignVariable(nullptr, "X", -1), 68);
  EXPECT_EQ(task.GetSI(), "");
}

}  // namespace
}  // namespace workspace_queries_test
}  // namespace zema
