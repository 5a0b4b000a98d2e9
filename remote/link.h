// The link of a remote task: one TCP connection to an interpreter server,
// carrying packets of a 32-byte header and typed parameter records. Two
// kinds of exchange share it, each one packet answered by one packet:
// requests of the front end (LinkRequest, 1000–1055, answered kLinkOK or
// kLinkError by the server) and commands of the server (LinkCommand,
// 2000–2053, answered by the front end). Attention packets
// (LinkRequest::kAttention) may come from the front end at any time.
//
// The peer may use the other byte order (header byte 8 non-zero): headers,
// integers, handles, doubles and workspace entries are swapped on receipt,
// strings and blobs are not. This program always sends its own order
// (little-endian), word size 4 and protocol version 2.
//
// Every failure of the link throws the `APLLink*` of the link (the
// `failure` text says what went wrong); a throw inside an exchange has
// already released the link's semaphore.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

namespace zema {

using LINK_COMMAND_CODE = int;

enum LINK_PARAM : std::uint32_t {
  LINK_INTEGER = 0,
  LINK_DOUBLE = 1,
  LINK_CSTRING = 2,
  LINK_WSENTRY = 3,
  LINK_HANDLE = 4,
  LINK_BLOB = 5,
  LINK_NULL = 6,
};

// The front end's requests (the header's code), each answered by the
// server with kLinkOK or kLinkError. The values are the codes on the wire;
// most are named after the task call that makes them. Version 1 of the
// protocol added kAssignVariable and those after it.
enum class LinkRequest : int {
  kAllocateTaskMemory = 1000,
  kGetTaskSize = 1001,
  kStartSession = 1002,        // the session starts; the server's commands follow
  kQuitSession = 1003,         // for an input line: the session is to end
  kInputLine = 1004,           // for an input line: the line and the step mode
  kWSNotEmpty = 1005,
  kGetWSState = 1006,
  kGetQuadPW = 1007,
  kSetQuadPW = 1008,
  kGetQuadIO = 1009,
  kGetTimeFormat = 1010,
  kCountNames = 1011,
  kListNames = 1012,
  kGetObject = 1013,
  kPutObject = 1014,
  kCountSymbols = 1015,
  kOpenSymbolTable = 1016,
  kCloseSymbolTable = 1017,
  kGetNextSymbol = 1018,
  kFindSymbol = 1019,
  kGetSymbolName = 1020,
  kGetSymbolType = 1021,
  kGetFunctionFlags = 1022,
  kCanChartSymbol = 1023,
  kCheckQuadLXDefined = 1024,
  kGetQuadMountWidth = 1025,
  kGetQuadMount = 1026,
  kSetQuadMount = 1027,
  kGetExternalFunctionDescriptor = 1028,
  kGetStopLines = 1029,
  kSetStop = 1030,             // not sent by this front end
  kIsSIDamaged = 1031,
  kGetSI = 1032,
  kGetSymbolDisplay = 1033,
  kGetSymbolWSEntry = 1034,
  kGetSymbolTypeRank = 1035,
  kAttention = 1036,           // a packet without parameters, sent at any time
  kEditorResult = 1037,        // an editor's result, after LinkCommand::kStartEditor
  kMakePackagedWS = 1038,
  kAssignVariable = 1039,
  kCanEditSymbol = 1040,
  kGetVariablePropertiesText = 1041,
  kGetClassMemberList = 1042,
  kCreateEmptyClass = 1043,
  kGetNamedClassProperty = 1044,
  kGetNamedInstanceProperty = 1045,
  kGetMemberDetails = 1046,
  kSetMemberDetails = 1047,
  kReparentClass = 1048,
  kEraseNamedMember = 1049,
  kGetObjectClassName = 1050,
  kGetFixTime = 1051,
  kGetNameInformation = 1052,
  kGetNameDisplay = 1053,
  kGetNameWSEntry = 1054,
  kGetArrayExport = 1055,
};
inline constexpr int kFirstLinkRequest = static_cast<int>(LinkRequest::kAllocateTaskMemory);
inline constexpr int kLastLinkRequest = static_cast<int>(LinkRequest::kGetArrayExport);
inline constexpr int kLinkAttention = static_cast<int>(LinkRequest::kAttention);

// The server's commands (the header's code), each answered by one response
// of the front end. The values are the codes on the wire.
enum class LinkCommand : int {
  // The session and its windows.
  kEndSession = 2000,         // the server ended the session
  kPaths = 2001,              // the library paths, home, "/" and "LINUX"
  kKeystroke = 2002,          // the session window's next keystroke
  kCurrentLine = 2003,        // the session line holding the caret
  kReadInputLine = 2004,      // the server waits for an input line
  kSessionOutput = 2005,      // text for the session window
  kQuadCC = 2006,             // ⎕CC
  kCursorAdd = 2007,          // move the session caret
  kCursorAddress = 2008,      // the caret's column and line, the width and lines shown
  kWorkspaceName = 2009,      // the workspace name changed
  kStartEditor = 2010,        // open an editor (answered later by LinkRequest::kEditorResult)
  kQuickChart = 2011,         // chart a value
  kOpenPendingWindow = 2012,  // show the ⎕WI window made ready
  kErrorColour = 2013,        // session output in the error colour, or not
  kSetPFKey = 2014,           // set a function key's text
  kGetPFKey = 2015,           // a function key's text
  // ⎕WI.
  kQwiSetProperty = 2016,     // write a property
  kQwiGetProperty = 2017,     // read a property into the response
  kQwiEvents = 2018,          // wait for and take events
  kCheckVisibleWindow = 2019, // whether a window is shown
  kQwiSelf = 2020,            // ⎕WSELF
  // Execution, printing and calls out.
  kFunctionStopped = 2021,    // execution stopped at a breakpoint or step
  kQuadHC = 2022,             // ⎕HC
  kExecuteExternal = 2023,    // an external call, its result in the response
  kExecCmd = 2024,            // a shell command and its output
  // Stream files.
  kFileOpen = 2025,
  kFileRead = 2026,
  kFileWrite = 2027,
  kFileSeek = 2028,
  kFileClose = 2029,
  kFileDelete = 2030,
  // Workspace files and folders.
  kWsOpenRead = 2031,
  kWsSize = 2032,
  kWsDelete = 2033,
  kWsOpenWrite = 2034,        // opens the "~" file the save writes first
  kWsDirOpen = 2035,
  kWsDirNext = 2036,          // the next workspace of the folder
  kWsDirClose = 2037,
  kErrorText = 2038,          // the text of the kept system error number
  kQuadLib = 2039,            // ⎕LIB of a library
  // Native files.
  kNativeCreate = 2040,
  kNativeOpen = 2041,
  kNativeClose = 2042,
  kNativeRemove = 2043,
  kNativeSeek = 2044,
  kNativeRead = 2045,
  kNativeWrite = 2046,
  kNativeRename = 2047,
  kNativeResize = 2048,
  kNativeSetType = 2049,
  kNativeReadType = 2050,
  kNativeLock = 2051,
  // Results written into an area of the front end named by a token
  // (protocol version 2).
  kQwiGetPropertyInto = 2052,
  kExecuteExternalInto = 2053,
};
inline constexpr int kFirstLinkCommand = static_cast<int>(LinkCommand::kEndSession);
inline constexpr int kLastLinkCommand = static_cast<int>(LinkCommand::kExecuteExternalInto);
// The two responses: the parameters asked for, or an error code.
inline constexpr int kLinkOK = 3000;
inline constexpr int kLinkError = 3001;

// At the start of every packet; multi-byte fields in the sender's order.
struct LinkPacketHeader {
  std::uint32_t reserved;
  std::uint32_t length;   // bytes of parameter records after the header
  std::uint8_t byteOrder; // 0 little-endian sender, else the other order
  std::uint8_t wordSize;  // 4, or 8 from a 64-bit server
  std::uint8_t version;   // protocol version of the sender
  std::uint8_t flags;     // bit 0 attention
  std::uint16_t code;
  std::uint16_t count;    // parameter records
  std::uint32_t error;    // error code of a kLinkError response
  std::uint8_t zero[12];
};
static_assert(sizeof(LinkPacketHeader) == 32);

// One parameter record; the value area follows (length − 16 bytes, a
// multiple of 8, at least 8).
struct LinkParameterRecord {
  std::uint32_t type;
  std::uint32_t length;
  std::uint32_t count;  // values (integer, handle, double); bytes (blob); else 1
  std::uint32_t reserved;
};
static_assert(sizeof(LinkParameterRecord) == 16);

// A received packet as it lies in the receive buffer.
using CSCommand = LinkPacketHeader;

class APLLink {
 public:
  static constexpr std::uint32_t kDefaultBuffer = 0x102000;  // 1,056,768 bytes
  // A packet announcing more parameter bytes than this is taken as a
  // damaged stream (a link failure) rather than allocated.
  static constexpr std::uint32_t kLargestPacket = 256u << 20;

  // Allocates the default send buffer (std::bad_alloc escapes); no socket,
  // remote version 0, the semaphore free.
  APLLink();
  // Shuts the socket down and closes it; frees the buffers.
  virtual ~APLLink();
  APLLink(const APLLink&) = delete;
  APLLink& operator=(const APLLink&) = delete;

  // Opens the connection to `host`:`port` (IPv4 stream), trying
  // `connectAttempts` times `connectPauseMs` apart; then reads the
  // server's greeting (up to 6 bytes, not examined) and sends "LOG".
  // Throws on every failure.
  void Connect(const char* host, int port);
  int connectAttempts = 12;
  int connectPauseMs = 1000;
  // Takes `fd`, a connected stream socket, as the link's connection (no
  // greeting is exchanged); the link closes it.
  void Adopt(int fd);
  // How long a wait for readability may last (ms); −1 waits for ever.
  // A wait that runs out is a link failure.
  int receiveTimeoutMs = -1;

  // ---- a request of the front end (semaphore held from Open to Close) ----
  // Waits for the semaphore, sizes the send buffer (0: the default) and
  // writes a fresh header with `request`.
  void OpenRequest(LinkRequest request, int size);
  // Appends one record of type 0–4 from `*value` (null: a null record);
  // another type, or a record that does not fit the send buffer, throws.
  void AppendPacketData(LINK_PARAM type, const void* value);
  // Appends a blob of `length` bytes (null `data`: a null record).
  void AppendPacketBlob(const char* data, unsigned length);
  // Sends the packet, then receives the answer (WaitForData).
  void SendRequest();
  // Posts the semaphore (nothing when it is not held by an exchange).
  void CloseRequest();

  // ---- the parameters of the packet received last, by index from 0 ----
  // A read past the packet's count, of a record of another type, or of a
  // record whose value does not lie inside the packet throws.
  int GetIntegerData(int index);  // an integer or a handle record
  double GetDoubleData(int index);
  const char* GetCStringData(int index);  // null for a null record
  const char* GetBlobData(int index, unsigned* length);  // null, 0 for null
  const std::uint8_t* GetWSEntryData(int index);  // null for a null record
  std::uint32_t GetHandleData(int index);  // an integer or a handle record
  // The header of the packet received last.
  const LinkPacketHeader* ReceivedHeader() const;

  int GetRemoteProtocolVersion() const { return remoteVersion_.load(); }
  // Whether the server's protocol version offers `code` (a request or a
  // command).
  bool LinkImplementsService(LINK_COMMAND_CODE code) const;
  bool LinkImplementsService(LinkRequest request) const { return LinkImplementsService(static_cast<int>(request)); }

  // ---- a command of the server (semaphore held from Await to Close) ----
  // Waits for the semaphore and receives the next packet.
  CSCommand* AwaitCommand();
  // Sizes the send buffer and writes a fresh kLinkOK header.
  void OpenResponse(int size);
  // The value area of record `index` as if every earlier record were 24
  // bytes long; `*room` := bytes left after that record's fixed 24. The
  // record is null until AppendParameterSize (C string or workspace
  // entry) or AppendBlobSize finishes it. Throws when there is no room.
  std::uint8_t* AllocateParameterBuffer(int index, int* room);
  void AppendParameterSize(LINK_PARAM type);
  void AppendBlobSize(unsigned length);
  // Sends the response; from then on it is no longer being built (an
  // attention goes out as a packet of its own).
  void ReturnOK();
  void ReturnError(int code);  // kLinkError with `code`, the parameters so far
  // Ends the response and posts the semaphore. An attention that was to
  // travel with a response that never went out is sent as a packet here
  // (a failed send is left to the next exchange to find).
  void CloseResponse();
  // Tests: run on the serving thread right after a response went out,
  // before the caller goes on to CloseResponse. Null: nothing.
  std::function<void()> responseSentHook;

  // The thread serving a command (between AwaitCommand and CloseResponse),
  // while it waits for something other than the link: looks at the socket
  // without waiting. Attention packets that have arrived are absorbed (the
  // bit goes with the next packet delivered). Answers false when the link
  // is lost: the peer closed the connection, the socket failed, something
  // other than an attention packet arrived (the peer waits for the
  // response and has nothing else to send), or part of a header stayed
  // alone for longer than kPartialHeaderMs. From then on every exchange
  // and attention fails with that reason in `failure`. Any other thread,
  // or outside an exchange: true, nothing read. Throws nothing.
  bool WatchPeer() noexcept;
  static constexpr int kPartialHeaderMs = 2000;

  // Any thread, without the semaphore: interrupts the server. While a
  // response is being built (opened, not yet sent) the bit travels with
  // it; otherwise a 32-byte attention packet is sent at once (under the
  // send lock, so it never lands inside another packet). Either way an
  // attention reaches the server exactly once. Before the connection is
  // open and its login sent there is nothing to interrupt: the attention
  // is dropped (it must not reach the server ahead of the login).
  void SendAttentionPacket();

  // Any thread: ends the connection so that a wait on it fails at once
  // (the exchange in progress throws); later exchanges fail too.
  void Shutdown();

  // The send buffer as built (header and records), for tests.
  const std::uint8_t* SendBuffer() const { return send_; }
  std::uint32_t SendBufferSize() const { return sendSize_; }
  std::uint32_t ReceiveBufferSize() const { return recvSize_; }

  // What the last failure was.
  std::string failure;

 private:
  [[noreturn]] void Fail(const std::string& why);
  void Acquire();
  void SetSendBufferSize(int size);
  void FreshHeader(int code);
  void SendData();
  void SendAll(const std::uint8_t* data, std::size_t n);
  void WaitReadable();
  void ReceiveAll(std::uint8_t* into, std::size_t n);
  void WaitForData();
  void MaybeByteSwapHeader();
  void MaybeByteSwapParameters();
  // Record `index` of the received packet, checked to lie inside it.
  const LinkParameterRecord* Record(int index, std::uint32_t* area) const;
  std::uint8_t* AppendRecord(std::uint32_t type, std::uint32_t count, std::uint32_t bytes);

  std::uint8_t* recv_ = nullptr;
  std::uint8_t* send_ = nullptr;
  std::uint32_t recvSize_ = 0;
  std::uint32_t sendSize_ = 0;
  std::atomic<int> socket_{-1};
  std::atomic<int> remoteVersion_{0};
  std::unique_ptr<std::uint8_t[]> defaultRecv_;
  std::unique_ptr<std::uint8_t[]> defaultSend_;
  std::unique_ptr<std::uint8_t[]> bigRecv_;
  std::unique_ptr<std::uint8_t[]> bigSend_;
  std::binary_semaphore semaphore_{1};
  // The thread whose exchange holds the semaphore (none: a default id).
  std::atomic<std::thread::id> owner_{};
  bool Held() const { return owner_.load() == std::this_thread::get_id(); }
  // Guards the socket's send side and the response state below.
  std::mutex sendMutex_;
  bool buildingResponse_ = false;     // opened by OpenResponse, not yet sent
  bool attentionForResponse_ = false;
  bool loggedIn_ = false;  // Connect's login sent, or a socket adopted
  std::atomic<bool> shutdown_{false};
  // Set by WatchPeer when it found the link lost (lostWhy_ written first).
  std::atomic<bool> lost_{false};
  std::string lostWhy_;
  // Held by the semaphore's holder: an attention packet that WatchPeer
  // absorbed, for the next packet delivered; when a lone part of a header
  // was first seen.
  bool heldAttention_ = false;
  std::int64_t partialSinceMs_ = -1;
  // Sends a 32-byte attention packet; the send lock is held. False (with
  // the reason) when it cannot go.
  bool SendAttentionLocked(std::string* why);
};

}  // namespace zema
