// The ⎕WI Selector (class 27), a tabbed page control, and its Page
// children (class 26), one tabbed page each, in creation order until
// `order` moves them. The Selector's `value` is the shown page's position
// from 1; a Page's caption is its tab's label, and its `imageindex` picks
// the image of the Selector's image list its tab shows (at the list's
// image size). Controls created under a Page are placed on it. GUI thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "wi/qwi_imagelist.h"
#include "wi/qwi_visctrl.h"

class QTabWidget;
class QWidget;

namespace zema {

class QwiSelector : public QwiVisctrl {
 public:
  QwiSelector(APLTask* task, std::string_view name, QwiObj* parent);

  // style (1 buttons + 8 rows + 16 ragged right, as written), value (the
  // shown page from 1, 0 none), imagelist; tabrows is refused (12).
  int GetProperty(int id, void* result, int size) override;
  // value: 1 to the number of pages, else kDomainError and nothing changes; style:
  // bits 1, 8 and 16 kept; imagelist: the attach protocol of
  // QwiImageListSlot (names of at most 359 characters), the tabs then
  // showing the list's images.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange (23): the shown page changed (by the user or by `value`).
  void HookCallback(int event) override;

  QTabWidget* tabs() const;
  // The image list the tabs show, or null.
  QwiImageList* image_list() const { return image_list_.get(); }
  // The image list goes away: forgotten, the tabs show no image.
  void DiscardImageListPointers(QwiImageList* list) override;
  // The image list changed: the tabs show its new images.
  void ImageListChanged(QwiImageList* list) override;

 private:
  // Every Page's tab shows its image again.
  void ShowTabImages();

  // The shown page became `index`: onChange here, then onHide on the Page
  // left and onShow on the Page shown (only while the Selector is open).
  void OnPageChanged(int index);

  QWidget* shown_page_ = nullptr;  // compared only, never followed
  std::int32_t style_ = 0;
  QwiImageListSlot image_list_{this};
};

class QwiPage : public QwiVisctrl {
 public:
  // Joins the parent Selector's pages after those already there, its tab
  // labelled with the name.
  QwiPage(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (the tab label), order (position from 1), imageindex (+1),
  // show and hide (the tab; hide marks `visible` as set).
  int GetProperty(int id, void* result, int size) override;
  // caption; order (rounded up, the page moves there; empty: nothing;
  // more than one number: 20); imageindex; visible (0 or −1 hides the
  // tab, 1 shows it when the Page is open, else kDomainError).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onShow (28) and onHide (29): the Selector switched to or from this page.
  void HookCallback(int event) override;

  // Raise onShow and onHide while the Page is open and they are hooked.
  virtual void OnShowHandler();
  virtual void OnHideHandler();

  // The tab shows image `imageindex` − 1 of the Selector's image list, or
  // none.
  void ShowTabImage();

 private:
  QTabWidget* Tabs() const;
  int Index() const;  // −1 when not among the pages
  void ShowTab(bool show);

  // `imageindex` as written: the image index plus 1, 0 for none (kept
  // as given, so no number overflows on the way in or out).
  std::int32_t image_number_ = 0;
};

}  // namespace zema
