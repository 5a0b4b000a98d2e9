/*
 * Implements the base object of the ⎕WI tree: its name and place among its parent's children, its
 * callbacks, ∆ properties, `data`, colours, font and scale, and the properties and methods every
 * class shares. QwiNew builds an object: it resolves the class and the parent path, calls the
 * registered factory, links and ties the new object, applies its name/value pairs, then queues the
 * events those pairs raised and opens it. Events raised while the pairs are applied are held on
 * the object and queued once it exists. DeleteYourself takes a subtree down, children first, and
 * closes and unlinks each object before freeing it. Subclasses extend GetProperty, SetProperty and
 * ValidForClass and fall back on these.
 */
#include "wi/qwi_obj.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "host/array_image.h"
#include "host/build_profile.h"
#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "wi/display_pacing.h"
#include "wi/image_library.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Names are cut to this many characters at construction; QwiNew refuses longer names with
// kLengthError, and the `name` writer reads at most this many.
constexpr int kObjMaxName = 35;
// The character budget of FullName, dots included.
constexpr int kFullNameRoom = 360;
// The Qt dynamic property that carries the owning QwiObj pointer on a control or part, so that
// from_control can map a widget back to its object.
constexpr char kTagProperty[] = "zemaQwiObject";

// The builders of the classes, by class id.
std::map<int, QwiObj::Factory>& factories() {
  // Filled by RegisterClass and read by QwiNew, both under factories_lock; a function-local static
  // is built on first use, so registration may happen at any time.
  static std::map<int, QwiObj::Factory> table;
  return table;
}
std::mutex& factories_lock() {
  static std::mutex m;
  return m;
}

// 96 dots per inch on both axes when no primary screen exists.
void screen_dpi(double* x, double* y) {
  *x = *y = 96.0;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    *x = s->logicalDotsPerInchX();
    *y = s->logicalDotsPerInchY();
  }
}

// Maps each byte through fontin; used on every name and text this file hands back to APL.
std::string to_internal(std::string_view host) {
  std::string s(host);
  for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// The masked name of a pair's name item: 0, or the host helpers' code.
int pair_name(const void* item, std::string* masked) {
  // A pair's name is read into at most 511 characters before masking.
  char buffer[512];
  if (const int rc = get_raw_text(item, buffer, 511)) return rc;
  *masked = qwi_mask_name(buffer);
  return 0;
}

// The classes that must sit under a Window (PlacementAllowed) and that make QwiNew open a pending
// window first.
bool is_window_class(int id) { return id == qwi_class::Window || id == qwi_class::Dialog || id == qwi_class::Document; }

}  // namespace

// ---- construction ----

QwiObj::QwiObj(APLTask* task, std::string_view name, QwiObj* parent)
    : task_(task), parent_(parent), name_(name.substr(0, kObjMaxName)) {
  // Scale, aquaadjust and the System object are copied from the parent once, at construction;
  // later changes to the parent are not followed.
  if (parent_) {
    system_ = parent_->system_;
    scale_ = parent_->scale_;
    aquaadjust_ = parent_->aquaadjust_;
    // The top-level ancestor (the child of the System object), kept when it
    // is a window with a control.
    const QwiObj* top = this;
    while (top->parent_ && top->parent_->parent_) top = top->parent_;
    // Only a descendant gets a containing window: for a top-level object `top` is the object
    // itself, and the ancestor must be a Window that already has a control.
    if (top != this && top->class_id_ == qwi_class::Window && top->control_)
      containing_window_ = const_cast<QwiObj*>(top);
  }
}

QwiObj::~QwiObj() = default;

// Tags the control so from_control finds this object; QwiNew calls it again after the factory, so
// a control set without tagging is tagged too.
void QwiObj::SetControl(QObject* control) {
  control_ = control;
  if (control_) control_->setProperty(kTagProperty, QVariant::fromValue(static_cast<void*>(this)));
}

// Tags or, with `tag` false, untags an extra widget of this object, so from_control on it answers
// this object or null.
void QwiObj::TagPart(QObject* part, bool tag) {
  if (part) part->setProperty(kTagProperty, tag ? QVariant::fromValue(static_cast<void*>(this)) : QVariant());
}

// An untagged object carries no such property, whose value reads as null.
QwiObj* QwiObj::from_control(const QObject* control) {
  if (!control) return nullptr;
  return static_cast<QwiObj*>(control->property(kTagProperty).value<void*>());
}

// ---- valid lists and names ----

void QwiObj::ValidAtThisLevel(QwiValidFlags& flags) {
  // The properties and methods every class accepts; subclasses add theirs in their own
  // ValidAtThisLevel and may withdraw these.
  for (int id : {wi_id::data, wi_id::name, wi_id::tie, wi_id::children, wi_id::class_, wi_id::properties,
                 wi_id::methods, wi_id::events, wi_id::self, wi_id::opened, wi_id::new_, wi_id::set, wi_id::close,
                 wi_id::delete_, wi_id::open, wi_id::send, wi_id::trigger, wi_id::create})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onClose, wi_event::onSend, wi_event::onOpen, wi_event::onDestroy})
    flags.events[std::size_t(ev)] = 1;
}

void QwiObj::ValidForClass(QwiValidFlags& flags) { ValidAtThisLevel(flags); }

// The base object hooks nothing; classes with toolkit signals override these.
void QwiObj::HookCallback(int) {}
void QwiObj::HookStandardCallbacks() {}

int QwiObj::FindCallBackID(std::string_view masked_name) { return find_callback_id(masked_name); }

int QwiObj::EventToString(int event, void* result, int size) {
  return qwi_return_text(result, size, to_internal(event_name(event)));
}

// The name is ignored here; ApplyPair passes it only for the Browser class, which resolves names
// itself.
int QwiObj::GetNamedProperty(int id, void* result, int size, std::string_view) {
  return GetProperty(id, result, size);
}
int QwiObj::SetNamedProperty(int id, const void* value, std::string_view) { return SetProperty(id, value); }

// Example: a Button "b" under Window "w" gives "w.b": "w" fits (1 ≤ 358), out is "w." with 358
// left, then "w.b." and the final dot is dropped.
std::string QwiObj::FullName() const {
  if (!parent_) return name_;
  std::vector<const QwiObj*> parts;
  // The System object (no parent) is never part of the name, and at most the ten nearest levels
  // are collected.
  for (const QwiObj* o = this; o->parent_ && parts.size() < 10; o = o->parent_) parts.push_back(o);
  std::string out;
  int room = kFullNameRoom;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const std::string& n = (*it)->name_;
    if (static_cast<int>(n.size()) > room - 2) return out;  // the last "." stays
    out += n;
    out += '.';
    room -= static_cast<int>(n.size()) + 1;
  }
  // Reached only after every part was appended, so `out` ends with a dot here.
  out.pop_back();
  return out;
}

QwiObj* QwiObj::FindChild(std::string_view name) const {
  const auto it = child_names_.find(name);
  return it == child_names_.end() ? nullptr : it->second;
}

// try_emplace keeps the first object under a name; QwiNew and the `name` writer refuse a duplicate
// before indexing.
void QwiObj::IndexChild(QwiObj* child) { child_names_.try_emplace(child->name_, child); }

// Erases only an entry that points at this child, so a sibling indexed under the same name keeps
// its entry.
void QwiObj::UnindexChild(QwiObj* child) {
  const auto it = child_names_.find(child->name_);
  if (it != child_names_.end() && it->second == child) child_names_.erase(it);
}

// ---- colours and scale ----

int QwiObj::DecodeColourProperty(const void* value, std::int32_t* foreground, std::int32_t* background) {
  // Stores the new colours (keep-markers leave a side as it was) and answers the effective ones: a
  // side marked as the parent's takes the parent's stored value, or the default when the parent's
  // is also the parent marker; only one level is looked up.
  std::int32_t fg, bg;
  if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
  if (fg != kQwiColourKeep) foreground_ = fg;
  if (bg != kQwiColourKeep) background_ = bg;
  auto resolve = [this](std::int32_t stored, std::int32_t QwiObj::*field) {
    if (stored != kQwiColourParent) return stored;
    if (parent_ && parent_->*field != kQwiColourParent) return parent_->*field;
    return kQwiColourDefault;
  };
  *foreground = resolve(foreground_, &QwiObj::foreground_);
  *background = resolve(background_, &QwiObj::background_);
  return 0;
}

void QwiObj::DeviceDpi(double* x, double* y) const { screen_dpi(x, y); }

// With use_parent, the parent's scale code converts; a Printer converts at its own resolution.
void QwiObj::GetObjectScale(double* horizontal, double* vertical, bool use_parent) const {
  double dx, dy;
  DeviceDpi(&dx, &dy);
  const int code = use_parent && parent_ ? parent_->scale_ : scale_;
  qwi_scale_pixels(code, dx, dy, class_id_ == qwi_class::Printer, horizontal, vertical);
}

// ---- ∆ properties ----

std::vector<QwiObj::Delta>& QwiObj::DeltaList() {
  // A System object that represents another object shares that object's ∆ list, so ∆ properties
  // written on either are the same.
  if (class_id_ == qwi_class::System)
    if (QwiObj* represented_by = static_cast<QwiSystem*>(this)->representing_object) return represented_by->deltas_;
  return deltas_;
}

// On kWsFull the needed size is left on the task, so the caller can retry with room enough.
int QwiObj::GetDeltaProperty(std::string_view masked_name, void* result, int size) {
  std::lock_guard guard(DeltaLock()->lock());
  for (const Delta& d : DeltaList()) {
    if (d.name != masked_name) continue;
    std::uint32_t needed = 0;
    const int rc = qwi_return_copy(result, size, d.value, &needed);
    if (rc == kWsFull && task_) task_->neededSize = needed;
    return rc;
  }
  // A ∆ name never written reads as VALUE ERROR.
  return kValueError;
}

// The value is copied before the lock is taken; values that refer to objects are refused, since
// the copy outlives them.
int QwiObj::SetDeltaProperty(std::string_view masked_name, const void* value) {
  if (!value || qwi_refers_to_object(value)) return kDomainError;
  std::vector<std::uint8_t> copy;
  if (qwi_copy_value(value, copy)) return kFileIoError;
  std::lock_guard guard(DeltaLock()->lock());
  std::vector<Delta>& deltas = DeltaList();
  try {
    for (Delta& d : deltas) {
      if (d.name == masked_name) {
        // An existing name keeps its place; only its value is replaced.
        d.value.swap(copy);
        return 0;
      }
    }
    // New names go in front, so the list, and the ∆ names listed by `properties`, run from newest
    // to oldest.
    deltas.insert(deltas.begin(), Delta{std::string(masked_name), std::move(copy)});
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- callbacks ----

int QwiObj::AddCallback(int event, const void* value) {
  // Callback text must be a character scalar or vector; anything else is DOMAIN ERROR.
  if (!value || !qwi_is_character(value) || qwi_rank(value) > 1) return kDomainError;
  QwiCallback* node;
  try {
    node = new QwiCallback;
    const std::uint32_t n = qwi_item_count(value);
    const auto* d = reinterpret_cast<const char*>(ArrayImage(value).data());
    node->text.assign(d, n);
    node->event = event;
    node->object = this;
    // The node's window is this object for a Window or the System object, else the immediate
    // parent, whatever its class.
    node->window = class_id_ == qwi_class::Window || !parent_ ? this : parent_;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  std::lock_guard guard(system_->lock());
  // An event has at most one callback: the new node replaces any earlier one, and is put in front.
  DeleteCallback(event);
  try {
    callbacks_.insert(callbacks_.begin(), node);
  } catch (const std::bad_alloc&) {
    delete node;
    return kFileIoError;
  }
  return 0;
}

int QwiObj::GetCallback(int event, void* result, int size) {
  std::lock_guard guard(system_->lock());
  for (QwiCallback* node : callbacks_)
    if (node->event == event) return qwi_return_text(result, size, node->text);
  return qwi_return_text(result, size, "");
}

// The node's object and window are cleared before it goes to the System object's ReleaseNode, so
// anything still holding the node no longer reaches this object.
void QwiObj::DeleteCallback(int event) {
  std::lock_guard guard(system_->lock());
  auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [event](QwiCallback* n) { return n->event == event; });
  if (it == callbacks_.end()) return;
  QwiCallback* node = *it;
  callbacks_.erase(it);
  node->window = node->object = nullptr;
  system_->ReleaseNode(node);
}

QwiCallback* QwiObj::FindCallback(int event) {
  std::lock_guard guard(system_->lock());
  for (QwiCallback* node : callbacks_)
    if (node->event == event) return node->text.empty() ? nullptr : node;
  return nullptr;
}

// Answers 1 when nothing is raised (not yet created and not applying pairs, or no callback) and 3
// when the event is held or queued. While pairs are applied the event is held with a reference on
// its node; once created it goes straight to the System object's queue with this object's tie. The
// attached value is built only when a callback exists.
int QwiObj::CheckUserEvent(int event, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                           const Attach& attach) {
  if (!created_ && !applying_pairs_) return 1;
  std::lock_guard guard(system_->lock());
  QwiCallback* node = FindCallback(event);
  if (!node) return 1;
  std::vector<std::uint8_t> value;
  if (attach) attach(value);
  if (!created_) {
    ++node->refs;
    held_events_.push_back({event, a1, a2, a3, a4, node, std::move(value)});
    return 3;
  }
  system_->AddEventToQueue(event, tie_, a1, a2, a3, a4, node, std::move(value));
  return 3;
}

// Queues the held events in the order they were raised, with the current tie, and drops the
// reference each one took on its node.
void QwiObj::QueueHeldEvents() {
  std::lock_guard guard(system_->lock());
  for (HeldEvent& h : held_events_) {
    system_->AddEventToQueue(h.event, tie_, h.a1, h.a2, h.a3, h.a4, h.node, std::move(h.attached));
    system_->ReleaseNode(h.node);
  }
  held_events_.clear();
}

// The value is copied only when an onSignal callback exists; a failed copy still queues the event,
// with an empty value, and answers kFileIoError.
int QwiObj::RaiseSignal(std::int32_t a1, const void* value) {
  // The value goes to the other task with the event.
  if (qwi_refers_to_object(value)) return kDomainError;
  int rc = 0;
  CheckUserEvent(wi_event::onSignal, a1, 0, 0, 0, [&](std::vector<std::uint8_t>& copy) {
    if (value && qwi_copy_value(value, copy)) {
      copy.clear();
      rc = kFileIoError;
    }
  });
  return rc;
}

// Each DeleteCallback removes the front node, so the loop ends once every event has lost its
// callback.
void QwiObj::ReleaseCallbacks() {
  std::lock_guard guard(system_->lock());
  while (!callbacks_.empty()) DeleteCallback(callbacks_.front()->event);
}

// ---- open, close, delete ----

void QwiObj::ShowControl(bool show) {
  if (auto* w = qobject_cast<QWidget*>(control_)) w->setVisible(show);
}

// Opening twice does nothing; onOpen is raised before the control is shown, and a pending window
// that opens itself is no longer pending.
void QwiObj::OpenYourself() {
  if (opened_) return;
  opened_ = true;
  CheckUserEvent(wi_event::onOpen);
  if (show_when_opened_ && visible_) {
    ShowControl(true);
    FormShown();
  }
  if (system_->pending_window() == this) system_->set_pending_window(nullptr);
}

// With `really` false only onClose is raised; the object stays open.
void QwiObj::CloseYourself(bool really) {
  if (!really) {
    CheckUserEvent(wi_event::onClose);
    return;
  }
  if (system_->modal_window() == this) system_->set_modal_window(nullptr);
  opened_ = false;
  if (show_when_opened_) ShowControl(false);
  mark_set(100);
}

void QwiObj::DeleteYourself() {
  const bool root = parent_ == nullptr;
  // Marks this object so that the children deleted below do not call ChildRemoved on it.
  deleting_ = true;
  if (!root) {
    CloseYourself(true);
    CheckUserEvent(wi_event::onDestroy);
  }
  while (!children_.empty()) children_.front()->DeleteYourself();
  ReleaseCallbacks();
  {
    std::lock_guard guard(system_->lock());
    if (!root) {
      parent_->UnindexChild(this);
      auto& siblings = parent_->children_;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // `data` and the System object's record of this object go under the same lock that guards the
    // tree.
    data_.reset();
    system_->ForgetObject(this);
  }
  {
    std::lock_guard guard(DeltaLock()->lock());
    deltas_.clear();
  }
  // The root is the System object: it is emptied of children, callbacks, data and ∆ properties but
  // kept.
  if (root) {
    deleting_ = false;  // the System object survives, emptied
    return;
  }
  if (control_) {
    QObject* c = control_;
    control_ = nullptr;
    // Untagged first, so from_control on a control still alive answers null; a Window's control is
    // freed later by the event loop, any other at once.
    c->setProperty(kTagProperty, QVariant());
    if (class_id_ == qwi_class::Window) c->deleteLater();
    else delete c;
  }
  // The parent is read before `delete this`; no member is touched after it.
  QwiObj* parent = parent_;
  delete this;
  // Skipped while the parent is itself being deleted, since it goes too.
  if (!parent->deleting_) parent->ChildRemoved();
}

// ---- properties ----

int QwiObj::GetFont(void* result, int size) {
  // Only classes that keep a font answer `font`; others are DOMAIN ERROR.
  if (!font_) return kDomainError;
  const QFont& f = *font_;
  double px_h, px_v;
  GetObjectScale(&px_h, &px_v, false);
  // Points and pixels are converted at the object's own device resolution
  // (a Printer's, not the screen's) when the font was given in the other unit.
  double dpi_h, dpi_v;
  DeviceDpi(&dpi_h, &dpi_v);
  const QFontInfo info(f);
  // A size given in one unit is converted to the other at the device's vertical resolution: 12
  // points at 96 dpi give lround(12 × 96 ÷ 72) = 16 pixels, and 16 pixels give 12 points back;
  // with neither set, QFontInfo's resolved size is used.
  const int pixels = f.pixelSize() > 0   ? f.pixelSize()
                     : f.pointSize() > 0 ? static_cast<int>(std::lround(f.pointSizeF() * dpi_v / 72.0))
                                         : info.pixelSize();
  const int points = f.pointSize() > 0   ? f.pointSize()
                     : f.pixelSize() > 0 ? static_cast<int>(std::lround(f.pixelSize() * 72.0 / dpi_v))
                                         : info.pointSize();
  // Scale 3 answers points, scale 5 pixels, any other scale pixels divided by pixels per unit, as
  // a float. The answer is face, size, style and an empty fourth item.
  const QwiItemImage size_item = scale_ == 3   ? qwi_integer_image(points)
                                 : scale_ == 5 ? qwi_integer_image(pixels)
                                               : qwi_float_image(pixels / px_v);
  const QwiItemImage style = qwi_integer_image(font_style_to_long(f.bold(), f.italic(), f.underline(), f.strikeOut()));
  const std::string face = unicode_to_font_text(f.family());
  return qwi_return_nested(result, size, {4}, {qwi_text_image(to_internal(face)), size_item, style, qwi_text_image("")});
}

int QwiObj::SetFont(const void* value) {
  if (!font_ || !value) return kDomainError;
  QFont f = *font_;
  // Reads the face name; the aliases are renamed, and an empty name leaves the face as it was.
  auto set_face = [&f](const void* item) {
    char face[256];
    if (get_translated_text(item, face, 255)) return kDomainError;
    std::string name(face);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "zema mac" || (lower == "zema mac unicode" && build_profile().wi_mac_unicode_font_alias))
      name = "ZEMA Upright";
    if (name.empty()) return 0;
    // The APL face, when not installed, is drawn by the monospaced face the
    // text windows use for APL; the name read back stays the one written.
    if (lower == "zema upright" || lower == "zema mac" || lower == "zema mac unicode")
      f.setFamilies({font_text_to_unicode(name), MRichEdit::AplFontFamily()});
    else
      f.setFamily(font_text_to_unicode(name));
    return 0;
  };
  // Plain text sets the face only; a nested vector of up to four items sets face, size and style,
  // and a fourth item is accepted but not read.
  if (!qwi_is_nested(value)) {
    if (const int rc = set_face(value)) return rc;
  } else {
    if (qwi_rank(value) > 1) return kDomainError;
    const std::uint32_t n = qwi_item_count(value);
    if (n > 4) return kLengthError;
    if (n >= 1)
      if (const int rc = set_face(qwi_nested_item(value, 0))) return rc;
    if (n >= 2) {
      const void* item = qwi_nested_item(value, 1);
      double sizes[1];
      int count = 0;
      // An empty size item (count 0) leaves the size unchanged.
      if (get_n_floats(item, sizes, 1, &count)) return kDomainError;
      if (count == 1) {
        // Sizes are kept within what a font can have before they become
        // integers (a size from APL may be any number, NaN too).
        const auto whole = [](double x) { return x >= 1 ? static_cast<int>(std::min(x, 32767.0)) : 1; };
        if (scale_ == 3) {
          f.setPointSize(whole(sizes[0]));
        } else {
          double px_h, px_v;
          GetObjectScale(&px_h, &px_v, false);
          // With scale 5 the number is pixels; otherwise it is multiplied by pixels per unit, so 8
          // at 2 pixels per unit gives 16 pixels.
          f.setPixelSize(whole(scale_ == 5 ? sizes[0] : sizes[0] * px_v));
        }
      }
    }
    if (n >= 3) {
      std::int32_t style[1];
      int count = 0;
      if (get_n_integers(qwi_nested_item(value, 2), style, 1, &count)) return kDomainError;
      if (count == 1) {
        // Style bits: 1 bold, 2 italic, 4 underline, 16 strikeout; other bits are not read.
        f.setBold(style[0] & 1);
        f.setItalic(style[0] & 2);
        f.setUnderline(style[0] & 4);
        f.setStrikeOut(style[0] & 16);
      }
    }
  }
  // The font is stored and shown only after every item was read, so an error leaves the font as it
  // was.
  font_ = f;
  if (auto* w = qobject_cast<QWidget*>(control_)) w->setFont(f);
  return 0;
}

// Builds an n×2 nested matrix: a row of name and value for each property marked set, then a row of
// event name and text for each callback. Each value is read into a buffer of at least 64 bytes,
// and the first property that fails ends the whole read with its code.
int QwiObj::GetState(void* result, int size) {
  std::vector<QwiItemImage> items;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(std::max(size, 64)));
  int rows = 0;
  for (const QwiNameRow& row : qwi_property_table()) {
    // Methods, unset properties and alias rows (whose name is not the property's own name) are
    // skipped, so each property appears once.
    if (row.id >= kQwiPropertyCount || !is_set(row.id) || property_name(row.id) != row.name) continue;
    const int rc = GetProperty(row.id, area.data(), static_cast<int>(area.size()));
    if (rc) return rc;
    items.push_back(qwi_text_image(to_internal(row.name)));
    items.push_back(qwi_copy_image(area.data()));
    ++rows;
  }
  std::lock_guard guard(system_->lock());
  for (QwiCallback* node : callbacks_) {
    items.push_back(qwi_text_image(to_internal(event_name(node->event))));
    items.push_back(qwi_text_image(node->text));
    ++rows;
  }
  // No rows gives an empty 0×2 matrix.
  if (rows == 0) return qwi_return_nested(result, size, {0, 2}, {});
  return qwi_return_nested(result, size, {static_cast<std::uint32_t>(rows), 2}, items);
}

int QwiObj::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::data: {
      if (!data_) return kValueError;
      std::uint32_t needed = 0;
      const int rc = qwi_return_copy(result, size, *data_, &needed);
      if (rc == kWsFull && task_) task_->neededSize = needed;
      return rc;
    }
    case wi_id::color: return return_integer_pair(result, foreground_, background_);
    case wi_id::name: {
      std::lock_guard guard(system_->lock());
      return qwi_return_text(result, size, name_);
    }
    case wi_id::scale: return return_integer_scalar(result, scale_);
    case wi_id::font: return GetFont(result, size);
    case wi_id::tie: return return_integer_scalar(result, tie_);
    case wi_id::children: {
      std::vector<QwiItemImage> names;
      for (QwiObj* c : children_) names.push_back(qwi_text_image(c->FullName()));
      return qwi_return_nested(result, size, {static_cast<std::uint32_t>(names.size())}, names);
    }
    case wi_id::class_: return qwi_return_text(result, size, to_internal(class_name_));
    case wi_id::units: {
      // The 6×2 answer needs at least 100 bytes of room.
      if (size < 100) return kWsFull;
      double units[12];
      double dx, dy;
      DeviceDpi(&dx, &dy);
      // Row code−1 holds the vertical factor, then the horizontal one: code 1 fills units[0] and
      // units[1].
      for (int code = 1; code <= 6; ++code)
        qwi_scale_pixels(code, dx, dy, class_id_ == qwi_class::Printer, &units[2 * code - 1], &units[2 * code - 2]);
      return qwi_return_float_matrix(result, size, 6, 2, units);
    }
    case wi_id::classes: {
      // `classes` is answered only by the System object.
      if (parent_) return kDomainError;
      std::vector<std::string> names = qwi_list_names(qwi_class_table(), [](int) { return true; });
      for (std::string& n : names) n = to_internal(n);
      return qwi_return_name_list(result, size, names);
    }
    case wi_id::properties:
    case wi_id::methods:
    case wi_id::events: {
      QwiValidFlags flags;
      ValidForClass(flags);
      std::vector<std::string> names;
      if (id == wi_id::events) {
        names = qwi_list_names(qwi_callback_table(), [&](int ev) { return ev < kQwiEventLimit && flags.events[std::size_t(ev)]; });
      } else if (id == wi_id::methods) {
        // Methods are the ids from kQwiPropertyCount up; their names are answered with a capital
        // first letter.
        names = qwi_list_names(qwi_property_table(), [&](int p) { return p >= kQwiPropertyCount && flags.properties[std::size_t(p)]; });
        for (std::string& n : names) n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
      } else {
        // The ∆ placeholder id is left out; the ∆ names themselves follow the listed properties.
        names = qwi_list_names(qwi_property_table(), [&](int p) {
          return p < kQwiPropertyCount && p != kQwiDeltaProperty && flags.properties[std::size_t(p)];
        });
        for (std::string& n : names) n = to_internal(n);
        std::lock_guard guard(DeltaLock()->lock());
        // A ∆ name as the program wrote it, in lower case.
        for (const Delta& d : DeltaList()) {
          std::string n = d.name;
          for (std::size_t i = 1; i < n.size(); ++i)
            if (n[i] >= 'a' && n[i] <= 'z') n[i] = static_cast<char>(static_cast<unsigned char>(n[i]) | 0x80);
          names.push_back(n);
        }
        return qwi_return_name_list(result, size, names);
      }
      for (std::string& n : names) n = to_internal(n);
      return qwi_return_name_list(result, size, names);
    }
    case wi_id::self: {
      std::lock_guard guard(system_->lock());
      return qwi_return_text(result, size, FullName());
    }
    case wi_id::opened: return return_boolean_scalar(result, opened_);
    case wi_id::state: return GetState(result, size);
    case wi_id::aquaadjust: return return_boolean_scalar(result, aquaadjust_);
    case wi_id::click: CheckUserEvent(wi_event::onClick); return return_empty_matrix(result);
    case wi_id::close:
      // onClose is raised first; the object closes now only when no callback was queued (bit 2 of
      // 3 is set when one was).
      if (opened_ && !(CheckUserEvent(wi_event::onClose) & 2)) CloseYourself(true);
      return return_empty_matrix(result);
    case wi_id::delete_:
      // The result is written before DeleteYourself, since the object is freed by it; nothing of
      // it is touched after.
      return_empty_matrix(result);
      DeleteYourself();
      return 0;
    case wi_id::open: OpenYourself(); return return_empty_matrix(result);
    case wi_id::resize: CheckUserEvent(wi_event::onResize); return return_empty_matrix(result);
    case wi_id::send: CheckUserEvent(wi_event::onSend); return return_empty_matrix(result);
    default: return kDomainError;
  }
}

int QwiObj::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::data: {
      if (!value || qwi_refers_to_object(value)) return kDomainError;
      std::vector<std::uint8_t> copy;
      if (qwi_copy_value(value, copy)) return kFileIoError;
      data_ = std::move(copy);
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      // The System object has no parent: a parent marker is stored as the default instead.
      if (value && !parent_) {
        // Without a parent there is nothing to inherit from: −1 means −2.
        if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
        if (fg == kQwiColourParent) fg = kQwiColourDefault;
        if (bg == kQwiColourParent) bg = kQwiColourDefault;
        if (fg != kQwiColourKeep) foreground_ = fg;
        if (bg != kQwiColourKeep) background_ = bg;
        return 0;
      }
      return DecodeColourProperty(value, &fg, &bg);
    }
    case wi_id::name: {
      // The System object cannot be renamed, nor, when the build profile says so, an object whose
      // name starts with "sysobj_".
      if (!parent_ || (build_profile().wi_sysobj_rename_refused && name_.rfind("sysobj_", 0) == 0)) return kDomainError;
      if (!value) return kDomainError;
      char buffer[64];
      const int rc = get_raw_text(value, buffer, kObjMaxName);
      if (rc) return rc;
      // A name by which the object could not be reached again: empty, with
      // a dot (paths split there), or # or ⎕ alone at the top level.
      const std::string_view wanted(buffer);
      if (wanted.empty() || wanted.find('.') != std::string_view::npos) return kDomainError;
      if (parent_ == system_ && (wanted == "\xA1" || wanted == "\x4C")) return kDomainError;
      std::lock_guard guard(system_->lock());
      // A sibling's name: the sibling would hide this object for good.
      if (const QwiObj* other = parent_->FindChild(wanted); other && other != this) return kDomainError;
      parent_->UnindexChild(this);
      std::string old = std::move(name_);
      name_ = buffer;
      // Should indexing run out of memory, the old name and its index entry come back before the
      // exception goes on.
      try {
        parent_->IndexChild(this);
      } catch (const std::bad_alloc&) {
        name_ = std::move(old);
        parent_->IndexChild(this);  // its old entry, given back
        throw;
      }
      return 0;
    }
    case wi_id::scale: {
      std::int32_t code;
      // A scale code from 1 to 6; anything else leaves scale unchanged.
      if (!value || get_one_integer(value, &code) || code < 1 || code > 6) return kDomainError;
      scale_ = code;
      return 0;
    }
    case wi_id::font: return SetFont(value);
    case wi_id::tie: {
      std::int32_t t;
      if (!value || get_one_integer(value, &t)) return kDomainError;
      tie_ = t;
      return 0;
    }
    case wi_id::opened: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      // 1 opens (once only); 0 closes only an open object.
      if (flag) OpenYourself();
      else if (opened_) CloseYourself(true);
      return 0;
    }
    case wi_id::aquaadjust: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      aquaadjust_ = flag;
      return 0;
    }
    case wi_id::close: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      // 1 closes at once; 0 raises onClose and closes only when no callback was queued for it.
      if (opened_) {
        if (flag) CloseYourself(true);
        else if (!(CheckUserEvent(wi_event::onClose) & 2)) CloseYourself(true);
      }
      return 0;
    }
    case wi_id::trigger: {
      if (!value) return kDomainError;
      char buffer[256];
      if (get_raw_text(value, buffer, 255)) return kDomainError;
      // The text names an event; an unknown name is DOMAIN ERROR, and a known event without
      // callback raises nothing.
      const int event = FindCallBackID(qwi_mask_name(buffer));
      if (event == kQwiNoEvent) return kDomainError;
      CheckUserEvent(event);
      return 0;
    }
    default: return kDomainError;
  }
}

// ---- creation ----

void QwiObj::RegisterClass(int class_id, Factory factory) {
  std::lock_guard guard(factories_lock());
  factories()[class_id] = factory;
}

// Rules are tried in order, so an earlier one wins: a Page under a Frame passes by the Frame rule,
// a Series under a Window fails by the Window rule, and a Label under a Button passes by the Label
// list. A Timer or Imagelist goes under any parent with a control.
bool QwiObj::PlacementAllowed(int c, const QwiObj* parent) {
  const int p = parent->class_id_;
  const bool has_control = parent->control_ != nullptr;
  using namespace qwi_class;
  if (is_window_class(c)) return p == Window;
  if (p == Window) return c != Page && c != Series;
  if (c == Timer && has_control) return true;
  if (p == Frame || p == Page) return true;
  if (c == Page) return p == Selector;
  if (c == Menu && p == Menu) return true;
  if (c == Series && p == Chart) return true;
  if (c == Image && p == Picture) return true;
  if (c == Imagelist && has_control) return true;
  if (c == Label) {
    for (int allowed : {Check, Radio, Button, Spinner, Trackbar, Progress, List, Combo, Selector, Frame, Tree, Chart, Page})
      if (p == allowed) return true;
  }
  return false;
}

// Event names are tried first when events are allowed, so a name that is both an event and a
// property sets the callback. A name that is no property is passed to the Browser class by name;
// every other class refuses it. A pair applied without error is marked set, which GetState reads.
int QwiObj::ApplyPair(std::string_view masked_name, const void* value, bool events_allowed) {
  if (events_allowed) {
    const int event = FindCallBackID(masked_name);
    if (event != kQwiNoEvent) {
      if (!value) return kDomainError;
      const int rc = AddCallback(event, value);
      if (rc == 0) HookCallback(event);
      return rc;
    }
  }
  const int id = find_property_id(masked_name);
  if (id == kQwiUnknownProperty && class_id_ != qwi_class::Browser) return kDomainError;
  if (!value) return kDomainError;
  int rc;
  if (id == kQwiDeltaProperty) rc = SetDeltaProperty(masked_name, value);
  else if (class_id_ == qwi_class::Browser) rc = SetNamedProperty(id, value, masked_name);
  else rc = SetProperty(id, value);
  if (rc == 0) mark_set(id);
  return rc;
}

// A nested value is the class name followed by name/value pairs; a simple value is the class name
// alone.
int QwiObj::QwiNew(QwiSystem* system, std::string_view top, std::string_view path, const void* value) {
  if (!value) return kDomainError;
  // 1. The class name.
  const void* class_item = value;
  const bool nested = qwi_is_nested(value);
  std::uint32_t items = 1;
  if (nested) {
    items = qwi_item_count(value);
    if (items == 0) return kDomainError;
    class_item = qwi_nested_item(value, 0);
  }
  char class_buffer[512];
  if (get_translated_text(class_item, class_buffer, 511)) return kDomainError;
  std::string lower(class_buffer);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* row_name = nullptr;
  // The table's own spelling of the class is kept and answered by `class`.
  const int class_id = find_class_id(lower, &row_name);
  if (class_id < 0) return kDomainError;

  // 2–4. The parent.
  QwiObj* top_object = system->FindChild(top);
  QwiObj* parent = system;
  std::string name(top);
  using namespace qwi_class;
  if (path.empty()) {
    // # and ⎕ alone always name the System object, and an empty name names
    // nothing: a top-level object of such a name could never be reached
    // again. So none exists, and a path below such a top name finds no
    // top-level object (88).
    if (top.empty() || top == "\xA1" || top == "\x4C") return kDomainError;
    // A name is kept to 35 characters: a longer one is refused, as writing
    // `name` refuses it, since the object could never be found by it.
    if (name.size() > static_cast<std::size_t>(kObjMaxName)) return kLengthError;
    // A top-level name already in use is DOMAIN ERROR.
    if (top_object) return kDomainError;
    static const int top_classes[] = {Window, Dialog, Document, Menu, Printer, Imagelist, APL, MsgBox, ChooseFont,
                                      ChooseColour, OpenFile, SaveFile, ChooseDir, Image, Getmail, Sendmail,
                                      HTTPClient, Timer, Socket};
    if (std::find(std::begin(top_classes), std::end(top_classes), class_id) == std::end(top_classes)) return kDomainError;
  } else {
    // Example: top "w" with path "f.b" finds w's child "f" as parent and names the new object "b";
    // a path with no dot makes it a child of the top object.
    if (!top_object) return kLogicalUnitNotFound;
    parent = top_object;
    std::string_view rest = path;
    for (;;) {
      const std::size_t dot = rest.find('.');
      if (dot == std::string_view::npos) break;
      parent = parent->FindChild(rest.substr(0, dot));
      if (!parent) return kLogicalUnitNotFound;
      rest.remove_prefix(dot + 1);
    }
    name = std::string(rest);
    if (name.size() > static_cast<std::size_t>(kObjMaxName)) return kLengthError;
    if (name.empty() || parent->FindChild(name)) return kDomainError;  // an empty name reaches nothing
    static const int never_children[] = {System,     Printer,      MsgBox,       OpenFile, SaveFile,
                                         ChooseDir,  ChooseFont,   ChooseColour, OLEContainer, APL,
                                         Socket,     Getmail,      Sendmail,     HTTPClient};
    if (std::find(std::begin(never_children), std::end(never_children), class_id) != std::end(never_children))
      return kDomainError;
    if (!PlacementAllowed(class_id, parent)) return kDomainError;
  }

  Factory factory = nullptr;
  {
    std::lock_guard guard(factories_lock());
    auto it = factories().find(class_id);
    if (it != factories().end()) factory = it->second;
  }
  // A class with no registered factory is NONCE ERROR.
  if (!factory) return kNonceError;
  // An Image needs the image library; a library that cannot be bound is
  // FILE NOT IN SYSTEM, tried again at the next creation.
  if (class_id == Image && initialise_imagemagick() != 0) return kFileNotInSystem;

  // 5. A window still waiting is shown before another is built.
  const bool window = is_window_class(class_id);
  // A window still pending opens before a new window is built, so windows open in creation order.
  if (window) system->OpenPendingWindow();

  // 6–9. Build, link, name, tie, hook.
  QwiObj* object = nullptr;
  // A factory that throws bad_alloc leaves nothing behind; an object not indexed is taken off the
  // children list again before it is freed.
  try {
    object = factory(system->task(), name, parent, class_id);
    if (!object) return kFileIoError;
    std::lock_guard guard(system->lock());
    parent->children_.push_back(object);
    try {
      parent->IndexChild(object);
    } catch (const std::bad_alloc&) {
      parent->children_.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    delete object;
    return kFileIoError;
  }
  object->class_name_ = row_name;
  // A control built on its window's form goes into the window's client
  // area, so that its position counts from below the menu bar.
  if (QWidget* area = parent->ClientArea()) {
    auto* w = qobject_cast<QWidget*>(object->control_);
    if (w && !w->isWindow() && w->parentWidget() == area->parentWidget()) {
      const bool hidden = w->isHidden();
      w->setParent(area);  // hides it
      if (!hidden) w->show();
    }
  }
  // A Window's tie is its free window number and it waits as the pending window; any other object
  // gets the next child tie and no window number.
  if (object->class_id_ == Window) {
    object->tie_ = object->window_number_ = system->FreeWindowNumber();
    system->set_pending_window(object);
  } else {
    object->tie_ = system->NextChildTie();
    object->window_number_ = -1;
  }
  object->HookStandardCallbacks();
  // Tags the control again, in case the factory set it without tagging.
  if (object->control_) object->SetControl(object->control_);

  // 10. The pairs.
  int rc = 0;
  if (nested) {
    object->applying_pairs_ = true;
    // Pairs are items 1 and 2, 3 and 4, and so on; a name left without a value gets null, which
    // ApplyPair refuses, and the first failure stops the pairs.
    for (std::uint32_t i = 1; i < items && rc == 0; i += 2) {
      std::string masked;
      rc = pair_name(qwi_nested_item(value, i), &masked);
      if (rc == 0) rc = object->ApplyPair(masked, i + 1 < items ? qwi_nested_item(value, i + 1) : nullptr, true);
    }
    object->applying_pairs_ = false;
  }
  if (rc != 0) {
    // 12. Nothing of it stays and it is never opened; but what its pairs
    // raised stays queued, and its deletion raises onDestroy after them as
    // any deletion does, for an onDestroy callback among its pairs.
    object->created_ = true;
    // Marked created first, so the held events go to the queue rather than being held again.
    object->QueueHeldEvents();
    object->DeleteYourself();
    return rc;
  }
  // 11. Now it exists. A control that waited to be shown (QwiVisbase::
  // ShowBuilt) is shown now, in one go at its place; given no size, it
  // keeps the one it took when built, as if it had been shown then.
  //   Showing a control in a shown window, Qt looks for the widget under
  // the pointer among all the controls of its holder, so as to give the
  // pointer to the new one if it is that one. Away from the pointer nothing
  // can come of the search, and the holder is passed over in it while the
  // control is shown: a control costs the same however many are there.
  object->created_ = true;
  object->QueueHeldEvents();  // what its pairs raised, before onOpen
  auto* w = qobject_cast<QWidget*>(object->control_);
  QWidget* holder = w && !w->isWindow() ? w->parentWidget() : nullptr;
  // Waiting means built hidden with no explicit show or hide yet, while it should show on opening.
  const bool waiting = holder && object->show_when_opened_ && object->visible_ && w->isHidden() &&
                       !w->testAttribute(Qt::WA_WState_ExplicitShowHide);
  const bool keep_size = waiting && !w->testAttribute(Qt::WA_Resized);
  // The holder is made transparent to the pointer only when the pointer is outside the new
  // control, and only if it was not so already.
  const bool pass_over = waiting && !holder->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                         !QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(recent_pointer_position());
  if (keep_size) w->setAttribute(Qt::WA_Resized);
  if (pass_over) holder->setAttribute(Qt::WA_TransparentForMouseEvents);
  // An object its pairs opened already (`opened 1`) still raises onOpen,
  // so that an onOpen callback given after that pair sees it too.
  if (system->pending_window() != object && class_id != Printer) {
    if (object->opened_) object->CheckUserEvent(wi_event::onOpen);
    else object->OpenYourself();
  }
  // Both attributes set above are cleared again once the control is shown.
  if (pass_over) holder->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  if (keep_size) w->setAttribute(Qt::WA_Resized, false);
  return 0;
}

// Pairs start at item 0 and event names are not accepted. The first failure ends the call with its
// code; pairs before it stay applied, and an odd count leaves the last name without a value, so it
// fails.
int QwiObj::QwiSetMethod(const void* value) {
  if (!value || !qwi_is_nested(value)) return kDomainError;
  const std::uint32_t items = qwi_item_count(value);
  if (items < 2) return kLengthError;
  for (std::uint32_t i = 0; i < items; i += 2) {
    std::string masked;
    if (const int rc = pair_name(qwi_nested_item(value, i), &masked)) return rc;
    const int rc = ApplyPair(masked, i + 1 < items ? qwi_nested_item(value, i + 1) : nullptr, false);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace zema
