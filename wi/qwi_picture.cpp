#include "host/build_profile.h"
#include "host/result_codes.h"
#include "platform/file_dialogs.h"
#include "platform/file_filters.h"
#include "wi/qwi_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <memory>
#include <new>
#include <utility>

#include "components/display_text.h"
#include "host/task.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_draw.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"
#include "windows/shell_window.h"

namespace zema {

QObject* qwi_event_filter();

namespace {

// The longest file name a Picture keeps.
constexpr int kPictureMaxFileName = 258;

// Hands the Picture's widget events to the ⎕WI event filter as events of
// the frame: the frame's own (but its paints), the mouse events of the
// frame's inside (a double click there as a second press) and of the
// image widget (their positions in the frame's pixels), and the image
// widget's paints, which come before it paints.
class PictureForwarder : public QObject {
 public:
  PictureForwarder(TPictureBox* box, TPictureImage* image) : QObject(box), box_(box), image_(image) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    // A double click is the image's alone: the frame passes on only the
    // standard click and mouse events, so its second press is a press.
    if (e->type() == QEvent::MouseButtonDblClick && watched != image_) {
      const auto* m = static_cast<QMouseEvent*>(e);
      QMouseEvent press(QEvent::MouseButtonPress, m->position(), m->scenePosition(), m->globalPosition(), m->button(),
                        m->buttons(), m->modifiers());
      press.setTimestamp(m->timestamp());
      return eventFilter(watched, &press);
    }
    if (watched == box_) {
      if (e->type() == QEvent::Paint) return false;
      return qwi_event_filter()->eventFilter(box_, e);
    }
    switch (e->type()) {
      case QEvent::Paint:
        if (watched == image_) qwi_event_filter()->eventFilter(box_, e);
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(e);
        const QPointF p = static_cast<QWidget*>(watched)->mapTo(box_, m->position().toPoint());
        QMouseEvent copy(m->type(), p, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                         m->modifiers());
        qwi_event_filter()->eventFilter(box_, &copy);
        return false;
      }
      default: return false;
    }
  }

 private:
  TPictureBox* box_;
  TPictureImage* image_;
};

// A pixel count from user units, when it lies within what a widget takes.
bool pixels_of(double units, double per_unit, int* out) {
  const double v = units * per_unit;
  if (!(v >= 0) || v > kQwiMaxSide) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// ---- the widgets ----

TPictureImage::TPictureImage(QWidget* parent) : QWidget(parent) {}

void TPictureImage::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void TPictureImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!image_.isNull()) {
    if (stretch) {
      p.drawImage(rect(), image_);
    } else if (center) {
      p.drawImage(QPoint((width() - image_.width()) / 2, (height() - image_.height()) / 2), image_);
    } else {
      p.drawImage(QPoint(0, 0), image_);
    }
  }
}

void TPictureImage::mousePressEvent(QMouseEvent* e) { e->accept(); }
void TPictureImage::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void TPictureImage::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void TPictureImage::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

TPictureBox::TPictureBox(QWidget* parent) : QScrollArea(parent) {}

void TPictureBox::mousePressEvent(QMouseEvent* e) { e->accept(); }
void TPictureBox::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void TPictureBox::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void TPictureBox::mouseMoveEvent(QMouseEvent* e) { e->accept(); }

// ---- reading image files ----

std::unique_ptr<QFile> qwi_open_regular_file(const std::string& name) {
  if (name.empty()) return nullptr;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return nullptr;
  }
  return file;
}

int qwi_read_image_file(const std::string& name, QImage* image, const char* format, std::int64_t max_pixels) {
  const std::unique_ptr<QFile> file = qwi_open_regular_file(name);
  if (!file) return kFileIoError;
  QImageReader reader(file.get(), format ? QByteArray(format) : QByteArray());
  if (format) reader.setAutoDetectImageFormat(false);
  if (max_pixels > 0) {
    const QSize size = reader.size();
    if (!size.isValid() || std::int64_t(size.width()) * size.height() > max_pixels) return kFileIoError;
  }
  QImage read;
  if (!reader.read(&read) || read.isNull()) return kFileIoError;
  *image = std::move(read);
  return 0;
}

// ---- the Picture ----

QwiPicture::QwiPicture(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Picture;
  auto* box = new TPictureBox(HolderFor(parent));
  box->setFrameShape(QFrame::NoFrame);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setWidgetResizable(false);
  image_ = new TPictureImage(box->viewport());
  box->setWidget(image_);
  image_->setAutoFillBackground(false);  // the frame shows where the image does not
  image_->resize(box->viewport()->size());
  ShowBuilt(box);
  SetControl(box);
  TagPart(box->viewport());
  TagPart(image_);
  auto* forwarder = new PictureForwarder(box, image_);
  box->installEventFilter(forwarder);
  box->viewport()->installEventFilter(forwarder);
  image_->installEventFilter(forwarder);
}

QwiPicture::~QwiPicture() = default;

TPictureBox* QwiPicture::box() const { return dynamic_cast<TPictureBox*>(control_); }

QWidget* QwiPicture::DrawSurface() const {
  TPictureBox* b = box();
  return b ? b->viewport() : nullptr;
}

void QwiPicture::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::file, wi_id::picture, wi_id::style, wi_id::bitmapsize, wi_id::bitmap, wi_id::imagesize,
                 wi_id::border, wi_id::refresh, wi_id::draw})
    flags.properties[std::size_t(id)] = 1;
  flags.properties[wi_id::caption] = 0;
}

void QwiPicture::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiPicture::HookCallback(int event) {
  QwiVisbase::HookCallback(event);
  if (hooked(wi_event::onMouseMove) && box()) {
    box()->viewport()->setMouseTracking(true);
    image_->setMouseTracking(true);
  }
}

void QwiPicture::HookStandardCallbacks() {
  QwiVisbase::HookStandardCallbacks();
  if (hooked(wi_event::onMouseMove) && box()) {
    box()->viewport()->setMouseTracking(true);
    image_->setMouseTracking(true);
  }
}

int QwiPicture::Style() const {
  // The style bits: the picture fills the window (alone), the image is
  // stretched, and the vertical and horizontal scroll bars.
  constexpr int kFills = 8, kStretch = 4, kVerticalBar = 16, kHorizontalBar = 64;
  if (fills_) return kFills;
  int style = image_->stretch ? kStretch : 0;
  if (scrolling_ && vertical_bar_) style += kVerticalBar;
  if (scrolling_ && horizontal_bar_) style += kHorizontalBar;
  return style;
}

void QwiPicture::ShowImage(QImage image) {
  if (!fills_) image_->resize(image.isNull() ? QSize(0, 0) : image.size());
  image_->SetImage(std::move(image));
  // A new image repaints the Picture: its drawing is replayed (and onPaint
  // raised) as when the frame is repainted.
  if (drawing()) drawing()->RequestReplay();
}

void QwiPicture::SetChildImage(QwiChildImage* image) { child_image_ = image; }

void QwiPicture::ForgetChildImage(const QwiChildImage* image) {
  if (child_image_ == image) child_image_ = nullptr;
}

void QwiPicture::PickUpChildImage() {
  if (!child_image_ || !child_image_->changed) return;
  child_image_->changed = false;
  QImage bitmap;
  if (child_image_->GetBitmap(&bitmap) != 0) return;
  ShowImage(std::move(bitmap));
}

int QwiPicture::LoadFile(const void* value) {
  char text[kPictureMaxFileName + 1];
  if (const int rc = get_translated_text(value, text, kPictureMaxFileName)) return rc;
  // The name is kept as given, whether or not its file then loads.
  std::string name = text;
  file_ = name;
  if (name.empty()) {
    QFileDialog dialog(box() ? box()->window() : nullptr, QStringLiteral("Open"));
    list_files_by_name(&dialog);
    set_file_dialog_filters(&dialog, std::string("Image files|*.bmp;*.jpeg;*.jpg;*.ico;*.png|All files|") +
                                         build_profile().all_files_pattern);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    name = file_name_from_dialog(dialog.selectedFiles().first());
    if (name.size() > std::size_t(kPictureMaxFileName)) return kFileIoError;
    file_ = name;
  }
  QImage image;
  if (const int rc = qwi_read_image_file(name, &image)) return rc;
  ShowImage(std::move(image));
  return 0;
}

int QwiPicture::GetProperty(int id, void* result, int size) {
  TPictureBox* b = box();
  double sh, sv;
  GetObjectScale(&sh, &sv, false);
  switch (id) {
    case wi_id::border: return return_boolean_scalar(result, b && b->frameShape() != QFrame::NoFrame);
    case wi_id::style: return return_integer_scalar(result, Style());
    case wi_id::update: return return_boolean_scalar(result, !updates_suspended_);
    case wi_id::file: return return_translated_text(result, file_.c_str(), size);
    case wi_id::picture: return kNonceError;
    case wi_id::bitmap: {
      QImage copy = image_->image();
      if (copy.isNull()) {
        const std::int32_t none[1] = {0};
        return qwi_return_integer_matrix(result, size, 0, 0, none);
      }
      const int rc = return_apl_data_from_bitmap(result, &copy, size);
      if (rc == kWsFull && task_) {
        const std::int64_t needed = std::int64_t(copy.height()) * copy.width() * 4 + 24;
        task_->neededSize = needed > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<std::uint32_t>(needed);
      }
      return rc;
    }
    case wi_id::bitmapsize: {
      const QImage& image = image_->image();
      const double v[2] = {image.height() / sv, image.width() / sh};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::imagesize: {
      const double v[2] = {image_->height() / sv, image_->width() / sh};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::refresh:
      if (child_image_) {
        child_image_->changed = true;
        PickUpChildImage();
      }
      return return_empty_matrix(result);
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiPicture::SetProperty(int id, const void* value) {
  TPictureBox* b = box();
  switch (id) {
    // The drawing is the frame's, over the whole Picture whatever the
    // image's size: the image widget keeps the image's size (or the one
    // `imagesize` gave), which need not be the frame's.
    case wi_id::draw: {
      const bool first = drawing() == nullptr;
      const int rc = DrawOn(DrawSurface(), value);
      if (first && drawing()) drawing()->RaiseLayer();
      return rc;
    }
    case wi_id::border: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      if (b) {
        b->setFrameStyle(f ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
        b->setLineWidth(1);
      }
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      const int placement = s & 15;
      if (placement != 0 && placement != 4 && placement != 8) return kDomainError;
      fills_ = placement == 8;
      image_->stretch = placement != 0;
      image_->center = placement == 0;
      scrolling_ = !fills_ && (s & (16 | 64)) != 0;
      vertical_bar_ = scrolling_ && (s & 16);
      horizontal_bar_ = scrolling_ && (s & 64);
      if (b) {
        b->setWidgetResizable(fills_);
        b->setVerticalScrollBarPolicy(vertical_bar_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        b->setHorizontalScrollBarPolicy(horizontal_bar_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // Both bars follow the drag, as they do by default.
        b->verticalScrollBar()->setTracking(true);
        b->horizontalScrollBar()->setTracking(true);
      }
      image_->update();
      return 0;
    }
    case wi_id::update: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      updates_suspended_ = !f;
      if (f) PickUpChildImage();
      return 0;
    }
    // A file's name is a character vector (or scalar); any other value,
    // a character matrix too, is a domain error.
    case wi_id::file:
      if (!value || !qwi_is_character(value) || qwi_rank(value) > 1) return kDomainError;
      return LoadFile(value);
    // picture is not built; the write still forgets the file name.
    case wi_id::picture:
      file_.clear();
      return kNonceError;
    case wi_id::bitmap: {
      if (!value) return kDomainError;
      if (qwi_is_character(value)) return qwi_rank(value) > 1 ? kDomainError : LoadFile(value);
      if (qwi_rank(value) != 2) return kDomainError;
      // A matrix forgets the file name before it is converted, so a refused
      // matrix leaves the image shown but no name.
      file_.clear();
      QImage image;
      if (const int rc = get_bitmap_from_apl_data(&image, value)) return rc;
      ShowImage(std::move(image));
      return 0;
    }
    case wi_id::imagesize: {
      double v[2];
      if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
      double sh, sv;
      GetObjectScale(&sh, &sv, false);
      int height, width;
      if (!pixels_of(v[0], sv, &height) || !pixels_of(v[1], sh, &width)) return kDomainError;
      if (!fills_) image_->resize(width, height);
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

}  // namespace zema
