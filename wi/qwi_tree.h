// The ⎕WI Tree (class 34): a tree of labelled nodes that programs address
// by integer node ids, over a QTreeWidget. Rows (id, level, caption, image
// vector, state words) build it (`list`, `insertnodes`); nodes are found by
// relation (`findnode`), read and changed per attribute (`getinfo`,
// `setinfo`), expanded and collapsed; onSelChange (0 0 0 0) follows the
// selection. Images come from an Imagelist (`imagelist`); a second list
// (`imagelistuser`) is only kept.
//
// Each node's id lives in a data role (kQwiTreeIdRole). An index from id to
// nodes is kept in step with the tree, so a look-up by id costs the same
// for ten nodes or ten thousand; of nodes that share an id the first in
// display order (pre-order) is found.
//
// Threads: GUI thread only, like every object of the tree.
#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wi/qwi_imagelist.h"
#include "wi/qwi_visctrl.h"

namespace zema {

class QwiTreeView;

// The data role that answers a node's id (an int).
constexpr int kQwiTreeIdRole = Qt::UserRole;

// One node: its id and 1-origin image numbers (0 none) in fields; data()
// answers the id under kQwiTreeIdRole and the node's image as its
// decoration.
class QwiTreeNode : public QTreeWidgetItem {
 public:
  QwiTreeNode(std::int32_t id, const QString& caption, std::int32_t image, std::int32_t selected_image);
  // The id (kQwiTreeIdRole), the image of the shown list as an icon whose
  // selected mode is the selected image (Qt::DecorationRole); else the base.
  QVariant data(int column, int role) const override;
  // Tells the view that the node's images changed.
  void ImagesChanged() { emitDataChanged(); }

  std::int32_t id;
  std::int32_t image;           // 1-origin, 0 none
  std::int32_t selected_image;  // 1-origin, 0 none
};

// The control: hides its expand buttons on request, reports editing, and
// draws node images from the Tree's shown list through an icon cache.
class QwiTreeWidget : public QTreeWidget {
 public:
  explicit QwiTreeWidget(QWidget* parent) : QTreeWidget(parent) {}
  // The list whose images the nodes show (null: none). Clears the icon
  // cache and lays the rows out again.
  void SetImageList(QwiImageList* list);
  QwiImageList* image_list() const { return list_; }
  // The icon of image numbers `image`, `selected` (1-origin, 0 none) from
  // the shown list; a null icon when neither names an image.
  QIcon Icon(std::int32_t image, std::int32_t selected) const;
  void set_buttons_hidden(bool hidden);
  bool buttons_hidden() const { return buttons_hidden_; }
  // Whether a caption editor is open.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

 protected:
  // Nothing is drawn in the branch area while the buttons are hidden.
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  QwiImageList* list_ = nullptr;
  bool buttons_hidden_ = false;
  mutable std::unordered_map<std::uint64_t, QIcon> icons_;
};

class QwiTreeView : public QwiVisctrl {
 public:
  // An empty tree with expand buttons, read-only (no label editing), a
  // single-line border, single selection, no image lists.
  QwiTreeView(APLTask* task, std::string_view name, QwiObj* parent);
  // Forgets the nodes' ids; the slots release the image lists.
  ~QwiTreeView() override;

  // list (11), count (42: nodes, 0), indent (43), style (13), value (2),
  // border (12), highlightbold … highlightselect (46–49), imagelist (131),
  // imagelistuser (132); searchstring (44) and labeledithwnd (45) kDomainError;
  // others: QwiVisctrl. kWsFull (the task's neededSize set) when `list` does not
  // fit in `size`.
  int GetProperty(int id, void* result, int size) override;
  // The properties above and the methods insertnodes, deletenodes, findnode,
  // shownode, expand, ensurevisible, getinfo, setinfo, beginlabeledit
  // (sortchildren, hittest, cancellabeledit: kDomainError). Methods leave their
  // results as the System object's saved result. Errors: kDomainError,
  // kRankError, kLengthError, kNonceError, kFileIoError no memory,
  // kLogicalUnitNotFound an image-list name of no object. Multi-node operations
  // keep what was done before an error.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // list, count, indent, style, searchstring, value, color, labeledithwnd,
  // the four highlight properties, font, border, imagelist, imagelistuser
  // and the methods; onSelChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onSelChange (40): connects the selection change on first storing.
  void HookCallback(int event) override;
  // Forgets `list` in either role; the nodes then show no images.
  void DiscardImageListPointers(QwiImageList* list) override;
  // The shown list's images were rebuilt: the nodes show them anew.
  void ImageListChanged(QwiImageList* list) override;

  // The control (null once it is gone).
  QwiTreeWidget* tree() const;
  // The first node in display order with `id`, or null (the id index).
  QwiTreeNode* FindNode(std::int32_t id) const;
  // The number of nodes.
  std::size_t node_count() const { return ids_.size(); }
  // Applies state bit `bit` to `node` (8 selects or deselects it, 16
  // expands or collapses it, 128 sets or clears its expandable flag; the
  // other bits are taken and do nothing).
  void SetStateBit(QwiTreeNode* node, std::int32_t bit, bool on);

 private:
  // Where rows of the first row's level go.
  struct Position {
    enum Kind { First, Last, Sort, After } kind = Last;
    QwiTreeNode* after = nullptr;  // After
  };
  // A method's item naming a node: the character word `word` (`*node`
  // null) or the id of a node. 0, else kDomainError.
  int ReadNodeOrWord(const void* item, const char* word, QwiTreeNode** node) const;
  struct Rows;
  struct RowValues;

  // Inserts `rows` (their shape already checked) under `parent` (null: the
  // top level) by `position`, giving ids, images and state words; the first
  // failing row stops with its code, the rows before it stay.
  int InsertRows(QwiTreeNode* parent, Position position, const Rows& rows);
  // `list`: checks the rows' shape (kDomainError, nothing changed), empties the
  // tree and inserts them at the top level, last.
  int SetList(const void* value);
  // The methods, each reading its value and answering its code; results go
  // to the saved result. insertnodes (parent, position, rows); deletenodes
  // (ids); findnode (relation [, id]); shownode (action, id or "none");
  // expand (action, id); ensurevisible (id); beginlabeledit (id).
  int InsertNodes(const void* value);
  int DeleteNodes(const void* value);
  int FindNodeMethod(const void* value);
  int ShowNode(const void* value);
  int Expand(const void* value);
  int EnsureVisible(const void* value);
  int BeginLabelEdit(const void* value);
  // getinfo (attribute, ids [, depth]): the rows are counted before the
  // result is built (kFileIoError past the largest result).
  int GetInfo(const void* value);
  // setinfo (attribute, ids, values), (attribute, matrix) or (attribute,
  // vector); the first two pass over nodes they cannot write.
  int SetInfo(const void* value);
  // highlightbold … highlightselect (bits 1, 2, 4, 8): every id read first;
  // only bit 8 acts, selecting the last listed node that exists (none: no
  // selection).
  int SetHighlight(int bit, const void* value);
  // `list` read into `result` (`size` bytes): kWsFull with the task's neededSize
  // when it does not fit.
  int GetList(void* result, int size);
  // The display rectangle of the node's row or of its caption, in the
  // viewport's pixels; empty (all 0) when the node is not shown (under a
  // collapsed node).
  QRect RowRect(QwiTreeNode* node) const;
  QRect LabelRect(QwiTreeNode* node) const;

  // The id for a row's id `given`: the highest + 1 for 0 (kDomainError when the
  // highest is 2147483647), else `given`, raising the highest.
  int TakeId(std::int32_t given, std::int32_t* id);
  // Enters `node` into the id index, or takes it and its subtree out.
  void IndexNode(QwiTreeNode* node);
  void UnindexSubtree(QwiTreeNode* node);
  // Deletes `node` with its subtree.
  void DeleteNode(QwiTreeNode* node);
  // Empties the tree and the index.
  void Clear();
  // The node's state bits (8 selected, 16 expanded) and state words.
  std::int32_t StateBits(const QwiTreeNode* node) const;
  std::vector<const char*> StateWords(const QwiTreeNode* node) const;
  void Select(QwiTreeNode* node);  // null: no selection

  std::unordered_multimap<std::int32_t, QwiTreeNode*> ids_;
  std::int32_t highest_id_ = 0;
  QwiImageListSlot image_list_{this};       // shown
  QwiImageListSlot user_image_list_{this};  // kept only
  bool selchange_connected_ = false;
};

}  // namespace zema
