// APL typing in real windows: key presses with their X keysym and state,
// as the X platform delivers them, go through the APL key filter into the
// session window and the other APL windows, not into the standard
// dialogs; the keyboard window shows the current map.
#include <QKeyEvent>
#include <QFontMetrics>
#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/keymaps.h"
#include "platform/message_box.h"
#include "tests/windows/window_fixture.h"
#include "tests/windows/x_keys.h"
#include "wi/qwi_dialogs.h"
#include "windows/find_dialog.h"
#include "windows/key_filter.h"
#include "windows/keymap_window.h"
#include "windows/session_window.h"
#include "windows/x_keyboard.h"

namespace zema {
namespace keyboard_test {
namespace {

using testing_support::FakeTask;
using testing_support::WindowFixture;

class KeyboardTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    const char* lang = std::getenv("LANG");
    had_lang_ = lang != nullptr;
    if (lang) old_lang_ = lang;
    SetLang("en_GB.UTF-8");
    load_keymaps(nullptr, "", "", nullptr);
    install_apl_key_filter();
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return MB_OK;
    });
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    WindowFixture::TearDown();
    if (had_lang_) ::setenv("LANG", old_lang_.c_str(), 1);
    else ::unsetenv("LANG");
    reset_national_layout();
  }
  static void SetLang(const char* value) {
    if (value) ::setenv("LANG", value, 1);
    else ::unsetenv("LANG");
    reset_national_layout();
  }

  TAPLSessionWin* MakeSession() {
    APLShell* shell = NewShell();
    auto* w = new TAPLSessionWin("myapp", TaskOf(shell));
    w->submit_line = [](const std::string&) { return true; };
    return ShowAsSession(w, shell);
  }

  // A press and release of the key with X key code `scan` whose keysym is
  // `keysym`, under the X state `state`; `text` is what X itself would
  // give, and Qt's key and modifiers follow the state.
  static void Press(QWidget* to, int scan, int keysym, unsigned state, const QString& text) {
    Qt::KeyboardModifiers mods;
    if (state & kXShift) mods |= Qt::ShiftModifier;
    if (state & kXControl) mods |= Qt::ControlModifier;
    if (state & kXMod1) mods |= Qt::AltModifier;
    const int key = keysym >= 'a' && keysym <= 'z' ? Qt::Key_A + (keysym - 'a') : keysym < 0x100 ? keysym : 0;
    QKeyEvent press(QEvent::KeyPress, key, mods, static_cast<quint32>(scan), static_cast<quint32>(keysym), state, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, static_cast<quint32>(scan), static_cast<quint32>(keysym), state, text);
    QApplication::sendEvent(to, &release);
  }
  // The font text of internal codes.
  static std::string Font(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s += static_cast<char>(fontout(c));
    return s;
  }

  std::vector<MessageBoxRequest> boxes;

 private:
  bool had_lang_ = false;
  std::string old_lang_;
};

TEST_F(KeyboardTest, TheSessionWindowGetsTheAplCharactersOfTheStandardMap) {
  Set("unified_keyboard: False");
  TAPLSessionWin* w = MakeSession();
  Press(w->Contents, 38, 'a', 0, "a");           // A
  Press(w->Contents, 38, 'a', kXShift, "A");     // ⍺
  Press(w->Contents, 38, 'a', kXMod1, "a");      // a
  Press(w->Contents, 15, '6', kXShift, "^");     // ≥
  Press(w->Contents, 27, 'r', kXShift, "R");     // ⍴
  Press(w->Contents, 26, 'e', kXShift | kXMod5, "E");  // ⍷
  EXPECT_EQ(w->Contents->Text(), Font({0x61, 0x41, 0xE1, 0x5E, 0x52, 0xA9}));
}

TEST_F(KeyboardTest, TheUnifiedMapGivesSmallLettersAndAplSymbolsWithAlt) {
  TAPLSessionWin* w = MakeSession();
  Press(w->Contents, 38, 'a', 0, "a");
  Press(w->Contents, 38, 'a', kXShift, "A");
  Press(w->Contents, 38, 'a', kXMod1, "a");
  Press(w->Contents, 48, '\'', kXMod5, "'");     // ⍕
  EXPECT_EQ(w->Contents->Text(), Font({0xE1, 0x61, 0x41, 0x19}));
}

TEST_F(KeyboardTest, UntranslatedPressesKeepTheirOwnText) {
  TAPLSessionWin* w = MakeSession();
  Press(w->Contents, 38, 'a', kXControl, "\x01");  // Control: no APL, no text
  Set("apl_keyboard: False");
  Press(w->Contents, 38, 'a', kXShift, "A");       // APL keyboard off
  Set("apl_keyboard: True");
  QTest::keyClick(w->Contents, Qt::Key_B);          // no native keysym
  EXPECT_EQ(w->Contents->Text(), "Ab");
}

// The APL windows' widgets type APL, those of the standard dialogs and of
// any other window the keys' own characters.
TEST_F(KeyboardTest, AplWindowsTypeAplAndTheStandardDialogsTheKeys) {
  Set("unified_keyboard: False");
  TAPLSessionWin* session = MakeSession();
  QLineEdit in_session(session);  // a field of an APL window
  TAPLFindDialog find;            // the session manager's own dialogs hold APL text
  QWidget wi_form;                // a ⎕WI window's form
  mark_apl_keyboard_window(&wi_form);
  QLineEdit in_form(&wi_form);
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  QFontDialog fonts;
  fonts.setOption(QFontDialog::DontUseNativeDialog);
  QInputDialog input;
  input.setInputMode(QInputDialog::TextInput);
  QLineEdit plain;  // a window of no kind
  // A dialog's first field that takes typing.
  auto field = [](QWidget* d, const char* name = nullptr) -> QLineEdit* {
    for (QLineEdit* e : d->findChildren<QLineEdit*>())
      if (!e->isReadOnly() && (!name || e->objectName() == name)) return e;
    return nullptr;
  };
  struct Case {
    const char* what;
    QLineEdit* edit;
    QString typed;
  } cases[] = {
      {"session window", &in_session, QString::fromUtf8("⍺∘←")},
      {"find dialog", field(&find), QString::fromUtf8("⍺∘←")},
      {"⎕WI form", &in_form, QString::fromUtf8("⍺∘←")},
      {"file dialog", field(&files, "fileNameEdit"), "AJ["},
      {"font dialog", field(&fonts), "AJ["},
      {"input dialog", field(&input), "AJ["},
      {"other window", &plain, "AJ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.edit, nullptr);
    c.edit->setValidator(nullptr);  // the font dialog's size field takes digits alone
    c.edit->clear();
    Press(c.edit, 38, 'a', kXShift, "A");
    Press(c.edit, 44, 'j', kXShift, "J");
    Press(c.edit, 34, '[', 0, "[");
    EXPECT_EQ(c.edit->text(), c.typed);
  }
}

// Every key of a US keyboard, plain and shifted, under either map, in
// every text field of each standard dialog: the text is the keys' own.
TEST_F(KeyboardTest, EveryKeyTypesItselfInEveryFieldOfTheStandardDialogs) {
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) {
    bool shift = false;
    if (testing_support::us_key_code(static_cast<char>(c), &shift) != 0) all += static_cast<char>(c);
  }
  ASSERT_EQ(all.size(), 95u);
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  QFontDialog fonts;
  fonts.setOption(QFontDialog::DontUseNativeDialog);
  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  QInputDialog input;
  TFileDialog wi_files(nullptr, true, 0);
  QDialog* dialogs[] = {&files, &fonts, &colours, &input, &wi_files};
  int fields = 0;
  for (const char* map : {"unified_keyboard: False", "unified_keyboard: True"}) {
    Set(map);
    for (QDialog* d : dialogs)
      for (QLineEdit* edit : d->findChildren<QLineEdit*>()) {
        // Fields that take no typing, and a spin box's, which keeps its number.
        if (edit->isReadOnly() || qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) continue;
        SCOPED_TRACE(std::string(map) + " " + d->metaObject()->className() + " " + edit->objectName().toStdString());
        edit->setValidator(nullptr);  // the colour dialog's fields take digits alone
        edit->setMaxLength(32767);
        edit->clear();
        testing_support::type_x_keys(edit, all);
        EXPECT_EQ(edit->text().toStdString(), all);
        ++fields;
      }
  }
  EXPECT_GE(fields, 2 * 4);
}

TEST_F(KeyboardTest, AKeyThatTypesAplIsNoShortcut) {
  QWidget plain;  // a widget of an APL window that claims no key of its own
  mark_apl_keyboard_window(&plain);
  QWidget other;  // one of a window of no kind: Alt+letter stays its shortcut
  auto override_of = [](QWidget* to, int keysym, unsigned state, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::ShortcutOverride, Qt::Key_A, mods, 38, static_cast<quint32>(keysym), state, "a");
    e.ignore();
    QApplication::sendEvent(to, &e);
    return e.isAccepted();
  };
  EXPECT_TRUE(override_of(&plain, 'a', kXMod1, Qt::AltModifier));  // unified Alt+a: ⍺
  EXPECT_FALSE(override_of(&other, 'a', kXMod1, Qt::AltModifier));
  EXPECT_FALSE(override_of(&plain, 'a', kXControl, Qt::ControlModifier));
  Set("apl_keyboard: False");
  EXPECT_FALSE(override_of(&plain, 'a', kXMod1, Qt::AltModifier));
}

TEST_F(KeyboardTest, AShiftedKeysymFromXIsLookedUpByItsUnshiftedKey) {
  Set("unified_keyboard: False");
  TAPLSessionWin* w = MakeSession();
  // X sends the shifted keysym: A for the a key, ! for the 1 key.
  Press(w->Contents, 38, 'A', kXShift, "A");
  Press(w->Contents, 10, '!', kXShift, "!");
  // A key seen unshifted once is known by its key code from then on, even
  // when its shifted keysym is none that could be folded back.
  Press(w->Contents, 60, '.', 0, ".");
  Press(w->Contents, 60, 0xB7, kXShift, QString(QChar(0xB7)));
  EXPECT_EQ(w->Contents->Text(), Font({0x41, 0x21, 0x2E, 0x3E}));
}

TEST_F(KeyboardTest, TheXMapNamesTheUnshiftedKeysymOfEachKeyCode) {
  // Key codes whose unshifted keysym is a shifted symbol of a US keyboard
  // (@ and | at level one, as on Japanese or custom layouts), pressed with
  // Shift and Shift+Alt before ever being pressed alone: the records of @
  // and | count, not those of 2 and \.
  XKeyboardLookup fake;
  fake.unshifted = [](int keycode) { return keycode == 34 ? '@' : keycode == 51 ? '|' : 0; };
  set_x_keyboard_lookup_for_test(fake);
  struct Restore {
    ~Restore() { set_x_keyboard_lookup_for_test({}); }
  } restore;
  TAPLSessionWin* w = MakeSession();
  Press(w->Contents, 34, '`', kXShift, "`");                  // @ record, Shift: ÷
  Press(w->Contents, 34, '`', kXShift | kXMod1, "`");         // @ record, Shift+Alt: none, the key's own `
  Press(w->Contents, 51, '\\', kXShift | kXMod1, "\\");       // | record, Shift+Alt: none, the key's own \ .
  Press(w->Contents, 51, '\\', kXMod1, "\\");                 // | record, Alt: ⍞
  EXPECT_EQ(w->Contents->Text(), Font({0x2B, 0xA6, 0x3F, 0x1D}));
}

TEST_F(KeyboardTest, AGermanTypistGetsTheUkKeysAtTheSamePlaces) {
  SetLang("de_DE.UTF-8");
  Set("unified_keyboard: False");
  TAPLSessionWin* w = MakeSession();
  Press(w->Contents, 20, 0xDF, 0, QString(QChar(0xDF)));     // ß: UK minus, +
  Press(w->Contents, 21, 0xFE51, 0, QString());              // dead acute: UK equals, ×
  Press(w->Contents, 52, 'y', kXShift, "Y");                 // letters stay: ↑
  EXPECT_EQ(w->Contents->Text(), Font({0x2D, 0x3D, 0x59}));
}

class KeymapWindowTest : public KeyboardTest {
 protected:
  TAPLKeymapWin* Open(TAPLSessionWin* session) {
    install_keymap_window_maker(session->owner_shell);
    session->owner_shell->ShowKeymapWindow();
    auto* k = dynamic_cast<TAPLKeymapWin*>(session->owner_shell->keymap_window);
    if (k) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(k));
    }
    return k;
  }
  static const TAPLKeymapWin::KeyFace* Face(TAPLKeymapWin* k, int keysym) {
    for (const auto& f : k->faces)
      if (f.keysym == keysym && !f.rect.isEmpty()) return &f;
    return nullptr;
  }
};

TEST_F(KeymapWindowTest, ShowsTheCurrentMapAndFollowsItsChange) {
  Set("unified_keyboard: False");
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(k->window_kind, kind_keyboard);
  EXPECT_EQ(k->layout_name, "English (UK)");
  EXPECT_EQ(k->GetWindowTitle(), "Keyboard Layout - Standard (classic) APL");
  const auto* a = Face(k, 'a');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->chars[0], 0x61);
  EXPECT_EQ(a->chars[1], 0x41);
  EXPECT_EQ(a->chars[2], 0xE1);
  EXPECT_EQ(a->chars[3], 0);
  ASSERT_NE(Face(k, 0xFF08), nullptr);  // BackSpace: no record, blank
  EXPECT_EQ(Face(k, 0xFF08)->chars[0], 0);
  k->UnifiedItem->trigger();
  EXPECT_EQ(k->GetWindowTitle(), "Keyboard Layout - Unified APL");
  EXPECT_EQ(Face(k, 'a')->chars[0], 0xE1);
  EXPECT_EQ(Face(k, 'a')->chars[2], 0x41);
  // The geometry: keys a unit wide, BackSpace four half-keys and the gaps.
  EXPECT_EQ(Face(k, 'q')->rect.height(), k->key_height);
  EXPECT_EQ(Face(k, 'q')->rect.width(), k->unit_width);
  EXPECT_EQ(Face(k, 0xFF08)->rect.width(), 2 * k->unit_width + 3);
  EXPECT_EQ(Face(k, 'w')->rect.left(), Face(k, 'q')->rect.right() + 4);
}

TEST_F(KeymapWindowTest, TheToolsMenuSwitchesTheAplKeyboardOffAndOn) {
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  k->ToggleAPLItem->trigger();
  EXPECT_FALSE(pref_flag("apl_keyboard"));
  EXPECT_EQ(k->GetWindowTitle(), "Keyboard Layout - Default non-APL");
  EXPECT_EQ(Face(k, 'a')->chars[0], 0xE1);  // the key's own a and A
  EXPECT_EQ(Face(k, 'a')->chars[1], 0x61);
  EXPECT_EQ(Face(k, 'a')->chars[2], 0);
  emit k->ToolsMenu->aboutToShow();
  EXPECT_EQ(k->ToggleAPLItem->text(), "Switch to APL &Keyboard");
  EXPECT_FALSE(k->LayoutMenu->menuAction()->isEnabled());
  k->ToggleAPLItem->trigger();
  EXPECT_TRUE(pref_flag("apl_keyboard"));
  EXPECT_EQ(k->GetWindowTitle(), "Keyboard Layout - Unified APL");
  EXPECT_EQ(Face(k, 'a')->chars[2], 0x41);
}

TEST_F(KeymapWindowTest, FontsAboveTwelvePointsMakeKeysAFifthLarger) {
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  for (const int size : {12, 14}) {
    k->SetKeyboardImageFont(size);
    k->CalcDimensions();
    const QFontMetrics fm(k->KeyboardImage->font());
    const int cx = fm.horizontalAdvance(QLatin1Char('M')), cy = fm.height();
    const int want_cx = size > 12 ? cx + cx / 5 : cx, want_cy = size > 12 ? cy + cy / 5 : cy;
    EXPECT_EQ(k->key_height, 2 * want_cy + 6) << size;
    EXPECT_EQ(k->unit_width, 2 * want_cx + 15) << size;
    EXPECT_EQ(Face(k, 'q')->rect.width(), k->unit_width) << size;
    EXPECT_GE(k->KeyboardImage->height(), Face(k, 0x20)->rect.bottom() + 8) << size;
  }
}

// The picture is laid out from (11, 11), keys 3 apart, each of the five
// rows ending with a move down by a key height and 3; it is as wide as its
// widest row and 8, and as high as the y after the last row with a key
// height and 8 more, which holds the base layout's name under the space
// bar. The window changes size by as much as its picture.
TEST_F(KeymapWindowTest, ThePictureHoldsFiveRowsAndAKeyHeightBelowThem) {
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->layout_name, "English (UK)");
  // The width codes of the UK rows: 0 a key, n > 0 n half-keys, -1 Return.
  const std::vector<std::vector<int>> uk_rows = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
      {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
      {4, 4, 14, 4, 4},
  };
  QSize before_picture, before_window;
  for (const int size : {6, 10, 13, 18}) {
    k->SetKeyboardImageFont(size);
    k->CalcDimensions();
    const int u = k->unit_width, h = k->key_height;
    int widest = 0;
    for (const auto& row : uk_rows) {
      int x = 11;
      for (const int code : row)
        x += (code == 0 ? u : code > 0 ? code * u / 2 + 3 * ((code - 1) / 2) : static_cast<int>(1.5 * u + 3.0)) + 3;
      widest = std::max(widest, x);
    }
    const int final_y = 11 + 5 * (h + 3);
    EXPECT_EQ(k->KeyboardImage->size(), QSize(widest + 8, final_y + h + 8)) << size;
    const auto* space = Face(k, 0x20);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->rect.top(), 11 + 4 * (h + 3)) << size;
    // The name's line, key height + 3 below the space bar's top, fits.
    EXPECT_LE(space->rect.top() + h + 3 + QFontMetrics(k->KeyboardImage->font()).height(), k->KeyboardImage->height())
        << size;
    const QSize picture = k->KeyboardImage->size(), window = k->size();
    if (before_picture.isValid()) {
      EXPECT_EQ(window - before_window, picture - before_picture) << size;
    }
    before_picture = picture;
    before_window = window;
  }
}

// With the APL keyboard off, each key shows what the X server's map gives
// for it: Shift on digits and punctuation, Alt (Mod2 where Mod1 gives the
// plain character) and Alt+Shift, each kept only when it differs; an
// accent key off the UK layout is found by its dead keysym; a key of no key
// code, and control characters, stay blank.
TEST_F(KeymapWindowTest, TheNonAplPictureShowsWhatTheXMapGives) {
  struct XKey {
    int keysym, keycode;
    int plain, shift, mod1, mod1_shift, mod2, mod2_shift;
  };
  const XKey x_keys[] = {
      {'1', 10, '1', '!', '1', '!', 0xB9, 0xA1},      // Mod1 as plain: Mod2 instead
      {';', 47, ';', ':', ';', ':', ';', ':'},        // Shift only
      {'a', 38, 'a', 'A', 0xE6, 0xC6, 'a', 'A'},      // Mod1 itself
      {'#', 51, '#', '~', '#', '~', '#', '#'},        // Alt+Shift like plain but unlike Shift
      {0xFF09, 23, '\t', '\t', '\t', '\t', '\t', '\t'},  // Tab: a control character
      {0xFE52, 34, 0, 0xB0, 0, 0xB0, 0, 0xB0},        // dead circumflex: nothing plain
  };
  const auto find = [&x_keys](auto match) -> const XKey* {
    for (const XKey& k : x_keys)
      if (match(k)) return &k;
    return nullptr;
  };
  XKeyboardLookup fake;
  fake.keycode = [find](int keysym) {
    const XKey* k = find([keysym](const XKey& x) { return x.keysym == keysym; });
    return k ? k->keycode : 0;
  };
  fake.character = [find](int keycode, unsigned state) {
    const XKey* k = find([keycode](const XKey& x) { return x.keycode == keycode; });
    if (!k) return 0;
    const bool shift = state & kXShift;
    if (state & kXMod1) return shift ? k->mod1_shift : k->mod1;
    if (state & kXMod2) return shift ? k->mod2_shift : k->mod2;
    return shift ? k->shift : k->plain;
  };
  set_x_keyboard_lookup_for_test(fake);
  struct Restore {
    ~Restore() { set_x_keyboard_lookup_for_test({}); }
  } restore;
  Set("apl_keyboard: False");
  const auto code = [](int unicode) { return unicode ? convert_from_unicode(static_cast<std::uint32_t>(unicode)) : 0; };
  const auto chars = [&code](int a, int b, int c, int d) {
    return std::vector<int>{code(a), code(b), code(c), code(d)};
  };
  const auto shown = [](const TAPLKeymapWin::KeyFace* f) {
    return f ? std::vector<int>{f->chars[0], f->chars[1], f->chars[2], f->chars[3]} : std::vector<int>{-1};
  };
  {
    TAPLSessionWin* s = MakeSession();
    TAPLKeymapWin* k = Open(s);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetWindowTitle(), "Keyboard Layout - Default non-APL");
    EXPECT_EQ(shown(Face(k, '1')), chars('1', '!', 0xB9, 0xA1));
    EXPECT_EQ(shown(Face(k, ';')), chars(';', ':', 0, 0));
    EXPECT_EQ(shown(Face(k, 'a')), chars('a', 'A', 0xE6, 0xC6));
    EXPECT_EQ(shown(Face(k, '#')), chars('#', '~', 0, '#'));
    EXPECT_EQ(shown(Face(k, 0xFF09)), chars(0, 0, 0, 0));
    EXPECT_EQ(shown(Face(k, 'q')), chars(0, 0, 0, 0));  // no key code
    k->close();
  }
  // German: the circumflex key is the dead circumflex of the X map.
  SetLang("de_DE.UTF-8");
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->layout_name, "German");
  EXPECT_EQ(shown(Face(k, '^')), chars(0, 0xB0, 0, 0));
  EXPECT_EQ(shown(Face(k, '1')), chars('1', '!', 0xB9, 0xA1));
}

TEST_F(KeymapWindowTest, AnUnknownLangIsReportedAndTheUsLayoutDrawn) {
  SetLang("xx_YY");
  TAPLSessionWin* s = MakeSession();
  TAPLKeymapWin* k = Open(s);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ZEMA Error");
  EXPECT_EQ(boxes[0].text.rfind("Keyboard layout from the LANG environment variable not recognized.", 0), 0u);
  EXPECT_EQ(k->layout_name, "US International");
  EXPECT_EQ(k->layout, keyboards[0].layout);
}

}  // namespace
}  // namespace keyboard_test
}  // namespace zema
