// The printer lock, ⎕HC hard copy from a task thread, window printing and
// the printing dialogs, printed to PDF files whose text pdftotext reads.
#include <QApplication>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>
#include <cstdio>
#include <cstring>
#include <thread>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "font_text.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/services.h"
#include "platform/message_box.h"
#include "windows/edit_window.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "pdf_pages.h"
#include "task_thread.h"
#include "window_fixture.h"

namespace zema {
namespace printing_test {
namespace {

using testing_support::CommandOutput;
using testing_support::FakeTask;
using testing_support::OnTaskThread;
using testing_support::WindowFixture;

using testing_support::PdfFirstPage;
using testing_support::PdfText;
using testing_support::InkPixels;
using testing_support::RedPixels;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class Printing : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(initialise_printer_lock());
    install_quadhc_handler();
    set_message_box_hook([this](const MessageBoxRequest& r) {
      messages_.push_back(r.caption + ": " + r.text);
      return static_cast<int>(MB_OK);
    });
  }
  void TearDown() override {
    set_quadhc_handler(nullptr);
    set_message_box_hook(nullptr);
    set_print_output_file("");
    WindowFixture::TearDown();
    EXPECT_FALSE(is_printer_busy());
    EXPECT_FALSE(qhc_job_open());
  }

  // Points every printer at a new PDF file and answers its path.
  QString PrintTo(const char* name) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    set_print_output_file(path.toStdString());
    return path;
  }

  TAPLShellText* NewText(APLShell* shell, const char* text) {
    auto* w = Add(new TAPLShellText, shell, kind_function_editor);
    w->AppendText(text);
    return w;
  }

  // Answers the copies dialog with `copies` and OK; counts the dialogs.
  void AnswerCopies(int copies) {
    set_run_modal_hook([this, copies](QDialog* d) {
      auto* p = dynamic_cast<TPrintDialog*>(d);
      if (!p) return 2;
      offered_.push_back(p->SpinEditCopies->value());
      p->SpinEditCopies->setValue(copies);
      return 1;
    });
  }

  QTemporaryDir dir_;
  std::vector<std::string> messages_;
  std::vector<int> offered_;
};

// ---------------------------------------------------------------- the lock

TEST_F(Printing, TheLockRefusesASecondUserAndIsFreeAfterUnlock) {
  EXPECT_FALSE(is_printer_busy());
  ASSERT_TRUE(lock_printer());
  EXPECT_TRUE(is_printer_busy());
  EXPECT_FALSE(lock_printer());
  unlock_printer();
  EXPECT_FALSE(is_printer_busy());
  EXPECT_TRUE(lock_printer());
  unlock_printer();
}

TEST_F(Printing, OfManyThreadsTryingTheLockAtOnceExactlyOneGetsIt) {
  std::atomic<int> winners{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (lock_printer()) ++winners;
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  unlock_printer();
}

TEST_F(Printing, MarginSettingsBecomeThousandthsOfAnInch) {
  EXPECT_EQ(print_margin_thousandths(2540), 1000);
  EXPECT_EQ(print_margin_thousandths(1270), 500);
  EXPECT_EQ(print_margin_thousandths(0), 0);
}

// ---------------------------------------------------------------- ⎕HC

TEST_F(Printing, QuadHcCodesOnTheTaskThread) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  PrintTo("modes.pdf");
  struct Step {
    int code, answer, mode;
    bool no_echo;
  };
  const Step steps[] = {
      {99, 0, 0, false},    {1000, 6, 0, false},  // no job: no-echo refused and left clear
      {-1, 0, -1, false},   {99, -1, -1, false},  {-1, 0, -1, false},  {1, 0, 1, false},
      {1000, 0, 1, true},   {99, 1, 1, true},     {-1000, 0, 1, false}, {1000, 0, 1, true},
      {5, 1, 1, true},      {0, 0, 0, false},     {99, 0, 0, false},    {0, 0, 0, false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(OnTaskThread(task, [&] { return quadhc(s.code); }), s.answer) << "code " << s.code;
    EXPECT_EQ(task->hardCopyMode, s.mode) << "code " << s.code;
    EXPECT_EQ(task->noEcho, s.no_echo) << "code " << s.code;
    EXPECT_EQ(is_printer_busy(), s.mode != 0) << "code " << s.code;
  }
}

TEST_F(Printing, WithoutATaskQuadHcAnswersOne) { EXPECT_EQ(quadhc(99), 1); }

TEST_F(Printing, TheJobHoldsThePrinterForItsTask) {
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  PrintTo("held.pdf");
  ASSERT_EQ(OnTaskThread(TaskOf(one), [] { return quadhc(1); }), 0);
  EXPECT_EQ(OnTaskThread(TaskOf(two), [] { return quadhc(-1); }), 7);
  EXPECT_EQ(TaskOf(two)->hardCopyMode, 0);
  // Closing in a task without a job leaves the other task's job alone.
  EXPECT_EQ(OnTaskThread(TaskOf(two), [] { return quadhc(0); }), 0);
  EXPECT_TRUE(is_printer_busy());
  EXPECT_EQ(OnTaskThread(TaskOf(one), [] { return close_qhc(); }), 0);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_EQ(OnTaskThread(TaskOf(two), [] { return quadhc(-1); }), 0);
  EXPECT_EQ(OnTaskThread(TaskOf(two), [] { return quadhc(0); }), 0);
}

TEST_F(Printing, EchoedLinesReachThePdfWhenTheJobCloses) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  const QString path = PrintTo("echo.pdf");
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
  OnTaskThread(task, [] {
    write_printer("FIRST OUTPUT LINE\n", 1);
    write_printer("SECOND OUTPUT LINE\n", 1);
    return 0;
  });
  write_printer("TYPED INPUT LINE\r\n", 1);  // the session's echo, on the GUI thread
  // Switching the echo keeps the same document.
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(-1); }), 0);
  OnTaskThread(task, [] {
    write_printer("AFTER THE SWITCH\n", -1);
    return 0;
  });
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
  const std::string text = PdfText(path);
  const std::size_t a = text.find("FIRST OUTPUT LINE"), b = text.find("SECOND OUTPUT LINE"),
                    c = text.find("TYPED INPUT LINE"), d = text.find("AFTER THE SWITCH");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  ASSERT_NE(d, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(Count(text, "\f"), 1) << "one page";
  // Nothing is printed once the job is closed.
  write_printer("TOO LATE\n", 0);
  EXPECT_EQ(PdfText(path).find("TOO LATE"), std::string::npos);
}

// ⎕HC prints a character the print font lacks as its base character, a
// step back of one "M" and the overstrike: both in one cell, and the
// following characters where they would stand without the step back.
TEST_F(Printing, HardCopyStrikesAnOverstrikeOverItsBase) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  const QString path = PrintTo("struck.pdf");
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
  OnTaskThread(task, [] {
    write_printer(("MMMM\n" + testing_support::font(U"⍞⍋") + " X\n").c_str(), 1);
    return 0;
  });
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
  const auto lines = testing_support::PdfLines(path);
  std::string all;
  for (const auto& line : lines) {
    for (const auto& word : line) all += word.text + " ";
    all += "\n";
  }
  ASSERT_EQ(lines.size(), 2u) << all;
  ASSERT_EQ(lines[0].size(), 1u) << all;
  const double cell = (lines[0][0].x_max - lines[0][0].x_min) / 4, x0 = lines[0][0].x_min;
  const auto& struck = lines[1];
  ASSERT_EQ(struck.back().text, "X") << all;
  EXPECT_NEAR(struck.back().x_min, x0 + 3 * cell, 0.25 * cell) << all;
  std::u32string printed;
  for (std::size_t i = 0; i + 1 < struck.size(); ++i) {
    printed += QString::fromStdString(struck[i].text).toStdU32String();
    EXPECT_NEAR(struck[i].x_min, x0 + (i < 2 ? 0 : cell), 0.25 * cell) << all;
  }
  std::sort(printed.begin(), printed.end());
  std::u32string want = U"⎕'∆|";
  std::sort(want.begin(), want.end());
  EXPECT_EQ(QString::fromStdU32String(printed).toStdString(), QString::fromStdU32String(want).toStdString()) << all;
}

// The ink of a PDF's first page rendered at 72 dpi: its bounding box's
// width, and whether any of it is clearly red.
struct Ink {
  int width = 0;
  bool red = false;
};
Ink InkOf(const QString& pdf, const QString& stem) {
  CommandOutput("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + pdf.toStdString() + "' '" + stem.toStdString() +
                "' 2>/dev/null");
  const QImage page(stem + ".png");
  Ink ink;
  int left = page.width(), right = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ink.red = true;
    }
  ink.width = right >= left ? right - left + 1 : 0;
  return ink;
}

// A ⎕HC job prints in the first session's current state: the output colour
// that ⎕CC 101–108 set, and the font size chosen from Display ▸ Font Size.
TEST_F(Printing, HardCopyFollowsTheSessionsOutputColourAndFontSize) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  task->awaiting = false;
  auto* session = ShowAsSession(new TAPLSessionWin("app", task), shell);
  auto print = [&](const char* name) {
    const QString path = PrintTo(name);
    EXPECT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
    OnTaskThread(task, [] {
      write_printer("MMMMMMMMMM\n", 1);
      return 0;
    });
    EXPECT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
    return InkOf(path, dir_.filePath(QString::fromUtf8(name) + "-page"));
  };
  const Ink plain = print("plain.pdf");
  ASSERT_GT(plain.width, 0);
  EXPECT_FALSE(plain.red);
  session->QuadCC(103, false);  // ⎕CC 103: red output
  session->FontSizeItems[8]->trigger();  // 24 point
  const Ink changed = print("changed.pdf");
  EXPECT_TRUE(changed.red);
  const double ratio = double(changed.width) / plain.width;
  const double sizes = double(session->Contents->font().pointSize()) /
                       ScreenNominalToFontsize(static_cast<int>(pref_number("text_font_size")));
  EXPECT_GT(sizes, 1.5);
  EXPECT_NEAR(ratio, sizes, 0.25 * sizes) << changed.width << " against " << plain.width;
}

TEST_F(Printing, TextPastTheBottomContinuesOnANewPageAndFormFeedStartsOne) {
  APLShell* shell = NewShell();
  const QString path = PrintTo("pages.pdf");
  ASSERT_EQ(OnTaskThread(TaskOf(shell), [] { return quadhc(1); }), 0);
  OnTaskThread(TaskOf(shell), [] {
    for (int i = 0; i < 150; ++i) write_printer(("LINE " + std::to_string(i) + "\n").c_str(), 1);
    write_printer("\fAFTER THE FORM FEED\n", 1);
    return 0;
  });
  ASSERT_EQ(OnTaskThread(TaskOf(shell), [] { return quadhc(0); }), 0);
  const std::string text = PdfText(path);
  const int pages = Count(text, "\f");
  EXPECT_GE(pages, 3) << text;
  for (int i : {0, 75, 149}) EXPECT_NE(text.find("LINE " + std::to_string(i) + "\n"), std::string::npos) << i;
  // The form feed's page holds nothing but what followed it.
  const std::size_t last_page = text.rfind('\f', text.size() - 2);
  ASSERT_NE(last_page, std::string::npos);
  EXPECT_NE(text.find("AFTER THE FORM FEED", last_page), std::string::npos);
  EXPECT_EQ(text.find("LINE 149", last_page), std::string::npos);
}

// Each line moves the paper down by the font's height, its point size on the
// page, not by the font's line spacing, whatever the session's size.
TEST_F(Printing, HardCopyLinesAdvanceByTheFontsPointSize) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  auto* session = ShowAsSession(new TAPLSessionWin("app", task), shell);
  for (int item : {2, 8}) {  // Display ▸ Font Size ▸ 10 point, 24 point
    session->FontSizeItems[item]->trigger();
    const int size = session->Contents->font().pointSize();
    const QString path = PrintTo(("pitch" + std::to_string(item) + ".pdf").c_str());
    ASSERT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
    OnTaskThread(task, [] {
      for (int i = 0; i < 6; ++i) write_printer(("LINE" + std::to_string(i) + "\n").c_str(), 1);
      return 0;
    });
    ASSERT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
    const auto lines = testing_support::PdfLines(path);
    ASSERT_EQ(lines.size(), 6u) << size;
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_NEAR(lines[i][0].y_min - lines[i - 1][0].y_min, size, 0.1) << "size " << size << ", line " << i;
  }
}

TEST_F(Printing, TaskAndGuiWritersAreSerialisedOnOneJob) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  const QString path = PrintTo("both.pdf");
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    set_current_apl_task(task);
    for (int i = 0; i < 60; ++i) write_printer(("TASKLINE " + std::to_string(i) + "\n").c_str(), 1);
    set_current_apl_task(nullptr);
    done = true;
  });
  int gui = 0;
  while (!done) {
    if (gui < 60) write_printer(("GUILINE " + std::to_string(gui++) + "\r\n").c_str(), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  writer.join();
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
  const std::string text = PdfText(path);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(Count(text, "TASKLINE " + std::to_string(i) + "\n"), 1) << i;
  for (int i = 0; i < gui; ++i) EXPECT_EQ(Count(text, "GUILINE " + std::to_string(i) + "\n"), 1) << i;
}

// ---------------------------------------------------------------- windows

TEST_F(Printing, PrintWindowPrintsTheWindowsText) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "      RESULT IS 42\rSECOND LINE OF TEXT\r");
  const QString path = PrintTo("window.pdf");
  AnswerCopies(1);
  w->PrintWindowItemClick();
  const std::string text = PdfText(path);
  const std::size_t a = text.find("RESULT IS 42"), b = text.find("SECOND LINE OF TEXT");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_FALSE(is_printer_busy());
  EXPECT_TRUE(messages_.empty());
  // The window keeps its text; the formatter's is a copy.
  EXPECT_EQ(w->Contents->GetTextCopy(), "      RESULT IS 42\rSECOND LINE OF TEXT\r");
}

// With no printer a window print is reported and leaves the shared printer
// free to change: after Print Setup chooses a PDF file the next print
// writes it.
TEST_F(Printing, APrinterThatCannotOpenIsReportedAndPrintSetupStillTakes) {
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "this machine has a printer";
  QPrinter& shared = the_printer();
  shared.setOutputFormat(QPrinter::NativeFormat);
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "PRINTED AFTER SETUP\r");
  AnswerCopies(1);
  w->PrintWindowItemClick();
  EXPECT_EQ(messages_.size(), 1u);
  for (const std::string& m : messages_) EXPECT_EQ(m.rfind("ZEMA Warning: Cannot open printer", 0), 0u) << m;
  EXPECT_NE(shared.printerState(), QPrinter::Active);
  EXPECT_FALSE(is_printer_busy());
  // Print Setup: "Print to File (PDF)" with a file name.
  const QString path = dir_.filePath(QStringLiteral("setup.pdf"));
  set_run_modal_hook([&](QDialog* d) {
    auto* p = dynamic_cast<QPrintDialog*>(d);
    if (!p) return 0;
    p->printer()->setOutputFormat(QPrinter::PdfFormat);
    p->printer()->setOutputFileName(path);
    return int(QDialog::Accepted);
  });
  w->PrintSetupItemClick();
  EXPECT_EQ(shared.outputFileName().toStdString(), path.toStdString()) << "the shared printer refused the choice";
  messages_.clear();
  AnswerCopies(1);
  w->PrintWindowItemClick();
  EXPECT_TRUE(messages_.empty());
  EXPECT_NE(PdfText(path).find("PRINTED AFTER SETUP"), std::string::npos);
  shared.setOutputFileName(QString());
  shared.setOutputFormat(QPrinter::NativeFormat);
}

TEST_F(Printing, ACancelledCopiesDialogPrintsNothingAndFreesThePrinter) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "NOT TO BE PRINTED\r");
  const QString path = PrintTo("cancelled.pdf");
  set_run_modal_hook([](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Print Document"));
    return 2;
  });
  w->PrintWindowItemClick();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(is_printer_busy());
}

TEST_F(Printing, TheCopiesChosenAreOfferedNextTime) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "COPIED TEXT\r");
  PrintTo("copies.pdf");
  AnswerCopies(3);
  w->PrintWindowItemClick();
  AnswerCopies(1);
  w->PrintWindowItemClick();
  ASSERT_EQ(offered_.size(), 2u);
  EXPECT_EQ(offered_[1], 3);
}

// The copies dialog has a dialog's fixed border: shown at the size its
// contents want, the user cannot resize it.
TEST_F(Printing, TheCopiesDialogCannotBeResized) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "FIXED\r");
  PrintTo("fixed.pdf");
  QSize least, most;
  set_run_modal_hook([&](QDialog* d) {
    least = d->minimumSize();
    most = d->maximumSize();
    return 2;
  });
  w->PrintWindowItemClick();
  EXPECT_FALSE(least.isEmpty());
  EXPECT_EQ(least, most);
}

// The session's Print Window shows the hourglass while it prints; an
// interrupt asked of the window's task when the copies dialog closes stops the copies before
// the first, and is taken; with none all three copies print.
TEST_F(Printing, AnInterruptStopsTheCopiesAndPrintWindowShowsTheHourglass) {
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "not interrupted");
    APLShell* shell = NewShell();
    FakeTask* task = TaskOf(shell);
    // The development menus hold File ▸ Print ▸ Window Contents...
    auto* session = ShowAsSession(new TAPLSessionWin("print test", task, nullptr, false), shell);
    session->AppendText("COPIED TEXT\r");
    const QString path = PrintTo(interrupt ? "interrupted.pdf" : "whole.pdf");
    bool hourglass = false;
    set_run_modal_hook([&](QDialog* d) {
      auto* p = dynamic_cast<TPrintDialog*>(d);
      if (!p) return 2;
      hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      p->SpinEditCopies->setValue(3);
      if (interrupt) task->attnPending = true;
      return 1;
    });
    ASSERT_NE(session->PrintWindowItem, nullptr);
    session->PrintWindowItem->trigger();
    EXPECT_TRUE(hourglass);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(task->attnPending);
    if (interrupt) {
      EXPECT_FALSE(QFile::exists(path));
    } else {
      EXPECT_NE(PdfText(path).find("COPIED TEXT"), std::string::npos);
    }
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
}

TEST_F(Printing, AWindowPrintHoldsThePrinterAgainstQuadHc) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  TAPLShellText* w = NewText(shell, "WINDOW TEXT ONLY\r");
  const QString path = PrintTo("window_first.pdf");
  int during = -1;
  set_run_modal_hook([&](QDialog*) {
    // While the copies dialog runs the window print holds the printer: ⎕HC
    // is refused and a task's output finds no job to print on.
    during = OnTaskThread(task, [] {
      const int answer = quadhc(1);
      write_printer("TASK OUTPUT\n", 1);
      return answer;
    });
    return 1;
  });
  w->PrintWindowItemClick();
  EXPECT_EQ(during, 7);
  EXPECT_EQ(task->hardCopyMode, 0);
  const std::string text = PdfText(path);
  EXPECT_NE(text.find("WINDOW TEXT ONLY"), std::string::npos) << text;
  EXPECT_EQ(text.find("TASK OUTPUT"), std::string::npos) << text;
  // And the printer is free again for ⎕HC.
  EXPECT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
  EXPECT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
}

TEST_F(Printing, PrintWindowDuringAHardCopyJobIsRefused) {
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  TAPLShellText* w = NewText(shell, "MUST NOT PRINT\r");
  const QString path = PrintTo("job_first.pdf");
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(1); }), 0);
  int dialogs = 0;
  set_run_modal_hook([&](QDialog*) { return ++dialogs, 1; });
  w->PrintWindowItemClick();
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "ZEMA Warning: Cannot open printer - it is already in use");
  EXPECT_TRUE(is_printer_busy());
  ASSERT_EQ(OnTaskThread(task, [] { return quadhc(0); }), 0);
  EXPECT_EQ(PdfText(path).find("MUST NOT PRINT"), std::string::npos);
}

TEST_F(Printing, PrintSetupRunsThePrintersDialogModally) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "");
  QPrinter* seen = nullptr;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* p = dynamic_cast<QPrintDialog*>(d)) seen = p->printer();
    return 0;
  });
  w->PrintSetupItemClick();
  EXPECT_EQ(seen, &the_printer());
  EXPECT_FALSE(TPrinterSetupDialog(w).Execute());
}

// ---------------------------------------------------------------- listings

// A task whose names and object texts the test sets: the listing's and
// the class print's source.
class ListingTask : public FakeTask {
 public:
  std::map<int, std::vector<std::string>> listed;             // names by kind
  std::map<std::string, std::pair<int, std::string>> objects;  // kind and text by name
  std::vector<int> asked;  // the kinds counted, in order
  int too_long = -1;       // a kind whose list would pass 2^31 bytes
  int CountNames(int kind, int* longest) override {
    asked.push_back(kind);
    if (kind == too_long) {
      *longest = 100000;
      return 100000;
    }
    *longest = 0;
    for (const std::string& n : listed[kind]) *longest = std::max(*longest, static_cast<int>(n.size()));
    return static_cast<int>(listed[kind].size());
  }

 protected:
  int DoListNames(int kind, std::vector<std::string>* names) override {
    *names = listed[kind];
    return 0;
  }
  int DoGetObject(const std::string& name, bool, std::string* text, int*, int*) override {
    const auto it = objects.find(name);
    if (it == objects.end()) return -1;
    *text = it->second.second;
    return it->second.first;
  }
};

class Listings : public Printing {
 protected:
  void SetUp() override {
    Printing::SetUp();
    task_.listed = {{kObjectFunction, {"FOO", "BAR"}}, {kObjectClass, {"Shape"}}, {kObjectVariable, {"MAT", "NUM"}}};
    task_.objects = {{"FOO", {kObjectFunction, "R;FOO\rR;1"}},
                     {"Shape", {kObjectClass, "Shape\rwidth member\rheight member"}},
                     {"MAT", {kObjectVariable, "MAT\rROW ONE\rROW TWO"}}};
    shell_ = std::make_unique<APLShell>(&task_);
    // The development menus hold the listing item.
    session_ = new TAPLSessionWin("listing test", &task_, nullptr, false);
    shell_->session_window = session_;
    shell_->AddWindowToShell(session_);
  }
  void TearDown() override {
    shell_->CloseAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell_.reset();
    Printing::TearDown();
  }
  ListingTask task_;
  std::unique_ptr<APLShell> shell_;
  TAPLSessionWin* session_ = nullptr;
};

TEST_F(Listings, AWorkspaceListingPrintsFunctionsLockedThenClassesThenVariables) {
  const QString path = PrintTo("listing.pdf");
  AnswerCopies(1);
  session_->FileMenuClick();
  EXPECT_TRUE(session_->PrintListingItem->isEnabled());
  session_->PrintListingItemClick();
  const std::string text = PdfText(path);
  // In order: the header, each function locked (its text is withheld), the
  // class marked, the character matrix with its rows, the other variable
  // by its name.
  std::size_t at = 0;
  // (The PDF's text widens the two blanks before "***".)
  for (const char* part : {"Workspace Listing: MYWS", "FOO", "*** Locked ***", "BAR", "*** Locked ***", "Class Shape",
                           "width member", "height member", "MAT", "ROW ONE", "ROW TWO", "NUM"}) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << text;
    at = found + std::strlen(part);
  }
  // Exactly: each entry followed by two empty lines.
  EXPECT_EQ(TAPLPrinter::getInstance(session_)->Contents->GetTextCopy(),
            "FOO  *** Locked ***\r\r\rBAR  *** Locked ***\r\r\rClass Shape\rwidth member\rheight member\r\r\r"
            "MAT\rROW ONE\rROW TWO\r\r\rNUM\r\r\r");
  EXPECT_TRUE(messages_.empty());
}

// The lists a workspace printout asks for, and a list that cannot be had
// (its buffer would pass 2^31 bytes, beyond what the task takes): the full
// program asks for functions, classes and variables and stops there; the
// earlier one asks for functions and variables and leaves that list out.
TEST_F(Listings, EachProgramAsksForItsNameListsAndTellsOneThatCannotBeHad) {
  const std::string functions = "FOO  *** Locked ***\r\r\rBAR  *** Locked ***\r\r\r";
  const std::string classes = "Class Shape\rwidth member\rheight member\r\r\r";
  const std::string variables = "MAT\rROW ONE\rROW TWO\r\r\rNUM\r\r\r";
  const std::string items = "ZEMA Error: Out of memory - Cannot get list of items to print";
  const std::string earlier_text = "ZEMA Error: Out of memory - Cannot get list of functions to print";
  const BuildProfile& earlier = earlier_build_profile();
  const int f = kObjectFunction, c = kObjectClass, v = kObjectVariable;
  const struct Case {
    const BuildProfile* profile;
    int too_long;
    std::vector<int> asked;
    std::string text;
    std::vector<std::string> messages;
  } cases[] = {
      {&full_build_profile(), -1, {f, c, v}, functions + classes + variables, {}},
      {&full_build_profile(), f, {f}, "", {items}},
      {&full_build_profile(), c, {f, c}, functions, {items}},
      {&earlier, -1, {f, v}, functions + variables, {}},
      {&earlier, f, {f, v}, variables, {earlier_text}},
      {&earlier, v, {f, v}, functions, {earlier_text}},
  };
  // The copies dialog is cancelled: the text is made, nothing printed.
  set_run_modal_hook([](QDialog*) { return 2; });
  for (const Case& k : cases) {
    install_build_profile(*k.profile);
    task_.asked.clear();
    task_.too_long = k.too_long;
    messages_.clear();
    TAPLPrinter::PrintWorkspace(session_);
    install_build_profile(full_build_profile());
    const std::string where = std::string(k.profile == &earlier ? "earlier" : "full") + ", failing " +
                              std::to_string(k.too_long);
    EXPECT_EQ(task_.asked, k.asked) << where;
    EXPECT_EQ(TAPLPrinter::getInstance(session_)->Contents->GetTextCopy(), k.text) << where;
    EXPECT_EQ(messages_, k.messages) << where;
  }
}

TEST_F(Listings, AClassPrintPrintsThatClassAlone) {
  const QString path = PrintTo("class.pdf");
  AnswerCopies(1);
  TAPLPrinter::PrintClass("Shape", session_);
  const std::string text = PdfText(path);
  EXPECT_NE(text.find("Class Shape"), std::string::npos) << text;
  EXPECT_NE(text.find("height member"), std::string::npos) << text;
  EXPECT_EQ(text.find("FOO"), std::string::npos) << text;
  EXPECT_EQ(text.find("MAT"), std::string::npos) << text;
  // While ⎕HC holds the printer nothing is printed.
  ASSERT_TRUE(lock_printer());
  session_->FileMenuClick();
  EXPECT_FALSE(session_->PrintListingItem->isEnabled());
  TAPLPrinter::PrintClass("Shape", session_);
  unlock_printer();
  EXPECT_EQ(messages_, std::vector<std::string>{"ZEMA Warning: Cannot open printer - it is already in use"});
}

// An editor's Print Window (Ctrl+P) prints with the printing settings: the
// window's title above the text (print_header), page numbers below it
// (print_footer), long lines wrapped (print_wrap_lines) or cut at the
// page's edge; function text (edit kind 0, as the debugger's and the
// explorer's panes keep) also numbered "[i]" from 0 (print_line_numbers)
// and in the colours it shows (print_syntax_color), while an opened
// value's text, shown in the same red, prints black and unnumbered. Both
// programs.
TEST_F(Listings, AnEditorsPrintWindowTakesThePrintingSettings) {
  std::string long_line;
  while (long_line.size() < 300) long_line += "WORD ";
  long_line += "TAILMARK";
  task_.objects["NOTE"] = {kObjectVariable, "NOTE\rSHORT VALUE LINE\r" + long_line};
  // Every editor's text shows in red.
  Set("syntax_unknown_color: 255");
  const struct Case {
    bool function_text;
    bool earlier;        // in the earlier program (its editor is the text editor)
    const char* header;  // the settings print_header … print_wrap_lines
    const char* footer;
    const char* numbers;
    const char* colour;
    const char* wrap;
    bool titled, paged, numbered, red, wrapped;  // what the page shows
  } cases[] = {
      {true, false, "True", "True", "True", "True", "True", true, true, true, true, true},
      {true, false, "False", "False", "False", "False", "False", false, false, false, false, false},
      {true, false, "True", "False", "False", "True", "False", true, false, false, true, false},
      {true, false, "False", "True", "True", "False", "True", false, true, true, false, true},
      {false, false, "True", "True", "True", "True", "True", true, true, false, false, true},
      {false, false, "False", "False", "False", "False", "False", false, false, false, false, false},
      {false, true, "True", "True", "True", "True", "True", true, true, false, false, true},
      {true, true, "True", "False", "True", "True", "False", true, false, true, true, false},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string where = std::string(k.function_text ? "function text" : "value text") +
                              (k.earlier ? " (earlier program)" : "") + ", case " + std::to_string(n);
    install_build_profile(k.earlier ? earlier_build_profile() : full_build_profile());
    Set(std::string("print_header: ") + k.header);
    Set(std::string("print_footer: ") + k.footer);
    Set(std::string("print_line_numbers: ") + k.numbers);
    Set(std::string("print_syntax_color: ") + k.colour);
    Set(std::string("print_wrap_lines: ") + k.wrap);
    auto* e = new TAPLEditWin;
    e->setAttribute(Qt::WA_DeleteOnClose);
    std::string title;
    if (k.function_text) {
      // A pane of function text: its lines and a title with an APL name.
      e->Contents->SetTextBuf(("RESULT IS FOO X\rRESULT IS X PLUS 1\r" + long_line).c_str());
      e->SetWindowTitle(unicode_to_font_text(QStringLiteral("Edit MYWS: SUM\u22062")));
      title = "Edit MYWS: SUM\u22062";
      e->window_kind = kind_function_editor;
      shell_->AddWindowToShell(e);
    } else {
      ASSERT_EQ(e->OpenEditWindow("NOTE", 1, shell_.get()), 0) << where;
      // Each program titles its editor in its own way.
      title = font_text_to_unicode(e->GetWindowTitle()).toStdString();
      ASSERT_NE(title.find("NOTE"), std::string::npos) << where << ": " << title;
    }
    ASSERT_EQ(e->edit_kind, k.function_text ? kObjectFunction : kObjectVariable) << where;
    // The colours the Preferences dialog's OK sends round.
    e->AcceptMsg(msg_prefs_changed, 0, nullptr);
    ASSERT_EQ(e->Contents->GetTextColour(0), 255) << where;
    e->resize(500, 300);
    e->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    e->activateWindow();
    QApplication::setActiveWindow(e);
    ASSERT_TRUE(QTest::qWaitForWindowActive(e));
    const QString path = PrintTo(("editor" + std::to_string(n++) + ".pdf").c_str());
    offered_.clear();
    AnswerCopies(1);
    QTest::keyClick(e->Contents, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(offered_.size(), 1u) << where << ": Ctrl+P asked for no copies";
    const std::string text = PdfText(path);
    EXPECT_EQ(text.find(title) != std::string::npos, k.titled) << where << "\n" << text;
    EXPECT_EQ(text.find("Page 1") != std::string::npos, k.paged) << where << "\n" << text;
    EXPECT_EQ(text.find("[0]") != std::string::npos, k.numbered) << where << "\n" << text;
    EXPECT_EQ(text.find("[2]") != std::string::npos, k.numbered) << where << "\n" << text;
    EXPECT_EQ(text.find("TAILMARK") != std::string::npos, k.wrapped) << where << "\n" << text;
    EXPECT_NE(text.find(k.function_text ? "RESULT IS X PLUS 1" : "SHORT VALUE LINE"), std::string::npos)
        << where << "\n" << text;
    const QImage page = PdfFirstPage(path);
    ASSERT_FALSE(page.isNull()) << where;
    EXPECT_GT(InkPixels(page), 200) << where;
    if (k.red)
      EXPECT_GT(RedPixels(page), 200) << where;
    else
      EXPECT_EQ(RedPixels(page), 0) << where;
    e->SetModifiedState(false);
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    install_build_profile(full_build_profile());
  }
  EXPECT_TRUE(messages_.empty());
}

// What a window print puts on paper: every character in a cell as wide as
// "M" of the printed face, whatever its glyph's own width, so that the
// columns of a display line up (a tab's columns are cells too), and each
// character the print font lacks as its base character with the overstrike
// struck over it in the same cell. The session's Window Contents and a
// function editor's Print Window (Ctrl+P, its lines numbered), in both
// programs, in the APL face and in a proportional one.
TEST_F(Listings, PrintedTextStandsInCellsWithOverstrikesStruckOverTheirBase) {
  Set("print_line_numbers: True");
  const std::string text = testing_support::font(U"MMMM X\riiii X\r⍞⍋⌽⍈ X\r\tX\r");
  const struct Case {
    bool editor, earlier, proportional;
    int indent;  // cells before each line's text: the editor's "[i]\t"
  } cases[] = {
      {false, false, false, 0}, {false, false, true, 0}, {false, true, true, 0},
      {true, false, false, 5},  {true, false, true, 5},  {true, true, true, 5},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.editor ? "editor" : "session") + (k.earlier ? ", earlier program" : "") +
                 (k.proportional ? ", proportional face" : ", APL face"));
    install_build_profile(k.earlier ? earlier_build_profile() : full_build_profile());
    const QString path = PrintTo(("cells" + std::to_string(n++) + ".pdf").c_str());
    AnswerCopies(1);
    TAPLShellText* w = session_;
    TAPLEditWin* e = nullptr;
    if (k.editor) {
      e = new TAPLEditWin;
      e->setAttribute(Qt::WA_DeleteOnClose);
      e->window_kind = kind_function_editor;
      shell_->AddWindowToShell(e);
      w = e;
    }
    QFont face = w->Contents->font();
    if (k.proportional) face.setFamily(QStringLiteral("DejaVu Sans"));
    w->Contents->setFont(face);
    if (e) {
      e->Contents->SetTextBuf(text.c_str());
      e->resize(500, 300);
      e->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
      ASSERT_TRUE(Activate(e));
      QTest::keyClick(e->Contents, Qt::Key_P, Qt::ControlModifier);
    } else {
      session_->Contents->SetTextBuf("");
      session_->AppendText(text.c_str());
      session_->PrintWindowItem->trigger();
    }
    install_build_profile(full_build_profile());
    if (e) {
      e->SetModifiedState(false);
      e->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const auto lines = testing_support::PdfLines(path);
    std::string all;
    for (const auto& line : lines) {
      for (const auto& word : line) all += word.text + " ";
      all += "\n";
    }
    // The printed lines: from the one holding MMMM, each ending in X.
    std::size_t first = 0;
    while (first < lines.size() &&
           std::none_of(lines[first].begin(), lines[first].end(), [](const auto& word) { return word.text == "MMMM"; }))
      ++first;
    ASSERT_LE(first + 4, lines.size()) << all;
    const testing_support::PdfWord* m = nullptr;
    for (const auto& word : lines[first])
      if (word.text == "MMMM") m = &word;
    const double cell = (m->x_max - m->x_min) / 4, x0 = m->x_min - k.indent * cell;
    // Cell `column` from the lines' left edge.
    auto at = [&](double x, int column) { EXPECT_NEAR(x, x0 + column * cell, 0.25 * cell) << "\n" << all; };
    const int tab_column = k.editor ? 10 : 8;  // "\tX", numbered "[3]\t\tX"
    for (int i = 0; i < 4; ++i) {
      const auto& line = lines[first + i];
      ASSERT_EQ(line.back().text, "X") << all;
      at(line.back().x_min, i < 3 ? k.indent + 5 : tab_column);
      if (k.editor) at(line.front().x_min, 0);  // "[i]"
    }
    // The words of a line's text: after the number, before the X.
    auto text_of = [&](int i) {
      std::vector<testing_support::PdfWord> words;
      const auto& line = lines[first + i];
      for (std::size_t j = 0; j + 1 < line.size(); ++j)
        if (line[j].x_min > x0 + (k.indent - 0.5) * cell) words.push_back(line[j]);
      return words;
    };
    // iiii from the first cell.
    ASSERT_FALSE(text_of(1).empty()) << all;
    at(text_of(1).front().x_min, k.indent);
    // ⍞⍋⌽⍈ as ⎕' ∆| ○| ⎕→, the four pairs in four cells.
    const auto struck = text_of(2);
    std::u32string printed;
    double left = 1e9, right = -1e9;
    for (std::size_t i = 0; i < struck.size(); ++i) {
      printed += QString::fromStdString(struck[i].text).toStdU32String();
      left = std::min(left, struck[i].x_min);
      right = std::max(right, struck[i].x_max);
    }
    std::sort(printed.begin(), printed.end());
    std::u32string want = U"⎕'∆|○|⎕→";
    std::sort(want.begin(), want.end());
    EXPECT_EQ(QString::fromStdU32String(printed).toStdString(), QString::fromStdU32String(want).toStdString())
        << all;
    at(left, k.indent);
    at(right, k.indent + 4);
  }
  EXPECT_TRUE(messages_.empty());
}

// The number column of printed function text is as wide as its last number
// (lines are numbered from 0): with d the digits of that number, the text
// starts at the tab stop d + 4 cells and the rest of a wrapped line goes on
// at d + 3 cells.
TEST_F(Listings, TheNumberColumnGrowsWithTheLastLineNumber) {
  Set("print_line_numbers: True");
  Set("print_wrap_lines: True");
  std::string long_line = "MMMM";
  while (long_line.size() < 600) long_line += " WORD";
  const struct Case {
    int lines;        // the last is numbered lines - 1
    int text_column;  // cells from the left margin
    int wrap_column;
  } cases[] = {{1, 5, 4}, {10, 5, 4}, {11, 6, 5}, {100, 6, 5}, {101, 7, 6}, {1001, 8, 7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lines) + " lines");
    std::string text = long_line;
    for (int i = 1; i < k.lines; ++i) text += "\rL" + std::to_string(i);
    auto* e = new TAPLEditWin;
    e->setAttribute(Qt::WA_DeleteOnClose);
    e->window_kind = kind_function_editor;
    shell_->AddWindowToShell(e);
    ASSERT_EQ(e->edit_kind, kObjectFunction);
    e->Contents->SetTextBuf(text.c_str());
    const QString path = PrintTo(("numbers" + std::to_string(k.lines) + ".pdf").c_str());
    AnswerCopies(1);
    TAPLPrinter::PrintEditWindow(e);
    e->SetModifiedState(false);
    e->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const auto lines = testing_support::PdfLines(path, 1);
    std::string all;
    for (const auto& line : lines) {
      for (const auto& word : line) all += word.text + " ";
      all += "\n";
    }
    // The line numbered [0], and the wrapped rest of its text below it.
    std::size_t first = 0;
    while (first < lines.size() && lines[first].front().text != "[0]") ++first;
    ASSERT_LT(first + 2, lines.size()) << all;
    const auto& numbered = lines[first];
    ASSERT_GE(numbered.size(), 2u) << all;
    ASSERT_EQ(numbered[1].text, "MMMM") << all;
    const double x0 = numbered[0].x_min, cell = (numbered[1].x_max - numbered[1].x_min) / 4;
    EXPECT_NEAR(numbered[1].x_min, x0 + k.text_column * cell, 0.25 * cell) << all;
    const auto& wrapped = lines[first + 1];
    ASSERT_EQ(wrapped.front().text, "WORD") << all;
    EXPECT_NEAR(wrapped.front().x_min, x0 + k.wrap_column * cell, 0.25 * cell) << all;
    // The next line numbered [1], its text in the same column.
    std::size_t next = first + 1;
    while (next < lines.size() && lines[next].front().text == "WORD") ++next;
    if (k.lines > 1) {
      ASSERT_LT(next, lines.size()) << all;
      ASSERT_EQ(lines[next].size(), 2u) << all;
      EXPECT_EQ(lines[next][0].text, "[1]") << all;
      EXPECT_NEAR(lines[next][0].x_min, x0, 0.25 * cell) << all;
      EXPECT_NEAR(lines[next][1].x_min, x0 + k.text_column * cell, 0.25 * cell) << all;
    }
  }
  EXPECT_TRUE(messages_.empty());
}

// Every display character that has a glyph takes one cell on paper, in the
// APL face and in a proportional one: rows of sixteen characters each end
// with an X at the seventeenth cell past a blank.
TEST_F(Listings, EveryCharacterTakesOneCellOnPaper) {
  std::string text;
  int rows = 0;
  for (int c = 0x20; c < 0x100; c += 16, ++rows) {
    for (int i = c; i < c + 16; ++i) {
      const char16_t glyph = convert_to_unicode(fontin(i));
      text += glyph <= 0x20 || glyph == 0x7F ? '.' : static_cast<char>(i);
    }
    text += " X\r";
  }
  for (const bool proportional : {false, true}) {
    SCOPED_TRACE(proportional ? "proportional face" : "APL face");
    const QString path = PrintTo(proportional ? "every-proportional.pdf" : "every.pdf");
    AnswerCopies(1);
    QFont face = session_->Contents->font();
    face.setFamily(proportional ? QStringLiteral("DejaVu Sans") : MRichEdit::AplFontFamily());
    session_->Contents->setFont(face);
    session_->Contents->SetTextBuf("");
    session_->AppendText(("MMMM\r" + text).c_str());
    session_->PrintWindowItem->trigger();
    const auto lines = testing_support::PdfLines(path);
    std::string all;
    for (const auto& line : lines) {
      for (const auto& word : line) all += word.text + " ";
      all += "\n";
    }
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(rows + 1)) << all;
    ASSERT_EQ(lines[0].size(), 1u) << all;
    const double cell = (lines[0][0].x_max - lines[0][0].x_min) / 4, x0 = lines[0][0].x_min;
    for (int r = 1; r <= rows; ++r) {
      ASSERT_EQ(lines[r].back().text, "X") << r << "\n" << all;
      EXPECT_NEAR(lines[r].back().x_min, x0 + 17 * cell, 0.25 * cell) << r << "\n" << all;
    }
  }
}

}  // namespace
}  // namespace printing_test
}  // namespace zema
