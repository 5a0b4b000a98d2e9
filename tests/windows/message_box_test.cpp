// The Escape key and the window's close request on message boxes
// (platform/message_box.h): they mean Cancel, so a box with a Cancel button
// answers Cancel; a box without Cancel (OK alone, Yes/No, Abort/Retry/Ignore)
// takes neither, rather than answer one of its other buttons for the user.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace zema {
namespace message_box_test {
namespace {

struct EscapeCase {
  const char* what;
  unsigned flags;
  // The button Escape presses; 0: the box stays open, nothing pressed.
  QMessageBox::StandardButton pressed;
};

const EscapeCase kEscapeCases[] = {
    {"OK", 0x10, QMessageBox::NoButton},
    {"OK, Cancel (default OK)", 0x01, QMessageBox::Cancel},
    {"Yes, No, Cancel (default Yes)", 0x03, QMessageBox::Cancel},
    {"Retry, Cancel (default Retry)", 0x05, QMessageBox::Cancel},
    {"Yes, No (default Yes)", 0x24, QMessageBox::NoButton},
    {"Yes, No (default No)", 0x124, QMessageBox::NoButton},
    {"Abort, Retry, Ignore (default Abort)", 0x12, QMessageBox::NoButton},
};

TEST(MessageBoxEscape, MeansCancelOnly) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.what);
    for (const bool by_key : {true, false}) {
      SCOPED_TRACE(by_key ? "Escape key" : "close request");
      const std::unique_ptr<QMessageBox> box = make_message_box("Continue?", "Question", c.flags, nullptr);
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
      if (by_key)
        QTest::keyClick(box.get(), Qt::Key_Escape);
      else
        box->close();
      QAbstractButton* clicked = box->clickedButton();
      if (c.pressed == QMessageBox::NoButton) {
        EXPECT_EQ(clicked, nullptr) << "answered " << box->standardButton(clicked);
        EXPECT_TRUE(box->isVisible());
      } else {
        ASSERT_NE(clicked, nullptr);
        EXPECT_EQ(box->standardButton(clicked), c.pressed);
        EXPECT_FALSE(box->isVisible());
      }
      box->hide();
    }
  }
}

// The default button by flags & 0x300, for each button set (flags & 7):
// a position the set names gives that button, any other OK, even where the
// box has no OK button.
TEST(MessageBoxDefault, FollowsTheTableOfDefaultButtons) {
  const int expected[6][4] = {
      {MB_OK, MB_OK, MB_OK, MB_OK},              // 0 OK
      {MB_OK, MB_CANCEL, MB_OK, MB_OK},          // 1 OK, Cancel
      {MB_ABORT, MB_RETRY, MB_IGNORE, MB_OK},    // 2 Abort, Retry, Ignore
      {MB_YES, MB_NO, MB_CANCEL, MB_OK},         // 3 Yes, No, Cancel
      {MB_YES, MB_NO, MB_OK, MB_OK},             // 4 Yes, No
      {MB_RETRY, MB_CANCEL, MB_OK, MB_OK},       // 5 Retry, Cancel
  };
  for (unsigned set = 0; set < 6; ++set)
    for (unsigned position = 0; position < 4; ++position)
      EXPECT_EQ(decode_message_box_flags(set | position << 8).default_button, expected[set][position])
          << "buttons " << set << ", default field " << position;
}

// Each set's buttons stand left to right in the set's order, the default
// button is the one its field names, and a click on each answers its own
// result word.
TEST(MessageBoxButtons, StandInTheSetsOrder) {
  for (unsigned flags : {0x00u, 0x01u, 0x02u, 0x102u, 0x202u, 0x03u, 0x04u, 0x05u, 0x105u}) {
    SCOPED_TRACE(flags);
    const MessageBoxLayout layout = decode_message_box_flags(flags);
    for (std::size_t pressed = 0; pressed < layout.buttons.size(); ++pressed) {
      const std::unique_ptr<QMessageBox> box = make_message_box("Continue?", "Question", flags, nullptr);
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
      QList<QAbstractButton*> shown = box->buttons();
      std::sort(shown.begin(), shown.end(),
                [](QAbstractButton* a, QAbstractButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
      ASSERT_EQ(std::size_t(shown.size()), layout.buttons.size());
      QAbstractButton* fallback = box->defaultButton();
      ASSERT_NE(fallback, nullptr);
      QTest::mouseClick(fallback, Qt::LeftButton);
      EXPECT_EQ(message_box_answer(*box), layout.default_button) << "the default button";
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
      QTest::mouseClick(shown[pressed], Qt::LeftButton);
      EXPECT_EQ(message_box_answer(*box), layout.buttons[pressed]) << "button " << pressed << " from the left";
      box->hide();
    }
  }
}

}  // namespace
}  // namespace message_box_test
}  // namespace zema
