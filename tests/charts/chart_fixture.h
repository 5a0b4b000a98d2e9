// What the chart tests share: a chart with the pinned font, drawing on an
// image, APL arrays built in memory, and a paint device that records the
// texts drawn with their positions.
#pragma once

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/chart.h"

namespace zema {
namespace chart_test {

// The one face the tests draw with, so that every text measure is known.
inline QFont pinned_font() {
  QFont f(QStringLiteral("DejaVu Sans"), 8);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

inline std::unique_ptr<MChart> make_chart(int type = chart_type::Line) {
  auto c = std::make_unique<MChart>();
  c->BaseFont = pinned_font();
  c->ChartType = std::uint8_t(type);
  return c;
}

inline MChartSeries* add(MChart& c, std::vector<double> y, std::vector<double> x = {}, const char* name = nullptr) {
  auto* s = new MChartSeries;
  s->YValues = std::move(y);
  s->XValues = std::move(x);
  if (name) s->Name = name;
  c.AddSeries(s);
  return s;
}

// Draws `c` with its background on a white `width` × `height` image, as the
// control paints.
inline QImage draw(MChart& c, int width, int height, QRgb fill = 0xFFFFFFFF) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(fill);
  QPainter p(&image);
  c.DrawBackground(&p, 0, 0, width, height);
  c.DrawChart(&p, height, width, c.MarginTop, c.MarginBottom, c.MarginLeft, c.MarginRight);
  c.Canvas = nullptr;
  if (const char* dir = std::getenv("ZEMA_CHART_TEST_IMAGES")) {
    static int n = 0;
    image.save(QString("%1/chart%2.png").arg(dir).arg(n++));
  }
  return image;
}

// The colour 0x00BBGGRR as a pixel.
inline QRgb rgb(std::int32_t bgr) { return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Whether a pixel of `colour` lies in `r` of `image`.
inline bool has_colour(const QImage& image, const QRect& r, QRgb colour) {
  const QRect clip = r.intersected(image.rect());
  for (int y = clip.top(); y <= clip.bottom(); ++y)
    for (int x = clip.left(); x <= clip.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

// The smallest rectangle holding every pixel of `colour` (null when none).
inline QRect ink_box(const QImage& image, QRgb colour) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
  return box;
}

// An APL array in the workspace layout: element type 5, 7, 9 or 11.
inline std::vector<std::uint8_t> apl_array(std::uint8_t type, std::vector<std::uint32_t> shape,
                                           const std::vector<double>& items) {
  const std::size_t n = items.size();
  const std::size_t item_bytes = type == 9 ? 8 * n : type == 7 ? 4 * n : type == 11 ? n : 4 * ((n + 31) / 32);
  std::vector<std::uint8_t> v(12 + 4 * shape.size() + item_bytes + 8, 0);
  const auto size = std::uint32_t(v.size());
  std::memcpy(&v[4], &size, 4);
  v[8] = type;
  const auto r4 = std::uint16_t(4 * shape.size());
  std::memcpy(&v[10], &r4, 2);
  for (std::size_t a = 0; a < shape.size(); ++a) std::memcpy(&v[12 + 4 * a], &shape[a], 4);
  std::uint8_t* data = &v[12 + 4 * shape.size()];
  for (std::size_t i = 0; i < n; ++i) {
    if (type == 9) std::memcpy(data + 8 * i, &items[i], 8);
    if (type == 7) {
      const auto k = std::int32_t(items[i]);
      std::memcpy(data + 4 * i, &k, 4);
    }
    if (type == 11) data[i] = std::uint8_t(items[i]);
    if (type == 5 && items[i] != 0) {
      std::uint32_t w;
      std::memcpy(&w, data + 4 * (i / 32), 4);
      w |= 0x80000000u >> (i % 32);
      std::memcpy(data + 4 * (i / 32), &w, 4);
    }
  }
  return v;
}

// One text drawn: its characters and where its unrotated top-left corner
// (the baseline point less the ascent) landed, and the rotation.
struct DrawnText {
  QString text;
  QPointF at;        // device position of the baseline start
  double angle = 0;  // degrees, counter-clockwise
};

// A paint device of a given size that keeps every text drawn on it.
class TextRecorder : public QPaintDevice {
 public:
  TextRecorder(int width, int height) : engine_(this), width_(width), height_(height) {}
  QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine_); }
  std::vector<DrawnText> texts;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return width_;
      case PdmHeight: return height_;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7FFFFFFF;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
      default: return 1;
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(TextRecorder* owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
      const QTransform t = painter()->transform();
      const QPointF origin = t.map(QPointF(0, 0)), ahead = t.map(QPointF(1, 0));
      const double angle = -std::atan2(ahead.y() - origin.y(), ahead.x() - origin.x()) * 180 / 3.14159265358979;
      owner_->texts.push_back({item.text(), t.map(p), std::round(angle)});
    }
    Type type() const override { return QPaintEngine::User; }

   private:
    TextRecorder* owner_;
  };
  Engine engine_;
  int width_, height_;
};

// Draws `c` on a recorder of the given size and answers the texts drawn.
inline std::vector<DrawnText> texts_drawn(MChart& c, int width, int height) {
  TextRecorder device(width, height);
  {
    QPainter p(&device);
    c.DrawChart(&p, height, width, c.MarginTop, c.MarginBottom, c.MarginLeft, c.MarginRight);
  }
  c.Canvas = nullptr;
  return device.texts;
}

}  // namespace chart_test
}  // namespace zema
