// The component store's operations: one call per request of the ⎕F
// functions (a component file tied in the task's ComponentTieTable, file 1
// of user 1000's table) or of the file primitives (a numbered file of any
// user in the LibraryStore of a logical unit). Each call locates the file,
// works out what the caller may do (its AccessCode), honours the holds
// recorded in the file, performs the change through ComponentFile and ends
// with the host file closed (library route) or unlocked (⎕F route).
//
// A tie keeps its ComponentFile and access code from one operation to the
// next (ComponentTie::cache): an exclusive tie's records are trusted while
// its lock is held, a shared tie's are checked against the file in each
// operation (the change stamp with records 0–4, the file table and the
// directory's first record; ComponentFile). Every change of either route
// moves that stamp on before its first structural write, the library
// route's writes straight to the records (renames, new files, access
// words, the limit for new files, ⎕FDUP's copy) as much as those through
// ComponentFile, so that a shared tie in another task or process sees it. A failed operation, a
// write that goes around the ComponentFile, a change through another tie
// of the same file in the task and a library-route change of the file in
// the task make them be read again; an untie or erase frees them.
//
// Results: every operation answers an int, 0 on success, else the
// result code of the failure (a row of host/error_codes.h: 4 kWsFull,
// 12 kDomainError, 20 kLengthError, 36 … 88 the file errors, named in
// host/result_codes.h; the lists below give the
// numbers). Values
// come back through the reference parameters, which are written only on
// success. A FILE I/O ERROR leaves the host's text in the tie table
// (comp_latest_error) for ⎕FERROR and the "io error>" line.
//
// Arrays come in as host-order images (the array from its flags word on,
// its total-size word at byte 4 equal to the span's length) and go out as
// the stored image with its byte order; the caller converts the order and
// clears object references. Nothing here knows the workspace.
//
// The caller ("the session") is the session's user number: it owns files it
// makes, is the writer of components it writes, holds what it holds, and its
// AccessCode is computed for it. On the library route the request's user
// number (0: the session's) selects the file table the file is looked up
// in; on the ⎕F route that is always user 1000's.
//
// Access bits (AccessCode) tested, ⎕F route / library route:
//   read 0x1 / 0x1; append 0x8 / 0x8; replace 0x10 / 0x10; insert — / 0x4
//   (⎕FWRITE's fractional number needs 0x10 and 0x4, and 0x8 as well when
//   it falls at the end); ⎕FDELETE and ⎕FDROP 0x20; delete a component
//   (primitive) 0x80; erase a file 0x40; ⎕FRDCI and ⎕FCSIZE 0x200; ⎕FRESIZE
//   0x400, set a size limit (primitive) 0x200; rename 0x400; hold a file
//   0x800, a component 0x1000; ⎕FRDAC 0x1000, ⎕FSTAC 0x2000, ⎕FDUP 0x4000;
//   read / set the access matrix (both routes, after the above) the owner or
//   0x80000 / 0x100000; ⎕FTIE (exclusive) 0x2.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/component_format.h"
#include "files/component_space.h"
#include "files/component_ties.h"

namespace zema {

// The store's name of LENGTH ERROR.
inline constexpr int kComponentLengthError = kLengthError;

// The unit that means the ⎕F route (the primitives' system services channel
// is reached before the store); unit 999 names the help file.
inline constexpr std::int32_t kComponentFileUnit = 1000;
inline constexpr std::int32_t kHelpFileUnit = 999;

// The size of a result area that has no limit.
inline constexpr std::uint64_t kUnlimitedRoom = std::numeric_limits<std::uint64_t>::max();

// The session's side of every operation. Owned by the caller (the task);
// the operations read it and write only `ties` (slots, last error, the
// library route's open file). One task's thread at a time.
struct ComponentSession {
  ComponentTieTable* ties = nullptr;   // the task's ⎕F ties; also the library route's open-file handle
  std::uint32_t user = kDefaultUser;   // the session's user number
  const std::uint8_t* mount = nullptr; // ⎕MOUNT table (10 rows × 260 internal characters) or null
  // The LibraryStore file name inside each library directory (host
  // characters; the apl_file setting) and the help file's host path (unit
  // 999; the help_file setting).
  std::string apl_file = "aplsfile.afl";
  std::string help_file;
  // When set, answers the LibraryStore host path of a unit in place of the
  // directory-and-apl_file rule ("" : LOGICAL UNIT NOT FOUND). A test seam:
  // the program leaves it empty and the rule applies; tests point a unit
  // at a file of their own.
  std::function<std::string(std::int32_t unit)> store_path;
  // Given to every ComponentFile the operations use (sync_at_commit; the
  // lock_retries field is not used: the operations lock themselves).
  ComponentStoreSettings store_settings;
  // Deeper image checks of reads, when set.
  ImageValidator validator;
};

// The host path of unit `unit`'s LibraryStore: session.store_path when set;
// unit 999 the help file; else the library's directory (library_to_path
// over the session's ⎕MOUNT table; a negative unit, as 10 and above, the
// library10 directory) followed by apl_file. "" for unit 1000. Reads the
// session.
std::string library_store_path(const ComponentSession& session, std::int32_t unit);

// An access matrix: `columns` (2 or 3) words per row — user number (0:
// every user), AccessCode, and in three columns the passnumber the row
// asks for. rows = words.size() / columns.
struct AccessMatrix {
  std::uint32_t columns = 2;
  std::vector<std::int32_t> words;
  std::size_t rows() const { return columns ? words.size() / columns : 0; }
};

// ======================= ⎕F route =======================
// Every operation of a tie: the tie must be tied (FILE NOT IN SYSTEM) with
// `passnumber` (UNAUTHORIZED FILE ACCESS); a shared tie is locked for the
// operation (FILE OR COMPONENT HELD after about 5 s). Component numbers are
// nominal (internal + the drop offset).

// ⎕FCREATE: makes the component file `name` (internal characters; a
// ".aqf" name in library 0 unless it has a "/") owned by the session's
// user, and ties it exclusively under `tie` (not 0: the caller picks one
// more than comp_get_next_tie for 0). Never touches an existing file: FILE
// IN EXISTENCE. Writes session.ties. 0, 64, 68, 72.
int sup_fcreate(ComponentSession& session, std::string_view name, std::int32_t tie);
// ⎕FTIE (shared false) / ⎕FSTIE (shared true) of `name` under `tie` with
// `passnumber`. An exclusive tie needs access 0x2 on file 1, else it is
// undone: UNAUTHORIZED FILE ACCESS (DATA DAMAGED without file 1); tied, it
// gives the free queue back the records lost to the file
// (ComponentFile::reclaim_lost_records). Writes session.ties and the file.
// 0, 36, 40, 52, 68, 72, 80.
int sup_ftie(ComponentSession& session, std::string_view name, std::int32_t tie, std::int32_t passnumber,
             bool shared);
// ⎕FREAD of nominal component `component` (0: the last). `image` ← the
// stored image (its total size), `*order` ← its byte order. WS FULL when
// its data records exceed `room` bytes. 0, 4, 36, 40, 44, 52, 68, 80.
int sup_fread(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::vector<std::uint8_t>& image, ImageOrder* order = nullptr, std::uint64_t room = kUnlimitedRoom);
// The same into the caller's `area` (ComponentFile::read_into): `size` ←
// the image's total size, the image in area[0, size), `*order` ← its byte
// order; nothing sized by the component is allocated. An image larger than
// the area is WS FULL with `size` ← its size (after the holds that refuse
// the read), so that a caller that can make more room may try again.
int sup_fread(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order = nullptr);
// ⎕FWRITE / ⎕FAPPEND / ⎕FREPLACE of `image`. component 0 or the next
// number appends; a number within the file replaces; with `insert_after`
// the image goes in after nominal `component` (⌊C⌋ of a fractional C;
// later components move up); `must_exist` (⎕FREPLACE) refuses a number not
// in the file with COMPONENT NOT IN FILE. `*written` ← the nominal number
// of the component written. 0, kDomainError, 36, 40, 44, 48, 52, 60, 68, 72, 80.
int sup_fwrite(ComponentSession& session, std::int32_t tie, std::int64_t component, bool insert_after,
               std::span<const std::uint8_t> image, std::int32_t passnumber, std::int64_t* written = nullptr,
               bool must_exist = false);
// ⎕FRDCI: the nine header words of nominal `component` (0: the last):
// file number, number at writing, writer, date word, time word, bytes
// occupied, internal number, holding user, HoldState. Access 0x200, then
// WS FULL when the caller's result area (`room` bytes) is under 256.
// 0, 4, 36, 40, 44, 52, 68, 80.
int sup_frdci(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::array<std::uint32_t, 9>& words, std::uint64_t room = kUnlimitedRoom);
// ⎕FCSIZE: the array's total size in bytes and its data records' bytes.
// Access 0x200, then WS FULL when `room` is under 256.
int sup_fcsize(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
               std::array<std::uint32_t, 2>& sizes, std::uint64_t room = kUnlimitedRoom);
// ⎕FDELETE of nominal `component` (0: the last); later ones move down.
// Held file or held components: FILE OR COMPONENT HELD. 0, 36, 40, 44, 52, 68.
int sup_fdelete(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber);
// ⎕FDROP: `count` > 0 drops that many from the front (the drop offset
// rises, nominal numbers stay), < 0 from the end, 0 nothing. One component
// at a time: those dropped before a failure stay dropped.
// 0, 36, 40, 44, 52, 68.
int sup_fdrop(ComponentSession& session, std::int32_t tie, std::int64_t count, std::int32_t passnumber);
// ⎕FRDFI / ⎕FSIZE: 16 words — file number, size limit, bytes used (the
// directory's records included), slot count, creation date, creation time,
// update date, update time, 56, held-component count, holding user, file
// HoldState, drop offset, host file size, owner, last writer. No access bit;
// WS FULL when the caller's result area (`room` bytes) is under 500.
int sup_frdfi(ComponentSession& session, std::int32_t tie, std::int32_t passnumber,
              std::array<std::uint32_t, 16>& words, std::uint64_t room = kUnlimitedRoom);
// ⎕FRESIZE: the file's size limit ← `limit` (0: none). Access 0x400; held
// by another user or held components: FILE OR COMPONENT HELD.
int sup_fresize(ComponentSession& session, std::int32_t tie, std::uint32_t limit, std::int32_t passnumber);
// ⎕FRDAC: access 0x1000, then the access matrix (see sup_frdac_prim; WS
// FULL when `room` is under 512).
int sup_frdac(ComponentSession& session, std::int32_t tie, std::int32_t passnumber, AccessMatrix& matrix,
              std::uint64_t room = kUnlimitedRoom);
// ⎕FSTAC: access 0x2000, then the access matrix is set (see sup_fwtac).
int sup_fstac(ComponentSession& session, std::int32_t tie, std::int32_t passnumber, const AccessMatrix& matrix);
// ⎕FDUP: a compacted copy of the tie's file as the new file `new_name`
// (1 … 510 internal characters, else DOMAIN ERROR): directory first, then
// the access matrix, then the components in order, no free space between;
// owner, limits, dates, access words, drop offset and last writer kept;
// holds and the lock not. Access 0x4000. Built under a unique temporary
// beside the target and renamed onto the name only if no file has it
// (FILE IN EXISTENCE, the existing file untouched); on any failure no
// temporary is left. The copy goes through a buffer of its own (the
// caller needs no copy area). 0, kDomainError, 36, 40, 52, 64, 68, 72, 80.
int sup_fdup(ComponentSession& session, std::int32_t tie, std::string_view new_name, std::int32_t passnumber);
// ⎕FLIB: `names` ← the ".aqf" files (without extension, internal
// characters, in the directory's own order) of: library `library` ≥ 0's directory; for a
// negative `library`, the directory `directory` (internal characters, at
// most 260, else LENGTH ERROR) or, when it is empty, the current directory.
// 0, 20, 68.
int sup_flib(ComponentSession& session, std::int32_t library, std::string_view directory,
             std::vector<std::string>& names);

// ======================= library route =======================
// The request of a file primitive. The LibraryStore of `unit` is opened
// for the operation (shared lock for reading, exclusive for a change,
// FILE OR COMPONENT HELD when refused past about 10 s) and closed at its
// end. A missing LibraryStore is FILE NOT IN SYSTEM, except for
// sup_fwrite_prim, sup_fwtac and sup_fsqta when the session's user is
// 1000: it is then made empty. The file must exist (FILE NOT IN SYSTEM;
// the three above create it, owned by the session's user with lock
// `passnumber`), its lock must equal `passnumber` (FILE LOCKED), and the
// user must have a row in the store (UNAUTHORIZED FILE ACCESS). A file
// number ≤ 0 where a file is needed, or a negative component where none is
// allowed, is DOMAIN ERROR; unit 1000 or a unit without a path is LOGICAL
// UNIT NOT FOUND (the caller routes unit 1000 elsewhere first).
struct LibraryRequest {
  std::int32_t unit = 0;
  std::int32_t file = 0;
  std::int64_t component = 0;          // 0: the last (read, delete) or append (write)
  std::uint32_t user = 0;              // file table searched; 0: the session's user
  std::int32_t passnumber = 0;
  std::uint64_t room = kUnlimitedRoom; // bytes of the caller's result area
};

// ⍇: reads component `component` (0: the last); access 0x1; a file held
// by another user (HoldState ≠ 1) or a component so held: FILE OR
// COMPONENT HELD. 0, 4, 36, 40, 44, 52, 68, 80, 84, 88.
int sup_fread_prim(ComponentSession& session, const LibraryRequest& request, std::vector<std::uint8_t>& image,
                   ImageOrder* order = nullptr);
// The same into the caller's `area`, as the area form of sup_fread
// (request.room is not used: the area's size is the room).
int sup_fread_prim(ComponentSession& session, const LibraryRequest& request, std::span<std::uint8_t> area,
                   std::size_t& size, ImageOrder* order = nullptr);
// ⍈: writes `image`: component 0 or count + 1 appends (0x8), 1 … count
// replaces (0x10), `insert_after` inserts after `component` (0x4, with 0x8
// too at the end); a negative component −k inserts before k (the same).
// Creates store and file when missing. 0, kDomainError, 36, 40, 44, 48, 52, 60, 68,
// 72, 80, 84, 88.
int sup_fwrite_prim(ComponentSession& session, const LibraryRequest& request, std::span<const std::uint8_t> image,
                    bool insert_after = false);
// ⍗: deletes component `component` (0: the last); access 0x80. `done` ←
// false, nothing changed, when the file is held by another user or any
// component is held. 0, 36, 40, 44, 68, 80, 84, 88.
int sup_fcdel(ComponentSession& session, const LibraryRequest& request, bool& done);
// Component information (⍇ 3 and 7): the caller's access must hold every
// bit of `mask`; with `honour_holds`, a file or component held by another
// user with HoldState ≠ 1 is FILE OR COMPONENT HELD. WS FULL when room <
// 256. The nine header words as sup_frdci.
int sup_frci(ComponentSession& session, const LibraryRequest& request, std::uint32_t mask, bool honour_holds,
             std::array<std::uint32_t, 9>& words);
// L ⍗: erases the file; access 0x40. `done` ← false, nothing changed, when
// it is held by another user or has held components.
int sup_ffdel(ComponentSession& session, const LibraryRequest& request, bool& done);
// ⍇ rename: file `request.file` becomes `new_file` with lock `new_lock`.
// `new_user` (the left argument's user; 0: the session's) must equal the
// request's user, else UNAUTHORIZED FILE ACCESS. Access 0x400. sup_fren:
// an existing other file numbered `new_file` is FILE IN EXISTENCE.
// sup_frep: that file is erased first as sup_ffdel does (its lock must
// equal the request's passnumber, access 0x40 on it). `done` ← false,
// nothing changed, when either file is held by another user or has held
// components. 0, 36, 40, 52, 64, 68, 84, 88.
int sup_fren(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_user,
             std::int32_t new_file, std::int32_t new_lock, bool& done);
int sup_frep(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_user,
             std::int32_t new_file, std::int32_t new_lock, bool& done);
// ⍐: file 0 sets the user's size limit for new files (no access test);
// otherwise the file's size limit (created when missing; access 0x200;
// held by another user or held components: FILE OR COMPONENT HELD).
// `old_limit` ← the limit before. 0, 36, 40, 52, 60, 68, 72, 84, 88.
int sup_fsqta(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_limit,
              std::uint32_t& old_limit);
// File information (⍇ 1, 2 and 6): access must hold every bit of `mask`;
// with `honour_holds`, held by another user with HoldState ≠ 1: FILE OR
// COMPONENT HELD; room < 500: WS FULL. 12 words: file number, size limit,
// bytes used, slot count, creation date, time, update date, time, 56,
// held-component count, holding user, HoldState.
int sup_frfi(ComponentSession& session, const LibraryRequest& request, std::uint32_t mask, bool honour_holds,
             std::array<std::uint32_t, 12>& words);
// User information (⍇ 2 of file 0): room < 256: WS FULL. 8 words: the
// table's owner, allocation, bytes used, file-count limit, file count,
// size limit for new files, free bytes in the free queue, the largest free
// extent in bytes.
int sup_frui(ComponentSession& session, const LibraryRequest& request, std::array<std::uint32_t, 8>& words);
// ⍇ 5: the user's file numbers in table order. The request's user must be
// the session's (UNAUTHORIZED FILE ACCESS); room < 4 × files: WS FULL.
int sup_flist(ComponentSession& session, const LibraryRequest& request, std::vector<std::uint32_t>& files);
// ⍇ of a negative file: the access matrix. The caller must be the owner or
// hold 0x80000; room < 512: WS FULL; held by another user with HoldState ≠
// 1: FILE OR COMPONENT HELD. The stored matrix, or without one the rows
// (owner, owner's code) and, when not 0, (0, everyone's code).
int sup_frdac_prim(ComponentSession& session, const LibraryRequest& request, AccessMatrix& matrix);
// ⍈ to a negative file: sets the access matrix (file created when
// missing). More than 59 words (a 256-byte record): DOMAIN ERROR; columns
// not 2 or 3 or words not a whole number of rows: DOMAIN ERROR. The
// caller must be the owner or hold 0x100000; held by another user or held
// components: FILE OR COMPONENT HELD. Two columns fold into the owner's
// and everyone's codes when they can; otherwise the matrix is stored.
int sup_fwtac(ComponentSession& session, const LibraryRequest& request, const AccessMatrix& matrix);
// L ⍐: hold value `hold_state` (0 releases) on the file (sup_ffhld,
// access 0x800) or component `request.component` ≥ 1 (sup_fchld, access
// 0x1000). `done` ← false, nothing changed, when another user holds it
// (or, for a file, any component is held).
int sup_ffhld(ComponentSession& session, const LibraryRequest& request, std::uint32_t hold_state, bool& done);
int sup_fchld(ComponentSession& session, const LibraryRequest& request, std::uint32_t hold_state, bool& done);

}  // namespace zema
