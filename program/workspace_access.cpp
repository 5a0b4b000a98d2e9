// The local task's answers to the front end about its workspace: state,
// ⎕PW and ⎕IO, the text of an object for an editor and its storing back,
// and the stop marks of a function. Each runs on the task thread through
// InWorkspace while the interpreter waits for input, on the interpreter's
// own routines (name look-up, arrays, symbol entries).
#include <algorithm>
#include <cstring>
#include <string>

#include "host/charset.h"
#include "host/result_codes.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/class_access.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "interpreter/workspace/workspace.h"
#include "interpreter/session/object_access.h"
#include "program/local_task.h"

namespace zema {

namespace {

// The name in `internal` characters, looked up; a name with blanks around
// it or more than one name is no name here.
NameRef find_name(const std::string& internal, Ws ws) {
  if (internal.empty()) return NameRef{};
  NameRef ref = look_up_name(reinterpret_cast<const std::uint8_t*>(internal.data()),
                             static_cast<std::uint32_t>(internal.size()), ws);
  if (ref.start != 0 || ref.length != internal.size()) ref.kind = NameKind::Invalid;
  return ref;
}

}  // namespace

int LocalTask::GetWSState() {
  int state = 0;
  InWorkspace([&](Ws ws) {
    if (ws) state = rd16(ws, hdr::State);
  });
  return state;
}

int LocalTask::GetQuadPW() {
  int pw = 80;
  InWorkspace([&](Ws ws) {
    if (ws) pw = rdi32(ws, sysvar_value_word(sysvar::PW));
  });
  return pw;
}

std::string LocalTask::GetWSName() {
  if (chartIO_ >= 0 || nameHeld_) return chartWSName_;  // read for a quick chart or a rename being told
  std::string name = "CLEAR WS";
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    // The name as )WSID, a load or a save gave it (the short identity at
    // hdr::Wsid keeps only 11 characters): the part after the last '/',
    // '\\' or ':' (the first character is never taken as one), without
    // ".aws" in any case when longer than that.
    const int n = rd8(ws, hdr::SaveName);
    std::string stored;
    for (int i = 0; i < n; ++i) stored.push_back(static_cast<char>(fontout(rd8(ws, hdr::SaveName + 1 + i))));
    std::size_t from = 0;
    for (std::size_t i = stored.size(); i-- > 1;)
      if (stored[i] == '/' || stored[i] == '\\' || stored[i] == ':') {
        from = i + 1;
        break;
      }
    std::string id = stored.substr(from);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (id.size() > 5 && lower(id[id.size() - 4]) == '.' && lower(id[id.size() - 3]) == 'a' &&
        lower(id[id.size() - 2]) == 'w' && lower(id[id.size() - 1]) == 's')
      id.resize(id.size() - 4);
    name = id;
  });
  return name;
}

void LocalTask::SetQuadPW(int pw) {
  if (pw < 40 || pw > 390 || ignoreWidth_) return;
  // Kept until the task can take it: at once when it waits, else at its
  // next line, its next input request or attention poll.
  pendingPW_ = pw;
  InWorkspace([this](Ws) { ApplyPendingPW(); });
}

void LocalTask::ApplyPendingPW() {
  const int pw = pendingPW_.exchange(-1);
  if (pw < 0 || !wsBase) return;
  // Set as an assignment sets it: also the width a load or a clear gives
  // the session, or the next )LOAD would bring the old one back.
  wr32(wsBase, sysvar_value_word(sysvar::PW), static_cast<std::uint32_t>(pw));
  sup_qpw(static_cast<std::uint16_t>(pw), wsBase);
}

int LocalTask::GetQuadIO() {
  // A quick chart made while the interpreter runs ⎕CHART: the ⎕IO the task
  // read for it (the workspace is busy).
  if (const int chart_io = chartIO_; chart_io >= 0) return chart_io;
  int io = 0;
  InWorkspace([&](Ws ws) {
    if (ws) io = quad_io(ws);
  });
  return io;
}

int LocalTask::GetObject(const std::string& name, std::string* text) {
  text->clear();
  int kind = -1;
  const std::string internal = utf8_to_internal(name);
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    std::string got;
    int date = 0, time = 0;
    const int found = get_object(internal, false, &got, &date, &time, ws);
    if (found == kObjectFunction && got.empty()) {
      kind = 0;  // no value yet: a new function, with no text
      return;
    }
    if (found != kObjectVariable) return;  // functions withheld; members and classes not offered here
    *text = internal_to_utf8(got);
    for (char& c : *text)
      if (c == '\r') c = '\n';
    kind = kObjectVariable;
  });
  return kind;
}

int LocalTask::PutObject(const std::string& name, int kind, const std::string& text) {
  if (kind == 0) return kNonceError;
  if (kind != 1) return kDomainError;
  if (text.empty()) return kLengthError;
  const std::string internal = utf8_to_internal(name);
  const std::string rows = utf8_to_internal(text);
  int code = kFileIoError;
  InWorkspace([&](Ws ws) {
    int result = 0;
    if (ws) code = put_object(internal, kObjectVariable, &result, rows, ws);
  });
  return code;
}

int LocalTask::GetStopLines(const std::string& name, bool* lines, int n) {
  const std::string internal = utf8_to_internal(name);
  int code = kFileIoError;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    std::uint32_t header = 0;
    const std::size_t dot = internal.find('.');
    if (dot != std::string::npos) {
      // Class.method: a method of the class.
      std::uint8_t kind = 0xFF;
      const std::uint8_t* v = class_access::get_named_class_member(std::string_view(internal).substr(0, dot),
                                                                   std::string_view(internal).substr(dot + 1), &kind,
                                                                   false, ws);
      if (!v || !defined_function_type(kind)) {
        code = kDomainError;
        return;
      }
      header = static_cast<std::uint32_t>(v - ws);
    } else {
      const NameRef ref = find_name(internal, ws);
      if (ref.kind != NameKind::Found) {
        code = kFileNotInSystem;
        return;
      }
      header = rd32(ws, ref.entry + sym::Value);
      if (!defined_function_type(ref.type) || header == 0) {
        code = kDomainError;
        return;
      }
    }
    if (rd8(ws, header + fnl::Marks) & fnmark::Locked) {
      code = kFileLocked;
      return;
    }
    for (int i = 0; i < n; ++i) lines[i] = false;
    int i = 1;
    for (std::uint32_t l = rd32(ws, header + fnl::Next); l; l = rd32(ws, l + fnl::Next), ++i) {
      if (i >= n) {
        code = kLengthError;
        return;
      }
      lines[i] = (rd8(ws, l + fnl::Marks) & fnmark::Stop) != 0;
    }
    code = 0;
  });
  return code;
}

}  // namespace zema
