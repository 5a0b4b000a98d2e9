// The ⎕WI Imagelist (class 23): a list of equally sized images that other
// objects show by position — a window's menu bar (`menuimagelist`), Menu
// and Selector objects (`imagelist`) and Tree objects (`imagelist`,
// `imagelistuser`). It wraps no control and raises no events of its own.
//
// Users hold the list itself, not its name: each role of a user keeps a
// QwiImageListSlot, which registers the user with the list (GetReference)
// and releases it (ReleaseReference). When the list is deleted it tells
// every registered user through DiscardImageListPointers; when its images
// are rebuilt it tells them through ImageListChanged, so that the controls
// show the new images.
//
// Threads: GUI thread only, like every object of the tree.
#pragma once

#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wi/qwi_obj.h"

class QIcon;

namespace zema {

class QwiImageList : public QwiObj {
 public:
  // An empty list of 16 × 16 pixel images, masked, mask colour 0xC0C0C0,
  // no stored image names, no users; the object's scale code is pixels.
  QwiImageList(APLTask* task, std::string_view name, QwiObj* parent);
  // Tells every user (ClearReferences), then frees the images.
  ~QwiImageList() override;

  // imagesize, imagenames, imagecount, style, maskcolor/maskcolour,
  // overlays, handle; others: QwiObj.
  int GetProperty(int id, void* result, int size) override;
  // imagesize, imagealloc, imagenames, style, maskcolor/maskcolour and the
  // method addimages; others: QwiObj. Every change of the images is passed
  // on to the users (ImageListChanged).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // ---- the users' protocol ----
  // Records `user` at the head of the user list (once per call: a user that
  // registers twice is listed twice).
  void GetReference(QwiObj* user);
  // Removes the first record of `user`, if any; nothing else changes.
  void ReleaseReference(QwiObj* user);
  // Tells every registered user, newest first, through its
  // DiscardImageListPointers, and empties the user list.
  void ClearReferences();

  // ---- the images, for users ----
  // The number of images.
  int Count() const { return static_cast<int>(images_.size()); }
  // The size of every image, in pixels.
  QSize ImageSize() const { return image_size_; }
  // Image `index` (from 0) with its mask applied when the list is masked;
  // a null pixmap for an index out of range.
  QPixmap Image(int index) const;

 private:
  // Tells every user that the images changed.
  void NotifyUsers();

  std::vector<QPixmap> images_;
  QSize image_size_{16, 16};
  bool masked_ = true;
  std::uint32_t mask_colour_ = 0xC0C0C0;
  std::vector<std::uint8_t> image_names_;  // the last imagenames value, byte for byte
  bool has_image_names_ = false;
  std::vector<QwiObj*> users_;  // newest first
};

// One role of a user object that shows an image list (a Menu's imagelist,
// a window's menuimagelist, a Tree's two lists). Releases the list when the
// slot goes.
class QwiImageListSlot {
 public:
  explicit QwiImageListSlot(QwiObj* user) : user_(user) {}
  ~QwiImageListSlot() { Release(); }
  QwiImageListSlot(const QwiImageListSlot&) = delete;
  QwiImageListSlot& operator=(const QwiImageListSlot&) = delete;

  // Attaches the list named by `value` (text of at most `max_chars`
  // characters, else 20; other values: the text reader's code). Empty text
  // detaches. A name beginning with "." is taken below the user's full
  // name; any other is a dotted name from the System object. No object of
  // that name: 88; not an Imagelist: 12. On success the old list is
  // released and the new one registered; on failure nothing changes.
  int Attach(const void* value, int max_chars);
  // Releases and forgets the attached list, if any.
  void Release();
  // Forgets `list` when it is the attached one (the list is going away):
  // true when it was.
  bool Discard(const QwiImageList* list);
  // The attached list, or null.
  QwiImageList* get() const { return list_; }
  // The attached list's full name, or "" (for the property read).
  std::string Name() const;

 private:
  QwiObj* user_;
  QwiImageList* list_ = nullptr;
};

}  // namespace zema
