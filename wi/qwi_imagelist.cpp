/*
 * Builds and keeps an Imagelist's images. Each item of an imagenames or addimages value is checked
 * for its form: a file name or bitmap matrix, optionally paired with a mask or a colour. The item
 * is then read, given alpha 0 on its transparent pixels, scaled to the list size and appended
 * within the pixel budget. Reload replays the stored imagenames value whenever imagesize or
 * imagealloc is set, so every image is rebuilt from its source. Users learn of changes through
 * NotifyUsers; QwiImageListSlot is the user side, registering on Attach and unregistering on
 * Release.
 */
#include "wi/qwi_imagelist.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "host/array_image.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_picture.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

namespace {

constexpr int kMaxFileName = 260;
constexpr int kMaxColourWord = 63;
// The two element types of a matrix that is accepted as bitmap data.
constexpr std::uint8_t kListBool = 5, kListInt = 7;

bool is_bitmap_data(const void* value) {
  // Only a matrix (rank 2) of one of those two types counts; a vector or a matrix of any other
  // type does not.
  return qwi_rank(value) == 2 && (ArrayImage(value).type() == kListBool || ArrayImage(value).type() == kListInt);
}

// A file name item: the name in host characters, at most 260 of them (20
// beyond); a character array that is no text 12.
int read_file_name(const void* value, std::string* name) {
  char text[kMaxFileName + 1];
  // At most kMaxFileName characters fit, plus the terminator. A rank error from the reader becomes
  // kDomainError, and any other nonzero code passes through unchanged.
  const int rc = get_translated_text(value, text, kMaxFileName);
  if (rc == kRankError) return kDomainError;
  if (rc) return rc;
  *name = text;
  return 0;
}

// Whether the last path component of `name` ends in ".bmp", in any case.
bool is_bmp_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  // Only the text after the last '/' is checked, so a dot in a directory name, as in "a.bmp/x",
  // does not count.
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  // The last dot decides: "pic.old.BMP" gives ".BMP", which matches once lowered.
  const std::size_t dot = last.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = last.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bmp";
}

// A colour item: ("color" or "colour" in any case, then one integer taken
// as it is, or red green blue each 0–255), the numbers as separate items
// or as one list. The colour, or none when `value` is no colour item.
std::optional<std::uint32_t> read_colour_item(const void* value) {
  // Only a nested vector can be a colour item; anything else is not one, and the caller then
  // refuses the item.
  if (!qwi_is_nested(value) || qwi_rank(value) != 1) return std::nullopt;
  const std::uint32_t n = qwi_item_count(value);
  // Two items are the word and then one number or a three-number list; four items are the word and
  // then three separate numbers.
  if (n != 2 && n != 4) return std::nullopt;
  char word[kMaxColourWord + 1];
  const void* first = qwi_nested_item(value, 0);
  // If the first item is not text, or the reader fails (for example on a word longer than
  // kMaxColourWord), the value is not a colour item.
  if (!qwi_is_character(first) || get_translated_text(first, word, kMaxColourWord)) return std::nullopt;
  std::string w = word;
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w != "color" && w != "colour") return std::nullopt;
  std::int32_t v[3];
  int count = 0;
  if (n == 2) {
    // The list form must hold exactly one or three integers; get_n_integers reports how many it
    // found.
    if (get_n_integers(qwi_nested_item(value, 1), v, 3, &count) || (count != 1 && count != 3)) return std::nullopt;
  } else {
    for (std::uint32_t i = 1; i < 4; ++i)
      if (get_one_integer(qwi_nested_item(value, i), &v[i - 1])) return std::nullopt;
    count = 3;
  }
  // A single integer is taken unchecked. A negative one such as -1 becomes 0xFFFFFFFF, which is
  // beyond 24 bits, so prepare keys no pixel with it.
  if (count == 1) return static_cast<std::uint32_t>(v[0]);
  for (std::int32_t c : v)
    if (c < 0 || c > 255) return std::nullopt;
  // Red goes in the low byte: (255, 128, 0) gives 255 + 32768 + 0 = 0x0080FF.
  return static_cast<std::uint32_t>(v[0] + 256 * v[1] + 65536 * v[2]);
}

// What makes pixels transparent: a mask image (its light pixels) or one
// colour (0x00BBGGRR; a number beyond 24 bits matches no pixel).
struct Transparency {
  std::optional<QImage> mask;
  std::uint32_t colour = 0;
};

// `image` made ready for a list of images of `size`: ARGB32, alpha 0 on the
// transparent pixels, scaled to `size` (the colours smoothly, which pixels
// are transparent by the nearest pixel). A null image when it cannot be
// made (nothing to add, or no memory).
QImage prepare(const QImage& image, const Transparency& t, QSize size) {
  // An empty or zero-sized image gives a null result, which add_prepared refuses.
  if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
  QImage colour = image.convertToFormat(QImage::Format_RGB32);
  // Transparency is decided at the source size, before any scaling, so mask and colour comparisons
  // see the original pixels.
  QImage opaque(colour.size(), QImage::Format_Grayscale8);  // 255 shown, 0 transparent
  if (colour.isNull() || opaque.isNull()) return {};
  if (t.mask) {
    QImage m = t.mask->convertToFormat(QImage::Format_Grayscale8);
    // A mask of another size is stretched by nearest pixel to the image's size, so its grey values
    // are copied and not blended.
    if (m.size() != colour.size()) m = m.scaled(colour.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (m.isNull()) return {};
    for (int y = 0; y < m.height(); ++y) {
      const std::uint8_t* from = m.constScanLine(y);
      std::uint8_t* to = opaque.scanLine(y);
      // A mask pixel of grey 128 or more makes the image pixel transparent; a darker one leaves it
      // shown.
      for (int x = 0; x < m.width(); ++x) to[x] = from[x] >= 128 ? 0 : 255;
    }
  } else {
    // When the colour is above 0xFFFFFF, no pixel is keyed at all.
    const bool any = t.colour <= 0xFFFFFF;
    // Turns 0x00BBGGRR into QRgb order and drops the alpha byte: 0x0000FF (red) becomes qRgb(255,
    // 0, 0), while 0xC0C0C0 stays the same.
    const QRgb key = qRgb(t.colour & 0xFF, (t.colour >> 8) & 0xFF, (t.colour >> 16) & 0xFF) & 0xFFFFFF;
    for (int y = 0; y < colour.height(); ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
      std::uint8_t* to = opaque.scanLine(y);
      // Only the low 24 bits are compared, because the top byte of an RGB32 pixel is always 0xFF.
      for (int x = 0; x < colour.width(); ++x) to[x] = any && (from[x] & 0xFFFFFF) == key ? 0 : 255;
    }
  }
  if (colour.size() != size) {
    colour = colour.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The opacity plane is scaled by nearest pixel, so each output pixel stays fully shown or
    // fully transparent and is never partly transparent.
    opaque = opaque.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (colour.isNull() || opaque.isNull()) return {};
  }
  QImage out(size, QImage::Format_ARGB32);
  if (out.isNull()) return {};
  for (int y = 0; y < size.height(); ++y) {
    const auto* c = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
    const std::uint8_t* o = opaque.constScanLine(y);
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    // Transparent pixels keep their colour bits and get only alpha 0, so Image can still show them
    // opaque when the list is not masked.
    for (int x = 0; x < size.width(); ++x) to[x] = (c[x] & 0xFFFFFF) | (o[x] ? 0xFF000000u : 0u);
  }
  return out;
}

// Adds the prepared `image` to `images` when the list stays within its
// pixel budget: false when it does not or no memory is left.
bool add_prepared(std::vector<QImage>& images, QImage image) {
  if (image.isNull()) return false;
  const std::int64_t each = std::int64_t(image.width()) * image.height();
  // The new image counts together with those already stored, and all share one size. At 16 × 16
  // (256 pixels) the list can hold 16777216 / 256 = 65536 images.
  if (std::int64_t(images.size() + 1) * each > QwiImageList::kMaxListPixels) return false;
  try {
    images.push_back(std::move(image));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

QwiImageList::QwiImageList(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Imagelist;
  // 5 is the pixel scale code.
  scale_ = 5;  // pixels
}

// Users are told before the images and the user list go, so that none of them keeps a pointer to
// this list.
QwiImageList::~QwiImageList() { ClearReferences(); }

void QwiImageList::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiImageList::ValidAtThisLevel(QwiValidFlags& flags) {
  // These are the properties the Imagelist adds to those of QwiObj.
  for (int id : {wi_id::imagesize, wi_id::imagealloc, wi_id::imagenames, wi_id::imagecount, wi_id::style,
                 wi_id::maskcolor, wi_id::handle, wi_id::overlays, wi_id::addimages})
    flags.properties[std::size_t(id)] = 1;
}

int QwiImageList::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::imagesize: {
      double h, v;
      GetObjectScale(&h, &v, false);
      // Pixels are divided by the object's scale factors to give its units, and the height is
      // returned first.
      const double hw[2] = {store_.size.height() / v, store_.size.width() / h};
      return return_n_floats(result, hw, 2, size);
    }
    case wi_id::imagenames: {
      if (!has_image_names_) return kValueError;
      // The stored bytes plus 16 must be below `size`. When they are not, neededSize records the
      // size that would do.
      if (size < 16 || image_names_.size() + 16 >= static_cast<std::size_t>(size)) {
        if (task_) task_->neededSize = static_cast<std::uint32_t>(image_names_.size() + 16);
        return kWsFull;
      }
      return qwi_return_copy(result, size, image_names_, nullptr);
    }
    case wi_id::imagecount: return return_integer_scalar(result, Count());
    // A masked list reports style 0.
    case wi_id::style: return return_integer_scalar(result, store_.masked ? 0 : 1);
    case wi_id::maskcolor: return return_integer_scalar(result, static_cast<std::int32_t>(mask_colour_));
    case wi_id::overlays: return return_empty_vector(result);
    case wi_id::handle:
    case wi_id::imagealloc: return kDomainError;
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiImageList::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::imagesize: {
      double v[2];
      if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
      double ph, pv;
      GetObjectScale(&ph, &pv, false);
      // Units are turned into pixels and truncated: 2.7 units at a scale of 1 give 2 pixels.
      const double height = std::trunc(v[0] * pv), width = std::trunc(v[1] * ph);
      // Written as a negated test so that a NaN side also fails.
      if (!(height >= 1 && height <= kMaxImageSide && width >= 1 && width <= kMaxImageSide)) return kDomainError;
      store_.size = QSize(static_cast<int>(width), static_cast<int>(height));
      // Reload rebuilds every image at the new size from the stored names. Images those names do
      // not produce, such as ones appended through addimages, are dropped.
      Reload();
      return 0;
    }
    case wi_id::imagealloc: {
      std::int32_t v[2];
      // The two integers are only checked; their values are not used.
      if (const int rc = qwi_exact_integers(value, v, 2)) return rc;
      Reload();
      return 0;
    }
    case wi_id::imagenames: {
      if (!value) return kDomainError;
      // A fresh Store starts at 16 × 16 and masked, so imagenames also resets the image size and
      // style.
      Store fresh;
      int added = 0;
      if (const int rc = AddImages(fresh, value, &added)) return rc;
      std::vector<std::uint8_t> copy;
      // A failed copy returns before anything is replaced.
      if (qwi_copy_value(value, copy)) return kFileIoError;
      // The list and the stored names change together, and only after both steps have succeeded.
      store_ = std::move(fresh);
      image_names_ = std::move(copy);
      has_image_names_ = true;
      NotifyUsers();
      return 0;
    }
    case wi_id::addimages: {
      if (!value) return kDomainError;
      int added = 0;
      // Items are appended to the live store, so the images added before a failing item stay in
      // the list.
      const int rc = AddImages(store_, value, &added);
      if (rc == 0) {
        // The stored names no longer describe the list, so they are forgotten and Reload will not
        // replay them.
        image_names_.clear();
        image_names_.shrink_to_fit();
        has_image_names_ = false;
      }
      // Users are told whenever any image got in, even when a later item failed.
      if (added) NotifyUsers();
      return rc;
    }
    case wi_id::style: {
      if (!value) return kDomainError;
      std::int32_t s;
      if (const int rc = get_one_integer(value, &s)) return rc;
      if (s != 0 && s != 1) return kDomainError;
      // Users are told only when the style really changes.
      if (store_.masked != (s == 0)) {
        store_.masked = s == 0;
        NotifyUsers();
      }
      return 0;
    }
    case wi_id::maskcolor: {
      if (!value) return kDomainError;
      std::int32_t v[3];
      int n = 0;
      if (const int rc = get_n_integers(value, v, 3, &n)) return rc;
      // A single number is stored unchecked. Images already in the list keep the transparency they
      // were made with; only items added later use the new colour.
      if (n == 1) {
        mask_colour_ = static_cast<std::uint32_t>(v[0]);
        return 0;
      }
      // Two integers, or more than three, give kLengthError.
      if (n != 3) return kLengthError;
      for (std::int32_t c : v)
        if (c < 0 || c > 255) return kDomainError;
      mask_colour_ = static_cast<std::uint32_t>(v[0] + 256 * v[1] + 65536 * v[2]);
      return 0;
    }
    case wi_id::handle:
    case wi_id::imagecount:
    case wi_id::overlays: return kDomainError;
    default: return QwiObj::SetProperty(id, value);
  }
}

int QwiImageList::AddImages(Store& store, const void* value, int* added) const {
  *added = 0;
  // Every element of a nested vector is treated as a separate item, so a single image-and-mask
  // pair has to be enclosed, and AddItem then opens it.
  if (qwi_is_nested(value) && qwi_rank(value) == 1) {
    const std::uint32_t n = qwi_item_count(value);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (const int rc = AddItem(store, qwi_nested_item(value, i))) return rc;
      ++*added;
    }
    return 0;
  }
  if (const int rc = AddItem(store, value)) return rc;
  ++*added;
  return 0;
}

int QwiImageList::AddItem(Store& store, const void* item) const {
  // Opens an enclosed scalar so that a pair given on its own reads like a pair inside a vector.
  if (qwi_is_nested(item) && qwi_rank(item) == 0) item = qwi_nested_item(item, 0);
  const void* image_item = item;
  const void* second = nullptr;
  if (qwi_is_nested(item)) {
    // A nested item must be exactly a pair: the image and its second element.
    if (qwi_rank(item) != 1 || qwi_item_count(item) != 2) return kDomainError;
    image_item = qwi_nested_item(item, 0);
    second = qwi_nested_item(item, 1);
  }
  const bool file = qwi_is_character(image_item);
  if (!file && !is_bitmap_data(image_item)) return kDomainError;
  // The forms first, so that nothing is read for an item that is refused.
  Transparency t;
  t.colour = mask_colour_;
  std::string name, mask_name;
  bool mask_file = false;
  if (file) {
    if (const int rc = read_file_name(image_item, &name)) return rc;
  }
  if (second) {
    // A file name may be paired with a mask file and a matrix with a mask matrix. Any other second
    // element must be a colour item, so a file with a matrix mask gives kDomainError.
    if (file && qwi_is_character(second)) {
      if (const int rc = read_file_name(second, &mask_name)) return rc;
      mask_file = true;
    } else if (!file && is_bitmap_data(second)) {
      QImage m;
      if (get_bitmap_from_apl_data(&m, second)) return kDomainError;
      t.mask = std::move(m);
    } else if (const std::optional<std::uint32_t> c = read_colour_item(second)) {
      t.colour = *c;
    } else {
      return kDomainError;
    }
  }
  // The extension test comes after every form check and before any file is read, and it covers the
  // mask file too.
  if (file && (!is_bmp_name(name) || (mask_file && !is_bmp_name(mask_name)))) return kNonceError;
  // Reading and adding.
  QImage image;
  if (file) {
    // A file larger than kMaxFilePixels is refused by the reader, and that fails as a file that
    // cannot be read.
    if (qwi_read_image_file(name, &image, "bmp", kMaxFilePixels)) return kFileIoError;
    if (mask_file) {
      QImage m;
      if (qwi_read_image_file(mask_name, &m, "bmp", kMaxFilePixels)) return kFileIoError;
      t.mask = std::move(m);
    }
  } else if (get_bitmap_from_apl_data(&image, image_item)) {
    return kDomainError;
  }
  // The same code is returned whether prepare or add_prepared fails or memory runs out:
  // kFileIoError for a file, kDomainError for a matrix.
  const int failure = file ? kFileIoError : kDomainError;
  try {
    if (!add_prepared(store.images, prepare(image, t, store.size))) return failure;
  } catch (const std::bad_alloc&) {
    return failure;
  }
  return 0;
}

void QwiImageList::Reload() {
  // The images are cleared even when no names are stored, so the list is then left empty.
  store_.images.clear();
  if (has_image_names_) {
    int added = 0;
    (void)AddImages(store_, image_names_.data(), &added);
  }
  // Users are told even when nothing was re-added.
  NotifyUsers();
}

// ---- the users ----

void QwiImageList::GetReference(QwiObj* user) { users_.insert(users_.begin(), user); }

void QwiImageList::ReleaseReference(QwiObj* user) {
  // Only the first record goes, so a user that registered twice has to release twice.
  if (auto it = std::find(users_.begin(), users_.end(), user); it != users_.end()) users_.erase(it);
}

void QwiImageList::ClearReferences() {
  // A user told here may release its reference while the list is walked.
  std::vector<QwiObj*> users;
  // The swap empties users_ first, so a ReleaseReference made by a user during the walk finds
  // nothing to remove and does not disturb the loop.
  users.swap(users_);
  for (QwiObj* u : users) u->DiscardImageListPointers(this);
}

void QwiImageList::NotifyUsers() {
  // The loop walks a copy, so a user that registers or releases while being told does not disturb
  // it.
  const std::vector<QwiObj*> users = users_;
  for (QwiObj* u : users) u->ImageListChanged(this);
}

QPixmap QwiImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  const QImage& image = store_.images[std::size_t(index)];
  if (store_.masked) return QPixmap::fromImage(image);
  // Converting to RGB32 drops the alpha, so transparent pixels show the colour they kept.
  return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32));
}

int QwiImageListSlot::Attach(const void* value, int max_chars) {
  if (!value) return kDomainError;
  // The buffer holds max_chars characters plus a terminator.
  std::vector<char> n(std::size_t(max_chars) + 1);
  if (const int rc = get_raw_text(value, n.data(), max_chars)) return rc;
  std::string name(n.data());
  if (name.empty()) {
    Release();
    return 0;
  }
  std::string top = name, path;
  if (name[0] == '.') {
    // A relative name is joined to the user's full name: ".il" for user "f.t" gives "f.t.il".
    top = user_->FullName() + name;
    if (top.size() > 359) top.resize(359);
  }
  // The name is split at its first dot: "f.t.il" gives the top name "f" and the path "t.il".
  if (const auto dot = top.find('.'); dot != std::string::npos) path = top.substr(dot + 1), top.resize(dot);
  QwiObj* o = find_qwi_object(user_->system(), top, path);
  if (!o) return kLogicalUnitNotFound;
  // The class id is checked before the cast, and the cast must also succeed.
  auto* list = o->class_id() == qwi_class::Imagelist ? dynamic_cast<QwiImageList*>(o) : nullptr;
  if (!list) return kDomainError;
  // The old list is released only once the new one has been found, so a failed Attach leaves the
  // old one attached. Attaching the same list again drops its old record first, so it still holds
  // one record.
  Release();
  list_ = list;
  list_->GetReference(user_);
  return 0;
}

void QwiImageListSlot::Release() {
  if (list_) list_->ReleaseReference(user_);
  list_ = nullptr;
}

bool QwiImageListSlot::Discard(const QwiImageList* list) {
  // Only the attached list is forgotten. No ReleaseReference is made, because the list has already
  // emptied its user list.
  if (!list_ || list_ != list) return false;
  list_ = nullptr;
  return true;
}

std::string QwiImageListSlot::Name() const { return list_ ? list_->FullName() : std::string(); }

}  // namespace zema
