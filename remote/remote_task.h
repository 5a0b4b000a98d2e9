// A task whose interpreter runs in an interpreter server reached over a
// link (remote/link.h). Each question or change of the front end becomes
// one request (1000–1055) made on the caller's thread; the task's own
// thread runs no interpreter but opens the session (request 1002, the
// packaged workspace "pack") and then serves the server's commands
// (2000–2053): session input and output, window steps, files, native files
// and shell commands.
//
// Window work is handed to the program through `Front` (each hook runs on
// the task thread; the program passes it to the GUI thread where needed).
// A lost link ends the thread with `Front::link_lost`, which the program
// uses to tell the user, close the task's windows and end the program when
// no task is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "host/task.h"
#include "remote/link.h"

namespace zema {

// The blocks of this process that a server may have results written into
// (commands 2052 and 2053): a server names one by a 32-bit token that the
// front end handed out, never by an address. Any thread.
class ResultAreaRegistry {
 public:
  // Hands out a token (never 0) for `size` bytes at `area`.
  std::uint32_t Register(void* area, std::uint32_t size);
  void Unregister(std::uint32_t token);
  // The area of `token` when it was issued and is at least `size` bytes
  // long; null otherwise.
  void* Find(std::uint32_t token, std::uint32_t size);

 private:
  std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::pair<void*, std::uint32_t>> areas_;
};

class APLTaskRemote : public APLTask {
 public:
  // What the server's commands need of the program (all called on the task
  // thread; a hook left null answers as for a task without windows).
  struct Front {
    // 2005: session output (font characters), in the error colour when
    // `error`. Null: the task has no session window.
    std::function<void(const std::string& text, bool error)> session_output;
    // 2002: the next keystroke of the session window (3 when none).
    std::function<int()> keystroke;
    // 2003: the session line holding the caret.
    std::function<std::string()> current_line;
    // 2008: column, line, width and visible lines of the session.
    std::function<void(int out[4])> cursor_address;
    std::function<int(int code)> quad_cc;                 // 2006
    std::function<int(int column, int line)> cursor_add;  // 2007
    std::function<void()> ws_name_changed;                // 2009 (message 201)
    std::function<int(const std::string& name, int kind, int modal)> start_editor;  // 2010
    std::function<int(const std::uint8_t* array, const std::uint8_t* left, const std::string& caption)> quick_chart;  // 2011
    std::function<void()> open_pending_window;            // 2012
    std::function<void(bool on)> error_colour;            // 2013
    std::function<int(std::uint32_t symbol, int line, int kind, const std::string& text)> function_stopped;  // 2021
    std::function<int(int request)> quad_hc;              // 2022
    // 2023, 2053: an external call writing its result into `area`.
    std::function<int(const std::uint8_t* a, const std::uint8_t* b, const char* descriptor, void* area, int room)> external;
    // 2039: ⎕LIB of `library` into `area`.
    std::function<int(const char* library, bool flag, void* area, int room)> quad_lib;
    // ⎕WI for the server (2016–2020, 2052): property writes and reads
    // through the task's request fields (guiResult answers; null: 88),
    // the event reads, ⎕WSELF and the visibility question into an area
    // (null: the base task's answers).
    std::function<void(APLTaskRemote*)> qwi_set, qwi_get;
    std::function<int(int a, int b, int c, void* area, int room)> qwi_events;
    std::function<int(const char* name, void* area, int room)> qwi_visible;
    std::function<int(void* area, int room)> qwi_self;
    // 2004, before the user is asked: the next watch expression to
    // evaluate (true, with the task's output directed to its window), or
    // false once every watch has been evaluated for this input (output
    // back to the session). Asked only while the workspace state has none
    // of the bits 0x6004. Null: no watch windows.
    std::function<bool(std::string* expression)> next_watch;
    // 2004: the session is ready for a line (the before-input step).
    std::function<void()> line_requested;
    // 2000: the server ended the session. The program closes the task's
    // windows and, when no task is left, ends with status 0.
    std::function<void()> session_ended;
    // The link failed (`why`): the program tells the user, closes the
    // task's windows and ends when no task is left.
    std::function<void(const std::string& why)> link_lost;
  };

  // Connects to `host`:`port` (the link's exceptions escape: the task is
  // not made). `attempts`/`pause_ms` set the connection tries.
  APLTaskRemote(const char* host, int port, Front front = {}, int attempts = 12, int pause_ms = 1000);
  ~APLTaskRemote() override;

  // Starts the task thread (StartAPL); Join waits for it to end.
  void Start();
  void Join();
  // Any thread: ends the connection; the thread ends quietly (no
  // link_lost).
  void Stop();
  bool HasEnded() const { return ended_; }

  APLLink& link() { return *link_; }
  ResultAreaRegistry& areas() { return areas_; }
  // The library paths handed to the server (2001), from the settings.
  std::string libraries[10];
  std::atomic<bool> is64BitServer{false};
  std::atomic<bool> quitRequested{false};
  std::atomic<int> stepMode{0};

  // ---- the front end (GUI thread) ----
  // Hands `line` (at most 2047 characters) to the thread waiting in 2004;
  // false when it does not wait.
  bool ExecuteInputLine(const std::string& line);
  // An attention: sent at once unless the server waits for input.
  void SetAttnPending(bool on);
  // Asks the session to end at its next input request (request 1003).
  void RequestQuit();
  bool IsAwaitingInput() const override { return awaitingInput_; }
  void SetStepMode(int mode) { stepMode = mode; }

  // ---- requests (each one exchange; link failures throw APLLink*) ----
  void AllocateTaskMemory(double bytes);                       // 1000
  double GetTaskSize();                                        // 1001
  bool WSNotEmpty() override;                                  // 1005
  int GetWSState() override;                                   // 1006
  int GetQuadPW() override;                                    // 1007
  // 1008 while the server waits for input; else kept for the next 2005.
  void SetQuadPW(int value) override;
  // The ⎕IO sent with a quick chart being served, else request 1009.
  int GetQuadIO();
  // 1010: three digit characters and a NUL into timeFormatText.
  const char* GetTimeFormat();
  char timeFormatText[4] = {};
  int CountNames(int kind, int* count);                               // 1011
  void ListNames(int kind, char* buffer, int size, int b, int c);     // 1012
  // 1013: fixed (when the answer carries a time) := y, mo, d, h, mi, s.
  int GetObject(const char* name, int kind, const char** text, int* length, int fixed[6]);
  int PutObject(const char* name, int flag, int* result, const char* text);  // 1014
  int CountSymbols();                                          // 1015
  void OpenSymbolTable();                                      // 1016
  void CloseSymbolTable();                                     // 1017
  std::uint32_t GetNextSymbol();                               // 1018
  std::uint32_t FindSymbol(const char* name);                  // 1019
  void GetSymbolName(std::uint32_t handle, char* buffer, int size);  // 1020
  int GetSymbolType(std::uint32_t handle);                     // 1021
  int GetFunctionFlags(std::uint32_t handle);                  // 1022
  int CanChartSymbol(std::uint32_t handle);                    // 1023
  bool CheckQuadLXDefined() override;                          // 1024
  int GetQuadMountWidth();                                     // 1025
  void GetQuadMount(char* buffer, int size);                   // 1026
  void SetQuadMount(const char* text);                         // 1027
  bool GetExternalFunctionDescriptor(std::uint32_t handle, char* buffer, int size);  // 1028
  // 1029: 0; 12 for a negative count; 20 for a line outside 0 … n − 1.
  int GetStopLines(const char* name, bool* lines, int n);
  int SetStop(const char* name, int line, bool on);            // 1030
  bool IsSIDamaged();                                          // 1031
  const char* GetSI(int n, bool a, bool b);                    // 1032 (in place)
  std::string GetSI() override;
  // 1033/1053: a heap copy of the display (delete[]), or null with *error.
  std::uint8_t* GetSymbolDisplay(std::uint32_t handle, int* error);
  const std::uint8_t* GetSymbolWSEntry(std::uint32_t handle);  // 1034 (in place)
  int GetSymbolTypeRank(std::uint32_t handle);                 // 1035
  int MakePackagedWS(const char* path);                        // 1038
  int AssignVariable(const std::uint8_t* value, const char* name, int flag);  // 1039
  bool CanEditSymbol(std::uint32_t handle);                    // 1040
  // 1041: three heap copies (delete[]) when true.
  bool GetVariablePropertiesText(const char* name, char** a, char** b, char** c, bool flag);
  const std::uint8_t* GetClassMemberList(std::uint32_t handle);  // 1042
  int CreateEmptyClass(const char* name, const char* parent);    // 1043
  const std::uint8_t* GetNamedClassProperty(const char* cls, const char* member, int* kind);  // 1044
  const std::uint8_t* GetNamedInstanceProperty(const char* name, int object);  // 1045
  int GetMemberDetails(const char* name);                        // 1046
  int SetMemberDetails(const char* name, unsigned char flags);   // 1047
  int ReparentClass(const char* cls, const char* parent);        // 1048
  int EraseNamedMember(const char* cls, const char* member);     // 1049
  int GetObjectClassName(int reference, char* buffer);           // 1050 (100 bytes)
  int GetFixTime(const char* name, int* time, int* date);        // 1051
  // 1052: the answers 1–9 into ints[0..8], the text and the value.
  int GetNameInformation(const char* name, int ints[9], std::string* text, const std::uint8_t** value);
  int GetNameInformation(const std::string& name, NameInformation* info) override;
  std::uint8_t* GetNameDisplay(const char* name, int* error);    // 1053
  const std::uint8_t* GetNameWSEntry(const char* name);          // 1054
  // 1055: 84 while the "contents" property of a port is asked (portSet);
  // else the code, `*out` a heap copy (delete[]) of the exported bytes.
  int GetArrayExport(const std::uint8_t* value, int type, char** out, unsigned* length, char* error);
  bool portSet = false;
  std::string GetWSName() override {
    std::lock_guard<std::mutex> lock(nameLock_);
    return wsName_;
  }

  // ---- the interpreter's side: a remote task runs none here ----
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }

  // Task thread: the session (request 1002) and the command loop.
  void StartAPL();
  // Serves one received command; the link semaphore is held and released.
  void DispatchAPL(CSCommand* command);
  // The pending ⎕PW and the kept system error number, for tests.
  int pendingPW() const { return pendingPW_; }
  int keptError() const { return keptErrno_; }

 private:
  void Serve(int code);
  void ReadInputLineCommand();
  // Sends request `code` with the step mode and `line` (1004), or 1003.
  void SendLine(bool quit, const std::string& line);
  int Stream(std::uint32_t handle, std::FILE** f);
  std::uint32_t AddStream(std::FILE* f);

  APLLink* link_ = nullptr;
  std::string host_;
  int port_ = 0;
  Front front_;
  ResultAreaRegistry areas_;
  std::thread thread_;
  std::binary_semaphore input_{0};
  std::mutex inputLock_;
  std::string inputLine_;
  std::atomic<bool> awaitingInput_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> sessionOver_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> pendingPW_{-1};
  std::atomic<int> cachedIO_{-1};
  int keptErrno_ = 0;
  std::mutex nameLock_;
  std::string wsName_;  // under nameLock_ (set by the task thread, read by the GUI)
  std::string workspaceToLoad_;
  std::map<std::uint32_t, std::FILE*> streams_;
  std::uint32_t nextStream_ = 1;
  int dirHandle_ = 0;
  void* dir_ = nullptr;
};

}  // namespace zema
