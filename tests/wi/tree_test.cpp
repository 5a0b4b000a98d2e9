// The Tree on real widgets: a click on a node raises onSelChange with
// 0 0 0 0, captions are edited only once `style` allows it, and node images
// from an Imagelist show in the node's pixels, the selected image while the
// node is selected, none after the list is deleted.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "wi/qwi_tree.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace tree_test {
namespace {

const std::vector<std::int32_t> kSelChange = {40, 0, 0, 0, 0};

class TreeTest : public ClassesTest {
 protected:
  // A shown window W (pixels) holding the Tree T with the nodes 1 "alpha",
  // 2 "beta" and its child 3 "gamma".
  void tree_window() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 300, 300})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    ASSERT_EQ(make("W", "T", "Tree", {text("where"), ints({10, 10, 200, 250})}), 0);
    ASSERT_EQ(set("W", "T", "list",
                  nested_matrix(3, 3, {int_scalar(0), int_scalar(1), text("alpha"), int_scalar(0), int_scalar(1),
                                       text("beta"), int_scalar(0), int_scalar(2), text("gamma")})),
              0);
    tree = dynamic_cast<QwiTreeWidget*>(widget_of("W", "T"));
    ASSERT_NE(tree, nullptr);
  }
  QwiTreeNode* node(std::int32_t id) { return static_cast<QwiTreeView*>(object("W", "T"))->FindNode(id); }
  // The centre of node `id`'s row in the viewport.
  QPoint centre(std::int32_t id) { return tree->visualItemRect(node(id)).center(); }
  // The records queued for T, each its event id and arguments; empties the queue.
  std::vector<std::vector<std::int32_t>> events_of_tree() {
    const std::int32_t t = tie("W", "T");
    std::vector<std::vector<std::int32_t>> out;
    for (const auto& row : queued())
      if (row[0] == t) out.push_back({row[1], row[5], row[6], row[7], row[8]});
    return out;
  }
  // The caption of node `id` through getinfo.
  std::string label(std::int32_t id) {
    EXPECT_EQ(set("W", "T", "getinfo", nested({text("label"), int_scalar(id)})), 0);
    EXPECT_EQ(get("W", "", nullptr), 0);
    return reply().item(0).text();
  }

  QwiTreeWidget* tree = nullptr;
};

TEST_F(TreeTest, AClickOnANodeSelectsItAndRaisesOnSelChange) {
  tree_window();
  queued();
  // Without a callback a click selects and queues nothing.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(2));
  ASSERT_EQ(get("W", "T", "value"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{2});
  EXPECT_TRUE(events_of_tree().empty());

  ASSERT_EQ(set("W", "T", "onSelChange", text("x")), 0);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(1));
  ASSERT_EQ(get("W", "T", "value"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  EXPECT_EQ(events_of_tree(), (std::vector<std::vector<std::int32_t>>{kSelChange}));
  // whererow and wherelabel, in the window's pixels: the node's row, and its
  // caption within the row.
  const QRect cell = tree->visualItemRect(node(1));
  ASSERT_EQ(set("W", "T", "getinfo", nested({text("whererow"), int_scalar(1)})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().floats(), (std::vector<double>{double(cell.top()), 0, double(cell.height()),
                                                   double(tree->viewport()->width())}));
  ASSERT_EQ(set("W", "T", "getinfo", nested({text("wherelabel"), int_scalar(1)})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  const std::vector<double> label = reply().floats();
  ASSERT_EQ(label.size(), 4u);
  EXPECT_EQ(label[0], cell.top());
  EXPECT_GE(label[1], cell.left());
  EXPECT_GT(label[3], tree->fontMetrics().horizontalAdvance("alpha") - 1);
  EXPECT_LE(label[1] + label[3], cell.right() + 1);
  // A click on the node already selected changes nothing.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre(1));
  EXPECT_TRUE(events_of_tree().empty());
  // The Down key moves the selection: one more change.
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Down);
  ASSERT_EQ(get("W", "T", "value"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{2});
  EXPECT_EQ(events_of_tree(), (std::vector<std::vector<std::int32_t>>{kSelChange}));
}

TEST_F(TreeTest, CaptionsAreEditedOnlyWhenStyleAllowsItAndTheEditStaysInTheNode) {
  tree_window();
  tree->setFocus();
  ASSERT_EQ(set("W", "T", "value", int_scalar(1)), 0);
  // Read-only: neither the edit key nor the method opens an editor.
  QTest::keyClick(tree, Qt::Key_F2);
  EXPECT_FALSE(tree->Editing());
  EXPECT_EQ(set("W", "T", "beginlabeledit", int_scalar(1)), 12);
  EXPECT_FALSE(tree->Editing());

  ASSERT_EQ(set("W", "T", "style", int_scalar(16)), 0);
  ASSERT_EQ(get("W", "T", "style"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{16});
  EXPECT_EQ(set("W", "T", "beginlabeledit", int_scalar(99)), 12);
  ASSERT_EQ(set("W", "T", "onSelChange", text("x")), 0);
  queued();
  ASSERT_EQ(set("W", "T", "beginlabeledit", int_scalar(3)), 0);
  ASSERT_TRUE(tree->Editing());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "delta");
  QTest::keyClick(editor, Qt::Key_Return);
  WI_EXPECT_EVENTUALLY(!tree->Editing());
  EXPECT_EQ(label(3), "delta");
  // Ending the edit raises nothing.
  EXPECT_TRUE(events_of_tree().empty());

  // The edit key opens the editor on the current node; Escape keeps the caption.
  tree->setFocus();
  ASSERT_EQ(set("W", "T", "value", int_scalar(2)), 0);
  QTest::keyClick(tree, Qt::Key_F2);
  ASSERT_TRUE(tree->Editing());
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "zzz");
  QTest::keyClick(editor, Qt::Key_Escape);
  WI_EXPECT_EVENTUALLY(!tree->Editing());
  EXPECT_EQ(label(2), "beta");
}

// Needs the Imagelist's images (`addimages` of colour matrices): skipped
// while the Imagelist class is not built.
TEST_F(TreeTest, NodeImagesShowInTheirPixelsAndGoWithTheList) {
  tree_window();
  const std::int32_t red = 255, blue = 255 << 16;
  const Value solid_red = ints(std::vector<std::int32_t>(16 * 16, red), {16, 16});
  const Value solid_blue = ints(std::vector<std::int32_t>(16 * 16, blue), {16, 16});
  ASSERT_EQ(make("IL", "", "Imagelist"), 0);
  ASSERT_NE(dynamic_cast<QwiImageList*>(object("IL")), nullptr);
  ASSERT_EQ(set("IL", "", "addimages", nested({solid_red, solid_blue})), 0);
  ASSERT_EQ(get("IL", "", "imagecount"), 0);
  ASSERT_EQ(reply().ints(), std::vector<std::int32_t>{2});
  // Node 1: red, blue while selected; node 2: blue; node 3: none.
  ASSERT_EQ(set("W", "T", "setinfo", nested({text("images"), ints({1, 2}), ints({1, 2, 0, 0, 2, 0, 0, 0}, {2, 4})})), 0);
  ASSERT_EQ(set("W", "T", "setinfo", nested({text("images"), ints({3, 0, 0, 0, 0})})), 0);
  ASSERT_EQ(set("W", "T", "imagelist", text("IL")), 0);
  ASSERT_EQ(get("W", "T", "imagelist"), 0);
  EXPECT_EQ(reply().text(), "IL");
  ASSERT_EQ(set("W", "T", "expand", nested({text("expand"), int_scalar(2)})), 0);

  // The share of the row's pixels near `colour`.
  auto share = [this](std::int32_t id, QRgb colour) {
    tree->viewport()->repaint();
    const QImage shot = tree->viewport()->grab().toImage();
    const QRect row = tree->visualItemRect(node(id)).intersected(shot.rect());
    int hits = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left(); x <= row.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        hits += std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40 &&
                std::abs(qBlue(p) - qBlue(colour)) < 40;
      }
    return hits;
  };
  const QRgb r = qRgb(255, 0, 0), b = qRgb(0, 0, 255);
  EXPECT_GE(share(1, r), 200);
  EXPECT_LT(share(1, b), 20);
  EXPECT_GE(share(2, b), 200);
  EXPECT_LT(share(3, r) + share(3, b), 20);
  // Selected, node 1 shows its selected image.
  ASSERT_EQ(set("W", "T", "value", int_scalar(1)), 0);
  EXPECT_GE(share(1, b), 200);
  EXPECT_LT(share(1, r), 20);

  // The list deleted: no images, and the tree goes on working.
  ASSERT_EQ(get("IL", "", "Delete"), 0);
  ASSERT_EQ(get("W", "T", "imagelist"), 0);
  EXPECT_EQ(reply().text(), "");
  EXPECT_LT(share(1, r) + share(1, b) + share(2, b), 20);
  ASSERT_EQ(set("W", "T", "value", int_scalar(3)), 0);
  ASSERT_EQ(get("W", "T", "value"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{3});
}

}  // namespace
}  // namespace tree_test
}  // namespace zema::wi_test
