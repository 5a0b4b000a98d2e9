#include "wi/qwi_frame.h"

#include <QGroupBox>
#include <QPalette>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

constexpr int kFrameMaxCaption = 255;

QColor frame_rgb(std::int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

QwiFrame::QwiFrame(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Frame;
  auto* box = new QGroupBox(HolderFor(parent));
  box->setTitle(qwi_initial_caption(name));
  ShowBuilt(box);
  font_ = box->font();
  SetControl(box);
  WatchControl();
}

void QwiFrame::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::font}) flags.properties[std::size_t(id)] = 1;
}

void QwiFrame::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiFrame::GetProperty(int id, void* result, int size) {
  auto* box = qobject_cast<QGroupBox*>(control_);
  switch (id) {
    case wi_id::caption: return return_translated_text(result, box ? unicode_to_font_text(box->title()).c_str() : "",
        size);
    case wi_id::style: return return_integer_scalar(result, !box || box->title().isEmpty() ? 1 : 0);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiFrame::SetProperty(int id, const void* value) {
  auto* box = qobject_cast<QGroupBox*>(control_);
  switch (id) {
    case wi_id::caption: {
      char t[kFrameMaxCaption + 1];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, t, kFrameMaxCaption)) return rc;
      if (box) box->setTitle(font_text_to_unicode(t));
      return 0;
    }
    case wi_id::style: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      if (v != 0 && box) box->setTitle(QString());
      return 0;
    }
    case wi_id::color: {
      // The pair is kept exactly as written, −3 too (a one-number colour
      // keeps −3 as the background); −3 leaves that colour as shown. A
      // foreground colours the title and fills the frame, a background
      // then fills it. No value (a window's colour asking its children to
      // take theirs again) is refused and keeps the pair: a frame that
      // takes its parent's colour shows it through.
      std::int32_t fg, bg;
      if (!value) return kDomainError;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      foreground_ = fg;
      background_ = bg;
      if (!box) return 0;
      QPalette pal = box->palette();
      const QPalette plain = QGroupBox().palette();
      if (fg != kQwiColourKeep) {
        const QColor title = fg < 0 ? plain.color(QPalette::ButtonText) : frame_rgb(fg);
        pal.setColor(QPalette::WindowText, title);
        pal.setColor(QPalette::ButtonText, title);
        if (fg >= 0) {
          pal.setColor(QPalette::Window, title);
          box->setAutoFillBackground(true);
        }
      }
      if (bg == kQwiColourParent) {
        box->setAutoFillBackground(false);
      } else if (bg != kQwiColourKeep) {
        pal.setColor(QPalette::Window, bg < 0 ? plain.color(QPalette::Base) : frame_rgb(bg));
        box->setAutoFillBackground(true);
      }
      box->setPalette(pal);
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
