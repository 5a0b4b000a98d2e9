// What the ⎕F functions, the file primitives ⍇ ⍈ ⍐ ⍗ and the system
// services channel share: the task's component-file session (its ⎕F tie
// table beside the native-file one, per task thread), the raising of a
// store failure as an APL error, and the moving of arrays between the
// workspace and stored images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "files/component_store.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// The calling task's component-file session: its ⎕F ties (made on first
// use, untied when the task's thread ends), the session's user number
// (LowGlobals::user_number; 0 stands for 1000), the workspace's ⎕MOUNT
// table, the LibraryStore's file name (the apl_file setting, kept in
// LowGlobals::dataspace; "aplsfile.afl" when empty), the help file (the
// help_file setting, kept in the workspace's side state) and the image
// check of reads. Reads the workspace's LowGlobals and side state.
ComponentSession& task_component_session(Ws ws);
// Makes the calling task's ⎕F tie table when it has none (the task's
// start): 0, or 68 (FILE I/O ERROR) when no memory is left for it.
int initialise_component_file();
// Unties every ⎕F tie of the calling task, ⎕FHOLD locks included ()CLEAR
// and the task's end). Nothing when the task has made no table.
void untie_component_files();
// Ends every ⎕FHOLD lock of the calling task, its ties kept (the task asks
// for an immediate-execution line). Nothing when the task has made no table.
void release_component_holds();

// Raises store or tie-layer failure `code` (not 0) as an APL error:
// WS FULL (⎕ET 1 3); the file errors 36–88 with ⎕ET 6 and
// (code − 36) ÷ 4 + 1, a FILE I/O ERROR first showing the line
// "io error> " and the host's text unless an ⎕ERX trap is set; INTERRUPT
// (120) through the attention path; the argument errors (DOMAIN, LENGTH,
// NONCE) as their own routines raise them; any other code as the error
// table says.
[[noreturn]] void flerr(int code, Ws ws);
inline void check_store(int code, Ws ws) {
  if (code != 0) flerr(code, ws);
}

// The free bytes a read may fill with its image: the workspace's free
// space as compaction would leave it (the gap above the heap and the
// released objects) less 100 bytes; WS FULL below 100.
std::uint64_t component_read_room(Ws ws);

// A read of a stored image into a given area: the area form of sup_fread
// or sup_fread_prim (the store's result code; `size` and `order` set). A
// reference to the caller's callable, which must outlive it; allocates
// nothing.
class StoredImageRead {
 public:
  template <class F>
  StoredImageRead(F& read)   // NOLINT: converts from any callable
      : object_(&read), call_([](void* o, std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) {
          return (*static_cast<F*>(o))(area, size, order);
        }) {}
  int operator()(std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) const {
    return call_(object_, area, size, order);
  }

 private:
  void* object_;
  int (*call_)(void*, std::span<std::uint8_t>, std::size_t&, ImageOrder*);
};

// Makes a stored image the function's result without a host copy: `read`
// fills the workspace's free space at the heap top (less 100 bytes); when
// the image does not fit and the released objects would make room, the
// heap is compacted and `read` called again. The image is then checked,
// converted to this machine's order and its object references cleared in
// place (DATA DAMAGED when it is not a sound array) and adopted as the
// result. The store's failures are raised (flerr); WS FULL when it does
// not fit.
void push_stored_image(const StoredImageRead& read, Ws ws);

// The image to store of the array at `a`: its object from byte 0 for its
// size; for one with spare slots, a copy without them made in `apart`.
// DOMAIN ERROR for an array no component can hold (a type that is no
// value's, or a structure the read would refuse).
std::span<const std::uint8_t> array_image_of(std::uint32_t a, Ws ws, std::vector<std::uint8_t>& apart);

// The items of a numeric argument of a ⎕F function or a file primitive:
// not nested (DOMAIN ERROR), rank 0 or 1 (RANK ERROR), 1 to `most` items
// (LENGTH ERROR), each a 32-bit integer (booleans, integers, near-integral
// floats; else DOMAIN ERROR). With `component_item`, item 1 is a component
// number: a non-negative fraction c becomes −(⌊c⌋ + 1) (insert after
// ⌊c⌋), a negative number is a DOMAIN ERROR. Reads the array at `a`.
struct FileItems {
  std::int64_t v[4] = {};
  std::uint32_t n = 0;
  std::int64_t at(std::uint32_t i, std::int64_t absent = 0) const { return i < n ? v[i] : absent; }
};
FileItems file_items(std::uint32_t a, std::uint32_t most, bool component_item, Ws ws);
// DOMAIN ERROR unless the array at `a` is boolean, integer or float.
void require_numeric(std::uint32_t a, Ws ws);
// Element i of the numeric array at `a` as a double, and as a 32-bit
// integer (DOMAIN ERROR for a float that is not near one).
double file_element_double(std::uint32_t a, std::uint32_t i, Ws ws);
std::int32_t file_element_int(std::uint32_t a, std::uint32_t i, Ws ws);

// The system services channel, unit 1000 of ⍇ and ⍈ (services_channel.cpp):
// `items` are the right argument's (service, operation, user item,
// passnumber item), the user item already the session's when it was 0
// or absent. A read pushes the service's array; a write takes the array at
// `data` and pushes the empty boolean vector. A failure is raised as
// flerr raises it.
void rd1000(const FileItems& items, Ws ws);
void wr1000(const FileItems& items, std::uint32_t data, Ws ws);
// Forgets the channel's text buffer and ⎕WI names and frees its memory
// blocks ()CLEAR).
void clear_services_channel();

// A result of `rows` × `columns` integers (columns 0: a vector of `rows`),
// pushed; values beyond the integer range become floats.
void push_integers(const std::int64_t* values, std::uint32_t rows, std::uint32_t columns, Ws ws);
// The 0-by-0 boolean matrix of functions that give nothing, pushed.
void push_empty_matrix(Ws ws);
// A boolean scalar, pushed.
void push_boolean(bool value, Ws ws);

}  // namespace zema
