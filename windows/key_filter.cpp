// The APL key filter on the application's key events.
#include "windows/key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/keymaps.h"
#include "host/services.h"
#include "host/settings.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "windows/x_keyboard.h"

namespace zema {

namespace {

// The property that marks an APL window.
constexpr char kAplKeyboardWindow[] = "zema_apl_keyboard";

// The raw byte of the press whose translation is being sent, -1 when none.
int resent_raw = -1;

QPointer<AplKeyFilter>& installed_filter() {
  static QPointer<AplKeyFilter> filter;
  return filter;
}

// The keyboard options as the live settings hold them now.
KeyOptions live_key_options() {
  KeyOptions options;
  options.apl_keyboard = pref_flag("apl_keyboard");
  options.unified = pref_flag("unified_keyboard");
  options.alt_key_for_syms = pref_flag("alt_key_for_syms");
  return options;
}

// Shifted characters of the top rows and their keys' own characters.
constexpr char kUsShifted[] = "~`!1@2#3$4%5^6&7*8(9)0_-+={[}]|\\:;\"'<,>.?/";
constexpr char kUkShifted[] = "\xAC`!1\"2\xA3" "3$4%5^6&7*8(9)0_-+={[}]~#|\\:;@'<,>.?/";

int unshift_from(const char* pairs, int keysym) {
  for (const char* p = pairs; p[0] && p[1]; p += 2)
    if (static_cast<unsigned char>(p[0]) == keysym) return static_cast<unsigned char>(p[1]);
  return keysym;
}

// The ⎕PFKEY number (1-45) of a function key press, 0 for any other key.
int function_key_number(const QKeyEvent* k) {
  if (k->key() < Qt::Key_F1 || k->key() > Qt::Key_F15) return 0;
  int index = k->key() - Qt::Key_F1;
  if (k->modifiers() & Qt::ShiftModifier) index += 15;
  if (k->modifiers() & Qt::ControlModifier) index += 30;
  return index < 45 ? index + 1 : 0;
}

bool is_toggle_key(const QKeyEvent* k) { return k->key() == Qt::Key_N && (k->modifiers() & Qt::ControlModifier); }

// The key press that types display-font character `c`.
QKeyEvent typed_key(unsigned char c, Qt::KeyboardModifiers modifiers) {
  switch (c & 0x7F) {
    case 8: return QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, modifiers, QStringLiteral("\b"));
    case 9: return QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, modifiers, QStringLiteral("\t"));
    case 10:
    case 13: return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
    case 27: return QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, modifiers, QStringLiteral("\x1b"));
    default: return QKeyEvent(QEvent::KeyPress, c, modifiers, font_text_to_unicode(std::string(1, static_cast<char>(c))));
  }
}

// The APL keyboard switched on or off, as the first shell's windows are told.
void toggle_apl_keyboard() {
  if (Settings* s = live_settings()) s->set_keyboard_layout(pref_flag("apl_keyboard") ? 4 : 3);
  if (APLShell* first = first_apl_shell()) first->BroadcastMsg(kind_any, msg_keyboard_changed, 0, nullptr);
}

}  // namespace

int AplKeyFilter::UnshiftedKeysym(int scan_code, int keysym, unsigned state) {
  const bool in_table = scan_code > 0 && scan_code < 256;
  if (in_table) {
    const XKeyboardLookup x = x_keyboard_lookup();
    if (x.unshifted) {
      if (const int unshifted = x.unshifted(scan_code)) return unshifted;
    }
  }
  if (!(state & (kXShift | kXLock | kXMod5))) {
    if (in_table && keysym < 0xF000) learned_[scan_code] = keysym;
    return keysym;
  }
  if (in_table && learned_[scan_code] != 0) return learned_[scan_code];
  if (keysym >= 'A' && keysym <= 'Z') return keysym + 0x20;
  if (keysym >= 0xC0 && keysym <= 0xDE && keysym != 0xD7) return keysym + 0x20;
  if (state & kXShift) {
    const int row = national_layout();
    if (row == 0 || row == 2) return unshift_from(kUsShifted, keysym);
    if (row == 1) return unshift_from(kUkShifted, keysym);
  }
  return keysym;
}

bool AplKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  const bool override = e->type() == QEvent::ShortcutOverride;
  if ((e->type() != QEvent::KeyPress && !override) || resending_) return false;
  // A key press reaches the window system's window first and then its
  // widget; it is translated on its way to the widget, and only there.
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (!widget || !apl_keyboard_applies(widget)) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  const int keysym = static_cast<int>(k->nativeVirtualKey());
  if (keysym == 0) return false;
  const int scan = static_cast<int>(k->nativeScanCode());
  const unsigned state = k->nativeModifiers();
  const KeyOptions options = live_key_options();
  if (override) {
    // A key that types an APL character is the widget's, not a shortcut's
    // (Alt+letter gives a symbol, not a menu).
    if (translate_keysym(UnshiftedKeysym(scan, keysym, state), state, options) == 0) return false;
    e->accept();
    return true;
  }
  const QString text = k->text();
  const std::uint8_t raw = text.size() == 1 && text[0].unicode() < 0x100 ? static_cast<std::uint8_t>(text[0].unicode()) : 0;
  const int code = translate_key_event(scan, UnshiftedKeysym(scan, keysym, state), raw, state, options);
  if (code == 0) return false;
  // The X state stays the event's own: the key's ⎕WI events report its
  // modifiers (wi/events.cpp).
  QKeyEvent apl(QEvent::KeyPress, k->key(), k->modifiers() & Qt::KeypadModifier, k->nativeScanCode(),
                k->nativeVirtualKey(), state, QString(QChar(convert_to_unicode(code))), k->isAutoRepeat(),
                static_cast<quint16>(k->count()));
  translated_key = 0;
  resending_ = true;
  resent_raw = raw;
  QApplication::sendEvent(watched, &apl);
  resent_raw = -1;
  resending_ = false;
  return true;
}

int resent_key_raw_byte() { return resent_raw; }

int released_key_apl_code(const QKeyEvent* k, const QWidget* widget) {
  AplKeyFilter* filter = installed_filter();
  if (!filter || k->type() != QEvent::KeyRelease || !widget || !apl_keyboard_applies(widget)) return 0;
  const int keysym = static_cast<int>(k->nativeVirtualKey());
  if (keysym == 0) return 0;
  const unsigned state = k->nativeModifiers();
  return translate_keysym(filter->UnshiftedKeysym(static_cast<int>(k->nativeScanCode()), keysym, state), state,
                          live_key_options());
}

void install_apl_key_filter() {
  QPointer<AplKeyFilter>& filter = installed_filter();
  if (filter || !qApp) return;
  filter = new AplKeyFilter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
}

void mark_apl_keyboard_window(QWidget* window) {
  if (window) window->setProperty(kAplKeyboardWindow, true);
}

bool apl_keyboard_applies(const QWidget* w) {
  const QWidget* top = w ? w->window() : nullptr;
  return top && top->property(kAplKeyboardWindow).toBool();
}

bool AppKeyHook::eventFilter(QObject* watched, QEvent* e) {
  const bool override = e->type() == QEvent::ShortcutOverride;
  if ((e->type() != QEvent::KeyPress && !override) || sending_) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  std::string text;
  if (const int n = function_key_number(k)) text = pf_key_text(n);
  if (!is_toggle_key(k) && text.empty()) return false;
  if (override) {
    e->accept();
    return true;
  }
  if (text.empty()) {
    toggle_apl_keyboard();
    return true;
  }
  // The receiver may go while a key is handled (Return can run a line
  // that closes its window): the rest is then dropped.
  const QPointer<QObject> receiver = watched;
  // Control chose the key; held on the typed keys it would make commands
  // of them (widgets type no text under Control, and Return would not
  // enter the line), so it is left off.
  const Qt::KeyboardModifiers modifiers = k->modifiers() & ~Qt::ControlModifier;
  sending_ = true;
  for (const char c : text) {
    if (!receiver) break;
    QKeyEvent typed = typed_key(static_cast<unsigned char>(c), modifiers);
    QApplication::sendEvent(receiver, &typed);
  }
  sending_ = false;
  return true;
}

void install_app_key_hook() {
  static QPointer<AppKeyHook> hook;
  if (hook || !qApp) return;
  hook = new AppKeyHook;
  hook->setParent(qApp);
  qApp->installEventFilter(hook);
}

}  // namespace zema
