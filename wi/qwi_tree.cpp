/*
 * Builds and drives the ⎕WI Tree object on a QTreeWidget whose items are QwiTreeNode, each with an
 * id and two image numbers, and answers its properties and methods. Rows of id, level, caption,
 * images and state words are read by check_rows and read_row and placed by InsertRows, which also
 * indexes each node by id in ids_; FindNode resolves ids through that index and DeleteNode must
 * unindex a subtree before freeing it. Results too large for a plain property answer are built as
 * array images by NestedBuilder, or written straight into the System object's saved result. Icons
 * come from the attached image list through a per-pair cache in QwiTreeWidget, which must be
 * cleared whenever the list changes.
 */
#include "wi/qwi_tree.h"

#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "components/display_text.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// The limit passed to get_translated_text in read_row, with one more byte in its buffer for the
// terminator.
constexpr std::size_t kTreeMaxCaption = 1023;  // a row's caption
// setinfo captions are cut to this many characters by slice_text, where a list row may carry up to
// kTreeMaxCaption.
constexpr std::size_t kCutCaption = 255;   // a caption written by setinfo
// The largest result image in bytes: NestedBuilder throws bad_alloc past it, the save functions
// answer kFileIoError, and getinfo counts its rows against it.
constexpr std::size_t kMaxResult = 0x7FFFFFF0;

// The state names and their bits; beside them two words of their own.
struct StateMask {
  const char* name;
  std::int32_t mask;
};
// The masks are 1, 2, 4, 8, 16, 32 in the order of attributes kBold to kExpandedOnce, so
// attribute_bit gives the same mask: kSelect (7) yields 1 << 3 = 8, the mask of highlightselect.
constexpr StateMask state_masks[] = {{"highlightbold", 1}, {"highlightcut", 2},     {"highlightdrop", 4},
                                     {"highlightselect", 8}, {"expanded", 16}, {"expandedonce", 32}};
// kForceParent lies above the six state bits; read_state_words appends it for the word
// forceparent, and SetStateBit turns it into the node's child indicator.
constexpr std::int32_t kHasChildren = 64, kForceParent = 128;

// The node attributes of getinfo and setinfo, by code.
constexpr const char* attribute_names[] = {"list",          "label",           "images",       "forceparent",
                                           "highlightbold", "highlightcut",    "highlightdrop", "highlightselect",
                                           "expanded",      "expandedonce",    "haschildren",  "wherelabel",
                                           "whererow",      "handle"};
// The codes are indexes into attribute_names and must keep its order; kBold to kExpandedOnce must
// also stay consecutive for attribute_bit.
enum Attribute {
  kList = 0, kLabel, kImages, kForceParentAttr, kBold, kCut, kDrop, kSelect, kExpanded, kExpandedOnce,
  kHasChildrenAttr, kWhereLabel, kWhereRow, kHandle
};
// The state bit of attributes 4–9.
std::int32_t attribute_bit(int a) { return std::int32_t{1} << (a - kBold); }

// Used by setinfo's list form to tell an images item apart from text or nested items before
// reading it.
bool is_tree_numeric(const void* v) {
  const std::uint8_t t = ArrayImage(v).type();
  return t == kImageBool || t == kImageInt || t == kImageFloat;
}

// Element `i` of a simple numeric array as an integer (near-integer rule): 0
// or 12.
int element_integer(const void* v, std::uint32_t i, std::int32_t* out) {
  // Booleans are packed 32 to a word, first element in the most significant bit: element 33 lies
  // in the word at byte 4, shifted right by 31 − 1 = 30.
  const std::uint8_t* d = ArrayImage(v).data();
  switch (ArrayImage(v).type()) {
    case kImageBool: *out = static_cast<std::int32_t>((word_at(d, 4 * (i / 32)) >> (31 - i % 32)) & 1u); return 0;
    case kImageInt: *out = static_cast<std::int32_t>(word_at(d, 4 * std::size_t(i))); return 0;
    // Floats take eight bytes each and count only when near_integer accepts them; any other type,
    // characters or nested included, is a DOMAIN ERROR.
    case kImageFloat: {
      double x;
      std::memcpy(&x, d + 8 * std::size_t(i), 8);
      return near_integer(x, out);
    }
    default: return kDomainError;
  }
}

// Internal characters of the workspace to display characters and back.
std::string to_display(const std::uint8_t* p, std::size_t n) {
  // A byte-for-byte mapping through fontout, so the text keeps its length.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(fontout(p[i]));
  return s;
}
std::string tree_internal(const QString& text) {
  // The 256-entry fontin table is built once, on the first call, and reused for every caption
  // converted afterwards.
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[std::size_t(c)] = fontin(c);
    return t;
  }();
  std::string s = unicode_to_font_text(text);
  for (char& c : s) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return s;
}

// A name given as text, lower-cased (display characters): 0; the text
// reader's code for what is no text; a text too long for any name reads as
// one that matches nothing.
int read_name(const void* v, std::string* name) {
  // Reads at most 63 characters; a longer text comes back as kLengthError and is replaced by one
  // control character, which equals none of the lower-case words this file compares names with.
  char buf[64];
  const int rc = get_translated_text(v, buf, 63);
  if (rc == kLengthError) {
    name->assign(1, '\x01');
    return 0;
  }
  if (rc) return rc;
  name->assign(buf);
  // Lower-casing lets "Expanded", "EXPANDED" and "expanded" all match the same word.
  for (char& c : *name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return 0;
}

// Items `start` … `start + count − 1` of an array's ravel: a row of a
// matrix, the rest of a vector, or one item.
struct Slice {
  // The array whose ravel the slice indexes; for a nested array the items are its nested items.
  const void* array;
  // Positions in the ravel: row r of a matrix with c columns starts at r × c.
  std::uint32_t start, count;
};

// A slice of one nested item that is no simple scalar stands for that
// item's whole ravel (an enclosed value given where items are expected).
Slice unwrap(Slice s) {
  // Unwraps repeatedly: a single item 'abc' (rank 1) becomes the slice 'abc', 0, 3, and an
  // enclosure of an enclosure unwraps twice. A simple scalar item such as 5 stops the loop and
  // stays a one-item slice.
  while (s.count == 1 && ArrayImage(s.array).type() == kImageNested) {
    const void* item = qwi_nested_item(s.array, s.start);
    if (qwi_rank(item) == 0 && ArrayImage(item).type() != kImageNested) break;
    s = {item, 0, qwi_item_count(item)};
  }
  return s;
}

// Item `k` of a slice as an integer: 0 or 12.
int slice_integer(const Slice& s, std::uint32_t k, std::int32_t* out) {
  // A nested item is read with get_one_integer, and any failure of it becomes a DOMAIN ERROR;
  // simple slices go through element_integer.
  if (ArrayImage(s.array).type() == kImageNested)
    return get_one_integer(qwi_nested_item(s.array, s.start + k), out) ? kDomainError : 0;
  return element_integer(s.array, s.start + k, out);
}

// The slice as a caption (display characters), cut to `keep`: characters,
// or nested character scalars; an empty slice is empty. 12 otherwise.
int slice_text(Slice s, std::size_t keep, std::string* out) {
  s = unwrap(s);
  if (s.count == 0) {
    out->clear();
    return 0;
  }
  const std::uint8_t t = ArrayImage(s.array).type();
  // Only the first `keep` characters are converted; the rest of a character slice is not looked
  // at.
  if (t == kImageChar) {
    *out = to_display(ArrayImage(s.array).data() + s.start, std::min<std::size_t>(s.count, keep));
    return 0;
  }
  if (t != kImageNested) return kDomainError;
  out->clear();
  // Every item is checked even past `keep`: with keep 255 and 300 one-character items, 255 are
  // kept but a bad item at 280 still answers 12.
  for (std::uint32_t k = 0; k < s.count; ++k) {
    const void* item = qwi_nested_item(s.array, s.start + k);
    if (ArrayImage(item).type() != kImageChar || qwi_item_count(item) != 1) return kDomainError;
    if (out->size() < keep) out->push_back(static_cast<char>(fontout(*ArrayImage(item).data())));
  }
  return 0;
}

// The slice as integers, at most `max` read: 0 with `*n` the slice's count
// (items beyond `max` not read); 12 for an item that is no integer.
int slice_integers(Slice s, std::int32_t* out, int max, std::uint32_t* n) {
  s = unwrap(s);
  // A character slice with items is refused outright; an empty character vector falls through and
  // reads as no integers, so a caller expecting four answers LENGTH ERROR from `*n` = 0.
  if (ArrayImage(s.array).type() == kImageChar && s.count > 0) return kDomainError;
  // Items beyond `max` are neither read nor checked; `*n` still reports the full count so that
  // callers can refuse a wrong length.
  for (std::uint32_t k = 0; k < s.count && k < std::uint32_t(max); ++k)
    if (slice_integer(s, k, &out[k])) return kDomainError;
  *n = s.count;
  return 0;
}

// A state word list: one text or a nested vector of texts, each "name",
// "-name" (clears), "?forceparent" (the mark ignored) or empty (nothing).
// Appends (code, on) pairs; 12 for an unknown word or an item of no text.
int read_state_words(const void* v, std::vector<std::pair<std::int32_t, bool>>* out) {
  // Handles one word; its (code, on) pair is appended only when the word is known, and pairs from
  // earlier items stay in `out` if a later item fails.
  auto one = [out](const void* item) {
    std::string w;
    if (read_name(item, &w)) return kDomainError;
    if (w.empty()) return 0;
    bool on = true;
    // A leading minus clears the state; it is stripped before the question mark, so
    // "-?forceparent" also clears forceparent.
    if (w[0] == '-') on = false, w.erase(0, 1);
    if (w == "?forceparent") w.erase(0, 1);
    for (const StateMask& s : state_masks)
      if (w == s.name) {
        out->emplace_back(s.mask, on);
        return 0;
      }
    // haschildren is accepted and dropped: StateWords reports it from the node's actual child
    // count.
    if (w == "haschildren") return 0;
    if (w == "forceparent") {
      out->emplace_back(kForceParent, on);
      return 0;
    }
    return kDomainError;
  };
  // A simple value is one word; read_name answers its own code when the value is no text.
  if (ArrayImage(v).type() != kImageNested) return one(v);
  const std::uint32_t n = qwi_item_count(v);
  for (std::uint32_t k = 0; k < n; ++k)
    if (const int rc = one(qwi_nested_item(v, k))) return rc;
  return 0;
}

// ---- results ----

// A nested array written item by item into one buffer: the header and the
// table of offsets first, each item appended behind them.
class NestedBuilder {
 public:
  // Callers must then add exactly `items` items in ravel order: Next writes each item's offset
  // into the next slot of the table sized here.
  NestedBuilder(const std::vector<std::uint32_t>& shape, std::size_t items) {
    // Room for small items at once: the buffer then seldom moves.
    b_.reserve(std::min<std::size_t>(64 + 40 * items, kMaxResult));
    // With no items the result is an empty character array of that shape, with no offset table.
    Header(items ? kImageNested : kImageChar, shape, items ? 4 * items : 0);
    // The offset table begins where the data of an array of this rank begins.
    table_ = array_data_offset(shape.size());
  }
  void Int(std::int32_t v) {
    // The item's offset is recorded before its header is appended, so it points at that header.
    Next();
    const std::size_t at = Header(kImageInt, {}, 4);
    // A shapeless (scalar) header puts its value at byte 12 of the item.
    put_word(b_.data(), at + 12, static_cast<std::uint32_t>(v));
  }
  void Ints(const std::int32_t* v, std::size_t n) {
    Next();
    const std::size_t at = Header(kImageInt, {std::uint32_t(n)}, 4 * n);
    // Rank-1 items put their data at byte 16; the memcpy is skipped for an empty vector, where
    // b_.data() + at + 16 may lie past the buffer.
    if (n) std::memcpy(b_.data() + at + 16, v, 4 * n);
  }
  void Text(const std::string& internal) {
    Next();
    const std::size_t at = Header(kImageChar, {std::uint32_t(internal.size())}, internal.size());
    if (!internal.empty()) std::memcpy(b_.data() + at + 16, internal.data(), internal.size());
  }
  // A nested vector of the words (internal characters), '' for none.
  void Words(const std::vector<const char*>& words) {
    Next();
    if (words.empty()) {
      Header(kImageChar, {0}, 0);
      return;
    }
    const std::size_t at = Header(kImageNested, {std::uint32_t(words.size())}, 4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string internal(words[i]);
      // The words are display characters; each is mapped to internal characters with fontin before
      // being stored.
      for (char& c : internal) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
      // b_.data() is fetched again on each call because Header's resize may have moved the buffer.
      put_word(b_.data(), at + 16 + 4 * i, static_cast<std::uint32_t>(b_.size() - at));
      const std::size_t w = Header(kImageChar, {std::uint32_t(internal.size())}, internal.size());
      std::memcpy(b_.data() + w + 16, internal.data(), internal.size());
    }
    // Once every word is appended, the item's size word is rewritten so that the size covers the
    // sub-items behind its own header.
    put_word(b_.data(), at + 4, static_cast<std::uint32_t>(b_.size() - at));
  }
  std::vector<std::uint8_t>& Finish() {
    // The total size goes into word 4 of the outer header, as Header does for each item.
    put_word(b_.data(), 4, static_cast<std::uint32_t>(b_.size()));
    return b_;
  }

 private:
  // Appends an array header with room for `data` bytes, the whole rounded
  // to a word; answers where it starts. Past the largest result: bad_alloc.
  std::size_t Header(std::uint8_t type, const std::vector<std::uint32_t>& shape, std::size_t data) {
    const std::size_t at = b_.size();
    // Header plus data, rounded up to a multiple of four: a rank-1 text of 5 characters takes 16 +
    // 5 = 21, stored as 24.
    const std::size_t size = (array_data_offset(shape.size()) + data + 3) & ~std::size_t{3};
    if (at + size > kMaxResult) throw std::bad_alloc();
    // resize zero-fills, so byte 9 and the padding stay zero.
    b_.resize(at + size, 0);
    put_word(b_.data(), at + 4, static_cast<std::uint32_t>(size));
    b_[at + 8] = type;
    // Bytes 10–11 hold four times the rank, not the rank itself.
    const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
    std::memcpy(&b_[at + 10], &r4, 2);
    for (std::size_t i = 0; i < shape.size(); ++i) put_word(b_.data(), at + kArrayShapeOffset + 4 * i, shape[i]);
    return at;
  }
  // The next item starts at the end: its offset goes in the table.
  void Next() { put_word(b_.data(), table_ + 4 * next_++, static_cast<std::uint32_t>(b_.size())); }

  std::vector<std::uint8_t> b_;
  // table_ is the byte offset of the outer offset table; next_ counts the items added so far.
  std::size_t table_ = 0, next_ = 0;
};

// Leaves `image` (a whole value) as the System object's saved result.
int save_tree_result(QwiObj* o, const std::vector<std::uint8_t>& image) {
  // The saved area asks for eight bytes more than the image; GetList and GetInfo's direct path ask
  // for the same eight.
  if (image.size() + 8 > kMaxResult) return kFileIoError;
  void* area = o->system()->SetQwiResult(static_cast<int>(image.size() + 8));
  if (!area) return kFileIoError;
  std::memcpy(area, image.data(), image.size());
  return 0;
}
// Room for an integer vector of v.size() items; with `scalar` only v[0] is answered, and v must
// hold at least one value, since at(0) throws on an empty vector.
int save_integers(QwiObj* o, const std::vector<std::int32_t>& v, bool scalar) {
  const std::size_t room = 24 + 4 * v.size();
  if (room > kMaxResult) return kFileIoError;
  void* area = o->system()->SetQwiResult(static_cast<int>(room));
  if (!area) return kFileIoError;
  if (scalar) return return_integer_scalar(area, v.at(0));
  return qwi_return_integers(area, static_cast<int>(room), v.data(), static_cast<int>(v.size())) ? kFileIoError : 0;
}

// ---- the control's structure ----

int child_count(QTreeWidget* t, QTreeWidgetItem* parent) {
  // A null parent stands for the top level in these helpers, as QTreeWidget keeps top-level items
  // apart from item children.
  return parent ? parent->childCount() : t->topLevelItemCount();
}
QwiTreeNode* child_at(QTreeWidget* t, QTreeWidgetItem* parent, int i) {
  return static_cast<QwiTreeNode*>(parent ? parent->child(i) : t->topLevelItem(i));
}
void insert_child(QTreeWidget* t, QTreeWidgetItem* parent, int i, QwiTreeNode* node) {
  if (parent) parent->insertChild(i, node);
  else t->insertTopLevelItem(i, node);
}
int index_in_parent(QTreeWidget* t, QTreeWidgetItem* node) {
  QTreeWidgetItem* p = node->parent();
  return p ? p->indexOfChild(node) : t->indexOfTopLevelItem(node);
}
QwiTreeNode* node_of(QTreeWidgetItem* item) { return static_cast<QwiTreeNode*>(item); }
// The node's level: 1 at the top.
int level_of(const QTreeWidgetItem* node) {
  // Counts ancestors: a top-level node is 1 and its child is 2; getinfo reports these levels, and
  // list reports the same numbering through walk_tree.
  int level = 1;
  for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent()) ++level;
  return level;
}
// The positions from the top down to the node: display order is the order
// of these paths.
std::vector<int> path_of(QTreeWidget* t, QTreeWidgetItem* node) {
  // The third child of the second top-level node gives {1, 2}. Vectors compare lexicographically
  // and an ancestor's path is a prefix of its descendants' paths, so smaller means earlier in
  // display order.
  std::vector<int> path;
  for (QTreeWidgetItem* n = node; n; n = n->parent()) path.push_back(index_in_parent(t, n));
  std::reverse(path.begin(), path.end());
  return path;
}

// Visits `from` (at `level`) and its descendants down to `depth` levels
// below it (−1 all) in display order; `visit(node, level)` answers false to
// stop the walk.
template <class Visit>
bool walk_subtree(QwiTreeNode* from, int level, int depth, Visit visit) {
  struct Entry {
    QwiTreeNode* node;
    int level;
  };
  // An explicit stack rather than recursion, so deep trees cannot exhaust the call stack.
  std::vector<Entry> stack{{from, level}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (!visit(e.node, e.level)) return false;
    // Stops descending once a node is `depth` levels below `from`: depth 0 visits only `from`,
    // depth 1 visits `from` and its children.
    if (depth >= 0 && e.level - level >= depth) continue;
    // Children are pushed last to first, so child 0 is popped first and the walk visits each
    // parent before its children (preorder).
    for (int i = e.node->childCount() - 1; i >= 0; --i) stack.push_back({node_of(e.node->child(i)), e.level + 1});
  }
  return true;
}
// Every node of the tree in display order.
template <class Visit>
void walk_tree(QTreeWidget* t, Visit visit) {
  // Each top-level node starts a walk at level 1; a false from `visit` ends the whole walk.
  for (int i = 0, n = t->topLevelItemCount(); i < n; ++i)
    if (!walk_subtree(node_of(t->topLevelItem(i)), 1, -1, visit)) return;
}

}  // namespace

// ---- nodes and the control ----

QwiTreeNode::QwiTreeNode(std::int32_t node_id, const QString& caption, std::int32_t image_number,
                         std::int32_t selected_number)
    : QTreeWidgetItem(UserType), id(node_id), image(image_number), selected_image(selected_number) {
  // Items are editable, but the control starts with no edit triggers, so captions are edited only
  // after style bit 16 is set.
  setText(0, caption);
  setFlags(flags() | Qt::ItemIsEditable);
}

QVariant QwiTreeNode::data(int column, int role) const {
  // The custom role answers the node's id.
  if (role == kQwiTreeIdRole) return id;
  // Column 0's decoration comes from the widget's icon cache; a null icon gives an empty QVariant,
  // so no image is drawn, and an item in another kind of widget draws none either.
  if (role == Qt::DecorationRole && column == 0) {
    if (auto* t = dynamic_cast<QwiTreeWidget*>(treeWidget())) {
      QIcon icon = t->Icon(image, selected_image);
      if (!icon.isNull()) return icon;
    }
    return {};
  }
  return QTreeWidgetItem::data(column, role);
}

void QwiTreeWidget::SetImageList(QwiImageList* list) {
  list_ = list;
  // The cache keys are image numbers of the previous list, so the cache must be emptied when the
  // list changes.
  icons_.clear();
  setIconSize(list ? list->ImageSize() : QSize());
  // The icon size changes the row height, and rows have a uniform height, so the rows are laid out
  // again.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

QIcon QwiTreeWidget::Icon(std::int32_t image, std::int32_t selected) const {
  if (!list_) return {};
  // Image 2 with selected image 3 gives the key 0x0000000200000003; negative numbers keep their
  // 32-bit patterns.
  const std::uint64_t key = (std::uint64_t(std::uint32_t(image)) << 32) | std::uint32_t(selected);
  if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  // Image numbers count from 1: image n is list entry n − 1, and 0 or a negative number means no
  // image.
  const QPixmap normal = image >= 1 ? list_->Image(image - 1) : QPixmap();
  const QPixmap chosen = selected >= 1 ? list_->Image(selected - 1) : QPixmap();
  QIcon icon;
  if (!normal.isNull() || !chosen.isNull()) {
    // Each mode has a pixmap of its own, so that neither borrows the other's.
    QPixmap blank(list_->ImageSize());
    blank.fill(Qt::transparent);
    icon.addPixmap(normal.isNull() ? blank : normal, QIcon::Normal);
    icon.addPixmap(chosen.isNull() ? blank : chosen, QIcon::Selected);
  }
  // A null icon for a pair without pixmaps is cached as well, so such pairs are not looked up in
  // the list again.
  icons_.emplace(key, icon);
  return icon;
}

void QwiTreeWidget::set_buttons_hidden(bool hidden) {
  buttons_hidden_ = hidden;
  viewport()->update();
}

void QwiTreeWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  // With the buttons hidden nothing the style draws in the branch area is painted, expander
  // buttons included.
  if (!buttons_hidden_) QTreeWidget::drawBranches(painter, rect, index);
}

// ---- the Tree ----

struct QwiTreeView::Rows {
  // The list value; rows are read from it only through read_row.
  const void* value = nullptr;
  std::uint32_t count = 0, width = 0;  // rows, items a row
};

struct QwiTreeView::RowValues {
  std::int32_t id = 0, level = 0;
  QString caption;
  // Image numbers when a row gives none: the first entry of the list for both states.
  std::int32_t image = 1, selected = 1;
  // State codes with on or off, applied in order after the node is placed.
  std::vector<std::pair<std::int32_t, bool>> states;
};

namespace {

// The rows of a `list` or `insertnodes` value: a nested matrix of 3 to 5
// columns, one row a node, or a nested vector of 3 to 5 items, one row; a
// matrix without rows is no rows. 12 otherwise. Nothing is read beyond the
// shape.
template <class Rows>
int check_rows(const void* value, Rows* rows) {
  // rows->value is set before the checks; callers use rows only when 0 is answered.
  if (!value) return kDomainError;
  const int rank = qwi_rank(value);
  rows->value = value;
  if (rank == 2) {
    rows->count = ArrayImage(value).length(0);
    rows->width = ArrayImage(value).length(1);
    // A matrix without rows passes before the type and width checks, so an empty matrix of any
    // type or width is an empty list.
    if (rows->count == 0) return 0;
  } else if (rank == 1) {
    // A vector stands for one row whose width is its length: a nested vector (5 1 'abc') is one
    // row of width 3.
    rows->count = 1;
    rows->width = ArrayImage(value).length(0);
  } else {
    return kDomainError;
  }
  if (ArrayImage(value).type() != kImageNested || rows->width < 3 || rows->width > 5) return kDomainError;
  return 0;
}

// Row `r`: id, level, caption (at most 1023 characters), images (up to four
// numbers, missing ones 1), state words. The readers' codes; nothing is
// changed.
template <class Rows, class RowValues>
int read_row(const Rows& rows, std::uint32_t r, RowValues* row) {
  // Items are taken from the ravel: with width 5, row 2's caption is item 2 × 5 + 2 = 12.
  auto item = [&](std::uint32_t k) { return qwi_nested_item(rows.value, r * rows.width + k); };
  if (get_one_integer(item(0), &row->id) || get_one_integer(item(1), &row->level)) return kDomainError;
  char caption[kTreeMaxCaption + 1];
  // A caption longer than the limit answers the text reader's code, which read_row passes on
  // unchanged.
  if (const int rc = get_translated_text(item(2), caption, int(kTreeMaxCaption))) return rc;
  row->caption = font_text_to_unicode(caption);
  if (rows.width >= 4) {
    std::int32_t v[4] = {1, 1, 1, 1};
    int n = 0;
    // Up to four numbers are read, and only the first two are kept; missing ones keep the default
    // 1.
    if (const int rc = get_n_integers(item(3), v, 4, &n)) return rc;
    row->image = v[0];
    row->selected = v[1];
  }
  if (rows.width >= 5)
    if (const int rc = read_state_words(item(4), &row->states)) return rc;
  return 0;
}

}  // namespace

QwiTreeView::QwiTreeView(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Tree;
  // The widget is parented to HolderFor(parent).
  auto* t = new QwiTreeWidget(HolderFor(parent));
  t->setColumnCount(1);
  t->setHeaderHidden(true);
  // Every row the same height: thousands of nodes are laid out without
  // measuring each.
  t->setUniformRowHeights(true);
  // One node at a time is selected; FindNode("select"), value and Select all rely on at most one
  // selected item.
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts off; style bit 16 switches it on in SetProperty.
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setFrameShape(QFrame::StyledPanel);
  ShowBuilt(t);
  // The widget's starting font is saved in font_.
  font_ = t->font();
  SetControl(t);
  WatchControl();
  WatchPart(t->viewport());  // where the nodes take the mouse
}

QwiTreeView::~QwiTreeView() {
  // The control, should it outlive the object, neither calls back nor draws
  // from a list.
  if (QwiTreeWidget* t = tree()) {
    // Removes every connection from the widget to itself as context, among them the selection
    // lambda that captures this, so the signal cannot reach a destroyed object.
    QObject::disconnect(t, nullptr, t, nullptr);
    // The icon cache is emptied and the widget stops drawing from the image list.
    t->SetImageList(nullptr);
  }
  // The index only holds pointers: the nodes belong to the widget.
  ids_.clear();
}

// qobject_cast answers null when control_ is null or no QTreeWidget, and tree() then answers null;
// GetProperty and SetProperty defer to QwiVisctrl in that case.
QwiTreeWidget* QwiTreeView::tree() const { return static_cast<QwiTreeWidget*>(qobject_cast<QTreeWidget*>(control_)); }

void QwiTreeView::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::list,          wi_id::count,           wi_id::indent,         wi_id::style,         wi_id::searchstring,
        wi_id::value,         wi_id::color,           wi_id::labeledithwnd,  wi_id::highlightbold, wi_id::highlightcut,
        wi_id::highlightdrop, wi_id::highlightselect, wi_id::font,           wi_id::border,        wi_id::imagelist,
        wi_id::imagelistuser, wi_id::insertnodes,     wi_id::deletenodes,    wi_id::findnode,      wi_id::shownode,
        wi_id::expand,        wi_id::sortchildren,    wi_id::ensurevisible,  wi_id::getinfo,       wi_id::setinfo,
        wi_id::hittest,       wi_id::beginlabeledit,  wi_id::cancellabeledit})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onSelChange] = 1;
}

void QwiTreeView::ValidForClass(QwiValidFlags& flags) {
  // The base class's flags first, then the Tree's own on top of them.
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiTreeView::HookCallback(int event) {
  if (event != wi_event::onSelChange) return QwiVisctrl::HookCallback(event);
  // The callback is recorded even when no widget exists yet; the connection is then made on a
  // later call.
  Hook(wi_event::onSelChange);
  QwiTreeWidget* t = tree();
  if (!t || selchange_connected_) return;
  // The flag keeps repeated storing from connecting the signal more than once.
  selchange_connected_ = true;
  QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [this] {
    // hooked() is checked on every signal, so the handler runs only while onSelChange is hooked.
    if (hooked(wi_event::onSelChange)) OnSelChangeHandler();
  });
}

void QwiTreeView::DiscardImageListPointers(QwiImageList* list) {
  // When the discarded list is the one attached, the widget drops it too; the user list is only
  // forgotten.
  if (image_list_.Discard(list))
    if (QwiTreeWidget* t = tree()) t->SetImageList(nullptr);
  user_image_list_.Discard(list);
}

void QwiTreeView::ImageListChanged(QwiImageList* list) {
  // Only the attached list is drawn from; SetImageList empties the cache so the changed pixmaps
  // are taken.
  if (image_list_.get() == list)
    if (QwiTreeWidget* t = tree()) t->SetImageList(list);
}

// ---- the id index ----

QwiTreeNode* QwiTreeView::FindNode(std::int32_t id) const {
  // ids_ may hold several nodes under one id: given ids are not checked for duplicates.
  auto [first, last] = ids_.equal_range(id);
  if (first == last) return nullptr;
  QwiTreeNode* best = first->second;
  // One match is answered without computing any path.
  if (std::next(first) == last) return best;
  // Several nodes share the id: the first in display order.
  std::vector<int> best_path = path_of(tree(), best);
  // Each rival costs a path walk up to the top, so many duplicates of one id make lookups slower.
  for (auto it = std::next(first); it != last; ++it) {
    std::vector<int> p = path_of(tree(), it->second);
    if (p < best_path) best = it->second, best_path = std::move(p);
  }
  return best;
}

// No duplicate check: a second node with the same id is added beside the first.
void QwiTreeView::IndexNode(QwiTreeNode* node) { ids_.emplace(node->id, node); }

void QwiTreeView::UnindexSubtree(QwiTreeNode* node) {
  // Removes only each node's own entry, matched by pointer, so other nodes sharing an id stay
  // findable; the starting level is irrelevant since depth −1 walks everything.
  walk_subtree(node, 1, -1, [this](QwiTreeNode* n, int) {
    auto [first, last] = ids_.equal_range(n->id);
    for (auto it = first; it != last; ++it)
      if (it->second == n) {
        ids_.erase(it);
        break;
      }
    return true;
  });
}

void QwiTreeView::DeleteNode(QwiTreeNode* node) {
  // Unindexing comes first: deleting a QTreeWidgetItem also deletes its children, after which
  // their pointers could no longer be walked.
  UnindexSubtree(node);
  delete node;
}

void QwiTreeView::Clear() {
  // highest_id_ is kept, so automatic ids continue above those of an earlier list.
  ids_.clear();
  tree()->clear();
}

// With highest_id_ 7, rows giving the ids 0, 12, 0 get 8, 12 and 13. A nonzero id is used as
// given, negative or duplicate, and only raises highest_id_.
int QwiTreeView::TakeId(std::int32_t given, std::int32_t* id) {
  if (given == 0) {
    // The next id would not fit in 32 bits.
    if (highest_id_ == std::numeric_limits<std::int32_t>::max()) return kDomainError;
    *id = ++highest_id_;
    return 0;
  }
  *id = given;
  highest_id_ = std::max(highest_id_, given);
  return 0;
}

// ---- states ----

std::int32_t QwiTreeView::StateBits(const QwiTreeNode* node) const {
  // Nothing makes a node the drop target, and bold, cut and expanded-once
  // are not kept.
  return (node->isSelected() ? 8 : 0) | (node->isExpanded() ? 16 : 0);
}

std::vector<const char*> QwiTreeView::StateWords(const QwiTreeNode* node) const {
  // The words come in state_masks order, then haschildren and forceparent: a selected, expanded
  // parent gives highlightselect expanded haschildren.
  std::vector<const char*> words;
  const std::int32_t bits = StateBits(node);
  for (const StateMask& s : state_masks)
    if (bits & s.mask) words.push_back(s.name);
  if (node->childCount() > 0) words.push_back("haschildren");
  if (node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) words.push_back("forceparent");
  return words;
}

void QwiTreeView::Select(QwiTreeNode* node) {
  QwiTreeWidget* t = tree();
  // ClearAndSelect makes the node current and the only selected one; null clears the selection but
  // leaves the current item.
  if (node) t->setCurrentItem(node, 0, QItemSelectionModel::ClearAndSelect);
  else t->selectionModel()->clearSelection();
}

void QwiTreeView::SetStateBit(QwiTreeNode* node, std::int32_t bit, bool on) {
  switch (bit) {
    case 8:
      if (on) Select(node);
      else if (node->isSelected()) Select(nullptr);
      break;
    case 16: node->setExpanded(on); break;
    case kForceParent:
      // ShowIndicator shows an expander on a childless node; switching it off restores the
      // default, which hides the expander while the node has no children.
      node->setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
      break;
    default: break;  // accepted, no effect
  }
}

// ---- inserting rows ----

int QwiTreeView::InsertRows(QwiTreeNode* parent, Position position, const Rows& rows) {
  QwiTreeWidget* t = tree();
  struct Pair {
    QwiTreeNode* node;  // null: the top level
    std::int64_t level;
  };
  std::vector<Pair> stack;
  // Levels are held in 64 bits so that first_level − 1 cannot overflow when a row's level is the
  // smallest 32-bit integer.
  std::int64_t first_level = 0;
  // Cached so that a run of rows after one node does not search for its index again on every row.
  int after_index = -1;  // where position.after stands in its parent, when known
  // Room is reserved for one index entry per row.
  ids_.reserve(ids_.size() + rows.count);
  for (std::uint32_t r = 0; r < rows.count; ++r) {
    RowValues row;
    // A failing row ends the insertion; rows placed before it stay in the tree and the index.
    if (const int rc = read_row(rows, r, &row)) return rc;
    if (r == 0) {
      first_level = row.level;
      // The parent (null for the top level) goes under the first row's level as a sentinel.
      stack.push_back({parent, first_level - 1});
    }
    while (!stack.empty() && stack.back().level >= row.level) stack.pop_back();
    QwiTreeNode* anchor = stack.empty() ? nullptr : stack.back().node;
    std::int32_t id;
    if (const int rc = TakeId(row.id, &id)) return rc;
    auto* node = new QwiTreeNode(id, row.caption, row.image, row.selected);
    // A deeper row is always appended as the last child of its anchor; only rows at the first
    // row's level follow the position.
    if (row.level != first_level) {
      insert_child(t, anchor, child_count(t, anchor), node);
    } else {
      switch (position.kind) {
        case Position::First:
          insert_child(t, anchor, 0, node);
          // Later first-level rows follow this one instead of each going to the front, so the rows
          // keep their order.
          position = {Position::After, node};
          after_index = 0;
          break;
        case Position::Last: insert_child(t, anchor, child_count(t, anchor), node); break;
        case Position::Sort: {
          const int n = child_count(t, anchor);
          int i = 0;
          while (i < n && child_at(t, anchor, i)->text(0).compare(row.caption) < 0) ++i;
          insert_child(t, anchor, i, node);
          break;
        }
        case Position::After: {
          QTreeWidgetItem* home = position.after->parent();
          const int at = after_index >= 0 ? after_index : index_in_parent(t, position.after);
          // When `after` has a following sibling the row goes right behind it; when `after` is
          // last among its siblings the row goes to the end of the anchor's children instead.
          if (at + 1 < child_count(t, home)) {
            insert_child(t, home, at + 1, node);
            after_index = at + 1;
          } else {
            const int end = child_count(t, anchor);
            insert_child(t, anchor, end, node);
            after_index = end;
          }
          // The inserted row becomes the new `after`, so the run continues behind it.
          position.after = node;
          break;
        }
      }
    }
    IndexNode(node);
    // States are applied once the node is placed and indexed; selecting one node clears any
    // earlier selection.
    for (const auto& [bit, on] : row.states) SetStateBit(node, bit, on);
    stack.push_back({node, row.level});
  }
  return 0;
}

int QwiTreeView::SetList(const void* value) {
  Rows rows;
  // The shape is checked before Clear, so a malformed list leaves the tree as it was; a bad row
  // found later leaves the rows read so far.
  if (const int rc = check_rows(value, &rows)) return rc;
  Clear();
  // The rows are placed at the top level, at the default position.
  return InsertRows(nullptr, {}, rows);
}

int QwiTreeView::ReadNodeOrWord(const void* item, const char* word, QwiTreeNode** node) const {
  // A character item must be exactly `word`, case aside, and leaves *node null; anything else must
  // be the id of an existing node.
  if (qwi_is_character(item)) {
    std::string name;
    return read_name(item, &name) || name != word ? kDomainError : 0;
  }
  std::int32_t id;
  return get_one_integer(item, &id) || !(*node = FindNode(id)) ? kDomainError : 0;
}

int QwiTreeView::InsertNodes(const void* value) {
  // The value is (parent, position, rows): parent 'root' or an id, position 'first', 'last',
  // 'sort' or the id of a node to follow, and rows as for list.
  if (!value || !qwi_is_nested(value) || qwi_rank(value) != 1 || qwi_item_count(value) != 3) return kDomainError;
  QwiTreeNode* parent = nullptr;
  if (ReadNodeOrWord(qwi_nested_item(value, 0), "root", &parent)) return kDomainError;
  Position position;
  const void* where = qwi_nested_item(value, 1);
  if (qwi_is_character(where)) {
    std::string name;
    if (read_name(where, &name)) return kDomainError;
    if (name == "first") position.kind = Position::First;
    else if (name == "last") position.kind = Position::Last;
    else if (name == "sort") position.kind = Position::Sort;
    else return kDomainError;
  } else {
    std::int32_t id;
    if (get_one_integer(where, &id) || !(position.after = FindNode(id))) return kDomainError;
    position.kind = Position::After;
  }
  Rows rows;
  if (const int rc = check_rows(qwi_nested_item(value, 2), &rows)) return rc;
  return InsertRows(parent, position, rows);
}

int QwiTreeView::DeleteNodes(const void* value) {
  if (!value) return kDomainError;
  for (int i = 0;; ++i) {
    std::int32_t id;
    const int rc = get_indexed_integer(value, &id, i);
    // kLengthError marks the end of the ids; other codes come back as they are, after the earlier
    // deletions have been made.
    if (rc == kLengthError) return 0;
    if (rc) return rc;
    // Unknown ids are skipped; deleting a node removes all its descendants with it.
    if (QwiTreeNode* node = FindNode(id)) DeleteNode(node);
  }
}

// ---- queries ----

int QwiTreeView::FindNodeMethod(const void* value) {
  if (!value) return kDomainError;
  QwiTreeWidget* t = tree();
  std::string relation;
  QwiTreeNode* node = nullptr;
  // Either (relation id) or a relation name alone: root, firstvisible, drop, select. Each answer
  // is an id, 0 when there is none, left as the saved result.
  if (qwi_is_nested(value)) {
    if (qwi_rank(value) != 1 || qwi_item_count(value) != 2) return kDomainError;
    std::int32_t id;
    if (read_name(qwi_nested_item(value, 0), &relation) || get_one_integer(qwi_nested_item(value, 1), &id)) return kDomainError;
    if (!(node = FindNode(id))) return kDomainError;
  } else if (read_name(value, &relation)) {
    return kDomainError;
  }
  auto id_of = [](QTreeWidgetItem* item) { return item ? node_of(item)->id : 0; };
  std::int32_t found = 0;
  if (!node) {
    // itemAt(0, 0) is the node at the top of the viewport.
    if (relation == "root") found = id_of(t->topLevelItem(0));
    else if (relation == "firstvisible") found = id_of(t->itemAt(0, 0));
    else if (relation == "drop") found = 0;  // nothing makes a node the drop target
    else if (relation == "select") found = id_of(t->selectedItems().value(0));
    else return kDomainError;
    return save_integers(this, {found}, true);
  }
  QTreeWidgetItem* home = node->parent();
  if (relation == "parent") {
    found = id_of(home);
  } else if (relation == "child") {
    found = id_of(node->child(0));
  } else if (relation == "next" || relation == "prev") {
    // next and prev count among siblings; beyond either end the answer is 0.
    const int i = index_in_parent(t, node) + (relation == "next" ? 1 : -1);
    found = i >= 0 && i < child_count(t, home) ? child_at(t, home, i)->id : 0;
  } else if (relation == "nextvisible") {
    // itemBelow and itemAbove follow the order as shown, skipping nodes under collapsed ones.
    found = id_of(t->itemBelow(node));
  } else if (relation == "prevvisible") {
    found = id_of(t->itemAbove(node));
  } else if (relation == "children") {
    std::vector<std::int32_t> ids;
    ids.reserve(std::size_t(node->childCount()));
    for (int i = 0; i < node->childCount(); ++i) ids.push_back(node_of(node->child(i))->id);
    // children is the only relation that answers a vector: the ids in child order, empty for a
    // leaf.
    return save_integers(this, ids, false);
  } else {
    return kDomainError;
  }
  return save_integers(this, {found}, true);
}

int QwiTreeView::ShowNode(const void* value) {
  if (!value || !qwi_is_nested(value) || qwi_rank(value) != 1 || qwi_item_count(value) != 2) return kDomainError;
  std::string action;
  if (read_name(qwi_nested_item(value, 0), &action)) return kDomainError;
  QwiTreeNode* node = nullptr;
  // The node may be given as 'none': select then clears the selection, drop accepts it as doing
  // nothing, and firstvisible refuses it.
  if (ReadNodeOrWord(qwi_nested_item(value, 1), "none", &node)) return kDomainError;
  if (action == "select") {
    Select(node);
    return 0;
  }
  if (action == "drop") return node ? kNonceError : 0;
  if (action == "firstvisible" && node) {
    tree()->scrollToItem(node, QAbstractItemView::PositionAtTop);
    return 0;
  }
  return kDomainError;
}

int QwiTreeView::Expand(const void* value) {
  if (!value || !qwi_is_nested(value) || qwi_rank(value) != 1 || qwi_item_count(value) != 2) return kDomainError;
  std::string action;
  std::int32_t id;
  if (read_name(qwi_nested_item(value, 0), &action) || get_one_integer(qwi_nested_item(value, 1), &id)) return kDomainError;
  QwiTreeNode* node = FindNode(id);
  if (!node) return kDomainError;
  // Only a node with children, or marked expandable, opens.
  auto open = [](QwiTreeNode* n, bool on) {
    // Collapsing is always allowed; opening needs children or the forceparent indicator.
    if (!on || n->childCount() > 0 || n->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) n->setExpanded(on);
  };
  if (action == "expand") open(node, true);
  else if (action == "collapse") open(node, false);
  else if (action == "toggle") open(node, !node->isExpanded());
  else if (action == "collapsereset") SetStateBit(node, kForceParent, true);
  else if (action == "expandbranch" || action == "collapsebranch") {
    const bool on = action == "expandbranch";
    // The node itself and each of its descendants, each subject to the same rule.
    walk_subtree(node, 1, -1, [on, &open](QwiTreeNode* n, int) {
      open(n, on);
      return true;
    });
  } else {
    return kDomainError;
  }
  return 0;
}

int QwiTreeView::EnsureVisible(const void* value) {
  std::int32_t id;
  if (!value || get_one_integer(value, &id)) return kDomainError;
  QwiTreeNode* node = FindNode(id);
  if (!node) return kDomainError;
  // Scrolling to a node expands its ancestors.
  tree()->scrollToItem(node, QAbstractItemView::EnsureVisible);
  return 0;
}

int QwiTreeView::BeginLabelEdit(const void* value) {
  QwiTreeWidget* t = tree();
  std::int32_t id;
  if (!value || get_one_integer(value, &id)) return kDomainError;
  QwiTreeNode* node = FindNode(id);
  // Editing is refused unless style bit 16 has set edit triggers.
  if (!node || t->editTriggers() == QAbstractItemView::NoEditTriggers) return kDomainError;
  t->editItem(node, 0);
  return 0;
}

int QwiTreeView::GetList(void* result, int size) {
  std::vector<std::pair<QwiTreeNode*, int>> order;
  order.reserve(ids_.size());
  // The nodes are collected first so that the row count is known before the builder sizes its
  // offset table.
  walk_tree(tree(), [&order](QwiTreeNode* n, int level) {
    order.emplace_back(n, level);
    return true;
  });
  // Five columns a row: id, level, caption, images, state words.
  NestedBuilder b({std::uint32_t(order.size()), 5}, 5 * order.size());
  for (const auto& [n, level] : order) {
    b.Int(n->id);
    b.Int(level);
    b.Text(tree_internal(n->text(0)));
    // Two image numbers are kept per node; the last two columns are always 0.
    const std::int32_t images[4] = {n->image, n->selected_image, 0, 0};
    b.Ints(images, 4);
    b.Words(StateWords(n));
  }
  const std::vector<std::uint8_t>& image = b.Finish();
  // The buffer must be larger than the image: a 100-byte image needs a size of at least 101.
  // Otherwise the needed size, eight bytes more, is reported with kWsFull.
  if (size < 0 || image.size() >= std::size_t(size)) {
    if (task_) task_->neededSize = static_cast<std::uint32_t>(image.size() + 8);
    return kWsFull;
  }
  std::memcpy(result, image.data(), image.size());
  return 0;
}

int QwiTreeView::GetInfo(const void* value) {
  if (!value) return kDomainError;
  // Anything but a nested vector of two or three items (a plain text or
  // an empty vector too) is LENGTH ERROR.
  const std::uint32_t parts = qwi_item_count(value);
  // The value is (attribute, ids) or (attribute, ids, depth).
  if (!qwi_is_nested(value) || qwi_rank(value) != 1 || parts < 2 || parts > 3) return kLengthError;
  std::string name;
  if (read_name(qwi_nested_item(value, 0), &name)) return kDomainError;
  const auto* a = std::find(std::begin(attribute_names), std::end(attribute_names), name);
  if (a == std::end(attribute_names)) return kDomainError;
  const int attribute = int(a - std::begin(attribute_names));
  // The listed nodes, each of which must exist.
  std::vector<QwiTreeNode*> listed;
  const void* ids = qwi_nested_item(value, 1);
  for (int i = 0;; ++i) {
    std::int32_t id;
    const int rc = get_indexed_integer(ids, &id, i);
    if (rc == kLengthError) break;
    if (rc) return rc;
    QwiTreeNode* node = FindNode(id);
    // One unknown id refuses the whole request.
    if (!node) return kDomainError;
    listed.push_back(node);
  }
  const bool with_depth = parts == 3;
  std::int32_t depth = 0;
  // Depth −1 means every descendant.
  if (with_depth && (get_one_integer(qwi_nested_item(value, 2), &depth) || depth < -1)) return kDomainError;
  // The rows: each listed node, with its descendants down to `depth` when
  // one is given, in display order.
  auto for_each_row = [&](auto visit) {
    for (QwiTreeNode* node : listed) {
      if (!with_depth) {
        // Without a depth each listed node is one row, and its level is not used.
        if (!visit(node, 0)) return false;
      } else if (!walk_subtree(node, level_of(node), depth, visit)) {
        return false;
      }
    }
    return true;
  };
  // With a depth every row starts with id and level: 'images' with a depth gives 2 + 4 = 6
  // columns.
  const int front = with_depth ? 2 : 0;  // id and level in front
  const bool nested = attribute == kList || attribute == kLabel;
  const bool floats = attribute == kWhereLabel || attribute == kWhereRow;
  // list has caption, images, words; images, wherelabel and whererow have four columns; every
  // other attribute has one.
  const int cols = front + (attribute == kList ? 3 : attribute == kImages || floats ? 4 : 1);
  // The rows are counted first: a result beyond the largest is refused
  // before anything is built (an item of a nested row takes 20 bytes at
  // least).
  const std::size_t row_bytes = std::size_t(cols) * (nested ? 20 : floats ? 8 : 4);
  std::size_t count = 0;
  // The walk stops at the first row that would pass the limit, before anything is built.
  if (!for_each_row([&](QwiTreeNode*, int) { return ++count * row_bytes <= kMaxResult; })) return kFileIoError;
  const auto n = static_cast<std::uint32_t>(count);
  if (nested) {
    const bool list = attribute == kList;
    std::vector<std::uint32_t> shape{n, std::uint32_t(cols)};
    // Without a depth, label is a nested vector of captions; list stays a matrix of three columns.
    if (!with_depth && !list) shape = {n};
    NestedBuilder b(shape, std::size_t(n) * std::size_t(cols));
    for_each_row([&](QwiTreeNode* node, int level) {
      if (with_depth) {
        b.Int(node->id);
        b.Int(level);
      }
      b.Text(tree_internal(node->text(0)));
      if (list) {
        const std::int32_t images[4] = {node->image, node->selected_image, 0, 0};
        b.Ints(images, 4);
        b.Words(StateWords(node));
      }
      return true;
    });
    // The builder's image is copied into the System object's saved result.
    return save_tree_result(this, b.Finish());
  }
  // A simple array written straight into the saved result: an integer
  // vector (one value a node, no depth) or a matrix of integers or floats.
  std::vector<std::uint32_t> shape{n, std::uint32_t(cols)};
  if (!with_depth && cols == 1) shape = {n};
  const std::size_t head = array_data_offset(shape.size());
  // Header plus data rounded to a word, laid out as NestedBuilder's Header lays out its arrays.
  const std::size_t size = (head + std::size_t(n) * row_bytes + 3) & ~std::size_t{3};
  auto* area = static_cast<std::uint8_t*>(system()->SetQwiResult(static_cast<int>(size + 8)));
  if (!area) return kFileIoError;
  // The area is written field by field: word 0 is zero, word 4 the size, byte 8 the type, byte 9
  // zero, bytes 10–11 four times the rank, then the shape.
  put_word(area, 0, 0);
  put_word(area, 4, static_cast<std::uint32_t>(size));
  area[8] = floats ? kImageFloat : kImageInt;
  area[9] = 0;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(area + 10, &r4, 2);
  for (std::size_t k = 0; k < shape.size(); ++k) put_word(area, kArrayShapeOffset + 4 * k, shape[k]);
  // Values follow row by row from the data start, each row's columns in order.
  std::uint8_t* at = area + head;
  auto put_int = [&at](std::int32_t v) {
    std::memcpy(at, &v, 4);
    at += 4;
  };
  auto put_float = [&at](double v) {
    std::memcpy(at, &v, 8);
    at += 8;
  };
  double sx = 1, sy = 1;
  // Rectangles are given in the object's scale, so pixels are divided by the scale factors.
  if (floats) GetObjectScale(&sx, &sy, false);
  for_each_row([&](QwiTreeNode* node, int level) {
    if (floats) {
      // In float results id and level are stored as floats as well.
      if (with_depth) put_float(node->id), put_float(level);
      const QRect r = attribute == kWhereRow ? RowRect(node) : LabelRect(node);
      // Each rectangle is stored as top, left, height, width.
      put_float(r.top() / sy), put_float(r.left() / sx), put_float(r.height() / sy), put_float(r.width() / sx);
      return true;
    }
    if (with_depth) put_int(node->id), put_int(level);
    switch (attribute) {
      case kImages:
        for (std::int32_t v : {node->image, node->selected_image, 0, 0}) put_int(v);
        break;
      // Attributes that hold a state are answered as 0 or 1.
      case kForceParentAttr: put_int(node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator); break;
      case kHasChildrenAttr: put_int(node->childCount() > 0); break;
      // handle is always 0.
      case kHandle: put_int(0); break;
      // The remaining attributes are the six states; only highlightselect and expanded can answer
      // 1, as StateBits shows.
      default: put_int((StateBits(node) & attribute_bit(attribute)) ? 1 : 0); break;
    }
    return true;
  });
  return 0;
}

namespace {

// The cell of a node the control shows: none (an empty rectangle) for a node
// under a collapsed one and for one scrolled out of the view.
QRect shown_cell(const QTreeWidget* t, const QTreeWidgetItem* node) {
  const QRect cell = t->visualItemRect(node);
  // visualItemRect is empty for a node under a collapsed one; rows above or below the viewport
  // count as not shown, while a partly visible row keeps its cell.
  if (!cell.isValid() || cell.isEmpty() || cell.bottom() < 0 || cell.top() >= t->viewport()->height()) return {};
  return cell;
}

}  // namespace

QRect QwiTreeView::RowRect(QwiTreeNode* node) const {
  QwiTreeWidget* t = tree();
  const QRect cell = shown_cell(t, node);
  if (cell.isEmpty()) return {0, 0, 0, 0};
  // The row spans the viewport's whole width from x 0, with the cell's height.
  return QRect(0, cell.top(), t->viewport()->width(), cell.height());
}

QRect QwiTreeView::LabelRect(QwiTreeNode* node) const {
  QwiTreeWidget* t = tree();
  const QRect cell = shown_cell(t, node);
  if (cell.isEmpty()) return {0, 0, 0, 0};
  // The caption's own extent, right of the node's image.
  QStyleOptionViewItem opt;
  opt.initFrom(t);
  opt.rect = cell;
  opt.text = node->text(0);
  opt.features = QStyleOptionViewItem::HasDisplay;
  if (!node->data(0, Qt::DecorationRole).isNull()) {
    opt.features |= QStyleOptionViewItem::HasDecoration;
    opt.decorationSize = t->iconSize();
  }
  opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  const QRect text = t->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, t);
  const int margin = t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1;
  // The width is the text's advance plus a focus margin on each side, no wider than the text area:
  // a 200-wide area, a 50-pixel caption and a margin of 2 give 54.
  const int width = std::min(text.width(), t->fontMetrics().horizontalAdvance(opt.text) + 2 * margin);
  return QRect(text.left(), cell.top(), std::max(width, 0), cell.height());
}

// ---- setinfo ----

namespace {

// Writes attribute `attribute` of `node` from `value`.
int set_attribute(QwiTreeView* tree_view, QwiTreeNode* node, int attribute, Slice value) {
  // Only the first two of the four numbers are kept.
  auto apply_images = [node](const std::int32_t* v) {
    node->image = v[0];
    node->selected_image = v[1];
    node->ImagesChanged();
  };
  switch (attribute) {
    case kLabel: {
      std::string caption;
      if (const int rc = slice_text(value, kCutCaption, &caption)) return rc;
      node->setText(0, font_text_to_unicode(caption));
      return 0;
    }
    case kImages: {
      std::int32_t v[4];
      std::uint32_t n = 0;
      if (const int rc = slice_integers(value, v, 4, &n)) return rc;
      // Exactly four numbers are required, though two are kept.
      if (n != 4) return kLengthError;
      apply_images(v);
      return 0;
    }
    case kList: {
      value = unwrap(value);
      // list takes three items: caption, images and state words.
      if (ArrayImage(value.array).type() != kImageNested) return kDomainError;
      if (value.count != 3) return kLengthError;
      std::string caption;
      if (const int rc = slice_text({value.array, value.start, 1}, kCutCaption, &caption)) return rc;
      const void* images = qwi_nested_item(value.array, value.start + 1);
      // An images item that is neither numeric nor empty is a RANK ERROR, as is any reader failure
      // other than LENGTH ERROR.
      if (!is_tree_numeric(images) && qwi_item_count(images) > 0) return kRankError;
      std::int32_t v[4];
      int n = 0;
      if (const int rc = get_n_integers(images, v, 4, &n)) return rc == kLengthError ? kLengthError : kRankError;
      if (n != 4) return kLengthError;
      std::vector<std::pair<std::int32_t, bool>> states;
      // Every part is checked before anything changes, so a bad state word leaves the caption and
      // images as they were.
      if (const int rc = read_state_words(qwi_nested_item(value.array, value.start + 2), &states)) return rc;
      node->setText(0, font_text_to_unicode(caption));
      apply_images(v);
      for (const auto& [bit, on] : states) tree_view->SetStateBit(node, bit, on);
      return 0;
    }
    case kHasChildrenAttr:
    case kWhereLabel:
    case kWhereRow:
    case kHandle: return kDomainError;
    // forceparent and the six states take one integer, 0 or 1; bold, cut, drop and expandedonce
    // are accepted but change nothing.
    default: {
      std::int32_t b;
      std::uint32_t n = 0;
      if (const int rc = slice_integers(value, &b, 1, &n)) return rc;
      if (n != 1) return kLengthError;
      if (b != 0 && b != 1) return kDomainError;
      tree_view->SetStateBit(node, attribute == kForceParentAttr ? kForceParent : attribute_bit(attribute), b == 1);
      return 0;
    }
  }
}

}  // namespace

int QwiTreeView::SetInfo(const void* value) {
  if (!value) return kDomainError;
  const std::uint32_t parts = qwi_item_count(value);
  // A simple value is a DOMAIN ERROR, except an empty one, which is a LENGTH ERROR.
  if (!qwi_is_nested(value)) return parts == 0 ? kLengthError : kDomainError;
  if (qwi_rank(value) != 1 || parts < 2 || parts > 3) return kLengthError;
  std::string name;
  if (read_name(qwi_nested_item(value, 0), &name)) return kDomainError;
  const auto* a = std::find(std::begin(attribute_names), std::end(attribute_names), name);
  if (a == std::end(attribute_names)) return kDomainError;
  const int attribute = int(a - std::begin(attribute_names));
  // These attributes are read-only and are refused before any node is touched.
  if (attribute == kHasChildrenAttr || attribute == kWhereLabel || attribute == kWhereRow || attribute == kHandle)
    return kDomainError;
  auto set = [&](std::int32_t id, Slice s) {
    QwiTreeNode* node = FindNode(id);
    if (!node) return kDomainError;
    return set_attribute(this, node, attribute, s);
  };
  if (parts == 3) {
    // (attribute, ids, values): the i-th id takes the i-th item or row.
    const void* ids = qwi_nested_item(value, 1);
    const void* values = qwi_nested_item(value, 2);
    std::vector<std::int32_t> list;
    for (int i = 0;; ++i) {
      std::int32_t id;
      const int rc = get_indexed_integer(ids, &id, i);
      if (rc == kLengthError) break;
      if (rc) return rc;
      list.push_back(id);
    }
    // A matrix gives each id a row; any other value gives each id one item.
    const bool matrix = qwi_rank(values) == 2;
    const std::uint32_t count = matrix ? ArrayImage(values).length(0) : qwi_item_count(values);
    const std::uint32_t cols = matrix ? ArrayImage(values).length(1) : 1;
    // Pairs beyond the shorter of the two lists are ignored, and so are errors from individual
    // nodes: the answer is always 0.
    for (std::size_t i = 0; i < list.size() && i < count; ++i) set(list[i], {values, std::uint32_t(i) * cols, cols});
    return 0;
  }
  const void* second = qwi_nested_item(value, 1);
  if (qwi_rank(second) == 2) {
    // (attribute, matrix): a node a row, its id first.
    const std::uint32_t rows = ArrayImage(second).length(0), cols = ArrayImage(second).length(1);
    // Each row needs an id and at least one value.
    if (cols < 2) return kLengthError;
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::int32_t id;
      // Rows whose first item is no integer are skipped, and each row's own error is dropped.
      if (slice_integer({second, r * cols, cols}, 0, &id) == 0) set(id, {second, r * cols + 1, cols - 1});
    }
    return 0;
  }
  // (attribute, vector): one node, its id first; its error is the answer.
  if (qwi_rank(second) > 2) return kRankError;
  const std::uint32_t count = qwi_item_count(second);
  if (count < 2) return kLengthError;
  std::int32_t id;
  // A character vector cannot start with an id and is refused.
  if (ArrayImage(second).type() == kImageChar || slice_integer({second, 0, count}, 0, &id)) return kDomainError;
  return set(id, {second, 1, count - 1});
}

int QwiTreeView::SetHighlight(int bit, const void* value) {
  if (!value) return kDomainError;
  // Every id is read before anything changes; of the nodes listed the last
  // that exists keeps the bit.
  QwiTreeNode* last = nullptr;
  for (int i = 0;; ++i) {
    std::int32_t id;
    const int rc = get_indexed_integer(value, &id, i);
    if (rc == kLengthError) break;
    if (rc) return rc;
    if (QwiTreeNode* node = FindNode(id)) last = node;
  }
  // Only highlightselect acts: the selection goes to the last existing node, or is cleared when
  // the list holds none. The other highlights read the ids and change nothing.
  if (bit == 8) Select(last);
  return 0;
}

// ---- properties ----

int QwiTreeView::GetProperty(int id, void* result, int size) {
  QwiTreeWidget* t = tree();
  // Without a tree widget every property is answered by QwiVisctrl.
  if (!t) return QwiVisctrl::GetProperty(id, result, size);
  switch (id) {
    case wi_id::list: return GetList(result, size);
    // The first number is the count of indexed nodes, one per node, duplicates of an id included;
    // the second is always 0.
    case wi_id::count: return return_integer_pair(result, static_cast<std::int32_t>(ids_.size()), 0);
    case wi_id::indent: {
      double sx = 1, sy = 1;
      GetObjectScale(&sx, &sy, false);
      return return_float_scalar(result, t->indentation() / sx);
    }
    case wi_id::style:
      // Bit 1 means the buttons are hidden and bit 16 that captions can be edited.
      return return_integer_scalar(result, (t->buttons_hidden() ? 1 : 0) +
                                               (t->editTriggers() != QAbstractItemView::NoEditTriggers ? 16 : 0));
    case wi_id::value: {
      QTreeWidgetItem* s = t->selectedItems().value(0);
      // 0 when nothing is selected.
      return return_integer_scalar(result, s ? node_of(s)->id : 0);
    }
    case wi_id::border: return return_boolean_scalar(result, t->frameShape() != QFrame::NoFrame);
    case wi_id::highlightbold:
    case wi_id::highlightcut:
    case wi_id::highlightdrop:
    case wi_id::highlightselect: {
      std::vector<std::int32_t> ids;
      // Only highlightselect is kept by the widget; the other three always answer an empty vector.
      if (id == wi_id::highlightselect)
        for (QTreeWidgetItem* s : t->selectedItems()) ids.push_back(node_of(s)->id);
      return qwi_return_integers(result, size, ids.data(), static_cast<int>(ids.size()));
    }
    case wi_id::imagelist: return qwi_return_text(result, size, image_list_.Name());
    case wi_id::imagelistuser: return qwi_return_text(result, size, user_image_list_.Name());
    case wi_id::searchstring:
    // Refused for both reading and writing.
    case wi_id::labeledithwnd: return kDomainError;
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiTreeView::SetProperty(int id, const void* value) {
  QwiTreeWidget* t = tree();
  if (!t) return QwiVisctrl::SetProperty(id, value);
  switch (id) {
    case wi_id::list: return SetList(value);
    case wi_id::indent: {
      double v[1];
      if (const int rc = qwi_exact_floats(value, v, 1)) return rc;
      double sx = 1, sy = 1;
      GetObjectScale(&sx, &sy, false);
      // The pixels are truncated; a NaN fails the range test and is refused.
      const double px = std::trunc(v[0] * sx);
      if (!(px >= 0 && px <= 1e6)) return kDomainError;
      t->setIndentation(static_cast<int>(px));
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      // Bits other than 1 and 16 are ignored.
      t->set_buttons_hidden(s & 1);
      // Bit 16 lets a click on the selected node or the edit key start editing.
      t->setEditTriggers(s & 16 ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                                : QAbstractItemView::NoEditTriggers);
      return 0;
    }
    case wi_id::value: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // An unknown id clears the selection, since FindNode answers null.
      Select(FindNode(v));
      return 0;
    }
    case wi_id::border: {
      std::int32_t b;
      if (!value || get_one_boolean(value, &b)) return kDomainError;
      t->setFrameShape(b ? QFrame::StyledPanel : QFrame::NoFrame);
      return 0;
    }
    // Colours apply to the widget's text through SetTextColours.
    case wi_id::color: return SetTextColours(t, value);
    case wi_id::highlightbold: return SetHighlight(1, value);
    case wi_id::highlightcut: return SetHighlight(2, value);
    case wi_id::highlightdrop: return SetHighlight(4, value);
    case wi_id::highlightselect: return SetHighlight(8, value);
    case wi_id::imagelist: {
      if (const int rc = image_list_.Attach(value, 1023)) return rc;
      // The widget draws from the new list at once; attaching refreshes its icon cache.
      t->SetImageList(image_list_.get());
      return 0;
    }
    // The user list is attached only; nothing is drawn from it.
    case wi_id::imagelistuser: return user_image_list_.Attach(value, 1023);
    case wi_id::insertnodes: return InsertNodes(value);
    case wi_id::deletenodes: return DeleteNodes(value);
    case wi_id::findnode: return FindNodeMethod(value);
    case wi_id::shownode: return ShowNode(value);
    case wi_id::expand: return Expand(value);
    case wi_id::ensurevisible: return EnsureVisible(value);
    case wi_id::getinfo: return GetInfo(value);
    case wi_id::setinfo: return SetInfo(value);
    case wi_id::beginlabeledit: return BeginLabelEdit(value);
    case wi_id::sortchildren:
    case wi_id::hittest:
    // Accepted as properties by ValidAtThisLevel but refused when written.
    case wi_id::cancellabeledit: return kDomainError;
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
