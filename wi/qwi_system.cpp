/*
 * The System object of ⎕WI: the top-level object of one task, holding its event queue, the handles
 * the program holds for callback nodes, the saved result of writes and the application-wide
 * properties (clipboard, pointer, tooltips, screen, fonts, keyboard). AddEventToQueue puts
 * nine-word records into a ring of kQueueSize slots under lock_, each record holding one reference
 * to its callback node; Events serves the program's reads of that ring, moving a record into
 * current_ or trading its node reference for a handle. TakeHandle, ClearEventQueue and ReleaseNode
 * give references back, and a node is deleted when its count reaches zero. ForgetObject clears the
 * System's pointers to an object, and OpenPendingWindow opens the one window waiting to be shown.
 */
#include "wi/qwi_system.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "host/array_image.h"
#include "host/build_profile.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/services_channel.h"
#include "host/settings.h"
#include "host/task.h"
#include "host/values.h"
#include "platform/array_clipboard.h"
#include "platform/executable_dates.h"
#include "platform/synchronize.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "wi/display_pacing.h"
#include "wi/property_ids.h"
#include "wi/qwi_socket.h"
#include "wi/qwi_visbase.h"
#include "wi/requests.h"
#include "wi/widget_values.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// The name the System object is made with; the constructor passes it to QwiObj.
constexpr char kSystemName[] = "\xA1";  // #
// Each System takes the next value in its constructor, so the first is task 1, the next task 2;
// the atomic increment keeps the numbers distinct across threads.
std::atomic<std::int32_t> next_task_id{1};

// Whether the application shows tooltips (the System object's
// tooltipenabled; GUI thread). While it is off, a filter on the
// application takes every tooltip request before a widget sees it.
bool tooltips_enabled = true;

// The pointer number the application's pointer was last written as (0:
// none of its own; GUI thread). Two numbers may share one cursor shape (11
// and 34 are both the wait cursor), so the shape alone cannot tell which
// was written: while the shape written is still the application's, the
// number is read back as written.
int written_pointer = 0;
// The cursor shape set together with written_pointer; the pointer read compares it with the
// current override cursor.
Qt::CursorShape written_pointer_shape = Qt::ArrowCursor;

// Returning true swallows a ToolTip event while tooltips_enabled is false; every other event, and
// every tooltip while it is true, passes on.
class ToolTipGate : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip && !tooltips_enabled; }
};

// The gate is made and installed only on the first switch off and then stays; switching on only
// sets the flag, so the gate lets everything through. The QPointer turns null if the gate is
// deleted with qApp, so a later switch off makes a new one. hideText removes a tooltip already on
// screen.
void enable_tooltips(bool on) {
  tooltips_enabled = on;
  static QPointer<ToolTipGate> gate;
  if (!on) {
    if (!gate && qApp) {
      gate = new ToolTipGate;
      gate->setParent(qApp);
      qApp->installEventFilter(gate);
    }
    QToolTip::hideText();
  }
}

// An integer or boolean matrix.
bool qwi_is_integer_matrix(const void* value) {
  const auto type = ArrayImage(value).type();
  return qwi_rank(value) == 2 && (type == 7 || type == 5);
}

// Maps each byte through fontin; used for the command line, the executable's directory, the action
// and the font names.
std::string system_to_internal(std::string_view host) {
  std::string s(host);
  for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// The text of a character scalar, vector or one-row matrix: 0, 16, 12.
int clipboard_text_value(const void* value, std::string* internal) {
  if (!qwi_is_character(value)) return kDomainError;
  const int rank = qwi_rank(value);
  std::uint32_t rows = 1;
  // Only a matrix has a first axis to read; a scalar or vector counts as one row.
  if (rank == 2) rows = ArrayImage(value).length(0);
  // The rank is checked after the row read, which only happened for rank 2, so a higher rank never
  // reads a length.
  if (rank > 2) return kDomainError;  // not a matrix: no text at all
  if (rows != 1) return kRankError;
  const auto* d = reinterpret_cast<const char*>(ArrayImage(value).data());
  // A vector's or one-row matrix's item count is its character count; a scalar gives one
  // character.
  internal->assign(d, qwi_item_count(value));
  return 0;
}

}  // namespace

// Milliseconds since local midnight. The fraction comes from the same `now` as the seconds, so
// they agree: 13:05:07.250 gives 13*3600000 + 5*60000 + 7*1000 + 250 = 47107250.
std::int32_t qwi_time_of_day() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto us = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  return local.tm_hour * 3600000 + local.tm_min * 60000 + local.tm_sec * 1000 + static_cast<std::int32_t>(us / 1000);
}

// The System points at itself as its system, and event word 1 starts as kQwiNoEvent so that
// reading the current event before any has arrived shows no event. It is marked created and opened
// because open and close are not valid for it.
QwiSystem::QwiSystem(APLTask* task) : QwiObj(task, kSystemName, nullptr), task_id_(next_task_id++) {
  system_ = this;
  class_id_ = qwi_class::System;
  class_name_ = "System";
  current_.words[1] = kQwiNoEvent;
  created_ = true;
  opened_ = true;
}

// Every reference the System holds is given back: the queued records', the handle slots' and the
// callbacks_ list's. A callback's window and object are cleared first, so a node still referenced
// elsewhere no longer points at objects.
QwiSystem::~QwiSystem() {
  std::lock_guard guard(lock_);
  for (int i = 0; i < count_; ++i) ReleaseRecord(queue_[std::size_t((oldest_ + i) % kQueueSize)]);
  count_ = 0;
  for (HandleSlot& h : handles_)
    if (h.node) ReleaseNode(h.node), h.node = nullptr;
  for (QwiCallback* node : callbacks_) {
    node->window = node->object = nullptr;
    ReleaseNode(node);
  }
  callbacks_.clear();
}

// The base class's flags come first and are then overridden, so the System loses delete, open,
// close, new and create and the open, close and destroy events, and gains onSignal and the three
// menu events.
void QwiSystem::ValidAtThisLevel(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  for (int id : {wi_id::classes,    wi_id::version,     wi_id::reset,      wi_id::host,           wi_id::scale,
                 wi_id::color,      wi_id::pointer,     wi_id::text,       wi_id::unicode,        wi_id::picture,
                 wi_id::workarea,   wi_id::size,        wi_id::aquaadjust, wi_id::aplkeyboard,    wi_id::xclasses,
                 wi_id::oleclasses, wi_id::oledoctypes, wi_id::units,      wi_id::action,         wi_id::file,
                 wi_id::directory,  wi_id::bitmap,      wi_id::taskid,     wi_id::tooltipenabled, wi_id::fonts,
                 wi_id::contents,   wi_id::printers,    wi_id::signal})
    flags.properties[std::size_t(id)] = 1;
  for (int id : {wi_id::delete_, wi_id::open, wi_id::close, wi_id::new_, wi_id::create})
    flags.properties[std::size_t(id)] = 0;
  for (int ev : {wi_event::onOpen, wi_event::onClose, wi_event::onDestroy}) flags.events[std::size_t(ev)] = 0;
  for (int ev : {wi_event::onSignal, wi_event::onAboutMenu, wi_event::onPreferencesMenu, wi_event::onQuitMenu})
    flags.events[std::size_t(ev)] = 1;
}

// The System has no class between it and QwiObj, so its class flags are its own level's.
void QwiSystem::ValidForClass(QwiValidFlags& flags) { ValidAtThisLevel(flags); }

// ---- the queue ----

void QwiSystem::ReleaseNode(QwiCallback* node) {
  std::lock_guard guard(lock_);
  // Each holder counts one reference: a queued record, a handle slot or the callbacks_ list. The
  // last release deletes the node.
  if (--node->refs == 0) delete node;
}

// Queue slots are reused, so shrink_to_fit hands back the attached bytes' storage rather than
// keeping it in the slot.
void QwiSystem::ReleaseRecord(QwiEvent& record) {
  if (record.node) ReleaseNode(record.node);
  record.node = nullptr;
  record.attached.clear();
  record.attached.shrink_to_fit();
}

// The pointer position is read before taking the lock: on the GUI thread from the recent position,
// elsewhere from task_pointer_. `node` must not be null, since the record takes a reference on it.
void QwiSystem::AddEventToQueue(int event, std::int32_t tie, std::int32_t a1, std::int32_t a2, std::int32_t a3,
                                std::int32_t a4, QwiCallback* node, std::vector<std::uint8_t> attached) {
  QPoint pointer;
  if (on_gui_thread()) pointer = recent_pointer_position();
  else pointer = task_pointer_;
  const std::int32_t time = qwi_time_of_day();
  std::lock_guard guard(lock_);
  // The slot after the newest record. When the ring is full (count_ == kQueueSize) this is
  // oldest_'s slot, so the new record replaces the oldest one.
  const int slot = (oldest_ + count_) % kQueueSize;
  // On overflow the oldest record is released and oldest_ moves on, so the count stays at
  // kQueueSize and the newest event is kept.
  if (++count_ > kQueueSize) {
    ReleaseRecord(queue_[std::size_t(slot)]);
    --count_;
    oldest_ = (oldest_ + 1) % kQueueSize;
  }
  QwiEvent& r = queue_[std::size_t(slot)];
  // The nine words of every record: tie, event, time of day in ms, pointer y, pointer x, then four
  // event arguments.
  r.words = {tie, event, time, pointer.y(), pointer.x(), a1, a2, a3, a4};
  r.node = node;
  ++node->refs;
  r.attached = std::move(attached);
}

int QwiSystem::QueuedCount() {
  std::lock_guard guard(lock_);
  return count_;
}

// Empties the queue and revokes every handle: bumping a held slot's generation means numbers
// handed out before no longer match. The current event, the kept events and the current, pending
// and modal window pointers are cleared as well.
void QwiSystem::ClearEventQueue() {
  std::lock_guard guard(lock_);
  for (int i = 0; i < count_; ++i) ReleaseRecord(queue_[std::size_t((oldest_ + i) % kQueueSize)]);
  count_ = 0;
  oldest_ = 0;
  for (HandleSlot& h : handles_) {
    if (h.node) {
      ReleaseNode(h.node);
      h.node = nullptr;
      ++h.generation;
    }
  }
  free_handles_.clear();
  // Every slot is free again; NewHandle reserved room for all of them, so these pushes need no
  // growth.
  for (std::uint32_t i = 0; i < handles_.size(); ++i) free_handles_.push_back(i);
  ReleaseRecord(current_);
  kept_.clear();
  current_.words = {};
  current_.words[1] = kQwiNoEvent;
  current_window_ = current_object_ = pending_window_ = modal_window_ = nullptr;
}

// Called as an object goes: every pointer the System keeps to it, kept events' included, becomes
// null. Queued records reach objects through their nodes and are not changed here.
void QwiSystem::ForgetObject(QwiObj* object) {
  std::lock_guard guard(lock_);
  if (current_object_ == object) current_object_ = nullptr;
  if (current_window_ == object) current_window_ = nullptr;
  if (pending_window_ == object) pending_window_ = nullptr;
  if (modal_window_ == object) modal_window_ = nullptr;
  if (representing_object == object) representing_object = nullptr;
  for (KeptEvent& k : kept_) {
    if (k.object == object) k.object = nullptr;
    if (k.window == object) k.window = nullptr;
  }
}

// ---- handles: small numbers for callback nodes held by the program ----

std::int32_t QwiSystem::NewHandle(QwiCallback* node) {
  // A free slot is reused last-in first-out; a new slot is added only below kMaxHandles, and past
  // that the answer is 0, which is never a valid handle.
  std::uint32_t index;
  if (!free_handles_.empty()) {
    index = free_handles_.back();
    free_handles_.pop_back();
  } else {
    if (handles_.size() >= kMaxHandles) return 0;
    handles_.push_back({});
    // Room for every slot to come back, so that giving one back never fails.
    free_handles_.reserve(handles_.size());
    index = static_cast<std::uint32_t>(handles_.size() - 1);
  }
  handles_[index].node = node;
  // Bits 16–30 hold the slot's generation (15 bits) and the low 16 bits hold index + 1, so a
  // handle is always positive and never 0: index 2 at generation 5 gives (5 << 16) | 3 = 327683.
  return static_cast<std::int32_t>((std::uint32_t(handles_[index].generation & 0x7FFF) << 16) | (index + 1));
}

// Decodes as NewHandle encodes: 327683 gives index 2 and generation 5. A handle whose slot is
// empty or whose generation differs gives null. The node comes back with the slot's reference, now
// the caller's to release.
QwiCallback* QwiSystem::TakeHandle(std::int32_t handle) {
  if (handle <= 0) return nullptr;
  const std::uint32_t index = (std::uint32_t(handle) & 0xFFFF) - 1;
  const std::uint32_t generation = std::uint32_t(handle) >> 16;
  if (index >= handles_.size()) return nullptr;
  HandleSlot& h = handles_[index];
  if (!h.node || (h.generation & 0x7FFF) != generation) return nullptr;
  QwiCallback* node = h.node;
  h.node = nullptr;
  // The new generation makes this number unusable from now on, even after the slot is given out
  // again.
  ++h.generation;
  if (h.generation == 0) h.generation = 1;
  free_handles_.push_back(index);
  return node;
}

// ---- the event channel ----

bool QwiSystem::AttentionPending() {
  // The front end is asked to update the attention state first; an attention counts only while
  // attention is enabled.
  if (!task_) return false;
  task_->CheckFrontEndAttention();
  return task_->attnEnabled && (task_->attnPending || task_->attnHeld);
}

// A window waiting to be opened is opened before any event read; a memory failure while reading
// becomes kFileIoError.
int QwiSystem::r1000_events(int subcode, int argument, void* result, int size) {
  try {
    if (task_) open_pending_window(*task_);
    return Events(subcode, argument, result, size);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int QwiSystem::Events(int subcode, int argument, void* result, int size) {
  switch (subcode) {
    // All queued records as an n×9 integer matrix, oldest first. The queue is emptied only after
    // the reply is made; its node references are released and no handles are given out.
    case kAllEvents: {
      std::lock_guard guard(lock_);
      std::vector<std::int32_t> words;
      try {
        words.reserve(std::size_t(count_) * 9);
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      for (int i = 0; i < count_; ++i) {
        const QwiEvent& r = queue_[std::size_t((oldest_ + i) % kQueueSize)];
        words.insert(words.end(), r.words.begin(), r.words.end());
      }
      const int rc = qwi_return_integer_matrix(result, size, count_, 9, words.data());
      if (rc) return rc;  // the queue stays as it was
      for (int i = 0; i < count_; ++i) ReleaseRecord(queue_[std::size_t((oldest_ + i) % kQueueSize)]);
      count_ = 0;
      oldest_ = 0;
      return 0;
    }
    case kNextRecordIfAny:
    case kWaitForRecord: {
      // With nothing queued, the no-wait form answers an empty vector at once; the waiting form
      // polls every 100 ms until a record arrives, an attention is found or a quit is pending.
      if (subcode == kNextRecordIfAny && QueuedCount() == 0) return return_empty_vector(result);
      if (size < 56) return kWsFull;
      // An attention refuses before a record is taken, whether or not one
      // is queued, so that no event is lost to the interrupted line.
      for (;;) {
        if (AttentionPending()) return kInterrupt;
        if (QueuedCount() != 0) break;
        // A quit ends the wait as an attention does; the task then ends.
        if (task_ && task_->QuitPending()) return kInterrupt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::lock_guard guard(lock_);
      QwiEvent& r = queue_[std::size_t(oldest_)];
      std::int32_t items[10];
      std::memcpy(items, r.words.data(), sizeof(std::int32_t) * 9);
      // The reply is ten integers: the record's nine words and a handle standing for its callback
      // node.
      items[9] = NewHandle(r.node);
      if (items[9] == 0) return kFileIoError;  // every handle is held: the record stays
      // The reply first: a record is taken only once its reply is made.
      if (const int rc = qwi_return_integers(result, std::max(size, 57), items, 10)) {  // 56 bytes fill the area
        TakeHandle(items[9]);  // the record keeps its reference
        return rc;
      }
      // The handle slot now holds the reference, so the record must not release the node as well.
      r.node = nullptr;  // its reference went with the handle
      ReleaseRecord(r);
      oldest_ = (oldest_ + 1) % kQueueSize;
      --count_;
      return 0;
    }
    // The argument is a handle from a record read. It is checked as TakeHandle checks it, but
    // without taking it, so a reply that does not fit leaves the handle usable; once the node's
    // text is returned, the handle is taken and its reference released.
    case kHandleExpression: {
      std::lock_guard guard(lock_);
      if (argument == 0) return kDomainError;
      const std::uint32_t index = (std::uint32_t(argument) & 0xFFFF) - 1;
      if (argument < 0 || index >= handles_.size() || !handles_[index].node ||
          (handles_[index].generation & 0x7FFF) != (std::uint32_t(argument) >> 16))
        return kDomainError;
      const int rc = qwi_return_text(result, size, handles_[index].node->text);
      if (rc) return rc;  // the handle stays live for another try
      ReleaseNode(TakeHandle(argument));
      return 0;
    }
    // Output is flushed and the Sockets are polled first, so events they raise are in the queue
    // for this read.
    case kNextEvent: {
      if (task_) task_->FlushOutput();
      check_socket_events(this);
      bool empty;
      {
        std::lock_guard guard(lock_);
        empty = count_ == 0;
      }
      if (empty || AttentionPending()) {
        // A nonzero argument pauses 100 ms before the empty answer, so a program that loops on
        // this read does not spin.
        if (argument != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return return_empty_vector(result);
      }
      std::lock_guard guard(lock_);
      QwiEvent& r = queue_[std::size_t(oldest_)];
      const int rc = qwi_return_text(result, size, r.node ? r.node->text : std::string());
      if (rc) return rc;  // the record stays queued
      // The record becomes the current event: its words, attached bytes, window and object move
      // into current_. Its node reference is released, since current_ holds none.
      ReleaseRecord(current_);
      current_.words = r.words;
      current_.attached = std::move(r.attached);
      current_window_ = r.node ? r.node->window : nullptr;
      current_object_ = r.node ? r.node->object : nullptr;
      ReleaseRecord(r);
      oldest_ = (oldest_ + 1) % kQueueSize;
      --count_;
      return 0;
    }
    // The current event's nine words; before any event, word 1 is kQwiNoEvent.
    case kCurrentEvent: {
      if (size < 52) return kWsFull;
      std::lock_guard guard(lock_);
      return qwi_return_integers(result, std::max(size, 53), current_.words.data(), 9);  // 52 bytes fill it
    }
    case kEventArgument: {
      std::lock_guard guard(lock_);
      // An event with nothing attached reads as empty text.
      if (current_.attached.empty()) return qwi_return_text(result, size, "");
      return qwi_return_copy(result, size, current_.attached, nullptr);
    }
    case kEventName: {
      if (!build_profile().wi_event_name_subcode) return kNonceError;
      std::lock_guard guard(lock_);
      if (!current_object_) return qwi_return_text(result, size, "");
      return current_object_->EventToString(current_.words[1], result, size);
    }
    // Pushes a copy of the current event onto the kept stack and answers its 1-based depth: a
    // third keep answers 3.
    case kKeepCurrentEvent: {
      std::lock_guard guard(lock_);
      KeptEvent k;
      k.event.words = current_.words;
      k.event.attached = current_.attached;
      k.window = current_window_;
      k.object = current_object_;
      kept_.push_back(std::move(k));
      return return_integer_scalar(result, static_cast<std::int32_t>(kept_.size()));
    }
    // Restores the kept event numbered by the argument and drops it and every event kept after it;
    // 0 drops them all. With three kept and argument 2, current becomes kept[1] and one kept event
    // is left.
    case kRestoreCurrentEvent: {
      std::lock_guard guard(lock_);
      if (argument < 0 || std::size_t(argument) > kept_.size()) return kDomainError;
      if (argument > 0) {
        KeptEvent& k = kept_[std::size_t(argument - 1)];
        ReleaseRecord(current_);
        current_.words = k.event.words;
        current_.attached = std::move(k.event.attached);
        current_window_ = k.window;
        current_object_ = k.object;
        kept_.resize(std::size_t(argument - 1));
      } else {
        kept_.clear();
      }
      return return_empty_vector(result);
    }
    default: return kNonceError;
  }
}

// The full name of the current event's object, or empty text when there is none; at least 392
// bytes of result area are needed.
int QwiSystem::qwself_read(void* result, int size) {
  if (size < 392) return kWsFull;
  try {
    std::lock_guard guard(lock_);
    return qwi_return_text(result, size, current_object_ ? current_object_->FullName() : std::string());
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int QwiSystem::check_visible_window(const char* name, void* result, int size) {
  if (task_) open_pending_window(*task_);
  bool visible = false;
  // The lookup runs inside synchronize; its answer comes out through the captured flag. A missing
  // name is looked up as empty text.
  synchronize([&] {
    const QwiObj* o = FindChild(name ? name : "");
    visible = o && o->opened() && o->visible();
  });
  return return_boolean_scalar(result, visible ? 1 : 0);
}

// Only one window waits at a time; set_pending_window replaces any waiting one.
bool QwiSystem::HasPendingWindow() {
  std::lock_guard guard(lock_);
  return pending_window_ != nullptr;
}

void QwiSystem::set_pending_window(QwiObj* w) {
  std::lock_guard guard(lock_);
  pending_window_ = w;
}

// The window is taken and cleared under the lock, but opened outside it, since opening raises
// onOpen and shows the control. It is marked opened before the event is raised, and shown only
// when it is visible.
void QwiSystem::OpenPendingWindow() {
  QwiObj* w;
  {
    std::lock_guard guard(lock_);
    w = pending_window_;
    pending_window_ = nullptr;
  }
  if (!w) return;
  w->opened_ = true;
  w->CheckUserEvent(wi_event::onOpen);
  if (w->visible_) {
    w->ShowControl(true);
    w->FormShown();
  }
}

// ---- saved result ----

void* QwiSystem::SetQwiResult(int size) {
  std::lock_guard guard(lock_);
  try {
    saved_result_.assign(std::size_t(std::max(size, 20)), 0);
  } catch (const std::bad_alloc&) {
    has_saved_result_ = false;
    return nullptr;
  }
  has_saved_result_ = true;
  return_empty_matrix(saved_result_.data());
  return saved_result_.data();
}

// The saved value must be strictly smaller than the area: 40 bytes saved and 40 offered give
// kWsFull with *needed = 40. A copied value is discarded, so it is taken once; with none saved,
// the answer is an empty matrix.
int QwiSystem::TakeQwiResult(void* area, int size, std::uint32_t* needed) {
  std::lock_guard guard(lock_);
  if (!has_saved_result_) return return_empty_matrix(area);
  const std::uint32_t n = qwi_value_size(saved_result_.data());
  if (n >= std::uint32_t(size)) {
    *needed = n;
    return kWsFull;
  }
  std::memcpy(area, saved_result_.data(), n);
  DiscardQwiResult();
  return 0;
}

void QwiSystem::DiscardQwiResult() {
  std::lock_guard guard(lock_);
  saved_result_.clear();
  saved_result_.shrink_to_fit();
  has_saved_result_ = false;
}

// ---- ties ----

std::int32_t QwiSystem::FreeWindowNumber() const {
  // The walk starts at the System object itself: a tie a program gave it is
  // taken like any other object's.
  std::vector<std::int32_t> used{tie_, window_number_};
  // A depth-first walk of every descendant, collecting each tie and window number.
  std::vector<const QwiObj*> todo(children_.begin(), children_.end());
  while (!todo.empty()) {
    const QwiObj* o = todo.back();
    todo.pop_back();
    used.push_back(o->tie());
    used.push_back(o->window_number());
    todo.insert(todo.end(), o->children().begin(), o->children().end());
  }
  // The smallest number from 10 up that nothing uses: with 10, 11 and 13 in use, 12.
  std::int32_t n = 10;
  while (std::find(used.begin(), used.end(), n) != used.end()) ++n;
  return n;
}

// ---- properties ----

void QwiSystem::Reset() {
  // Children are deleted first, then the queue and handles are cleared, then the System's own
  // properties go back to their start values.
  DeleteYourself();
  ClearEventQueue();
  tie_ = 0;
  data_.reset();
  scale_ = 1;
  foreground_ = background_ = kQwiColourParent;
  aquaadjust_ = false;
  set_flags_.fill(false);
}

int QwiSystem::GetProperty(int id, void* result, int size) {
  // Screen sizes are given in the System's scale: a screen 1080 pixels high at px_v 2 reads as
  // 540.
  double px_h = 1, px_v = 1;
  GetObjectScale(&px_h, &px_v, false);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screen_size = screen ? screen->size() : QSize(0, 0);
  switch (id) {
    case wi_id::text: {
      const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
      if (!mime || !mime->hasText()) return qwi_return_text(result, size, "");
      // A CR LF pair is one line end; LF is the font's line end, read as the
      // internal CR.
      const std::string text = unicode_to_font_text(mime->text());
      std::string internal;
      for (std::size_t i = 0; i < text.size(); ++i) {
        // The CR of a CR LF pair is dropped and its LF is mapped by fontin: "a\r\nb" reads as 'a',
        // fontin('\n'), 'b'.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        internal += static_cast<char>(fontin(static_cast<unsigned char>(text[i])));
      }
      return qwi_return_text(result, size, internal);
    }
    case wi_id::size: {
      const double v[2] = {screen_size.height() / px_v, screen_size.width() / px_h};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::file: {
      std::string args;
      // The command-line arguments after the program's own, joined with single spaces.
      const QStringList list = QCoreApplication::arguments();
      for (qsizetype i = 1; i < list.size(); ++i) {
        if (i > 1) args += ' ';
        args += unicode_to_font_text(list[i]);
      }
      return qwi_return_text(result, size, system_to_internal(args));
    }
    case wi_id::directory: return qwi_return_text(result, size, system_to_internal(get_executable_directory()));
    case wi_id::action: return qwi_return_text(result, size, system_to_internal("open"));
    case wi_id::picture: return kNonceError;
    case wi_id::version: {
      const std::int32_t* v = version();
      // The first word combines three version numbers as digits: 1, 2, 3 gives 123.
      const std::int32_t words[5] = {v[0] * 100 + v[1] * 10 + v[2], 2, 0, 0, 0};
      return qwi_return_integers(result, size, words, 5);
    }
    case wi_id::pointer: {
      const QCursor* c = QGuiApplication::overrideCursor();
      // With no override cursor the application has no pointer of its own, read as 0.
      if (!c) return return_integer_scalar(result, 0);
      if (written_pointer && c->shape() == written_pointer_shape) return return_integer_scalar(result, written_pointer);
      return return_integer_scalar(result, QwiVisbase::PointerNumber(c->shape()));
    }
    case wi_id::workarea: {
      const double v[4] = {0, 0, screen_size.height() / px_v, screen_size.width() / px_h};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::xclasses:
    case wi_id::oleclasses:
    case wi_id::oledoctypes: {
      // The same fixed 20-byte value answers all three properties.
      std::uint8_t image[20] = {};
      const std::uint32_t n = 20;
      std::memcpy(image + 4, &n, 4);
      image[8] = 11;
      image[10] = 8;
      const std::uint32_t cols = 4;
      std::memcpy(image + 16, &cols, 4);
      std::memcpy(result, image, 20);
      return 0;
    }
    case wi_id::printers: return qwi_return_name_list(result, size, {});
    case wi_id::fonts: {
      std::vector<std::string> names;
      for (const QString& f : QFontDatabase::families()) names.push_back(system_to_internal(unicode_to_font_text(f)));
      return qwi_return_name_list(result, size, names);
    }
    case wi_id::taskid: return return_integer_scalar(result, task_id_);
    case wi_id::unicode: {
      const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
      if (!mime || !mime->hasText()) return return_empty_vector(result);
      const QString text = mime->text();
      // The size is checked against four bytes per UTF-16 unit plus room for the header.
      if (16 + 4 * std::size_t(text.size()) + 100 > std::size_t(std::max(size, 0))) return kWsFull;
      std::vector<std::int32_t> units;
      // One integer per UTF-16 unit, so a character outside the basic plane reads as two.
      for (QChar c : text) units.push_back(c.unicode());
      return qwi_return_integers(result, size, units.data(), static_cast<int>(units.size()));
    }
    case wi_id::host: return qwi_return_text(result, size, "");
    case wi_id::tooltipenabled: return return_boolean_scalar(result, tooltips_enabled ? 1 : 0);
    case wi_id::reset:
      // Reading reset performs it.
      Reset();
      return return_empty_matrix(result);
    case wi_id::signal: {
      // Reading signal raises onSignal on the representing object, with this task's number, and
      // answers an empty matrix.
      if (representing_object) representing_object->CheckUserEvent(wi_event::onSignal, task_id_);
      return return_empty_matrix(result);
    }
    case wi_id::close:
    case wi_id::delete_:
    case wi_id::open: return kDomainError;
    case wi_id::bitmap: {
      QImage image = QGuiApplication::clipboard()->image();
      if (image.isNull()) {
        const std::int32_t none[1] = {0};
        // An empty clipboard image reads as a 0×0 integer matrix.
        return qwi_return_integer_matrix(result, size, 0, 0, none);
      }
      return return_apl_data_from_bitmap(result, &image, size);
    }
    case wi_id::aplkeyboard: return return_boolean_scalar(result, pref_flag("apl_keyboard") ? 1 : 0);
    case wi_id::contents: {
      // The clipboard as an array: the private array this program put
      // there, else its text read as tab-separated values; nothing on it
      // reads as `text` does.
      std::vector<std::uint8_t> array;
      char message[256] = "";
      const int rc = get_array_from_clipboard(&array, message);
      if (rc == kValueError) return GetProperty(0, result, size);
      if (rc) return rc;
      std::uint32_t needed = 0;
      const int copied = qwi_return_copy(result, size, array, &needed);
      if (copied == 4 && task_) task_->neededSize = needed;
      return copied;
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiSystem::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::text: {
      std::string internal;
      if (!value) return kDomainError;
      if (const int rc = clipboard_text_value(value, &internal)) return rc;
      // Each carriage return is written as CR LF, the lines between them
      // converted to the host's characters.
      QString host;
      std::string line;
      // The loop runs one step past the end so that the last line is flushed: "ab\rc" becomes
      // "ab", CR LF, "c", and a trailing CR gives a trailing CR LF.
      for (std::size_t i = 0; i <= internal.size(); ++i) {
        if (i < internal.size() && internal[i] != '\r') {
          line += static_cast<char>(fontout(static_cast<unsigned char>(internal[i])));
          continue;
        }
        host += font_text_to_unicode(line);
        if (i < internal.size()) host += QStringLiteral("\r\n");
        line.clear();
      }
      QGuiApplication::clipboard()->clear();
      QGuiApplication::clipboard()->setText(host);
      return 0;
    }
    case wi_id::picture: return kNonceError;
    case wi_id::pointer: {
      std::int32_t number;
      if (!value || get_one_integer(value, &number)) return kDomainError;
      // A number not listed is the default pointer, as 0: no pointer of
      // the application's own.
      Qt::CursorShape shape = Qt::ArrowCursor;
      written_pointer = QwiVisbase::WrittenPointer(number, &shape);
      written_pointer_shape = shape;
      while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
      if (written_pointer) QGuiApplication::setOverrideCursor(QCursor(shape));
      return 0;
    }
    case wi_id::unicode: {
      if (!value) return kDomainError;
      // The clipboard is emptied first: a value refused, characters or
      // numbers, leaves it empty.
      QGuiApplication::clipboard()->clear();
      // A character value is handed to SetProperty with id 0, on the clipboard just emptied.
      if (qwi_is_character(value)) return SetProperty(0, value);
      const int rank = qwi_rank(value);
      std::uint32_t rows = 1;
      if (rank == 2) rows = ArrayImage(value).length(0);
      if (rank > 2 || rows != 1) return kRankError;
      const std::uint32_t n = qwi_item_count(value);
      std::vector<std::int32_t> codes;
      try {
        codes.resize(n);
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      int count = 0;
      // An empty vector reads no integers and puts empty text on the clipboard.
      if (n && get_n_integers(value, codes.data(), static_cast<int>(n), &count)) return kDomainError;
      QString text;
      for (std::uint32_t i = 0; i < n; ++i) {
        // Each code must fit one UTF-16 unit; one out of range leaves the clipboard empty.
        if (codes[i] < 0 || codes[i] > 65535) return kDomainError;
        text += QChar(static_cast<char16_t>(codes[i]));
      }
      QGuiApplication::clipboard()->setText(text);
      return 0;
    }
    case wi_id::tooltipenabled: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      // Any nonzero boolean turns tooltips on.
      enable_tooltips(flag != 0);
      return 0;
    }
    case wi_id::signal: {
      QwiObj* object = representing_object;
      // With no representing object, writing signal does nothing and succeeds.
      return object ? object->RaiseSignal(task_id_, value) : 0;
    }
    case wi_id::opened:
    case wi_id::close: return kDomainError;
    case wi_id::bitmap: {
      // Only an integer or boolean matrix is taken as a bitmap.
      if (!value || !qwi_is_integer_matrix(value)) return kDomainError;
      QImage image;
      if (const int rc = get_bitmap_from_apl_data(&image, value)) return rc;
      QGuiApplication::clipboard()->setImage(image);
      return 0;
    }
    case wi_id::aplkeyboard: {
      // 0 off, 1 on, 2 on with the standard map, 3 on with the unified map.
      static constexpr int kLayouts[4] = {4, 3, 1, 2};
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < 0 || v > 3) return kDomainError;
      // The value indexes kLayouts: 1 sets layout 3. Every shell is then told that the keyboard
      // changed.
      if (Settings* s = live_settings()) s->set_keyboard_layout(kLayouts[v]);
      for (APLShell* shell = first_apl_shell(); shell; shell = shell->next_shell())
        shell->BroadcastMsg(kind_any, msg_keyboard_changed, 0, nullptr);
      return 0;
    }
    case wi_id::contents: {
      // The array whole for this program, its tab-separated text for
      // others (when the text writer takes it).
      if (!build_profile().has_clipboard_arrays || !value) return kDomainError;
      std::vector<std::uint8_t> copy;
      if (qwi_copy_value(value, copy)) return kDomainError;
      std::memset(copy.data(), 0, 4);  // the owner word
      char message[256] = "";
      // Items that need laying out are laid out by the task in its
      // workspace (a local task's; a remote one lays none out, and such an
      // array then has no text).
      if (task_) write_array_to_clipboard(copy.data(), *task_, message);
      else write_array_to_clipboard(copy.data(), nullptr, message);
      // Whatever the text writer said, the array must be there whole.
      const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
      const QByteArray kept = mime ? mime->data(QString::fromLatin1(kArrayMimeType)) : QByteArray();
      // Success only when the clipboard's array data matches the copy byte for byte, the owner
      // word included.
      const bool stored = std::size_t(kept.size()) == copy.size() && std::memcmp(kept.constData(), copy.data(), copy.size()) == 0;
      return stored ? 0 : kDomainError;
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
