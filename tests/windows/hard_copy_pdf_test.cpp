// ⎕HC with no printer: the job prints to a new PDF file in the task's
// workspace folder, and closing it tells the session where that file is.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/charset.h"
#include "host/services.h"
#include "windows/printing.h"
#include "task_thread.h"
#include "window_fixture.h"

namespace zema {
namespace hard_copy_pdf_test {
namespace {

using testing_support::CommandOutput;
using testing_support::FakeTask;
using testing_support::OnTaskThread;
using testing_support::WindowFixture;

// A task that keeps its session output (internal characters).
class RecordingTask : public FakeTask {
 public:
  void WriteOutput(const char* text, std::size_t n) override { output.append(text, n); }
  std::string output;
};

class HardCopyPdf : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(initialise_printer_lock());
    install_quadhc_handler();
    set_print_output_file("");
    if (printer_available()) GTEST_SKIP() << "a printer is installed: the job would go to it";
  }
  void TearDown() override {
    set_quadhc_handler(nullptr);
    WindowFixture::TearDown();
    EXPECT_FALSE(is_printer_busy());
  }
  // The PDF files in the folder.
  QStringList Pdfs() const { return QDir(dir_.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); }

  QTemporaryDir dir_;
};

TEST_F(HardCopyPdf, WithoutAPrinterTheJobWritesAPdfInTheWorkspaceFolder) {
  RecordingTask task;
  // (FakeTask's own `names` hides the task's.)
  static_cast<APLTask&>(task).names.hard_copy_directory = dir_.path().toStdString() + "/";
  ASSERT_EQ(OnTaskThread(&task, [] { return quadhc(1); }), 0);
  EXPECT_EQ(task.hardCopyMode, 1);
  OnTaskThread(&task, [] {
    write_printer("PRINTED WITHOUT A PRINTER\n", 1);
    return 0;
  });
  ASSERT_EQ(OnTaskThread(&task, [] { return quadhc(0); }), 0);
  const QStringList pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1);
  EXPECT_TRUE(pdfs[0].startsWith(QStringLiteral("hardcopy-"))) << pdfs[0].toStdString();
  const QString path = QDir(dir_.path()).filePath(pdfs[0]);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(4), QByteArray("%PDF"));
  EXPECT_NE(CommandOutput("pdftotext '" + path.toStdString() + "' - 2>/dev/null").find("PRINTED WITHOUT A PRINTER"),
            std::string::npos);
  // The session is told where the copy went, on a line of its own.
  EXPECT_EQ(internal_to_utf8(task.output), "Hard copy written to " + path.toStdString() + "\r");

  // A second job in the same second does not overwrite the first file.
  ASSERT_EQ(OnTaskThread(&task, [] { return quadhc(-1); }), 0);
  ASSERT_EQ(OnTaskThread(&task, [] { return quadhc(0); }), 0);
  EXPECT_EQ(Pdfs().size(), 2);
}

TEST_F(HardCopyPdf, TheFileNameIsNewAndLiesInTheFolderGiven) {
  const std::string first = hard_copy_pdf_path(dir_.path().toStdString());
  EXPECT_EQ(first.rfind(dir_.path().toStdString() + "/hardcopy-", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".pdf");
  QFile taken(QString::fromStdString(first));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  const std::string second = hard_copy_pdf_path(dir_.path().toStdString());
  EXPECT_NE(second, first);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(second)));
  // No folder: the home directory.
  EXPECT_EQ(hard_copy_pdf_path("").rfind(QDir::homePath().toStdString() + "/hardcopy-", 0), 0u);
}

}  // namespace
}  // namespace hard_copy_pdf_test
}  // namespace zema
