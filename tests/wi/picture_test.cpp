// The Picture on real widgets: its pixels for each placement, the scroll
// bars its style asks for, the open-file dialog answered through the modal
// hook, image files that cannot be read (the image shown stays), mouse
// events from the image and from the empty frame, the child-image hand-over
// and the paint hook over the image.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "wi/classes.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_picture.h"
#include "windows/shell_window.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace picture_test {
namespace {

constexpr std::int32_t kRed = 255, kGreen = 256 * 255, kBlue = 65536 * 255, kWhite = 16777215;

// A colour number as Qt's pixel value.
QRgb rgb_of(std::int32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Clears the modal hook when the test ends, however it ends.
struct HookGuard {
  explicit HookGuard(std::function<int(QDialog*)> hook) { set_run_modal_hook(std::move(hook)); }
  ~HookGuard() { set_run_modal_hook(nullptr); }
};

class PictureTest : public ClassesTest {
 protected:
  // A shown window W in pixels with a Picture P at 10 10, 100 × 150.
  void SetUp() override {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
    ASSERT_EQ(make("W", "P", "Picture", {text("where"), ints({10, 10, 100, 150})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    ASSERT_TRUE(dir.isValid());
  }
  QwiPicture* picture() { return dynamic_cast<QwiPicture*>(object("W", "P")); }
  TPictureImage* image() { return picture()->image_widget(); }
  TPictureBox* box() { return picture()->box(); }
  // What the image widget shows.
  QImage shown() { return image()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // What the Picture's inside shows: the image widget with the drawing over it.
  QImage seen() { return box()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  std::vector<std::int32_t> ints_of(const char* property) {
    EXPECT_EQ(get("W", "P", property), 0);
    return reply().ints();
  }
  std::vector<double> floats_of(const char* property) {
    EXPECT_EQ(get("W", "P", property), 0);
    return reply().floats();
  }
  std::string text_of(const char* property) {
    EXPECT_EQ(get("W", "P", property), 0);
    return reply().text();
  }
  // A file in the test's folder holding `image` as PNG; its path.
  std::string png(const std::string& name, const QImage& image) {
    const QString path = dir.filePath(QString::fromStdString(name));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path.toStdString();
  }
  // A file in the test's folder holding `bytes`; its path.
  std::string file(const std::string& name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
  }
  // A 2 × 3 image: red green blue over blue white red.
  static QImage six_colours() {
    QImage i(3, 2, QImage::Format_RGB32);
    const std::int32_t c[6] = {kRed, kGreen, kBlue, kBlue, kWhite, kRed};
    for (int k = 0; k < 6; ++k) i.setPixel(k % 3, k / 3, rgb_of(c[k]));
    return i;
  }
  QTemporaryDir dir;
};

TEST_F(PictureTest, StylePlacesTheImageAndAsksForScrollBars) {
  struct Case {
    std::int32_t written;
    int code;
    std::int32_t reads;
    bool fills, vertical, horizontal;
  };
  const Case cases[] = {
      {4 + 16, 0, 20, false, true, false},  // stretched with a vertical bar
      {64, 0, 64, false, false, true},      // centred with a horizontal bar
      {0 + 16 + 64, 0, 80, false, true, true},
      {8 + 16, 0, 8, true, false, false},   // filling: the bar bits are ignored
      {8 + 64, 0, 8, true, false, false},
      {4, 0, 4, false, false, false},
      {1, 12, 4, false, false, false},      // a refused style changes nothing
      {2, 12, 4, false, false, false},
      {12, 12, 4, false, false, false},
      {32, 0, 0, false, false, false},      // bits above the placement's and the bars' are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(set("W", "P", "style", int_scalar(c.written)), c.code);
    EXPECT_EQ(ints_of("style"), std::vector<std::int32_t>{c.reads});
    EXPECT_EQ(box()->widgetResizable(), c.fills);
    EXPECT_EQ(box()->verticalScrollBarPolicy(), c.vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box()->horizontalScrollBarPolicy(), c.horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  }
  // An image taller and wider than the frame, with only the vertical bar
  // asked for: only that bar shows, and it scrolls the image.
  ASSERT_EQ(set("W", "P", "style", int_scalar(16)), 0);
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(400 * 500, kBlue), {400, 500})), 0);
  WI_EXPECT_EVENTUALLY(box()->verticalScrollBar()->isVisible());
  EXPECT_FALSE(box()->horizontalScrollBar()->isVisible());
  EXPECT_GT(box()->verticalScrollBar()->maximum(), 0);
}

TEST_F(PictureTest, AColourMatrixIsShownAsItsPixelsAndReadBack) {
  const std::string path = png("six.png", six_colours());
  ASSERT_EQ(set("W", "P", "file", text(path)), 0);
  EXPECT_EQ(text_of("file"), path);
  const Value matrix = ints({kRed, kGreen, kBlue, kBlue, kWhite, kRed}, {2, 3});
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().shape(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(reply().ints(), Reply{matrix.data()}.ints());

  // A matrix in place of the file: the file name goes, the matrix reads
  // back whole, and the image widget takes the image's size.
  const Value other = ints({kWhite, kBlue, kGreen, kRed, kRed, kGreen}, {2, 3});
  ASSERT_EQ(set("W", "P", "bitmap", other), 0);
  EXPECT_EQ(text_of("file"), "");
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), Reply{other.data()}.ints());
  EXPECT_EQ(floats_of("bitmapsize"), (std::vector<double>{2, 3}));
  EXPECT_EQ(floats_of("imagesize"), (std::vector<double>{2, 3}));
  QImage s = shown();
  ASSERT_EQ(s.size(), QSize(3, 2));
  EXPECT_EQ(s.pixel(0, 0), rgb_of(kWhite));
  EXPECT_EQ(s.pixel(2, 1), rgb_of(kGreen));

  // Centred (the default) in a larger image widget.
  ASSERT_EQ(set("W", "P", "imagesize", ints({6, 7})), 0);
  EXPECT_EQ(floats_of("imagesize"), (std::vector<double>{6, 7}));
  s = shown();
  ASSERT_EQ(s.size(), QSize(7, 6));
  EXPECT_EQ(s.pixel(2, 2), rgb_of(kWhite));
  EXPECT_EQ(s.pixel(4, 3), rgb_of(kGreen));
  // Stretched: each pixel doubled.
  ASSERT_EQ(set("W", "P", "style", int_scalar(4)), 0);
  ASSERT_EQ(set("W", "P", "imagesize", ints({4, 6})), 0);
  s = shown();
  ASSERT_EQ(s.size(), QSize(6, 4));
  for (const QPoint p : {QPoint(0, 0), QPoint(1, 1)}) EXPECT_EQ(s.pixel(p), rgb_of(kWhite));
  for (const QPoint p : {QPoint(4, 2), QPoint(5, 3)}) EXPECT_EQ(s.pixel(p), rgb_of(kGreen));
  // Filling the frame: the image widget is the frame's inside, and
  // imagesize is taken and changes nothing.
  ASSERT_EQ(set("W", "P", "style", int_scalar(8)), 0);
  WI_EXPECT_EVENTUALLY(image()->size() == box()->viewport()->size());
  EXPECT_EQ(set("W", "P", "imagesize", ints({4, 6})), 0);
  EXPECT_EQ(image()->size(), box()->viewport()->size());
  EXPECT_EQ(set("W", "P", "imagesize", ints({4, 6, 1})), 20);

  // A monochrome matrix: 1 white, 0 black.
  ASSERT_EQ(set("W", "P", "style", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "P", "bitmap", ints({1, 0, 0, 1}, {2, 2})), 0);
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{kWhite, 0, 0, kWhite}));
}

TEST_F(PictureTest, AnEmptyFileNameAsksWithTheOpenFileDialog) {
  QFileDialog* asked = nullptr;
  QStringList filters;
  bool native = true;
  {
    HookGuard hook([&](QDialog* d) {
      asked = qobject_cast<QFileDialog*>(d);
      if (asked) {
        filters = asked->nameFilters();
        native = !asked->testOption(QFileDialog::DontUseNativeDialog);
      }
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(set("W", "P", "file", text("")), 0);
  }
  ASSERT_NE(asked, nullptr);
  EXPECT_FALSE(native);
  EXPECT_EQ(filters, (QStringList{"Image files (*.bmp *.jpeg *.jpg *.ico *.png)", "All files (*)"}));
  EXPECT_EQ(text_of("file"), "");

  // A file chosen is loaded and named.
  const std::string path = png("chosen.png", six_colours());
  {
    HookGuard hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      f->selectFile(QString::fromStdString(path));
      return int(QDialog::Accepted);
    });
    ASSERT_EQ(set("W", "P", "bitmap", text("")), 0);
  }
  EXPECT_EQ(text_of("file"), path);
  EXPECT_EQ(floats_of("bitmapsize"), (std::vector<double>{2, 3}));

  // Cancelled again: the image stays; the name is the empty one given.
  {
    HookGuard hook([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_EQ(set("W", "P", "file", text("")), 0);
  }
  EXPECT_EQ(text_of("file"), "");
  EXPECT_EQ(floats_of("bitmapsize"), (std::vector<double>{2, 3}));
}

TEST_F(PictureTest, AFileThatHoldsNoImageIsRefusedTheImageStaysAndTheNameIsKept) {
  const std::string good = png("good.png", six_colours());
  ASSERT_EQ(set("W", "P", "file", text(good)), 0);
  QFile whole(QString::fromStdString(good));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  const std::string fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad[] = {
      file("garbage.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, '\x55')),
      file("cut.png", bytes.left(bytes.size() / 2)),
      file("empty.bmp", QByteArray()),
      file("text.bmp", "BM this is no bitmap"),
      dir.filePath("missing.png").toStdString(),
      dir.path().toStdString(),  // a folder
      fifo,                      // a pipe nobody writes: nothing may wait on it
  };
  const QImage before = shown();
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_EQ(set("W", "P", "file", text(name)), 68);
    EXPECT_EQ(text_of("file"), name);
    ASSERT_EQ(set("W", "P", "file", text(good)), 0);
    EXPECT_EQ(set("W", "P", "bitmap", text(name)), 68);
    EXPECT_EQ(text_of("file"), name);
    EXPECT_EQ(floats_of("bitmapsize"), (std::vector<double>{2, 3}));
    EXPECT_EQ(shown(), before);
  }
}

TEST_F(PictureTest, MouseEventsComeFromTheImageAndTheEmptyFrameOnce) {
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(20 * 30, kRed), {20, 30})), 0);
  for (const char* ev : {"onMouseDown", "onClick"}) {
    ASSERT_EQ(set("W", "P", ev, text("p")), 0);
    ASSERT_EQ(set("W", "", ev, text("w")), 0);
  }
  const std::int32_t w = tie("W"), p = tie("W", "P");
  struct Case {
    QWidget* target;
    QPoint at;
    std::int32_t y, x;  // in the window's client pixels
  };
  const Case cases[] = {{image(), QPoint(5, 3), 13, 15}, {box()->viewport(), QPoint(70, 60), 70, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target->metaObject()->className());
    task.system->ClearEventQueue();
    QTest::mouseClick(c.target, Qt::LeftButton, {}, c.at);
    const auto rows = queued();
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::int32_t> expected[] = {{w, 3, c.y, c.x, 0}, {p, 3, c.y, c.x, 0}, {w, 24, 0, 0, 0}, {p, 24, 0, 0, 0}};
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ((std::vector<std::int32_t>{rows[i][0], rows[i][1], rows[i][5], rows[i][6], rows[i][7]}), expected[i]) << i;
  }
  // The mouse is tracked over the image: a move with no button held.
  ASSERT_EQ(set("W", "P", "onMouseMove", text("m")), 0);
  task.system->ClearEventQueue();
  QTest::mouseMove(image(), QPoint(7, 4));
  // Reading the queue empties it: the records are kept as they come.
  std::vector<std::vector<std::int32_t>> rows;
  WI_EXPECT_EVENTUALLY(!(rows = queued()).empty());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ((std::vector<std::int32_t>{rows.back()[0], rows.back()[1], rows.back()[5], rows.back()[6]}),
            (std::vector<std::int32_t>{p, 15, 14, 17}));
}

// A double click is the image's own event: the empty frame passes on only
// the standard click and mouse events.
TEST_F(PictureTest, ADoubleClickComesFromTheImageOnly) {
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(20 * 30, kRed), {20, 30})), 0);
  ASSERT_EQ(set("W", "P", "onDblClick", text("d")), 0);
  const std::int32_t p = tie("W", "P");
  struct Case {
    QWidget* target;
    QPoint at;
    bool raised;
  };
  const Case cases[] = {{image(), QPoint(5, 3), true}, {box()->viewport(), QPoint(70, 60), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target->metaObject()->className());
    task.system->ClearEventQueue();
    QTest::mouseDClick(c.target, Qt::LeftButton, {}, c.at);
    int dbl = 0;
    for (const auto& row : queued())
      if (row[0] == p && row[1] == 25) ++dbl;
    EXPECT_EQ(dbl, c.raised ? 1 : 0);
  }
}

// A child Image standing in for the Image object: a colour it hands over,
// or a failure.
class FakeChildImage : public QwiChildImage {
 public:
  int GetBitmap(QImage* bitmap) override {
    ++asked;
    if (fail) return 68;
    QImage i(2, 1, QImage::Format_RGB32);
    i.fill(colour);
    *bitmap = i;
    return 0;
  }
  QRgb colour = qRgb(255, 0, 0);
  bool fail = false;
  int asked = 0;
};

TEST_F(PictureTest, AChildImageIsTakenOverWhenChangedAndUpdatesAreOn) {
  FakeChildImage child;
  picture()->SetChildImage(&child);
  EXPECT_EQ(ints_of("update"), std::vector<std::int32_t>{1});
  // Unchanged: nothing is asked.
  picture()->PickUpChildImage();
  EXPECT_EQ(child.asked, 0);
  child.changed = true;
  picture()->PickUpChildImage();
  EXPECT_EQ(child.asked, 1);
  EXPECT_FALSE(child.changed);
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{kRed, kRed}));

  // Suspended: the Image waits; `update` 1 takes it over.
  ASSERT_EQ(set("W", "P", "update", int_scalar(0)), 0);
  EXPECT_EQ(ints_of("update"), std::vector<std::int32_t>{0});
  EXPECT_TRUE(picture()->updates_suspended());
  child.colour = qRgb(0, 0, 255);
  child.changed = true;
  ASSERT_EQ(set("W", "P", "update", int_scalar(1)), 0);
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{kBlue, kBlue}));
  EXPECT_EQ(set("W", "P", "update", int_scalar(2)), 12);

  // refresh takes it over though it says it is unchanged; a failing Image
  // leaves the image shown.
  child.colour = qRgb(0, 255, 0);
  ASSERT_EQ(get("W", "P", "refresh"), 0);
  EXPECT_EQ(reply().shape(), (std::vector<std::uint32_t>{0, 0}));
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{kGreen, kGreen}));
  child.fail = true;
  ASSERT_EQ(get("W", "P", "refresh"), 0);
  ASSERT_EQ(get("W", "P", "bitmap"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{kGreen, kGreen}));

  // Only the Image held is forgotten.
  FakeChildImage other;
  picture()->ForgetChildImage(&other);
  EXPECT_EQ(picture()->child_image(), &child);
  picture()->ForgetChildImage(&child);
  EXPECT_EQ(picture()->child_image(), nullptr);
  const int asked = child.asked;
  EXPECT_EQ(get("W", "P", "refresh"), 0);
  EXPECT_EQ(child.asked, asked);
}

TEST_F(PictureTest, ADrawingLiesOverTheImageAndIsReplayedWhenThePictureRepaints) {
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(10 * 10, kBlue), {10, 10})), 0);
  EXPECT_EQ(picture()->DrawSurface(), box()->viewport());
  ASSERT_EQ(set("W", "P", "draw", nested({text("brush"), int_scalar(1), int_scalar(255), int_scalar(0), int_scalar(0)})), 0);
  ASSERT_EQ(set("W", "P", "draw", nested({text("rect"), int_scalar(2), int_scalar(2), int_scalar(4), int_scalar(4)})), 0);
  WI_EXPECT_EVENTUALLY(seen().pixel(4, 4) == qRgb(255, 0, 0));
  EXPECT_EQ(seen().pixel(0, 0), rgb_of(kBlue));
  EXPECT_EQ(seen().pixel(8, 8), rgb_of(kBlue));

  ASSERT_EQ(set("W", "P", "onPaint", text("painted")), 0);
  task.system->ClearEventQueue();
  const std::int32_t p = tie("W", "P");
  const auto painted = [&] {
    for (const auto& row : queued())  // read and emptied
      if (row[0] == p && row[1] == wi_event::onPaint) return true;
    return false;
  };
  // A larger image repaints the Picture: the drawing is replayed over it,
  // and onPaint follows.
  ASSERT_NE(picture()->drawing(), nullptr);
  const int replays = picture()->drawing()->replay_count();
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(20 * 20, kGreen), {20, 20})), 0);
  WI_EXPECT_EVENTUALLY(picture()->drawing()->replay_count() > replays);
  WI_EXPECT_EVENTUALLY(seen().pixel(4, 4) == qRgb(255, 0, 0));
  EXPECT_EQ(seen().pixel(15, 15), rgb_of(kGreen));
  WI_EXPECT_EVENTUALLY(painted());
}

// The drawing covers the whole Picture, not only the image widget (which
// keeps the size it had before `where` placed the Picture, or the image's),
// and follows the Picture when it grows; over an image too.
TEST_F(PictureTest, ADrawingCoversTheWholePictureAndFollowsItsSize) {
  const QRgb red = qRgb(255, 0, 0);
  ASSERT_EQ(set("W", "P", "draw", nested({text("brush"), int_scalar(1), int_scalar(255), int_scalar(0), int_scalar(0)})), 0);
  ASSERT_EQ(set("W", "P", "draw", nested({text("rect"), int_scalar(0), int_scalar(0), int_scalar(1000), int_scalar(1000)})), 0);
  ASSERT_EQ(box()->viewport()->size(), QSize(150, 100));
  WI_EXPECT_EVENTUALLY(seen().pixel(148, 98) == red);
  for (const QPoint at : {QPoint(1, 1), QPoint(75, 50), QPoint(148, 1), QPoint(1, 98), QPoint(148, 98)})
    EXPECT_EQ(seen().pixel(at), red) << at.x() << "," << at.y();
  // Larger: the layer grows with the frame and the drawing is replayed on it.
  ASSERT_EQ(set("W", "P", "where", ints({10, 10, 160, 260})), 0);
  ASSERT_EQ(box()->viewport()->size(), QSize(260, 160));
  WI_EXPECT_EVENTUALLY(seen().pixel(258, 158) == red);
  EXPECT_EQ(seen().pixel(200, 30), red);
  EXPECT_EQ(seen().pixel(30, 140), red);
  // An image smaller than the Picture: the drawing still covers both.
  ASSERT_EQ(set("W", "P", "bitmap", ints(std::vector<std::int32_t>(10 * 10, kBlue), {10, 10})), 0);
  WI_EXPECT_EVENTUALLY(seen().pixel(5, 5) == red);
  EXPECT_EQ(seen().pixel(200, 120), red);
}

TEST_F(PictureTest, BorderPictureAndValidNames) {
  EXPECT_EQ(ints_of("border"), std::vector<std::int32_t>{0});
  ASSERT_EQ(set("W", "P", "border", int_scalar(1)), 0);
  EXPECT_EQ(ints_of("border"), std::vector<std::int32_t>{1});
  EXPECT_NE(box()->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(get("W", "P", "picture"), 24);
  EXPECT_EQ(set("W", "P", "picture", text("x")), 24);
  ASSERT_EQ(get("W", "P", "properties"), 0);
  const std::vector<std::string> names = reply().texts();
  for (const char* name : {"file", "picture", "style", "bitmapsize", "bitmap", "imagesize", "border"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_EQ(std::find(names.begin(), names.end(), "caption"), names.end());
  ASSERT_EQ(get("W", "P", "methods"), 0);
  const std::vector<std::string> methods = reply().texts();
  for (const char* name : {"Refresh", "Draw"})
    EXPECT_NE(std::find(methods.begin(), methods.end(), name), methods.end()) << name;
}

}  // namespace
}  // namespace picture_test
}  // namespace zema::wi_test
