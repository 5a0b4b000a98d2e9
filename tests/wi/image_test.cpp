// The Image object through the requests: a library file that cannot be
// loaded (one message box, FILE NOT IN SYSTEM, tried again next time),
// pixels to and from the library, drawing, transforms the library refuses,
// the child-image hand-over to a Picture on real widgets, file names the
// library must take as paths only, and the registry handle.
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "platform/message_box.h"
#include "wi/image_library.h"
#include "wi/qwi_image.h"
#include "wi/qwi_picture.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace image_test {
namespace {

constexpr std::int32_t kRed = 255, kWhite = 16777215;

// Restores the library file and the message hook however the test ends.
struct LibraryGuard {
  ~LibraryGuard() {
    set_image_library_file("");
    set_message_box_hook(nullptr);
  }
};

// Runs `body` with the current directory at `dir`, and goes back.
struct InDirectory {
  explicit InDirectory(const QString& dir) : before(QDir::currentPath()) { QDir::setCurrent(dir); }
  ~InDirectory() { QDir::setCurrent(before); }
  QString before;
};

class ImageTest : public ClassesTest {
 protected:
  std::vector<std::int32_t> bitmap_of(const std::string& top, const std::string& path) {
    EXPECT_EQ(get(top, path, "bitmap", 1 << 20), 0);
    return reply().ints();
  }
};

TEST_F(ImageTest, AMissingLibraryIsReportedOnceAndTriedAgainAtTheNextCreation) {
  LibraryGuard guard;
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&boxes](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return int(MB_OK);
  });
  forget_image_library_binding();
  set_image_library_file("/nonexistent/libMagickWand-missing.so.6");
  EXPECT_EQ(make("I", "", "Image"), 40);
  EXPECT_EQ(object("I"), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ZEMA Error");
  EXPECT_EQ(boxes[0].flags, 16u);
  const std::string head =
      "Could not load the ImageMagick library (/nonexistent/libMagickWand-missing.so.6) - check ImageMagick is "
      "properly installed.\r\n\r\nDiagnostic message: ";
  ASSERT_EQ(boxes[0].text.substr(0, head.size()), head);
  EXPECT_NE(boxes[0].text.find("libMagickWand-missing.so.6"), std::string::npos);  // the loader's own line
  EXPECT_GT(boxes[0].text.size(), head.size());
  // Tried again, not remembered as failed: a second box.
  EXPECT_EQ(make("I", "", "Image"), 40);
  EXPECT_EQ(boxes.size(), 2u);
  // The real library, named again, is loaded at the next creation.
  set_image_library_file("");
  EXPECT_EQ(make("I", "", "Image"), 0);
  EXPECT_EQ(boxes.size(), 2u);
}

// The earlier program's message has no diagnostic line.
TEST_F(ImageTest, TheEarlierProgramsMissingLibraryMessageHasNoDiagnostic) {
  LibraryGuard guard;
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&boxes](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return int(MB_OK);
  });
  install_build_profile(earlier_build_profile());
  forget_image_library_binding();
  set_image_library_file("/nonexistent/libMagickWand-missing.so.6");
  EXPECT_EQ(make("I", "", "Image"), 40);
  install_build_profile(full_build_profile());
  set_image_library_file("");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Could not load the ImageMagick library (/nonexistent/libMagickWand-missing.so.6) - check ImageMagick is "
            "properly installed");
}

TEST_F(ImageTest, PixelsGoToTheLibraryAndComeBackUnchanged) {
  ASSERT_EQ(make("I", "", "Image"), 0);
  const std::vector<std::int32_t> m = {255, 65280, 16711680, 0, 16777215, 8421504};
  ASSERT_EQ(set("I", "", "bitmap", ints(m, {2, 3})), 0);
  ASSERT_EQ(get("I", "", "bitmap"), 0);
  EXPECT_EQ(reply().rank(), 2);
  EXPECT_EQ(reply().length(0), 2u);
  EXPECT_EQ(reply().length(1), 3u);
  EXPECT_EQ(reply().ints(), m);
  // A bitmap that does not fit answers 4 and says what it needs.
  EXPECT_EQ(get("I", "", "bitmap", 30), 4);
}

// The byte above blue is the pixel's opacity (0 opaque): a file saved
// keeps it as transparency, while `bitmap` reads the colours alone.
TEST_F(ImageTest, TheFourthByteIsOpacity) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  InDirectory in(dir.path());
  ASSERT_EQ(make("I", "", "Image"), 0);
  ASSERT_EQ(set("I", "", "bitmap", ints({kRed, kRed + (127 << 24), -1}, {1, 3})), 0);
  EXPECT_EQ(bitmap_of("I", ""), (std::vector<std::int32_t>{kRed, kRed, kWhite}));
  ASSERT_EQ(set("I", "", "save", text("alpha.png")), 0);
  const QImage saved(dir.filePath("alpha.png"));
  ASSERT_EQ(saved.width(), 3);
  EXPECT_EQ(qAlpha(saved.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(saved.pixel(1, 0)), 128);
  EXPECT_EQ(qRed(saved.pixel(1, 0)), 255);
  EXPECT_EQ(qAlpha(saved.pixel(2, 0)), 0);
}

// A transform answers 0 whatever the library makes of it: on an empty list
// it refuses them all, and a size of 0 too. `copy` of no image answers an
// empty matrix and leaves the clipboard alone. The Picture keeps what it
// shows.
TEST_F(ImageTest, TransformsTheLibraryRefusesAnswerZeroAndChangeNothing) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(make("W", "P", "Picture", {text("where"), ints({0, 0, 50, 50}), text("bitmap"), ints({kRed}, {1, 1})}), 0);
  ASSERT_EQ(make("W", "P.I", "Image"), 0);
  struct Case {
    const char* what;
    Value value;
  };
  const Case cases[] = {
      {"flip", text("flip")},
      {"Rotate", nested({text("Rotate"), int_scalar(90)})},
      {"Crop", nested({text("Crop"), int_scalar(1), int_scalar(1), int_scalar(0), int_scalar(0)})},
      {"Crop of width 0", nested({text("Crop"), int_scalar(0), int_scalar(1), int_scalar(0), int_scalar(0)})},
      {"Scale to 0", nested({text("Scale"), int_scalar(0), int_scalar(5)})},
      {"UnsharpMask", nested({text("UnsharpMask"), int_scalar(1), int_scalar(1), int_scalar(1), int_scalar(0)})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set("W", "P.I", "transform", c.value), 0);
    ASSERT_EQ(get("W", "P.I", "imagecount"), 0);
    EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
    EXPECT_EQ(bitmap_of("W", "P"), std::vector<std::int32_t>{kRed});
  }
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  ASSERT_EQ(get("W", "P.I", "copy"), 0);
  EXPECT_EQ(reply().rank(), 2);
  EXPECT_EQ(reply().length(0), 0u);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ImageTest, TransformsCountTheirItems) {
  ASSERT_EQ(make("I", "", "Image"), 0);
  ASSERT_EQ(set("I", "", "bitmap", ints({1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3})), 0);
  struct Case {
    const char* what;
    Value value;
    int code;
  };
  const Case cases[] = {
      {"unknown", text("nonesuch"), 12},
      {"name not text", nested({int_scalar(1), int_scalar(2)}), 12},
      {"Crop of 4 items", nested({text("Crop"), int_scalar(1), int_scalar(1), int_scalar(0)}), 12},
      {"Crop with a text", nested({text("Crop"), int_scalar(1), text("a"), int_scalar(0), int_scalar(0)}), 12},
      {"UnsharpMask of 3 numbers", nested({text("UnsharpMask"), int_scalar(1), int_scalar(1), int_scalar(1)}), 12},
      {"Blur of 1 number", nested({text("Blur"), int_scalar(1)}), 12},
      {"Scale to 0", nested({text("Scale"), int_scalar(0), int_scalar(2)}), 0},
      {"Scale beyond the side limit", nested({text("Scale"), int_scalar(2000000000), int_scalar(2)}), 12},
      {"Crop with a huge number",
       nested({text("Crop"), float_scalar(1e300), int_scalar(1), int_scalar(0), int_scalar(0)}), 12},
      {"Blur of a huge radius", nested({text("Blur"), float_scalar(1e9), int_scalar(1)}), 12},
      {"Rotate by infinity", nested({text("Rotate"), float_scalar(HUGE_VAL)}), 12},
      {"BlackThreshold beyond a colour", nested({text("BlackThreshold"), float_scalar(2e7)}), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set("I", "", "transform", c.value), c.code);
  }
  EXPECT_EQ(bitmap_of("I", ""), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(
      set("I", "", "transform", nested({text("Crop"), int_scalar(2), int_scalar(2), int_scalar(1), int_scalar(1)})), 0);
  EXPECT_EQ(bitmap_of("I", ""), (std::vector<std::int32_t>{5, 6, 8, 9}));
  ASSERT_EQ(set("I", "", "transform", text("FLOP")), 0);
  ASSERT_EQ(set("I", "", "transform", nested({text("WhiteThreshold"), int_scalar(16777215)})), 0);
  EXPECT_EQ(bitmap_of("I", ""), (std::vector<std::int32_t>{6, 5, 9, 8}));
}

// Angles are any finite number, which the library reduces itself; sizes
// (radii, sigmas) stay within ±65536, and no number is infinite.
TEST_F(ImageTest, AnglesAreAnyFiniteNumberAndSizesStayBounded) {
  const std::vector<std::int32_t> m = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    Value value;
    int code;
  };
  const Case cases[] = {
      {"Rotate by 100000", nested({text("Rotate"), int_scalar(100000)}), 0},
      {"Rotate by ¯65537", nested({text("Rotate"), int_scalar(-65537)}), 0},
      {"Rotate by 1E300", nested({text("Rotate"), float_scalar(1e300)}), 0},
      {"Shear by 100000", nested({text("Shear"), int_scalar(100000), int_scalar(0)}), 0},
      {"Shear by ¯1E300", nested({text("Shear"), int_scalar(0), float_scalar(-1e300)}), 0},
      {"Swirl by 100000", nested({text("Swirl"), int_scalar(100000)}), 0},
      {"Swirl by 1E300", nested({text("Swirl"), float_scalar(1e300)}), 0},
      {"Rotate by infinity", nested({text("Rotate"), float_scalar(-HUGE_VAL)}), 12},
      {"Shear by no number", nested({text("Shear"), float_scalar(std::nan("")), int_scalar(0)}), 12},
      {"Swirl by infinity", nested({text("Swirl"), float_scalar(HUGE_VAL)}), 12},
      {"RadialBlur by 100000", nested({text("RadialBlur"), int_scalar(100000)}), 12},
      {"MedianFilter of 100000", nested({text("MedianFilter"), int_scalar(100000)}), 12},
      {"MotionBlur of radius 100000", nested({text("MotionBlur"), int_scalar(100000), int_scalar(1), int_scalar(0)}), 12},
  };
  ASSERT_EQ(make("I", "", "Image"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(set("I", "", "bitmap", ints(m, {2, 3})), 0);
    EXPECT_EQ(set("I", "", "transform", c.value), c.code);
    ASSERT_EQ(get("I", "", "imagecount"), 0);
    EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
    if (c.code) {
      EXPECT_EQ(bitmap_of("I", ""), m);
    }
  }
}

// `bitmap` takes an integer matrix of colours: booleans and floats, whole
// ones too, are refused (12), and of no pixels the library makes no image
// (68). A refusal leaves the images as they were.
TEST_F(ImageTest, ABitmapIsAnIntegerMatrix) {
  const auto booleans = [](const std::vector<bool>& items, const std::vector<std::uint32_t>& shape) {
    Value v = header(5, shape, 4 * ((items.size() + 31) / 32));
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]) {
        std::uint32_t word;
        std::memcpy(&word, &v[20 + 4 * (i / 32)], 4);
        word |= 1u << (31 - i % 32);
        std::memcpy(&v[20 + 4 * (i / 32)], &word, 4);
      }
    return v;
  };
  const auto floats = [](const std::vector<double>& items, const std::vector<std::uint32_t>& shape) {
    Value v = header(9, shape, 8 * items.size());
    if (!items.empty()) std::memcpy(&v[12 + 4 * shape.size()], items.data(), 8 * items.size());
    return v;
  };
  struct Case {
    const char* what;
    Value value;
    int code;
  };
  const Case cases[] = {
      {"boolean", booleans({false, true, true, false}, {2, 2}), 12},
      {"whole floats", floats({2, 255, 65280, 0}, {2, 2}), 12},
      {"fractional floats", floats({0.5, 1, 2, 3}, {2, 2}), 12},
      {"no rows", ints({}, {0, 3}), 68},
      {"no columns", ints({}, {2, 0}), 68},
      {"empty boolean", booleans({}, {0, 3}), 12},
  };
  const std::vector<std::int32_t> m = {kRed, kWhite, 65280, 0};
  for (const std::int32_t append : {0, 1}) {
    SCOPED_TRACE(append);
    ASSERT_EQ(make("I", "", "Image", {text("style"), int_scalar(append), text("bitmap"), ints(m, {2, 2})}), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(set("I", "", "bitmap", c.value), c.code);
      ASSERT_EQ(get("I", "", "imagecount"), 0);
      EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
      EXPECT_EQ(bitmap_of("I", ""), m);
    }
    ASSERT_EQ(get("I", "", "delete"), 0);
  }
}

// `quality` is any integer the library takes, and a file is written with
// it; a number that is no integer is refused and the quality kept. An
// Image without an image keeps the quality written to it too, and no image
// is made for it.
TEST_F(ImageTest, QualityIsAnyIntegerTheLibraryTakes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  InDirectory in(dir.path());
  struct Case {
    const char* what;
    Value value;
    int code;
    std::int32_t reads;
  };
  const Case cases[] = {
      {"50", int_scalar(50), 0, 50},
      {"150", int_scalar(150), 0, 150},
      {"1000000", int_scalar(1000000), 0, 1000000},
      {"¯1", int_scalar(-1), 0, -1},
      {"0", int_scalar(0), 0, 0},
      {"2.5", float_scalar(2.5), 12, 0},
      {"text", text("a"), 12, 0},
  };
  for (const bool with_image : {true, false}) {
    SCOPED_TRACE(with_image ? "an image" : "no image");
    if (with_image)
      ASSERT_EQ(make("I", "", "Image", {text("bitmap"), ints({kRed, kWhite, 65280, 0}, {2, 2})}), 0);
    else
      ASSERT_EQ(make("I", "", "Image", {}), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(set("I", "", "quality", c.value), c.code);
      ASSERT_EQ(get("I", "", "quality"), 0);
      EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{c.reads});
      if (!with_image) {
        ASSERT_EQ(get("I", "", "imagecount"), 0);
        EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0}) << "no image is made for it";
        continue;
      }
      for (const char* name : {"q.jpg", "q.png"}) {
        SCOPED_TRACE(name);
        QFile::remove(dir.filePath(name));
        EXPECT_EQ(set("I", "", "save", text(name)), 0);
        EXPECT_FALSE(QImage(dir.filePath(name)).isNull());
      }
    }
    ASSERT_EQ(get("I", "", "delete"), 0);
  }
}

// A save the library cannot write leaves the file already there as it was
// (WebP refuses a quality beyond 100), and leaves nothing beside it; a
// save that succeeds replaces the file.
TEST_F(ImageTest, AFailedSaveLeavesTheFileThereWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  InDirectory in(dir.path());
  ASSERT_EQ(make("I", "", "Image", {text("bitmap"), ints({kRed, kWhite, 65280, 0}, {2, 2})}), 0);
  ASSERT_EQ(set("I", "", "save", text("keep.webp")), 0);
  QFile before(dir.filePath("keep.webp"));
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray kept = before.readAll();
  before.close();
  ASSERT_FALSE(kept.isEmpty());
  ASSERT_EQ(set("I", "", "bitmap", ints(std::vector<std::int32_t>(16, kWhite), {4, 4})), 0);
  ASSERT_EQ(set("I", "", "quality", int_scalar(150)), 0);
  EXPECT_EQ(set("I", "", "save", text("keep.webp")), 12);
  QFile after(dir.filePath("keep.webp"));
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), kept);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.webp"});
  ASSERT_EQ(set("I", "", "quality", int_scalar(50)), 0);
  ASSERT_EQ(set("I", "", "save", text("keep.webp")), 0);
  QFile replaced(dir.filePath("keep.webp"));
  ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
  const QByteArray now = replaced.readAll();
  EXPECT_FALSE(now.isEmpty());
  EXPECT_NE(now, kept);
}

// A drawing is written back into the image before any other use of it.
TEST_F(ImageTest, DrawingShowsInTheBitmap) {
  ASSERT_EQ(make("I", "", "Image", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(set("I", "", "bitmap", ints(std::vector<std::int32_t>(16, kWhite), {4, 4})), 0);
  ASSERT_EQ(set("I", "", "draw", nested({text("pen"), int_scalar(1), int_scalar(255)})), 0);
  ASSERT_EQ(set("I", "", "draw", nested({text("line"), ints({0, 0, 0, 3}, {2, 2})})), 0);
  const std::vector<std::int32_t> got = bitmap_of("I", "");
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0], kRed);
  EXPECT_EQ(got[1], kRed);
  EXPECT_EQ(got[4], kWhite);  // the second row is untouched
  EXPECT_EQ(got[15], kWhite);
  // The image goes on from the drawing: a second draw keeps the first.
  ASSERT_EQ(set("I", "", "draw", nested({text("line"), ints({3, 0, 3, 3}, {2, 2})})), 0);
  const std::vector<std::int32_t> again = bitmap_of("I", "");
  EXPECT_EQ(again[0], kRed);
  EXPECT_EQ(again[12], kRed);
}

// The Picture shows each change of its child Image, unless its updates are
// suspended, when it keeps the old one until `refresh`.
TEST_F(ImageTest, APictureShowsItsChildImage) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({100, 100})}), 0);
  ASSERT_EQ(make("W", "P", "Picture", {text("where"), ints({0, 0, 50, 50})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  const std::vector<std::int32_t> first = {kRed, kWhite, kWhite, kRed};
  ASSERT_EQ(make("W", "P.I", "Image", {text("bitmap"), ints(first, {2, 2})}), 0);
  EXPECT_EQ(bitmap_of("W", "P"), first);
  ASSERT_EQ(set("W", "P.I", "transform", text("flop")), 0);
  EXPECT_EQ(bitmap_of("W", "P"), bitmap_of("W", "P.I"));
  const std::vector<std::int32_t> flopped = bitmap_of("W", "P");
  EXPECT_EQ(flopped, (std::vector<std::int32_t>{kWhite, kRed, kRed, kWhite}));
  ASSERT_EQ(set("W", "P", "update", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "P.I", "imagesize", ints({3, 3})), 0);
  EXPECT_EQ(bitmap_of("W", "P"), flopped);
  ASSERT_EQ(get("W", "P", "refresh"), 0);
  EXPECT_EQ(bitmap_of("W", "P"), bitmap_of("W", "P.I"));
  EXPECT_EQ(bitmap_of("W", "P").size(), 9u);
  // Deleted, the Image is forgotten: a refresh shows what was last taken.
  ASSERT_EQ(get("W", "P.I", "delete"), 0);
  EXPECT_EQ(dynamic_cast<QwiPicture*>(object("W", "P"))->child_image(), nullptr);
  ASSERT_EQ(get("W", "P", "refresh"), 0);
  EXPECT_EQ(bitmap_of("W", "P").size(), 9u);
}

// Names are files: "|" is no command, "@" no list, "msl:" no coder; a
// "ephemeral:" name is saved as a file of that name and read back intact.
TEST_F(ImageTest, FileNamesAreOnlyPaths) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  InDirectory in(dir.path());
  ASSERT_EQ(make("I", "", "Image"), 0);
  ASSERT_EQ(set("I", "", "bitmap", ints({kRed, kWhite}, {1, 2})), 0);
  ASSERT_EQ(set("I", "", "save", text("kept.png")), 0);
  {
    QFile list(dir.filePath("list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("kept.png\n");
  }
  for (const char* name : {"|touch x", "@list", "msl:kept.png", "ephemeral:kept.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(set("I", "", "load", text(name)), 12);
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("x")));
  EXPECT_TRUE(QFile::exists(dir.filePath("kept.png")));
  EXPECT_TRUE(QFile::exists(dir.filePath("list")));
  ASSERT_EQ(set("I", "", "save", text("ephemeral:y.png")), 0);
  ASSERT_TRUE(QFile::exists(dir.filePath("ephemeral:y.png")));
  ASSERT_EQ(make("J", "", "Image", {text("load"), text("ephemeral:y.png")}), 0);
  EXPECT_EQ(bitmap_of("J", ""), (std::vector<std::int32_t>{kRed, kWhite}));
  EXPECT_TRUE(QFile::exists(dir.filePath("ephemeral:y.png")));
  ASSERT_EQ(get("J", "", "file"), 0);
  EXPECT_EQ(reply().text(), "ephemeral:y.png");
}

// The formats list: PNG among them; a room too small answers 4 with the
// size that fits.
TEST_F(ImageTest, FormatsSayWhatTheyNeed) {
  ASSERT_EQ(make("I", "", "Image"), 0);
  ASSERT_EQ(get("I", "", "formats", 64), 4);
  const std::uint32_t needed = task.neededSize;
  ASSERT_GT(needed, 64u);
  ASSERT_EQ(get("I", "", "formats", int(needed)), 0);
  bool png = false;
  for (std::uint32_t i = 0; i < reply().length(0); ++i) png = png || reply().item(i).text() == "PNG";
  EXPECT_TRUE(png);
}

// `copy` puts the image on the clipboard; `paste` adds it to another list.
TEST_F(ImageTest, CopyAndPasteGoThroughTheClipboard) {
  ASSERT_EQ(make("A", "", "Image"), 0);
  const std::vector<std::int32_t> m = {kRed, kWhite, 65280, 0, 16711680, 8421504};
  ASSERT_EQ(set("A", "", "bitmap", ints(m, {2, 3})), 0);
  ASSERT_EQ(get("A", "", "copy"), 0);
  ASSERT_EQ(make("B", "", "Image", {text("style"), int_scalar(1), text("bitmap"), ints({0}, {1, 1})}), 0);
  ASSERT_EQ(get("B", "", "paste"), 0);
  ASSERT_EQ(get("B", "", "imagecount"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{2});
  EXPECT_EQ(bitmap_of("B", ""), m);
}

// A pasted image ends the list and becomes current wherever the current
// image was; with append off the current image goes first.
TEST_F(ImageTest, APastedImageEndsTheListAndBecomesCurrent) {
  ASSERT_EQ(make("A", "", "Image", {text("bitmap"), ints({kRed}, {1, 1})}), 0);
  ASSERT_EQ(get("A", "", "copy"), 0);
  struct Case {
    std::int32_t append;
    std::vector<std::int32_t> images;  // the first pixel of each image, in list order
  };
  for (const Case& c : {Case{1, {1, 2, 3, kRed}}, Case{0, {2, 3, kRed}}}) {
    SCOPED_TRACE(c.append);
    ASSERT_EQ(make("B", "", "Image", {text("style"), int_scalar(1)}), 0);
    for (const std::int32_t v : {1, 2, 3}) ASSERT_EQ(set("B", "", "bitmap", ints({v}, {1, 1})), 0);
    ASSERT_EQ(set("B", "", "style", int_scalar(c.append)), 0);
    ASSERT_EQ(set("B", "", "imageindex", int_scalar(1)), 0);
    ASSERT_EQ(get("B", "", "paste"), 0);
    const std::int32_t n = std::int32_t(c.images.size());
    ASSERT_EQ(get("B", "", "imagecount"), 0);
    EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{n});
    ASSERT_EQ(get("B", "", "imageindex"), 0);
    EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{n});
    std::vector<std::int32_t> images;
    for (std::int32_t i = 1; i <= n; ++i) {
      ASSERT_EQ(set("B", "", "imageindex", int_scalar(i)), 0);
      images.push_back(bitmap_of("B", "").at(0));
    }
    EXPECT_EQ(images, c.images);
    ASSERT_EQ(get("B", "", "delete"), 0);
  }
}

// Handles are small numbers, unique among live Images, and taken again.
TEST_F(ImageTest, HandlesAreSmallRegistryNumbers) {
  ASSERT_EQ(make("A", "", "Image"), 0);
  ASSERT_EQ(make("B", "", "Image"), 0);
  ASSERT_EQ(get("A", "", "handle"), 0);
  const std::int32_t a = reply().ints().at(0);
  ASSERT_EQ(get("B", "", "handle"), 0);
  const std::int32_t b = reply().ints().at(0);
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 1000);
  EXPECT_NE(a, b);
  EXPECT_EQ(QwiImage::FromHandle(a), object("A"));
  ASSERT_EQ(get("A", "", "delete"), 0);
  EXPECT_EQ(QwiImage::FromHandle(a), nullptr);
  ASSERT_EQ(make("C", "", "Image"), 0);
  ASSERT_EQ(get("C", "", "handle"), 0);
  EXPECT_EQ(reply().ints().at(0), a);
}

}  // namespace
}  // namespace image_test
}  // namespace zema::wi_test
