// Imagelist objects with real widgets: images from bitmap files written
// here and from matrices, the pixels each form of transparency clears, and
// the users that show the images — a Page's tab, the items of a menu bar
// and of a popup — checked as pixels and icons; a deleted list leaves its
// users without images, and a new object of its name is not picked up.
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "wi/classes.h"
#include "wi/qwi_imagelist.h"
#include "wi/qwi_menu.h"
#include "wi/qwi_selector.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace imagelist_test {
namespace {

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kMagenta = qRgb(255, 0, 255),
               kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0);

// The ⎕WI colour number of `c`: red + 256 × green + 65536 × blue.
std::int32_t number_of(QRgb c) { return qRed(c) + 256 * qGreen(c) + 65536 * qBlue(c); }

// A 16 × 16 integer matrix of colour numbers: `left` in the left half,
// `right` in the right half.
Value halves(std::int32_t left, std::int32_t right) {
  std::vector<std::int32_t> items(256);
  for (int i = 0; i < 256; ++i) items[std::size_t(i)] = i % 16 < 8 ? left : right;
  return ints(items, {16, 16});
}

// A nested scalar holding `v`.
Value enclosed(const Value& v) {
  Value s = header(15, {}, 4);
  const std::uint32_t at = 16;
  s.resize(16 + v.size(), 0);
  const auto size = static_cast<std::uint32_t>(s.size());
  std::memcpy(&s[4], &size, 4);
  std::memcpy(&s[12], &at, 4);
  std::memcpy(&s[16], v.data(), v.size());
  return s;
}

// Pixels of `image` within `r` whose colour is `c` (alpha not looked at).
int count(const QImage& image, QRgb c, QRect r = {}) {
  if (r.isNull()) r = image.rect();
  r &= image.rect();
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
  return n;
}

// Pixels of `image` that are fully transparent.
int transparent(const QImage& image) {
  const QImage a = image.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += qAlpha(a.pixel(x, y)) == 0;
  return n;
}

class ImageListTest : public ClassesTest {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Writes a `side` × `side` bitmap file whose left half is `left` and
  // right half `right`: its path.
  std::string bitmap(const std::string& name, QRgb left, QRgb right, int side = 16) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) image.setPixel(x, y, x < side / 2 ? left : right);
    const QString path = dir_.filePath(QString::fromStdString(name));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
  }
  QwiImageList* list(const std::string& top) { return dynamic_cast<QwiImageList*>(object(top)); }
  QTabWidget* tabs(const std::string& top, const std::string& path) {
    return qobject_cast<QTabWidget*>(widget_of(top, path));
  }
  QMenu* popup(const std::string& top) { return dynamic_cast<QwiMenu*>(object(top))->popup(); }
  QAction* item(const std::string& top, const std::string& path = "") {
    auto* m = dynamic_cast<QwiMenu*>(object(top, path));
    return m ? m->item() : nullptr;
  }
  // The tab bar of top.path as shown now.
  QImage tab_bar_shot(const std::string& top, const std::string& path) {
    return tabs(top, path)->tabBar()->grab().toImage();
  }
  QRect tab_rect(const std::string& top, const std::string& path, int index) {
    return tabs(top, path)->tabBar()->tabRect(index);
  }
  void show_window(const std::string& w) {
    ASSERT_EQ(get(w, "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of(w)));
  }

  QTemporaryDir dir_;
};

TEST_F(ImageListTest, APageWithImageIndexTwoShowsImageTwoOfItsSelectorsListOnItsTab) {
  const std::string red = bitmap("red.bmp", kRed, kRed), green = bitmap("green.bmp", kGreen, kGreen);
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagenames"), nested({text(red), text(green)})}), 0);
  ASSERT_EQ(make("W", "", "Window", {text("size"), ints({200, 300})}), 0);
  ASSERT_EQ(make("W", "S", "Selector", {text("size"), ints({150, 250})}), 0);
  ASSERT_EQ(make("W", "S.a", "Page"), 0);
  ASSERT_EQ(make("W", "S.b", "Page", {text("imageindex"), int_scalar(2)}), 0);
  ASSERT_EQ(set("W", "S", "imagelist", text("IL")), 0);
  show_window("W");

  QImage shot = tab_bar_shot("W", "S");
  EXPECT_GE(count(shot, kGreen, tab_rect("W", "S", 1)), 16 * 16);
  EXPECT_EQ(count(shot, kGreen, tab_rect("W", "S", 0)), 0);  // imageindex 0: no image
  EXPECT_EQ(count(shot, kRed), 0);

  // Another image, then the list rebuilt at 32 × 32: the tab follows.
  ASSERT_EQ(set("W", "S.b", "imageindex", int_scalar(1)), 0);
  shot = tab_bar_shot("W", "S");
  EXPECT_GE(count(shot, kRed, tab_rect("W", "S", 1)), 16 * 16);
  EXPECT_EQ(count(shot, kGreen), 0);
  ASSERT_EQ(set("IL", "", "imagesize", ints({32, 32})), 0);
  ASSERT_EQ(list("IL")->Count(), 2);
  EXPECT_EQ(list("IL")->Image(1).size(), QSize(32, 32));
  shot = tab_bar_shot("W", "S");
  EXPECT_GE(count(shot, kRed, tab_rect("W", "S", 1)), 32 * 32);

  // An index beyond the list shows nothing.
  ASSERT_EQ(set("W", "S.b", "imageindex", int_scalar(3)), 0);
  EXPECT_EQ(count(tab_bar_shot("W", "S"), kRed), 0);
}

// Each form that names transparent pixels: a magenta-and-blue image whose
// magenta half (128 pixels) goes, or, under the list's grey mask colour,
// stays.
TEST_F(ImageListTest, EachFormOfTransparencyClearsThePixelsItNames) {
  const Value image = halves(number_of(kMagenta), number_of(kBlue));
  const std::string file = bitmap("mb.bmp", kMagenta, kBlue), mask = bitmap("mask.bmp", kWhite, kBlack);
  std::vector<std::int32_t> left_ones(256);
  for (int i = 0; i < 256; ++i) left_ones[std::size_t(i)] = i % 16 < 8;
  struct Case {
    const char* what;
    Value value;
    std::optional<Value> mask_colour;  // written before
    int cleared;
  };
  const Case cases[] = {
      {"matrix, colour 255 0 255",
       enclosed(nested({image, nested({text("colour"), int_scalar(255), int_scalar(0), int_scalar(255)})})),
       {},
       128},
      {"matrix, COLOR as one number",
       enclosed(nested({image, nested({text("COLOR"), int_scalar(number_of(kMagenta))})})),
       {},
       128},
      {"matrix, colour as one list", nested({nested({image, nested({text("Colour"), ints({255, 0, 255})})})}), {}, 128},
      {"matrix, mask matrix", enclosed(nested({image, ints(left_ones, {16, 16})})), {}, 128},
      {"file, mask file", enclosed(nested({text(file), text(mask)})), {}, 128},
      {"file, colour", enclosed(nested({text(file), nested({text("color"), ints({255, 0, 255})})})), {}, 128},
      {"file, the list's mask colour", text(file), ints({255, 0, 255}), 128},
      {"matrix, the list's mask colour", image, int_scalar(number_of(kMagenta)), 128},
      {"matrix under the grey mask colour", image, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(make("IL", "", "Imagelist"), 0);
    if (c.mask_colour) {
      ASSERT_EQ(set("IL", "", "maskcolor", *c.mask_colour), 0);
    }
    ASSERT_EQ(set("IL", "", "imagenames", c.value), 0);
    ASSERT_EQ(list("IL")->Count(), 1);
    const QImage shown = list("IL")->Image(0).toImage();
    EXPECT_EQ(transparent(shown), c.cleared);
    EXPECT_EQ(count(shown, kBlue), 128);
    // Not masked (style 1), every pixel is shown as it is.
    ASSERT_EQ(set("IL", "", "style", int_scalar(1)), 0);
    const QImage opaque = list("IL")->Image(0).toImage();
    EXPECT_EQ(transparent(opaque), 0);
    EXPECT_EQ(count(opaque, kMagenta), 128);
    ASSERT_EQ(get("IL", "", "delete"), 0);
  }
}

TEST_F(ImageListTest, AMatrixWithAMagentaColourItemShowsNoMagentaOnItsTab) {
  const Value value = enclosed(nested({halves(number_of(kMagenta), number_of(kBlue)),
                                       nested({text("colour"), int_scalar(255), int_scalar(0), int_scalar(255)})}));
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagenames"), value}), 0);
  ASSERT_EQ(make("W", "", "Window", {text("size"), ints({200, 300})}), 0);
  ASSERT_EQ(make("W", "S", "Selector", {text("size"), ints({150, 250}), text("imagelist"), text("IL")}), 0);
  ASSERT_EQ(make("W", "S.a", "Page", {text("imageindex"), int_scalar(1)}), 0);
  show_window("W");
  QImage shot = tab_bar_shot("W", "S");
  EXPECT_GE(count(shot, kBlue, tab_rect("W", "S", 0)), 8 * 16);
  EXPECT_EQ(count(shot, kMagenta), 0);
  // Unmasked, the magenta half is shown.
  ASSERT_EQ(set("IL", "", "style", int_scalar(1)), 0);
  shot = tab_bar_shot("W", "S");
  EXPECT_GE(count(shot, kMagenta, tab_rect("W", "S", 0)), 8 * 16);
}

// A menu bar entry with an image shows the image and then its caption.
TEST_F(ImageListTest, AMenuBarEntryShowsItsImageBeforeItsCaption) {
  const std::string green = bitmap("green.bmp", kGreen, kGreen);
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagenames"), text(green)}), 0);
  ASSERT_EQ(make("W", "", "Window", {text("size"), ints({200, 300}), text("menuimagelist"), text("IL")}), 0);
  ASSERT_EQ(make("W", "File", "Menu"), 0);
  ASSERT_EQ(make("W", "File.Open", "Menu"), 0);
  show_window("W");
  auto* bar = qobject_cast<QMenuBar*>(item("W", "File")->parent());
  ASSERT_NE(bar, nullptr);
  const int plain_width = bar->actionGeometry(item("W", "File")).width();

  ASSERT_EQ(set("W", "File", "imageindex", int_scalar(1)), 0);
  bar->adjustSize();
  const QRect r = bar->actionGeometry(item("W", "File"));
  EXPECT_GE(r.width(), plain_width + 16);
  const QImage shot = bar->grab().toImage();
  EXPECT_EQ(count(shot, kGreen, r), 16 * 16);
  // The caption's dark pixels, right of the image.
  int right = r.left();
  for (int x = r.left(); x <= r.right(); ++x)
    if (count(shot, kGreen, QRect(x, r.top(), 1, r.height())) > 0) right = x;
  int dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = right + 1; x <= r.right(); ++x) dark += qGray(shot.pixel(x, y)) < 128;
  EXPECT_GT(dark, 10);
}

// A list holds at most its pixel budget: at 1024 × 1024 pixels an image,
// the image beyond it is refused as one that cannot be added, and those
// before it stay.
TEST_F(ImageListTest, AListHoldsNoMorePixelsThanItsBudget) {
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagesize"), ints({1024, 1024})}), 0);
  const std::int64_t fit = QwiImageList::kMaxListPixels / (1024 * 1024);
  std::vector<Value> items(std::size_t(fit + 1), ints({255, 0, 0, 255}, {2, 2}));
  EXPECT_EQ(set("IL", "", "addimages", nested(items)), 12);
  EXPECT_EQ(list("IL")->Count(), fit);
  EXPECT_EQ(list("IL")->Image(0).size(), QSize(1024, 1024));
}

// The items of a menu bar take their images from the window's
// `menuimagelist`, those of a popup from the popup's `imagelist`. A deleted
// list leaves every user without images and usable; a new object made under
// the deleted list's name is not picked up.
TEST_F(ImageListTest, ADeletedListLeavesItsUsersAndANewObjectOfItsNameIsNotPickedUp) {
  const std::string green = bitmap("green.bmp", kGreen, kGreen);
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagenames"), text(green)}), 0);
  ASSERT_EQ(make("W", "", "Window", {text("menuimagelist"), text("IL")}), 0);
  ASSERT_EQ(make("W", "File", "Menu", {text("imageindex"), int_scalar(1)}), 0);
  ASSERT_EQ(make("W", "File.Open", "Menu", {text("imageindex"), int_scalar(1)}), 0);
  ASSERT_EQ(make("W", "S", "Selector", {text("imagelist"), text("IL")}), 0);
  ASSERT_EQ(make("W", "S.a", "Page", {text("imageindex"), int_scalar(1)}), 0);
  ASSERT_EQ(make("P", "", "Menu", {text("imagelist"), text("IL")}), 0);
  ASSERT_EQ(make("P", "a", "Menu", {text("imageindex"), int_scalar(1)}), 0);
  ASSERT_EQ(make("P", "a.b", "Menu", {text("imageindex"), int_scalar(1)}), 0);

  const auto shown = [&] {
    std::vector<bool> out;
    for (QAction* a : {item("W", "File"), item("W", "File.Open"), item("P", "a"), item("P", "a.b")})
      out.push_back(!a->icon().isNull());
    out.push_back(!tabs("W", "S")->tabIcon(0).isNull());
    return out;
  };
  const std::vector<bool> all(5, true), none(5, false);
  EXPECT_EQ(shown(), all);
  EXPECT_EQ(count(item("P", "a.b")->icon().pixmap(16, 16).toImage(), kGreen), 16 * 16);

  ASSERT_EQ(get("IL", "", "delete"), 0);
  EXPECT_EQ(shown(), none);
  struct Name {
    const char *top, *path, *property;
  };
  for (const Name& n : {Name{"W", "", "menuimagelist"}, Name{"W", "S", "imagelist"}, Name{"P", "", "imagelist"}}) {
    ASSERT_EQ(get(n.top, n.path, n.property), 0) << n.top << n.path;
    EXPECT_EQ(reply().text(), "") << n.top << n.path;
  }

  // A new list of that name: nobody holds it.
  ASSERT_EQ(make("IL", "", "Imagelist", {text("imagenames"), text(green)}), 0);
  EXPECT_EQ(shown(), none);
  ASSERT_EQ(get("P", "", "imagelist"), 0);
  EXPECT_EQ(reply().text(), "");

  // The users still work, and take the new list when told to.
  ASSERT_EQ(set("W", "File.Open", "caption", text("Opened")), 0);
  ASSERT_EQ(set("P", "", "imagelist", text("IL")), 0);
  ASSERT_EQ(set("W", "", "menuimagelist", text("IL")), 0);
  ASSERT_EQ(set("W", "S", "imagelist", text("IL")), 0);
  EXPECT_EQ(shown(), all);
  // Detached by an empty name.
  ASSERT_EQ(set("W", "", "menuimagelist", text("")), 0);
  EXPECT_EQ(shown(), (std::vector<bool>{false, false, true, true, true}));
}

}  // namespace
}  // namespace imagelist_test
}  // namespace zema::wi_test
