// The pixel exchange of the ⎕WI Image without the interpreter: a 1000 ×
// 1000 colour matrix made into an image of the image library and read
// back (the calls an Image's `bitmap` write and read make), against a plain
// C++ loop on the same data that splits each colour into its bytes and
// joins them again. Best of 5, in ms; prints "library MS plain MS".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "wi/image_library.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double best_ms(F&& f) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    f();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  using namespace zema;
  if (initialise_imagemagick() != 0) return 1;
  constexpr std::size_t kSide = 1000;
  std::vector<std::uint32_t> colours(kSide * kSide), back(kSide * kSide);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  bool same = true;
  const double library = best_ms([&] {
    MagickWand* wand = fnNewMagickWand();
    fnMagickConstituteImage(wand, kSide, kSide, "RGBO", kMagickCharPixel, colours.data());
    fnMagickGetImagePixels(wand, 0, 0, kSide, kSide, "RGBP", kMagickCharPixel, back.data());
    for (std::uint32_t& v : back) v &= 0xFFFFFF;
    fnDestroyMagickWand(wand);
    same = same && back == colours;
  });
  std::vector<std::uint8_t> bytes(kSide * kSide * 4);
  const double plain = best_ms([&] {
    for (std::size_t i = 0; i < colours.size(); ++i) {
      bytes[4 * i] = std::uint8_t(colours[i]);
      bytes[4 * i + 1] = std::uint8_t(colours[i] >> 8);
      bytes[4 * i + 2] = std::uint8_t(colours[i] >> 16);
      bytes[4 * i + 3] = 0;
    }
    for (std::size_t i = 0; i < colours.size(); ++i)
      back[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (std::uint32_t(bytes[4 * i + 2]) << 16);
  });
  if (!same) {
    std::fprintf(stderr, "the pixels came back changed\n");
    return 1;
  }
  std::printf("%.2f %.2f\n", library, plain);
  return 0;
}
