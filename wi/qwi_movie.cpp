#include "host/build_profile.h"
#include "host/result_codes.h"
#include "platform/file_dialogs.h"
#include "platform/file_filters.h"
#include "wi/qwi_movie.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMovie>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "components/display_text.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_picture.h"
#include "wi/value_forms.h"
#include "windows/shell_window.h"

namespace zema {

namespace {

// The handle the next loaded movie gets: counts up from 1, every movie of
// the process its own number.
std::int32_t next_movie_ref() {
  static std::int32_t last = 0;
  last = last == std::numeric_limits<std::int32_t>::max() ? 1 : last + 1;
  return last;
}

}  // namespace

QwiMovie::QwiMovie(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Movie;
  auto* l = new QLabel(HolderFor(parent));
  l->setAlignment(Qt::AlignCenter);
  ShowBuilt(l);
  font_ = l->font();
  SetControl(l);
  WatchControl();
  end_timer_.setSingleShot(true);
  QObject::connect(&end_timer_, &QTimer::timeout, &end_timer_, [this] { Stop(); });
}

QwiMovie::~QwiMovie() {
  end_timer_.stop();
  if (movie_) {
    // Gone without a word: no signal of it reaches this object again.
    QObject::disconnect(movie_, nullptr, nullptr, nullptr);
    movie_->stop();
    delete movie_.data();
  }
}

QLabel* QwiMovie::label() const { return qobject_cast<QLabel*>(control_); }

void QwiMovie::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::file, wi_id::playing, wi_id::style, wi_id::position, wi_id::movieref, wi_id::rewind,
                 wi_id::play, wi_id::stop, wi_id::poster, wi_id::preview})
    flags.properties[std::size_t(id)] = 1;
  flags.properties[wi_id::font] = 0;
  flags.events[wi_event::onStop] = 1;
}

void QwiMovie::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiMovie::HookCallback(int event) { QwiVisctrl::HookCallback(event); }

void QwiMovie::OnStopHandler() { CheckUserEvent(wi_event::onStop, 0, 0, 0, 0); }

int QwiMovie::Load(const std::string& name) {
  QLabel* l = label();
  if (!l) return kFileIoError;
  // The old movie stops without onStop: it is no longer there to stop.
  end_timer_.stop();
  running_ = false;
  QMovie* old = movie_;
  if (old) QObject::disconnect(old, nullptr, nullptr, nullptr);
  movie_ = nullptr;
  movie_ref_ = 0;
  file_ = name;
  l->setMovie(nullptr);
  l->clear();
  delete old;
  // A file that cannot be loaded leaves no movie loaded.
  std::unique_ptr<QFile> file = qwi_open_regular_file(name);
  if (!file) return 0;
  auto* m = new QMovie(file.get(), QByteArray(), l);
  file.release()->setParent(m);  // read by the movie's reader, which goes first
  // The first frame must be readable, else the file is refused whole.
  if (!m->isValid() || !m->jumpToFrame(0) || m->currentFrameNumber() != 0 || m->currentPixmap().isNull()) {
    delete m;
    return 0;
  }
  QObject::connect(m, &QMovie::frameChanged, m, [this](int frame) { FrameShown(frame); });
  QObject::connect(m, &QMovie::finished, m, [this] { Finished(); });
  movie_ = m;
  l->setMovie(m);
  movie_ref_ = next_movie_ref();
  return 0;
}

void QwiMovie::Play() {
  QMovie* m = movie_;
  end_timer_.stop();
  endless_ = (style_ & 2) != 0;
  frames_this_start_ = 0;
  running_ = true;
  // From the first frame, whatever was shown.
  m->stop();
  m->start();
}

void QwiMovie::Stop() {
  end_timer_.stop();
  const bool was_running = running_;
  running_ = false;
  if (movie_) movie_->stop();
  if (was_running) OnStopHandler();
}

void QwiMovie::FrameShown(int frame) {
  if (!running_) return;
  ++frames_this_start_;
  QMovie* m = movie_;
  // A single run ends once its last frame has had its time; the file's own
  // loop count is not followed. Without a known frame count the run ends
  // where the file does (Finished).
  if (!endless_ && m && m->frameCount() > 0 && frame >= m->frameCount() - 1) {
    m->setPaused(true);
    end_timer_.start(std::max(0, m->nextFrameDelay()));
  }
}

void QwiMovie::Finished() {
  if (!running_) return;
  // Endless: again from the first frame, unless no frame was shown since
  // the last start (a file that fails at once is not retried for ever).
  // A file cut short runs round what can be read of it.
  if (endless_ && frames_this_start_ > 0 && movie_) {
    frames_this_start_ = 0;
    QTimer::singleShot(0, movie_.data(), [this] {
      if (running_ && movie_ && movie_->state() == QMovie::NotRunning) movie_->start();
    });
    return;
  }
  Stop();
}

int QwiMovie::GetProperty(int id, void* result, int size) {
  QMovie* m = movie_;
  switch (id) {
    case wi_id::file: return return_translated_text(result, file_.c_str(), size);
    case wi_id::playing:
      if (!m) return return_integer_scalar(result, -1);
      if (running_) return return_integer_scalar(result, 1);
      return return_integer_scalar(result, m->currentFrameNumber() <= 0 ? 0 : 2);
    case wi_id::style: return return_integer_scalar(result, style_);
    case wi_id::position: return return_integer_scalar(result, m ? std::max(0, m->currentFrameNumber()) : 0);
    case wi_id::movieref: return return_integer_scalar(result, m ? movie_ref_ : 0);
    case wi_id::volume: return return_float_scalar(result, 1.0);
    case wi_id::play:
      if (!m) return return_integer_scalar(result, -1);
      Play();
      return return_integer_scalar(result, 1);
    case wi_id::rewind: return return_empty_matrix(result);
    case wi_id::stop:
    case wi_id::preview:
    case wi_id::poster:
      if (m) Stop();
      return return_empty_matrix(result);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiMovie::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::file: {
      if (!value) return kDomainError;
      // A buffer of the value's size: a name of any length.
      const std::uint32_t count = qwi_item_count(value);
      if (count >= std::uint32_t(std::numeric_limits<int>::max())) return kFileIoError;
      std::string name;
      try {
        name.assign(std::size_t(count) + 1, '\0');
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      if (const int rc = get_translated_text(value, name.data(), int(count))) return rc;
      name.resize(std::strlen(name.c_str()));
      if (name.empty()) {
        QLabel* l = label();
        QFileDialog dialog(l ? l->window() : nullptr, QStringLiteral("Open"));
        list_files_by_name(&dialog);
        set_file_dialog_filters(&dialog, std::string("Video files|*.gif|All files|") + build_profile().all_files_pattern);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
        name = file_name_from_dialog(dialog.selectedFiles().first());
      }
      return Load(name);
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      style_ = s;
      return 0;
    }
    case wi_id::volume: {
      double v[1];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_floats(value, v, 1, &n)) return rc;
      if (n != 1 || !(v[0] >= -1.0 && v[0] <= 1.0)) return kDomainError;
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
