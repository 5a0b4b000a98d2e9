// Top-level windows widened for their titles (platform/title_width.h): a
// window already shown that grows past its screen's available area is
// moved back within it, as little as it takes; one not shown yet is only
// widened (it is placed when shown). On the offscreen platform's screen.
#include "platform/title_width.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <random>
#include <memory>
#include <string>

namespace zema {
namespace title_width_test {
namespace {

struct Case {
  const char* what;
  int x, y, width, height;  // where the window stands before it is widened
  int title_length;         // the title: this many characters of a sentence
  bool shown;
};

QString title_of(int length) {
  const QString sentence = QStringLiteral("Quarterly reconciliation of accounts receivable ");
  QString t;
  while (t.size() < length) t += sentence;
  return t.left(length);
}

TEST(TitleWidth, AWidenedWindowStaysWithinItsScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GE(area.width(), 400);
  const int right = area.x() + area.width(), bottom = area.y() + area.height();
  const Case cases[] = {
      // A box centred at its own width, widened far past the right edge
      // (the application's 160-character caption).
      {"very long title", area.x() + area.width() / 4, area.y() + 100, 300, 120, 160, true},
      {"long title near the right edge", right - 320, area.y() + 50, 300, 120, 60, true},
      {"near the bottom right corner", right - 250, bottom - 100, 240, 140, 50, true},
      {"left of the screen", area.x() - 40, area.y() + 10, 200, 100, 50, true},
      {"room enough: not moved", area.x() + 10, area.y() + 10, 200, 100, 40, true},
      {"short title: neither widened nor moved", right - 150, area.y() + 10, 200, 100, 5, true},
      {"not shown yet: widened only", right - 150, area.y() + 10, 200, 100, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog window;
    window.setWindowTitle(title_of(c.title_length));
    window.setGeometry(c.x, c.y, c.width, c.height);
    if (c.shown) {
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      window.move(c.x, c.y);  // where a dialog's own placement may have put it
    }
    const QRect before = window.frameGeometry();
    // At most the screen's room, less the frame's borders.
    const int need = std::min(title_bar_width(window.windowTitle()), area.width() - (before.width() - window.width()));
    fit_to_title(&window);
    const QRect after = window.frameGeometry();
    EXPECT_EQ(window.width(), std::max(c.width, need));
    EXPECT_EQ(after.height(), before.height());
    if (!c.shown || window.width() == c.width) {
      EXPECT_EQ(after.topLeft(), before.topLeft());
      continue;
    }
    EXPECT_TRUE(area.contains(after)) << after.x() << "," << after.y() << " " << after.width() << "x"
                                      << after.height();
    // As little as it takes: it stands where it stood unless that is off
    // the screen, else touching the edge it went past.
    if (before.right() + (after.width() - before.width()) <= area.right() && before.x() >= area.x())
      EXPECT_EQ(after.x(), before.x());
    else if (before.x() < area.x())
      EXPECT_EQ(after.x(), area.x());
    else
      EXPECT_EQ(after.right(), area.right());
    if (before.bottom() <= area.bottom())
      EXPECT_EQ(after.y(), before.y());
    else
      EXPECT_EQ(after.bottom(), area.bottom());
  }
}

// An owned dialog neither shown nor resized yet (it stands at a small
// default until shown) is widened for its title only when its contents
// need less: a line wider than the title keeps its whole width once the
// dialog is shown, and a widened dialog keeps the height its lines need.
TEST(TitleWidth, ADialogNotYetSizedKeepsWhatItsContentsNeed) {
  QWidget owner;
  const struct {
    const char* what;
    int title_length, line_length;
  } cases[] = {
      {"a line wider than the title", 10, 90},
      {"a title wider than the line", 60, 5},
      {"title and line alike", 40, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDialog dialog(&owner);
    dialog.setWindowTitle(title_of(c.title_length));
    auto* layout = new QVBoxLayout(&dialog);
    auto* first = new QLabel(title_of(c.line_length), &dialog);
    auto* second = new QLabel(QStringLiteral("second line"), &dialog);
    layout->addWidget(first);
    layout->addWidget(second);
    fit_to_title(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
    EXPECT_GE(dialog.width(), std::min(room, title_bar_width(dialog.windowTitle())));
    EXPECT_GE(first->width(), first->sizeHint().width()) << "the line is cut";
    EXPECT_GE(second->geometry().bottom(), first->geometry().bottom() + second->sizeHint().height() / 2);
    EXPECT_LE(second->geometry().bottom(), dialog.height()) << "the second line is cut";
  }
}

// Generated dialogs, owned or not, resized beforehand or not, with titles
// and lines of every length: once widened for its title and shown, a
// dialog is as wide as its title needs (within the screen) and its line
// is whole whenever the screen has room for it.
TEST(TitleWidth, GeneratedDialogsShowTitleAndLinesWhole) {
  QWidget owner;
  std::mt19937 random(20261214);
  const int room = QGuiApplication::primaryScreen()->availableGeometry().width();
  for (int round = 0; round < 300; ++round) {
    const bool owned = random() % 2 != 0, resized = random() % 2 != 0;
    const int title_length = int(random() % 120), line_length = int(random() % 140);
    const int width = 40 + int(random() % 600), height = 20 + int(random() % 200);
    const std::string where = "round " + std::to_string(round) + ": title " + std::to_string(title_length) +
                              ", line " + std::to_string(line_length) + (owned ? ", owned" : "") +
                              (resized ? ", resized to " + std::to_string(width) + "x" + std::to_string(height) : "");
    QDialog dialog(owned ? &owner : nullptr);
    dialog.setWindowTitle(title_of(title_length));
    auto* layout = new QVBoxLayout(&dialog);
    auto* line = new QLabel(title_of(line_length), &dialog);
    layout->addWidget(line);
    if (resized) dialog.resize(width, height);
    fit_to_title(&dialog);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << where;
    EXPECT_GE(dialog.width(), std::min(room, title_bar_width(dialog.windowTitle()))) << where;
    if (dialog.minimumSizeHint().width() <= room) {
      EXPECT_GE(line->width(), line->minimumSizeHint().width()) << where << ": the line is cut";
      EXPECT_GE(line->height(), line->minimumSizeHint().height()) << where << ": the line is cut";
    }
  }
}

// A dialog its maker sized (the edit dialog: client 386 × 291, minimum
// 300 × 220) with a short title keeps that size and minimum however often
// it is fitted to its title, before and after it is shown, though its
// contents would fit in less.
TEST(TitleWidth, ADialogKeepsTheSizeItsMakerGave) {
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Edit Select"));
  dialog.resize(386, 291);
  dialog.setMinimumSize(300, 220);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("Select  one or more existing objects:"), &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addWidget(new QLabel(QStringLiteral("Or type in a name:"), &dialog));
  ASSERT_LT(dialog.minimumSizeHint().width(), 300);
  fit_to_title(&dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  fit_to_title(&dialog);
  fit_to_title(&dialog);
  EXPECT_EQ(dialog.size(), QSize(386, 291));
  EXPECT_EQ(dialog.minimumSize(), QSize(300, 220));
}

// A message box sizes itself to its wrapped text: widened for a long
// caption or not, it shows the whole of a long text (the label has the
// height its lines need at its width, within the box).
TEST(TitleWidth, MessageBoxesShowTheirWholeText) {
  const char* const texts[] = {
      "Not a valid numeric scalar.\r\n(Use 'Restructure..' or 'Edit Element..' to change the array to nested/mixed)",
      "Array is too large to insert into current array at current position - extra data will be ignored",
      "Could not open help search index: /usr/local/share/zema/help/a/rather/deep/folder/of/help/files/search.idx",
  };
  for (const char* text : texts) {
    for (const int title_length : {10, 70, 120}) {
      SCOPED_TRACE(std::string(text) + ", title " + std::to_string(title_length));
      const std::unique_ptr<QMessageBox> box =
          make_message_box(text, title_of(title_length).toStdString(), 0x30 | 1, nullptr);
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
      QTest::qWait(20);
      auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      ASSERT_NE(label, nullptr);
      const QRect lines = label->fontMetrics().boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
      EXPECT_LE(lines.width(), label->contentsRect().width());
      EXPECT_LE(lines.height(), label->contentsRect().height()) << "the text is cut";
      EXPECT_LE(label->geometry().bottom(), box->height());
      EXPECT_LE(label->geometry().right(), box->width());
    }
  }
}

}  // namespace
}  // namespace title_width_test
}  // namespace zema
