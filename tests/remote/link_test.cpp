// The link against a scripted server: the greeting, record layout, the
// other byte order, attention packets, large packets, protocol versions,
// connection tries and every way a server can fail the link; and a fuzz
// run of random packets straight into the receiving side.
#include "remote/link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/remote/scripted_server.h"

namespace zema {
namespace link_test {
namespace {

using test::code_is;
using test::ScriptedServer;
using Clock = std::chrono::steady_clock;

// Each server command's name pinned to its code on the wire: the codes are
// the protocol, so a name may move but its number never changes, and the
// codes run from 2000 to 2053 without a gap.
struct CommandCode {
  LinkCommand command;
  int code;
};
constexpr CommandCode kCommandCodes[] = {
    {LinkCommand::kEndSession, 2000},
    {LinkCommand::kPaths, 2001},
    {LinkCommand::kKeystroke, 2002},
    {LinkCommand::kCurrentLine, 2003},
    {LinkCommand::kReadInputLine, 2004},
    {LinkCommand::kSessionOutput, 2005},
    {LinkCommand::kQuadCC, 2006},
    {LinkCommand::kCursorAdd, 2007},
    {LinkCommand::kCursorAddress, 2008},
    {LinkCommand::kWorkspaceName, 2009},
    {LinkCommand::kStartEditor, 2010},
    {LinkCommand::kQuickChart, 2011},
    {LinkCommand::kOpenPendingWindow, 2012},
    {LinkCommand::kErrorColour, 2013},
    {LinkCommand::kSetPFKey, 2014},
    {LinkCommand::kGetPFKey, 2015},
    {LinkCommand::kQwiSetProperty, 2016},
    {LinkCommand::kQwiGetProperty, 2017},
    {LinkCommand::kQwiEvents, 2018},
    {LinkCommand::kCheckVisibleWindow, 2019},
    {LinkCommand::kQwiSelf, 2020},
    {LinkCommand::kFunctionStopped, 2021},
    {LinkCommand::kQuadHC, 2022},
    {LinkCommand::kExecuteExternal, 2023},
    {LinkCommand::kExecCmd, 2024},
    {LinkCommand::kFileOpen, 2025},
    {LinkCommand::kFileRead, 2026},
    {LinkCommand::kFileWrite, 2027},
    {LinkCommand::kFileSeek, 2028},
    {LinkCommand::kFileClose, 2029},
    {LinkCommand::kFileDelete, 2030},
    {LinkCommand::kWsOpenRead, 2031},
    {LinkCommand::kWsSize, 2032},
    {LinkCommand::kWsDelete, 2033},
    {LinkCommand::kWsOpenWrite, 2034},
    {LinkCommand::kWsDirOpen, 2035},
    {LinkCommand::kWsDirNext, 2036},
    {LinkCommand::kWsDirClose, 2037},
    {LinkCommand::kErrorText, 2038},
    {LinkCommand::kQuadLib, 2039},
    {LinkCommand::kNativeCreate, 2040},
    {LinkCommand::kNativeOpen, 2041},
    {LinkCommand::kNativeClose, 2042},
    {LinkCommand::kNativeRemove, 2043},
    {LinkCommand::kNativeSeek, 2044},
    {LinkCommand::kNativeRead, 2045},
    {LinkCommand::kNativeWrite, 2046},
    {LinkCommand::kNativeRename, 2047},
    {LinkCommand::kNativeResize, 2048},
    {LinkCommand::kNativeSetType, 2049},
    {LinkCommand::kNativeReadType, 2050},
    {LinkCommand::kNativeLock, 2051},
    {LinkCommand::kQwiGetPropertyInto, 2052},
    {LinkCommand::kExecuteExternalInto, 2053},
};
constexpr bool command_codes_hold() {
  int next = 2000;
  for (const CommandCode& c : kCommandCodes)
    if (static_cast<int>(c.command) != c.code || c.code != next++) return false;
  return next == 2054;
}
static_assert(command_codes_hold());
static_assert(kFirstLinkCommand == 2000 && kLastLinkCommand == 2053);
static_assert(kLinkAttention == 1036 && kLinkOK == 3000 && kLinkError == 3001);
static_assert(kFirstLinkRequest == 1000 && kLastLinkRequest == 1055 &&
              static_cast<int>(LinkRequest::kAssignVariable) == 1039 &&
              static_cast<int>(LinkRequest::kEditorResult) == 1037);

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs `work` and fails the test when it does not end within `limit`
// seconds (a hang), leaving the thread to the link's shutdown.
template <class F>
bool ends_within(double limit, F&& work) {
  auto done = std::async(std::launch::async, std::forward<F>(work));
  return done.wait_for(std::chrono::duration<double>(limit)) == std::future_status::ready;
}

TEST(Link, GreetingThenLogThenRequest) {
  ScriptedServer server(R"({"steps":[{"op":"request","params":[["int",7]]}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.OpenRequest(LinkRequest::kStartSession, 0);
  link.AppendPacketData(LINK_CSTRING, "pack");
  const int local = 1;
  link.AppendPacketData(LINK_INTEGER, &local);
  link.SendRequest();
  EXPECT_EQ(link.GetIntegerData(0), 7);
  link.CloseRequest();
  ASSERT_TRUE(server.WaitEnd());
  const auto log = server.Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_NE(log[1].find("greeting"), std::string::npos);
  EXPECT_NE(log[2].find(R"("login", "bytes": "LOG")"), std::string::npos);
  EXPECT_NE(log[3].find(code_is(LinkRequest::kStartSession)), std::string::npos);
  EXPECT_NE(log[3].find(R"("word": 4, "version": 2, "params": ["pack", 1])"), std::string::npos) << log[3];
}

TEST(Link, RecordLengthsFollowTheValue) {
  ScriptedServer server(R"({"steps":[{"op":"expect"}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.OpenRequest(LinkRequest::kFindSymbol, 0);
  link.AppendPacketData(LINK_CSTRING, "abcdefgh");  // 9 bytes with the NUL
  link.AppendPacketData(LINK_CSTRING, "abcdefg");   // 8
  link.AppendPacketBlob("123456789", 9);
  link.AppendPacketData(LINK_INTEGER, nullptr);
  const std::uint8_t* b = link.SendBuffer();
  auto word = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  EXPECT_EQ(word(32 + 4), 32u);                // string of 9
  EXPECT_EQ(word(64 + 4), 24u);                // string of 8
  EXPECT_EQ(word(88 + 0), LINK_BLOB);
  EXPECT_EQ(word(88 + 4), 32u);                // blob of 9
  EXPECT_EQ(word(88 + 8), 9u);
  EXPECT_EQ(word(120 + 0), LINK_NULL);         // a null value
  EXPECT_EQ(word(4), 32u + 24 + 32 + 24);      // the header's length
  EXPECT_EQ(b[14], 4);                         // and count
  link.CloseRequest();
}

// The other byte order: every kind of value arrives in this machine's
// order; attention packets before the answer are absorbed and marked.
TEST(Link, BigEndianPeerIsSwapped) {
  ScriptedServer server(R"({"order":"big","word":8,"steps":[{"op":"request","attentions":2,"params":[
      ["int",-123456],["double",2.5],["str","text"],["handle",4000000000],["entry",[1,-2,300000]],["blob","raw"]]}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.OpenRequest(LinkRequest::kGetTaskSize, 0);
  link.SendRequest();
  EXPECT_EQ(link.ReceivedHeader()->code, kLinkOK);
  EXPECT_EQ(link.ReceivedHeader()->wordSize, 8);
  EXPECT_EQ(link.ReceivedHeader()->flags & 1, 1);
  EXPECT_EQ(link.GetIntegerData(0), -123456);
  EXPECT_EQ(link.GetDoubleData(1), 2.5);
  EXPECT_STREQ(link.GetCStringData(2), "text");
  EXPECT_EQ(link.GetHandleData(3), 4000000000u);
  const std::uint8_t* v = link.GetWSEntryData(4);
  ASSERT_NE(v, nullptr);
  std::int32_t ints[3];
  std::uint32_t size;
  std::memcpy(&size, v + 4, 4);
  EXPECT_EQ(size, 28u);
  std::memcpy(ints, v + 16, 12);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], -2);
  EXPECT_EQ(ints[2], 300000);
  unsigned n = 0;
  const char* blob = link.GetBlobData(5, &n);
  EXPECT_EQ(std::string(blob, n), "raw");
  // A read of another type, or past the count, fails the exchange (and
  // frees the link for the next one).
  EXPECT_THROW(link.GetDoubleData(0), APLLink*);
  EXPECT_THROW(link.GetIntegerData(6), APLLink*);
  EXPECT_TRUE(ends_within(5, [&] {
    link.OpenRequest(LinkRequest::kGetTaskSize, 0);
    link.CloseRequest();
  }));
}

// A request made by the thread that holds the link fails rather than
// waiting for itself; the outer exchange still ends normally.
TEST(Link, NestedRequestFails) {
  ScriptedServer server(R"({"steps":[{"op":"request","params":[["int",3]]}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
  EXPECT_THROW(link.OpenRequest(LinkRequest::kGetWSState, 0), APLLink*);  // same thread: no wait
  link.SendRequest();
  EXPECT_EQ(link.GetIntegerData(0), 3);
  link.CloseRequest();
}

TEST(Link, ResponseLargerThanTheDefaultBufferArrivesWhole) {
  ScriptedServer server(R"({"steps":[{"op":"request","params":[["bytes",1100000]]},
      {"op":"request","params":[["int",5]]}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.OpenRequest(LinkRequest::kGetSymbolWSEntry, 0);
  link.SendRequest();
  unsigned n = 0;
  const char* blob = link.GetBlobData(0, &n);
  ASSERT_EQ(n, 1100000u);
  EXPECT_GT(link.ReceiveBufferSize(), APLLink::kDefaultBuffer);
  bool same = true;
  for (unsigned i = 0; i < n; ++i) same = same && static_cast<std::uint8_t>(blob[i]) == i % 256;
  EXPECT_TRUE(same);
  link.CloseRequest();
  link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
  link.SendRequest();
  EXPECT_EQ(link.GetIntegerData(0), 5);
  EXPECT_EQ(link.ReceiveBufferSize(), APLLink::kDefaultBuffer);
  link.CloseRequest();
}

TEST(Link, ServicesFollowTheServersVersion) {
  for (const int version : {0, 1, 2}) {
    ScriptedServer server(R"({"version":)" + std::to_string(version) + R"(,"steps":[{"op":"request"}]})");
    APLLink link;
    link.Connect("127.0.0.1", server.port);
    EXPECT_FALSE(link.LinkImplementsService(LinkRequest::kCanEditSymbol));  // nothing received yet
    link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
    link.SendRequest();
    link.CloseRequest();
    EXPECT_EQ(link.GetRemoteProtocolVersion(), version);
    EXPECT_TRUE(link.LinkImplementsService(LinkRequest::kMakePackagedWS));
    EXPECT_EQ(link.LinkImplementsService(LinkRequest::kCanEditSymbol), version >= 1);
    EXPECT_EQ(link.LinkImplementsService(LinkRequest::kGetArrayExport), version >= 1);
    EXPECT_TRUE(link.LinkImplementsService(2051));
    EXPECT_EQ(link.LinkImplementsService(2052), version >= 2);
    EXPECT_FALSE(link.LinkImplementsService(2054));
  }
}

TEST(Link, ServerThatAcceptsOnTheThirdTry) {
  ScriptedServer server(R"({"listen_after":0.5,"steps":[]})");
  APLLink link;
  link.connectPauseMs = 300;
  const auto start = Clock::now();
  link.Connect("127.0.0.1", server.port);
  const double took = seconds_since(start);
  EXPECT_GE(took, 0.55);  // two pauses
  EXPECT_TRUE(server.WaitFor("login"));
}

// An attention given while the link is still connecting (refused and
// tried again, or connected and waiting for the greeting) has nothing to
// interrupt: it is dropped, neither failing the link nor reaching the
// server ahead of the login; once logged in, an attention goes out.
TEST(Link, AttentionWhileConnectingIsDropped) {
  for (const char* script : {R"({"listen_after":0.4,"steps":[{"op":"expect"}]})",
                             R"({"greet_after":0.4,"steps":[{"op":"expect"}]})"}) {
    SCOPED_TRACE(script);
    ScriptedServer server(script);
    {
      APLLink link;
      link.connectPauseMs = 100;
      // Tries for 10 s: on a loaded machine the server's 0.4 s pause can
      // stretch past the default dozen tries.
      link.connectAttempts = 100;
      auto connected = std::async(std::launch::async, [&] { link.Connect("127.0.0.1", server.port); });
      do EXPECT_NO_THROW(link.SendAttentionPacket());
      while (connected.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready);
      connected.get();
      EXPECT_EQ(link.failure, "");
      link.SendAttentionPacket();
    }
    ASSERT_TRUE(server.WaitFor("closed"));
    EXPECT_EQ(server.Lines(R"("bytes": "LOG")").size(), 1u);
    // The loop sent dozens while the link connected. Only the last one of
    // them may have raced the login's end and gone out (the future is seen
    // ready a moment after Connect returns); the one sent once connected
    // goes out. None reaches the server ahead of the login.
    const auto attentions = server.Lines(R"("event": "attention")");
    EXPECT_GE(attentions.size(), 1u);
    EXPECT_LE(attentions.size(), 2u);
    bool logged_in = false;
    for (const std::string& line : server.Log()) {
      if (line.find(R"("bytes": "LOG")") != std::string::npos) logged_in = true;
      if (line.find(R"("event": "attention")") != std::string::npos) {
        EXPECT_TRUE(logged_in) << line;
      }
    }
  }
}

TEST(Link, NothingListeningFailsAfterTheTries) {
  APLLink link;
  link.connectAttempts = 4;
  link.connectPauseMs = 100;
  const auto start = Clock::now();
  EXPECT_THROW(link.Connect("127.0.0.1", 1), APLLink*);
  EXPECT_GE(seconds_since(start), 0.29);
  EXPECT_EQ(link.failure, "cannot connect");
}

// A server that fails the link in each way: the exchange throws the link,
// within the time given, and the next exchange does not wait for ever.
TEST(Link, FailingServersEndTheExchange) {
  const struct {
    const char* script;
    const char* failure;
  } cases[] = {
      {R"({"steps":[{"op":"expect"},{"op":"close"}]})", "the server closed the connection"},
      {R"({"steps":[{"op":"expect"},{"op":"header","length":100},{"op":"close"}]})", "the server closed the connection"},
      {R"({"steps":[{"op":"expect"},{"op":"header","length":4000000000}]})", "packet too large"},
      {R"({"steps":[{"op":"expect"},{"op":"header","length":24,"count":3},{"op":"garbage","bytes":24}]})", ""},
      {R"({"steps":[{"op":"expect"},{"op":"garbage","bytes":5000,"seed":3},{"op":"close"}]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptedServer server(c.script);
    APLLink link;
    link.Connect("127.0.0.1", server.port);
    bool threw = false;
    EXPECT_TRUE(ends_within(10, [&] {
      try {
        link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
        link.SendRequest();
        for (int i = 0; i < 3; ++i) (void)link.GetIntegerData(i);
        link.CloseRequest();
      } catch (APLLink* failed) {
        threw = failed == &link;
      }
    }));
    EXPECT_TRUE(threw);
    if (*c.failure) {
      EXPECT_EQ(link.failure, c.failure);
    }
    // The semaphore was released: the next exchange fails rather than waits.
    EXPECT_TRUE(ends_within(10, [&] {
      try {
        link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
        link.SendRequest();
        link.CloseRequest();
      } catch (APLLink*) {
      }
    }));
  }
}

TEST(Link, SilentServerTimesOutOrIsShutDown) {
  ScriptedServer server(R"({"steps":[{"op":"silent"}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.receiveTimeoutMs = 300;
  link.OpenRequest(LinkRequest::kWSNotEmpty, 0);
  EXPECT_THROW(link.SendRequest(), APLLink*);
  EXPECT_EQ(link.failure, "no answer in time");
  // Waiting for ever, it ends when the link is shut down from elsewhere.
  link.receiveTimeoutMs = -1;
  auto waiting = std::async(std::launch::async, [&] {
    try {
      link.AwaitCommand();
    } catch (APLLink*) {
      return true;
    }
    return false;
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  link.Shutdown();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

// The attention: while a response is being built it rides on the
// response; otherwise it goes out as a packet of its own.
TEST(Link, AttentionPackets) {
  ScriptedServer server(R"({"steps":[{"op":"command","code":2022,"params":[["int",1]]},{"op":"expect"}]})");
  APLLink link;
  link.Connect("127.0.0.1", server.port);
  link.AwaitCommand();
  link.OpenResponse(0);
  link.SendAttentionPacket();
  const int v = 0;
  link.AppendPacketData(LINK_INTEGER, &v);
  link.ReturnOK();
  link.CloseResponse();
  link.SendAttentionPacket();
  ASSERT_TRUE(server.WaitFor(R"("event": "attention", "flags": 1)"));
  const auto responses = server.Lines(code_is(kLinkOK));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_NE(responses[0].find(R"("flags": 1)"), std::string::npos);
  EXPECT_NE(responses[0].find(R"("params": [0])"), std::string::npos);
}

// An attention reaches the server exactly once wherever it falls in the
// serving of a command: on the response while the response is built, as a
// packet of its own once the response has gone (before or after it is
// closed), and at the close when the response it was to ride on never
// went out.
TEST(Link, AttentionAroundAResponseIsSentOnce) {
  enum When { kWhileBuilt, kAfterSentBeforeClosed, kAfterSentFromAnotherThread, kAfterClosed, kNeverSent };
  const struct {
    When when;
    const char* name;
    int response_flags;  // −1: no response
  } cases[] = {
      {kWhileBuilt, "while built", 1},
      {kAfterSentBeforeClosed, "sent, not closed", 0},
      {kAfterSentFromAnotherThread, "sent, not closed, another thread", 0},
      {kAfterClosed, "closed", 0},
      {kNeverSent, "never sent", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(R"({"steps":[{"op":"command","code":2022,"params":[["int",1]],"no_response":true},)"
                          R"({"op":"expect"},{"op":"expect"}]})");
    auto link = std::make_unique<APLLink>();
    link->Connect("127.0.0.1", server.port);
    if (c.when == kAfterSentFromAnotherThread)
      link->responseSentHook = [&] { std::async(std::launch::async, [&] { link->SendAttentionPacket(); }).get(); };
    link->AwaitCommand();
    link->OpenResponse(0);
    if (c.when == kWhileBuilt) link->SendAttentionPacket();
    const int v = 0;
    link->AppendPacketData(LINK_INTEGER, &v);
    if (c.when != kNeverSent) link->ReturnOK();
    if (c.when == kAfterSentBeforeClosed || c.when == kNeverSent) link->SendAttentionPacket();
    link->CloseResponse();
    if (c.when == kAfterClosed) link->SendAttentionPacket();
    link.reset();  // the server's read ends
    ASSERT_TRUE(server.WaitEnd());
    EXPECT_EQ(server.Lines(R"("event": "attention", "flags": 1)").size(), c.response_flags == 1 ? 0u : 1u);
    const auto responses = server.Lines(code_is(kLinkOK));
    if (c.response_flags < 0) {
      EXPECT_TRUE(responses.empty());
      continue;
    }
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_NE(responses[0].find(R"("flags": )" + std::to_string(c.response_flags) + ","), std::string::npos)
        << responses[0];
    // Nothing was cut into the response: its value came whole.
    EXPECT_NE(responses[0].find(R"("params": [0])"), std::string::npos) << responses[0];
  }
}

// While a command is served and the thread waits for something else, the
// watch finds a closed or failed connection and absorbs attention packets,
// whose bit goes with the next packet.
TEST(Link, WatchWhileServing) {
  const struct {
    const char* steps;  // after the command
    bool lost;
    const char* failure;
  } cases[] = {
      {R"({"op":"expect"})", false, ""},
      {R"({"op":"close"})", true, "the server closed the connection"},
      {R"({"op":"garbage","bytes":64,"seed":5},{"op":"sleep","seconds":5})", true,
       "unexpected packet from the server while a command is served"},
      {R"({"op":"header","code":2005},{"op":"sleep","seconds":5})", true,
       "unexpected packet from the server while a command is served"},
      {R"({"op":"garbage","bytes":5},{"op":"sleep","seconds":5})", true, "incomplete packet from the server"},
      {R"({"op":"garbage","bytes":5},{"op":"close"})", true, "the server closed the connection"},
      {R"({"op":"header","code":1036,"flags":1},{"op":"header","code":1036},{"op":"expect"},)"
       R"({"op":"command","code":2022})",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    ScriptedServer server(std::string(R"({"steps":[{"op":"command","code":2018,"no_response":true},)") + c.steps +
                          "]}");
    APLLink link;
    link.Connect("127.0.0.1", server.port);
    link.AwaitCommand();
    link.OpenResponse(0);
    // Another thread watches nothing: only the serving thread reads.
    EXPECT_TRUE(std::async(std::launch::async, [&] { return link.WatchPeer(); }).get());
    bool watched = true;
    const auto start = Clock::now();
    while (watched && seconds_since(start) < (c.lost ? 4.0 : 0.6)) {
      watched = link.WatchPeer();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(watched, !c.lost);
    const int v = 0;
    link.AppendPacketData(LINK_INTEGER, &v);
    if (!c.lost) {
      link.ReturnOK();
      link.CloseResponse();
      if (std::string(c.steps).find("2022") == std::string::npos) continue;
      // The absorbed attention rides on the next command.
      const CSCommand* next = link.AwaitCommand();
      EXPECT_EQ(next->code, 2022);
      EXPECT_EQ(next->flags & 1, 1);
      link.CloseResponse();
      continue;
    }
    EXPECT_EQ(link.failure, c.failure);
    // Every later step fails with that reason, and the semaphore is free.
    EXPECT_THROW(link.ReturnOK(), APLLink*);
    EXPECT_EQ(link.failure, c.failure);
    link.CloseResponse();
    EXPECT_THROW(link.SendAttentionPacket(), APLLink*);
    EXPECT_TRUE(ends_within(5, [&] { EXPECT_THROW(link.AwaitCommand(), APLLink*); }));
  }
}

}  // namespace
}  // namespace link_test
}  // namespace zema
