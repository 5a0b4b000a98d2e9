// The ⎕WI Picture (class 18): a scrolling frame that shows one image, read
// from an image file, built from an APL colour matrix, or taken over from
// an Image object made as its child. GUI thread, like every object.
//
// The frame is a scroll area (TPictureBox, the object's control) holding an
// image widget of our own (TPictureImage) that paints the image. The
// drawing of the `draw` method is the frame's: its layer covers the frame's
// whole inside (the scroll area's viewport), follows its size, and lies
// over the image widget, whatever the image's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QImage>
#include <QScrollArea>
#include <QWidget>

#include "wi/qwi_visbase.h"

class QFile;

class QPainter;

namespace zema {

// The image a Picture shows as a widget. Without an image it paints
// nothing (its parent shows through). Mouse events end here: they are
// accepted, so that none goes on to the frame or the window beneath.
class TPictureImage : public QWidget {
 public:
  explicit TPictureImage(QWidget* parent);

  // The image shown (null: none).
  const QImage& image() const { return image_; }
  // Shows `image` (null: nothing) and schedules a repaint; the widget's
  // size is left to the caller.
  void SetImage(QImage image);

  // How the image is placed in the widget: stretched over the whole widget
  // (`stretch`), else centred in it (`center`), else at its top left. A
  // change shows at the next paint (call update()).
  bool stretch = false;
  bool center = true;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  QImage image_;
};

// The scroll area of a Picture. Mouse events on its empty part are accepted
// here, so that they stop at the Picture.
class TPictureBox : public QScrollArea {
 public:
  explicit TPictureBox(QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
};

// What a Picture takes over from the Image object made as its child. The
// Image implements it, hands itself to its Picture (SetChildImage) when it
// is made and takes itself back (ForgetChildImage) before it goes; after
// each change of its own it sets `changed` and, unless the Picture's
// updates are suspended, calls the Picture's PickUpChildImage.
class QwiChildImage {
 public:
  virtual ~QwiChildImage() = default;
  // Writes the image's current bitmap into `*bitmap`: 0, or a non-zero
  // error code with `*bitmap` unchanged.
  virtual int GetBitmap(QImage* bitmap) = 0;
  // Whether the image changed since its Picture last took it over.
  bool changed = false;
};

class QwiPicture : public QwiVisbase {
 public:
  // Creates the frame in the parent's holder, without border or scroll
  // bars, and in it the image widget, sized to the frame's inside, the
  // image centred and not stretched. No image, no file name, updates on.
  QwiPicture(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiPicture() override;

  // Reads (others: QwiVisbase):
  // border (12): 1 when the frame has a border, else 0.
  // style (13): placement 8 when the image widget fills the frame, else 4
  //   stretched, else 0; plus 16 while scrolling is on with the vertical
  //   bar, 64 with the horizontal one.
  // update (15): 1 unless updates are suspended.
  // file (18): the file name last given, or empty.
  // picture (35): kNonceError, not built.
  // bitmap (75): the image as an integer matrix of colour numbers (0 0 ⍴
  //   none); kWsFull (the task's neededSize set) when it does not fit in `size`.
  // bitmapsize (76): the image's height and width in the Picture's units.
  // imagesize (104): the image widget's height and width in its units.
  // refresh (328, method): marks the child Image changed and takes its
  //   image over (PickUpChildImage); an empty matrix.
  int GetProperty(int id, void* result, int size) override;
  // Writes (others: QwiVisbase):
  // draw (320, method): the drawing engine's commands (DrawOn), on the
  //   frame's inside, over the image widget.
  // border (12): 0 or 1 (else kDomainError).
  // style (13): one integer (else kDomainError) whose low 4 bits are 0 centred, 4
  //   stretched or 8 filling the frame (else kDomainError, nothing changed); with 0
  //   or 4, bit 16 turns scrolling on with the vertical bar and bit 64
  //   with the horizontal one; neither, or placement 8, turns it off.
  // update (15): 0 or 1 (else kDomainError); 1 takes the child Image over at once.
  // file (18): a text of at most 258 characters (the text reader's codes;
  //   another value 12) naming the image file to show. An empty text asks
  //   for a file with the open-file dialog (RunModal): cancelled, nothing
  //   is loaded and the answer is 0. The name is kept as given (a chosen
  //   one as chosen) before the file is read: a file that cannot be read
  //   as an image (missing, not a regular file, damaged) is kFileIoError, the image
  //   stays as it was and `file` reads the name given.
  // bitmap (75): a character value as `file`; an integer or boolean matrix
  //   (get_bitmap_from_apl_data, whose code is answered; another value 12)
  //   becomes the image, the image widget sized to it, and clears `file`.
  // picture (35): kNonceError, nothing changed.
  // imagesize (104): two numbers h w in the Picture's units (the list
  //   reader's codes; another count kLengthError; a negative size, or one beyond
  //   kQwiMaxSide pixels, 12): the image widget's size, unless it
  //   fills the frame, when the value is taken and nothing changes.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // file, picture, style, bitmapsize, bitmap, imagesize, border, refresh,
  // draw; withdraws caption.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // The visible base's hooking; a mouse move connected also tracks the
  // mouse over the frame's inside and the image widget.
  void HookCallback(int event) override;
  void HookStandardCallbacks() override;

  // ---- the child Image ----
  // `image` (not owned) becomes the child Image whose bitmap this Picture
  // takes over; it replaces any other.
  void SetChildImage(QwiChildImage* image);
  // Forgets `image` when it is the child Image held (else nothing).
  void ForgetChildImage(const QwiChildImage* image);
  QwiChildImage* child_image() const { return child_image_; }
  // Whether a child Image's changes wait for `update` 1 or `refresh`.
  bool updates_suspended() const { return updates_suspended_; }
  // When the child Image exists and has changed: clears its flag and, when
  // it delivers its bitmap, shows that and sizes the image widget to it.
  void PickUpChildImage();

  // ---- parts ----
  TPictureBox* box() const;
  TPictureImage* image_widget() const { return image_; }
  // The widget the `draw` method paints on: the frame's inside (the scroll
  // area's viewport, as large as the Picture less its border and bars),
  // whose drawing layer (a transparent child, wi/qwi_draw.h) is raised over
  // the image widget. Null without a frame.
  QWidget* DrawSurface() const;

 private:
  // Shows `image` (null: none) and, unless the image widget fills the
  // frame, sizes the widget to it.
  void ShowImage(QImage image);
  // The image-file load of `file` and of `bitmap` given a text.
  int LoadFile(const void* value);
  // The style bits as read.
  int Style() const;

  TPictureImage* image_ = nullptr;  // owned by the frame
  QwiChildImage* child_image_ = nullptr;
  std::string file_;  // host characters, at most 258
  bool updates_suspended_ = false;
  bool fills_ = false;        // placement 8: the image widget fills the frame
  bool scrolling_ = false;    // automatic scrolling on
  bool vertical_bar_ = false;
  bool horizontal_bar_ = false;
};

// Reads the image file `name` (host characters, opened as they are): 0 with
// the image in `*image`; kFileIoError when the file is missing, is no regular
// file (nothing waits on a pipe or device) or holds no image Qt can read — of
// the image format `format` only (a Qt format name such as "bmp"), when one
// is given, whatever the file holds — or, when `max_pixels` is above 0, an
// image of more pixels than that (its size read before the pixels).
int qwi_read_image_file(const std::string& name, QImage* image, const char* format = nullptr,
                        std::int64_t max_pixels = 0);

// Opens the file `name` (host characters) for reading without waiting (a
// pipe with no writer would block): null when it is missing or is no
// regular file.
std::unique_ptr<QFile> qwi_open_regular_file(const std::string& name);

}  // namespace zema
