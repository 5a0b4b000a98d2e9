// The Escape key and the window's close request on message boxes
// (platform/message_box.h): they mean Cancel, so a box with a Cancel button
// answers Cancel and a box of one OK button answers OK; a box of several
// buttons without Cancel (Yes/No, Abort/Retry/Ignore) takes neither, rather
// than answer one of its other buttons for the user.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <memory>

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
    {"OK", 0x10, QMessageBox::Ok},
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

// The default button: flags & 0x300 name the first to fourth button of the
// box; a position the box has no button for leaves its first button the
// default, so that the answer given without a person (and Return on a shown
// box) is always one of the box's own buttons.
struct DefaultCase {
  unsigned flags;
  int default_button;
};

const DefaultCase kDefaultCases[] = {
    {0x000, MB_OK},    {0x100, MB_OK},     {0x200, MB_OK},     {0x300, MB_OK},
    {0x001, MB_OK},    {0x101, MB_CANCEL}, {0x201, MB_OK},     {0x301, MB_OK},
    {0x002, MB_ABORT}, {0x102, MB_RETRY},  {0x202, MB_IGNORE}, {0x302, MB_ABORT},
    {0x003, MB_YES},   {0x103, MB_NO},     {0x203, MB_CANCEL}, {0x303, MB_YES},
    {0x004, MB_YES},   {0x104, MB_NO},     {0x204, MB_YES},    {0x304, MB_YES},
    {0x005, MB_RETRY}, {0x105, MB_CANCEL}, {0x205, MB_RETRY},  {0x305, MB_RETRY},
};

TEST(MessageBoxDefault, IsTheNamedButtonElseTheFirst) {
  for (const DefaultCase& c : kDefaultCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(decode_message_box_flags(c.flags).default_button, c.default_button);
    // Unseen, the box answers its default button.
    EXPECT_EQ(ShowMessageBox("Continue?", "Question", c.flags), c.default_button);
  }
}

}  // namespace
}  // namespace message_box_test
}  // namespace zema
