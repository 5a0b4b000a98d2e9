/*
 * Runs the interpreter task's ⎕WI get and set requests and two GUI-thread helpers for the pending
 * and modal windows. Each request resolves its object from a top name and a dotted path. Network
 * objects answer plain property reads and writes on the task thread under the System object's
 * lock. Everything else crosses to the GUI thread through synchronize. Results and error codes go
 * back in the task's fields: out-of-memory gives kFileIoError, and any other exception on the GUI
 * side gives kDomainError.
 */
#include "wi/requests.h"

#include <QWidget>

#include <new>
#include <string>

#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "platform/synchronize.h"
#include "wi/display_pacing.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// A request's name as the interpreter holds it (internal characters).
std::string_view name_of(const char* internal) { return internal ? std::string_view(internal) : std::string_view(); }

// Objects of these classes accept a property name that find_property_id does not know
// (kQwiUnknownProperty); for other classes such a name is a domain error.
bool named_property_class(int c) { return c == 47 || c == 48 || c == 49 || c == qwi_class::Browser; }

// The network objects (Socket, Getmail, Sendmail, HTTPClient) answer their
// properties on the task thread, so that a slow server never holds up the
// GUI thread; what changes the tree (new, set, create, delete, a rename),
// ∆ properties and callbacks still cross to it.
bool network_class(int c) { return c >= qwi_class::Socket && c <= qwi_class::HTTPClient; }
bool crosses_to_gui(int id) {
  return id == wi_id::new_ || id == wi_id::set || id == wi_id::create || id == wi_id::delete_ || id == wi_id::name ||
         id == kQwiDeltaProperty || id == kQwiUnknownProperty;
}

// The network object at top / path when the request `id` with the masked
// name runs on the task thread, else null. The tree is read under the
// System object's lock; a network object is top-level and is deleted only
// by this task's own requests, so it outlives the call.
QwiObj* task_thread_object(QwiSystem* system, std::string_view top, std::string_view path, int id,
                           std::string_view masked) {
  if (!system || crosses_to_gui(id)) return nullptr;
  std::lock_guard guard(system->lock());
  QwiObj* object = find_qwi_object(system, top, path);
  // A name that is one of the object's callbacks goes to the GUI thread, where AddCallback and
  // HookCallback run.
  if (!object || !network_class(object->class_id()) || object->FindCallBackID(masked) != kQwiNoEvent) return nullptr;
  return object;
}

}  // namespace

// Walks the dotted path one child at a time: for path "a.b", FindChild("a") under the top object,
// then FindChild("b") under that one. A missing link gives null at once.
QwiObj* find_qwi_object(QwiSystem* system, std::string_view top, std::string_view path) {
  if (!system) return nullptr;
  QwiObj* o;
  // These two top names stand for the System object itself rather than one of its children.
  if (top == "\xA1" || top == "\x4C") {
    if (path.empty()) return system;
    o = system;
  } else {
    o = system->FindChild(top);
    if (!o || path.empty()) return o;
  }
  std::size_t at = 0;
  for (;;) {
    const std::size_t dot = path.find('.', at);
    // With no dot left, a length of npos takes the rest of the path as the last name.
    o = o->FindChild(path.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (!o || dot == std::string_view::npos) return o;
    at = dot + 1;
  }
}

void open_pending_window(APLTask& task) {
  QwiSystem* system = task.system;
  if (!system) return;
  // The pending check is made on the calling thread, so a task with no pending window never waits
  // on the GUI thread.
  if (system->HasPendingWindow()) synchronize([&] { system->OpenPendingWindow(); });
}

// Answers whether the task has a modal window. If it does, that window's form is shown, enabled,
// activated and focused again.
bool bring_back_modal_window(APLTask& task) {
  QwiSystem* system = task.system;
  if (!system) return false;
  bool modal = false;
  synchronize([&] {
    QwiObj* w = system->modal_window();
    if (!w) return;
    modal = true;
    if (auto* widget = qobject_cast<QWidget*>(w->control())) {
      QWidget* form = widget->window();
      form->show();
      form->setEnabled(true);
      form->activateWindow();
      form->setFocus();
    }
  });
  return modal;
}

void qwi_get_property_request(APLTask& task) {
  task.resultTooBig = false;
  task.neededSize = 0;
  QwiSystem* system = task.system;
  // With no property name, the request takes a result the System object is holding. When that
  // result is too big for the buffer, the request reports kWsFull and the size it needs.
  if (!task.propertyName) {
    if (!system) {
      task.guiResult = return_empty_matrix(task.resultBuffer);
      return;
    }
    std::uint32_t needed = 0;
    task.guiResult = system->TakeQwiResult(task.resultBuffer, task.resultSize, &needed);
    if (task.guiResult == kWsFull) {
      task.resultTooBig = true;
      task.neededSize = needed;
    }
    return;
  }
  try {
    const std::string masked = qwi_mask_name(name_of(task.propertyName));
    const std::string_view top = name_of(task.objectTop), path = name_of(task.objectPath);
    // Drops any result held from an earlier request before this one runs.
    if (system) system->DiscardQwiResult();
    const int id = find_property_id(masked);
    task.propertyId = id;
    if (QwiObj* direct = task_thread_object(system, top, path, id, masked)) {
      try {
        task.guiResult = direct->GetProperty(id, task.resultBuffer, task.resultSize);
      } catch (const std::bad_alloc&) {
        task.guiResult = kFileIoError;
      }
      return;
    }
    synchronize([&] {
      note_qwi_request();
      try {
        task.FlushOutput();
        QwiObj* object = find_qwi_object(system, top, path);
        if (object) {
          // A name that is one of the object's events reads its callback instead of a property.
          const int event = object->FindCallBackID(masked);
          if (event != kQwiNoEvent) {
            task.guiResult = object->GetCallback(event, task.resultBuffer, task.resultSize);
            return;
          }
        }
        if (!object) {
          // A missing object still answers delete with an empty matrix and self with empty text;
          // any other name gives kLogicalUnitNotFound.
          if (id == wi_id::delete_) task.guiResult = return_empty_matrix(task.resultBuffer);
          else if (id == wi_id::self) task.guiResult = return_raw_text(task.resultBuffer, "", task.resultSize);
          else task.guiResult = kLogicalUnitNotFound;
          return;
        }
        if (id == kQwiDeltaProperty) {
          task.guiResult = object->GetDeltaProperty(masked, task.resultBuffer, task.resultSize);
        } else if (id == kQwiUnknownProperty && !named_property_class(object->class_id())) {
          task.guiResult = kDomainError;
        } else if (object->class_id() == qwi_class::Browser) {
          // Browser objects get the name itself as well, for their named properties.
          task.guiResult = object->GetNamedProperty(id, task.resultBuffer, task.resultSize, masked);
        } else {
          task.guiResult = object->GetProperty(id, task.resultBuffer, task.resultSize);
        }
      } catch (const std::bad_alloc&) {
        task.guiResult = kFileIoError;
      } catch (...) {
        task.guiResult = kDomainError;
      }
    });
  } catch (const std::bad_alloc&) {
    task.guiResult = kFileIoError;
  }
}

void qwi_set_property_request(APLTask& task) {
  // Reset first, so that a request failing early reports no property and no callback.
  task.propertyId = kQwiUnknownProperty;
  task.callbackId = kQwiNoEvent;
  QwiSystem* system = task.system;
  try {
    const std::string masked = qwi_mask_name(name_of(task.propertyName));
    const std::string_view top = name_of(task.objectTop), path = name_of(task.objectPath);
    if (system) system->DiscardQwiResult();
    const void* value = task.requestValue;
    if (QwiObj* direct = task_thread_object(system, top, path, find_property_id(masked), masked)) {
      const int id = find_property_id(masked);
      task.propertyId = id;
      try {
        task.guiResult = direct->SetProperty(id, value);
        // Only a successful set of a listed property, with an id from 0 to kQwiPropertyCount−1, is
        // recorded with mark_set.
        if (task.guiResult == 0 && id >= 0 && id < kQwiPropertyCount) direct->mark_set(id);
      } catch (const std::bad_alloc&) {
        task.guiResult = kFileIoError;
      }
      return;
    }
    const auto step = [&] {
      note_qwi_request();
      try {
        QwiObj* object = find_qwi_object(system, top, path);
        if (object) task.callbackId = object->FindCallBackID(masked);
        if (task.callbackId != kQwiNoEvent) {
          task.guiResult = object->AddCallback(task.callbackId, value);
          // The event is hooked to the widget only once the callback has been accepted.
          if (task.guiResult == 0) object->HookCallback(task.callbackId);
          return;
        }
        const int id = find_property_id(masked);
        task.propertyId = id;
        if (object && id == kQwiUnknownProperty && !named_property_class(object->class_id())) {
          task.guiResult = kDomainError;
          return;
        }
        if (id == kQwiDeltaProperty) {
          // A ∆ property needs an existing object; without one the request is a domain error.
          task.guiResult = object ? object->SetDeltaProperty(masked, value) : kDomainError;
          return;
        }
        task.FlushOutput();
        // create on an existing object other than System deletes it first, so QwiNew builds it
        // fresh; new leaves an existing object to QwiNew.
        if (id == wi_id::create && object && object != system) {
          object->DeleteYourself();
          object = nullptr;
        }
        if (id == wi_id::new_ || id == wi_id::create) {
          task.guiResult = system ? QwiObj::QwiNew(system, top, path, value) : kLogicalUnitNotFound;
          return;
        }
        if (!object) {
          task.guiResult = kLogicalUnitNotFound;
          return;
        }
        if (id == wi_id::set) {
          task.guiResult = object->QwiSetMethod(value);
          return;
        }
        // Browser objects are given the name as well, as with reads.
        task.guiResult = object->class_id() == qwi_class::Browser ? object->SetNamedProperty(id, value, masked)
                                                                  : object->SetProperty(id, value);
        if (task.guiResult == 0 && id >= 0 && id < kQwiPropertyCount) object->mark_set(id);
      } catch (const std::bad_alloc&) {
        task.guiResult = kFileIoError;
      } catch (...) {
        task.guiResult = kDomainError;
      }
    };
    // A value put on the clipboard may have items the task lays out in its
    // workspace meanwhile; a task that does not hand the step over itself
    // has it handed over here.
    if (!task.RunQwiSetStep(step)) synchronize(step);
  } catch (const std::bad_alloc&) {
    task.guiResult = kFileIoError;
  }
}

}  // namespace zema
