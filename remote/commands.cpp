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

#include "files/wsfiles.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/workspace.h"
#include "host/paths.h"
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

void APLTaskRemote::Serve(int code) {
  APLLink& l = *link_;
  int room = 0;
  auto answer_int = [&](int v) { l.AppendPacketData(LINK_INTEGER, &v); };
  auto answer_string = [&](const std::string& s) { l.AppendPacketData(LINK_CSTRING, s.c_str()); };
  // A result written in place as record 1 after the code (record 0).
  auto area_result = [&](auto&& fill) {
    l.OpenResponse(0);
    std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
    const int r = fill(area, room);
    answer_int(r);
    if (r == 0) l.AppendParameterSize(LINK_WSENTRY);
    l.ReturnOK();
  };
  auto keep = [&]() { keptErrno_ = errno; };

  switch (static_cast<LinkCommand>(code)) {
    case LinkCommand::kEndSession: {
      l.OpenResponse(0);
      l.ReturnOK();
      l.CloseResponse();
      sessionOver_ = true;
      if (front_.session_ended) front_.session_ended();
      return;
    }
    case LinkCommand::kPaths: {
      if (link_->ReceivedHeader()->wordSize == 8) is64BitServer = true;
      l.OpenResponse(0);
      for (const std::string& lib : libraries) answer_string(lib);
      answer_string(get_home_path(nullptr));
      answer_string("/");
      answer_string("LINUX");
      l.ReturnOK();
      return;
    }
    case LinkCommand::kKeystroke: {
      int key = 3;
      if (front_.keystroke) {
        key = attnPending ? 3 : front_.keystroke();
        attnPending = false;
      }
      l.OpenResponse(0);
      answer_int(key);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kCurrentLine: {
      std::string line = front_.current_line ? front_.current_line() : std::string();
      if (line.size() > 76) line.resize(76);
      l.OpenResponse(0);
      answer_string(line);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kReadInputLine:
      l.OpenResponse(0);
      l.ReturnOK();
      l.CloseResponse();
      ReadInputLineCommand();
      return;
    case LinkCommand::kSessionOutput: {
      const std::string text = text_or_empty(l.GetCStringData(0));
      const bool error = l.GetIntegerData(1) != 0;
      const int pw = front_.session_output ? pendingPW_.exchange(-1) : (pendingPW_ = -1, -1);
      l.OpenResponse(0);
      answer_int(pw);
      l.ReturnOK();
      l.CloseResponse();
      if (front_.session_output)
        for (std::size_t at = 0; at < text.size(); at += kOutputPiece)
          front_.session_output(text.substr(at, kOutputPiece), error);
      return;
    }
    case LinkCommand::kQuadCC:
      requestCode = l.GetIntegerData(0);
      guiResult = front_.quad_cc ? front_.quad_cc(requestCode) : 0;
      l.OpenResponse(0);
      answer_int(guiResult);
      l.ReturnOK();
      return;
    case LinkCommand::kCursorAdd:
      cursorColumn = l.GetIntegerData(0);
      cursorLine = l.GetIntegerData(1);
      guiResult = front_.cursor_add ? front_.cursor_add(cursorColumn, cursorLine) : 0;
      l.OpenResponse(0);
      answer_int(guiResult);
      l.ReturnOK();
      return;
    case LinkCommand::kCursorAddress: {
      int a[4] = {0, 0, 0, 0};
      if (front_.cursor_address) front_.cursor_address(a);
      l.OpenResponse(0);
      for (const int v : a) answer_int(v);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kWorkspaceName:
      {
        const std::string name = text_or_empty(l.GetCStringData(0)).substr(0, 259);
        std::lock_guard<std::mutex> lock(nameLock_);
        wsName_ = name;
      }
      l.OpenResponse(0);
      l.ReturnOK();
      l.CloseResponse();
      if (front_.ws_name_changed) front_.ws_name_changed();
      return;
    case LinkCommand::kStartEditor: {
      const std::string name = text_or_empty(l.GetCStringData(0));
      const int kind = l.GetIntegerData(1);
      const int modal = l.GetIntegerData(2);
      requestCode = kind;
      l.OpenResponse(0);
      l.ReturnOK();
      l.CloseResponse();
      guiResult = front_.start_editor ? front_.start_editor(name, kind, modal) : 0;
      const int result = guiResult;
      l.OpenRequest(1037, 0);
      struct Close {
        APLLink& k;
        ~Close() { k.CloseRequest(); }
      } close{l};
      l.AppendPacketData(LINK_INTEGER, &result);
      l.SendRequest();
      return;
    }
    case LinkCommand::kQuickChart: {
      const std::uint8_t* array = l.GetWSEntryData(0);
      const std::uint8_t* left = l.GetWSEntryData(1);
      const std::string caption = text_or_empty(l.GetCStringData(2));
      cachedIO_ = l.GetIntegerData(3);
      guiResult = front_.quick_chart ? front_.quick_chart(array, left, caption) : 0;
      l.OpenResponse(0);
      answer_int(guiResult);
      l.ReturnOK();
      cachedIO_ = -1;
      return;
    }
    case LinkCommand::kOpenPendingWindow:
      l.OpenResponse(0);
      l.ReturnOK();
      l.CloseResponse();
      if (front_.open_pending_window) front_.open_pending_window();
      return;
    case LinkCommand::kErrorColour:
      requestCode = l.GetIntegerData(0);
      if (front_.error_colour) front_.error_colour(requestCode != 0);
      l.OpenResponse(0);
      l.ReturnOK();
      return;
    case LinkCommand::kSetPFKey: {
      const int key = l.GetIntegerData(0);
      const std::uint8_t* text = l.GetWSEntryData(1);
      const int r = text ? set_pf_key(key, text) : 12;
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kGetPFKey: {
      const int key = l.GetIntegerData(0);
      area_result([&](std::uint8_t* area, int n) { return get_pf_key(key, area, n); });
      return;
    }
    case LinkCommand::kQwiSetProperty: {
      const std::string top = text_or_empty(l.GetCStringData(0));
      const std::string path = text_or_empty(l.GetCStringData(1));
      const std::string property = text_or_empty(l.GetCStringData(2));
      objectTop = top.c_str();
      objectPath = path.c_str();
      propertyName = property.c_str();
      requestValue = l.GetWSEntryData(3);
      if (front_.qwi_set) front_.qwi_set(this);
      else guiResult = 88;
      propertyName = "";
      objectTop = objectPath = nullptr;
      requestValue = nullptr;
      l.OpenResponse(0);
      answer_int(guiResult);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kQwiGetProperty:
    case LinkCommand::kQwiGetPropertyInto: {
      const std::string top = text_or_empty(l.GetCStringData(0));
      const std::string path = text_or_empty(l.GetCStringData(1));
      const std::string property = text_or_empty(l.GetCStringData(2));
      objectTop = top.c_str();
      objectPath = path.c_str();
      propertyName = property.c_str();
      resultTooBig = false;
      if (code == static_cast<int>(LinkCommand::kQwiGetPropertyInto)) {
        const std::uint32_t token = l.GetHandleData(3);
        const int size = l.GetIntegerData(4);
        void* area = size >= 0 ? areas_.Find(token, static_cast<std::uint32_t>(size)) : nullptr;
        l.OpenResponse(0);
        if (!area) {
          l.ReturnError(24);  // not a block this front end handed out
          return;
        }
        resultBuffer = area;
        resultSize = size;
        if (front_.qwi_get) front_.qwi_get(this);
        else guiResult = 88;
        answer_int(guiResult);
        l.ReturnOK();
        return;
      }
      l.OpenResponse(0);
      resultBuffer = l.AllocateParameterBuffer(1, &resultSize);
      if (front_.qwi_get) front_.qwi_get(this);
      else guiResult = 88;
      if (guiResult == 4 && resultTooBig && neededSize < 0x7FFFF000u - 4096) {
        l.OpenResponse(static_cast<int>(neededSize + 4096));
        resultBuffer = l.AllocateParameterBuffer(1, &resultSize);
        if (front_.qwi_get) front_.qwi_get(this);
      }
      answer_int(guiResult);
      if (guiResult == 0) l.AppendParameterSize(LINK_WSENTRY);
      resultBuffer = nullptr;
      l.ReturnOK();
      return;
    }
    case LinkCommand::kQwiEvents: {
      const int a = l.GetIntegerData(0), b = l.GetIntegerData(1), c = l.GetIntegerData(2);
      {
        std::lock_guard<std::mutex> lock(attnLock_);
        awaitingEvent_ = true;
        // Asked to quit (between two waits of the server's ⎕WE): this wait
        // ends at once, as at an attention.
        eventAttn_ = quitRequested;
        if (eventAttn_) {
          attnEnabled = true;
          attnPending = true;
        }
      }
      // Ends the wait's window for attentions; one that came after the
      // event was taken goes out on the answer (the link flags a response
      // built while an attention is sent).
      auto end_wait = [&](int rc) {
        bool forward = false;
        {
          std::lock_guard<std::mutex> lock(attnLock_);
          awaitingEvent_ = false;
          if (eventAttn_) {
            eventAttn_ = false;
            attnPending = false;
            forward = rc != 120;
          }
        }
        if (forward) link_->SendAttentionPacket();
      };
      try {
        area_result([&](std::uint8_t* area, int n) {
          const int rc =
              front_.qwi_events ? front_.qwi_events(a, b, c, area, n) : APLTask::QwiEvents(b, c, area, n);
          end_wait(rc);
          return rc;
        });
      } catch (...) {
        std::lock_guard<std::mutex> lock(attnLock_);
        awaitingEvent_ = false;
        throw;
      }
      return;
    }
    case LinkCommand::kCheckVisibleWindow: {
      const std::string name = text_or_empty(l.GetCStringData(0));
      area_result([&](std::uint8_t* area, int n) {
        return front_.qwi_visible ? front_.qwi_visible(name.c_str(), area, n)
                                  : APLTask::QwiWindowVisible(name.c_str(), area, n);
      });
      return;
    }
    case LinkCommand::kQwiSelf:
      area_result([&](std::uint8_t* area, int n) {
        return front_.qwi_self ? front_.qwi_self(area, n) : APLTask::QwiSelf(area, n);
      });
      return;
    case LinkCommand::kFunctionStopped: {
      const std::uint32_t symbol = l.GetHandleData(0);
      const int line = l.GetIntegerData(1);
      const int kind = l.GetIntegerData(2);
      const std::string message = value_characters(l.GetWSEntryData(3));
      const char* t = l.GetCStringData(4);
      const std::string text = t && *t ? std::string(t + 1) : std::string();
      guiResult = front_.function_stopped ? front_.function_stopped(symbol, line, kind, text, message) : 0;
      l.OpenResponse(0);
      answer_int(guiResult);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kQuadHC: {
      const int request = l.GetIntegerData(0);
      const int r = front_.quad_hc ? front_.quad_hc(request) : 0;
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kExecuteExternal: {
      const std::uint8_t* a = l.GetWSEntryData(0);
      const std::uint8_t* b = l.GetWSEntryData(1);
      const char* d = l.GetCStringData(2);
      // The arguments lie in the receive buffer, which stays as it is
      // while this command is served.
      area_result([&](std::uint8_t* area, int n) {
        return front_.external ? front_.external(a, b, d, area, n) : 24;
      });
      return;
    }
    case LinkCommand::kExecuteExternalInto: {
      const std::uint8_t* a = l.GetWSEntryData(0);
      const std::uint8_t* b = l.GetWSEntryData(1);
      const char* d = l.GetCStringData(2);
      const std::uint32_t token = l.GetHandleData(3);
      const int size = l.GetIntegerData(4);
      void* area = size >= 0 ? areas_.Find(token, static_cast<std::uint32_t>(size)) : nullptr;
      l.OpenResponse(0);
      if (!area) {
        l.ReturnError(24);
        return;
      }
      answer_int(front_.external ? front_.external(a, b, d, area, size) : 24);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kExecCmd: {
      std::string command = text_or_empty(l.GetCStringData(0));
      const int flag = l.GetIntegerData(1);
      l.OpenResponse(0);
      char* area = reinterpret_cast<char*>(l.AllocateParameterBuffer(1, &room));
      area[0] = 0;
      const int n = exec_cmd(command.data(), area, room > 1 ? room - 1 : 0, flag);
      answer_int(n);
      if (n >= 0) {
        area[std::min(n, room - 1)] = 0;
        l.AppendParameterSize(LINK_CSTRING);
      }
      l.ReturnOK();
      return;
    }
    case LinkCommand::kFileOpen: {
      const std::string path = text_or_empty(l.GetCStringData(0));
      const std::string mode = text_or_empty(l.GetCStringData(1));
      errno = 0;
      std::FILE* f = std::fopen(path.c_str(), mode.c_str());
      int r = 0;
      std::uint32_t handle = 0;
      if (f) handle = AddStream(f);
      else if (errno == ENOENT || errno == 0) r = 1;
      else r = 3, keep();
      l.OpenResponse(0);
      answer_int(r);
      l.AppendPacketData(LINK_HANDLE, &handle);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kFileRead: {
      const std::uint32_t handle = l.GetHandleData(0);
      const int n = std::max(0, l.GetIntegerData(1));
      l.OpenResponse(response_size(n));
      std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
      std::FILE* f = nullptr;
      int r = 3;
      std::size_t got = 0;
      if (!Stream(handle, &f)) {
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
      return;
    }
    case LinkCommand::kFileWrite: {
      const std::uint32_t handle = l.GetHandleData(0);
      unsigned n = 0;
      const char* data = l.GetBlobData(1, &n);
      std::FILE* f = nullptr;
      int r = 3;
      if (Stream(handle, &f) && (n == 0 || std::fwrite(data, 1, n, f) == n)) r = 0;
      else keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kFileSeek: {
      const std::uint32_t handle = l.GetHandleData(0);
      const int high = l.GetIntegerData(1), low = l.GetIntegerData(2);
      std::FILE* f = nullptr;
      int r = 3;
      if (!Stream(handle, &f)) keep();
      else if (high != 0 || low < 0) errno = EINVAL, keep();
      else if (std::fseek(f, low, SEEK_SET) == 0) r = 0;
      else keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kFileClose: {
      const std::uint32_t handle = l.GetHandleData(0);
      std::FILE* f = nullptr;
      int r = 3;
      if (!Stream(handle, &f)) {
        keep();
      } else {
        streams_.erase(handle);
        if (std::fclose(f) == 0) r = 0;
        else keep();
      }
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kFileDelete: {
      const std::string path = text_or_empty(l.GetCStringData(0));
      errno = 0;
      int r = 0;
      if (std::remove(path.c_str()) != 0) {
        if (errno == ENOENT || errno == 0) r = 1;
        else r = 3, keep();
      }
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kWsOpenRead: {
      const std::string path = workspace_host_path(text_or_empty(l.GetCStringData(0)).c_str());
      int r = 0;
      std::uint32_t handle = 0;
      if (menuSave.exchange(false)) {
        // A Save As on this side: the server's save may write over the file.
        r = 1;
      } else {
        errno = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) handle = AddStream(f);
        else if (errno == ENOENT || errno == 0) r = 1;
        else r = 3, keep();
      }
      l.OpenResponse(0);
      answer_int(r);
      l.AppendPacketData(LINK_HANDLE, &handle);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kWsSize: {
      const std::string path = workspace_host_path(text_or_empty(l.GetCStringData(0)).c_str());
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
      return;
    }
    case LinkCommand::kWsDelete: {
      const std::string path = workspace_host_path(text_or_empty(l.GetCStringData(0)).c_str());
      const int r = delete_ws(path.c_str());
      if (r == 3) keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kWsOpenWrite: {
      const std::string path = workspace_host_path(text_or_empty(l.GetCStringData(0)).c_str());
      std::string temporary = path;
      if (!temporary.empty()) temporary.back() = '~';
      int r = 3;
      std::uint32_t handle = 0;
      if (path.empty()) {
        errno = ENOENT;
        keep();
      } else if (std::FILE* f = std::fopen(temporary.c_str(), "wb")) {
        handle = AddStream(f);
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
      return;
    }
    case LinkCommand::kWsDirOpen: {
      const std::string path = workspace_host_path(text_or_empty(l.GetCStringData(0)).c_str());
      if (dir_) ::closedir(static_cast<DIR*>(dir_));
      errno = 0;
      dir_ = ::opendir(path.c_str());
      int r = 0;
      if (!dir_) {
        if (errno == ENOENT || errno == 0) r = 1;
        else r = 3, keep();
      }
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kWsDirNext: {
      const char* key = l.GetCStringData(0);
      const char first = key ? key[0] : 0;
      std::string name;
      while (dir_) {
        const dirent* e = ::readdir(static_cast<DIR*>(dir_));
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
      return;
    }
    case LinkCommand::kWsDirClose:
      if (dir_) ::closedir(static_cast<DIR*>(dir_));
      dir_ = nullptr;
      l.OpenResponse(0);
      l.ReturnOK();
      return;
    case LinkCommand::kErrorText:
      l.OpenResponse(0);
      answer_string(error_text(keptErrno_));
      l.ReturnOK();
      return;
    case LinkCommand::kQuadLib: {
      const std::string library = text_or_empty(l.GetCStringData(0));
      const bool flag = l.GetIntegerData(1) != 0;
      area_result([&](std::uint8_t* area, int n) {
        return front_.quad_lib ? front_.quad_lib(library.c_str(), flag, area, n) : 24;
      });
      return;
    }
    case LinkCommand::kNativeCreate:
    case LinkCommand::kNativeOpen: {
      const std::string path = text_or_empty(l.GetCStringData(0));
      const int mode = l.GetIntegerData(1);
      int fd;
      if (code == static_cast<int>(LinkCommand::kNativeCreate)) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode > 0 ? (mode & 0777) : 0666);
      } else {
        (void)l.GetIntegerData(2);
        const int access = (mode & 3) == 0 ? O_RDONLY : (mode & 3) == 1 ? O_WRONLY : O_RDWR;
        fd = ::open(path.c_str(), access | O_CLOEXEC);
      }
      if (fd < 0) keep();
      l.OpenResponse(0);
      answer_int(fd);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeClose: {
      const int r = ::close(l.GetIntegerData(0)) == 0 ? 0 : -1;
      if (r) keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeRemove: {
      const int r = ::unlink(text_or_empty(l.GetCStringData(0)).c_str()) == 0 ? 0 : -1;
      if (r) keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeSeek: {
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
      if (position == -1) keep();
      l.OpenResponse(0);
      answer_int(high);
      answer_int(position);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeRead: {
      const int fd = l.GetIntegerData(0);
      const int n = std::max(0, l.GetIntegerData(1));
      l.OpenResponse(response_size(n));
      std::uint8_t* area = l.AllocateParameterBuffer(1, &room);
      const ssize_t got = ::read(fd, area, static_cast<std::size_t>(std::min(n, room)));
      answer_int(static_cast<int>(got));
      if (got >= 1) l.AppendBlobSize(static_cast<unsigned>(got));
      else keep();
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeWrite: {
      const int fd = l.GetIntegerData(0);
      const int n = l.GetIntegerData(1);
      unsigned length = 0;
      const char* data = l.GetBlobData(2, &length);
      // Never more than the blob holds, whatever the count says.
      const std::size_t count = std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), length);
      const ssize_t put = data ? ::write(fd, data, count) : -1;
      if (put < 0) keep();
      l.OpenResponse(0);
      answer_int(put < 0 ? -1 : static_cast<int>(put));
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeRename: {
      const std::string from = text_or_empty(l.GetCStringData(0));
      const std::string to = text_or_empty(l.GetCStringData(1));
      const int r = std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
      if (r) keep();
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeResize: {
      const int fd = l.GetIntegerData(0), old_high = l.GetIntegerData(1), old_low = l.GetIntegerData(2),
                new_high = l.GetIntegerData(3), new_low = l.GetIntegerData(4);
      int r = 104;
      if (old_high == 0 && new_high == 0 && old_low >= 0 && new_low >= 0) {
        r = ::ftruncate(fd, new_low) == 0 ? 0 : 68;
        if (r) keep();
      }
      l.OpenResponse(0);
      answer_int(r);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeSetType:
      // Files carry no type or creator here: nothing to set.
      (void)l.GetCStringData(0);
      l.OpenResponse(0);
      answer_int(0);
      l.ReturnOK();
      return;
    case LinkCommand::kNativeReadType: {
      (void)l.GetCStringData(0);
      const char none[20] = {};
      l.OpenResponse(0);
      answer_int(0);
      l.AppendPacketBlob(none, sizeof none);
      answer_int(0);
      answer_int(0);
      l.ReturnOK();
      return;
    }
    case LinkCommand::kNativeLock: {
      const int fd = l.GetIntegerData(0), mode = l.GetIntegerData(1), start = l.GetIntegerData(2),
                length = l.GetIntegerData(3);
      (void)l.GetIntegerData(4);
      struct flock lock {};
      lock.l_type = static_cast<short>(mode == 0 ? F_UNLCK : mode == 1 ? F_RDLCK : F_WRLCK);
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      const bool ok = ::fcntl(fd, F_SETLK, &lock) == 0;
      l.OpenResponse(0);
      if (ok) {
        answer_int(0);
      } else {
        keep();
        answer_int(68);
        answer_string(std::strerror(keptErrno_));
      }
      l.ReturnOK();
      return;
    }
    default:
      l.OpenResponse(0);
      l.ReturnError(24);
      return;
  }
}

}  // namespace zema
