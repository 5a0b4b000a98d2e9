// Animated GIF files written byte by byte for the tests (Qt reads GIF but
// cannot write it).
#pragma once

#include <QByteArray>
#include <QRgb>

#include <algorithm>
#include <functional>
#include <vector>

namespace zema::wi_test {

// The four colours of every test GIF, by colour index: red, green, blue,
// white.
inline const QRgb kGifColours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

// An animated GIF of `frames` frames of w × h pixels, each shown `delay`
// hundredths of a second; pixel (x, y) of frame f has the colour index
// `index(f, x, y)` (0–3; by default f % 4, one colour a frame). With
// `loop_forever` the file asks to be looped endlessly, else it has no loop
// count (once). Pixels are coded with a clear code before every second
// one, so that the LZW codes stay 3 bits wide.
inline QByteArray animated_gif(int frames, int w, int h, int delay, bool loop_forever,
                               const std::function<int(int, int, int)>& index = {}) {
  QByteArray b("GIF89a");
  const auto word = [&b](int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
  };
  word(w);
  word(h);
  b.append(char(0x81));  // a global table of 4 colours
  b.append(char(0));
  b.append(char(0));
  for (QRgb c : kGifColours) {
    b.append(char(qRed(c)));
    b.append(char(qGreen(c)));
    b.append(char(qBlue(c)));
  }
  if (loop_forever) b.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int f = 0; f < frames; ++f) {
    b.append("\x21\xF9\x04\x00", 4);
    word(delay);
    b.append("\x00\x00", 2);
    b.append(char(0x2C));
    word(0);
    word(0);
    word(w);
    word(h);
    b.append(char(0));
    // LZW, minimum code size 2: clear 4, end 5.
    std::vector<int> codes;
    for (int i = 0; i < w * h; ++i) {
      if (i % 2 == 0) codes.push_back(4);
      codes.push_back((index ? index(f, i % w, i / w) : f) & 3);
    }
    codes.push_back(5);
    QByteArray data;
    unsigned bits = 0, count = 0;
    for (int c : codes) {
      bits |= unsigned(c) << count;
      count += 3;
      while (count >= 8) {
        data.append(char(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    }
    if (count > 0) data.append(char(bits & 0xFF));
    b.append(char(2));
    for (qsizetype at = 0; at < data.size(); at += 255) {
      const qsizetype n = std::min<qsizetype>(255, data.size() - at);
      b.append(char(n));
      b.append(data.mid(at, n));
    }
    b.append(char(0));
  }
  b.append(char(0x3B));
  return b;
}

}  // namespace zema::wi_test
