/*
 * Runs an interpreter task whose workspace lives on a server reached through an APLLink. Each
 * question the front end asks becomes one request: an Exchange holds the link's semaphore while
 * the parameters are appended, sent and read back out of the receive buffer. A link failure throws
 * the APLLink*; the ANSWERED_AS_WITHOUT_A_WORKSPACE handlers rethrow it on the task's own thread
 * (Unanswered) and otherwise return what the base APLTask answers. The task thread started by
 * Start sends kStartSession and then serves the server's commands one at a time through
 * DispatchAPL. Input lines, quits and attentions pass from the front end to that thread through
 * inputLine_, the input_ semaphore and flags guarded by attnLock_.
 */
#include "remote/remote_task.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "files/wsfiles.h"
#include "interpreter/workspace/workspace.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "host/utilities.h"

namespace zema {

namespace {

// One request: the link's semaphore is held from construction to
// destruction, also when the exchange throws.
struct Exchange {
  // The link is not owned here; it must outlive the exchange.
  APLLink& link;
  // OpenRequest waits for the semaphore. If it throws, the destructor does not run, and the link
  // has already released the semaphore.
  Exchange(APLLink& l, LinkRequest request, int size = 0) : link(l) { link.OpenRequest(request, size); }
  // CloseRequest posts only when the semaphore is still held by an exchange. After a throw inside
  // the exchange, the link has already released it, so leaving scope never posts twice.
  ~Exchange() { link.CloseRequest(); }
  // A copy would close the request a second time.
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
};

// One served command: the response is closed (and the semaphore posted)
// however the serving ends.
struct Serving {
  // As with Exchange, the link is borrowed and must outlive the serving.
  APLLink& link;
  explicit Serving(APLLink& l) : link(l) {}
  // Closing the response posts the semaphore that AwaitCommand took. It also sends an attention
  // that was to travel with a response that never went out.
  ~Serving() { link.CloseResponse(); }
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;
};

// Copies at most size − 1 bytes and always terminates the buffer when there is one. A null text
// gives an empty string. Example: size 4 and "hello" leave "hel" and a 0 byte.
void copy_cut(char* buffer, int size, const char* text) {
  if (!buffer || size <= 0) return;
  const std::size_t n = text ? std::min<std::size_t>(std::strlen(text), std::size_t(size - 1)) : 0;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// A null text is copied as an empty string. The answer is null when the allocation fails; the
// caller frees it with delete[].
char* heap_copy(const char* text) {
  const std::size_t n = std::strlen(text ? text : "") + 1;
  char* c = new (std::nothrow) char[n];
  if (c) std::memcpy(c, text ? text : "", n);
  return c;
}

// The entry's total byte length lies in the 32-bit word at offset 4, already in this program's
// order because the link swaps entries on receipt. memcpy reads it whatever the alignment.
std::uint32_t entry_size(const std::uint8_t* v) {
  std::uint32_t n;
  std::memcpy(&n, v + 4, 4);
  return n;
}

// The rows of a character vector or matrix answered as a workspace entry
// (element type 11 at +8, rank × 4 at +10, the shape from +12), blanks
// trimmed at the right, separated by '\r'. `*error` 12 for no entry or
// another kind of value, 68 without memory.
std::string display_text(const std::uint8_t* v, int* error) {
  *error = kDomainError;
  // A null record leaves the domain error that was set above.
  if (!v) return {};
  const std::uint32_t size = entry_size(v);
  const ArrayImage image(v);
  const std::uint16_t rank4 = image.rank_word();
  // The entry must hold its 12-byte header and its shape words, be of element type 11, and be of
  // rank 1 (4 shape bytes) or rank 2 (8 shape bytes).
  if (size < 12 || image.type() != 11 || (rank4 != 4 && rank4 != 8) || size < 12u + rank4) return {};
  std::uint32_t shape[2] = {1, 0};
  // A vector's single length goes into shape[1] with one row; a matrix fills both. Example: a
  // vector of 5 gives {1, 5}; a 3 × 4 matrix gives {3, 4}.
  std::memcpy(rank4 == 4 ? &shape[1] : shape, v + kArrayShapeOffset, rank4);
  // The product is taken in 64 bits so that it cannot overflow. At one byte per character, the
  // cells must fit in the bytes after the header and the shape. Example: 3 × 4 needs a size of at
  // least 12 + 8 + 12 = 32.
  const std::uint64_t cells = std::uint64_t(shape[0]) * shape[1];
  if (cells > size - 12u - rank4) return {};
  const char* data = reinterpret_cast<const char*>(image.data());
  std::string text;
  try {
    // Each row is shape[1] bytes. A row of blanks only becomes empty but still gets its separator.
    // Example: rows "ab  " and "c   " give "ab\rc".
    for (std::uint32_t r = 0; r < shape[0]; ++r) {
      std::string_view row(data + std::size_t(r) * shape[1], shape[1]);
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      // The '\r' goes before every row but the first, so the text never ends with a separator.
      if (r) text.push_back('\r');
      text += row;
    }
  } catch (const std::bad_alloc&) {
    *error = kFileIoError;
    return {};
  }
  *error = 0;
  return text;
}

}  // namespace

// ---- the registry of result areas ----

std::uint32_t ResultAreaRegistry::Register(void* area, std::uint32_t size) {
  // The lock makes token numbers and the map consistent across threads.
  std::lock_guard<std::mutex> lock(lock_);
  std::uint32_t token = next_++;
  // After the counter wraps around, 0 is skipped. A token reused later replaces the area kept
  // under it.
  if (next_ == 0) next_ = 1;
  areas_[token] = {area, size};
  return token;
}

void* ResultAreaRegistry::Find(std::uint32_t token, std::uint32_t size) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = areas_.find(token);
  // An unknown token, or an area smaller than the size asked for, answers null.
  if (it == areas_.end() || it->second.second < size) return nullptr;
  return it->second.first;
}

// ---- construction ----

APLTaskRemote::APLTaskRemote(const char* host, int port, Front front, int attempts, int pause_ms)
    : host_(host ? host : ""), port_(port), front_(std::move(front)) {
  // The link stays in the unique_ptr until Connect succeeds. A failed connection throws from the
  // constructor, and the link is freed without link_ ever being set.
  auto link = std::make_unique<APLLink>();
  link->connectAttempts = attempts;
  link->connectPauseMs = pause_ms;
  link->Connect(host_.c_str(), port);
  // From here the task owns the link, and the destructor deletes it.
  link_ = link.release();
}

APLTaskRemote::~APLTaskRemote() {
  // Stop shuts the link down so that the task thread's wait fails at once; Join then waits for
  // that thread to end.
  Stop();
  Join();
  // Streams and the folder are released only after the thread has ended, because its file commands
  // use them.
  for (auto& [token, f] : streams_) std::fclose(f);
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
  // The link is deleted last, after nothing can use it any more.
  delete link_;
}

void APLTaskRemote::Start() {
  started_ = true;
  // The thread runs the whole session. It ends when the session ends or the link fails.
  thread_ = std::thread([this] {
    set_current_apl_task(this);
    try {
      StartAPL();
    } catch (APLLink* failed) {
      // A failure after the session ended, or one caused by Stop's Shutdown, is expected and not
      // reported. Any other failure goes to the front end's link_lost with the link's reason.
      if (!sessionOver_ && !stopping_ && front_.link_lost) front_.link_lost(failed->failure);
    } catch (const std::exception& e) {
      if (!sessionOver_ && !stopping_ && front_.link_lost) front_.link_lost(e.what());
    } catch (const TaskEnded&) {
    }
    // ExecuteInputLine refuses lines from now on.
    awaitingInput_ = false;
    ended_ = true;
  });
}

void APLTaskRemote::Join() {
  // A thread cannot join itself; a call from the task thread (for example, through the destructor)
  // just returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void APLTaskRemote::Stop() {
  // Set first, so that the failure Shutdown causes on the task thread is not reported as a lost
  // link.
  stopping_ = true;
  if (link_) link_->Shutdown();
  quitRequested = true;
  // Wakes a task thread that is waiting for a line; it then takes the quit path instead of staying
  // blocked.
  input_.release();
}

// ---- the front end's side ----

bool APLTaskRemote::ExecuteInputLine(const std::string& line) {
  // Lines are taken only while the task thread waits in ReadInputLineCommand; otherwise the answer
  // is false.
  if (!awaitingInput_) return false;
  {
    std::lock_guard<std::mutex> lock(inputLock_);
    // At most 2047 characters are kept.
    inputLine_ = line.substr(0, 2047);
  }
  {
    // An attention given at the prompt is spent; one from now on is meant
    // for this line.
    std::lock_guard<std::mutex> lock(attnLock_);
    attnPending = false;
  }
  // Wakes the task thread, which sends the line.
  input_.release();
  return true;
}

void APLTaskRemote::SetAttnPending(bool on) {
  {
    std::lock_guard<std::mutex> lock(attnLock_);
    if (!on) {
      // Turning the attention off just drops a pending one.
      attnPending = false;
      return;
    }
    if (awaitingEvent_) {
      // The server waits for the answer to kQwiEvents, not for packets: the
      // wait itself is ended, as the session's closing ends it.
      eventAttn_ = true;
      // The flags tell the events wait to end as if interrupted; nothing is sent on the link.
      attnEnabled = true;
      attnPending = true;
      return;
    }
    if (awaitingInput_ || sendingLine_) {
      // Kept: the task thread sends it after the line (or drops it with a
      // line handed over, or at the session's end).
      attnPending = true;
      return;
    }
  }
  // Sent after attnLock_ is released. SendAttentionPacket takes the link's own send lock, so any
  // thread may call it.
  link_->SendAttentionPacket();
}

void APLTaskRemote::CheckFrontEndAttention() {
  {
    std::lock_guard<std::mutex> lock(attnLock_);
    // Only meaningful while the server waits for the answer to kQwiEvents.
    if (!awaitingEvent_) return;
  }
  // WatchPeer answers false only when the link is lost. A lost link then ends the events wait as
  // an attention would.
  if (link_->WatchPeer()) return;
  attnEnabled = true;
  attnPending = true;
}

void APLTaskRemote::WatchWhileWaitingForKey() {
  // The same check for the wait for a keystroke; here it does not depend on awaitingEvent_.
  if (link_->WatchPeer()) return;
  attnEnabled = true;
  attnPending = true;
}

void APLTaskRemote::RequestQuit() {
  {
    std::lock_guard<std::mutex> lock(attnLock_);
    // Set under attnLock_ so that ReadInputLineCommand reads it together with awaitingInput_.
    quitRequested = true;
    // The server waits for the answer to kQwiEvents: the wait is ended as an
    // attention ends it, and the server goes on to its next input request.
    if (awaitingEvent_) {
      eventAttn_ = true;
      attnEnabled = true;
      attnPending = true;
    }
  }
  // When the task thread is not waiting for a line, the flag is found at its next input request.
  if (awaitingInput_) input_.release();
}

// ---- requests ----

// A question of the windows whose exchange failed answers as a task
// without a workspace does (see Unanswered).
#define ANSWERED_AS_WITHOUT_A_WORKSPACE(call) \
  catch (APLLink*) {                          \
    Unanswered();                             \
    return APLTask::call;                     \
  }

void APLTaskRemote::Unanswered() const {
  // A bare throw rethrows the APLLink* being handled, so this may only be called from inside a
  // catch. On the task's own thread, the failure goes on up to Start; on any other thread, the
  // caller returns the base class answer.
  if (find_my_task() == this) throw;
}

// No handler here: a failure reaches the caller as the thrown APLLink*.
void APLTaskRemote::AllocateTaskMemory(double bytes) {
  Exchange x(*link_, LinkRequest::kAllocateTaskMemory);
  link_->AppendPacketData(LINK_DOUBLE, &bytes);
  link_->SendRequest();
}

double APLTaskRemote::GetTaskSize() {
  Exchange x(*link_, LinkRequest::kGetTaskSize);
  link_->SendRequest();
  // The double is read before x is destroyed, while the semaphore still protects the receive
  // buffer.
  return link_->GetDoubleData(0);
}

// The return expression is evaluated before x's destructor runs, so record 0 is read while the
// exchange still holds the semaphore.
#define SIMPLE_INT_REQUEST(method, code) \
  Exchange x(*link_, code);              \
  link_->SendRequest();                  \
  return link_->GetIntegerData(0)

bool APLTaskRemote::WSNotEmpty() try {
  Exchange x(*link_, LinkRequest::kWSNotEmpty);
  link_->SendRequest();
  return link_->GetIntegerData(0) != 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(WSNotEmpty())
int APLTaskRemote::GetWSState() try { SIMPLE_INT_REQUEST(GetWSState, LinkRequest::kGetWSState); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetWSState())
int APLTaskRemote::GetQuadPW() try { SIMPLE_INT_REQUEST(GetQuadPW, LinkRequest::kGetQuadPW); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetQuadPW())

void APLTaskRemote::SetQuadPW(int value) try {
  // Outside an input request, the value is kept in pendingPW_ and not sent.
  if (!IsAwaitingInput()) {
    pendingPW_ = value;
    return;
  }
  Exchange x(*link_, LinkRequest::kSetQuadPW);
  link_->AppendPacketData(LINK_INTEGER, &value);
  link_->SendRequest();
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(SetQuadPW(value))

int APLTaskRemote::GetQuadIO() try {
  // −1 means no cached ⎕IO, so the server is asked.
  if (const int io = cachedIO_; io != -1) return io;
  SIMPLE_INT_REQUEST(GetQuadIO, LinkRequest::kGetQuadIO);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetQuadIO())

std::string APLTaskRemote::GetTimeFormat() try {
  int w;
  {
    Exchange x(*link_, LinkRequest::kGetTimeFormat);
    link_->SendRequest();
    w = link_->GetIntegerData(0);
  }
  // Each character is '0' plus a field of w: bits 8–15, bits 0–6, then bit 7. Example: w = 386
  // (0x182) gives 1, 2 and 1, so "121".
  std::string t(3, '0');
  t[0] = static_cast<char>('0' + ((w >> 8) & 255));
  t[1] = static_cast<char>('0' + (w & 127));
  t[2] = static_cast<char>('0' + ((w >> 7) & 1));
  return t;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetTimeFormat())

int APLTaskRemote::CountNames(int kind, int* longest) try {
  Exchange x(*link_, LinkRequest::kCountNames);
  link_->AppendPacketData(LINK_INTEGER, &kind);
  link_->SendRequest();
  const int r = link_->GetIntegerData(0);
  // The second record is read only when the caller wants the longest name.
  if (longest) *longest = link_->GetIntegerData(1);
  return r;
}
catch (APLLink*) {
  Unanswered();
  // A failed exchange counts no names and no width.
  if (longest) *longest = 0;
  return 0;
}

int APLTaskRemote::DoListNames(int kind, std::vector<std::string>* names) try {
  int width = 0;
  // Count and width come from their own exchange, which releases the semaphore before the list is
  // asked for.
  const int count = CountNames(kind, &width);
  if (count <= 0) return 0;
  // Names exist but have no width, so the rows cannot be split.
  if (width <= 0) return kLengthError;
  Exchange x(*link_, LinkRequest::kListNames);
  link_->AppendPacketData(LINK_INTEGER, &kind);
  link_->AppendPacketData(LINK_INTEGER, &count);
  link_->AppendPacketData(LINK_INTEGER, &width);
  link_->SendRequest();
  const char* t = link_->GetCStringData(0);
  const std::string_view all = t ? std::string_view(t) : std::string_view();
  // The answer is one string of fixed-width rows. Each row is trimmed at the right, and blank rows
  // are skipped. Example: width 4 and "ab  cd  " add "ab" and "cd".
  for (std::size_t at = 0; at < all.size(); at += std::size_t(width)) {
    std::string_view row = all.substr(at, std::size_t(width));
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    // Names are appended to *names, which is not cleared first.
    if (!row.empty()) names->emplace_back(row);
  }
  return 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(DoListNames(kind, names))

int APLTaskRemote::DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date,
                               int* time) try {
  const int kind = allow_locked ? 1 : 0;
  Exchange x(*link_, LinkRequest::kGetObject);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_INTEGER, &kind);
  link_->SendRequest();
  // The records are: code, text, then time (record 2) before date (record 3).
  const int code = link_->GetIntegerData(0);
  const char* t = link_->GetCStringData(1);
  *text = t ? t : "";
  *time = link_->GetIntegerData(2);
  *date = link_->GetIntegerData(3);
  return code;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(DoGetObject(name, allow_locked, text, date, time))

int APLTaskRemote::DoPutObject(const std::string& name, int kind, int* result, const std::string& text) try {
  Exchange x(*link_, LinkRequest::kPutObject);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_INTEGER, &kind);
  link_->AppendPacketData(LINK_CSTRING, text.c_str());
  link_->SendRequest();
  // The second integer is read only when the caller asks for it.
  const int r = link_->GetIntegerData(0);
  if (result) *result = link_->GetIntegerData(1);
  return r;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(DoPutObject(name, kind, result, text))

int APLTaskRemote::CountSymbols() try { SIMPLE_INT_REQUEST(CountSymbols, LinkRequest::kCountSymbols); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(CountSymbols())

void APLTaskRemote::OpenSymbolTable() try {
  Exchange x(*link_, LinkRequest::kOpenSymbolTable);
  link_->SendRequest();
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(OpenSymbolTable())

void APLTaskRemote::CloseSymbolTable() try {
  Exchange x(*link_, LinkRequest::kCloseSymbolTable);
  link_->SendRequest();
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(CloseSymbolTable())

SymbolEntry APLTaskRemote::GetNextSymbol() try {
  Exchange x(*link_, LinkRequest::kGetNextSymbol);
  link_->SendRequest();
  // The handle is read whole, as an unsigned record value.
  return link_->GetHandleData(0);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNextSymbol())

SymbolEntry APLTaskRemote::FindSymbol(const std::string& internal_name) try {
  Exchange x(*link_, LinkRequest::kFindSymbol);
  link_->AppendPacketData(LINK_CSTRING, internal_name.c_str());
  link_->SendRequest();
  return link_->GetHandleData(0);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(FindSymbol(internal_name))

#define HANDLE_INT_REQUEST(code)                      \
  Exchange x(*link_, code);                           \
  link_->AppendPacketData(LINK_HANDLE, &entry);       \
  link_->SendRequest();                               \
  return link_->GetIntegerData(0)

std::string APLTaskRemote::GetSymbolName(SymbolEntry entry) try {
  Exchange x(*link_, LinkRequest::kGetSymbolName);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  const char* t = link_->GetCStringData(0);
  return t ? t : "";
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSymbolName(entry))
int APLTaskRemote::GetSymbolType(SymbolEntry entry) try { HANDLE_INT_REQUEST(LinkRequest::kGetSymbolType); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSymbolType(entry))
int APLTaskRemote::GetFunctionFlags(SymbolEntry entry) try { HANDLE_INT_REQUEST(LinkRequest::kGetFunctionFlags); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetFunctionFlags(entry))
bool APLTaskRemote::CanChartSymbol(SymbolEntry entry) try {
  Exchange x(*link_, LinkRequest::kCanChartSymbol);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  return link_->GetIntegerData(0) != 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(CanChartSymbol(entry))
bool APLTaskRemote::CheckQuadLXDefined() try {
  Exchange x(*link_, LinkRequest::kCheckQuadLXDefined);
  link_->SendRequest();
  return link_->GetIntegerData(0) != 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(CheckQuadLXDefined())
int APLTaskRemote::GetQuadMountWidth() try { SIMPLE_INT_REQUEST(GetQuadMountWidth, LinkRequest::kGetQuadMountWidth); }
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetQuadMountWidth())

std::string APLTaskRemote::GetQuadMount() try {
  Exchange x(*link_, LinkRequest::kGetQuadMount);
  link_->SendRequest();
  const char* t = link_->GetCStringData(0);
  return t ? t : "";
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetQuadMount())

void APLTaskRemote::SetQuadMount(const std::string& text) try {
  Exchange x(*link_, LinkRequest::kSetQuadMount);
  link_->AppendPacketData(LINK_CSTRING, text.c_str());
  link_->SendRequest();
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(SetQuadMount(text))

bool APLTaskRemote::GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) try {
  text->clear();
  Exchange x(*link_, LinkRequest::kGetExternalFunctionDescriptor);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  const char* t = link_->GetCStringData(0);
  // A null record means there is no descriptor, and the answer is false.
  if (!t) return false;
  // The text is cut to size − 1 characters. With a size of 0 or less, the answer is true with
  // empty text.
  if (size > 0) text->assign(t, std::min<std::size_t>(std::strlen(t), std::size_t(size - 1)));
  return true;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetExternalFunctionDescriptor(entry, text, size))

int APLTaskRemote::GetStopLines(const std::string& name, bool* lines, int n) try {
  // Every line is cleared before the exchange, so lines left false mean "no stop".
  for (int i = 0; i < n; ++i) lines[i] = false;
  Exchange x(*link_, LinkRequest::kGetStopLines);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_INTEGER, &n);
  link_->SendRequest();
  const int count = link_->GetIntegerData(0);
  // A negative count gives a domain error.
  if (count < 0) return kDomainError;
  // Records 1 to count hold line numbers. A number outside 0 to n − 1 gives a length error; lines
  // set before it stay set. A count larger than the packet makes GetIntegerData throw.
  for (int i = count; i >= 1; --i) {
    const int line = link_->GetIntegerData(i);
    if (line < 0 || line >= n) return kLengthError;
    lines[line] = true;
  }
  return 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetStopLines(name, lines, n))

bool APLTaskRemote::IsSIDamaged() try {
  Exchange x(*link_, LinkRequest::kIsSIDamaged);
  link_->SendRequest();
  return link_->GetIntegerData(0) != 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(IsSIDamaged())

std::string APLTaskRemote::GetSI(int n, bool lines, bool names) try {
  const int ia = lines ? 1 : 0, ib = names ? 1 : 0;
  Exchange x(*link_, LinkRequest::kGetSI);
  link_->AppendPacketData(LINK_INTEGER, &n);
  link_->AppendPacketData(LINK_INTEGER, &ia);
  link_->AppendPacketData(LINK_INTEGER, &ib);
  link_->SendRequest();
  const char* t = link_->GetCStringData(0);
  return t ? t : "";
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSI(n, lines, names))

std::string APLTaskRemote::GetSI() { return GetSI(0, false, false); }

std::string APLTaskRemote::GetSymbolDisplay(SymbolEntry entry, int* error) try {
  Exchange x(*link_, LinkRequest::kGetSymbolDisplay);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  *error = link_->GetIntegerData(0);
  if (*error) return {};
  // display_text sets *error again: 0 on success.
  return display_text(link_->GetWSEntryData(1), error);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSymbolDisplay(entry, error))

WsObject APLTaskRemote::GetSymbolWSEntry(SymbolEntry entry) try {
  Exchange x(*link_, LinkRequest::kGetSymbolWSEntry);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  // The entry is copied out, because the receive buffer is overwritten by the next packet.
  return KeepValue(link_->GetWSEntryData(0));
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSymbolWSEntry(entry))

std::uint32_t APLTaskRemote::GetSymbolTypeRank(SymbolEntry entry) try {
  Exchange x(*link_, LinkRequest::kGetSymbolTypeRank);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  return static_cast<std::uint32_t>(link_->GetIntegerData(0));
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetSymbolTypeRank(entry))

int APLTaskRemote::MakePackagedWS(const char* path) try {
  Exchange x(*link_, LinkRequest::kMakePackagedWS);
  link_->AppendPacketData(LINK_CSTRING, path);
  link_->SendRequest();
  return link_->GetIntegerData(0);
}
catch (APLLink*) {
  Unanswered();
  // A failed exchange answers a file I/O error.
  return kFileIoError;
}

int APLTaskRemote::AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) try {
  const int flag = instance;
  // The entry's size plus 4096 bytes of room for the header and the other records. Sizes that do
  // not fit an int fail before the exchange opens.
  const std::uint64_t want = std::uint64_t(entry_size(value)) + 4096;
  if (want > 0x7FFFFFFF) return kFileIoError;
  Exchange x(*link_, LinkRequest::kAssignVariable, static_cast<int>(want));
  // A send buffer smaller than asked for fails the request. The Exchange destructor still posts
  // the semaphore.
  if (link_->SendBufferSize() < want) return kFileIoError;
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_WSENTRY, value);
  link_->AppendPacketData(LINK_INTEGER, &flag);
  link_->SendRequest();
  return link_->GetIntegerData(0);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(AssignVariable(value, name, instance))

bool APLTaskRemote::CanEditSymbol(SymbolEntry entry) try {
  // An older server that lacks this request is answered locally from the symbol's type and flags.
  if (link_->LinkImplementsService(LinkRequest::kCanEditSymbol)) {
    Exchange x(*link_, LinkRequest::kCanEditSymbol);
    link_->AppendPacketData(LINK_HANDLE, &entry);
    link_->SendRequest();
    return link_->GetIntegerData(0) != 0;
  }
  // A null entry is never editable.
  if (!entry) return false;
  const int t = symbol_type_of(GetSymbolType(entry));
  // A function is editable unless bit 0x80 of its flags is set.
  if (is_function_type(t)) return (GetFunctionFlags(entry) & 0x80) == 0;
  if (t == SYM_VAR) return true;
  // An undefined name is editable unless it is local.
  if (t == SYM_UNDEF) return (GetSymbolType(entry) & kSymLocalFlag) == 0;
  return false;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(CanEditSymbol(entry))

bool APLTaskRemote::GetVariablePropertiesText(const char* name, char** a, char** b, char** c, bool flag) {
  *a = *b = *c = nullptr;
  if (!link_->LinkImplementsService(LinkRequest::kGetVariablePropertiesText)) {
    GetNameWSEntry(name);
    return false;
  }
  // With no handler here, a link failure passes to the caller.
  const int f = flag ? 1 : 0;
  Exchange x(*link_, LinkRequest::kGetVariablePropertiesText);
  link_->AppendPacketData(LINK_CSTRING, name);
  link_->AppendPacketData(LINK_INTEGER, &f);
  link_->SendRequest();
  // A zero first record means there is no properties text.
  if (link_->GetIntegerData(0) == 0) return false;
  const char* sa = link_->GetCStringData(1);
  const char* sb = link_->GetCStringData(2);
  const char* sc = link_->GetCStringData(3);
  *a = heap_copy(sa);
  *b = heap_copy(sb);
  *c = heap_copy(sc);
  // If any copy failed, all three are freed, so the caller gets either three texts or none.
  if (!*a || !*b || !*c) {
    delete[] *a;
    delete[] *b;
    delete[] *c;
    *a = *b = *c = nullptr;
    return false;
  }
  return true;
}

// Answers only whether the texts exist. The callee nulls all three pointers first, so the deletes
// are right on every path that returns.
bool APLTaskRemote::GetVariablePropertiesText(const std::string& name) try {
  char *a, *b, *c;
  const bool r = GetVariablePropertiesText(name.c_str(), &a, &b, &c, false);
  delete[] a;
  delete[] b;
  delete[] c;
  return r;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetVariablePropertiesText(name))

std::vector<std::uint8_t> APLTaskRemote::GetClassMemberList(SymbolEntry entry) try {
  if (!link_->LinkImplementsService(LinkRequest::kGetClassMemberList)) return {};
  Exchange x(*link_, LinkRequest::kGetClassMemberList);
  link_->AppendPacketData(LINK_HANDLE, &entry);
  link_->SendRequest();
  // The server's member matrix, copied out of the receive buffer.
  const std::uint8_t* v = link_->GetWSEntryData(0);
  // The matrix is copied out of the receive buffer. A null record, or an entry shorter than its
  // 12-byte header, gives an empty list.
  if (!v) return {};
  const std::uint32_t n = entry_size(v);
  if (n < 12) return {};
  return std::vector<std::uint8_t>(v, v + n);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetClassMemberList(entry))

#define TWO_STRING_REQUEST(code, s1, s2)              \
  if (!link_->LinkImplementsService(code)) return kFileIoError; \
  Exchange x(*link_, code);                           \
  link_->AppendPacketData(LINK_CSTRING, (s1).c_str()); \
  link_->AppendPacketData(LINK_CSTRING, (s2).c_str()); \
  link_->SendRequest();                               \
  return link_->GetIntegerData(0)

int APLTaskRemote::CreateEmptyClass(const std::string& name, const std::string& base) try {
  TWO_STRING_REQUEST(LinkRequest::kCreateEmptyClass, name, base);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(CreateEmptyClass(name, base))

WsObject APLTaskRemote::GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) try {
  // *kind is 0 whenever no property comes back.
  if (kind) *kind = 0;
  if (!link_->LinkImplementsService(LinkRequest::kGetNamedClassProperty)) return 0;
  Exchange x(*link_, LinkRequest::kGetNamedClassProperty);
  link_->AppendPacketData(LINK_CSTRING, cls.c_str());
  link_->AppendPacketData(LINK_CSTRING, member.c_str());
  link_->SendRequest();
  // Both records are read, and the entry is copied, while the semaphore is still held.
  const std::uint8_t* v = link_->GetWSEntryData(0);
  if (kind) *kind = link_->GetIntegerData(1);
  return KeepValue(v);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNamedClassProperty(cls, member, kind))

WsObject APLTaskRemote::GetNamedInstanceProperty(const std::string& name, std::int32_t instance) try {
  if (!link_->LinkImplementsService(LinkRequest::kGetNamedInstanceProperty)) return 0;
  // The instance travels as an integer record.
  const int object = instance;
  Exchange x(*link_, LinkRequest::kGetNamedInstanceProperty);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_INTEGER, &object);
  link_->SendRequest();
  return KeepValue(link_->GetWSEntryData(0));
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNamedInstanceProperty(name, instance))

int APLTaskRemote::GetMemberDetails(const std::string& name) try {
  // An older server answers 0; in SetMemberDetails it gives a nonce error instead.
  if (!link_->LinkImplementsService(LinkRequest::kGetMemberDetails)) return 0;
  Exchange x(*link_, LinkRequest::kGetMemberDetails);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->SendRequest();
  return link_->GetIntegerData(0);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetMemberDetails(name))

int APLTaskRemote::SetMemberDetails(const std::string& name, std::uint8_t flags) try {
  if (!link_->LinkImplementsService(LinkRequest::kSetMemberDetails)) return kNonceError;
  const int f = flags;
  Exchange x(*link_, LinkRequest::kSetMemberDetails);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->AppendPacketData(LINK_INTEGER, &f);
  link_->SendRequest();
  return link_->GetIntegerData(0);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(SetMemberDetails(name, flags))

int APLTaskRemote::ReparentClass(const std::string& cls, const std::string& base) try {
  TWO_STRING_REQUEST(LinkRequest::kReparentClass, cls, base);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(ReparentClass(cls, base))
int APLTaskRemote::EraseNamedMember(const std::string& cls, const std::string& member) try {
  TWO_STRING_REQUEST(LinkRequest::kEraseNamedMember, cls, member);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(EraseNamedMember(cls, member))

int APLTaskRemote::GetObjectClassName(std::int32_t instance, std::string* name) try {
  if (name) name->clear();
  if (!link_->LinkImplementsService(LinkRequest::kGetObjectClassName)) return -1;
  const int reference = instance;
  Exchange x(*link_, LinkRequest::kGetObjectClassName);
  link_->AppendPacketData(LINK_INTEGER, &reference);
  link_->SendRequest();
  const int r = link_->GetIntegerData(0);
  const char* t = link_->GetCStringData(1);
  // The class name is cut to 99 characters.
  if (name && t) name->assign(t, std::min<std::size_t>(std::strlen(t), 99));
  return r;
}
catch (APLLink*) {
  Unanswered();
  // A failed exchange leaves the name empty and answers a file I/O error.
  if (name) name->clear();
  return kFileIoError;
}

int APLTaskRemote::GetFixTime(const std::string& name, int* date, int* time) try {
  *time = *date = 0;
  if (!link_->LinkImplementsService(LinkRequest::kGetFixTime)) return kFileIoError;
  Exchange x(*link_, LinkRequest::kGetFixTime);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->SendRequest();
  const int r = link_->GetIntegerData(0);
  *time = link_->GetIntegerData(1);
  *date = link_->GetIntegerData(2);
  return r;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetFixTime(name, date, time))

int APLTaskRemote::GetNameInformation(const char* name, int ints[9], std::string* text, const std::uint8_t** value) {
  if (!link_->LinkImplementsService(LinkRequest::kGetNameInformation)) return kFileIoError;
  const int want = value ? 1 : 0;
  Exchange x(*link_, LinkRequest::kGetNameInformation);
  link_->AppendPacketData(LINK_CSTRING, name);
  link_->AppendPacketData(LINK_INTEGER, &want);
  link_->SendRequest();
  const int code = link_->GetIntegerData(0);
  // A non-zero code leaves every output untouched.
  if (code != 0) return code;
  if (ints)
    for (int i = 0; i < 9; ++i) ints[i] = link_->GetIntegerData(1 + i);
  if (text) {
    const char* t = link_->GetCStringData(10);
    *text = t ? t : "";
  }
  // *value points into the link's receive buffer, not a copy. The next packet received overwrites
  // it.
  if (value) *value = link_->GetWSEntryData(11);
  return 0;
}

int APLTaskRemote::GetNameInformation(const std::string& name, NameInformation* info) try {
  int ints[9] = {};
  std::string text;
  const int r = GetNameInformation(name.c_str(), ints, &text, nullptr);
  if (r == 0 && info) {
    // Only the low byte of the type is kept, a negative edit kind becomes 0, and an empty server
    // text falls back to the name asked for.
    info->symbol_type = ints[0] & 255;
    info->edit_kind = ints[1] < 0 ? 0 : ints[1];
    info->name = text.empty() ? name : text;
  }
  return r;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNameInformation(name, info))

int APLTaskRemote::GetFullNameInformation(const std::string& name, FullNameInformation* info) try {
  *info = FullNameInformation{};
  int ints[9] = {};
  std::string text;
  const int r = GetNameInformation(name.c_str(), ints, &text, nullptr);
  if (r != 0) return r;
  info->type = ints[0] & 255;
  info->kind = ints[1];
  info->flags = ints[2] & 255;
  info->fix_time = ints[3];
  info->fix_date = ints[4];
  info->instance = ints[5];
  info->access = ints[6] & 255;
  info->editable = ints[7] != 0;
  info->chartable = ints[8] != 0;
  info->display_name = text;
  return 0;
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetFullNameInformation(name, info))

std::string APLTaskRemote::GetNameDisplay(const std::string& name, int* error) try {
  Exchange x(*link_, LinkRequest::kGetNameDisplay);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->SendRequest();
  *error = link_->GetIntegerData(0);
  if (*error) return {};
  // The same two-step answer as GetSymbolDisplay: the server's error, then the display text.
  return display_text(link_->GetWSEntryData(1), error);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNameDisplay(name, error))

WsObject APLTaskRemote::GetNameWSEntry(const std::string& name) try {
  Exchange x(*link_, LinkRequest::kGetNameWSEntry);
  link_->AppendPacketData(LINK_CSTRING, name.c_str());
  link_->SendRequest();
  return KeepValue(link_->GetWSEntryData(0));
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetNameWSEntry(name))

int APLTaskRemote::GetArrayExport(const std::uint8_t* value, int type, char** out, unsigned* length, char* error) {
  *out = nullptr;
  if (length) *length = 0;
  // While a port is being set, the "contents" property answers kFileLocked without an exchange.
  if (portSet && propertyName && strcasecmp(propertyName, "contents") == 0) return kFileLocked;
  const std::uint64_t want = std::uint64_t(entry_size(value)) + 4096;
  // The size asked for is capped so it fits an int. The comparison below uses the uncapped size,
  // so an entry too big for the cap still fails with the message.
  Exchange x(*link_, LinkRequest::kGetArrayExport, want > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(want));
  if (link_->SendBufferSize() < want) {
    report_error("Not enough memory to complete operation", error);
    return kFileIoError;
  }
  link_->AppendPacketData(LINK_INTEGER, &type);
  link_->AppendPacketData(LINK_WSENTRY, value);
  link_->SendRequest();
  const int code = link_->GetIntegerData(0);
  // The message record is copied into the caller's 256 bytes, cut to fit, including its
  // terminating 0.
  if (error) copy_cut(error, 256, link_->GetCStringData(1));
  if (code == 0) {
    unsigned n = 0;
    const char* data = link_->GetBlobData(2, &n);
    // An empty result still gets one byte, so *out is non-null whenever the code is 0. The caller
    // frees it with delete[].
    char* copy = new (std::nothrow) char[n ? n : 1];
    if (!copy) {
      report_error("Not enough memory to complete operation", error);
      return kFileIoError;
    }
    if (n) std::memcpy(copy, data, n);
    *out = copy;
    if (length) *length = n;
  }
  return code;
}

int APLTaskRemote::GetArrayExport(WsObject value, int type, std::string* text, std::string* error) try {
  text->clear();
  error->clear();
  std::vector<std::uint8_t> copy;
  {
    // The value is copied under valuesLock_, so eviction in KeepValue cannot free it during the
    // exchange. The exchange itself runs outside that lock.
    std::lock_guard<std::mutex> lock(valuesLock_);
    const auto it = values_.find(value);
    // An unknown or already evicted token answers a file I/O error.
    if (it == values_.end()) return kFileIoError;
    copy = it->second;
  }
  return ExportBytes(copy.data(), type, text, error);
}
ANSWERED_AS_WITHOUT_A_WORKSPACE(GetArrayExport(value, type, text, error))

bool APLTaskRemote::ExportElsewhere(const std::uint8_t* value, int type, std::string* text, std::string* error,
                                    int* code) try {
  *code = ExportBytes(value, type, text, error);
  return true;
} catch (APLLink*) {
  Unanswered();
  text->clear();
  error->clear();
  *code = kFileIoError;
  return true;
}

int APLTaskRemote::ExportBytes(const std::uint8_t* value, int type, std::string* text, std::string* error) {
  text->clear();
  error->clear();
  // Zeroed, so the error stays empty when GetArrayExport writes no message (for example, on
  // kFileLocked).
  char message[256] = {};
  char* out = nullptr;
  unsigned n = 0;
  const int code = GetArrayExport(value, type, &out, &n, message);
  *error = message;
  if (out) {
    try {
      // The exported bytes may contain 0 bytes, so they are assigned with their length. If copying
      // runs out of memory, the buffer is still freed.
      text->assign(out, n);
    } catch (const std::bad_alloc&) {
      delete[] out;
      return kFileIoError;
    }
    delete[] out;
  }
  return code;
}

WsObject APLTaskRemote::KeepValue(const std::uint8_t* value) {
  // Token 0 means "no value"; it answers a null record or an entry shorter than its 12-byte
  // header.
  if (!value) return 0;
  const std::uint32_t n = entry_size(value);
  if (n < 12) return 0;
  try {
    // The copy is made before the lock is taken. An allocation failure here or in the map answers
    // 0.
    std::vector<std::uint8_t> copy(value, value + n);
    std::lock_guard<std::mutex> lock(valuesLock_);
    const WsObject token = nextValue_++;
    // After the counter wraps around, 0 is skipped, so a kept value never gets the "no value"
    // token.
    if (nextValue_ == 0) nextValue_ = 1;
    values_[token] = std::move(copy);
    while (values_.size() > kValuesKept) values_.erase(values_.begin());
    return token;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

const std::uint8_t* APLTaskRemote::ValueData(WsObject value) {
  std::lock_guard<std::mutex> lock(valuesLock_);
  const auto it = values_.find(value);
  // The pointer is into the kept copy and stays usable while that token is kept.
  return it == values_.end() ? nullptr : it->second.data();
}

// ---- the task thread ----

void APLTaskRemote::SendLine(bool quit, const std::string& line) {
  // A quit is a request without parameters.
  if (quit) {
    Exchange x(*link_, LinkRequest::kQuitSession);
    link_->SendRequest();
    return;
  }
  const int mode = stepMode;
  Exchange x(*link_, LinkRequest::kInputLine);
  // The step mode must be record 0 and the line record 1.
  link_->AppendPacketData(LINK_INTEGER, &mode);
  link_->AppendPacketData(LINK_CSTRING, line.c_str());
  link_->SendRequest();
}

void APLTaskRemote::StartAPL() {
  workspaceToLoad_ = "pack";
  // The flag is 1 only when the host is spelled exactly "localhost".
  const int local = host_ == "localhost" ? 1 : 0;
  awaitingInput_ = false;
  {
    // This exchange closes before the loop, so AwaitCommand can take the semaphore.
    Exchange x(*link_, LinkRequest::kStartSession);
    link_->AppendPacketData(LINK_CSTRING, workspaceToLoad_.c_str());
    link_->AppendPacketData(LINK_INTEGER, &local);
    link_->SendRequest();
  }
  while (!sessionOver_) DispatchAPL(link_->AwaitCommand());
}

void APLTaskRemote::ReadInputLineCommand() {
  // Watch expressions go first, each as an input line of its own; the
  // server asks for input again after each.
  if (front_.next_watch && (GetWSState() & 0x6004) == 0) {
    std::string expression;
    if (front_.next_watch(&expression)) {
      stepMode = 0;
      SendLine(false, expression);
      return;
    }
  }
  // Only the first input request of this task is checked.
  if (firstInput_) {
    firstInput_ = false;
    // The first input of the first task loads the package, served as
    // workspace "pack" (its latent expression runs inside the load), as
    // if the line had been typed. A quit asked for meanwhile goes first.
    if (first_apl_task() == this && !quitRequested) {
      SendLine(false, utf8_to_internal(")SLOAD " + workspaceToLoad_));
      stepMode = 0;
      return;
    }
  }
  // A task with a session window answers only ⍞ and ⎕ input: any other
  // input request means the application is back in immediate execution
  // (it has finished, or stopped), and the session ends.
  if (front_.session_output && !quitRequested && (GetWSState() & (st::QuoteQuadInput | st::ValueAwaited)) == 0)
    quitRequested = true;
  {
    std::lock_guard<std::mutex> lock(attnLock_);
    // Set under attnLock_, so SetAttnPending keeps an attention given at the prompt rather than
    // sending it.
    awaitingInput_ = true;
  }
  if (front_.line_requested && !quitRequested) front_.line_requested();
  // With a quit requested, there is no wait for a line.
  if (!quitRequested) input_.acquire();
  bool attention = false, quit = false;
  {
    // From here an attention no longer waits with the prompt: one that
    // came after the line was handed over goes out once the line is on
    // the server, one that comes later still is kept for that moment.
    std::lock_guard<std::mutex> lock(attnLock_);
    awaitingInput_ = false;
    quit = quitRequested;
    if (!quit) {
      // Cleared and set in one locked step, so an attention arriving at any moment is kept until
      // the line has gone.
      sendingLine_ = true;
      // An attention given after ExecuteInputLine handed the line over is taken here;
      // ExecuteInputLine cleared older ones.
      attention = attnPending.exchange(false);
    }
  }
  if (quit) {
    quitRequested = false;
    // A line or quit that came as well is spent with this one.
    (void)input_.try_acquire();
    SendLine(true, {});
    return;
  }
  std::string line;
  {
    std::lock_guard<std::mutex> lock(inputLock_);
    // The line is copied under inputLock_, since ExecuteInputLine writes it from another thread.
    line = inputLine_;
  }
  SendLine(false, line);
  // The step mode holds for the line just sent only.
  stepMode = 0;
  {
    std::lock_guard<std::mutex> lock(attnLock_);
    sendingLine_ = false;
    // An attention that arrived while the line was being sent joins the one taken before.
    if (attnPending.exchange(false)) attention = true;
  }
  // Sent outside attnLock_, after the line has reached the server.
  if (attention) link_->SendAttentionPacket();
}

void APLTaskRemote::DispatchAPL(CSCommand* command) {
  const int code = command->code;
  // Built before any response, so CloseResponse posts the semaphore AwaitCommand took, however the
  // serving ends (including a throw from Serve).
  Serving serving(*link_);
  if (code < kFirstLinkCommand || code > kLastLinkCommand) {
    // A code outside the command range is answered with a nonce error and no parameters.
    link_->OpenResponse(0);
    link_->ReturnError(kNonceError);
    return;
  }
  Serve(code);
}

std::uint32_t APLTaskRemote::AddStream(std::FILE* f) {
  // Each stream gets the next number; streams_ holds it until the destructor closes it.
  const std::uint32_t token = nextStream_++;
  streams_[token] = f;
  return token;
}

int APLTaskRemote::Stream(std::uint32_t handle, std::FILE** f) {
  const auto it = streams_.find(handle);
  // An unknown handle answers 0 with errno set to EBADF, as a failing file call would.
  if (it == streams_.end()) {
    errno = EBADF;
    return 0;
  }
  *f = it->second;
  return 1;
}

}  // namespace zema
