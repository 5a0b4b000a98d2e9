// The plain side of bench/wi_imagelist_bench.sh: writes 100 bitmap files of
// 16 × 16 pixels, b1.bmp to b100.bmp, into the folder given, then loads all
// of them with QImage in a plain loop, 20 times; best of 5 rounds. Prints
// the milliseconds one load of the hundred takes.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zema-wi-imagelist-bench FOLDER\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  std::vector<QString> names;
  for (int i = 1; i <= 100; ++i) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(static_cast<QRgb>(i * 2654435761u) & 0xFFFFFF));
    names.push_back(dir + QStringLiteral("/b%1.bmp").arg(i));
    if (!image.save(names.back(), "BMP")) {
      std::fprintf(stderr, "cannot write %s\n", names.back().toLocal8Bit().constData());
      return 1;
    }
  }
  constexpr int kLoads = 20;
  double best = 1e300;
  long pixels = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kLoads; ++n) {
      std::vector<QImage> images;
      for (const QString& name : names) images.emplace_back(name, "BMP");
      for (const QImage& image : images) pixels += image.width() * image.height();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms / kLoads < best) best = ms / kLoads;
  }
  if (pixels != 5L * kLoads * 100 * 256) {
    std::fprintf(stderr, "the files did not load\n");
    return 1;
  }
  std::printf("%.3f\n", best);
  return 0;
}
