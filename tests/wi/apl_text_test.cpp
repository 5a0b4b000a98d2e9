// APL characters between the workspace and the ⎕WI widgets: every caption,
// title, item and tip a program writes reaches the widget as the Unicode
// characters it stands for and reads back as the same internal characters;
// text typed, pasted or put on the clipboard by another program comes back
// the same way; the APL face names draw APL glyphs.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <functional>

#include "components/display_text.h"
#include "wi/classes.h"
#include "wi/qwi_label.h"
#include "wi/qwi_menu.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace apl_text_test {
namespace {

// The display code of UTF-8 text (what a program's character vector holds,
// each character through fontout).
std::string display(const char* utf8) { return unicode_to_font_text(QString::fromUtf8(utf8)); }

// Characters whose display codes are above 0x7F: read as Latin-1 they would
// show as other letters or as nothing.
constexpr const char* kApl = "Tip ⍴⍳⍵⍺∊←→∆⎕∇⍝⌈⌊×÷¯";

class AplTextTest : public ClassesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({200, 300})}), 0);
  }
  // Reads `property` of W.path back in display code.
  std::string read(const std::string& path, const char* property) {
    EXPECT_EQ(get("W", path, property), 0) << path << " " << property;
    return reply().text();
  }
};

TEST_F(AplTextTest, CaptionsTitlesAndTipsShowTheCharactersAndReadBackUnchanged) {
  ASSERT_EQ(make("W", "S", "Selector"), 0);
  const QString expected = QString::fromUtf8(kApl);
  struct Case {
    const char* cls;  // made at W.path; an empty class: W itself
    std::string path;
    const char* property;
    std::function<QString()> shown;
  };
  const std::vector<Case> cases = {
      {"", "", "caption", [this] { return widget_of("W")->windowTitle(); }},
      {"Button", "b", "caption", [this] { return qobject_cast<QAbstractButton*>(widget_of("W", "b"))->text(); }},
      {"Check", "c", "caption", [this] { return qobject_cast<QAbstractButton*>(widget_of("W", "c"))->text(); }},
      {"Radio", "r", "caption", [this] { return qobject_cast<QAbstractButton*>(widget_of("W", "r"))->text(); }},
      {"Label", "l", "caption", [this] { return qobject_cast<QLabel*>(widget_of("W", "l"))->text(); }},
      {"Frame", "f", "caption", [this] { return qobject_cast<QGroupBox*>(widget_of("W", "f"))->title(); }},
      {"Page", "S.p", "caption", [this] { return qobject_cast<QTabWidget*>(widget_of("W", "S"))->tabText(0); }},
      {"Menu", "m", "caption", [this] { return dynamic_cast<QwiMenu*>(object("W", "m"))->item()->text(); }},
      {"Button", "tb", "tooltip", [this] { return widget_of("W", "tb")->toolTip(); }},
  };
  for (const Case& c : cases) {
    if (*c.cls) {
      ASSERT_EQ(make("W", c.path, c.cls), 0) << c.cls;
    }
    ASSERT_EQ(set("W", c.path, c.property, text(display(kApl))), 0) << c.cls;
    EXPECT_EQ(c.shown(), expected) << c.cls << " " << c.property;
    EXPECT_EQ(read(c.path, c.property), display(kApl)) << c.cls << " " << c.property;
  }
}

TEST_F(AplTextTest, AnObjectNamedInAplCharactersShowsItsNameAsItsFirstCaption) {
  const std::string name = display("B∆⍙");
  ASSERT_EQ(make("W", name, "Button"), 0);
  EXPECT_EQ(qobject_cast<QAbstractButton*>(widget_of("W", name))->text(), QString::fromUtf8("B∆⍙"));
  ASSERT_EQ(make("W", display("F∆"), "Frame"), 0);
  EXPECT_EQ(qobject_cast<QGroupBox*>(widget_of("W", display("F∆")))->title(), QString::fromUtf8("F∆"));
}

TEST_F(AplTextTest, ListAndComboItemsShowTheCharactersAndReadBackUnchanged) {
  const std::string cr = std::string(1, static_cast<char>(fontout(0x0D)));
  const std::string items = display("⍴⍵") + cr + display("a←⍳3") + cr + display("⎕IO");
  ASSERT_EQ(make("W", "L", "List"), 0);
  ASSERT_EQ(make("W", "C", "Combo"), 0);
  const QStringList expected = {QString::fromUtf8("⍴⍵"), QString::fromUtf8("a←⍳3"), QString::fromUtf8("⎕IO")};
  for (const char* path : {"L", "C"}) {
    // Built raw so that the line ends are the internal CR.
    Value v = header(11, {static_cast<std::uint32_t>(items.size())}, items.size());
    for (std::size_t i = 0; i < items.size(); ++i) v[16 + i] = fontin(static_cast<unsigned char>(items[i]));
    ASSERT_EQ(set("W", path, "list", v), 0) << path;
    ASSERT_EQ(get("W", path, "list"), 0);
    const Reply r = reply();
    ASSERT_EQ(r.shape(), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(r.text(), display("⍴⍵  a←⍳3⎕IO ")) << path;
  }
  auto* view = qobject_cast<QListView*>(widget_of("W", "L"));
  ASSERT_NE(view, nullptr);
  auto* combo = qobject_cast<QComboBox*>(widget_of("W", "C"));
  ASSERT_NE(combo, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(view->model()->data(view->model()->index(i, 0)).toString(), expected[i]);
    EXPECT_EQ(combo->itemText(i), expected[i]);
  }
  // The combo's edit text both ways.
  ASSERT_EQ(set("W", "C", "text", text(display("⍒⍋"))), 0);
  EXPECT_EQ(combo->currentText(), QString::fromUtf8("⍒⍋"));
  EXPECT_EQ(read("C", "text"), display("⍒⍋"));
}

TEST_F(AplTextTest, EditTextTypedAndPastedAplComesBackAsTheSameCharacters) {
  ASSERT_EQ(make("W", "e", "Edit"), 0);
  auto* memo = qobject_cast<QPlainTextEdit*>(widget_of("W", "e"));
  ASSERT_NE(memo, nullptr);
  ASSERT_EQ(set("W", "e", "text", text(display("X ⍴⍵⍺∊←→∆⎕"))), 0);
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("X ⍴⍵⍺∊←→∆⎕"));
  EXPECT_EQ(read("e", "text"), display("X ⍴⍵⍺∊←→∆⎕"));

  // Typed (as the APL keyboard delivers a key: its Unicode text) and pasted
  // by another program.
  memo->clear();
  memo->setFocus();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("⍴"));
  QApplication::sendEvent(memo, &key);
  QApplication::clipboard()->setText(QString::fromUtf8("⍳∇"));
  memo->paste();
  EXPECT_EQ(read("e", "text"), display("⍴⍳∇"));
  memo->selectAll();
  EXPECT_EQ(read("e", "seltext"), display("⍴⍳∇"));
}

TEST_F(AplTextTest, TheClipboardCarriesAplBothWays) {
  const std::string cr = std::string(1, static_cast<char>(fontout(0x0D)));
  ASSERT_EQ(set("#", "", "text", text(display("⍴⍵") + cr + display("⎕"))), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("⍴⍵\r\n⎕"));
  QApplication::clipboard()->setText(QString::fromUtf8("⍋⍒\r\n∊"));
  ASSERT_EQ(get("#", "", "text"), 0);
  EXPECT_EQ(reply().text(), display("⍋⍒") + cr + display("∊"));
}

TEST_F(AplTextTest, TheAplFaceNamesDrawAplGlyphsInAMonospacedFaceAndReadBackAsWritten) {
  ASSERT_EQ(make("W", "b", "Button"), 0);
  for (const char* face : {"ZEMA Upright", "zema mac", "ZEMA Mac Unicode"}) {
    ASSERT_EQ(set("W", "b", "font", nested({text(face), int_scalar(12)})), 0) << face;
    const QFont f = widget_of("W", "b")->font();
    const QFontInfo info(f);
    EXPECT_TRUE(info.fixedPitch()) << face << " drawn by " << info.family().toStdString();
    const QFontMetrics m(f);
    for (const char32_t u : QString::fromUtf8("⍴⍳⍵⍺∊←→∆⍙⎕∇⍝⌈⌊⍒⍋⌽⍉⊖⍟○⍕⍎⊂⊃∩∪⊥⊤").toUcs4())
      EXPECT_TRUE(m.inFontUcs4(u)) << face << " lacks U+" << std::hex << static_cast<unsigned>(u);
    ASSERT_EQ(get("W", "b", "font"), 0);
    EXPECT_EQ(reply().item(0).text(), "ZEMA Upright") << face;
  }
  // Any other name reaches the font system as it is.
  ASSERT_EQ(set("W", "b", "font", text("Sans")), 0);
  ASSERT_EQ(get("W", "b", "font"), 0);
  EXPECT_EQ(reply().item(0).text(), "Sans");
}

}  // namespace
}  // namespace apl_text_test
}  // namespace zema::wi_test
