// The ⎕WI List (class 6): a list view over a model of our own holding the
// items as display-character strings, so that a list of many thousands of
// items is one vector of strings and never one widget item per entry. Also
// the item-list value form the List and the Combo share (`list`: a
// character vector split at line ends, or a character matrix, one item a
// row). GUI thread.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

#include "wi/qwi_visctrl.h"

class QListView;

namespace zema {

// ---- the item-list value form ----
// Reads `value` into display-character items: a character vector is split
// at each line end (carriage return, line feed, or the pair of them,
// counted once; the last segment is always an item, so a vector ending in
// a line end ends with an empty item and an empty vector gives no items);
// a character matrix gives one item a row, trailing blanks kept. Each item
// keeps at most its first 1023 characters. kDomainError for anything else (then
// `*items` is untouched); kFileIoError when no memory can be had.
int qwi_read_list(const void* value, std::vector<std::string>* items);
// Writes the items (display characters) to `result` (`size` bytes) as a
// character matrix of rows × the longest item, blank-padded on the right,
// in internal characters; no items: a 0 × 0 character matrix. kWsFull when
// rows × width + 24 exceeds `size`.
int qwi_return_list(void* result, int size, const std::vector<std::string>& items);

// The items of a List, shown by its view. Reads and writes only its vector.
class QwiListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The item as display text (DisplayRole), nothing for other roles.
  QVariant data(const QModelIndex& index, int role) const override;
  // Replaces every item (one model reset; views drop their selection).
  void SetItems(std::vector<std::string> items);
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

class QwiListBox : public QwiVisctrl {
 public:
  // A list view with a single-line border, single selection, no items.
  QwiListBox(APLTask* task, std::string_view name, QwiObj* parent);

  // list, value, style, border, firstvisible; others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // list, value, style, border, firstvisible, color; others: QwiVisctrl.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // list, value, style, border, font, firstvisible; onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange or onClick: both are connected (each still queues only when
  // its own callback exists).
  void HookCallback(int event) override;
  // The control's, then an item clicked with the mouse or made current
  // with a key runs OnClickOrChangeHandler.
  void HookStandardCallbacks() override;
  // Clicks are the item view's, never a mere release on the list.
  bool ClickOnRelease() const override { return false; }
  // The user picked an item: onClick (window first), then onChange.
  virtual void OnClickOrChangeHandler();

  QListView* view() const;
  QwiListModel* model() const { return model_; }

 private:
  int SetValue(const void* value);
  bool multi() const;
  QwiListModel* model_ = nullptr;
};

}  // namespace zema
