// TAPLKeymapWin: the keyboard window. A picture of the user's keyboard
// (the national layout LANG names) with the characters each key gives,
// plain, with Shift, with Alt and with Alt+Shift, from the current APL
// keyboard map; its Tools menu switches the APL keyboard on and off,
// between the standard and unified maps, and sets the picture's font size.
// GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "windows/shell_window.h"

class QActionGroup;

namespace zema {

class TAPLKeymapWin;
struct XKeyboardLookup;

// The paint box of the keyboard window: draws its window's keys.
class KeyboardPicture : public QWidget {
 public:
  explicit KeyboardPicture(TAPLKeymapWin* owner);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  TAPLKeymapWin* owner_;
};

class TAPLKeymapWin : public TAPLShellWindow {
 public:
  // Kind kind_keyboard, title shown; the layout from LANG
  // (ChooseKeyboardLayout), the characters (SetupKeyChars), the picture
  // font at 10 points and the geometry (CalcDimensions). Owned by `owner`.
  explicit TAPLKeymapWin(QWidget* owner = nullptr);

  // 103 (keyboard changed): SetupKeyChars and repaint; 104 (font changed):
  // the picture font at the APL text font's size, CalcDimensions, repaint;
  // every other message goes to the base.
  void AcceptMsg(int msg, int arg, void* ptr) override;

  // Takes the layout of index_keyboard_list() and its display name. An
  // unrecognised LANG (row 0) is reported ("ZEMA Error", critical) and the
  // US International layout is drawn.
  void ChooseKeyboardLayout();
  // Clears the characters and sets the title by the keyboard settings; with
  // the APL keyboard on, every key takes the plain, Shift, Alt and
  // Alt+Shift codes of the current map's record for its UK keysym
  // (map_foreign_keysym_to_uk), none when no record; with it off, what
  // the X server's map gives (NonAplKeyChars), or off an X display the
  // key's own character plain and a letter's capital with Shift.
  void SetupKeyChars();
  // Key rectangles from the picture font's "M" (a fifth larger above 12
  // points); resizes the picture and the window to hold them.
  void CalcDimensions();
  // The picture font: the APL dialog font at `size` points.
  void SetKeyboardImageFont(int size);

  // The layout table in use and its name ("Unknown layout" until chosen).
  const std::uint32_t* layout = nullptr;
  std::string layout_name = "Unknown layout";
  int image_font_size = 10;
  // Per layout entry: internal codes plain, Shift, Alt, Alt+Shift (0 none)
  // and the key's rectangle (empty for row markers).
  struct KeyFace {
    std::uint8_t chars[4] = {};
    QRect rect;
    int keysym = 0;
    int width_code = 0;
  };
  std::vector<KeyFace> faces;
  int key_height = 0, unit_width = 0, cx = 0, cy = 0;

  // The non-APL characters of key `f` from the X map `x`: the key code of
  // its keysym (an accent as its dead keysym off the UK and US English
  // layouts; else the keysym itself), pressed plain, with Shift, with Mod1
  // (Mod2 when Mod1 gives the plain character) and with that and Shift;
  // Shift, Alt kept when unlike plain, Alt+Shift when unlike Shift, control
  // characters dropped. No key code leaves the key blank.
  void NonAplKeyChars(KeyFace& f, const XKeyboardLookup& x);


  KeyboardPicture* KeyboardImage = nullptr;
  QMenu* ToolsMenu = nullptr;
  QMenu* FontSizeMenu = nullptr;
  QAction* ToggleAPLItem = nullptr;
  QMenu* LayoutMenu = nullptr;
  QAction* StandardItem = nullptr;
  QAction* UnifiedItem = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void ToolsMenuShow();
};

// Installs the keyboard window's maker on `shell` (make_keymap_window).
void install_keymap_window_maker(APLShell* shell);

}  // namespace zema
