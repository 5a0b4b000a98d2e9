// The keyboard window: its layout, key characters, geometry, painting and
// the Tools menu.
#include "host/build_profile.h"
#include "windows/keymap_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>
#include <cctype>

#include "host/charset.h"
#include "host/keymaps.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "windows/x_keyboard.h"

namespace zema {

namespace {

constexpr unsigned kCriticalIcon = 0x10;

// Stores the mode in the live settings (when there are any), then tells every window of every
// shell, following next_shell from the first, so each keyboard window rebuilds its characters. The
// Tools menu passes 1 for Standard, 2 for Unified, and 4 or 3 for the APL toggle.
void set_keyboard_mode(int mode) {
  if (Settings* s = live_settings()) s->set_keyboard_layout(mode);
  for (APLShell* shell = first_apl_shell(); shell; shell = shell->next_shell())
    shell->BroadcastMsg(kind_any, msg_keyboard_changed, 0, nullptr);
}

// A layout entry keeps its keysym in the low 16 bits and a signed width code in the high 16. For
// example, 0x00030041 gives width code 3 for keysym 0x41, and a high half of 0xFFFF gives -1, the
// L-shaped Return key.
int width_code(std::uint32_t entry) { return static_cast<std::int16_t>(entry >> 16); }
// Markers carry no key; SetupKeyChars gives them width code 0 and no characters.
bool is_marker(std::uint32_t entry) { return entry == kRowEnd || entry == kLayoutEnd; }

}  // namespace

// ---------------------------------------------------------------- picture

KeyboardPicture::KeyboardPicture(TAPLKeymapWin* owner) : QWidget(owner), owner_(owner) {
  setObjectName("KeyboardImage");
  setAutoFillBackground(true);
}

// Draws each key face as a rounded rectangle with up to four characters, one in each quarter. The
// space bar holds the colour legend and the base layout's name instead.
void KeyboardPicture::paintEvent(QPaintEvent*) {
  const TAPLKeymapWin& w = *owner_;
  // With no layout there are no faces to draw.
  if (!w.layout) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(font());
  // Quarters: plain black, Shift red, Alt green, Alt+Shift blue; the
  // modifiers held grey out what they do not give.
  QColor colours[4] = {Qt::black, QColor(0xFF, 0, 0), QColor(0, 0x80, 0), QColor(0, 0, 0xFF)};
  // The modifiers are read as held now; key presses, key releases and deactivation repaint, so the
  // greying follows them. Shift alone keeps quarter 1 (red), Alt alone keeps 2 and both keep 3;
  // the other three quarters, plain black included, turn grey.
  const Qt::KeyboardModifiers mods = QApplication::queryKeyboardModifiers();
  const bool shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
  const QColor grey(0xC0, 0xC0, 0xC0);
  if (shift || alt) {
    const int keep = shift && alt ? 3 : alt ? 2 : 1;
    for (int i = 0; i < 4; ++i)
      if (i != keep) colours[i] = grey;
  }
  // The quarters are plain at bottom left, Shift at top left, Alt at bottom right and Alt+Shift at
  // top right; each text's baseline adds the font's ascent.
  const QPoint offsets[4] = {QPoint(5, w.cy + 4), QPoint(5, 2), QPoint(w.cx + 10, w.cy + 4), QPoint(w.cx + 10, 2)};
  const QFontMetrics fm(font());
  p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  for (const TAPLKeymapWin::KeyFace& f : w.faces) {
    // Row markers (emptied by CalcDimensions) and the end marker have empty rectangles and are not
    // drawn.
    if (f.rect.isEmpty()) continue;
    p.setBrush(Qt::white);
    // The lower part starts half a unit to the right and is 2 * key_height + 3 tall, so it crosses
    // the 3-pixel gap into the next row; the united path gives one outline.
    if (f.width_code == -1) {
      // The L-shaped Return key: its own rectangle joined to one half a
      // unit further right reaching down through the next row.
      const QRect lower(f.rect.left() + w.unit_width / 2, f.rect.top(), f.rect.width() - w.unit_width / 2,
                        2 * w.key_height + 3);
      QPainterPath upper_path, lower_path;
      upper_path.addRoundedRect(f.rect, 3, 3);
      lower_path.addRoundedRect(lower, 3, 3);
      p.drawPath(upper_path.united(lower_path));
    } else {
      p.drawRoundedRect(f.rect, 3, 3);
    }
    // The Alt labels are right-aligned by measuring them with a trailing space as margin. The base
    // layout line is drawn one key height plus 3 below the space bar's top, in the strip that
    // CalcDimensions reserves under the last row.
    if (f.keysym == 0x20) {
      const QPoint o = f.rect.topLeft();
      p.setPen(colours[0]);
      p.drawText(o + offsets[0] + QPoint(0, fm.ascent()), QString::fromUtf8(build_profile().keymap_unshifted_legend));
      p.setPen(colours[1]);
      p.drawText(o + offsets[1] + QPoint(0, fm.ascent()), QStringLiteral("Shift+Key"));
      const int right = f.rect.right();
      p.setPen(colours[2]);
      p.drawText(QPoint(right - fm.horizontalAdvance(QStringLiteral("Alt+Key ")), o.y() + offsets[2].y() + fm.ascent()),
                 QStringLiteral("Alt+Key"));
      p.setPen(colours[3]);
      p.drawText(QPoint(right - fm.horizontalAdvance(QStringLiteral("Alt+Shift+Key ")), o.y() + offsets[3].y() + fm.ascent()),
                 QStringLiteral("Alt+Shift+Key"));
      p.setPen(Qt::black);
      const QString base = QStringLiteral("Base layout: %1").arg(QString::fromStdString(w.layout_name));
      p.drawText(QPoint(f.rect.center().x() - fm.horizontalAdvance(base) / 2, o.y() + w.key_height + 3 + fm.ascent()), base);
      // Outlines are drawn with the current pen, so the grey pen is restored before the next face.
      p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
      continue;
    }
    // A zero character leaves its quarter blank.
    for (int i = 0; i < 4; ++i) {
      if (!f.chars[i]) continue;
      p.setPen(colours[i]);
      p.drawText(f.rect.topLeft() + offsets[i] + QPoint(0, fm.ascent()), QString(QChar(convert_to_unicode(f.chars[i]))));
    }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
  }
}

// ---------------------------------------------------------------- window

TAPLKeymapWin::TAPLKeymapWin(QWidget* owner) : TAPLShellWindow(owner) {
  setObjectName("APLKeymapWin");
  window_kind = kind_keyboard;
  SetTitleDrawMode(false);
  // The picture is not resized by the scroll area; it keeps the fixed size CalcDimensions gives
  // it, and scroll bars appear when the window is smaller.
  KeyboardImage = new KeyboardPicture(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(KeyboardImage);
  scroll->setWidgetResizable(false);
  setCentralWidget(scroll);

  ToolsMenu = new QMenu(QStringLiteral("&Tools"), this);
  menuBar()->insertMenu(menuBar()->actions().value(0), ToolsMenu);
  FontSizeMenu = ToolsMenu->addMenu(QStringLiteral("&Font Size"));
  FontSizeMenu->menuAction()->setStatusTip(QStringLiteral("Choose the font for the current window"));
  auto* sizes = new QActionGroup(this);
  // The menu lists nominal sizes, converted to screen sizes when chosen. The group keeps one item
  // checked, and ToolsMenuShow resyncs it on each opening.
  for (const int size : {8, 9, 10, 11, 14, 16, 18}) {
    QAction* a = FontSizeMenu->addAction(QStringLiteral("%1 point").arg(size));
    a->setCheckable(true);
    a->setData(size);
    sizes->addAction(a);
    QObject::connect(a, &QAction::triggered, this, [this, size] {
      // The font is set before the geometry is recomputed, because the dimensions come from the
      // font's metrics; CalcDimensions may also resize the window.
      SetKeyboardImageFont(ScreenNominalToFontsize(size));
      CalcDimensions();
      KeyboardImage->update();
    });
  }
  // This text is only a placeholder; ToolsMenuShow replaces it according to the current setting.
  ToggleAPLItem = ToolsMenu->addAction(QStringLiteral("Switch to non-APL &Keyboard"));
  ToggleAPLItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  ToggleAPLItem->setStatusTip(QStringLiteral("Toggle between APL and non-APL keyboard layout"));
  QObject::connect(ToggleAPLItem, &QAction::triggered, this,
                   [] { set_keyboard_mode(pref_flag("apl_keyboard") ? 4 : 3); });
  LayoutMenu = ToolsMenu->addMenu(QStringLiteral("&APL Keyboard Layout"));
  LayoutMenu->menuAction()->setStatusTip(QStringLiteral("Select the keyboard layout"));
  auto* maps = new QActionGroup(this);
  StandardItem = LayoutMenu->addAction(QStringLiteral("&Standard (classic) APL"));
  StandardItem->setStatusTip(QStringLiteral("Classic APL keyboard layout"));
  UnifiedItem = LayoutMenu->addAction(QStringLiteral("&Unified APL"));
  UnifiedItem->setStatusTip(QStringLiteral("Unified APL layout"));
  for (QAction* a : {StandardItem, UnifiedItem}) {
    a->setCheckable(true);
    maps->addAction(a);
  }
  QObject::connect(StandardItem, &QAction::triggered, this, [] { set_keyboard_mode(1); });
  QObject::connect(UnifiedItem, &QAction::triggered, this, [] { set_keyboard_mode(2); });
  // The settings can change elsewhere (for example Control+N through the key hook), so the item
  // texts and check marks are rebuilt at every opening.
  QObject::connect(ToolsMenu, &QMenu::aboutToShow, this, [this] { ToolsMenuShow(); });
  // A build profile without the Tools menu shows none.
  ToolsMenu->menuAction()->setVisible(build_profile().has_keymap_tools_menu);
  // Called once here so that the items are right before the menu is first opened.
  ToolsMenuShow();

  // The order matters. SetupKeyChars needs the layout. CalcDimensions only lays out the faces that
  // SetupKeyChars made, and it measures the font set just before it. The 10 is a screen size
  // passed directly, not a nominal one.
  ChooseKeyboardLayout();
  SetupKeyChars();
  SetKeyboardImageFont(10);
  CalcDimensions();
}

void TAPLKeymapWin::ToolsMenuShow() {
  const bool apl = pref_flag("apl_keyboard");
  ToggleAPLItem->setText(apl ? QStringLiteral("Switch to Non-APL &Keyboard") : QStringLiteral("Switch to APL &Keyboard"));
  LayoutMenu->menuAction()->setEnabled(apl);
  const bool unified = pref_flag("unified_keyboard");
  UnifiedItem->setChecked(unified);
  StandardItem->setChecked(!unified);
  // Only the item whose nominal size matches the current screen size is checked; when none
  // matches, no item is checked.
  const int nominal = ScreenFontsizeToNominal(image_font_size);
  for (QAction* a : FontSizeMenu->actions()) a->setChecked(a->data().toInt() == nominal);
}

// A keyboard change rebuilds the characters only, keeping the geometry. Message 104 takes the
// picture's font size from apl_text_font's point size and lays the keys out again. Any other
// message goes to the base class.
void TAPLKeymapWin::AcceptMsg(int msg, int arg, void* ptr) {
  if (msg == msg_keyboard_changed) {
    SetupKeyChars();
    KeyboardImage->update();
    return;
  }
  if (msg == 104) {
    SetKeyboardImageFont(apl_text_font().pointSize());
    CalcDimensions();
    update();
    return;
  }
  TAPLShellWindow::AcceptMsg(msg, arg, ptr);
}

// Row 0 is treated as the unrecognized case: its layout is still used, and the error box is shown
// as well.
void TAPLKeymapWin::ChooseKeyboardLayout() {
  const int row = index_keyboard_list();
  layout = keyboards[row].layout;
  layout_name = keyboards[row].name;
  if (row == 0)
    ShowMessageBox(
        "Keyboard layout from the LANG environment variable not recognized.\r\nKey positions on the APL keyboard map may "
        "not be correct.",
        "ZEMA Error", kCriticalIcon);
}

// Builds one face per layout entry, row markers included, so that face i matches layout[i];
// CalcDimensions relies on this. Rectangles are carried over by index, so on the first call they
// stay empty until CalcDimensions runs.
void TAPLKeymapWin::SetupKeyChars() {
  if (!layout) return;
  const bool apl = pref_flag("apl_keyboard");
  const bool unified = pref_flag("unified_keyboard");
  // The X lookup is used only in non-APL mode; in APL mode it stays empty.
  const XKeyboardLookup x = apl ? XKeyboardLookup{} : x_keyboard_lookup();
  SetWindowTitle(!apl      ? "Keyboard Layout - Default non-APL"
                 : unified ? "Keyboard Layout - Unified APL"
                           : "Keyboard Layout - Standard (classic) APL");
  // The geometry stays; only the characters change.
  const std::vector<KeyFace> old = std::move(faces);
  faces.clear();
  for (int i = 0; layout[i] != kLayoutEnd; ++i) {
    KeyFace f;
    if (static_cast<std::size_t>(i) < old.size()) f.rect = old[static_cast<std::size_t>(i)].rect;
    f.keysym = static_cast<int>(layout[i] & 0xFFFF);
    f.width_code = is_marker(layout[i]) ? 0 : width_code(layout[i]);
    if (!is_marker(layout[i])) {
      if (apl) {
        // A key that the chosen map does not list keeps all four characters at zero.
        if (const KeyMapRecord* r = find_key_record(unified ? uni_key_map : std_key_map, map_foreign_keysym_to_uk(f.keysym))) {
          f.chars[0] = static_cast<std::uint8_t>(r->plain);
          f.chars[1] = static_cast<std::uint8_t>(r->shift);
          f.chars[2] = static_cast<std::uint8_t>(r->alt);
          f.chars[3] = static_cast<std::uint8_t>(r->shift_alt);
        }
      } else if (f.keysym >= 0x20 && x.keycode) {
        NonAplKeyChars(f, x);
      } else if (f.keysym > 0x20 && f.keysym < 0x100) {
        // Without an X display: the key's own character, and the capital of
        // a letter with Shift.
        f.chars[0] = convert_from_unicode(static_cast<std::uint32_t>(f.keysym));
        if (std::islower(f.keysym)) f.chars[1] = convert_from_unicode(static_cast<std::uint32_t>(std::toupper(f.keysym)));
      }
    }
    faces.push_back(f);
  }
  // A default face, with an empty rectangle, ends the list.
  faces.push_back(KeyFace{});  // the end marker
}

// Finds an X key code for the face's keysym and reads the characters that key gives under four
// modifier states.
void TAPLKeymapWin::NonAplKeyChars(KeyFace& f, const XKeyboardLookup& x) {
  int keysym = f.keysym;
  // Off the UK and US English layouts an accent key is a dead key.
  const int row = national_layout();
  // On layouts other than rows 1 and 2, an accent keysym is replaced by the matching X dead-key
  // keysym, for example 0x5E becomes 0xFE52.
  if (row != 1 && row != 2) {
    switch (keysym) {
      case 0xA8: keysym = 0xFE57; break;
      case 0x5E: keysym = 0xFE52; break;
      case 0x60: keysym = 0xFE50; break;
      case 0x7E: keysym = 0xFE53; break;
      case 0xB4: keysym = 0xFE51; break;
      case 0xB8: keysym = 0xFE5B; break;
      default: break;
    }
  }
  int keycode = x.keycode(keysym);
  // When no key gives the dead keysym, the face's own keysym is tried; when neither has a key, the
  // face stays blank.
  if (keycode == 0) keycode = x.keycode(f.keysym);
  if (keycode == 0) return;
  const int plain = x.character(keycode, 0);
  const int shift = x.character(keycode, kXShift);
  // Alt is tried as Mod1 first, then as Mod2 when Mod1 gives the plain character. Shift+Alt uses
  // whichever Alt state was chosen.
  unsigned alt_state = kXMod1;
  int alt = x.character(keycode, alt_state);
  if (alt == plain) {
    alt_state = kXMod2;
    alt = x.character(keycode, alt_state);
  }
  const int shift_alt = x.character(keycode, alt_state | kXShift);
  // A control character (Tab, Return) has no picture.
  const auto face = [](int c) -> std::uint8_t {
    return c < 0x20 || c == 0x7F ? 0 : convert_from_unicode(static_cast<std::uint32_t>(c));
  };
  f.chars[0] = face(plain);
  // A quarter that repeats the plain character (or, for Shift+Alt, the Shift character) is left
  // blank. For example, if a key gives '1', '!' and '1' with Alt, the Alt quarter is empty.
  if (shift != plain) f.chars[1] = face(shift);
  if (alt != plain) f.chars[2] = face(alt);
  if (shift_alt != shift) f.chars[3] = face(shift_alt);
}

// The stored size is in screen points; ToolsMenuShow and CalcDimensions read it. The point size is
// clamped to at least 1.
void TAPLKeymapWin::SetKeyboardImageFont(int size) {
  image_font_size = size;
  QFont f = apl_dialog_font();
  f.setPointSize(std::max(1, size));
  KeyboardImage->setFont(f);
}

// The cell size comes from the advance of 'M' and the line height, each enlarged by a fifth above
// 12 points. For example, cx = 8 and cy = 15 give key_height 36 and unit_width 31.
void TAPLKeymapWin::CalcDimensions() {
  if (!layout) return;
  const QFontMetrics fm(KeyboardImage->font());
  cx = fm.horizontalAdvance(QLatin1Char('M'));
  cy = fm.height();
  if (image_font_size > 12) {
    cx += cx / 5;
    cy += cy / 5;
  }
  key_height = 2 * cy + 6;
  unit_width = 2 * cx + 15;
  int x = 11, y = 11, widest = 0;
  // The loop also stops at the end of faces, so a layout without faces built yet is only partly
  // laid out.
  for (int i = 0; i < static_cast<int>(faces.size()) && layout[i] != kLayoutEnd; ++i) {
    KeyFace& f = faces[static_cast<std::size_t>(i)];
    // A row marker records the row's width; the next row starts 3 pixels below, at x = 11.
    if (layout[i] == kRowEnd) {
      widest = std::max(widest, x);
      x = 11;
      y += key_height + 3;
      f.rect = QRect();
      continue;
    }
    const int code = f.width_code;
    int width = unit_width;
    // Width code n counts half units, plus a 3-pixel gap for each further pair of halves. With
    // unit_width 31, code 4 gives 62 + 3 = 65 (two keys and a gap), and code -1 gives int(49.5) =
    // 49.
    if (code > 0) width = code * unit_width / 2 + 3 * ((code - 1) / 2);
    if (code == -1) width = static_cast<int>(1.5 * unit_width + 3.0);
    f.rect = QRect(x, y, width, key_height);
    x += width + 3;
  }
  // y is below the last row's marker, where the name of the base layout
  // is written; a key height and 8 more hold it.
  const QSize picture(widest + 8, y + key_height + 8);
  const QSize old = KeyboardImage->size();
  KeyboardImage->setFixedSize(picture);
  // The window grows or shrinks with its picture.
  if (old != picture) resize(picture.width() + 8, picture.height() + menuBar()->sizeHint().height() + 8);
}

// Repaints so the greyed quarters follow the modifiers held.
void TAPLKeymapWin::keyPressEvent(QKeyEvent* e) {
  KeyboardImage->update();
  TAPLShellWindow::keyPressEvent(e);
}

void TAPLKeymapWin::keyReleaseEvent(QKeyEvent* e) {
  KeyboardImage->update();
  TAPLShellWindow::keyReleaseEvent(e);
}

// When the window loses activation, its key releases go elsewhere, so it repaints to drop the
// greying.
void TAPLKeymapWin::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) KeyboardImage->update();
  TAPLShellWindow::changeEvent(e);
}

// The shell makes its keyboard window through make_single_window of this class.
void install_keymap_window_maker(APLShell* shell) { shell->make_keymap_window = make_single_window<TAPLKeymapWin>; }

}  // namespace zema
