#include "wi/qwi_image.h"

#include <unistd.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "components/display_text.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "platform/file_dialogs.h"
#include "wi/property_ids.h"
#include "wi/qwi_draw.h"
#include "wi/value_forms.h"
#include "wi/vocabulary.h"
#include "windows/shell_window.h"

namespace zema {

namespace {

constexpr int kMaxName = 999;
constexpr int kMaxTransformName = 199;
constexpr double kMostArgument = 65536;
constexpr double kAnyAngle = std::numeric_limits<double>::max();

// Live Images by handle − 1; a freed slot is taken again.
std::vector<QwiImage*>& image_registry() {
  static std::vector<QwiImage*> images;
  return images;
}

const char* const kOpenFilter =
    "JPEG (*.jpeg *.jpg);;BMP (*.bmp);;GIF (*.gif);;ICO (*.ico);;PICT (*.pict);;PNG (*.png);;SVG (*.svg);;"
    "XPM (*.xpm);;All files (*)";
const char* const kSaveFilter =
    "JPEG (*.jpeg *.jpg);;BMP (*.bmp);;EPS (*.eps);;GIF (*.gif);;ICO (*.ico);;PDF (*.pdf);;PICT (*.pict);;"
    "PNG (*.png);;PS (*.ps);;SVG (*.svg);;XPM (*.xpm);;All files (*)";

// A file name from the open or save dialog (RunModal): false when cancelled.
bool ask_file_name(bool save, std::string* name) {
  QFileDialog dialog(nullptr, save ? QStringLiteral("Save") : QStringLiteral("Open"), QString(),
                     QString::fromLatin1(save ? kSaveFilter : kOpenFilter));
  list_files_by_name(&dialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *name = file_name_from_dialog(dialog.selectedFiles().first());
  return name->size() < std::size_t(kMaxName);
}

// A library string as a std::string, the library's copy freed.
std::string take_library_text(char* text) {
  if (!text) return {};
  std::string s = text;
  fnMagickRelinquishMemory(text);
  return s;
}

// The names compared without regard to case.
bool same_name(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

QwiImage::QwiImage(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Image;
  if (initialise_imagemagick() != 0) throw std::bad_alloc();  // QwiNew binds the library first: not reached
  wand_ = fnNewMagickWand();
  if (!wand_) throw std::bad_alloc();
  auto& images = image_registry();
  auto free_slot = std::find(images.begin(), images.end(), nullptr);
  if (free_slot == images.end()) {
    images.push_back(this);
    handle_ = static_cast<std::int32_t>(images.size());
  } else {
    *free_slot = this;
    handle_ = static_cast<std::int32_t>(free_slot - images.begin()) + 1;
  }
  if (parent && parent->class_id() == qwi_class::Picture) {
    parent_picture_ = static_cast<QwiPicture*>(parent);
    parent_picture_->SetChildImage(this);
  }
}

QwiImage::~QwiImage() {
  delete drawing_;
  drawing_ = nullptr;
  if (parent_picture_) parent_picture_->ForgetChildImage(this);
  auto& images = image_registry();
  if (handle_ > 0 && std::size_t(handle_) <= images.size()) images[handle_ - 1] = nullptr;
  if (wand_) fnDestroyMagickWand(wand_);
}

QwiImage* QwiImage::FromHandle(std::int32_t handle) {
  const auto& images = image_registry();
  return handle > 0 && std::size_t(handle) <= images.size() ? images[handle - 1] : nullptr;
}

void QwiImage::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::file, wi_id::format, wi_id::formats, wi_id::bitmapsize, wi_id::imagesize, wi_id::bitmap,
                 wi_id::handle, wi_id::colorback, wi_id::quality, wi_id::imagecount, wi_id::imageindex, wi_id::style})
    flags.properties[id] = 1;
  for (int id : {wi_id::load, wi_id::save, wi_id::copy, wi_id::paste, wi_id::draw, wi_id::transform})
    flags.properties[id] = 1;
}

void QwiImage::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

// ---- the image list ----

void QwiImage::SyncWithDrawMethod() {
  if (!drawing_current_) return;
  drawing_current_ = false;
  if (!drawing_) return;
  QImage layer = drawing_->layer().convertToFormat(QImage::Format_RGB32);
  const int rows = layer.height(), cols = layer.width();
  if (fnMagickGetNumberImages(wand_) > 0 && std::size_t(rows) == fnMagickGetImageHeight(wand_) &&
      std::size_t(cols) == fnMagickGetImageWidth(wand_)) {
    std::vector<std::uint8_t> row(std::size_t(cols) * 4);
    for (int r = 0; r < rows; ++r) {
      const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(r));
      for (int c = 0; c < cols; ++c) {
        row[4 * c] = std::uint8_t(qRed(line[c]));
        row[4 * c + 1] = std::uint8_t(qGreen(line[c]));
        row[4 * c + 2] = std::uint8_t(qBlue(line[c]));
        row[4 * c + 3] = 0;
      }
      fnMagickSetImagePixels(wand_, 0, r, cols, 1, "RGBP", kMagickCharPixel, row.data());
    }
  }
  drawing_->SetLayer(QImage());
}

void QwiImage::ClearIfNotAppend() {
  if (!append_ && fnMagickGetNumberImages(wand_) > 0) {
    // A drawing on the image that goes is dropped with it.
    if (drawing_current_ && drawing_) drawing_->SetLayer(QImage());
    drawing_current_ = false;
    fnMagickRemoveImage(wand_);
  } else {
    SyncWithDrawMethod();
  }
}

void QwiImage::SetLastImage() {
  SyncWithDrawMethod();
  const std::size_t n = fnMagickGetNumberImages(wand_);
  if (n) fnMagickSetImageIndex(wand_, ssize_t(n) - 1);
}

void QwiImage::Changed() {
  changed = true;
  if (parent_picture_ && !parent_picture_->updates_suspended()) parent_picture_->PickUpChildImage();
}

PixelWand* QwiImage::MakePixel(std::int32_t colour) {
  PixelWand* p = fnNewPixelWand();
  if (!p) return nullptr;
  fnPixelSetRed(p, (colour & 0xFF) / 255.0);
  fnPixelSetGreen(p, ((colour >> 8) & 0xFF) / 255.0);
  fnPixelSetBlue(p, ((colour >> 16) & 0xFF) / 255.0);
  return p;
}

bool QwiImage::MakeBackgroundPixel() {
  const std::uint32_t pixel = std::uint32_t(background_) & 0xFFFFFF;
  // The library puts a made image after the current one: made from the
  // last, it ends the list.
  SetLastImage();
  if (!fnMagickConstituteImage(wand_, 1, 1, "RGBP", kMagickCharPixel, &pixel)) return false;
  SetLastImage();
  return true;
}

int QwiImage::GetBitmap(QImage* bitmap) {
  if (!bitmap) return kFileIoError;
  SyncWithDrawMethod();
  if (fnMagickGetNumberImages(wand_) == 0) return kFileIoError;
  const std::size_t rows = fnMagickGetImageHeight(wand_), cols = fnMagickGetImageWidth(wand_);
  if (rows == 0 || cols == 0 || rows > kImageLimitSide || cols > kImageLimitSide) return kFileIoError;
  QImage image(int(cols), int(rows), QImage::Format_RGB32);
  if (image.isNull()) return kFileIoError;
  for (std::size_t r = 0; r < rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(r)));
    if (!fnMagickGetImagePixels(wand_, 0, ssize_t(r), cols, 1, "BGRP", kMagickCharPixel, line)) return kFileIoError;
    for (std::size_t c = 0; c < cols; ++c) line[c] |= 0xFF000000u;
  }
  *bitmap = std::move(image);
  return 0;
}

int QwiImage::SetBitmap(const QImage& bitmap) {
  if (bitmap.isNull()) return kFileIoError;
  const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  for (int r = 0; r < image.height(); ++r)
    if (!fnMagickSetImagePixels(wand_, 0, r, image.width(), 1, "BGRP", kMagickCharPixel, image.constScanLine(r)))
      return kFileIoError;
  return 0;
}

// ---- reads ----

int QwiImage::ReadBitmap(void* result, int size) {
  SyncWithDrawMethod();
  const bool any = fnMagickGetNumberImages(wand_) > 0;
  const std::size_t rows = any ? fnMagickGetImageHeight(wand_) : 0, cols = any ? fnMagickGetImageWidth(wand_) : 0;
  const std::uint64_t bytes = std::uint64_t(rows) * cols * 4 + 20;
  if (bytes >= std::uint64_t(size)) {
    if (task_) task_->neededSize = bytes + 4 > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(bytes + 4);
    return kWsFull;
  }
  try {
    std::vector<std::int32_t> items(rows * cols);
    if (rows && cols && !fnMagickGetImagePixels(wand_, 0, 0, cols, rows, "RGBP", kMagickCharPixel, items.data()))
      return kFileIoError;
    for (std::int32_t& v : items) v &= 0xFFFFFF;  // the pad byte is no colour
    return qwi_return_integer_matrix(result, size, int(rows), int(cols), items.data());
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int QwiImage::GetProperty(int id, void* result, int size) {
  double sh, sv;
  switch (id) {
    case wi_id::style: return return_integer_scalar(result, append_ ? 1 : 0);
    case wi_id::file: {
      // The current image's own name, less the "./" the load put in front.
      using ImageName = char* (*)(MagickWand*);
      static const auto image_name = reinterpret_cast<ImageName>(find_routine("MagickGetImageFilename"));
      std::string name;
      if (fnMagickGetNumberImages(wand_))
        name = take_library_text(image_name ? image_name(wand_) : fnMagickGetFilename(wand_));
      if (name.compare(0, 2, "./") == 0) name.erase(0, 2);
      return return_translated_text(result, name.c_str(), size);
    }
    case wi_id::format: {
      const std::string f = fnMagickGetNumberImages(wand_) ? take_library_text(fnMagickGetImageFormat(wand_)) : "";
      return return_translated_text(result, f.c_str(), size);
    }
    case wi_id::formats: {
      std::size_t n = 0;
      char** list = fnMagickQueryFormats("*", &n);
      if (!list || n == 0) {
        if (list) fnMagickRelinquishMemory(list);
        return kFileIoError;
      }
      std::vector<QwiItemImage> items;
      try {
        for (std::size_t i = 0; i < n; ++i) {
          std::string internal = list[i];
          for (char& c : internal) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
          items.push_back(qwi_text_image(internal));
        }
      } catch (const std::bad_alloc&) {
        for (std::size_t i = 0; i < n; ++i) fnMagickRelinquishMemory(list[i]);
        fnMagickRelinquishMemory(list);
        return kFileIoError;
      }
      for (std::size_t i = 0; i < n; ++i) fnMagickRelinquishMemory(list[i]);
      fnMagickRelinquishMemory(list);
      const int rc = qwi_return_nested(result, size, {std::uint32_t(items.size())}, items);
      if (rc == kWsFull && task_) {
        // The header and an offset a name, and each name's own array.
        std::size_t needed = 32;
        for (const QwiItemImage& item : items) needed += 8 + item.size();
        task_->neededSize = static_cast<std::uint32_t>(needed);
      }
      return rc;
    }
    case wi_id::handle: return return_integer_scalar(result, handle_);
    case wi_id::bitmap: return ReadBitmap(result, size);
    case wi_id::bitmapsize:
    case wi_id::imagesize: {
      SyncWithDrawMethod();
      GetObjectScale(&sh, &sv, false);
      const bool any = fnMagickGetNumberImages(wand_) > 0;
      const double v[2] = {any ? double(fnMagickGetImageHeight(wand_)) / sv : 0.0,
                           any ? double(fnMagickGetImageWidth(wand_)) / sh : 0.0};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::imageindex: {
      const bool any = fnMagickGetNumberImages(wand_) > 0;
      return return_integer_scalar(result, any ? std::int32_t(fnMagickGetImageIndex(wand_) + 1) : 0);
    }
    case wi_id::imagecount: return return_integer_scalar(result, std::int32_t(fnMagickGetNumberImages(wand_)));
    case wi_id::colorback: return return_integer_scalar(result, background_);
    case wi_id::quality:
      return return_integer_scalar(
          result, fnMagickGetNumberImages(wand_) ? std::int32_t(fnMagickGetImageCompressionQuality(wand_)) : empty_quality_);
    case wi_id::copy: {
      // Without an image to copy (none, or the library fails) the
      // clipboard keeps what it holds; the answer is the same.
      QImage bitmap;
      QClipboard* c = QGuiApplication::clipboard();
      if (c && GetBitmap(&bitmap) == 0) c->setImage(bitmap);
      return return_empty_matrix(result);
    }
    case wi_id::paste: {
      QClipboard* c = QGuiApplication::clipboard();
      const QImage pasted = c ? c->image() : QImage();
      if (pasted.isNull()) return kFileIoError;
      ClearIfNotAppend();
      if (!MakeBackgroundPixel()) return kFileIoError;
      if (!fnMagickScaleImage(wand_, pasted.width(), pasted.height())) return kFileIoError;
      if (const int rc = SetBitmap(pasted)) return rc;
      SetLastImage();
      Changed();
      return return_empty_matrix(result);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

// ---- writes ----

int QwiImage::Load(const void* value) {
  char text[kMaxName + 1];
  if (const int rc = get_translated_text(value, text, kMaxName)) return rc;
  std::string name = text;
  if (name.empty() && !ask_file_name(false, &name)) return 0;
  const std::string path = image_library_path(name);
  // The file is read into a list of its own, so that one that cannot be
  // read leaves the images as they were; its images are then added.
  using AddImages = MagickBooleanType (*)(MagickWand*, const MagickWand*);
  static const auto add_images = reinterpret_cast<AddImages>(find_routine("MagickAddImage"));
  MagickWand* read = fnNewMagickWand();
  if (!read) return kFileIoError;
  if (!fnMagickReadImage(read, path.c_str()) || fnMagickGetNumberImages(read) == 0) {
    fnDestroyMagickWand(read);
    return kDomainError;
  }
  ClearIfNotAppend();
  const std::size_t before = fnMagickGetNumberImages(wand_);
  if (before) fnMagickSetImageIndex(wand_, ssize_t(before) - 1);
  // Without MagickAddImage the file is read a second time into the list.
  const bool added = add_images ? add_images(wand_, read) != 0 : fnMagickReadImage(wand_, path.c_str()) != 0;
  fnDestroyMagickWand(read);
  if (!added) return kFileIoError;
  SetLastImage();
  Changed();
  return 0;
}

namespace {

// Writes the current image to `path` through a file beside it (the same
// name behind ".~", so that the coder chosen by the extension is the same),
// which takes the file's place only once the library has written it: a
// write that fails (a coder that refuses a setting, a full disk) leaves a
// file already there as it was. A name with a coder prefix ("png:name") is
// written as it stands.
bool write_image_in_place_of(MagickWand* wand, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t colon = path.find(':');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
    return fnMagickWriteImage(wand, path.c_str());
  const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
  const std::string beside = path.substr(0, cut) + ".~" + path.substr(cut);
  if (!fnMagickWriteImage(wand, beside.c_str()) || ::rename(beside.c_str(), path.c_str()) != 0) {
    ::unlink(beside.c_str());
    return false;
  }
  return true;
}

}  // namespace

int QwiImage::Save(const void* value) {
  char text[kMaxName + 1];
  if (const int rc = get_translated_text(value, text, kMaxName)) return rc;
  std::string name = text;
  SyncWithDrawMethod();
  if (name.empty() && !ask_file_name(true, &name)) return 0;
  if (fnMagickGetNumberImages(wand_) == 0) return kDomainError;
  return write_image_in_place_of(wand_, image_library_path(name)) ? 0 : kDomainError;
}

int QwiImage::WriteBitmap(const void* value) {
  if (!value || qwi_rank(value) != 2) return kDomainError;
  const ArrayImage image(value);
  const std::uint8_t type = image.type();
  if (type != kImageInt) return kDomainError;
  const std::uint32_t rows = image.length(0), cols = image.length(1);
  // Of no pixels the library makes no image (68); asked here, so that the
  // images stay.
  if (rows == 0 || cols == 0) return kFileIoError;
  // The library's limits refuse larger images (68), checked here: some of
  // its calls abort on them.
  if (!image_size_within_limits(cols, rows)) return kFileIoError;
  // A colour 0x00BBGGRR is, in memory, red, green, blue and 0: the library
  // reads the words as they are, the fourth byte as opacity (0 opaque, so a
  // plain colour is opaque).
  const auto* pixels = image.data();
  // Made in a list of its own first, so that a refusal leaves the images
  // as they were.
  using AddImages = MagickBooleanType (*)(MagickWand*, const MagickWand*);
  static const auto add_images = reinterpret_cast<AddImages>(find_routine("MagickAddImage"));
  if (add_images) {
    MagickWand* made = fnNewMagickWand();
    if (!made) return kFileIoError;
    if (!fnMagickConstituteImage(made, cols, rows, "RGBO", kMagickCharPixel, pixels)) {
      fnDestroyMagickWand(made);
      return kFileIoError;
    }
    ClearIfNotAppend();
    const std::size_t before = fnMagickGetNumberImages(wand_);
    if (before) fnMagickSetImageIndex(wand_, ssize_t(before) - 1);
    const bool added = add_images(wand_, made) != 0;
    fnDestroyMagickWand(made);
    if (!added) return kFileIoError;
  } else {
    ClearIfNotAppend();
    if (!fnMagickConstituteImage(wand_, cols, rows, "RGBO", kMagickCharPixel, pixels)) return kFileIoError;
  }
  SetLastImage();
  Changed();
  return 0;
}

int QwiImage::Resize(const void* value) {
  double v[2];
  if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
  double sh, sv;
  GetObjectScale(&sh, &sv, false);
  // What `imagesize` reads is taken back whole, though the division by the
  // scale and the product may lose the last bit.
  const double rows = std::trunc(v[0] * sv + 1e-6), cols = std::trunc(v[1] * sh + 1e-6);
  // A size the library cannot give: it refuses to scale an image (12), or
  // no image of it can be made for an empty list (68).
  if (!(rows >= 1 && cols >= 1 && rows <= double(kImageLimitSide) && cols <= double(kImageLimitSide)))
    return fnMagickGetNumberImages(wand_) > 0 ? kDomainError : kFileIoError;
  SyncWithDrawMethod();
  if (fnMagickGetNumberImages(wand_) > 0) {
    if (!fnMagickScaleImage(wand_, std::size_t(cols), std::size_t(rows))) return kDomainError;
  } else {
    if (!MakeBackgroundPixel()) return kFileIoError;
    if (!fnMagickScaleImage(wand_, std::size_t(cols), std::size_t(rows))) {
      fnMagickRemoveImage(wand_);
      return kFileIoError;
    }
  }
  Changed();
  return 0;
}

int QwiImage::Transform(const void* value) {
  if (!value) return kDomainError;
  SyncWithDrawMethod();
  std::string name;
  const bool nested = qwi_is_nested(value);
  const std::uint32_t count = nested ? qwi_item_count(value) : 1;
  {
    const void* name_value = nested ? (count ? qwi_nested_item(value, 0) : nullptr) : value;
    if (!name_value || !qwi_is_character(name_value)) return kDomainError;
    char text[kMaxTransformName + 1];
    if (get_translated_text(name_value, text, kMaxTransformName)) return kDomainError;
    name = text;
  }
  using Plain = MagickBooleanType (*)(MagickWand*);
  using Colour = MagickBooleanType (*)(MagickWand*, const PixelWand*);
  using Angle = MagickBooleanType (*)(MagickWand*, const PixelWand*, double);
  using Angles = MagickBooleanType (*)(MagickWand*, const PixelWand*, double, double);
  using Roll = MagickBooleanType (*)(MagickWand*, ssize_t, ssize_t);
  using Sizes = MagickBooleanType (*)(MagickWand*, size_t, size_t);
  using Crop = MagickBooleanType (*)(MagickWand*, size_t, size_t, ssize_t, ssize_t);
  using One = MagickBooleanType (*)(MagickWand*, double);
  using Two = MagickBooleanType (*)(MagickWand*, double, double);
  using Three = MagickBooleanType (*)(MagickWand*, double, double, double);
  using Four = MagickBooleanType (*)(MagickWand*, double, double, double, double);

  // The entry point of a name as listed (its library spelling).
  const char* spelt = nullptr;
  auto pick = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (same_name(name, n)) return (spelt = n), true;
    return false;
  };
  void* fn = nullptr;
  auto look_up = [&]() {
    const std::string entry = std::string("Magick") + spelt + "Image";
    fn = find_routine(entry.c_str());
    return fn != nullptr;
  };
  char error = 0;
  double x[4] = {0, 0, 0, 0};
  // Sizes lie within ±kMostArgument: radii and sigmas beyond it ask the
  // library for kernels of any size, and thresholds and levels end at the
  // largest channel value, 65535. An angle (Rotate, Shear, Swirl) the
  // library reduces itself: any finite one.
  auto numbers = [&](int n, double most = kMostArgument) {
    for (int i = 0; i < n; ++i) x[i] = get_nth_float(i + 1, value, &error);
    for (double d : x)
      if (!(std::fabs(d) <= most)) return false;
    return !error;
  };
  auto whole = [](double d) { return d >= -2147483648.0 && d <= 2147483647.0; };

  if (!nested) {
    if (!pick({"Despeckle", "Enhance", "Equalize", "Flip", "Flop", "Magnify", "Minify", "Normalize"})) return kDomainError;
    if (!look_up()) return kComponentNotInFile;
    reinterpret_cast<Plain>(fn)(wand_);
  } else if (count == 2 && pick({"BlackThreshold", "WhiteThreshold"})) {
    if (!numbers(1, 0xFFFFFF) || !whole(x[0])) return kDomainError;
    if (!look_up()) return kComponentNotInFile;
    PixelWand* p = MakePixel(static_cast<std::int32_t>(std::trunc(x[0])));
    if (!p) return kFileIoError;
    reinterpret_cast<Colour>(fn)(wand_, p);
    fnDestroyPixelWand(p);
  } else if (pick({"Rotate", "Shear"})) {
    const bool shear = spelt[0] == 'S';
    if (!numbers(shear ? 2 : 1, kAnyAngle)) return kDomainError;
    if (!look_up()) return kComponentNotInFile;
    PixelWand* p = MakePixel(background_);
    if (!p) return kFileIoError;
    if (shear)
      reinterpret_cast<Angles>(fn)(wand_, p, x[0], x[1]);
    else
      reinterpret_cast<Angle>(fn)(wand_, p, x[0]);
    fnDestroyPixelWand(p);
  } else if ((count == 3 && pick({"Roll"})) || pick({"Scale"})) {
    if (!numbers(2) || !whole(x[0]) || !whole(x[1])) return kDomainError;
    const auto a = static_cast<std::int32_t>(std::trunc(x[0])), b = static_cast<std::int32_t>(std::trunc(x[1]));
    if (!look_up()) return kComponentNotInFile;
    if (spelt[0] == 'R') {
      reinterpret_cast<Roll>(fn)(wand_, a, b);
    } else {
      // A size of 0 the library refuses; a negative one would reach it as
      // an unsigned size beyond any image.
      if (a < 0 || b < 0 || a > std::int32_t(kImageLimitSide) || b > std::int32_t(kImageLimitSide)) return kDomainError;
      reinterpret_cast<Sizes>(fn)(wand_, size_t(a), size_t(b));
    }
  } else if (count == 5 && pick({"Crop"})) {
    if (!numbers(4)) return kDomainError;
    for (double d : x)
      if (!whole(d)) return kDomainError;
    const auto w = static_cast<std::int32_t>(std::trunc(x[0])), h = static_cast<std::int32_t>(std::trunc(x[1]));
    if (w < 0 || h < 0) return kDomainError;  // sizes, unsigned to the library
    if (!look_up()) return kComponentNotInFile;
    reinterpret_cast<Crop>(fn)(wand_, size_t(w), size_t(h), static_cast<std::int32_t>(std::trunc(x[2])),
                               static_cast<std::int32_t>(std::trunc(x[3])));
  } else {
    const bool known = (count == 2 && pick({"Implode", "MedianFilter", "Edge", "Gamma", "OilPaint", "RadialBlur",
                                            "ReduceNoise", "Spread", "Swirl", "Threshold", "Solarize"})) ||
                       (count == 3 && pick({"Blur", "Charcoal", "Emboss", "GaussianBlur", "Sharpen", "Wave"})) ||
                       (count == 4 && pick({"MotionBlur", "Level"})) || (count == 5 && pick({"UnsharpMask"}));
    if (!known) return kDomainError;
    if (!numbers(int(count) - 1, std::strcmp(spelt, "Swirl") == 0 ? kAnyAngle : kMostArgument)) return kDomainError;
    if (!look_up()) return kComponentNotInFile;
    switch (count) {
      case 2: reinterpret_cast<One>(fn)(wand_, x[0]); break;
      case 3: reinterpret_cast<Two>(fn)(wand_, x[0], x[1]); break;
      case 4: reinterpret_cast<Three>(fn)(wand_, x[0], x[1], x[2]); break;
      default: reinterpret_cast<Four>(fn)(wand_, x[0], x[1], x[2], x[3]); break;
    }
  }
  // The library's answer is not looked at: what it refuses (an empty list,
  // a size of 0) it leaves as it was, and the Picture keeps what it shows.
  Changed();
  return 0;
}

int QwiImage::SetProperty(int id, const void* value) {
  std::int32_t v;
  switch (id) {
    case wi_id::style:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      append_ = v & 1;
      return 0;
    case wi_id::draw: {
      if (!value) return kDomainError;
      if (!drawing_) {
        try {
          drawing_ = new QwiDraw(this, nullptr, true);
        } catch (const std::bad_alloc&) {
          return kNonceError;
        }
      }
      if (!drawing_current_) {
        QImage bitmap;
        if (const int rc = GetBitmap(&bitmap)) return rc;
        drawing_->SetLayer(bitmap);
        drawing_current_ = true;
      }
      if (const int rc = drawing_->Draw(value, true)) return rc;
      Changed();
      return 0;
    }
    case wi_id::file:
    case wi_id::load:
      if (!value) return kDomainError;
      return Load(value);
    case wi_id::save:
      if (!value) return kDomainError;
      return Save(value);
    case wi_id::bitmap: return WriteBitmap(value);
    case wi_id::bitmapsize:
    case wi_id::imagesize: return Resize(value);
    case wi_id::imageindex: {
      if (!value || get_one_integer(value, &v)) return kDomainError;
      SyncWithDrawMethod();
      const std::size_t n = fnMagickGetNumberImages(wand_);
      if (v < 1 || std::size_t(v) > n) return kIndexError;
      if (!fnMagickSetImageIndex(wand_, v - 1)) return kIndexError;
      Changed();
      return 0;
    }
    case wi_id::colorback: {
      std::int32_t fore = 0, back = 0;
      if (!value) return kDomainError;
      if (const int rc = get_colour_values(value, &fore, &back)) return rc;
      if (fore == kQwiColourKeep) return 0;
      // The parent's colour and the default both mean white; any other
      // number is the colour as written.
      const std::int32_t colour = fore == kQwiColourParent || fore == kQwiColourDefault ? 0xFFFFFF : fore;
      SyncWithDrawMethod();
      PixelWand* p = MakePixel(colour);
      if (!p) return kFileIoError;
      if (fnMagickGetNumberImages(wand_)) fnMagickSetImageBackgroundColor(wand_, p);
      fnDestroyPixelWand(p);
      background_ = colour;
      return 0;
    }
    case wi_id::format: {
      char text[kMaxName + 1];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, text, kMaxName)) return rc;
      SyncWithDrawMethod();
      if (fnMagickGetNumberImages(wand_) == 0 || !fnMagickSetImageFormat(wand_, text)) return kFileIoError;
      return 0;
    }
    case wi_id::quality:
      // Any integer: the library takes it (a negative one as the unsigned
      // number it makes of it); a coder keeps it within its own range, or
      // refuses to write with it (WebP: `save` answers 12).
      // Without an image the number is kept and read back.
      if (!value || get_one_integer(value, &v)) return kDomainError;
      SyncWithDrawMethod();
      if (fnMagickGetNumberImages(wand_) == 0) {
        empty_quality_ = v;
        return 0;
      }
      if (!fnMagickSetImageCompressionQuality(wand_, std::size_t(v))) return kDomainError;
      Changed();
      return 0;
    case wi_id::transform: return Transform(value);
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
