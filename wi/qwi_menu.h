// The ⎕WI Menu (class 21): every kind of menu. Under a window it is an entry
// of the window's menu bar; under a Menu that shows an item (or a popup) it
// is an item of that menu, and the item gains a drop-down once it has Menu
// children; under the System object it is a popup (context) menu shown by
// the `popup` method. A click on an item raises onClick on the item and
// onMenu, with a code of the item's path, on the window or System object
// that owns the menu. Not a visible control: no position, no size.
//
// An item shows image `imageindex` − 1 of an image list as its icon: of the
// popup's list (`imagelist`, `menuimagelist`) for the items under a popup,
// of the window's `menuimagelist` for the items of a menu bar. A menu bar
// entry with an image shows the image and then its caption.
//
// Threads: GUI thread only, like every object of the tree.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <string>

#include "wi/qwi_imagelist.h"
#include "wi/qwi_obj.h"

class QWidget;

namespace zema {

class QwiMenu : public QwiObj {
 public:
  // Builds the item or popup the parent can hold (see the file comment);
  // a parent of any other class, or a Menu holding neither, gives a Menu
  // that shows nothing.
  QwiMenu(APLTask* task, std::string_view name, QwiObj* parent);
  // Frees the item (with its drop-down and everything under it) and the popup.
  ~QwiMenu() override;

  // Properties: caption, visible, enabled, value, separator, order, group,
  // shortcut, imageindex, style, imagelist/menuimagelist, popup. Those that
  // need an item (or a popup) answer kDomainError without one.
  int GetProperty(int id, void* result, int size) override;
  // imagelist/menuimagelist (a popup's): the attach protocol of
  // QwiImageListSlot, names of at most 359 characters; the popup's items
  // then show the list's images. imageindex: the item shows that image.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // The item was chosen: with style bit 0 its check mark flips; raises
  // onClick here, then onMenu (top number, path code, 0, 0) on the owner
  // of the menu tree. The top number is the top Menu's position in the
  // menu bar, 0 for a popup; the path code sums each Menu's position times
  // 1, 100, 10000, … from the chosen item up to (not including) the top.
  void OnClickHandler() override;
  // The popup is about to be shown: onPopup (19) with four zeros.
  virtual void OnPopupHandler();
  // The popup's image list goes away: forgotten, the items show no image.
  void DiscardImageListPointers(QwiImageList* list) override;
  // The popup's image list changed: the items show its new images.
  void ImageListChanged(QwiImageList* list) override;

  // Every Menu below `owner` (a window, or a popup Menu), at any depth,
  // shows its image again from the list it takes images from.
  static void ShowImages(QwiObj* owner);
  // The popup's image list, or null.
  QwiImageList* image_list() const { return image_list_.get(); }

  // The widgets, for tests and for the children being built (null when
  // there is none): the item, its drop-down (made on first use), the popup.
  QAction* item() const { return item_; }
  QMenu* popup() const { return popup_; }
  // The menu that holds this Menu's children: the popup, or the item's
  // drop-down (created and attached now when missing); null with neither.
  QMenu* ChildMenu();

 private:
  // The widget whose action list holds the item: the menu bar or a menu.
  QWidget* Container() const;
  // The item's position among its siblings, from 1 (0 without an item).
  int Position() const;
  // Shows the check mark as `checked_` (checkable only while it can show).
  void ShowCheck();
  // Clears the check marks of the siblings in this Menu's group.
  void ClearGroupSiblings();
  // Shows the popup at screen point `at`: modally where it can be seen,
  // without waiting where no screen can show it.
  void ShowPopupAt(const QPoint& at);
  // The list the item takes its image from: the popup's at the top of its
  // Menu tree, else the window's menu image list; null for none.
  QwiImageList* ImageSource() const;
  // Shows image `imageindex` − 1 of ImageSource() as the item's icon, or
  // none.
  void ShowImage();
  // Sets the item's caption; "-" makes the item a separator line.
  void SetCaption(const QString& caption);

  QPointer<QAction> item_;
  QString caption_;  // the item's caption, as written ("-" for a separator)
  QPointer<QMenu> submenu_;  // the item's drop-down, once it has children
  QPointer<QMenu> popup_;
  std::int32_t style_ = 0;
  int group_ = 0;
  // `imageindex` as written: the image index plus 1, 0 for none (kept
  // as given, so no number overflows on the way in or out).
  std::int32_t image_number_ = 0;
  bool checked_ = false;
  // The modifier sum of a shortcut written without a key: the toolkit holds
  // no shortcut then, but `shortcut` still reads the sum back.
  std::int32_t keyless_sum_ = 0;
  // The shortcut's key code as written (display characters): the toolkit
  // is given the Unicode character of a display character instead.
  std::int32_t shortcut_code_ = 0;
  QwiImageListSlot image_list_{this};  // the popup's
};

}  // namespace zema
