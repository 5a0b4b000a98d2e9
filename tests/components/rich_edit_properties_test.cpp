// Published properties, attribute facades and text files of the text control,
// and the small controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "components/rich_edit.h"
#include "components/small_controls.h"
#include "components/text_attributes.h"

namespace zema {
namespace rich_edit_properties_test {
namespace {

TEST(RichEditProperties, SelectionAndTextProperties) {
  MRichEdit e;
  int changes = 0;
  e.OnChange = [&](MRichEdit*) { ++changes; };
  e.SetText("0123456789");
  e.SetText("abcdefghij");
  EXPECT_EQ(changes, 2);  // once per Text
  EXPECT_EQ(e.Text(), "abcdefghij");
  e.SetSelLength(3);
  e.SetSelStart(5);
  EXPECT_EQ(e.SelStart(), 5);
  EXPECT_EQ(e.SelLength(), 0);
  EXPECT_EQ(e.Caret(), 5);
  e.SetSelLength(3);
  EXPECT_EQ(e.SelText(), "fgh");
  e.SetSelText("X");
  EXPECT_EQ(e.Text(), "abcdeXij");
  e.SetReadOnly(true);
  EXPECT_TRUE(e.ReadOnly());
  EXPECT_FALSE(e.HasAttribute(attr_editable));
  e.SetScrollBars(3);
  EXPECT_EQ(e.ScrollBars(), 3);
  e.SetScrollBars(2);
  EXPECT_EQ(e.ScrollBars(), 2);
  e.SetWordWrap(false);
  EXPECT_FALSE(e.WordWrap());
}

TEST(RichEditProperties, AlignmentCentresEveryParagraph) {
  MRichEdit e;
  e.resize(300, 100);
  e.SetText("a\rb\rc");
  e.SetParagraphLeftIndent(2, 0, 7);  // paragraph 1 differs in another field
  e.SetAlignment(2);
  for (int pos : {0, 2, 4}) EXPECT_EQ(e.GetParagraphAlignment(pos), 2);
  EXPECT_EQ(e.GetParagraphLeftIndent(2), 7);
  EXPECT_EQ(e.Alignment(), 2);
}

TEST(RichEditFacades, TextAttributesFollowTheSelectionOrTheTypingStyle) {
  MRichEdit e;
  e.SetText("abcdef");
  MTextAttributes& a = *e.SelAttributes();
  // Empty selection at the end: the typing style only.
  a.SetColor(0x123456);
  EXPECT_EQ(a.Color(), 0x123456);
  EXPECT_EQ(e.GetTextColour(0), 0);
  e.SetSelectionRange(1, 3);
  a.SetStyle(face_bold | face_strikeout);
  a.SetSize(14);
  EXPECT_EQ(a.Style(), face_bold | face_strikeout);
  EXPECT_EQ(e.GetTextFontPointSize(2), 14);
  EXPECT_EQ(e.GetTextFontPointSize(3), 10);
  EXPECT_FALSE(a.Protected());
  QFont f;
  a.AssignTo(f);
  EXPECT_TRUE(f.bold());
  EXPECT_TRUE(f.strikeOut());
  EXPECT_EQ(f.pointSize(), 14);
  MParaAttributes& p = *e.Paragraph();
  p.SetLeftIndent(12);
  EXPECT_EQ(p.LeftIndent(), 12);
  p.SetNumbering(1);
  EXPECT_EQ(e.GetParagraphNumberingStyle(0), 1);
}

// The protected flag lives beside the face bits: the style setter keeps it,
// the flag setter keeps the face, and mixed selections keep each character's.
TEST(RichEditFacades, ProtectedFlagIsPerCharacterAndApartFromTheFace) {
  MRichEdit e;
  e.SetText("abcdef");
  MTextAttributes& a = *e.SelAttributes();
  e.SetSelectionRange(0, 2);
  a.SetStyle(face_italic);
  e.SetSelectionRange(1, 3);
  a.SetProtected(true);
  EXPECT_TRUE(a.Protected());
  EXPECT_EQ(a.Style(), 0);
  EXPECT_FALSE(e.GetTextProtected(0));
  EXPECT_TRUE(e.GetTextProtected(1));
  EXPECT_TRUE(e.GetTextProtected(2));
  EXPECT_FALSE(e.GetTextProtected(3));
  // A style set over protected and unprotected characters keeps each flag.
  e.SetSelectionRange(0, 4);
  a.SetStyle(face_bold);
  EXPECT_FALSE(e.GetTextProtected(0));
  EXPECT_TRUE(e.GetTextProtected(2));
  EXPECT_EQ(e.GetTextStyle(2) & ~face_protected, face_bold);
  EXPECT_EQ(a.Style(), face_bold);
  e.SetSelectionRange(1, 3);
  a.SetProtected(false);
  EXPECT_FALSE(e.GetTextProtected(2));
  EXPECT_EQ(e.GetTextStyle(2), face_bold);
  // An empty selection sets the typing style's flag only.
  e.SetSelectionRange(6, 6);
  a.SetProtected(true);
  EXPECT_TRUE(a.Protected());
  EXPECT_FALSE(e.GetTextProtected(5));
}

// Tab stops and bullets are paragraph formats: they follow the selection's
// paragraphs, and paragraphs that end up alike share one format row.
TEST(RichEditFacades, TabStopsAndBulletsFollowTheParagraphs) {
  MRichEdit e;
  e.SetText("one\rtwo\rthree");
  MParaAttributes& p = *e.Paragraph();
  e.SetSelectionRange(0, 5);  // paragraphs one and two
  EXPECT_EQ(p.TabCount(), 0);
  EXPECT_EQ(p.Tab(0), 0);
  p.SetTabCount(2);
  p.SetTab(0, 40);
  p.SetTab(1, 90);
  p.SetNumbering(1);
  EXPECT_EQ(p.TabCount(), 2);
  EXPECT_EQ(p.Tab(1), 90);
  EXPECT_EQ(p.Tab(2), 0);
  EXPECT_EQ(p.Tab(-1), 0);
  EXPECT_EQ(e.GetParagraphTab(0, 0), 40);
  EXPECT_EQ(e.GetParagraphNumberingStyle(0), 1);
  EXPECT_EQ(e.GetParagraphTabCount(9), 0);
  EXPECT_EQ(e.GetParagraphNumberingStyle(9), 0);
  EXPECT_EQ(e.ParagraphIndexOf(0), e.ParagraphIndexOf(1));
  // Setting a stop past the count extends it; an index past the table is ignored.
  p.SetTab(4, 200);
  EXPECT_EQ(p.TabCount(), 5);
  EXPECT_EQ(p.Tab(3), 0);
  p.SetTab(ParagraphInfo::kMaxTabs, 7);
  EXPECT_EQ(p.TabCount(), 5);
  // The count is clipped and a shorter count forgets the stops beyond it.
  p.SetTabCount(99);
  EXPECT_EQ(p.TabCount(), ParagraphInfo::kMaxTabs);
  p.SetTabCount(1);
  p.SetTabCount(2);
  EXPECT_EQ(p.Tab(0), 40);
  EXPECT_EQ(p.Tab(1), 0);
  // A bullet narrows the lines of its paragraph by the bullet's room.
  e.SetWordWrap(true);
  e.resize(200, 100);
  e.SetSelectionRange(9, 9);  // in "three"
  EXPECT_EQ(p.TabCount(), 0);
  const int plain = e.PointFromChar(8).x();
  EXPECT_GT(e.PointFromChar(4).x(), plain);
  p.SetNumbering(1);
  EXPECT_EQ(e.PointFromChar(8).x(), e.PointFromChar(4).x());
}

TEST(RichEditFiles, SaveLoadAndLineEnds) {
  QTemporaryDir dir;
  const std::string name = dir.filePath("t.txt").toStdString();
  MRichEdit e;
  e.SetText("one\rtwo\t\x8D\rthree");
  ASSERT_TRUE(e.SaveTextToFile(name));
  MRichEdit back;
  ASSERT_TRUE(back.LoadFromFile(name));
  EXPECT_EQ(back.Text(), e.Text());

  const std::string crlf = dir.filePath("crlf.txt").toStdString();
  std::ofstream(crlf, std::ios::binary) << "a\r\nb\r\n";
  ASSERT_TRUE(back.LoadFromFile(crlf));
  EXPECT_EQ(back.Text(), "a\rb\r");
  // A CR LF pair split by the 1024-byte block: two paragraph ends.
  const std::string split = dir.filePath("split.txt").toStdString();
  std::ofstream(split, std::ios::binary) << std::string(1023, 'x') << "\r\ny";
  ASSERT_TRUE(back.LoadFromFile(split));
  EXPECT_EQ(back.length(), 1023 + 3);
  EXPECT_EQ(back.ParagraphCount(), 2);
  EXPECT_FALSE(back.LoadFromFile(dir.filePath("missing").toStdString()));
  EXPECT_EQ(back.length(), 0);
  EXPECT_FALSE(e.SaveTextToFile(dir.filePath("no/such/dir").toStdString()));
}

TEST(SmallControls, ColourButtonBevelFollowsTheLeftButton) {
  MColourButton b;
  EXPECT_EQ(b.size(), QSize(50, 20));
  EXPECT_TRUE(b.Raised());
  EXPECT_EQ(b.palette().color(QPalette::Window), QColor(Qt::black));
  auto press = [&](QEvent::Type type, Qt::MouseButton button) {
    QMouseEvent ev(type, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
    QApplication::sendEvent(&b, &ev);
  };
  press(QEvent::MouseButtonPress, Qt::RightButton);
  EXPECT_TRUE(b.Raised());
  press(QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_FALSE(b.Raised());
  press(QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_TRUE(b.Raised());
  TStaticText label;
  TCSpinEdit spin;
  QWidget window;
  MSizeGrip grip(&window);
  EXPECT_EQ(grip.parentWidget(), &window);
}

// Character widths are measured once per font and shared by every control:
// each control still gets its own font's widths, whatever another control
// or an earlier font of its own measured (size, weight and face all count).
TEST(RichEditProperties, CharacterWidthsFollowEachFont) {
  const auto expected = [](const QFont& f, const char* text) {
    const QFontMetricsF m(f);
    int w = 0;
    for (const char* c = text; *c; ++c)
      w += static_cast<int>(std::ceil(m.horizontalAdvance(QString(QChar(*c))) - 1.0 / 64));
    return w;
  };
  MRichEdit a, b;
  a.SetText("Mi.W");
  b.SetText("Mi.W");
  const auto check = [&](MRichEdit& e, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(e.MeasureTextWidth(0, 4, 0), expected(e.GetTextFont(0), "Mi.W"));
    EXPECT_EQ(e.MeasureTextWidth(1, 1, 0), expected(e.GetTextFont(1), "i"));
  };
  a.SetTextFontPointSize(0, 4, 10);
  check(a, "a at 10 points");
  b.SetTextFontPointSize(0, 4, 24);
  check(b, "b at 24 points");
  a.SetTextFontPointSize(0, 4, 24);
  check(a, "a at 24 points");
  QFont bold = a.GetTextFont(0);
  bold.setBold(true);
  a.SetFontForRange(bold, 0, 0, 4);
  check(a, "a bold");
  b.SetTextFontName(0, 4, "DejaVu Sans");
  check(b, "b proportional");
  EXPECT_NE(b.MeasureTextWidth(1, 1, 0), b.MeasureTextWidth(0, 1, 0));
  a.SetTextFontName(0, 4, "DejaVu Sans");
  check(a, "a proportional bold");
  a.SetTextFontPointSize(0, 4, 10);
  check(a, "a at 10 points again");
}

}  // namespace
}  // namespace rich_edit_properties_test
}  // namespace zema
