/*
 * Carries packets between this process and a peer over a TCP connection. Each packet is a 32-byte
 * header followed by parameter records, and each record is a 16-byte head plus a value area that
 * is a multiple of 8 bytes. A thread claims the link through semaphore_ (OpenRequest, or
 * AwaitCommand when serving), builds the packet in the send buffer with the Append methods, sends
 * it with SendData, and reads the answer with WaitForData and the Get...Data accessors until
 * CloseRequest or CloseResponse releases it. sendMutex_ guards the response flags, loggedIn_ and
 * the lost state, so that another thread can send an attention packet or mark one to ride on a
 * response. Failures store a reason in failure and throw the link pointer itself.
 */
#include "remote/link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <span>
#include <thread>

#include "interpreter/workspace/array_byte_order.h"

namespace zema {

namespace {

// Size of every packet header; parameter records start at this offset in both buffers.
constexpr std::uint32_t kHeader = 32;

// Reads four bytes in host order with no alignment demand, since values may lie at any offset in
// the buffers.
std::uint32_t link_rd32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reverses n bytes in place, turning a field from one byte order into the other; n of 0 or 1
// leaves it as it is.
void flip(std::uint8_t* p, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// The value area of a value of `bytes` bytes: rounded up to 8, at least 8.
std::uint32_t area_for(std::uint32_t bytes) {
  // Example: 0 gives 8, 5 gives 8 and 9 gives 16; bytes + 7 must fit in 32 bits for the mask to
  // give the right size.
  const std::uint32_t a = (bytes + 7) & ~7u;
  return a < 8 ? 8 : a;
}

// Sends all `n` bytes, continuing a short send; answers false (with the
// reason) when the socket refuses. Takes no lock and throws nothing.
bool send_all(int fd, const std::uint8_t* data, std::size_t n, std::string* why) {
  // A link whose socket was already taken away reports shutdown instead of calling send on -1.
  if (fd < 0) {
    *why = "link shut down";
    return false;
  }
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      *why = "send failed: " + std::string(sent < 0 ? std::strerror(errno) : "nothing sent");
      return false;
    }
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

APLLink::APLLink() {
  defaultSend_.reset(new std::uint8_t[kDefaultBuffer]);
  send_ = defaultSend_.get();
  sendSize_ = kDefaultBuffer;
  // The send buffer reads as an error packet until FreshHeader writes a real header.
  std::memset(send_, 0, kHeader);
  reinterpret_cast<LinkPacketHeader*>(send_)->code = kLinkError;
}

APLLink::~APLLink() {
  // exchange leaves -1 behind, so later loads see no socket; shutdown before close wakes any poll
  // or recv still blocked on it.
  const int fd = socket_.exchange(-1);
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// Records the reason and, if this thread holds the link, drops any response in progress along with
// its pending attention and releases the link; then throws, so it never returns.
void APLLink::Fail(const std::string& why) {
  failure = why;
  if (Held()) {
    {
      std::lock_guard<std::mutex> lock(sendMutex_);
      buildingResponse_ = false;
      attentionForResponse_ = false;
    }
    owner_ = std::thread::id();
    semaphore_.release();
  }
  throw this;
}

// Only marks the link and shuts the socket down, which makes a blocked poll or recv return; the
// descriptor stays open, and so cannot be reused, until the destructor closes it.
void APLLink::Shutdown() {
  shutdown_ = true;
  const int fd = socket_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Client side: resolves host to an IPv4 address, connects in up to connectAttempts tries spaced
// connectPauseMs apart, reads the greeting and answers "LOG". The receive buffer is made here
// because the greeting is read into it.
void APLLink::Connect(const char* host, int port) {
  if (!defaultRecv_) {
    defaultRecv_.reset(new (std::nothrow) std::uint8_t[kDefaultBuffer]);
    if (!defaultRecv_) Fail("no receive buffer");
    recv_ = defaultRecv_.get();
    recvSize_ = kDefaultBuffer;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host ? host : "", nullptr, &hints, &found) != 0 || !found)
    Fail("cannot resolve host " + std::string(host ? host : ""));
  sockaddr_in address{};
  // Only the first address found is used.
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // A socket whose connect failed is replaced for the next attempt.
  int fd = -1;
  for (int attempt = 1;; ++attempt) {
    if (shutdown_) Fail("link shut down");
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket: " + std::string(std::strerror(errno)));
    // A port outside 1..65535 never connects; each try counts as failed, so Connect ends in
    // "cannot connect".
    if (port > 0 && port < 65536 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      break;
    ::close(fd);
    // A connectAttempts of 1 or less fails after the first try; the last failed try gets no pause.
    if (attempt >= connectAttempts) Fail("cannot connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(connectPauseMs));
  }
  socket_ = fd;
  // The greeting: up to 6 bytes, not examined.
  WaitReadable();
  // A single recv of at most 6 bytes; fewer are accepted, and any more bytes stay in the stream.
  const ssize_t got = ::recv(fd, recv_, 6, 0);
  if (got <= 0) Fail("no greeting");
  SendAll(reinterpret_cast<const std::uint8_t*>("LOG"), 3);
  // loggedIn_ is written under sendMutex_ because SendAttentionPacket reads it under that lock.
  std::lock_guard<std::mutex> lock(sendMutex_);
  loggedIn_ = true;
}

// Takes over a socket already connected, with no greeting, and from then on owns it: the
// destructor closes it.
void APLLink::Adopt(int fd) {
  if (!defaultRecv_) {
    defaultRecv_.reset(new (std::nothrow) std::uint8_t[kDefaultBuffer]);
    if (!defaultRecv_) Fail("no receive buffer");
    recv_ = defaultRecv_.get();
    recvSize_ = kDefaultBuffer;
  }
  socket_ = fd;
  std::lock_guard<std::mutex> lock(sendMutex_);
  loggedIn_ = true;
}

// Waits on semaphore_, records this thread as owner, then refuses a link already lost or shut
// down; those refusals go through Fail, which releases the semaphore again.
void APLLink::Acquire() {
  if (Held()) {
    // A request made inside this thread's own exchange would wait for
    // itself for ever: it fails instead (the outer exchange releases).
    failure = "request made inside an exchange";
    throw this;
  }
  semaphore_.acquire();
  owner_ = std::this_thread::get_id();
  if (lost_) Fail(lostWhy_);
  if (shutdown_ || socket_ < 0) Fail("link shut down");
}

// A size above the current buffer gets a new block of exactly that size. A size at or below
// kDefaultBuffer returns to the default buffer, and a size in between keeps the large block.
// Contents are not carried over, so this runs before the header is written; a size of 0 or less
// counts as 0.
void APLLink::SetSendBufferSize(int size) {
  const std::uint32_t want = size > 0 ? static_cast<std::uint32_t>(size) : 0;
  if (want > sendSize_) {
    // The old block goes first, so at most one large block is held; if the new allocation fails
    // the default buffer stays, and later Append calls fail for want of room.
    if (bigSend_) {
      bigSend_.reset();
      send_ = defaultSend_.get();
      sendSize_ = kDefaultBuffer;
    }
    std::uint8_t* block = new (std::nothrow) std::uint8_t[want];
    if (block) {
      bigSend_.reset(block);
      send_ = block;
      sendSize_ = want;
    }
  } else if (want <= kDefaultBuffer && bigSend_) {
    bigSend_.reset();
    send_ = defaultSend_.get();
    sendSize_ = kDefaultBuffer;
  }
}

// Starts an empty packet with the given request or response code: no parameters, length 0, word
// size 4, version 2.
void APLLink::FreshHeader(int code) {
  std::memset(send_, 0, kHeader);
  auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
  h->wordSize = 4;
  h->version = 2;
  h->code = static_cast<std::uint16_t>(code);
}

// The link stays held after this returns: the caller appends, calls SendRequest, reads, then calls
// CloseRequest.
void APLLink::OpenRequest(LinkRequest request, int size) {
  Acquire();
  std::lock_guard<std::mutex> lock(sendMutex_);
  SetSendBufferSize(size);
  FreshHeader(static_cast<int>(request));
}

// Reserves the record after those already appended and returns its value area for the caller to
// fill. Example: bytes 4 gives an area of 8 and a record of 24, so in an empty packet the record
// lies at 32, its value at 48, and the packet length becomes 24.
std::uint8_t* APLLink::AppendRecord(std::uint32_t type, std::uint32_t count, std::uint32_t bytes) {
  auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
  const std::uint64_t length = 16 + std::uint64_t(area_for(bytes));
  const std::uint64_t at = kHeader + std::uint64_t(h->length);
  // Checked in 64 bits so a large packet length cannot wrap past the buffer end.
  if (at + length > sendSize_) Fail("parameter does not fit the send buffer");
  std::uint8_t* r = send_ + at;
  auto* rec = reinterpret_cast<LinkParameterRecord*>(r);
  rec->type = type;
  rec->length = static_cast<std::uint32_t>(length);
  rec->count = count;
  rec->reserved = 0;
  h->length += static_cast<std::uint32_t>(length);
  h->count = static_cast<std::uint16_t>(h->count + 1);
  // The area is always at least 8 bytes, so this zeroes exactly 8, padding any value shorter than
  // that.
  std::memset(r + 16, 0, length - 16 > 8 ? 8 : length - 16);
  return r + 16;
}

// A null value becomes a LINK_NULL record with an empty 8-byte area, whatever the type.
void APLLink::AppendPacketData(LINK_PARAM type, const void* value) {
  if (!value) {
    AppendRecord(LINK_NULL, 1, 8);
    return;
  }
  switch (type) {
    case LINK_INTEGER:
    case LINK_HANDLE:
      std::memcpy(AppendRecord(type, 1, 4), value, 4);
      return;
    case LINK_DOUBLE:
      std::memcpy(AppendRecord(type, 1, 8), value, 8);
      return;
    case LINK_CSTRING: {
      const std::size_t n = std::strlen(static_cast<const char*>(value)) + 1;
      // The limit keeps n + 7 inside 32 bits; n counts the terminating zero, so an empty string
      // takes 1 byte of an 8-byte area.
      if (n > 0xFFFFFF00u) Fail("string too long");
      std::memcpy(AppendRecord(type, 1, static_cast<std::uint32_t>(n)), value, n);
      return;
    }
    case LINK_WSENTRY: {
      // A workspace entry gives its own total size in its second 32-bit word, in host order; that
      // many bytes are copied.
      const std::uint32_t n = link_rd32(static_cast<const std::uint8_t*>(value) + 4);
      std::memcpy(AppendRecord(type, 1, n), value, n);
      return;
    }
    default:
      Fail("unknown parameter type");
  }
}

// count carries the exact byte length because the area is rounded up; length 0 still gets an
// 8-byte zeroed area.
void APLLink::AppendPacketBlob(const char* data, unsigned length) {
  if (!data) {
    AppendRecord(LINK_NULL, 1, 8);
    return;
  }
  std::uint8_t* area = AppendRecord(LINK_BLOB, length, length);
  if (length) std::memcpy(area, data, length);
}

// Writes an empty 24-byte LINK_NULL record at slot index (a negative index counts as 0) and
// returns its value area for the caller to write into. Packet length and count stay unchanged
// until AppendParameterSize or AppendBlobSize writes the real head. Example: index 2 puts the
// record at 32 + 48 = 80 and returns 96, matching those methods only while each earlier record is
// 24 bytes.
std::uint8_t* APLLink::AllocateParameterBuffer(int index, int* room) {
  const std::uint64_t at = kHeader + 24ull * std::uint64_t(index < 0 ? 0 : index);
  if (at + 24 > sendSize_) Fail("no room for a parameter");
  auto* rec = reinterpret_cast<LinkParameterRecord*>(send_ + at);
  rec->type = LINK_NULL;
  rec->length = 24;
  rec->count = 1;
  rec->reserved = 0;
  *room = static_cast<int>(std::min<std::uint64_t>(sendSize_ - (at + 24), 0x7FFFFFFF));
  return send_ + at + 16;
}

// Finishes a record whose value the caller already wrote into the next value area, measuring it: a
// string through its first zero, searched only within the buffer, or a workspace entry by its
// second word. Example: "hi" measures 3 bytes, giving a 24-byte record.
void APLLink::AppendParameterSize(LINK_PARAM type) {
  auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
  const std::uint32_t at = kHeader + h->length;
  if (std::uint64_t(at) + 24 > sendSize_) Fail("no room for a parameter");
  std::uint8_t* area = send_ + at + 16;
  // Cannot underflow: the check above leaves at least 8 bytes from the area's start.
  const std::uint32_t room = sendSize_ - at - 16;
  std::uint32_t bytes = 0;
  if (type == LINK_CSTRING) {
    const void* nul = std::memchr(area, 0, room);
    if (!nul) Fail("string not ended");
    bytes = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - area) + 1;
  } else if (type == LINK_WSENTRY) {
    bytes = link_rd32(area + 4);
    if (bytes > room) Fail("value larger than its area");
  } else {
    Fail("unknown parameter type");
  }
  // The value is in place already: the record's header is written round it.
  auto* rec = reinterpret_cast<LinkParameterRecord*>(send_ + at);
  const std::uint32_t length = 16 + area_for(bytes);
  // A workspace size within room can still round up past the buffer end, so the rounded record is
  // checked again.
  if (std::uint64_t(at) + length > sendSize_) Fail("value larger than its area");
  rec->type = type;
  rec->length = length;
  rec->count = 1;
  rec->reserved = 0;
  h->length += length;
  h->count = static_cast<std::uint16_t>(h->count + 1);
}

// Writes the head of a blob whose bytes already sit in the next value area; count keeps the exact
// length, as in AppendPacketBlob.
void APLLink::AppendBlobSize(unsigned length) {
  auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
  const std::uint32_t at = kHeader + h->length;
  const std::uint64_t total = std::uint64_t(at) + 16 + area_for(length);
  if (total > sendSize_) Fail("blob larger than its area");
  auto* rec = reinterpret_cast<LinkParameterRecord*>(send_ + at);
  rec->type = LINK_BLOB;
  rec->length = 16 + area_for(length);
  rec->count = length;
  rec->reserved = 0;
  h->length += rec->length;
  h->count = static_cast<std::uint16_t>(h->count + 1);
}

void APLLink::SendAll(const std::uint8_t* data, std::size_t n) {
  std::string why;
  if (!send_all(socket_.load(), data, n, &why)) Fail(why);
}

// Sends the header plus h->length bytes. Clearing the response flags and sending both happen under
// sendMutex_, so an attention from another thread rides in this packet's flag or follows it, never
// splitting its bytes. Fail runs only after the lock is dropped, since Fail takes the same mutex
// when the link is held.
void APLLink::SendData() {
  std::string why;
  bool response = false, sent = false;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
    // Bit 0 of flags carries an attention that SendAttentionPacket marked while this response was
    // built.
    if (buildingResponse_ && attentionForResponse_) h->flags |= 1;
    attentionForResponse_ = false;
    // Once the response is on its way an attention can no longer ride on
    // it: from here on one goes out as a packet of its own.
    response = buildingResponse_;
    buildingResponse_ = false;
    if (lost_) why = lostWhy_;
    else if (shutdown_) why = "link shut down";
    else sent = send_all(socket_.load(), send_, kHeader + std::size_t(h->length), &why);
  }
  if (!sent) Fail(why);
  // The hook runs outside the lock and only after a whole response, not a request, went out.
  if (response && responseSentHook) responseSentHook();
}

// A negative receiveTimeoutMs makes poll wait without limit; a timeout of 0 fails unless data is
// already there.
void APLLink::WaitReadable() {
  if (lost_) Fail(lostWhy_);
  const int fd = socket_.load();
  if (fd < 0 || shutdown_) Fail("link shut down");
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, receiveTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) Fail("wait failed: " + std::string(std::strerror(errno)));
    if (r == 0) Fail("no answer in time");
    return;
  }
}

// Waits before each recv so a silent peer ends in the timeout failure; a closed peer fails, so a
// short result is never returned.
void APLLink::ReceiveAll(std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    WaitReadable();
    const ssize_t got = ::recv(socket_.load(), into, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("receive failed: " + std::string(std::strerror(errno)));
    if (got == 0) Fail("the server closed the connection");
    into += got;
    n -= static_cast<std::size_t>(got);
  }
}

void APLLink::SendRequest() {
  SendData();
  WaitForData();
}

// Ends an exchange opened by OpenRequest or AwaitCommand; nothing is released when Held() answers
// false, so this method never releases twice.
void APLLink::CloseRequest() {
  if (!Held()) return;
  owner_ = std::thread::id();
  semaphore_.release();
}

// Any large block from the previous packet is freed, so pointers from earlier Get...Data calls are
// no longer valid after this.
void APLLink::WaitForData() {
  if (!defaultRecv_) {
    defaultRecv_.reset(new (std::nothrow) std::uint8_t[kDefaultBuffer]);
    if (!defaultRecv_) Fail("no receive buffer");
  }
  bigRecv_.reset();
  recv_ = defaultRecv_.get();
  recvSize_ = kDefaultBuffer;
  auto* h = reinterpret_cast<LinkPacketHeader*>(recv_);
  // Primed as an empty attention packet so that the loop reads at least one header.
  h->code = kLinkAttention;
  h->flags = 0;
  h->count = 0;
  h->length = 0;
  // An attention packet absorbed while a command was served belongs to
  // the packet that follows it.
  bool attention = heldAttention_;
  heldAttention_ = false;
  partialSinceMs_ = -1;
  // Lone attention packets are consumed here and only their bit survives, set on the next packet.
  // Example: two attentions and then a 40-byte command read three headers, then 40 bytes, and the
  // command carries bit 0 of flags.
  while (h->code == kLinkAttention) {
    ReceiveAll(recv_, kHeader);
    MaybeByteSwapHeader();
    if (h->flags & 1) attention = true;
    if (h->code == kLinkAttention && h->length != 0) Fail("attention packet with parameters");
  }
  // Checked before allocating, so a header claiming a huge length fails instead of being
  // allocated.
  if (h->length > kLargestPacket) Fail("packet too large");
  const std::uint32_t total = kHeader + h->length;
  if (total > recvSize_) {
    std::uint8_t* block = new (std::nothrow) std::uint8_t[total];
    if (!block) Fail("no room for a large packet");
    // Only the header has been read so far, so only it is carried over; h is re-pointed to the new
    // block.
    std::memcpy(block, recv_, kHeader);
    bigRecv_.reset(block);
    recv_ = block;
    recvSize_ = total;
    h = reinterpret_cast<LinkPacketHeader*>(recv_);
  }
  ReceiveAll(recv_ + kHeader, h->length);
  if (attention) h->flags |= 1;
  // Kept for LinkImplementsService.
  remoteVersion_ = h->version;
  MaybeByteSwapParameters();
}

// When byte 8 is nonzero, reverses the four-byte fields at 0, 4 and 16 and the two-byte fields at
// 12 and 14; byte 8 itself is left, so the mark stays.
void APLLink::MaybeByteSwapHeader() {
  if (recv_[8] == 0) return;
  flip(recv_ + 0, 4);
  flip(recv_ + 4, 4);
  flip(recv_ + 16, 4);
  flip(recv_ + 12, 2);
  flip(recv_ + 14, 2);
}

// Reverses each record's three 32-bit head words, then its values: 4 bytes per integer or handle,
// 8 per double, and a workspace entry through reverse_array_image. Strings, blobs and null records
// are left as received. Each record is checked against the packet end before its values are
// touched.
void APLLink::MaybeByteSwapParameters() {
  auto* h = reinterpret_cast<LinkPacketHeader*>(recv_);
  if (h->byteOrder == 0) return;
  std::uint64_t at = kHeader;
  const std::uint64_t end = kHeader + std::uint64_t(h->length);
  for (int i = 0; i < h->count; ++i) {
    if (at + 16 > end) Fail("parameter records overrun the packet");
    std::uint8_t* r = recv_ + at;
    flip(r, 4);
    flip(r + 4, 4);
    flip(r + 8, 4);
    auto* rec = reinterpret_cast<LinkParameterRecord*>(r);
    // length is read only after its reversal; it must cover the 16-byte head, be a multiple of 8
    // and end inside the packet, or the next record's offset would be wrong.
    if (rec->length < 16 || rec->length % 8 || at + rec->length > end) Fail("malformed parameter record");
    const std::uint64_t area = rec->length - 16;
    std::uint8_t* v = r + 16;
    switch (rec->type) {
      case LINK_INTEGER:
      case LINK_HANDLE:
        // count comes from the peer, so its values must fit the area before any is reversed; the
        // product is taken in 64 bits so it cannot wrap.
        if (std::uint64_t(rec->count) * 4 > area) Fail("parameter count overruns its record");
        for (std::uint32_t k = 0; k < rec->count; ++k) flip(v + 4 * k, 4);
        break;
      case LINK_DOUBLE:
        if (std::uint64_t(rec->count) * 8 > area) Fail("parameter count overruns its record");
        for (std::uint32_t k = 0; k < rec->count; ++k) flip(v + 8 * k, 8);
        break;
      case LINK_WSENTRY: {
        if (area < 8) Fail("workspace entry overruns its record");
        // The size is reversed in a copy; the entry itself is reversed whole once
        // array_image_sound accepts it.
        std::uint32_t size = link_rd32(v + 4);
        flip(reinterpret_cast<std::uint8_t*>(&size), 4);
        if (size > area) Fail("workspace entry overruns its record");
        const std::span<std::uint8_t> image(v, size);
        if (!array_image_sound(image, true) || !reverse_array_image(image, true)) Fail("damaged workspace entry");
        break;
      }
      default:
        break;
    }
    at += rec->length;
  }
}

// Walks the records from the first, checking each, and reports the found record's area size. The
// walk is linear, so reading all n parameters costs on the order of n squared steps.
const LinkParameterRecord* APLLink::Record(int index, std::uint32_t* area) const {
  auto* h = reinterpret_cast<const LinkPacketHeader*>(recv_);
  if (!recv_ || index < 0 || index >= h->count)
    const_cast<APLLink*>(this)->Fail("parameter " + std::to_string(index) + " missing");
  const std::uint64_t end = kHeader + std::uint64_t(h->length);
  std::uint64_t at = kHeader;
  for (int i = 0;; ++i) {
    if (at + 16 > end) const_cast<APLLink*>(this)->Fail("parameter records overrun the packet");
    auto* rec = reinterpret_cast<const LinkParameterRecord*>(recv_ + at);
    // Records are whole multiples of 8 bytes, so each lies aligned.
    if (rec->length < 16 || rec->length % 8 || at + rec->length > end)
      const_cast<APLLink*>(this)->Fail("malformed parameter record");
    if (i == index) {
      *area = rec->length - 16;
      return rec;
    }
    at += rec->length;
  }
}

const LinkPacketHeader* APLLink::ReceivedHeader() const { return reinterpret_cast<const LinkPacketHeader*>(recv_); }

// Integer and handle records both read as a signed 32-bit value from the first four bytes of the
// area; only the first of several values is read.
int APLLink::GetIntegerData(int index) {
  std::uint32_t area = 0;
  const LinkParameterRecord* r = Record(index, &area);
  if ((r->type != LINK_INTEGER && r->type != LINK_HANDLE) || area < 4) Fail("parameter is not an integer");
  return static_cast<int>(link_rd32(reinterpret_cast<const std::uint8_t*>(r) + 16));
}

std::uint32_t APLLink::GetHandleData(int index) { return static_cast<std::uint32_t>(GetIntegerData(index)); }

double APLLink::GetDoubleData(int index) {
  std::uint32_t area = 0;
  const LinkParameterRecord* r = Record(index, &area);
  if (r->type != LINK_DOUBLE || area < 8) Fail("parameter is not a double");
  double d;
  std::memcpy(&d, reinterpret_cast<const std::uint8_t*>(r) + 16, 8);
  return d;
}

// A null record gives a null pointer. The text lies in the receive buffer until the next
// WaitForData, and must end with a zero inside its area.
const char* APLLink::GetCStringData(int index) {
  std::uint32_t area = 0;
  const LinkParameterRecord* r = Record(index, &area);
  if (r->type == LINK_NULL) return nullptr;
  const char* text = reinterpret_cast<const char*>(r) + 16;
  if (r->type != LINK_CSTRING || !std::memchr(text, 0, area)) Fail("parameter is not a string");
  return text;
}

// A null record gives a null pointer and length 0; otherwise count is the length and may not
// exceed the area.
const char* APLLink::GetBlobData(int index, unsigned* length) {
  std::uint32_t area = 0;
  const LinkParameterRecord* r = Record(index, &area);
  if (r->type == LINK_NULL) {
    *length = 0;
    return nullptr;
  }
  if (r->type != LINK_BLOB || r->count > area) Fail("parameter is not a blob");
  *length = r->count;
  return reinterpret_cast<const char*>(r) + 16;
}

const std::uint8_t* APLLink::GetWSEntryData(int index) {
  std::uint32_t area = 0;
  const LinkParameterRecord* r = Record(index, &area);
  if (r->type == LINK_NULL) return nullptr;
  const std::uint8_t* v = reinterpret_cast<const std::uint8_t*>(r) + 16;
  // The size must cover the 8 bytes it is read from and fit the area. Example: a 40-byte record
  // has a 24-byte area, so size 20 passes and 32 fails.
  if (r->type != LINK_WSENTRY || area < 8 || link_rd32(v + 4) > area || link_rd32(v + 4) < 8)
    Fail("parameter is not a workspace entry");
  return v;
}

// Capped at 2, the last received version decides. Request codes from kAssignVariable on need
// version 1 and command codes from kQwiGetPropertyInto on need 2; earlier codes in each range
// always pass and codes outside both never do. Example: version 1 serves kAssignVariable but not
// kQwiGetPropertyInto.
bool APLLink::LinkImplementsService(LINK_COMMAND_CODE code) const {
  int v = remoteVersion_.load();
  if (v > 2) v = 2;
  if (code >= kFirstLinkRequest && code < static_cast<int>(LinkRequest::kAssignVariable)) return true;
  if (code >= static_cast<int>(LinkRequest::kAssignVariable) && code <= kLastLinkRequest) return v >= 1;
  if (code >= kFirstLinkCommand && code < static_cast<int>(LinkCommand::kQwiGetPropertyInto)) return true;
  if (code >= static_cast<int>(LinkCommand::kQwiGetPropertyInto) && code <= kLastLinkCommand) return v >= 2;
  return false;
}

// Serving side: claims the link and waits for the next command, subject to receiveTimeoutMs like
// any receive. The link stays held while the command is served, so OpenResponse does not acquire
// again.
CSCommand* APLLink::AwaitCommand() {
  Acquire();
  WaitForData();
  return reinterpret_cast<CSCommand*>(recv_);
}

void APLLink::OpenResponse(int size) {
  if (!Held()) Acquire();
  std::lock_guard<std::mutex> lock(sendMutex_);
  SetSendBufferSize(size);
  FreshHeader(kLinkOK);
  // While this is set, SendAttentionPacket only marks the attention instead of sending a packet of
  // its own.
  buildingResponse_ = true;
}

void APLLink::ReturnOK() { SendData(); }

// Parameters already appended still go out, since h->length is kept.
void APLLink::ReturnError(int code) {
  auto* h = reinterpret_cast<LinkPacketHeader*>(send_);
  h->code = kLinkError;
  h->error = static_cast<std::uint32_t>(code);
  SendData();
}

// Ends serving a command whether or not a response was sent; nothing is sent for the response
// itself.
void APLLink::CloseResponse() {
  if (!Held()) return;
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    reinterpret_cast<LinkPacketHeader*>(send_)->code = kLinkError;
    buildingResponse_ = false;
    // The response it was to ride on never went out: the attention goes
    // on its own. A failure is found by the next exchange.
    if (attentionForResponse_) {
      std::string why;
      (void)SendAttentionLocked(&why);
    }
    attentionForResponse_ = false;
  }
  CloseRequest();
}

// The caller holds sendMutex_, so the packet cannot cut into another packet's bytes; failure is
// reported through why because throwing from here is left to callers.
bool APLLink::SendAttentionLocked(std::string* why) {
  if (lost_) {
    *why = lostWhy_;
    return false;
  }
  if (shutdown_) {
    *why = "link shut down";
    return false;
  }
  // A buffer of its own leaves the packet being built in send_ untouched.
  std::uint8_t packet[kHeader] = {};
  auto* h = reinterpret_cast<LinkPacketHeader*>(packet);
  h->wordSize = 4;
  h->version = 2;
  h->code = kLinkAttention;
  h->flags = 1;
  return send_all(socket_.load(), packet, kHeader, why);
}

// May be called from any thread. Before login nothing is sent unless the link is lost or shut
// down, and then the send is refused and throws. A failure throws directly, because Fail may take
// sendMutex_, which is held here.
void APLLink::SendAttentionPacket() {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (buildingResponse_) {
    attentionForResponse_ = true;
    return;
  }
  if (!loggedIn_ && !lost_ && !shutdown_) return;
  std::string why;
  if (!SendAttentionLocked(&why)) {
    // A link already lost or shut down has its reason told by the thread
    // that found it; this thread does not write it over meanwhile.
    if (!lost_ && !shutdown_) failure = why;
    throw this;
  }
}

// Checks the connection without blocking while the calling thread serves a command, and answers
// false once the link is lost. Attention packets are taken off the stream and their bit kept in
// heldAttention_ for the next WaitForData. Any other data, a close, an error, or a header left
// short past kPartialHeaderMs marks the link lost.
bool APLLink::WatchPeer() noexcept {
  if (!Held()) return true;
  if (lost_) return false;
  const int fd = socket_.load();
  if (fd < 0 || shutdown_) return true;  // ended from this side: not a loss
  std::string why;
  try {
    for (;;) {
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      const int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        why = "wait failed: " + std::string(std::strerror(errno));
        break;
      }
      if (r == 0) {
        partialSinceMs_ = -1;
        return true;
      }
      // Readable, closed or failed: what can be read tells which.
      std::uint8_t head[kHeader];
      // MSG_PEEK leaves the bytes in the stream, so nothing is consumed unless it proves to be an
      // attention packet.
      const ssize_t got = ::recv(fd, head, kHeader, MSG_PEEK | MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      // No data is ready after all; the next call looks again.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (got < 0) {
        why = "receive failed: " + std::string(std::strerror(errno));
        break;
      }
      // A short header with a hangup can never be completed, so it counts as a close at once.
      if (got == 0 || (got < static_cast<ssize_t>(kHeader) && (p.revents & (POLLRDHUP | POLLHUP)))) {
        why = "the server closed the connection";
        break;
      }
      if (got < static_cast<ssize_t>(kHeader)) {
        // The rest of the header may be on its way; not for ever.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        // The time of the first short peek is kept across calls and reset whenever the stream is
        // empty or a full header arrives.
        if (partialSinceMs_ < 0) partialSinceMs_ = now;
        if (now - partialSinceMs_ <= kPartialHeaderMs) return true;
        why = "incomplete packet from the server";
        break;
      }
      partialSinceMs_ = -1;
      // Only length at offset 4 and code at offset 12 are needed, so only they are reversed in the
      // copy.
      if (head[8] != 0) {
        flip(head + 4, 4);
        flip(head + 12, 2);
      }
      std::uint16_t code;
      std::uint32_t length;
      std::memcpy(&code, head + 12, 2);
      std::memcpy(&length, head + 4, 4);
      if (code != kLinkAttention || length != 0) {
        why = "unexpected packet from the server while a command is served";
        break;
      }
      // An attention packet: taken off the stream, its bit kept.
      if (::recv(fd, head, kHeader, MSG_DONTWAIT) != static_cast<ssize_t>(kHeader)) {
        why = "receive failed";
        break;
      }
      // Bit 0 of header byte 11 is kept; the loop looks again for more packets behind this one.
      if (head[11] & 1) heldAttention_ = true;
    }
    {
      // Set together under sendMutex_, so SendData and SendAttentionLocked see the loss with its
      // reason.
      std::lock_guard<std::mutex> lock(sendMutex_);
      lostWhy_ = why;
      lost_ = true;
    }
    failure = why;
  } catch (...) {
    // No memory for the reason: the link is taken as lost all the same.
    lost_ = true;
  }
  // The loop leaves only by return or break, so this point means the link is lost.
  return false;
}

}  // namespace zema
