/*
 * Draws the four standard 32 × 32 pictures with QPainter onto transparent images and serves them
 * to the Icon control. TStandardImages builds all four once, the first time instance() is called,
 * and image() maps the indices 0–3 onto them. QwiIcon shows the chosen picture in a QLabel and
 * remembers its index.
 */
#include "wi/qwi_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"

namespace zema {

namespace {

QImage blank() {
  // Premultiplied ARGB keeps the antialiased edges blended over the transparent fill.
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A symbol centred in the picture: bold white text.
void symbol(QPainter& p, const QString& text, const QColor& colour, int pixel_size, const QRectF& box) {
  QFont f;
  f.setBold(true);
  f.setPixelSize(pixel_size);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, text);
}

QImage draw_halt() {
  QImage image = blank();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF octagon;
  for (int k = 0; k < 8; ++k) {
    // The vertices start at 22.5° and step by 45°, radius 15 around (16, 16), which gives flat
    // top, bottom and side edges; k = 0 lands at about (29.9, 21.7).
    const double a = (22.5 + 45.0 * k) * 3.14159265358979 / 180.0;
    octagon << QPointF(16 + 15 * std::cos(a), 16 + 15 * std::sin(a));
  }
  p.setPen(QPen(QColor(128, 0, 0), 1));
  p.setBrush(QColor(220, 0, 0));
  p.drawPolygon(octagon);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 10), QPointF(22, 22));
  p.drawLine(QPointF(22, 10), QPointF(10, 22));
  return image;
}

QImage draw_alert() {
  QImage image = blank();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPolygonF triangle({QPointF(16, 1.5), QPointF(30.5, 29.5), QPointF(1.5, 29.5)});
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(255, 210, 0));
  p.drawPolygon(triangle);
  symbol(p, QStringLiteral("!"), Qt::black, 20, QRectF(0, 8, 32, 22));
  return image;
}

QImage draw_circle(const QString& text) {
  QImage image = blank();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 100), 1));
  p.setBrush(QColor(30, 90, 200));
  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
  symbol(p, text, Qt::white, 22, QRectF(0, 0, 32, 32));
  return image;
}

}  // namespace

const TStandardImages& TStandardImages::instance() {
  // A function-local static is built on the first call only, and C++ makes that first build happen
  // once.
  static const TStandardImages images{draw_halt(), draw_alert(), draw_circle(QStringLiteral("i")),
                                      draw_circle(QStringLiteral("?"))};
  return images;
}

const QImage* TStandardImages::image(int index) const {
  switch (index) {
    case 0: return &Halt;
    case 1: return &Alert;
    case 2: return &Note;
    case 3: return &Question;
    default: return nullptr;
  }
}

QwiIcon::QwiIcon(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Icon;
  auto* l = new QLabel(HolderFor(parent));
  l->resize(32, 32);
  ShowBuilt(l);
  SetControl(l);
  WatchControl();
}

void QwiIcon::ValidAtThisLevel(QwiValidFlags& flags) {
  flags.properties[wi_id::icon] = 1;
  flags.properties[wi_id::caption] = 0;
}

void QwiIcon::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  // This runs after the base, so withdrawing caption here overrides whatever the base set.
  ValidAtThisLevel(flags);
}

int QwiIcon::GetProperty(int id, void* result, int size) {
  if (id == wi_id::icon) return return_integer_scalar(result, icon_index_);
  return QwiVisbase::GetProperty(id, result, size);
}

int QwiIcon::SetProperty(int id, const void* value) {
  if (id != wi_id::icon) return QwiVisbase::SetProperty(id, value);
  std::int32_t index;
  if (!value || get_one_integer(value, &index)) return kDomainError;
  const QImage* image = TStandardImages::instance().image(index);
  // The index is checked before anything changes, so a bad index keeps the current picture and
  // icon_index_.
  if (!image) return kDomainError;
  // If the control is not a QLabel, no pixmap is set, but the index is still recorded.
  if (auto* l = qobject_cast<QLabel*>(control_)) l->setPixmap(QPixmap::fromImage(*image));
  icon_index_ = index;
  return 0;
}

}  // namespace zema
