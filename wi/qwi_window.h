// ⎕WI windows: Window and Form (QwiWindow), Dialog (QwiDialog) and, for now,
// Document as a plain window. A top-level QWidget created hidden and pending,
// its children's controls in a client area below the menu bar, with
// caption, border, colour, modal state (GoModal / StopModal, sending
// 301 and 302 to the task's session windows), the close query rules, and
// the window's own key, mouse, focus, paint, resize, show and hide events.
// GUI thread only.
#pragma once

#include "wi/qwi_imagelist.h"
#include "wi/qwi_visbase.h"

class QKeyEvent;

namespace zema {

class QwiWindow : public QwiVisbase {
 public:
  QwiWindow(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiWindow() override;

  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  void HookCallback(int event) override;
  // Ends the modal state first when closing really.
  void CloseYourself(bool really) override;

  // Makes this the modal window: remembers the previous one, sends 301,
  // disables the task's other windows, enables and focuses this one.
  void GoModal();
  // Only when this is the modal window: the previous one (still alive)
  // becomes modal again; without one, 302 is sent and every window enabled.
  void StopModal();

  // The menu image list (`menuimagelist`: names of at most 1023
  // characters, the attach protocol of QwiImageListSlot), whose images the
  // menu bar's items show, or null.
  QwiImageList* menu_image_list() const { return menu_image_list_.get(); }
  // The menu image list goes away: forgotten, the menu items show no image.
  void DiscardImageListPointers(QwiImageList* list) override;
  // The menu image list changed: the menu items show its new images.
  void ImageListChanged(QwiImageList* list) override;

  // The client area: a widget that fills the form below the menu bar and
  // holds the children's controls; `where` and `size` are its height and
  // width, and child positions count from its top left corner.
  QWidget* ClientArea() const override { return client_; }
  // The height of the menu bar at the top of the form (0 without one), as
  // the form's layout gives it at the form's present width.
  int MenuBarHeight() const override;

  // Enter or Escape (no modifier but the keypad's) that reached the form,
  // none of its controls having taken it: clicks the form's enabled,
  // shown default button (Enter) or cancel button (Escape) and answers
  // true; false when there is none or for any other key.
  bool PressDialogButton(const QKeyEvent* k);

  void OnPaintHandler() override;
  virtual void OnShowHandler();
  virtual void OnHideHandler();
  // onShow or onHide on the window and its direct children.
  void RaiseShowOrHide(bool shown) override { shown ? OnShowHandler() : OnHideHandler(); }
  void FormShown() override { OnShowHandler(); }
  virtual void OnResizeHandler();
  virtual void OnMoveHandler();
  // The user asks to close: true when the form may close. An opened window
  // whose onClose callback took the event stays; one without a callback
  // deletes itself (the answer is then true and the object is gone).
  virtual bool OnCloseQueryHandler();
  virtual void OnCloseHandler();

 protected:
  void ApplyVisible(bool show) override;
  void EndModalState() override { StopModal(); }
  void SetBorder(int code, bool system_menu, bool min_max);

  QWidget* client_ = nullptr;  // owned by the form
  QwiWindow* previous_modal_ = nullptr;
  QwiImageListSlot menu_image_list_{this};
  int border_ = 2;
  bool system_menu_ = true;
  bool min_max_ = true;
};

class QwiDialog : public QwiWindow {
 public:
  QwiDialog(APLTask* task, std::string_view name, QwiObj* parent);
};

}  // namespace zema
