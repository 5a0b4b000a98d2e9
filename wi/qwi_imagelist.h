// The ⎕WI Imagelist (class 23): a list of equally sized images that other
// objects show by position — a window's menu bar (`menuimagelist`), Menu
// and Selector objects (`imagelist`) and Tree objects (`imagelist`,
// `imagelistuser`). It wraps no control and raises no events of its own.
//
// Images come from ".bmp" files (read through QImage) and from integer or
// boolean matrices (the bitmap form of widget_values.h), each with its
// transparent pixels: those of a mask (a second file or matrix, whose light
// pixels are the transparent ones), or those of one colour (the item's
// own, else the list's mask colour). An image of another size is scaled to
// the list's image size as it is added. A list is "masked" (`style` 0)
// when it shows the transparent pixels as transparent.
//
// Users hold the list itself, not its name: each role of a user keeps a
// QwiImageListSlot, which registers the user with the list (GetReference)
// and releases it (ReleaseReference). When the list is deleted it tells
// every registered user through DiscardImageListPointers; when its images
// are rebuilt it tells them through ImageListChanged, so that the controls
// show the new images.
//
// Bounds: an image is at most kMaxImageSide pixels a side, one list holds
// at most kMaxListPixels pixels in all, and a file of more than
// kMaxFilePixels pixels is not read; what would go beyond fails as an
// image that cannot be read or added.
//
// Threads: GUI thread only, like every object of the tree.
#pragma once

#include <QImage>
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
  // The longest side of an image, in pixels.
  static constexpr int kMaxImageSide = 1024;
  // The most pixels one list holds (all its images together).
  static constexpr std::int64_t kMaxListPixels = std::int64_t{1} << 24;
  // The most pixels of a bitmap file read for an image.
  static constexpr std::int64_t kMaxFilePixels = std::int64_t{1} << 24;

  // An empty list of 16 × 16 pixel images, masked, mask colour 0xC0C0C0,
  // no stored image names, no users; the object's scale code is pixels.
  QwiImageList(APLTask* task, std::string_view name, QwiObj* parent);
  // Tells every user (ClearReferences), then frees the images.
  ~QwiImageList() override;

  // imagesize (height, width in the object's units), imagenames (the
  // stored value as given; kValueError none stored; kWsFull when its size + 16 is not
  // below `size`), imagecount, style (0 masked, 1 not), maskcolor/
  // maskcolour (one number, 0x00BBGGRR), overlays (always an empty integer
  // vector); handle and imagealloc kDomainError; others: QwiObj.
  int GetProperty(int id, void* result, int size) override;
  // imagesize (two numbers in the object's units, else kLengthError; a side
  // outside 1 to kMaxImageSide pixels 12) and imagealloc (two integers, else
  // kLengthError, not kept): empty the list and load the stored image names
  // again, ignoring their errors. imagenames: all or nothing — the items go
  // into a fresh 16 × 16 masked list that replaces the object's only when every
  // one was added, and the value is then stored. addimages (method): appends
  // item by item, those before a failing item staying; on success the stored
  // names are forgotten. style: 0 or 1 (other integers 12). maskcolor: one
  // integer as it is, or red green blue each 0–255 (12), other counts 20.
  // handle, imagecount, overlays: kDomainError. Item errors: kDomainError a bad
  // form, kLengthError a file name beyond 260 characters, kNonceError a file
  // that is not ".bmp", kFileIoError a file that cannot be read or an image
  // from one that cannot be added, kDomainError bitmap data that cannot be
  // converted or added. Every change of the images is passed on to the users
  // (ImageListChanged).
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
  int Count() const { return static_cast<int>(store_.images.size()); }
  // The size of every image, in pixels.
  QSize ImageSize() const { return store_.size; }
  // Image `index` (from 0): with its transparent pixels when the list is
  // masked, opaque otherwise; a null pixmap for an index out of range.
  QPixmap Image(int index) const;

 private:
  // The images and the two settings that go with them; `imagenames` builds
  // a fresh one and takes it over whole.
  struct Store {
    std::vector<QImage> images;  // ARGB32, alpha 0 where transparent, all of `size`
    QSize size{16, 16};
    bool masked = true;
  };

  // Tells every user that the images changed.
  void NotifyUsers();
  // Adds the images of `value` (one item, or a nested vector of items) to
  // `store` in order, stopping at the first failing item: its code, or 0.
  // `*added` ← the number of images added.
  int AddImages(Store& store, const void* value, int* added) const;
  // One item (see SetProperty's item errors).
  int AddItem(Store& store, const void* item) const;
  // Empties the list and adds the stored image names again; errors are
  // ignored.
  void Reload();

  Store store_;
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

  // Attaches the list named by `value` (text of at most `max_chars` characters,
  // else kLengthError; other values: the text reader's code). Empty text
  // detaches. A name beginning with "." is taken below the user's full name
  // (the whole cut to 359 characters); any other is a dotted name from the
  // System object. No object of that name: kLogicalUnitNotFound; not an
  // Imagelist: kDomainError. On success the old list is released and the new
  // one registered; on failure nothing changes.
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
