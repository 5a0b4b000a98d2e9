// The ⎕WI RichEdit on a real control: typing raises onChange once per
// change and only with a callback, program writes raise nothing, a caret
// move raises onSelChange; load through a dialog (cancelled, or choosing a
// file); print writes a PDF headed by the object's name; bold, coloured and
// centred text is drawn so.
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <functional>

#include "components/rich_edit.h"
#include "windows/printing.h"
#include "windows/shell_window.h"
#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace richedit_test {
namespace {

struct ModalHook {
  explicit ModalHook(std::function<int(QDialog*)> hook) { set_run_modal_hook(std::move(hook)); }
  ~ModalHook() { set_run_modal_hook(nullptr); }
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

class RichEditTest : public ClassesTest {
 protected:
  // A shown window W (pixels) with a RichEdit r, focused.
  MRichEdit* window_with_richedit() {
    EXPECT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
    EXPECT_EQ(make("W", "r", "RichEdit", {text("where"), ints({10, 10, 150, 260})}), 0);
    EXPECT_EQ(get("W", "", "show"), 0);
    QWidget* w = qobject_cast<QWidget*>(object("W")->control());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    auto* e = dynamic_cast<MRichEdit*>(object("W", "r")->control());
    w->activateWindow();
    if (e) e->setFocus();
    return e;
  }
  std::string read_text() {
    EXPECT_EQ(get("W", "r", "text"), 0);
    return reply().text();
  }
};

TEST_F(RichEditTest, TypingRaisesOnChangeOncePerChangeAndProgramWritesNone) {
  MRichEdit* e = window_with_richedit();
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, "ab");
  EXPECT_EQ(read_text(), "ab");
  EXPECT_TRUE(queued().empty());

  ASSERT_EQ(set("W", "r", "onChange", text("x")), 0);
  QTest::keyClicks(e, "cd");
  auto rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(r[0], tie("W", "r"));
    EXPECT_EQ(r[1], 23);
    EXPECT_EQ((std::vector<std::int32_t>{r[5], r[6], r[7], r[8]}), (std::vector<std::int32_t>{0, 0, 0, 0}));
  }
  task.system->ClearEventQueue();

  ASSERT_EQ(set("W", "r", "text", text("new")), 0);
  ASSERT_EQ(set("W", "r", "selection", ints({0, -1})), 0);
  ASSERT_EQ(set("W", "r", "seltext", text("z")), 0);
  // The typing's undo record no longer describes the text: it is dropped.
  ASSERT_EQ(get("W", "r", "canundo"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  ASSERT_EQ(get("W", "r", "undo"), 0);
  EXPECT_EQ(read_text(), "z");
  ASSERT_EQ(set("W", "r", "selection", int_scalar(99)), 0);
  EXPECT_TRUE(queued().empty());
  QTest::keyClick(e, Qt::Key_Backspace);
  EXPECT_EQ(queued().size(), 1u);
  task.system->ClearEventQueue();

  // A caret move is a selection change.
  ASSERT_EQ(set("W", "r", "text", text("abc")), 0);
  ASSERT_EQ(set("W", "r", "onSelChange", text("y")), 0);
  QTest::keyClick(e, Qt::Key_Left);
  rows = queued();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[1], 40);
}

// A selection emptied, by the program or by a key, raises onSelChange once
// for the caret placed and once for the range that changed; an end moved
// raises it once.
TEST_F(RichEditTest, AnEmptiedSelectionRaisesOnSelChangeTwice) {
  MRichEdit* e = window_with_richedit();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(set("W", "r", "text", text("Hello world")), 0);
  ASSERT_EQ(set("W", "r", "onSelChange", text("y")), 0);
  const auto raised = [&] {
    int n = 0;
    for (const auto& r : queued()) n += r[1] == wi_event::onSelChange;
    task.system->ClearEventQueue();
    return n;
  };
  ASSERT_EQ(set("W", "r", "selection", ints({2, 1})), 0);
  EXPECT_EQ(raised(), 1);
  ASSERT_EQ(set("W", "r", "selection", ints({2, 3})), 0);
  EXPECT_EQ(raised(), 1);
  ASSERT_EQ(set("W", "r", "selection", ints({2, 0})), 0);
  EXPECT_EQ(raised(), 2);
  ASSERT_EQ(set("W", "r", "selection", ints({7})), 0);
  EXPECT_EQ(raised(), 2);
  QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(raised(), 1);
  QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(raised(), 2);
  ASSERT_EQ(get("W", "r", "selection"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{7, 0}));
}

TEST_F(RichEditTest, LoadThroughTheDialog) {
  window_with_richedit();
  QTemporaryDir dir;
  const QString file = dir.filePath("in.txt");
  std::ofstream(file.toStdString()) << "from\nfile";
  ASSERT_EQ(set("W", "r", "text", text("kept")), 0);
  {
    ModalHook cancel([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_EQ(set("W", "r", "load", ints({})), 0);
    EXPECT_EQ(read_text(), "kept");
  }
  QStringList filters;
  {
    ModalHook choose([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      filters = f->nameFilters();
      f->selectFile(file);
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(set("W", "r", "load", text("")), 0);
  }
  EXPECT_EQ(read_text(), "from" + std::string(1, static_cast<char>(fontout(0x0D))) + "file");
  EXPECT_EQ(filters, (QStringList{"Text files (*.txt)", "Rich Text files (*.rtf)", "All files (*)"}));
}

// A file name given by the program names the file by its host characters,
// byte for byte, as the native files do: what `save` writes under a name
// with an accented letter is found under that name, and `load` reads the
// file made under such a name.
TEST_F(RichEditTest, SaveAndLoadNameTheFileByItsHostCharacters) {
  window_with_richedit();
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string saved = folder + "/sav\xE9.txt", made = folder + "/nat\xEF.txt";
  ASSERT_EQ(set("W", "r", "text", text("abc")), 0);
  ASSERT_EQ(set("W", "r", "save", text(saved)), 0);
  std::string back;
  std::getline(std::ifstream(saved), back);
  EXPECT_EQ(back, "abc");
  std::ofstream(made) << "made";
  ASSERT_EQ(set("W", "r", "load", text(made)), 0);
  EXPECT_EQ(read_text(), "made");
}

TEST_F(RichEditTest, PrintWritesAPdfHeadedByTheObjectsName) {
  window_with_richedit();
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("out.pdf").toStdString();
  set_print_output_file(pdf);
  ASSERT_EQ(make("W", "Headline", "RichEdit"), 0);
  ASSERT_EQ(set("W", "Headline", "text", text("printed body")), 0);
  ASSERT_EQ(get("W", "Headline", "print"), 0);
  const std::string words = run("pdftotext -layout '" + pdf + "' - 2>/dev/null");
  const std::size_t title = words.find("Headline"), body = words.find("printed body");
  ASSERT_NE(body, std::string::npos) << words;
  EXPECT_LT(title, body) << words;
  std::remove(pdf.c_str());
  ASSERT_EQ(set("W", "Headline", "print", text("Own Title")), 0);
  EXPECT_NE(run("pdftotext '" + pdf + "' - 2>/dev/null").find("Own Title"), std::string::npos);
  set_print_output_file("");
}

// Bold red centred text: red ink lies about the middle of the control,
// none at its left quarter; bold ink is heavier than the same text plain.
TEST_F(RichEditTest, BoldColouredCentredTextIsDrawnSo) {
  MRichEdit* e = window_with_richedit();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(set("W", "r", "text", text("MMMM")), 0);
  ASSERT_EQ(set("W", "r", "selection", ints({0, -1})), 0);
  ASSERT_EQ(set("W", "r", "selfont", nested({text("DejaVu Sans"), int_scalar(24)})), 0);
  ASSERT_EQ(set("W", "r", "selcolor", int_scalar(255)), 0);
  ASSERT_EQ(set("W", "r", "selalign", text("centre")), 0);
  ASSERT_EQ(set("W", "r", "selection", ints({4})), 0);
  auto red_ink = [&](int* left, int* right) {
    const QImage image = e->grab().toImage();
    int count = 0;
    *left = image.width(), *right = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 90 && c.blue() < 90) {
          ++count;
          *left = std::min(*left, x);
          *right = std::max(*right, x);
        }
      }
    return count;
  };
  int left, right;
  const int plain = red_ink(&left, &right);
  ASSERT_GT(plain, 20);
  const int middle = e->width() / 2;
  EXPECT_GT(left, e->width() / 4);
  EXPECT_LT(std::abs((left + right) / 2 - middle), e->width() / 10);
  ASSERT_EQ(set("W", "r", "selection", ints({0, -1})), 0);
  ASSERT_EQ(set("W", "r", "selstyle", ints({1})), 0);
  ASSERT_EQ(set("W", "r", "selection", ints({4})), 0);
  const int bold = red_ink(&left, &right);
  EXPECT_GT(bold, plain * 11 / 10);
}

}  // namespace
}  // namespace richedit_test
}  // namespace zema::wi_test
