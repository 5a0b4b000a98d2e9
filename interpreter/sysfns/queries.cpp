// The niladic system functions of the interpreter's own state, the clock
// and the session (⎕LC ⎕TS ⎕AI ⎕UL ⎕ID ⎕WA ⎕TT ⎕LER ⎕CL ⎕ET ⎕WSSIZE
// ⎕SYMB), and the character and name constants (⎕AV ⎕A ⎕D ⎕TC …).
// Characters are internal codes.
#include <array>
#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/output/timestamp.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/sysfns/handlers.h"

namespace zema {

namespace {

void result_int(std::int32_t v, Ws ws) { push_result(new_int_scalar(v, ws), ws); }
void result_ints(const std::vector<std::int32_t>& v, Ws ws) {
  push_result(new_int_vector(v.data(), static_cast<std::uint32_t>(v.size()), ws), ws);
}
void result_char(std::uint8_t c, Ws ws) { push_result(new_char_scalar(c, ws), ws); }
void result_chars(std::string_view chars, Ws ws) { push_result(new_char_vector(chars, ws), ws); }
// `count` consecutive codes from `first`.
void result_run(std::uint8_t first, int count, Ws ws) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(first + i));
  result_chars(s, ws);
}
// Names as the rows of a blank-padded matrix of upper-case letters.
void result_names(const std::vector<const char*>& names, Ws ws) {
  // The width is the byte length of the longest name before conversion, and every row is padded
  // with blanks to it; the weekday names give 9, from WEDNESDAY.
  std::size_t width = 0;
  for (const char* n : names) width = std::max(width, std::string_view(n).size());
  std::string rows;
  for (const char* n : names) {
    std::string row = utf8_to_internal(n);
    row.resize(width, ' ');
    rows += row;
  }
  push_result(new_char_matrix(static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(width), rows, ws),
              ws);
}

// State-indicator frames as ⎕LC reads them, relative to a frame's link
// word: the caller's running-function word, state word and line number.
constexpr std::uint32_t kFrameFunction = 40;
constexpr std::uint32_t kFrameState = 38;
constexpr std::uint32_t kFrameLine = 20;

}  // namespace

// ---- state and accounting ------------------------------------------------------------

void sflc(Ws ws) {
  std::vector<std::int32_t> lines;
  // With no running token the walk is skipped and the result is an empty integer vector.
  if (rd16(ws, hdr::RunningToken) != 0) {
    // The running level first, then each suspended or pendent level down
    // to the one called from immediate execution; ⎕ input levels are left out.
    if (!state_has(st::ValueAwaited, ws)) lines.push_back(rdi32(ws, hdr::FnLineNumber));
    // Each frame's link word holds the next frame's link, and a zero link word ends the walk.
    for (std::uint32_t link = rd32(ws, hdr::SiLink); rd32(ws, link) != 0; link = rd32(ws, link)) {
      // A frame whose caller's function word is zero is the call from immediate execution, so the
      // walk stops there without adding it.
      if (rd16(ws, link - kFrameFunction) == 0) break;
      // Frames waiting for ⎕ input are passed over but not stopped at, so the levels below them
      // are still reported.
      if (!(rd16(ws, link - kFrameState) & st::ValueAwaited)) lines.push_back(rdi32(ws, link - kFrameLine));
    }
  }
  result_ints(lines, ws);
}

// sup_tds returns the milliseconds since midnight and fills `date`, which the arithmetic below
// reads as month×10000 + day×100 + two-digit year; for example, date 10203 gives month 1, day 2
// and year digits 3, and full_year turns those two digits into the year that leads the result.
void sfts(Ws ws) {
  std::uint32_t date = 0;
  const std::uint32_t ms = sup_tds(&date, ws);
  const auto yy = static_cast<std::int32_t>(date % 100);
  const std::int32_t year = full_year(static_cast<std::uint32_t>(yy));
  // The milliseconds are split into hours, minutes, seconds and milliseconds; for example,
  // 45296789 gives 12, 34, 56 and 789, so the result has seven items.
  result_ints({year, static_cast<std::int32_t>(date / 10000), static_cast<std::int32_t>(date / 100 % 100),
               static_cast<std::int32_t>(ms / 3600000), static_cast<std::int32_t>(ms / 60000 % 60),
               static_cast<std::int32_t>(ms / 1000 % 60), static_cast<std::int32_t>(ms % 1000)},
              ws);
}

void sfai(Ws ws) {
  std::int32_t ai[7];
  sup_qai(ai, ws);
  // All seven words that sup_qai fills are returned, in the order it wrote them.
  result_ints({ai, ai + 7}, ws);
}

void sful(Ws ws) { result_int(sup_ul(), ws); }
void sfid(Ws ws) { result_int(static_cast<std::int32_t>(sup_id(ws)), ws); }
void sftt(Ws ws) { result_int(static_cast<std::int32_t>(sup_tt(ws)), ws); }

void sfwa(Ws ws) { result_int(static_cast<std::int32_t>(workspace_available(ws)), ws); }

// A two-item vector: the error number, then the line it occurred on.
void sfler(Ws ws) { result_ints({rdi32(ws, hdr::ErrorNumber), rd16(ws, hdr::ErrorLine)}, ws); }
void sfcl(Ws ws) { result_int(rdi32(ws, hdr::FnLineNumber), ws); }
// The major code comes first, then the minor code.
void sfet(Ws ws) { result_ints({rdi16(ws, hdr::EtMajor), rdi16(ws, hdr::EtMinor)}, ws); }

void sfwssize(Ws ws) { result_int(static_cast<std::int32_t>(lowglobals(ws).ws_size), ws); }

void sfsymb(Ws ws) {
  // A bucket slot counts as used when its name-length byte is nonzero; for example, 3 named slots
  // out of 512 gives 3 512.
  const std::uint32_t entries = rd16(ws, hdr::BucketEntries);
  std::int32_t used = 0;
  for (std::uint32_t i = 0; i < entries; ++i)
    if (rd8(ws, kBucketArea + kSymtabEntrySize * i + sym::Length) != 0) ++used;
  result_ints({used, static_cast<std::int32_t>(entries)}, ws);
}

// ---- constants ---------------------------------------------------------------------------

void sfav(Ws ws) {
  // Element k is code k, so the result holds all 256 codes in ascending order.
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<char>(c);
  result_chars(all, ws);
}
// Twenty-six consecutive codes, 0x61 through 0x7A.
void sfa(Ws ws) { result_run(0x61, 26, ws); }
// Codes 0xE1 through 0xFA.
void sfau(Ws ws) { result_run(0xE1, 26, ws); }
// Ten codes, 0x30 through 0x39.
void sfd(Ws ws) { result_run(0x30, 10, ws); }
void sfb(Ws ws) { result_char(0x08, ws); }
void sfbu(Ws ws) { result_char(0x88, ws); }
void sfi(Ws ws) { result_char(0x00, ws); }
void sfiu(Ws ws) { result_char(0x80, ws); }
void sfl(Ws ws) { result_char(0x0A, ws); }
void sfr(Ws ws) { result_char(0x0D, ws); }
void sft(Ws ws) { result_char(0x89, ws); }
void sfn(Ws ws) { result_char(0x01, ws); }
void sfyu(Ws ws) { result_chars("\x05\x06", ws); }
// The 32 codes from 0x80 to 0x9F, followed by 0xFF, make a 33-item vector.
void sf_c(Ws ws) {
  std::string s;
  for (int c = 0x80; c <= 0x9F; ++c) s.push_back(static_cast<char>(c));
  s.push_back(static_cast<char>(0xFF));
  result_chars(s, ws);
}
// A three-item vector, unlike the single-code functions below it.
void sftc(Ws ws) { result_chars("\x08\x0D\x0A", ws); }
void sftcbel(Ws ws) { result_char(0x87, ws); }
void sftcbs(Ws ws) { result_char(0x08, ws); }
void sftcdel(Ws ws) { result_char(0xFF, ws); }
void sftcesc(Ws ws) { result_char(0x9B, ws); }
void sftcff(Ws ws) { result_char(0x8C, ws); }
void sftclf(Ws ws) { result_char(0x0A, ws); }
void sftcnl(Ws ws) { result_char(0x0D, ws); }
void sftcnul(Ws ws) { result_char(0x00, ws); }
void sftcht(Ws ws) { result_char(0x89, ws); }

// Seven rows padded to nine columns, giving a 7-by-9 matrix.
void sfw(Ws ws) { result_names({"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"}, ws); }
void sfm(Ws ws) {
  // SEPTEMBER sets the width, so the result is a 12-by-9 matrix and shorter names such as MAY are
  // blank-padded.
  result_names({"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER",
                "NOVEMBER", "DECEMBER"},
               ws);
}

}  // namespace zema
