// ⎕HC in a program's task whose session window is bound to it as the
// program binds a session (printed under ⎕HC), in both programs, printed to
// a PDF file that pdftotext reads back: in a running interpreter, output is
// printed and shown as the ⎕HC state stood when it was written, even when
// the window takes it only after later switches, and the job ends with its
// task; from the host calls the interpreter makes, a ⎕CC line is never
// printed, a backspace in the output steps back on paper, so that the next
// character overprints, and a line feed takes the paper to the left edge of
// the next line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/services.h"
#include "program/window_binding.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "tests/windows/live_task_fixture.h"
#include "tests/windows/pdf_pages.h"
#include "tests/windows/task_thread.h"
#include "tests/windows/window_fixture.h"

namespace zema {
namespace hard_copy_session_test {
namespace {

using testing_support::D;
using testing_support::PdfLines;
using testing_support::PdfText;

class HardCopySession : public testing_support::BoundSessionTest {
 protected:
  HardCopySession() : BoundSessionTest("hard copy", true) {}
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(initialise_printer_lock());
    install_quadhc_handler();
    pdf_ = dir_.filePath(QStringLiteral("session.pdf"));
    set_print_output_file(pdf_.toStdString());
    BoundSessionTest::SetUp();
  }
  void TearDown() override {
    BoundSessionTest::TearDown();
    set_quadhc_handler(nullptr);
    set_print_output_file("");
    EXPECT_FALSE(qhc_job_open());
  }
  void Connect(LocalTask::Front& f, bool start_up) override {
    BoundSessionTest::Connect(f, start_up);
    if (start_up) return;
    auto taken = f.line_taken;
    f.line_taken = [this, taken] {
      if (taken) taken();
      taken_ = true;
    };
  }

  // Fixes the function whose lines (UTF-8) are given.
  void Fix(const std::vector<std::string>& lines) {
    std::string fx = "Z←⎕FX";
    for (const std::string& line : lines) {
      std::string quoted;
      for (char c : line) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      fx += " '" + quoted + "'";
    }
    Run(fx.c_str());
  }

  // Runs `line` while this (the GUI) thread is busy elsewhere: once the
  // task has taken the line, none of its GUI steps is taken until the
  // file `mark` exists (the task makes it when it has gone on far enough);
  // then they all run and the task is waited for until it asks for input
  // again.
  void RunWhileBusy(const char* line, const QString& mark) {
    ASSERT_TRUE(Waiting());
    taken_ = false;
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    for (int i = 0; i < 4000 && !taken_; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(taken_);
    bool made = false;
    for (int i = 0; i < 20000 && !(made = QFile::exists(mark)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(made) << "the task did not go on to its mark while its steps waited";
    ASSERT_TRUE(Waiting());
  }

  std::string Shown() const { return session_->Contents->Text(); }

  QTemporaryDir dir_;
  QString pdf_;
  std::atomic<bool> taken_{false};
};

// Each piece of output under the mode it was written in: P2 (under ¯1) is
// not printed, P4 (under the no-echo code) is not shown; the window takes
// all of them only after the task has made its last switch (to ¯1 with no
// echo, under which none would be either printed or shown).
TEST_P(HardCopySession, OutputIsHandledUnderTheModeItWasWrittenIn) {
  Run("Z←⎕HC 1");
  const QString mark = dir_.filePath(QStringLiteral("mark"));
  Fix({"RUN;Z", "'P1'", "Z←⎕HC ¯1", "'P2'", "Z←⎕HC 1", "'P3'", "Z←⎕HC 1000", "'P4'", "Z←⎕HC ¯1000", "'P5'",
       "Z←⎕HC ¯1", "Z←⎕HC 1000", "'" + mark.toStdString() + "' ⎕NCREATE ¯9", "⎕NUNTIE ¯9"});
  RunWhileBusy("RUN", mark);
  Run("Z←⎕HC 0");
  const std::string paper = PdfText(pdf_);
  const std::string shown = Shown();
  const struct {
    const char* text;
    bool printed, shown;
  } pieces[] = {{"P1", true, true}, {"P2", false, true}, {"P3", true, true}, {"P4", true, false}, {"P5", true, true}};
  std::size_t on_paper = 0, on_screen = 0;
  for (const auto& p : pieces) {
    SCOPED_TRACE(p.text);
    const std::size_t printed = paper.find(p.text), seen = shown.find(D(p.text));
    EXPECT_EQ(printed != std::string::npos, p.printed) << paper;
    EXPECT_EQ(seen != std::string::npos, p.shown) << shown;
    // In the order written.
    if (printed != std::string::npos) {
      EXPECT_GE(printed, on_paper);
      on_paper = printed;
    }
    if (seen != std::string::npos) {
      EXPECT_GE(seen, on_screen);
      on_screen = seen;
    }
  }
}

// A task that ends with its job open ends the job: the paper is complete
// and the printer is free for the next user.
TEST_P(HardCopySession, TheJobEndsWithItsTask) {
  Run("Z←⎕HC 1");
  Run("'LAST WORDS'");
  ASSERT_TRUE(is_printer_busy());
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(")OFF")));
  for (int i = 0; i < 4000 && !ended_; ++i) QTest::qWait(5);
  ASSERT_TRUE(ended_);
  EXPECT_FALSE(qhc_job_open());
  EXPECT_FALSE(is_printer_busy());
  EXPECT_NE(PdfText(pdf_).find("LAST WORDS"), std::string::npos) << PdfText(pdf_);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HardCopySession, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("ZEMASupport") : std::string("ZEMASupport4");
                         });

// A program's task with a session window, bound to it as the program binds
// a session, whose host calls (the interpreter's csend, ascii_line_send,
// quadhc) a thread of the test makes as the task thread.
class HardCopyHostOutput : public testing_support::BothProgramsWindowFixture {
 protected:
  void SetUp() override {
    BothProgramsWindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(initialise_printer_lock());
    install_quadhc_handler();
    pdf_ = dir_.filePath(QStringLiteral("host.pdf"));
    set_print_output_file(pdf_.toStdString());
    LocalTask::Front front;
    front.window = true;
    bind_local_front(front, binding_);
    task_ = std::make_unique<LocalTask>(front);
    shells_.push_back(std::make_unique<APLShell>(task_.get()));
    window_ = ShowAsSession(new TAPLSessionWin("app", task_.get()), shells_.back().get());
    binding_.SetTask(task_.get());
    binding_.Attach(window_);
  }
  void TearDown() override {
    set_quadhc_handler(nullptr);
    set_print_output_file("");
    BothProgramsWindowFixture::TearDown();
    EXPECT_FALSE(qhc_job_open());
  }
  // Runs `f` as the task thread while this (the GUI) thread takes none of
  // the task's steps, as when it is busy elsewhere; they run afterwards.
  template <class F>
  void WhileBusy(F f) {
    std::thread thread([&] {
      set_current_apl_task(task_.get());
      f();
      set_current_apl_task(nullptr);
    });
    thread.join();
    QCoreApplication::processEvents();
  }
  static void Send(const std::string& utf8) {
    for (char c : utf8_to_internal(utf8)) csend(static_cast<std::uint8_t>(c));
  }

  QTemporaryDir dir_;
  QString pdf_;
  QPointer<TAPLSessionWin> window_;
  WindowBinding binding_{[this] { return window_.data(); }, true};
  std::unique_ptr<LocalTask> task_;
};

// A ⎕CC line is written over the session's line but never printed, however
// late the window takes it (the job echoes again at once after it); a
// backspace in the output steps back one character on paper, so that ab,
// backspace, _ is two characters wide.
TEST_P(HardCopyHostOutput, ACcLineIsNotPrintedAndABackspaceOverprints) {
  using testing_support::OnTaskThread;
  ASSERT_EQ(OnTaskThread(task_.get(), [] { return quadhc(1); }), 0);
  OnTaskThread(task_.get(), [] {
    Send("ab");
    csend(0x88);  // backspace
    Send("_\rMMMMMMMMMM\r");
    return 0;
  });
  WhileBusy([] {
    ascii_line_send("cc line send");
    Send("after\r");
    find_my_task()->FlushOutput();
  });
  ASSERT_EQ(OnTaskThread(task_.get(), [] { return quadhc(0); }), 0);
  const std::string paper = PdfText(pdf_);
  EXPECT_EQ(paper.find("cc line send"), std::string::npos) << paper;
  EXPECT_NE(paper.find("after"), std::string::npos) << paper;
  EXPECT_NE(window_->Contents->Text().find(D("cc line send")), std::string::npos) << window_->Contents->Text();

  // The line of ab_ spans two cells of the line of ten Ms.
  double ab_left = 1e9, ab_right = -1, m_width = 0;
  std::string all;
  for (const auto& line : PdfLines(pdf_)) {
    std::string text;
    for (const auto& word : line) text += word.text;
    all += text + "\n";
    if (text == "MMMMMMMMMM") m_width = line.back().x_max - line.front().x_min;
    if (text.find('a') != std::string::npos && text.find('_') != std::string::npos && text.size() <= 4) {
      ab_left = line.front().x_min;
      for (const auto& word : line) ab_right = std::max(ab_right, word.x_max);
    }
  }
  ASSERT_GT(m_width, 0) << all;
  ASSERT_GE(ab_right, ab_left) << all;
  const double cell = m_width / 10;
  EXPECT_NEAR(ab_right - ab_left, 2 * cell, 0.4 * cell) << all;
}

// A cursor down (line feed) goes on in the same column in the session, but
// takes the paper down one line to its left edge.
TEST_P(HardCopyHostOutput, ALineFeedTakesThePaperToTheLeftEdge) {
  using testing_support::OnTaskThread;
  ASSERT_EQ(OnTaskThread(task_.get(), [] { return quadhc(1); }), 0);
  OnTaskThread(task_.get(), [] {
    Send("ABCD");
    csend(0x0A);
    Send("X\r");
    find_my_task()->FlushOutput();
    return 0;
  });
  ASSERT_EQ(OnTaskThread(task_.get(), [] { return quadhc(0); }), 0);
  EXPECT_EQ(window_->Contents->Text(), "ABCD\r    X\r");
  std::string all;
  std::vector<double> lefts;
  for (const auto& line : PdfLines(pdf_)) {
    for (const auto& word : line) all += word.text + " ";
    all += "\n";
    lefts.push_back(line.front().x_min);
  }
  ASSERT_EQ(lefts.size(), 2u) << all;
  EXPECT_NEAR(lefts[1], lefts[0], 0.5) << all;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HardCopyHostOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("ZEMASupport") : std::string("ZEMASupport4");
                         });

}  // namespace
}  // namespace hard_copy_session_test
}  // namespace zema
