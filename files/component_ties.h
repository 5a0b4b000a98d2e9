// The task's table of ⎕F ties: one slot per tied component file with its
// open host descriptor and the two flags that say who holds the file's host
// lock (the tie itself for its life, or ⎕FHOLD), and the table's own
// working fields. The table belongs to one task; only that task's thread
// reads or writes it. The lock operations over it are in
// files/component_locks.h.
#pragma once

#include <cstdint>
#include <string>

namespace zema {

inline constexpr int kComponentTieSlots = 50;

// One tied component file. A slot is free when `tie` is 0.
struct ComponentTie {
  std::string path;              // host path of the file
  std::string name;              // the name as the program gave it, internal characters
  std::int32_t tie = 0;          // tie number; 0: free slot
  std::int32_t passnumber = 0;   // given when tying (0 for a created file)
  int descriptor = -1;           // open host descriptor (read-write), opened through host_open_afl_write
  bool remote = false;           // always false: every file is local
  bool exclusive = false;        // the tie holds the host write lock for its life
  bool held = false;             // ⎕FHOLD holds the host write lock
};

// A task's ⎕F ties and the working fields of its component-file layer.
struct ComponentTieTable {
  ComponentTie slots[kComponentTieSlots];
  int afl_descriptor = -1;       // the library route's single open file, −1 when none
  int last_errno = 0;            // the OS error number of the layer's last host failure
  bool remote = false;           // always false
  bool own_message = false;      // the last failure has its text in `message`, not an OS error
  bool some_held = false;        // some tie's `held` is set
  std::string message;           // the last own message (host characters)
};

// The index of the slot tied to `tie` in `table`, or −1 (always −1 for tie
// 0). Reads the slots only.
int find_comp_tie(const ComponentTieTable& table, std::int32_t tie);

}  // namespace zema
