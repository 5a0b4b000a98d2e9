// The server's commands (LinkCommand), served on the remote task's thread.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/native_files.h"
#include "files/wsfiles.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/workspace.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "remote/remote_task.h"

namespace zema {

namespace {

// The session output buffer of a shell holds 513 characters and a NUL: a
// longer text is handed on in pieces of that size.
constexpr std::size_t kOutputPiece = 513;

std::string text_or_empty(const char* t) { return t ? t : ""; }

// The characters of a character array the server sent (a stop's message),
// in row order; empty for none, for a value of another type, or for one
// that does not hold together.
std::string value_characters(const std::uint8_t* v) {
  if (!v) return {};
  std::uint32_t size = 0;
  std::memcpy(&size, v + obj::Size, 4);
  if (!array_image_sound(std::span<const std::uint8_t>(v, size), false) || v[obj::Type] != ET_CHAR) return {};
  std::uint16_t rank4 = 0;
  std::memcpy(&rank4, v + obj::Rank4, 2);
  std::uint64_t count = 1;
  for (std::uint32_t k = 0; k < rank4 / 4u; ++k) {
    std::uint32_t n = 0;
    std::memcpy(&n, v + obj::Shape + 4 * k, 4);
    count *= n;
  }
  const std::uint8_t* data = v + obj::Shape + rank4;
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
}

// The send buffer for a read of `n` bytes: grown for reads up to 64 MB; a
// larger read finds too little room and fails in its answer.
int response_size(int n) { return n <= (64 << 20) ? n + 4096 : 0; }

}  // namespace

// Serves the server's commands on the task thread, one function each: it
// reads the command's parameters from the received packet (which stays as
// it is while the command is served), does the work and answers on the
// link. A file, folder or native-file command that fails keeps the system
// error number for kErrorText.
struct APLTaskRemote::Commands {
  APLTaskRemote& t;
  APLLink& l;

  // ---- answers ----
  void answer_int(int v) { l.AppendPacketData(LINK_INTEGER, &v); }
  void answer_string(const std::string& s) { l.AppendPacketData(LINK_CSTRING, s.c_str()); }
  // A response of `v` alone.
  void answer_only(int v) {
    l.OpenResponse(0);
    answer_int(v);
    l.ReturnOK();
  }
  // A response of `v` and a handle.
  void answer_with_handle(int v, std::uint32_t handle) {
    l.OpenResponse(0);
    answer_int(v);
    l.AppendPacketData(LINK_HANDLE, &handle);
    l.ReturnOK();
  }
  // A response without parameters, sent and closed before the work that
  // follows it.
  void answer_ok_at_once() {
    l.OpenResponse(0);
    l.ReturnOK();
    l.CloseResponse();
  }
  // A result written in place as record 1 after the code (record 0).
  template <class Fill>
  void area_result(Fill&& fill) {
    int room = 0;
    l.OpenResponse(0);
    std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
    const int r = fill(area, room);
    answer_int(r);
    if (r == 0) l.AppendParameterSize(LINK_WSENTRY);
    l.ReturnOK();
  }
  std::string text(int record) { return text_or_empty(l.GetCStringData(record)); }
  // "~" names the file chosen in this session window's file dialogs.
  std::string workspace_path(int record, bool for_writing = false) {
    return expand_file_selector_path(text(record).c_str(), for_writing, &t);
  }
  void keep() { t.keptErrno_ = errno; }

  // ---- the session and its windows ----
  void EndSession();
  void Paths();
  void Keystroke();
  void CurrentLine();
  void ReadInputLine();
  void SessionOutput();
  void QuadCC();
  void CursorAdd();
  void CursorAddress();
  void WorkspaceName();
  void StartEditor();
  void QuickChart();
  void OpenPendingWindow();
  void ErrorColour();
  void SetPFKey();
  void GetPFKey();
  // ---- ⎕WI ----
  // Points the task's request fields at the object, path and property of
  // records 0–2, held in `names` while the request is served.
  // Points the task's ⎕WI request block at `names` (top, path, property)
  // while the answered guard lives; the guard clears the names, the value
  // and the result area however the handler ends, so that nothing there
  // points at what is gone.
  struct QwiAddress {
    APLTaskRemote& t;
    ~QwiAddress();
  };
  [[nodiscard]] QwiAddress AddressQwi(const std::string (&names)[3]);
  void QwiSetProperty();
  void QwiGetProperty();
  void QwiGetPropertyInto();
  void QwiEvents();
  void CheckVisibleWindow();
  void QwiSelf();
  // ---- execution, printing and calls out ----
  void FunctionStopped();
  void QuadHC();
  void ExecuteExternal();
  void ExecuteExternalInto();
  void ExecCmd();
  void QuadLib();
  // ---- stream files ----
  void FileOpen();
  void FileRead();
  void FileWrite();
  void FileSeek();
  void FileClose();
  void FileDelete();
  // ---- workspace files and folders ----
  void WsOpenRead();
  void WsSize();
  void WsDelete();
  void WsOpenWrite();
  void WsDirOpen();
  void WsDirNext();
  void WsDirClose();
  void ErrorText();
  // ---- native files ----
  void NativeCreate();
  void NativeOpen();
  void NativeClose();
  void NativeRemove();
  void NativeSeek();
  void NativeRead();
  void NativeWrite();
  void NativeRename();
  void NativeResize();
  void NativeSetType();
  void NativeReadType();
  void NativeLock();
};

void APLTaskRemote::Serve(int code) {
  Commands c{*this, *link_};
  switch (static_cast<LinkCommand>(code)) {
    case LinkCommand::kEndSession: return c.EndSession();
    case LinkCommand::kPaths: return c.Paths();
    case LinkCommand::kKeystroke: return c.Keystroke();
    case LinkCommand::kCurrentLine: return c.CurrentLine();
    case LinkCommand::kReadInputLine: return c.ReadInputLine();
    case LinkCommand::kSessionOutput: return c.SessionOutput();
    case LinkCommand::kQuadCC: return c.QuadCC();
    case LinkCommand::kCursorAdd: return c.CursorAdd();
    case LinkCommand::kCursorAddress: return c.CursorAddress();
    case LinkCommand::kWorkspaceName: return c.WorkspaceName();
    case LinkCommand::kStartEditor: return c.StartEditor();
    case LinkCommand::kQuickChart: return c.QuickChart();
    case LinkCommand::kOpenPendingWindow: return c.OpenPendingWindow();
    case LinkCommand::kErrorColour: return c.ErrorColour();
    case LinkCommand::kSetPFKey: return c.SetPFKey();
    case LinkCommand::kGetPFKey: return c.GetPFKey();
    case LinkCommand::kQwiSetProperty: return c.QwiSetProperty();
    case LinkCommand::kQwiGetProperty: return c.QwiGetProperty();
    case LinkCommand::kQwiEvents: return c.QwiEvents();
    case LinkCommand::kCheckVisibleWindow: return c.CheckVisibleWindow();
    case LinkCommand::kQwiSelf: return c.QwiSelf();
    case LinkCommand::kFunctionStopped: return c.FunctionStopped();
    case LinkCommand::kQuadHC: return c.QuadHC();
    case LinkCommand::kExecuteExternal: return c.ExecuteExternal();
    case LinkCommand::kExecCmd: return c.ExecCmd();
    case LinkCommand::kFileOpen: return c.FileOpen();
    case LinkCommand::kFileRead: return c.FileRead();
    case LinkCommand::kFileWrite: return c.FileWrite();
    case LinkCommand::kFileSeek: return c.FileSeek();
    case LinkCommand::kFileClose: return c.FileClose();
    case LinkCommand::kFileDelete: return c.FileDelete();
    case LinkCommand::kWsOpenRead: return c.WsOpenRead();
    case LinkCommand::kWsSize: return c.WsSize();
    case LinkCommand::kWsDelete: return c.WsDelete();
    case LinkCommand::kWsOpenWrite: return c.WsOpenWrite();
    case LinkCommand::kWsDirOpen: return c.WsDirOpen();
    case LinkCommand::kWsDirNext: return c.WsDirNext();
    case LinkCommand::kWsDirClose: return c.WsDirClose();
    case LinkCommand::kErrorText: return c.ErrorText();
    case LinkCommand::kQuadLib: return c.QuadLib();
    case LinkCommand::kNativeCreate: return c.NativeCreate();
    case LinkCommand::kNativeOpen: return c.NativeOpen();
    case LinkCommand::kNativeClose: return c.NativeClose();
    case LinkCommand::kNativeRemove: return c.NativeRemove();
    case LinkCommand::kNativeSeek: return c.NativeSeek();
    case LinkCommand::kNativeRead: return c.NativeRead();
    case LinkCommand::kNativeWrite: return c.NativeWrite();
    case LinkCommand::kNativeRename: return c.NativeRename();
    case LinkCommand::kNativeResize: return c.NativeResize();
    case LinkCommand::kNativeSetType: return c.NativeSetType();
    case LinkCommand::kNativeReadType: return c.NativeReadType();
    case LinkCommand::kNativeLock: return c.NativeLock();
    case LinkCommand::kQwiGetPropertyInto: return c.QwiGetPropertyInto();
    case LinkCommand::kExecuteExternalInto: return c.ExecuteExternalInto();
  }
  // No command has this code (the switch names every one).
  link_->OpenResponse(0);
  link_->ReturnError(kNonceError);
}

// ---- the session and its windows ----

void APLTaskRemote::Commands::EndSession() {
  answer_ok_at_once();
  t.sessionOver_ = true;
  if (t.front_.session_ended) t.front_.session_ended();
}

void APLTaskRemote::Commands::Paths() {
  if (l.ReceivedHeader()->wordSize == 8) t.is64BitServer = true;
  l.OpenResponse(0);
  for (const std::string& lib : t.libraries) answer_string(lib);
  answer_string(get_home_path(nullptr));
  answer_string("/");
  answer_string("LINUX");
  l.ReturnOK();
}

void APLTaskRemote::Commands::Keystroke() {
  int key = 3;
  if (t.front_.keystroke) {
    key = t.attnPending ? 3 : t.front_.keystroke();
    t.attnPending = false;
  }
  answer_only(key);
}

void APLTaskRemote::Commands::CurrentLine() {
  std::string line = t.front_.current_line ? t.front_.current_line() : std::string();
  if (line.size() > kCurrentLineMax) line.resize(kCurrentLineMax);
  l.OpenResponse(0);
  answer_string(line);
  l.ReturnOK();
}

void APLTaskRemote::Commands::ReadInputLine() {
  answer_ok_at_once();
  t.ReadInputLineCommand();
}

void APLTaskRemote::Commands::SessionOutput() {
  const std::string out = text(0);
  const bool error = l.GetIntegerData(1) != 0;
  const int pw = t.front_.session_output ? t.pendingPW_.exchange(-1) : (t.pendingPW_ = -1, -1);
  l.OpenResponse(0);
  answer_int(pw);
  l.ReturnOK();
  l.CloseResponse();
  if (t.front_.session_output)
    for (std::size_t at = 0; at < out.size(); at += kOutputPiece)
      t.front_.session_output(out.substr(at, kOutputPiece), error);
}

void APLTaskRemote::Commands::QuadCC() {
  t.requestCode = l.GetIntegerData(0);
  t.guiResult = t.front_.quad_cc ? t.front_.quad_cc(t.requestCode) : 0;
  answer_only(t.guiResult);
}

void APLTaskRemote::Commands::CursorAdd() {
  t.cursorColumn = l.GetIntegerData(0);
  t.cursorLine = l.GetIntegerData(1);
  t.guiResult = t.front_.cursor_add ? t.front_.cursor_add(t.cursorColumn, t.cursorLine) : 0;
  answer_only(t.guiResult);
}

void APLTaskRemote::Commands::CursorAddress() {
  int a[4] = {0, 0, 0, 0};
  if (t.front_.cursor_address) t.front_.cursor_address(a);
  l.OpenResponse(0);
  for (const int v : a) answer_int(v);
  l.ReturnOK();
}

void APLTaskRemote::Commands::WorkspaceName() {
  {
    const std::string name = text(0).substr(0, 259);
    std::lock_guard<std::mutex> lock(t.nameLock_);
    t.wsName_ = name;
  }
  answer_ok_at_once();
  if (t.front_.ws_name_changed) t.front_.ws_name_changed();
}

void APLTaskRemote::Commands::StartEditor() {
  const std::string name = text(0);
  const int kind = l.GetIntegerData(1);
  const int modal = l.GetIntegerData(2);
  t.requestCode = kind;
  answer_ok_at_once();
  t.guiResult = t.front_.start_editor ? t.front_.start_editor(name, kind, modal) : 0;
  const int result = t.guiResult;
  // The editor's result goes back as a request of its own.
  l.OpenRequest(LinkRequest::kEditorResult, 0);
  struct Close {
    APLLink& k;
    ~Close() { k.CloseRequest(); }
  } close{l};
  l.AppendPacketData(LINK_INTEGER, &result);
  l.SendRequest();
}

void APLTaskRemote::Commands::QuickChart() {
  const std::uint8_t* array = l.GetWSEntryData(0);
  const std::uint8_t* left = l.GetWSEntryData(1);
  const std::string caption = text(2);
  t.cachedIO_ = l.GetIntegerData(3);
  t.guiResult = t.front_.quick_chart ? t.front_.quick_chart(array, left, caption) : 0;
  answer_only(t.guiResult);
  t.cachedIO_ = -1;
}

void APLTaskRemote::Commands::OpenPendingWindow() {
  answer_ok_at_once();
  if (t.front_.open_pending_window) t.front_.open_pending_window();
}

void APLTaskRemote::Commands::ErrorColour() {
  t.requestCode = l.GetIntegerData(0);
  if (t.front_.error_colour) t.front_.error_colour(t.requestCode != 0);
  l.OpenResponse(0);
  l.ReturnOK();
}

void APLTaskRemote::Commands::SetPFKey() {
  const int key = l.GetIntegerData(0);
  const std::uint8_t* value = l.GetWSEntryData(1);
  answer_only(value ? set_pf_key(key, value) : kDomainError);
}

void APLTaskRemote::Commands::GetPFKey() {
  const int key = l.GetIntegerData(0);
  area_result([&](std::uint8_t* area, int n) { return get_pf_key(key, area, n); });
}

// ---- ⎕WI ----

APLTaskRemote::Commands::QwiAddress APLTaskRemote::Commands::AddressQwi(const std::string (&names)[3]) {
  t.objectTop = names[0].c_str();
  t.objectPath = names[1].c_str();
  t.propertyName = names[2].c_str();
  return QwiAddress{t};
}

APLTaskRemote::Commands::QwiAddress::~QwiAddress() {
  t.propertyName = "";
  t.objectTop = t.objectPath = nullptr;
  t.requestValue = nullptr;
  t.resultBuffer = nullptr;
}

void APLTaskRemote::Commands::QwiSetProperty() {
  const std::string names[3] = {text(0), text(1), text(2)};
  const QwiAddress addressed = AddressQwi(names);
  t.requestValue = l.GetWSEntryData(3);
  if (t.front_.qwi_set) t.front_.qwi_set(&t);
  else t.guiResult = kLogicalUnitNotFound;
  answer_only(t.guiResult);
}

void APLTaskRemote::Commands::QwiGetProperty() {
  const std::string names[3] = {text(0), text(1), text(2)};
  const QwiAddress addressed = AddressQwi(names);
  // No property at all (a null record, not an empty name) asks for the value that an earlier
  // read found too large and left pending.
  if (!l.GetCStringData(2)) t.propertyName = nullptr;
  t.resultTooBig = false;
  l.OpenResponse(0);
  t.resultBuffer = l.AllocateParameterBuffer(1, &t.resultSize);
  if (t.front_.qwi_get) t.front_.qwi_get(&t);
  else t.guiResult = kLogicalUnitNotFound;
  // Too little room: once more, in a send buffer the value fits.
  if (t.guiResult == kWsFull && t.resultTooBig && t.neededSize < 0x7FFFF000u - 4096) {
    l.OpenResponse(static_cast<int>(t.neededSize + 4096));
    t.resultBuffer = l.AllocateParameterBuffer(1, &t.resultSize);
    if (t.front_.qwi_get) t.front_.qwi_get(&t);
  }
  answer_int(t.guiResult);
  if (t.guiResult == 0) l.AppendParameterSize(LINK_WSENTRY);
  l.ReturnOK();
}

void APLTaskRemote::Commands::QwiGetPropertyInto() {
  const std::string names[3] = {text(0), text(1), text(2)};
  const QwiAddress addressed = AddressQwi(names);
  // No property at all (a null record, not an empty name) asks for the value that an earlier
  // read found too large and left pending.
  if (!l.GetCStringData(2)) t.propertyName = nullptr;
  t.resultTooBig = false;
  const std::uint32_t token = l.GetHandleData(3);
  const int size = l.GetIntegerData(4);
  void* area = size >= 0 ? t.areas_.Find(token, static_cast<std::uint32_t>(size)) : nullptr;
  l.OpenResponse(0);
  if (!area) {
    l.ReturnError(kNonceError);  // not a block this front end handed out
    return;
  }
  t.resultBuffer = area;
  t.resultSize = size;
  if (t.front_.qwi_get) t.front_.qwi_get(&t);
  else t.guiResult = kLogicalUnitNotFound;
  answer_int(t.guiResult);
  l.ReturnOK();
}

void APLTaskRemote::Commands::QwiEvents() {
  const int a = l.GetIntegerData(0), b = l.GetIntegerData(1), c = l.GetIntegerData(2);
  {
    std::lock_guard<std::mutex> lock(t.attnLock_);
    t.awaitingEvent_ = true;
    // Asked to quit (between two waits of the server's ⎕WE): this wait
    // ends at once, as at an attention.
    t.eventAttn_ = t.quitRequested;
    if (t.eventAttn_) {
      t.attnEnabled = true;
      t.attnPending = true;
    }
  }
  // Ends the wait's window for attentions; one that came after the event
  // was taken goes out on the answer (the link flags a response built
  // while an attention is sent).
  auto end_wait = [&](int rc) {
    bool forward = false;
    {
      std::lock_guard<std::mutex> lock(t.attnLock_);
      t.awaitingEvent_ = false;
      if (t.eventAttn_) {
        t.eventAttn_ = false;
        t.attnPending = false;
        forward = rc != kInterrupt;
      }
    }
    if (forward) l.SendAttentionPacket();
  };
  try {
    area_result([&](std::uint8_t* area, int n) {
      const int rc =
          t.front_.qwi_events ? t.front_.qwi_events(a, b, c, area, n) : t.APLTask::QwiEvents(b, c, area, n);
      end_wait(rc);
      return rc;
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(t.attnLock_);
    t.awaitingEvent_ = false;
    throw;
  }
}

void APLTaskRemote::Commands::CheckVisibleWindow() {
  const std::string name = text(0);
  area_result([&](std::uint8_t* area, int n) {
    return t.front_.qwi_visible ? t.front_.qwi_visible(name.c_str(), area, n)
                                : t.APLTask::QwiWindowVisible(name.c_str(), area, n);
  });
}

void APLTaskRemote::Commands::QwiSelf() {
  area_result([&](std::uint8_t* area, int n) {
    return t.front_.qwi_self ? t.front_.qwi_self(area, n) : t.APLTask::QwiSelf(area, n);
  });
}

// ---- execution, printing and calls out ----

void APLTaskRemote::Commands::FunctionStopped() {
  const std::uint32_t symbol = l.GetHandleData(0);
  const int line = l.GetIntegerData(1);
  const int kind = l.GetIntegerData(2);
  const std::string message = value_characters(l.GetWSEntryData(3));
  // The function's name from the text's second character on.
  const char* s = l.GetCStringData(4);
  const std::string name = s && *s ? std::string(s + 1) : std::string();
  t.guiResult = t.front_.function_stopped ? t.front_.function_stopped(symbol, line, kind, name, message) : 0;
  answer_only(t.guiResult);
}

void APLTaskRemote::Commands::QuadHC() {
  const int request = l.GetIntegerData(0);
  answer_only(t.front_.quad_hc ? t.front_.quad_hc(request) : 0);
}

void APLTaskRemote::Commands::ExecuteExternal() {
  const std::uint8_t* a = l.GetWSEntryData(0);
  const std::uint8_t* b = l.GetWSEntryData(1);
  const char* d = l.GetCStringData(2);
  area_result([&](std::uint8_t* area, int n) {
    return t.front_.external ? t.front_.external(a, b, d, area, n) : kNonceError;
  });
}

void APLTaskRemote::Commands::ExecuteExternalInto() {
  const std::uint8_t* a = l.GetWSEntryData(0);
  const std::uint8_t* b = l.GetWSEntryData(1);
  const char* d = l.GetCStringData(2);
  const std::uint32_t token = l.GetHandleData(3);
  const int size = l.GetIntegerData(4);
  void* area = size >= 0 ? t.areas_.Find(token, static_cast<std::uint32_t>(size)) : nullptr;
  l.OpenResponse(0);
  if (!area) {
    l.ReturnError(kNonceError);  // not a block this front end handed out
    return;
  }
  answer_int(t.front_.external ? t.front_.external(a, b, d, area, size) : kNonceError);
  l.ReturnOK();
}

void APLTaskRemote::Commands::ExecCmd() {
  std::string command = text(0);
  const int flag = l.GetIntegerData(1);
  int room = 0;
  l.OpenResponse(0);
  char* area = reinterpret_cast<char*>(l.AllocateParameterBuffer(1, &room));
  area[0] = 0;
  // The output stays below the room, so its NUL still fits in the area (a
  // room of 0 would send the output to the session instead).
  const int size = std::max(room, 1);
  const int n = exec_cmd(command.data(), area, size, flag);
  answer_int(n);
  if (n >= 0) {
    area[std::min(n, size - 1)] = 0;
    l.AppendParameterSize(LINK_CSTRING);
  }
  l.ReturnOK();
}

void APLTaskRemote::Commands::QuadLib() {
  const std::string library = text(0);
  const bool flag = l.GetIntegerData(1) != 0;
  area_result([&](std::uint8_t* area, int n) {
    return t.front_.quad_lib ? t.front_.quad_lib(library.c_str(), flag, area, n) : kNonceError;
  });
}

// ---- stream files ----

void APLTaskRemote::Commands::FileOpen() {
  const std::string path = text(0);
  const std::string mode = text(1);
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), mode.c_str());
  int r = 0;
  std::uint32_t handle = 0;
  if (f) handle = t.AddStream(f);
  else if (errno == ENOENT || errno == 0) r = 1;
  else r = 3, keep();
  answer_with_handle(r, handle);
}

void APLTaskRemote::Commands::FileRead() {
  const std::uint32_t handle = l.GetHandleData(0);
  const int n = std::max(0, l.GetIntegerData(1));
  int room = 0;
  l.OpenResponse(response_size(n));
  std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
  std::FILE* f = nullptr;
  int r = 3;
  std::size_t got = 0;
  if (!t.Stream(handle, &f)) {
    keep();
  } else if (n > room) {
    errno = ENOMEM;
    keep();
  } else {
    got = std::fread(area, 1, static_cast<std::size_t>(n), f);
    if (got == static_cast<std::size_t>(n)) r = 0;
    else if (std::ferror(f)) keep();
    else r = 5;
  }
  answer_int(r);
  if (r != 3) l.AppendBlobSize(static_cast<unsigned>(got));
  l.ReturnOK();
}

void APLTaskRemote::Commands::FileWrite() {
  const std::uint32_t handle = l.GetHandleData(0);
  unsigned n = 0;
  const char* data = l.GetBlobData(1, &n);
  std::FILE* f = nullptr;
  int r = 3;
  if (t.Stream(handle, &f) && (n == 0 || std::fwrite(data, 1, n, f) == n)) r = 0;
  else keep();
  answer_only(r);
}

void APLTaskRemote::Commands::FileSeek() {
  const std::uint32_t handle = l.GetHandleData(0);
  const int high = l.GetIntegerData(1), low = l.GetIntegerData(2);
  std::FILE* f = nullptr;
  int r = 3;
  if (!t.Stream(handle, &f)) keep();
  else if (high != 0 || low < 0) errno = EINVAL, keep();
  else if (std::fseek(f, low, SEEK_SET) == 0) r = 0;
  else keep();
  answer_only(r);
}

void APLTaskRemote::Commands::FileClose() {
  const std::uint32_t handle = l.GetHandleData(0);
  std::FILE* f = nullptr;
  int r = 3;
  if (!t.Stream(handle, &f)) {
    keep();
  } else {
    t.streams_.erase(handle);
    if (std::fclose(f) == 0) r = 0;
    else keep();
  }
  answer_only(r);
}

void APLTaskRemote::Commands::FileDelete() {
  const std::string path = text(0);
  errno = 0;
  int r = 0;
  if (std::remove(path.c_str()) != 0) {
    if (errno == ENOENT || errno == 0) r = 1;
    else r = 3, keep();
  }
  answer_only(r);
}

// ---- workspace files and folders ----

void APLTaskRemote::Commands::WsOpenRead() {
  const std::string path = workspace_path(0);
  int r = 0;
  std::uint32_t handle = 0;
  if (t.menuSave.exchange(false)) {
    // A Save As on this side: the server's save may write over the file.
    r = 1;
  } else {
    errno = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) handle = t.AddStream(f);
    else if (errno == ENOENT || errno == 0) r = 1;
    else r = 3, keep();
  }
  answer_with_handle(r, handle);
}

void APLTaskRemote::Commands::WsSize() {
  const std::string path = workspace_path(0);
  int high = -1, low = -1;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) {
      const long size = std::ftell(f);
      if (size >= 0 && size <= INT_MAX) high = 0, low = static_cast<int>(size);
    }
    std::fclose(f);
  } else {
    keep();
  }
  l.OpenResponse(0);
  answer_int(high);
  answer_int(low);
  l.ReturnOK();
}

void APLTaskRemote::Commands::WsDelete() {
  const std::string path = workspace_path(0);
  const int r = delete_ws(path.c_str());
  if (r == 3) keep();
  answer_only(r);
}

void APLTaskRemote::Commands::WsOpenWrite() {
  const std::string path = workspace_path(0, true);
  std::string temporary = path;
  if (!temporary.empty()) temporary.back() = '~';
  int r = 3;
  std::uint32_t handle = 0;
  if (path.empty()) {
    errno = ENOENT;
    keep();
  } else if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
    handle = t.AddStream(f);
    r = 0;
  } else {
    keep();
  }
  l.OpenResponse(0);
  answer_int(r);
  l.AppendPacketData(LINK_HANDLE, &handle);
  answer_string(path);
  answer_string(temporary);
  l.ReturnOK();
}

void APLTaskRemote::Commands::WsDirOpen() {
  const std::string path = workspace_path(0);
  if (t.dir_) ::closedir(static_cast<DIR*>(t.dir_));
  errno = 0;
  t.dir_ = ::opendir(path.c_str());
  int r = 0;
  if (!t.dir_) {
    if (errno == ENOENT || errno == 0) r = 1;
    else r = 3, keep();
  }
  answer_only(r);
}

void APLTaskRemote::Commands::WsDirNext() {
  const char* key = l.GetCStringData(0);
  const char first = key ? key[0] : 0;
  std::string name;
  while (t.dir_) {
    const dirent* e = ::readdir(static_cast<DIR*>(t.dir_));
    if (!e) break;
    const std::string n = e->d_name;
    if (n.size() <= 4 || n.compare(n.size() - 4, 4, ".aws") != 0) continue;
    if (first && n[0] != first) continue;
    name = n.substr(0, n.size() - 4);
    break;
  }
  l.OpenResponse(0);
  answer_int(static_cast<int>(name.size()));
  answer_string(name);
  l.ReturnOK();
}

void APLTaskRemote::Commands::WsDirClose() {
  if (t.dir_) ::closedir(static_cast<DIR*>(t.dir_));
  t.dir_ = nullptr;
  l.OpenResponse(0);
  l.ReturnOK();
}

void APLTaskRemote::Commands::ErrorText() {
  l.OpenResponse(0);
  answer_string(error_text(t.keptErrno_));
  l.ReturnOK();
}

// ---- native files ----
//
// The server's native files are files of this machine, opened, closed,
// resized and locked with the native-file layer's primitives
// (files/native_files.h): its locks belong to this process and the file,
// like those of the local ties, and last until the process's last
// descriptor of the file is closed.

void APLTaskRemote::Commands::NativeCreate() {
  const std::string path = text(0);
  const int permission = l.GetIntegerData(1);
  const int fd = cs_create(path.c_str(), permission);
  if (fd < 0) keep();
  answer_only(fd);
}

void APLTaskRemote::Commands::NativeOpen() {
  const std::string path = text(0);
  const int mode = l.GetIntegerData(1);
  const int flag = l.GetIntegerData(2);
  const int fd = cs_open(path.c_str(), mode, flag);
  if (fd < 0) keep();
  answer_only(fd);
}

void APLTaskRemote::Commands::NativeClose() {
  const int r = cs_close(l.GetIntegerData(0));
  if (r) keep();
  answer_only(r);
}

void APLTaskRemote::Commands::NativeRemove() {
  const int r = ::unlink(text(0).c_str()) == 0 ? 0 : -1;
  if (r) keep();
  answer_only(r);
}

void APLTaskRemote::Commands::NativeSeek() {
  const int fd = l.GetIntegerData(0), high = l.GetIntegerData(1), low = l.GetIntegerData(2),
            whence = l.GetIntegerData(3);
  int position = -1;
  if (high != 0 || low < 0) {
    errno = EINVAL;
  } else {
    const off_t p = ::lseek(fd, low, whence);
    if (p >= 0 && p <= INT_MAX) position = static_cast<int>(p);
    else if (p > INT_MAX) errno = EOVERFLOW;
  }
  // The number is kept only when both answers are -1: a refused offset whose
  // high word is not -1 leaves the number kept before.
  if (position == -1 && high == -1) keep();
  l.OpenResponse(0);
  answer_int(high);
  answer_int(position);
  l.ReturnOK();
}

void APLTaskRemote::Commands::NativeRead() {
  const int fd = l.GetIntegerData(0);
  const int n = std::max(0, l.GetIntegerData(1));
  int room = 0;
  l.OpenResponse(response_size(n));
  std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
  const ssize_t got = ::read(fd, area, static_cast<std::size_t>(std::min(n, room)));
  answer_int(static_cast<int>(got));
  if (got >= 1) l.AppendBlobSize(static_cast<unsigned>(got));
  else keep();
  l.ReturnOK();
}

void APLTaskRemote::Commands::NativeWrite() {
  const int fd = l.GetIntegerData(0);
  const int n = l.GetIntegerData(1);
  unsigned length = 0;
  const char* data = l.GetBlobData(2, &length);
  // Never more than the blob holds, whatever the count says.
  const std::size_t count = std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), length);
  const ssize_t put = data ? ::write(fd, data, count) : -1;
  if (put < 0) keep();
  answer_only(put < 0 ? -1 : static_cast<int>(put));
}

void APLTaskRemote::Commands::NativeRename() {
  const std::string from = text(0);
  const std::string to = text(1);
  const int r = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
  if (r) keep();
  answer_only(r);
}

void APLTaskRemote::Commands::NativeResize() {
  const int fd = l.GetIntegerData(0), old_high = l.GetIntegerData(1), old_low = l.GetIntegerData(2),
            new_high = l.GetIntegerData(3), new_low = l.GetIntegerData(4);
  int r = kSystemLimit;
  if (old_high == 0 && new_high == 0 && old_low >= 0 && new_low >= 0) {
    r = cs_resize(fd, old_low, new_low);
    if (r) keep();
  }
  answer_only(r);
}

void APLTaskRemote::Commands::NativeSetType() {
  // Files carry no type or creator here: nothing to set.
  (void)l.GetCStringData(0);
  answer_only(0);
}

void APLTaskRemote::Commands::NativeReadType() {
  (void)l.GetCStringData(0);
  const char none[20] = {};
  l.OpenResponse(0);
  answer_int(0);
  l.AppendPacketBlob(none, sizeof none);
  answer_int(0);
  answer_int(0);
  l.ReturnOK();
}

void APLTaskRemote::Commands::NativeLock() {
  const int fd = l.GetIntegerData(0), mode = l.GetIntegerData(1), start = l.GetIntegerData(2),
            length = l.GetIntegerData(3), timeout = l.GetIntegerData(4);
  char message[kNativeMessageRoom] = {};
  const int r = cs_lock(fd, mode, length, start, timeout, message);
  l.OpenResponse(0);
  answer_int(r);
  if (r == kFileIoError) answer_string(message);
  l.ReturnOK();
}

}  // namespace zema
