/*
 * Implements the ⎕WI APL object's properties and methods over a child task made by the installed
 * maker, and the child-side steps that raise its events. register_qwi_apl_class stores the maker
 * and registers a factory; Open hands the object's stored settings (wssize, background,
 * visibility, geometry, host, port) to the maker and keeps the child it answers. Geometry
 * properties first read the session window back into the stored fields, then answer from them or
 * write them back through ApplyGeometry. The qwi_child_* steps reach the object through the child
 * System object's representing_object, which EndChild and qwi_child_closed clear, so an object
 * that has let go of its child gets no further events.
 */
#include "wi/qwi_apl.h"

#include <QWidget>
#include <mutex>
#include <vector>

#include "host/build_profile.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/settings.h"
#include "host/task.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "windows/shell_window.h"

namespace zema {

namespace {

// A function-local static, so it exists before any object is made; it stays empty until
// register_qwi_apl_class installs a maker, and Open answers kNonceError while it is empty.
QwiChildTaskMaker& child_task_maker() {
  static QwiChildTaskMaker maker;
  return maker;
}

// The smallest workspace a child is given, in bytes.
constexpr double kSmallestWorkspace = 102400;
// The longest host name taken, in characters.
constexpr int kHostMax = 1023;
// The longest input line a child takes: its buffer holds 2048 bytes with
// the terminating NUL.
constexpr int kLineMax = 2047;

// The whole text of a character value, untranslated: 0, or the reader's
// code (12, 16) for a value that is no text.
int read_raw_text(const void* value, std::string* out) {
  const std::uint32_t n = qwi_item_count(value);
  // One byte more than the item count, all zero, so the text stays NUL-terminated even when the
  // reader fills all n bytes.
  std::vector<char> buffer(std::size_t(n) + 1, '\0');
  if (const int rc = get_raw_text(value, buffer.data(), static_cast<int>(n))) return rc;
  out->assign(buffer.data());
  return 0;
}

}  // namespace

void register_qwi_apl_class(QwiChildTaskMaker maker) {
  // Replaces any maker installed before; Open reads the maker at the moment it runs, so objects
  // made earlier use the new one too.
  child_task_maker() = std::move(maker);
  QwiObj::RegisterClass(qwi_class::APL, [](APLTask* task, std::string_view name, QwiObj* parent, int) -> QwiObj* {
    return new QwiAPLTask(task, name, parent);
  });
}

QwiAPLTask::QwiAPLTask(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::APL;
  visible_ = true;
  // The session window's place: the default settings, else the middle
  // quarter of the screen.
  top_ = pref_number("session_win_default_y");
  left_ = pref_number("session_win_default_x");
  width_ = pref_number("session_win_default_w");
  height_ = pref_number("session_win_default_h");
  // Only the width setting decides, and when it is 0 or less all four settings are replaced: a
  // 1920 × 1080 screen gives 960 × 540 at left 480, top 270.
  if (width_ <= 0) {
    const QRect screen = screen_client_rect();
    width_ = screen.width() / 2;
    height_ = screen.height() / 2;
    left_ = (screen.width() - width_) / 2;
    top_ = (screen.height() - height_) / 2;
  }
  // A program whose children are always local has no port setting. A
  // task on a server starts its children on that server; one run here
  // starts them here unless a host is given, on the port setting.
  if (build_profile().wi_apl_host_port) {
    std::string host;
    int port = 0;
    // A task connected to a server passes its own host and port on, so its children start on that
    // server; otherwise host_ stays empty (a local child) and only the port setting is read.
    if (task && task->ServerAddress(&host, &port)) {
      host_ = utf8_to_internal(host);
      port_ = port;
    } else {
      port_ = pref_number("port");
    }
  }
}

// Ending the child here clears the System object's link to this object before the object is gone.
QwiAPLTask::~QwiAPLTask() { EndChild(); }

void QwiAPLTask::ValidAtThisLevel(QwiValidFlags& flags) {
  // The host and port flags below are set only under the profile that has them, matching the
  // fallbacks to the base class in GetProperty and SetProperty.
  for (int id : {wi_id::wssize, wi_id::visible, wi_id::background, wi_id::taskid, wi_id::text, wi_id::where,
                 wi_id::extent, wi_id::scale, wi_id::size, wi_id::status, wi_id::show, wi_id::hide, wi_id::execute,
                 wi_id::signal, wi_id::interrupt})
    flags.properties[std::size_t(id)] = 1;
  // A program whose children are always local has no host or port.
  if (build_profile().wi_apl_host_port) flags.properties[wi_id::host] = flags.properties[wi_id::port] = 1;
  for (int ev : {wi_event::onError, wi_event::onReady, wi_event::onSignal, wi_event::onExecute})
    flags.events[std::size_t(ev)] = 1;
}

void QwiAPLTask::ValidForClass(QwiValidFlags& flags) {
  // The base's flags first, then this class's, so the class adds to what it inherits.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

void QwiAPLTask::CloseYourself(bool really) {
  // A close that is not real leaves the child running.
  if (really) EndChild();
  QwiObj::CloseYourself(really);
}

// No End here: the child has ended by itself, and the maker's code frees it.
void QwiAPLTask::ChildEnded() { child_ = nullptr; }

QwiSystem* QwiAPLTask::DeltaLock() const {
  QwiSystem* s = child_ ? child_->system() : nullptr;
  // Falls back to the object's own system_ when no child runs or the child's System object is
  // gone.
  return s ? s : system_;
}

void QwiAPLTask::EndChild() {
  QwiChildTask* child = child_;
  if (!child) return;
  // Clearing child_ first makes a second call (a real close, then the destructor) do nothing.
  child_ = nullptr;
  // The child's System object forgets this object first: nothing the
  // child does from here on raises an event here.
  if (QwiSystem* s = child->system()) {
    std::lock_guard guard(s->lock());
    // Cleared under the System object's lock, and only while it still points here, so a link to
    // another object is left alone.
    if (s->representing_object == this) s->representing_object = nullptr;
  }
  // End comes after the unlinking, so nothing the child does while ending raises an event on this
  // object.
  child->End();
}

int QwiAPLTask::Open() {
  // With a child already running, open answers 0 and makes no second child.
  if (child_) return 0;
  const QwiChildTaskMaker& maker = child_task_maker();
  if (!maker) return kNonceError;
  QwiChildTaskRequest request;
  request.parent = task_;
  request.wssize = wssize_;
  request.background = background_;
  request.visible = visible_flag_;
  request.top = top_, request.left = left_, request.height = height_, request.width = width_;
  request.host = internal_to_utf8(host_);
  request.port = port_;
  // Starts as kFileIoError, so a maker that fails without setting it still answers a file error; a
  // 0 left in it is mapped to kFileIoError as well.
  int error = kFileIoError;
  bool size_failed = false;
  QwiChildTask* child = maker(request, this, &error, &size_failed);
  if (!child) {
    // A refused size is reset to 0, so the next open asks for the default size instead of the same
    // refused one.
    if (size_failed) wssize_ = 0;
    return error ? error : kFileIoError;
  }
  child_ = child;
  // Afterwards wssize reads the size the child actually got.
  wssize_ = child->size();
  return 0;
}

QwiAPLTask::ChildStatus QwiAPLTask::Status() {
  if (!child_) return kNoChild;
  if (!child_->awaiting_input()) return kChildRunning;
  const int state = child_->ws_state();
  // Bits are tested in this order, so a word with several set takes the first: 0x6002 gives 3,
  // 0x2002 gives 2, 0x0002 gives 4, and 0 gives 1.
  if (state & 0x4000) return kAwaitsValue;
  if (state & 0x2000) return kAwaitsCharacters;
  if (state & 0x0002) return kAwaitsWhileExecuting;
  return kAwaitsLine;
}

void QwiAPLTask::RefreshGeometry() {
  QWidget* w = child_ ? child_->session_window() : nullptr;
  // Without a child, or for a background child, the stored visibility and geometry keep their last
  // set values.
  if (!w) return;
  visible_flag_ = w->isVisible();
  const QRect g = w->geometry();
  top_ = g.y(), left_ = g.x(), height_ = g.height(), width_ = g.width();
}

void QwiAPLTask::ApplyGeometry() {
  // Without a window the values stay stored, and the next open passes them to the maker.
  if (QWidget* w = child_ ? child_->session_window() : nullptr) w->setGeometry(left_, top_, width_, height_);
}

void QwiAPLTask::ShowChild(bool show) {
  // Recorded even without a window, so a later open uses it.
  visible_flag_ = show;
  QWidget* w = child_ ? child_->session_window() : nullptr;
  if (!w) return;
  CheckUserEvent(show ? wi_event::onShow : wi_event::onHide);
  // The callback may have ended the child.
  w = child_ ? child_->session_window() : nullptr;
  if (!w) return;
  w->setVisible(show);
  // Raised and activated only when the window is enabled and actually visible after setVisible.
  if (show && w->isEnabled() && w->isVisible()) {
    w->raise();
    w->activateWindow();
  }
}

int QwiAPLTask::GetProperty(int id, void* result, int size) {
  double ph, pv, oh, ov;
  // GetObjectScale is called twice for two pairs of divisors: the first pair (ph, pv) serves where
  // and extent, the second (oh, ov) serves size.
  GetObjectScale(&ph, &pv, true);
  GetObjectScale(&oh, &ov, false);
  switch (id) {
    case wi_id::wssize:
      // Sizes up to 2147483646 come back as an integer; 2147483647 and above (for example 3e9
      // bytes) come back as a float.
      if (wssize_ < 2147483647.0) return return_integer_scalar(result, static_cast<std::int32_t>(wssize_));
      return return_float_scalar(result, wssize_);
    case wi_id::background: return return_boolean_scalar(result, background_);
    case wi_id::taskid: return return_integer_scalar(result,
        child_ && child_->system() ? child_->system()->task_id() : 0);
    case wi_id::status: return return_integer_scalar(result, Status());
    case wi_id::visible:
      RefreshGeometry();
      return return_boolean_scalar(result, visible_flag_);
    case wi_id::text: return qwi_return_text(result, size, child_ ? child_->session_text() : std::string());
    case wi_id::where: {
      RefreshGeometry();
      const double v[4] = {top_ / pv, left_ / ph, height_ / pv, width_ / ph};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::size:
    case wi_id::extent: {
      RefreshGeometry();
      const double sv = id == wi_id::size ? ov : pv, sh = id == wi_id::size ? oh : ph;
      const double v[2] = {height_ / sv, width_ / sh};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::host:
    case wi_id::port:
      if (!build_profile().wi_apl_host_port) return QwiObj::GetProperty(id, result, size);
      return id == wi_id::host ? qwi_return_text(result, size, host_) : return_integer_scalar(result, port_);
    case wi_id::open: {
      // The class's own open: the object is not marked opened, and no
      // onOpen is raised.
      if (const int rc = Open()) return rc;
      return return_empty_matrix(result);
    }
    case wi_id::show:
    case wi_id::hide:
      ShowChild(id == wi_id::show);
      // Only hide marks property 6 (visible, in the class's list) as set.
      if (id == wi_id::hide) mark_set(6);
      return return_empty_matrix(result);
    case wi_id::execute: return kDomainError;  // execute needs its line
    case wi_id::interrupt:
      if (!child_) return kDomainError;
      child_->Interrupt();
      return return_empty_matrix(result);
    case wi_id::signal:
      if (!child_) return kDomainError;
      // The get form raises onSignal on the child's System object with no value; the set form
      // hands its value to RaiseSignal.
      if (QwiSystem* s = child_->system()) s->CheckUserEvent(wi_event::onSignal);
      return return_empty_matrix(result);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiAPLTask::SetProperty(int id, const void* value) {
  double ph, pv, oh, ov;
  GetObjectScale(&ph, &pv, true);
  GetObjectScale(&oh, &ov, false);
  switch (id) {
    case wi_id::wssize: {
      // The size takes effect only at open, so it cannot change while a child runs.
      if (!value || child_) return kDomainError;
      // The first number of the value (a whole number where the program
      // takes only whole bytes).
      double v[1];
      if (build_profile().wi_apl_wssize_whole) {
        std::int32_t n;
        if (get_indexed_integer(value, &n, 0)) return kDomainError;
        v[0] = n;
      } else if (get_indexed_float(value, &v[0], 0)) {
        return kDomainError;
      }
      // 0 keeps the default (the setting × 1024); any other value below 102400 bytes, negatives
      // included, is raised to it: 50000 gives 102400, 200000 stays.
      wssize_ = v[0] == 0 ? 0 : (v[0] < kSmallestWorkspace ? kSmallestWorkspace : v[0]);
      return 0;
    }
    case wi_id::background: {
      std::int32_t flag;
      // Like wssize, fixed once a child runs, since it only reaches the maker at open.
      if (!value || child_ || get_one_boolean(value, &flag)) return kDomainError;
      background_ = flag;
      return 0;
    }
    case wi_id::visible: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      ShowChild(flag != 0);
      return 0;
    }
    case wi_id::text: {
      // Needs a session window, so a background child refuses the text as well.
      if (!value || !child_ || !child_->session_window()) return kDomainError;
      std::string text;
      if (const int rc = read_raw_text(value, &text)) return rc;
      return child_->set_session_text(text);
    }
    case wi_id::where: {
      std::int32_t px[4] = {0, 0, 0, 0};
      int n = 0;
      if (const int rc = qwi_read_where(value, pv, ph, px, &n)) return rc;
      // The window is read back first, so when only two numbers are given height and width stay
      // the window's current ones.
      RefreshGeometry();
      top_ = px[0], left_ = px[1];
      if (n == 4) height_ = px[2], width_ = px[3];
      ApplyGeometry();
      return 0;
    }
    case wi_id::size:
    case wi_id::extent: {
      const double sv = id == wi_id::size ? ov : pv, sh = id == wi_id::size ? oh : ph;
      std::int32_t height = 0, width = 0;
      if (const int rc = qwi_read_sides(value, sv, sh, &height, &width)) return rc;
      RefreshGeometry();
      // Both sides are always replaced; top and left are kept as just read back.
      height_ = height, width_ = width;
      ApplyGeometry();
      return 0;
    }
    case wi_id::host: {
      if (!build_profile().wi_apl_host_port) return QwiObj::SetProperty(id, value);
      if (!value) return kDomainError;
      std::vector<char> buffer(kHostMax + 1, '\0');
      // At most kHostMax characters are read, into a zero-filled buffer one longer, so host_ is
      // always terminated; the new host is used at the next open and a running child is not moved.
      if (const int rc = get_raw_text(value, buffer.data(), kHostMax)) return rc;
      host_ = buffer.data();
      return 0;
    }
    case wi_id::port: {
      if (!build_profile().wi_apl_host_port) return QwiObj::SetProperty(id, value);
      std::int32_t port;
      if (!value || get_one_integer(value, &port)) return kDomainError;
      port_ = port;
      return 0;
    }
    case wi_id::execute: {
      if (!value || !child_) return kDomainError;
      // kLineMax matches the child's 2048-byte line buffer with its NUL.
      std::vector<char> buffer(kLineMax + 1, '\0');
      if (const int rc = get_raw_text(value, buffer.data(), kLineMax)) return rc;
      return child_->Execute(buffer.data());
    }
    case wi_id::signal: {
      if (!child_) return kDomainError;
      QwiSystem* s = child_->system();
      // Without a System object nothing is raised and 0 is answered.
      return s ? s->RaiseSignal(0, value) : 0;
    }
    case wi_id::open:
    case wi_id::show:
    case wi_id::hide:
    case wi_id::interrupt: {
      // Called with an argument: as without one.
      std::vector<std::uint8_t> area(64);
      return GetProperty(id, area.data(), static_cast<int>(area.size()));
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

// ---- the child's task-boundary steps ----

void qwi_child_ready(QwiSystem* system) {
  // Each event carries the child's System task id, the value the taskid property reads.
  if (system && system->representing_object)
    system->representing_object->CheckUserEvent(wi_event::onReady, system->task_id());
}

// The parent's interpreter reads its queue on its own thread: each value
// goes into its record as the record is queued.

void qwi_child_executing(QwiSystem* system, const std::string& line) {
  QwiObj* object = system ? system->representing_object : nullptr;
  if (!object) return;
  // The line is turned into a value by qwi_text_image inside the callback, that is, while the
  // event's record is being queued.
  object->CheckUserEvent(wi_event::onExecute, system->task_id(), 0, 0, 0,
                         [&](std::vector<std::uint8_t>& value) { value = qwi_text_image(line); });
}

void qwi_child_stopped(QwiSystem* system, const void* message) {
  QwiObj* object = system ? system->representing_object : nullptr;
  if (!object) return;
  // A null message leaves the value untouched, so onError is raised without an error message.
  object->CheckUserEvent(wi_event::onError, system->task_id(), 0, 0, 0, [&](std::vector<std::uint8_t>& copy) {
    // Short of memory the event goes without its value.
    if (message && qwi_copy_value(message, copy)) copy.clear();
  });
}

void qwi_child_closed(QwiSystem* system) {
  if (!system || !system->representing_object) return;
  QwiObj* object = system->representing_object;
  // Unlinked before onClose, so any later step of the child finds no representing object; the cast
  // keeps ChildEnded to APL objects, since representing_object is a plain QwiObj.
  system->representing_object = nullptr;
  object->CheckUserEvent(wi_event::onClose, system->task_id());
  if (auto* apl = dynamic_cast<QwiAPLTask*>(object)) apl->ChildEnded();
}

}  // namespace zema
