/*
 * TLabel keeps its caption as given and shows it with the accelerator marks removed while those
 * are on. While automatic sizing is on it then refits its own size. SetCaption, SetFlags and a
 * font change each end in AdjustBounds, which uses sized_width_ to tell a width the program gave
 * apart from one it set itself. QwiLabel creates one TLabel on the parent's holder and maps the
 * caption, the style bits and the colour onto it.
 */
#include "wi/qwi_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "components/display_text.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

// ---- the label control ----

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  // Plain text, so that a caption is never taken as rich text.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setAutoFillBackground(true);
}

void TLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  ShowCaption();
}

void TLabel::SetFlags(bool show_accel_char, bool word_wrap, bool auto_size, bool transparent) {
  show_accel_char_ = show_accel_char;
  auto_size_ = auto_size;
  transparent_ = transparent;
  setWordWrap(word_wrap);
  // A transparent label fills no background, so its parent shows through.
  setAutoFillBackground(!transparent);
  ShowCaption();
}

void TLabel::ShowCaption() {
  if (!show_accel_char_) {
    setText(caption_);
  } else {
    QString shown;
    shown.reserve(caption_.size());
    for (qsizetype i = 0; i < caption_.size(); ++i) {
      // A "&" is skipped and the character after it is shown: "&File" shows "File" and "a&&b"
      // shows "a&b". A "&" at the very end is shown, since nothing follows it.
      if (caption_[i] == QChar(u'&') && i + 1 < caption_.size()) ++i;
      shown += caption_[i];
    }
    setText(shown);
  }
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!auto_size_) return;
  // A width this routine did not set was given by the program: word wrap
  // keeps that one, not one an earlier sizing without word wrap shrank the
  // label to.
  if (width() != sized_width_) given_width_ = width();
  if (wordWrap()) {
    // The label is widened to the widest word: a given width of 40 with a widest word of 70 gives
    // 70.
    const int w = std::max(given_width_, WidestWord());
    // The height is never less than one line's sizeHint height.
    resize(w, std::max(heightForWidth(w), sizeHint().height()));
  } else {
    resize(sizeHint());
  }
  // The width is recorded so that the next call can tell whether the program changed it.
  sized_width_ = width();
}

int TLabel::WidestWord() const {
  const QFontMetrics fm = fontMetrics();
  int widest = 0;
  // Words are runs of characters between whitespace of any length.
  for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    widest = std::max(widest, fm.horizontalAdvance(word));
  if (widest == 0) return 0;
  const QMargins m = contentsMargins();
  // One pixel more: the layout places words at fractional widths.
  return widest + m.left() + m.right() + 2 * margin() + std::max(0, indent()) + 1;
}

void TLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  // A new font changes the size of the text, so the bounds are refitted.
  if (e->type() == QEvent::FontChange) AdjustBounds();
}

// ---- Label ----

QwiLabel::QwiLabel(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Label;
  auto* l = new TLabel(HolderFor(parent));
  l->SetCaption(qwi_initial_caption(name));
  ShowBuilt(l);
  font_ = l->font();
  SetControl(l);
  WatchControl();
}

TLabel* QwiLabel::label() const { return dynamic_cast<TLabel*>(control_); }

void QwiLabel::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::font, wi_id::style}) flags.properties[std::size_t(id)] = 1;
}

void QwiLabel::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiLabel::GetProperty(int id, void* result, int size) {
  TLabel* l = label();
  switch (id) {
    case wi_id::caption: {
      const std::string t = l ? unicode_to_font_text(l->Caption()) : std::string();
      return return_translated_text(result, t.c_str(), size);
    }
    case wi_id::style: {
      if (!l) return return_integer_scalar(result, 0);
      const Qt::Alignment h = l->alignment() & Qt::AlignHorizontal_Mask;
      // Centred is checked before right, and left gives 0. Centred with no word wrap and no
      // automatic sizing gives 1 + 8 + 32 = 41.
      std::int32_t style = h & Qt::AlignHCenter ? 1 : h & Qt::AlignRight ? 2 : 0;
      if (!l->show_accel_char()) style += 4;
      if (!l->wordWrap()) style += 8;
      if (!l->auto_size()) style += 32;
      if (l->transparent()) style += 128;
      return return_integer_scalar(result, style);
    }
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiLabel::SetProperty(int id, const void* value) {
  TLabel* l = label();
  switch (id) {
    case wi_id::caption: {
      // Any length: the text is read into a buffer as large as the whole
      // value, which holds every character it can have.
      if (!value) return kDomainError;
      const std::uint32_t room = qwi_value_size(value);
      try {
        std::vector<char> t(room);
        // The reader gets one character less than the buffer, leaving room for the terminator.
        if (const int rc = get_translated_text(value, t.data(), static_cast<int>(room) - 1)) return rc;
        if (l) l->SetCaption(font_text_to_unicode(t.data()));
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      if (!l) return 0;
      const Qt::Alignment vertical = l->alignment() & Qt::AlignVertical_Mask;
      // Bits 0–1 choose the alignment, 3 leaves it as it is, and the vertical alignment is kept.
      // For 41: 41 & 3 = 1 centres the label, 8 turns word wrap off and 32 turns automatic sizing
      // off.
      switch (s & 3) {
        case 0: l->setAlignment(Qt::AlignLeft | vertical); break;
        case 1: l->setAlignment(Qt::AlignHCenter | vertical); break;
        case 2: l->setAlignment(Qt::AlignRight | vertical); break;
        default: break;
      }
      // The style bits switch features off, so each flag except transparency is the inverse of its
      // bit.
      l->SetFlags(!(s & 4), !(s & 8), !(s & 32), (s & 128) != 0);
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      if (l) {
        QPalette pal = l->palette();
        // A negative foreground gives black, and a negative background gives the default palette's
        // Base colour.
        pal.setColor(QPalette::WindowText, fg < 0 ? QColor(Qt::black) : qwi_colour(fg));
        pal.setColor(QPalette::Window, bg < 0 ? QPalette().color(QPalette::Base) : qwi_colour(bg));
        l->setPalette(pal);
      }
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

}  // namespace zema
