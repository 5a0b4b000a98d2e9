/*
 * Implements the ToolButton object on top of TSpeedButton, a checkable QToolButton. The button's
 * checked state is its down state, and SetDown, SetGroup and LetOthersUp keep at most one button
 * of a group down among the siblings of one parent widget. The glyph is kept whole, with its image
 * count, and only its first slice is shown as the icon. QwiToolButton maps the value, style,
 * group, bitmap, imagecount, caption and color properties onto that widget and sends clicks to
 * onClick.
 */
#include "wi/qwi_toolbutton.h"

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

// ---- the speed button ----

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  SetLayout(0);
}

void TSpeedButton::SetDown(bool down) {
  // With group 0 every request is ignored, so a user's press (nextCheckState) never leaves the
  // button down.
  if (group_ == 0 || down == isChecked()) return;
  if (!down) {
    // Letting a grouped button up by hand needs allow_all_up; otherwise it stays down until
    // another button of its group goes down.
    if (allow_all_up) setChecked(false);
    return;
  }
  setChecked(true);
  // The button is checked first, so LetOthersUp sees it down and releases only the others.
  LetOthersUp();
}

void TSpeedButton::LetOthersUp() {
  // Only widgets of the same parent that are TSpeedButtons with an equal group are touched;
  // buttons elsewhere with the same group number are left alone.
  if (QWidget* p = parentWidget())
    for (QObject* sibling : p->children())
      if (auto* other = dynamic_cast<TSpeedButton*>(sibling); other && other != this && other->group_ == group_)
        other->setChecked(false);
}

void TSpeedButton::SetGroup(std::int32_t group) {
  group_ = group;
  // Joining a nonzero group while down keeps this button down and lets the group's previous down
  // button up.
  if (group == 0) setChecked(false);
  else if (isChecked()) LetOthersUp();
}

void TSpeedButton::SetGlyph(const QImage& glyph, int count) {
  glyph_ = glyph;
  glyph_count_ = count;
  if (glyph_.isNull()) {
    setIcon(QIcon());
    return;
  }
  // The images stand side by side; the first is the button's own.
  const int width = glyph_.width() / (count > 0 ? count : 1);
  // For example, a 64-pixel-wide image with count 4 shows its first 16 columns; an image narrower
  // than its count gives width 0 and is shown whole.
  const QImage first = glyph_.copy(0, 0, width > 0 ? width : glyph_.width(), glyph_.height());
  setIcon(QIcon(QPixmap::fromImage(first)));
  setIconSize(first.size());
}

void TSpeedButton::SetLayout(int layout) {
  // Only the low two bits are kept, so any integer maps to layouts 0 to 3.
  layout_ = layout & 3;
  // A tool button shows text below or beside its icon: "glyph right" is
  // "glyph left" mirrored; "glyph below" is painted here (paintEvent).
  setToolButtonStyle(layout_ < 2 ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
  setLayoutDirection(layout_ == 2 ? Qt::RightToLeft : Qt::LeftToRight);
  update();
}

void TSpeedButton::paintEvent(QPaintEvent* event) {
  // Only layout 1 is painted here; every other layout is left to the tool button.
  if (layout_ != 1) return QToolButton::paintEvent(event);
  QStylePainter painter(this);
  QStyleOptionToolButton opt;
  initStyleOption(&opt);
  const QIcon shown_icon = opt.icon;
  const QString caption = opt.text;
  // The icon and text are cleared so that the style draws only the button panel, with the caption
  // and glyph drawn by hand below.
  opt.icon = QIcon();
  opt.text.clear();
  opt.toolButtonStyle = Qt::ToolButtonIconOnly;
  painter.drawComplexControl(QStyle::CC_ToolButton, opt);
  const QRect area = rect().adjusted(2, 2, -2, -2);
  const int text_height = caption.isEmpty() ? 0 : fontMetrics().height();
  const QSize glyph_size = shown_icon.isNull() ? QSize(0, 0) : iconSize();
  // The 2-pixel gap is used only when there is both a caption and a glyph.
  const int gap = text_height && glyph_size.height() ? 2 : 0;
  // The block is centred vertically; for example, an area 40 high with a 14-pixel caption, a gap
  // of 2 and a 16-pixel glyph starts 4 pixels below the area's top.
  const int top = area.top() + (area.height() - text_height - gap - glyph_size.height()) / 2;
  if (text_height)
    painter.drawItemText(QRect(area.left(), top, area.width(), text_height), Qt::AlignCenter, palette(), isEnabled(),
                         caption, QPalette::ButtonText);
  if (!shown_icon.isNull()) {
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QRect at(area.left() + (area.width() - glyph_size.width()) / 2, top + text_height + gap, glyph_size.width(),
                   glyph_size.height());
    // The pixmap is asked for with the checked state, so an icon with separate On and Off images
    // shows the right one.
    painter.drawPixmap(at, shown_icon.pixmap(glyph_size, mode, isChecked() ? QIcon::On : QIcon::Off));
  }
}

// Clicks go through the group rules instead of plain toggling.
void TSpeedButton::nextCheckState() { SetDown(!isChecked()); }

// ---- ToolButton ----

QwiToolButton::QwiToolButton(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::ToolButton;
  auto* b = new TSpeedButton(HolderFor(parent));
  b->setText(qwi_initial_caption(name));
  ShowBuilt(b);
  // The widget's starting font is recorded as the object's font.
  font_ = b->font();
  SetControl(b);
  WatchControl();
}

QwiToolButton::~QwiToolButton() = default;

TSpeedButton* QwiToolButton::button() const { return dynamic_cast<TSpeedButton*>(control_); }

void QwiToolButton::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::style, wi_id::bitmap, wi_id::group, wi_id::value, wi_id::caption, wi_id::imagecount, wi_id::font})
    flags.properties[std::size_t(id)] = 1;
}

void QwiToolButton::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiToolButton::HookCallback(int event) { QwiVisbase::HookCallback(event); }

void QwiToolButton::HookStandardCallbacks() {
  QwiVisbase::HookStandardCallbacks();
  if (TSpeedButton* b = button())
    QObject::connect(b, &QToolButton::clicked, b, [this] {
      // Clicks are always connected, but they raise onClick only while onClick is hooked.
      if (hooked(wi_event::onClick)) OnClickHandler();
    });
}

int QwiToolButton::GetProperty(int id, void* result, int size) {
  TSpeedButton* b = button();
  if (!b) return QwiVisbase::GetProperty(id, result, size);
  switch (id) {
    case wi_id::value: return return_integer_scalar(result, b->down() ? 1 : 0);
    case wi_id::caption: return qwi_return_button_caption(b, result, size);
    case wi_id::style:
      // For example, layout 1, flat and transparent reads as 1 + 4 + 16 = 21.
      return return_integer_scalar(result, b->layout() + (b->autoRaise() ? 4 : 0) + (b->allow_all_up ? 8 : 0) +
                                               (b->transparent ? 16 : 0));
    case wi_id::group: return return_integer_scalar(result, b->group());
    case wi_id::bitmap: {
      QImage glyph = b->glyph();
      // The glyph is copied into a local because the converter takes a non-const pointer.
      return return_apl_data_from_bitmap(result, &glyph, size);
    }
    case wi_id::imagecount: return return_integer_scalar(result, b->glyph_count());
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiToolButton::SetProperty(int id, const void* value) {
  TSpeedButton* b = button();
  if (!b) return QwiVisbase::SetProperty(id, value);
  switch (id) {
    case wi_id::value: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      b->SetDown(v != 0);
      return 0;
    }
    case wi_id::caption: return qwi_set_button_caption(b, value);
    case wi_id::style: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // Each bit is applied on its own, so a write replaces all four style settings at once.
      b->SetLayout(v & 3);
      b->setAutoRaise((v & 4) != 0);
      b->allow_all_up = (v & 8) != 0;
      b->transparent = (v & 16) != 0;
      // A transparent button fills no background, so its parent shows through.
      b->setAutoFillBackground(!b->transparent);
      return 0;
    }
    case wi_id::group: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      b->SetGroup(v);
      return 0;
    }
    case wi_id::bitmap: {
      // The image converter answers a value of another rank (16) or type (12).
      if (!value) return kDomainError;
      QImage glyph;
      if (const int rc = get_bitmap_from_apl_data(&glyph, value)) return rc;
      // A new image keeps the current image count, and the icon is re-sliced from it.
      b->SetGlyph(glyph, b->glyph_count());
      return 0;
    }
    case wi_id::imagecount: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 1 || v > 4) return kDomainError;
      // The stored glyph is re-sliced with the new count, which changes which part of it is shown.
      b->SetGlyph(b->glyph(), v);
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      // Only the first colour is used; the background colour is read and ignored.
      if (fg != kQwiColourKeep) {
        QPalette pal = b->palette();
        pal.setColor(QPalette::ButtonText, fg < 0 ? QPalette().color(QPalette::ButtonText) : qwi_colour(fg));
        b->setPalette(pal);
      }
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

}  // namespace zema
