// The ⎕WI Image (class 54): an image list of the image library
// (wi/image_library.h) that an APL program loads from files, saves,
// exchanges with colour matrices and the clipboard, scales, re-indexes,
// transforms by name and draws on with the drawing engine (wi/qwi_draw.h).
// Made as the child of a Picture it is that Picture's image source
// (QwiChildImage): after each change the Picture shows the new image,
// unless its updates are suspended.
//
// Drawing: the first `draw` makes an engine without a surface; its layer
// is the drawing bitmap. A `draw` copies the current image into the layer
// when the layer does not hold it yet, then draws on it; any other use of
// the image first writes the layer back into the image (SyncWithDrawMethod).
//
// File names reach the library only as paths (image_library_path), so its
// command, file-list and coder prefixes never act. Colours are 0x00BBGGRR
// integers. GUI thread, like every object.
#pragma once

#include <cstdint>
#include <string>

#include <QImage>

#include "wi/image_library.h"
#include "wi/qwi_obj.h"
#include "wi/qwi_picture.h"

namespace zema {

class QwiImage : public QwiObj, public QwiChildImage {
 public:
  // Binds the library (initialise_imagemagick must have answered 0; else,
  // or when the library gives no image list, throws std::bad_alloc)
  // and makes an empty list: white background, append off, a registry
  // handle. Under a Picture it becomes the Picture's child image.
  QwiImage(APLTask* task, std::string_view name, QwiObj* parent);
  // Frees the drawing, takes itself back from the Picture, destroys the
  // list and frees its handle.
  ~QwiImage() override;

  // Reads (others: QwiObj): style (13) 1 with append on; file (18) the current
  // image's file name as given to `load` (empty for an image made here); format
  // (150); formats (227) every format name, nested; handle (29) a small number
  // from 1, unique among live Images; bitmap (75) the current image as an
  // integer matrix (0 0⍴ none; kWsFull with the task's neededSize when it does
  // not fit; kFileIoError library failure); bitmapsize (76), imagesize (104)
  // height and width in the object's units; imageindex (129) from 1 (0 none);
  // imagecount (135); colorback (145); quality (228); copy (268): the image to
  // the clipboard (left as it was when there is none or the library fails), an
  // empty matrix; paste (274): the clipboard's image into the list (replacing
  // the current one unless append), an empty matrix (kFileIoError no image on
  // the clipboard).
  int GetProperty(int id, void* result, int size) override;
  // Writes (others: QwiObj): style (13) one integer, bit 0 append; file (18),
  // load (327) a file name of at most 999 characters (empty: the open-file
  // dialog through RunModal, cancelled 0), loaded (replacing the current image
  // unless append): kDomainError when the library cannot read it, nothing
  // changed; save (326) a name (empty: the save dialog), kDomainError when the
  // library cannot write; bitmap (75) an integer matrix of colours (anything
  // else, booleans, floats and a file name too, kDomainError), a new image
  // (kFileIoError refused, empty, or beyond the library's limits: the last
  // two checked first; a refusal keeps the images); bitmapsize (76), imagesize (104) two numbers (kLengthError other
  // counts, kDomainError negative or refused): the current image scaled, or, on
  // an empty list, a background image made; imageindex (129) 1..count (else
  // 32); colorback (145) a colour (−1, −2 white); format (150) a format name
  // (kFileIoError refused); quality (228) any integer (kDomainError for
  // another value or when refused); draw (320) drawing commands on the image (the engine's codes);
  // transform (354) a transform name or nested name and numbers: kDomainError
  // for an unknown name, a wrong count, a bad number (a size beyond ±65536, a
  // negative Scale or Crop size, an angle not finite), 44 an entry point the
  // library lacks; else 0 whatever the library makes of it. After a change, the
  // parent Picture takes the image over unless its updates are suspended.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // file, format, formats, bitmapsize, imagesize, bitmap, handle,
  // colorback, quality, imagecount, imageindex, style; load, save, copy,
  // paste, draw, transform.
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // The current image as a 32-bit bitmap (drawing brought back first): 0;
  // kFileIoError without `bitmap`, without an image, or when the library fails.
  int GetBitmap(QImage* bitmap) override;
  // Writes `bitmap` into the current image, which has its size: 0, else kFileIoError.
  int SetBitmap(const QImage& bitmap);
  // The Image whose handle is `handle`, or null. GUI thread.
  static QwiImage* FromHandle(std::int32_t handle);

 private:
  // Writes drawing done on the layer back into the current image.
  void SyncWithDrawMethod();
  // Before a new image: drops the current one unless append is set.
  void ClearIfNotAppend();
  // The last image becomes current.
  void SetLastImage();
  // Marks the image changed and lets the Picture take it over.
  void Changed();
  // A pixel colour of 0x00BBGGRR `colour` (null when none can be made);
  // the caller destroys it.
  static PixelWand* MakePixel(std::int32_t colour);
  // A 1-by-1 image of the background colour, appended and made current.
  bool MakeBackgroundPixel();
  int Load(const void* value);
  int Save(const void* value);
  int Transform(const void* value);
  int WriteBitmap(const void* value);
  int ReadBitmap(void* result, int size);
  int Resize(const void* value);

  QwiPicture* parent_picture_ = nullptr;  // not owned
  bool append_ = false;
  std::int32_t background_ = 0xFFFFFF;
  // The quality written while the list holds no image, read back then.
  std::int32_t empty_quality_ = 0;
  MagickWand* wand_ = nullptr;  // owned
  bool drawing_current_ = false;
  std::int32_t handle_ = 0;
};

}  // namespace zema
