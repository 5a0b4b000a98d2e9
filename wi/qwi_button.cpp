/*
 * Wraps a QPushButton as a ⎕WI object. Captions pass from internal characters through the display
 * font to Unicode, and back the same way. Style 1 makes the button Qt's default button, while
 * style 2 is only remembered in cancel_. Color recolours just the caption through the palette.
 * Every other id falls through to QwiVisctrl.
 */
#include "wi/qwi_button.h"

#include <QColor>
#include <QPalette>
#include <QPushButton>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/value_forms.h"

namespace zema {

QString qwi_initial_caption(std::string_view internal_name) {
  // The name is cut to 255 bytes before conversion, so a longer name shows only its first 255
  // characters. Each byte goes through fontout before font_text_to_unicode reads the whole string.
  std::string caption(internal_name.substr(0, 255));
  for (char& c : caption) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  return font_text_to_unicode(caption);
}

int qwi_set_button_caption(QAbstractButton* control, const void* value) {
  char t[256];
  if (!value) return kDomainError;
  // t holds 255 characters plus the terminator. A failing read returns its code before setText, so
  // the caption stays as it was.
  if (const int rc = get_translated_text(value, t, 255)) return rc;
  if (control) control->setText(font_text_to_unicode(t));
  return 0;
}

int qwi_return_button_caption(QAbstractButton* control, void* result, int size) {
  // A null control reads back as an empty caption rather than failing.
  const std::string t = control ? unicode_to_font_text(control->text()) : std::string();
  return return_translated_text(result, t.c_str(), size);
}

// The low byte is red, the next green and the third blue, and the top byte is ignored. For
// example, 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor qwi_colour(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

QwiButton::QwiButton(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Button;
  auto* b = new QPushButton(HolderFor(parent));
  b->setText(qwi_initial_caption(name));
  ShowBuilt(b);
  // font_ is taken from the button after ShowBuilt and before SetControl registers it.
  font_ = b->font();
  SetControl(b);
  WatchControl();
}

void QwiButton::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::font, wi_id::aquaadjust}) flags.properties[std::size_t(id)] = 1;
}

void QwiButton::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiButton::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  if (auto* b = qobject_cast<QPushButton*>(control_))
    QObject::connect(b, &QPushButton::clicked, b, [this] {
      if (hooked(wi_event::onClick)) OnClickHandler();
    });
}

bool QwiButton::is_default() const {
  auto* b = qobject_cast<QPushButton*>(control_);
  return b && b->isDefault();
}

int QwiButton::GetProperty(int id, void* result, int size) {
  auto* b = qobject_cast<QPushButton*>(control_);
  switch (id) {
    case wi_id::caption: return qwi_return_button_caption(b, result, size);
    // isDefault is checked first, so the style reads 1 whenever Qt holds the button as default,
    // whatever cancel_ says.
    case wi_id::style: return return_integer_scalar(result, b && b->isDefault() ? 1 : cancel_ ? 2 : 0);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiButton::SetProperty(int id, const void* value) {
  auto* b = qobject_cast<QPushButton*>(control_);
  switch (id) {
    case wi_id::caption: return qwi_set_button_caption(b, value);
    case wi_id::style: {
      std::int32_t v;
      // The range is checked before anything changes, so 3 or −1 returns kDomainError with the
      // default and cancel flags untouched. Setting 1 clears cancel_, and setting 2 clears Qt's
      // default flag.
      if (!value || get_one_integer(value, &v) || v < 0 || v > 2) return kDomainError;
      if (b) b->setDefault(v == 1);
      cancel_ = v == 2;
      return 0;
    }
    case wi_id::color: {
      // Only the caption colour changes: the object's colours (what
      // `color` reads) stay as they are; the background is not used.
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      // kQwiColourKeep leaves the palette alone. Any other negative foreground restores the
      // button-text colour that a fresh QPalette gives.
      if (b && fg != kQwiColourKeep) {
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, fg < 0 ? QPalette().color(QPalette::ButtonText) : qwi_colour(fg));
        b->setPalette(pal);
      }
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
