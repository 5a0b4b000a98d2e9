// The GUI thread and a local task's interpreter thread side by side: the
// task runs lines that allocate, compact (⎕WA), make and drop instances,
// reparent classes, erase and remake them (⎕EX, ⎕IC), chart, give ⎕WI
// properties APL values, and wait for ⍞ and ⎕ input and in a modal ⎕EDIT
// in between, while this thread (the GUI thread, with an application
// object on Qt's offscreen platform) keeps reaching the workspace by every
// door the front end has: the task's workspace queries (names, texts,
// values, displays, exports, class members, the symbol walk) and fixes (a
// variable's text and value, a class property, a member's flags, a
// reparent), WithClassAccess with the class routines' reads and fixes, and
// real windows on the task: the class editor (its tree, summary, menus,
// refresh, the mouse over it), the array editor, the explorer, the
// debugger, the watch window, the quick chart, the session window's menus
// and name popup. Whatever the timing, each line's output is exactly its
// own (no error, no SYSTEM ERROR), each answer read while the task hands
// its workspace over is right, and the values fixed then are the ones the
// interpreter reads.
//
// Random but seeded: ZEMA_GUI_STRESS_SEED sets the first seed (a session
// of the campaign takes the next), and a failure names the seed, the
// round and the line. The default run takes one session of a few
// seconds; ZEMA_FUZZ_CAMPAIGN=1 (ctest -C fuzz -L fuzz) runs the whole
// campaign; ZEMA_GUI_STRESS_SESSIONS and ZEMA_GUI_STRESS_ROUNDS (rounds
// per session) set either size; ZEMA_GUI_STRESS_TRACE=1 prints each line
// and each piece of GUI-thread work as it comes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "charts/chart_chooser.h"
#include "charts/quick_chart.h"
#include "components/rich_edit.h"
#include "host/array_export.h"
#include "host/charset.h"
#include "interpreter/sysfns/class_access.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/windows/live_task_fixture.h"
#include "windows/debug_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/editors/class_edit_window.h"
#include "windows/edit_window.h"
#include "windows/explorer_window.h"
#include "windows/help_lookup.h"
#include "windows/name_popup.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "windows/watch_window.h"

namespace zema {
namespace gui_thread_stress_test {
namespace {

using testing_support::D;
using Clock = std::chrono::steady_clock;

std::string I(std::string_view utf8) { return utf8_to_internal(utf8); }
// Display-font text as UTF-8, for messages.
std::string U(const std::string& display) {
  std::string internal;
  for (const char c : display) internal.push_back(char(fontin(std::uint8_t(c))));
  return internal_to_utf8(internal);
}

std::uint32_t first_seed() {
  const char* s = std::getenv("ZEMA_GUI_STRESS_SEED");
  return s ? std::uint32_t(std::strtoul(s, nullptr, 10)) : 20260107u;
}

// What the GUI thread has fixed in the workspace, as the interpreter must
// read it: G1 (a character matrix, by its text), G2 (a copy of K's or CM's
// value), the class property Base.g (a copy of Base.p or Base.q) and its
// flags, Kid's parent (a chain of 2 classes, or 1 without), Kid's own
// property t (a copy of Base.q while it exists).
struct Fixed {
  std::string g1 = "(1 1⍴'a')";
  std::string g2 = "K";
  std::string g = "0";
  int g_flags = 0;
  int kid_chain = 2;
  bool kid_t = false;
};

// One line for the task: `inputs` answer its ⍞ and ⎕ reads in order;
// `modal` it opens a modal editor; its whole output is `output`.
struct Line {
  std::string text;
  std::vector<std::string> inputs;
  bool modal = false;
  std::string output;
  bool check = false;  // it checks what the GUI thread has fixed
};

class GuiThreadStress : public testing_support::LiveTaskTest {
 protected:
  GuiThreadStress()
      : LiveTaskTest("gui thread stress", 4e6), binding_([this] { return window_.data(); }, false) {
    answer_ = MB_NO;
  }

  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "gui_thread_stress_test";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  void SetUp() override {
    install_array_editor();
    install_class_dialogs();
    install_class_editor();
    install_chart_command();
    LiveTaskTest::SetUp();
    window_ = session_;
    binding_.SetTask(task_.get());
    binding_.Attach(session_);
    // Every dialog is cancelled (the create-class and reparent questions,
    // the edit dialog); a modal editor is worked on while the task waits in
    // its request, then closed.
    set_run_modal_hook([](QDialog*) { return 0; });
    set_modal_window_hook([this](QWidget* window) {
      QPointer<QWidget> w = window;  // the work may close it
      ++modal_windows_;
      in_request_ = true;
      const int n = 1 + int(rng_() % 5);
      for (int i = 0; i < n; ++i) Operate();
      in_request_ = false;
      if (w) w->close();
    });
  }
  void TearDown() override {
    chart_command_hook = nullptr;
    LiveTaskTest::TearDown();
  }
  // The task's session goes to the window through a binding, as in the
  // program (the windows hear that the task is busy or ready); its edit
  // and chart requests open windows in its shell.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_local_front(f, binding_);
    bind_editor_requests(f, [this] { return shell_.get(); });
    // While the task waits in its editor request the workspace is handed
    // over: work reaches it before the editor opens, as events queued
    // ahead of the request are.
    f.full_screen_edit = [this, request = f.full_screen_edit](const std::string& name, int option, int mode,
                                                                int kind, const std::string& text) {
      in_request_ = true;
      const int n = int(rng_() % 4);
      for (int i = 0; i < n; ++i) Operate();
      in_request_ = false;
      return request(name, option, mode, kind, text);
    };
    f.quick_chart = [this](const void* array, const void* keywords, const std::string& caption) {
      return open_quick_chart(shell_.get(), array, keywords, caption);
    };
  }

  // ---- the task's side ----

  // A clear workspace with the classes and values the rounds use.
  void StartSession() {
    fixed_ = Fixed{};
    for (const char* line :
         {")CLEAR", "∇Base {", "p←1", "q←'text'", "g←0", "∇Z←Twice X", "Z←2×X", "∇", "}", "∇Derived:Base {", "r←5",
          "}", "∇Kid:Base {", "}", "OB←⎕NEW 'Base'", "K←⍳17", "CM←3 5⍴'abcdefghijklmno'", "NM←3 4⍴⍳12",
          "G1←1 1⍴'a'", "G2←K", "V←⍳5", "Z←⎕FX 'Z←CHURN N;I;X;J' 'Z←I←0' "
          "'L:X←?N⍴1000 ⋄ J←⎕NEW ''Base'' ⋄ J.p←X ⋄ Z←Z+J.p≡X ⋄ E←⎕EX ''J'' ⋄ W←⎕WA' 'I←I+1 ⋄ →(I<3)/L' 'Z←Z=3'",
          "Z←⎕FX 'Z←ASK N;T;J' 'T←?N⍴100 ⋄ J←⎕NEW ''Base'' ⋄ J.q←⍳N' 'Z←⍞' "
          "'Z←(Z≡''yes'')∧((+/T)=+/T)∧(J.q≡⍳N)∧0<⎕WA ⋄ E←⎕EX ''J'''",
          "Z←⎕FX 'R←ED N' 'R←⎕EDIT N'"}) {
      const std::string out = Run(line);
      ASSERT_EQ(out.find("ERROR"), std::string::npos) << line << "\n" << out;
    }
  }

  // A random line for round `k`.
  Line MakeLine(int k) {
    const std::string mark = "'#" + std::to_string(k) + ":',⍕";
    const int n = 1 + int(rng_() % 3000);
    const std::string ns = std::to_string(n);
    Line l;
    l.output = "#" + std::to_string(k) + ":1\n";
    switch (rng_() % 15) {
      case 0:
        l.text = "X←?" + ns + "⍴1000 ⋄ Y←⍕X ⋄ S←+/X ⋄ Z←⎕EX 'Y' ⋄ " + mark + "S=+/X";
        break;
      case 1:
        l.text = "Z←⎕WA ⋄ " + mark + "Z>0";
        break;
      case 2:
        l.text = "J←⎕NEW 'Base' ⋄ J.p←⍳" + ns + " ⋄ C←J.p≡⍳" + ns + " ⋄ Z←⎕EX 'J' ⋄ " + mark + "C";
        break;
      case 3: {
        const bool root = rng_() % 2;
        l.text = std::string("Z←'Derived' ⎕REPARENT ") + (root ? "''" : "'Base'") + " ⋄ " + mark +
                 "(⍴⎕CLASS Derived)≡," + (root ? "1" : "2");
        break;
      }
      case 4:
        l.text = "Z←⎕EX 'Tmp' ⋄ tv←⍳" + ns + " ⋄ Z←'Tmp' ⎕IC 1 2⍴'tv' ⋄ " + mark + "((⎕NEW 'Tmp').tv≡⍳" + ns +
                 ")∧9=⎕NC 'Tmp'";
        break;
      case 5: {
        const std::string answer = Letters(2 + int(rng_() % 8));
        l.text = "T←?" + ns + "⍴100 ⋄ A←⍞ ⋄ B←⍳" + ns + " ⋄ " + mark + "(A≡'" + answer + "')∧(B≡⍳" + ns + ")∧0<⎕WA";
        l.inputs = {answer};
        break;
      }
      case 6:
        l.text = "A←⎕ ⋄ " + mark + "A≡⍳" + ns;
        l.inputs = {"⍳" + ns};
        l.output = "⎕:\n      " + l.output;  // the prompt, and the answer's indent
        break;
      case 7:
        l.text = mark + "CHURN " + ns;
        break;
      case 8:
        l.text = mark + "ASK " + ns;
        l.inputs = {"yes"};
        break;
      case 9:
        l.text = "V←⍳" + ns + " ⋄ R←ED 'V' ⋄ " + mark + "V≡⍳" + ns;
        l.modal = true;
        break;
      case 10: {
        static const char* const classes[] = {"Base", "Derived", "Kid"};
        l.text = std::string("Z←2 ⎕EDIT '") + classes[rng_() % 3] + "' ⋄ " + mark + "1";
        break;
      }
      case 11:
        l.text = "⎕CHART 3 " + std::to_string(2 + n % 9) + "⍴⍳" + ns + " ⋄ " + mark + "1";
        break;
      case 12:
        // ⎕WI properties with APL values: a user property, the clipboard's
        // contents (laid out by the waiting task).
        l.text = "'#' ⎕WI '∆v' (⍳" + ns + ") ⋄ '#' ⎕WI 'contents' (2 2⍴'ab' (⍳" + ns + ") 1.5 (⍳0)) ⋄ " + mark +
                 "('#' ⎕WI '∆v')≡⍳" + ns;
        break;
      default:
        l.check = true;
        l.text = Check(mark, &l.output);
        l.output = "#" + std::to_string(k) + ":" + l.output;
        break;
    }
    return l;
  }
  // The check of everything the rounds keep: the values set up, the GUI
  // thread's fixes, the workspace's room.
  // Each holds: its output (after the mark) is `*output`, a 1 for each.
  std::string Check(const std::string& mark, std::string* output) const {
    std::string s = mark + "(K≡⍳17),(CM≡3 5⍴'abcdefghijklmno'),(NM≡3 4⍴⍳12),(OB.p≡1),(0<⎕WA)";
    s += ",(G1≡" + fixed_.g1 + "),(G2≡" + fixed_.g2 + "),((⎕NEW 'Base').g≡" + fixed_.g + ")";
    s += ",((⍴⎕CLASS Kid)≡," + std::to_string(fixed_.kid_chain) + ")";
    int n = 9;
    if (fixed_.kid_t) s += ",((⎕NEW 'Kid').t≡'text')", ++n;
    *output = "1";
    for (int i = 1; i < n; ++i) *output += " 1";
    *output += "\n";
    return s;
  }
  std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('a' + rng_() % 26);
    return s;
  }

  // Hands the task `l` and drives the GUI thread until the line has ended,
  // answering its reads after some work done while the task waits for
  // them; the line's output is checked.
  void Round(const Line& l) {
    SCOPED_TRACE(l.text);
    ASSERT_TRUE(Waiting());
    text_.clear();
    const int modal_before = modal_windows_;
    checking_ = l.check;
    if (trace_) std::printf("line %s\n", l.text.c_str());
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(l.text)));
    std::size_t given = 0;
    const std::string mark = l.output.substr(l.output.find('#'), l.output.find(':') + 1 - l.output.find('#'));
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    for (;;) {
      const int n = int(rng_() % 3);
      for (int i = 0; i < n; ++i) Operate();
      const int windows = ShellWindows();
      QCoreApplication::processEvents();
      windows_opened_ += std::max(0, ShellWindows() - windows);  // the task's ⎕EDIT and ⎕CHART
      ASSERT_FALSE(ended_) << text_;
      ASSERT_EQ(text_.find("ERROR"), std::string::npos) << text_;
      if (task_->IsAwaitingInput()) {
        if (given < l.inputs.size()) {
          // The task waits for a read: the workspace is handed over.
          const int m = 1 + int(rng_() % 4);
          for (int i = 0; i < m; ++i) Operate();
          ASSERT_TRUE(task_->IsAwaitingInput());
          if (trace_) std::printf("input %s\n", l.inputs[given].c_str());
          ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(l.inputs[given])));
          ++given;
          continue;
        }
        // The mark's line has come: the line has ended.
        const std::size_t at = text_.find(mark);
        if (at != std::string::npos && text_.find('\n', at) != std::string::npos) break;
      }
      ASSERT_LT(Clock::now(), deadline) << "the line has not ended; output so far:\n" << text_;
    }
    ++operations_lines_;
    EXPECT_EQ(text_, l.output);
    if (l.modal) {
      EXPECT_GT(modal_windows_, modal_before);
    }
    text_.clear();
  }

  // ---- the GUI thread's side ----

  // One random piece of GUI-thread work on the task's workspace. Inside an
  // editor request (in_request_) the task keeps its workspace lock until
  // the request ends, so no WithClassAccess there.
  void Operate() {
    ++operations_;
    const int windows = ShellWindows();
    const int kind = int(rng_() % 24);
    if (trace_) {
      std::printf("  work %d%s%s\n", kind, task_->IsAwaitingInput() ? " (waiting)" : "",
                  in_request_ ? " (in a request)" : "");
    }
    switch (kind) {
      case 0: ListNames(); break;
      case 1: ReadText(); break;
      case 2: ReadValues(); break;
      case 3: ReadDisplay(); break;
      case 4: ReadMembers(); break;
      case 5: WalkSymbols(); break;
      case 6: Formatter(); break;
      case 7: FixText(); break;
      case 8: FixValue(); break;
      case 9: FixClass(); break;
      case 10:
        if (!in_request_) ClassAccess();
        break;
      case 11:
      case 12: ClassEditor(); break;
      case 13:
      case 14: ClassEditorWork(); break;
      case 15: ArrayEditor(); break;
      case 16: Explorer(); break;
      case 17: Debugger(); break;
      case 18: open_watch_window(shell_.get()); break;
      case 19: NamePopup(); break;
      case 20: SessionMenus(); break;
      case 21: Chart(); break;
      case 22: CloseOne(); break;
      default: QCoreApplication::processEvents(); break;
    }
    if (boxes_.size() > 100) boxes_.clear();
    windows_opened_ += std::max(0, ShellWindows() - windows);
  }
  int ShellWindows() {
    int n = 0;
    for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any)) ++n;
    return n;
  }

  // Names of each kind: when the task answers, the names kept are listed.
  void ListNames() {
    for (int kind = 0; kind <= 2; ++kind) {
      int longest = 0;
      const int count = task_->CountNames(kind, &longest);
      if (count <= 0 || longest <= 0) continue;
      std::vector<char> buffer(std::size_t(count) * std::size_t(longest), '\0');
      const int r = task_->ListNames(kind, buffer.data(), int(buffer.size()), count, longest);
      ASSERT_EQ(r, 0) << kind;
      std::vector<std::string> names;
      for (int i = 0; i < count; ++i) {
        std::string n(buffer.data() + std::size_t(i) * std::size_t(longest), std::size_t(longest));
        n.erase(n.find_last_not_of(' ') + 1);
        names.push_back(n);
      }
      const auto has = [&](const char* n) {
        for (const std::string& x : names)
          if (x == D(n)) return true;
        return false;
      };
      if (kind == 0) {
        EXPECT_TRUE(has("CHURN") && has("ASK")) << ::testing::PrintToString(names);
      } else if (kind == 1) {
        EXPECT_TRUE(has("CM")) << ::testing::PrintToString(names);
      } else {
        EXPECT_TRUE(has("Base") && has("Derived") && has("Kid")) << ::testing::PrintToString(names);
      }
    }
  }
  // CM's text for an editor.
  void ReadText() {
    std::string text;
    FixTime t;
    const int kind = task_->GetObject(D("CM"), false, &text, &t);
    if (kind == kObjectVariable) {
      EXPECT_NE(text.find(D("abcde\rfghij\rklmno")), std::string::npos) << text;
    } else {
      EXPECT_EQ(kind, -1);
      EXPECT_EQ(text, "");
    }
  }
  // Values named through members and instances, exported as text.
  void ReadValues() {
    const struct {
      const char* name;
      const char* text;
    } cases[] = {{"OB.p", "1\n"}, {"Base.q", "text\n"}, {"K", nullptr}, {"Derived.r", "5\n"}};
    const auto& c = cases[rng_() % 4];
    FullNameInformation info;
    if (task_->GetFullNameInformation(D(c.name), &info) != 0 || info.value == 0) return;
    std::string text, message;
    const int r = task_->GetArrayExport(info.value, conv::kText, &text, &message);
    if (r != 0) return;  // the task went on meanwhile
    EXPECT_EQ(text, c.text ? c.text : "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n") << c.name;
    int kind = -1;
    const WsObject q = task_->GetNamedClassProperty(D("Base"), D("q"), &kind);
    if (q) {
      EXPECT_EQ(kind, 3);
      if (task_->GetArrayExport(q, conv::kText, &text, &message) == 0) {
        EXPECT_EQ(text, "text\n");
      }
    }
  }
  // The boxed displays of a name and of its symbol.
  void ReadDisplay() {
    int error = -1;
    const std::string shown = task_->GetNameDisplay(D("K"), &error);
    if (error == 0) {
      EXPECT_NE(shown.find(D("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17")), std::string::npos) << U(shown);
    }
    const SymbolEntry s = task_->FindSymbol(I("NM"));
    if (!s) return;
    error = -1;
    const std::string nm = task_->GetSymbolDisplay(s, &error);
    if (error == 0) {
      EXPECT_NE(nm.find(D("9 10 11 12")), std::string::npos) << U(nm);
    }
  }
  // Base's member list and a member's details.
  void ReadMembers() {
    const SymbolEntry s = task_->FindSymbol(I("Base"));
    if (!s) return;
    std::vector<ClassMemberRow> rows;
    std::string members;
    if (read_class_members(task_.get(), s, &rows))
      for (const ClassMemberRow& row : rows) members += (members.empty() ? "" : "\r") + row.name;
    if (!members.empty()) {
      for (const char* m : {"Twice", "p", "q", "g"})
        EXPECT_NE(("\r" + members + "\r").find("\r" + D(m) + "\r"), std::string::npos) << m << " " << members;
    }
    const int flags = task_->GetMemberDetails(D("Base.g"));
    if (flags != 0) {
      EXPECT_EQ(flags, fixed_.g_flags);
    }
    int date = 0, time = 0;
    task_->GetFixTime(D("Base"), &date, &time);
  }
  // The symbol walk: K is among the named entries when the task answers.
  void WalkSymbols() {
    const int count = task_->CountSymbols();
    task_->OpenSymbolTable();
    bool k = false;
    int seen = 0;
    for (SymbolEntry e = task_->GetNextSymbol(); e && seen <= count + 10; e = task_->GetNextSymbol(), ++seen) {
      if (task_->GetSymbolName(e) == I("K")) k = true;
      task_->GetSymbolType(e);
    }
    task_->CloseSymbolTable();
    // A count given while the task waits: it waits through the walk (only
    // this thread gives it lines).
    if (count > 0) {
      EXPECT_TRUE(k) << seen;
      EXPECT_LE(seen, count);
    }
  }
  void Formatter() {
    task_->WithElementFormatter([](const ElementFormatter* f) { return f ? 1 : 0; });
    task_->GetQuadIO();
  }
  // G1 given a new text; kept only when the task took it.
  void FixText() {
    const int rows = 1 + int(rng_() % 3);
    std::vector<std::string> lines;
    std::size_t width = 0;
    std::string text;
    for (int r = 0; r < rows; ++r) {
      lines.push_back(Letters(1 + int(rng_() % 6)));
      width = std::max(width, lines.back().size());
      text += (r ? "\r" : "") + lines.back();
    }
    int result = 0;
    if (task_->PutObject(D("G1"), kObjectVariable, &result, D(text)) != 0) return;
    std::string flat;
    for (const std::string& l : lines) flat += l + std::string(width - l.size(), ' ');
    fixed_.g1 = "(" + std::to_string(rows) + " " + std::to_string(width) + "⍴'" + flat + "')";
  }
  // G2 given a copy of K's or CM's value, as the array editor's fix does.
  void FixValue() {
    const char* from = rng_() % 2 ? "K" : "CM";
    const WsObject v = task_->GetNameWSEntry(D(from));
    const std::uint8_t* data = v ? task_->ValueData(v) : nullptr;
    if (!data) return;
    std::uint32_t size = 0;
    std::memcpy(&size, data + 4, 4);
    ASSERT_GT(size, 8u);
    ASSERT_LT(size, 100000u);
    const std::vector<std::uint8_t> copy(data, data + size);
    if (task_->AssignVariable(copy.data(), D("G2"), -1) == 0) fixed_.g2 = from;
  }
  // The class fixes of the front end's doors: Base.g's flags and value,
  // Kid's parent.
  void FixClass() {
    switch (rng_() % 3) {
      case 0: {
        const int flags = rng_() % 2 ? 4 : 0;
        if (task_->SetMemberDetails(D("Base.g"), std::uint8_t(flags)) == 0) fixed_.g_flags = flags;
        break;
      }
      case 1: {
        const bool root = rng_() % 2;
        if (task_->ReparentClass(D("Kid"), root ? "" : D("Base")) == 0) fixed_.kid_chain = root ? 1 : 2;
        break;
      }
      default: {
        int kind = 0;
        const WsObject q = task_->GetNamedClassProperty(D("Base"), D("q"), &kind);
        const std::uint8_t* data = q ? task_->ValueData(q) : nullptr;
        if (!data) return;
        std::uint32_t size = 0;
        std::memcpy(&size, data + 4, 4);
        const std::vector<std::uint8_t> copy(data, data + size);
        if (task_->AssignVariable(copy.data(), D("Base.g"), -1) == 0) fixed_.g = "'text'";
        break;
      }
    }
  }
  // The class routines through the task's workspace lock: it waits while a
  // line runs and goes through while the task waits for input.
  void ClassAccess() {
    // A line just given may not have taken the workspace yet: a change
    // made now comes before the line, so none is made under a check.
    const int what = checking_ ? 4 : int(rng_() % 4);
    bool ran = false;
    ASSERT_TRUE(task_->WithClassAccess([&](std::uint8_t* ws) {
      ran = true;
      std::uint8_t kind = 0;
      const std::uint8_t* p = class_access::get_named_class_member(I("Base"), I("p"), &kind, true, ws);
      EXPECT_NE(p, nullptr);
      EXPECT_EQ(class_access::get_member_details(I("Base.g"), ws), fixed_.g_flags);
      switch (what) {
        case 0: {
          const bool q = rng_() % 2;
          const std::uint8_t* v = class_access::get_named_class_member(I("Base"), I(q ? "q" : "p"), &kind, true, ws);
          ASSERT_NE(v, nullptr);
          ASSERT_EQ(class_access::set_named_class_property(I("Base"), I("g"), v, ws), 0);
          fixed_.g = q ? "'text'" : "1";
          break;
        }
        case 1: {
          const bool root = rng_() % 2;
          ASSERT_EQ(class_access::reparent_named_class(I("Kid"), root ? "" : I("Base"), ws), 0);
          fixed_.kid_chain = root ? 1 : 2;
          break;
        }
        case 2: {
          if (fixed_.kid_t) {
            ASSERT_EQ(class_access::erase_named_member(I("Kid"), I("t"), ws), 0);
            fixed_.kid_t = false;
          } else {
            const std::uint8_t* v = class_access::get_named_class_member(I("Base"), I("q"), &kind, true, ws);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(class_access::set_named_class_property(I("Kid"), I("t"), v, ws), 0);
            fixed_.kid_t = true;
          }
          break;
        }
        case 3: {
          const std::uint8_t flags = rng_() % 2 ? 4 : 0;
          ASSERT_EQ(class_access::set_member_details(I("Base.g"), flags, ws), 0);
          fixed_.g_flags = flags;
          break;
        }
        default: break;
      }
    }));
    EXPECT_TRUE(ran);
  }

  // The editor windows of the shell (class, array and text editors).
  std::vector<QPointer<TAPLEditWin>> Editors() {
    std::vector<QPointer<TAPLEditWin>> out;
    for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
      if (auto* e = dynamic_cast<TAPLEditWin*>(w)) out.push_back(e);
    return out;
  }
  std::vector<QPointer<TAPLClassOrGeneralEditWin>> ClassEditors() {
    std::vector<QPointer<TAPLClassOrGeneralEditWin>> out;
    for (const auto& e : Editors())
      if (auto* c = dynamic_cast<TAPLClassOrGeneralEditWin*>(e.data()); c && !c->instance_edit) out.push_back(c);
    return out;
  }
  // Whether editors may be opened now: the task waits for a line with none
  // of the busy bits of its state set, as the windows' commands ask, or it
  // waits in an editor request, its workspace handed over.
  bool MayOpen() { return in_request_ || (task_->IsAwaitingInput() && (task_->GetWSState() & 0x6004) == 0); }
  // A class editor on one of the classes, opened when editors may be (for
  // Tmp while it is erased the create question is cancelled).
  void ClassEditor() {
    static const char* const classes[] = {"Base", "Derived", "Kid", "Tmp"};
    const char* name = classes[rng_() % 4];
    if (!MayOpen() || shell_->FindNamedEditWindow(D(name)) >= 0) return;
    auto* w = new TAPLClassOrGeneralEditWin(session_);
    w->setWindowFlag(Qt::Window, true);
    if (w->OpenClassEditWindow(D(name), shell_.get()) != 0) {
      delete w;
      return;
    }
    w->resize(700, 400);
    w->show();
  }
  // Work on an open class editor: a node chosen, the summary, the menus'
  // enabling, the mouse over the summary and the tree, a paint, a refresh,
  // a fix of a property the rounds never change.
  void ClassEditorWork() {
    const auto editors = ClassEditors();
    if (editors.empty()) return;
    TAPLClassOrGeneralEditWin* w = editors[rng_() % editors.size()];
    if (!w) return;
    QTreeWidget* tree = w->TreeViewObjects;
    switch (rng_() % 8) {
      case 0: {
        std::vector<QTreeWidgetItem*> items;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
          QTreeWidgetItem* group = tree->topLevelItem(g);
          items.push_back(group);
          for (int i = 0; i < group->childCount(); ++i) items.push_back(group->child(i));
        }
        if (!items.empty()) tree->setCurrentItem(items[rng_() % items.size()]);
        break;
      }
      case 1: w->ShowClassSummary(); break;
      case 2:
        w->ClassFileMenuClick();
        w->ClassPopupMenuPopup();
        w->ClassAttributesMenuClick();
        break;
      case 3: {
        // A move lets the event loop run, which may close the editor (its
        // class erased by the task): each move checks that it still stands.
        QPointer<QWidget> contents = w->Contents;
        for (int i = 0; i < 4 && contents; ++i)
          QTest::mouseMove(contents, QPoint(int(rng_() % 400), int(rng_() % 300)));
        break;
      }
      case 4:
        if (tree->topLevelItemCount() > 0) {
          QTreeWidgetItem* item = tree->topLevelItem(int(rng_() % tree->topLevelItemCount()));
          const QRect r = tree->visualItemRect(item);
          if (r.isValid()) QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        }
        break;
      case 5: w->repaint(); break;
      case 6:
        if (task_->IsAwaitingInput()) shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
        break;
      default:
        if (w->member_name == D("Base.p") || w->member_name == D("Base.q") || w->member_name == D("Derived.r"))
          w->sup_fix();
        break;
    }
  }
  // An array editor on a value the rounds keep, opened when editors may be;
  // its menus, a fix of the unchanged value.
  void ArrayEditor() {
    static const char* const names[] = {"K", "CM", "NM", "G1", "OB"};
    const char* name = names[rng_() % 5];
    const int at = shell_->FindNamedEditWindow(D(name));
    if (at < 0) {
      if (!MayOpen()) return;
      int code = 0;
      open_editor(shell_.get(), D(name), 1, &code);
      return;
    }
    for (const auto& e : Editors()) {
      auto* g = dynamic_cast<TAPLGeneralEditWin*>(e.data());
      if (!g || dynamic_cast<TAPLClassOrGeneralEditWin*>(g) || g->EditedName() != D(name)) continue;
      g->FileMenuClick();
      if (g->GridMode()) g->GridEditMenuClick();
      g->repaint();
      if (std::string(name) == "K" || std::string(name) == "CM") g->sup_fix();
      return;
    }
  }
  void Explorer() {
    shell_->BringUpExplorer();
    if (auto* e = dynamic_cast<TAPLExplorer*>(shell_->explorer_window)) {
      e->ExplorerFileMenuClick();
      e->AttributesMenuClick();
      if (rng_() % 3 == 0) e->close();
    }
  }
  void Debugger() {
    shell_->BringUpDebug(2, D("DOMAIN ERROR").c_str());
    if (auto* d = dynamic_cast<TAPLDebugWin*>(shell_->debug_window)) {
      if (task_->IsAwaitingInput()) d->AcceptMsg(msg_apl_ready, 0, nullptr);
      d->DebugMenuClick();
      if (rng_() % 3 == 0) d->close();
    }
  }
  // The name popup's look-up of the name under a point of the session's
  // text or of an editor's.
  void NamePopup() {
    TAPLShellText* window = session_;
    const auto editors = Editors();
    if (!editors.empty() && rng_() % 2) window = editors[rng_() % editors.size()];
    if (!window || !window->Contents) return;
    APLShellPopUp popup(window);
    popup.ConsiderValidOptions(window->Contents, window->window_kind, int(rng_() % 500), int(rng_() % 300));
    popup.EditCaption();
  }
  void SessionMenus() {
    session_->FileMenuClick();
    session_->EditMenuClick();
    session_->DebugMenuClick();
  }
  // A chart of NM from the chart command, or a chart window's menu.
  void Chart() {
    if (rng_() % 2 && chart_command_hook) {
      chart_command_hook(session_, D("NM"));
      return;
    }
    for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_quick_chart); w;
         w = shell_->GetNextShellWindow(kind_quick_chart)) {
      static_cast<TAPLChart*>(w)->ChartChartMenuClick();
      w->repaint();
      return;
    }
  }
  // Closes one of the shell's windows other than the session window.
  void CloseOne() {
    std::vector<QPointer<TAPLShellWindow>> windows;
    for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
      if (w != session_) windows.push_back(w);
    if (windows.empty()) return;
    if (TAPLShellWindow* w = windows[rng_() % windows.size()]) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void CloseAll() {
    for (int guard = 0; guard < 200; ++guard) {
      TAPLShellWindow* left = nullptr;
      for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
        if (w != session_) left = w;
      if (!left) break;
      left->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // Runs `sessions` sessions of `rounds` rounds each, from the first seed.
  void Campaign(int sessions, int rounds) {
    const std::uint32_t seed = first_seed();
    const auto start = Clock::now();
    for (int s = 0; s < sessions; ++s) {
      SCOPED_TRACE("seed " + std::to_string(seed + std::uint32_t(s)) + " (ZEMA_GUI_STRESS_SEED)");
      rng_.seed(seed + std::uint32_t(s));
      CloseAll();
      ASSERT_NO_FATAL_FAILURE(StartSession());
      for (int k = 1; k <= rounds; ++k) {
        SCOPED_TRACE("round " + std::to_string(k));
        const Line l = MakeLine(k);
        ASSERT_NO_FATAL_FAILURE(Round(l));
        if (HasFailure()) return;
      }
      Line last;
      last.check = true;
      last.text = Check("'#0:',⍕", &last.output);
      last.output = "#0:" + last.output;
      ASSERT_NO_FATAL_FAILURE(Round(last));
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
    std::printf("GuiThreadStress: %d sessions, %d lines, %d GUI-thread operations, %d windows opened (%d modal "
                "editors), %.2f minutes\n",
                sessions, operations_lines_, operations_, windows_opened_ + modal_windows_, modal_windows_, minutes);
  }

  static inline QApplication* app_ = nullptr;
  QPointer<TAPLSessionWin> window_;
  WindowBinding binding_;
  std::mt19937 rng_;
  Fixed fixed_;
  bool in_request_ = false;  // the task waits in an editor request (its workspace handed over)
  bool checking_ = false;    // the line running checks the fixes
  const bool trace_ = std::getenv("ZEMA_GUI_STRESS_TRACE") != nullptr;
  int modal_windows_ = 0;
  int windows_opened_ = 0;
  int operations_ = 0;
  int operations_lines_ = 0;
};

TEST_F(GuiThreadStress, WorkspaceStaysWholeWhileTheGuiThreadReachesIt) {
  Campaign(test::campaign_rounds("ZEMA_GUI_STRESS_SESSIONS", 1, 30),
           test::campaign_rounds("ZEMA_GUI_STRESS_ROUNDS", 150, 300));
}

}  // namespace
}  // namespace gui_thread_stress_test
}  // namespace zema
