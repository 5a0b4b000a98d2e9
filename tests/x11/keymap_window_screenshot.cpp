// The keyboard window with the standard APL map on a UK layout, shown on a
// real X display (run under a virtual one by the test script), photographed
// from the screen and checked by its pixels: each quarter of a key shows
// its character in its colour (plain black, Shift red, Alt green,
// Alt+Shift blue), a quarter without a character and a key without a record
// stay blank, and different APL symbols look different; then, with the APL
// keyboard off, the keys show what the X server's map gives, digits and
// punctuation with their Shift characters. Writes the screenshots to the
// files named by its first and second arguments for a person to look at.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/keymaps.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/keymap_window.h"
#include "windows/shell_window.h"

namespace x11_keymap_window_screenshot {

using screenshot::check;
using screenshot::failures;

enum Ink { kBlack, kRed, kGreen, kBlue };

bool is_ink(QRgb p, Ink ink) {
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  switch (ink) {
    case kBlack: return r < 90 && g < 90 && b < 90;
    case kRed: return r > 150 && g < 110 && b < 110;
    case kGreen: return g > 80 && r < 90 && b < 90 && g > r + 40;
    case kBlue: return b > 150 && r < 110 && g < 110;
  }
  return false;
}

// Pixels of `ink` in the screen rectangle `r`, and their pattern.
struct Patch {
  int count = 0;
  std::vector<bool> bits;
};
Patch patch(const QImage& shot, const QRect& r, Ink ink) {
  Patch p;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const bool on = shot.rect().contains(x, y) && is_ink(shot.pixel(x, y), ink);
      p.count += on;
      p.bits.push_back(on);
    }
  return p;
}
int difference(const Patch& a, const Patch& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.bits.size() && i < b.bits.size(); ++i) n += a.bits[i] != b.bits[i];
  return n;
}

int screenshot_main(int argc, char** argv) {
  ::setenv("LANG", "en_GB.UTF-8", 1);
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  zema::set_message_box_hook([](const zema::MessageBoxRequest& r) {
    std::fprintf(stderr, "unexpected message: %s\n", r.text.c_str());
    ++failures;
    return 1;
  });
  zema::Settings settings;
  std::string error;
  settings.set_resource("*unified_keyboard: False", &error);
  zema::set_live_settings(&settings);
  zema::load_keymaps("en_GB.UTF-8", "", "", nullptr);

  auto* w = new zema::TAPLKeymapWin;
  w->SetKeyboardImageFont(zema::ScreenNominalToFontsize(18));
  w->CalcDimensions();
  w->move(10, 10);
  if (!screenshot::show_and_settle(w)) return 1;
  w->KeyboardImage->repaint();
  const QImage shot = screenshot::grab_screen(w, argc > 1 ? argv[1] : nullptr);

  auto face = [w](int keysym) -> const zema::TAPLKeymapWin::KeyFace* {
    for (const auto& f : w->faces)
      if (f.keysym == keysym && !f.rect.isEmpty()) return &f;
    return nullptr;
  };
  // The four quarters of a key on the screen: plain, Shift, Alt, Alt+Shift.
  auto quarter = [w](const zema::TAPLKeymapWin::KeyFace& f, int i) {
    const QRect r(w->KeyboardImage->mapToGlobal(f.rect.topLeft()), f.rect.size());
    const int half_x = w->cx + 8, half_y = w->cy + 3;
    const bool right = i >= 2, top = i == 1 || i == 3;
    return QRect(right ? r.left() + half_x : r.left() + 2, top ? r.top() + 2 : r.top() + half_y,
                 right ? r.width() - half_x - 2 : half_x - 2, top ? half_y - 2 : r.height() - half_y - 2);
  };
  const Ink inks[4] = {kBlack, kRed, kGreen, kBlue};
  const char* names[4] = {"plain", "Shift", "Alt", "Alt+Shift"};
  for (const int keysym : {0x61, 0x65, 0x69, 0x72, 0x77, 0x36, 0x2C, 0xFF08}) {
    const auto* f = face(keysym);
    check(f != nullptr, "key " + std::to_string(keysym) + " is drawn");
    if (!f) continue;
    for (int i = 0; i < 4; ++i) {
      const int count = patch(shot, quarter(*f, i), inks[i]).count;
      const std::string what = "key " + std::to_string(keysym) + " " + names[i];
      if (f->chars[i]) check(count >= 6, what + " shows its character (" + std::to_string(count) + " pixels)");
      else check(count == 0, what + " is blank (" + std::to_string(count) + " pixels)");
    }
  }
  // ⍺ ⍳ ⍴ ⍵ ∊ in red: no two alike.
  std::vector<Patch> symbols;
  for (const int keysym : {'a', 'i', 'r', 'w', 'e'}) symbols.push_back(patch(shot, quarter(*face(keysym), 1), kRed));
  for (std::size_t i = 0; i < symbols.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      check(difference(symbols[i], symbols[j]) >= 6, "Shift symbols " + std::to_string(i) + " and " + std::to_string(j) + " differ");
  // The non-APL picture: what the X server's own map gives, Shift on the
  // digits and punctuation too (red in the top-left quarter).
  settings.set_resource("*apl_keyboard: False", &error);
  w->SetupKeyChars();
  w->KeyboardImage->repaint();
  const QImage plain_shot = screenshot::grab_screen(w, argc > 2 ? argv[2] : nullptr);
  const struct {
    int keysym;
    char32_t shifted;
  } shifted_keys[] = {{'1', U'!'}, {'2', 0}, {'9', U'('}, {';', U':'}, {',', U'<'}, {'/', U'?'}, {'a', U'A'}};
  for (const auto& k : shifted_keys) {
    const auto* f = face(k.keysym);
    check(f != nullptr, "key " + std::to_string(k.keysym) + " is drawn without the APL map");
    if (!f) continue;
    if (k.shifted) check(f->chars[1] == zema::convert_from_unicode(k.shifted), "key " + std::to_string(k.keysym) + " has its Shift character");
    else check(f->chars[1] != 0, "key " + std::to_string(k.keysym) + " has a Shift character");
    const int count = patch(plain_shot, quarter(*f, 1), kRed).count;
    check(count >= 6, "key " + std::to_string(k.keysym) + " shows its Shift character (" + std::to_string(count) + " pixels)");
  }
  delete w;
  zema::set_live_settings(nullptr);
  if (failures == 0) std::printf("the screenshot shows the keys' characters in their colours\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_keymap_window_screenshot
