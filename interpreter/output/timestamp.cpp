/*
 * Prints the session's time stamp: it reads milliseconds since midnight and a packed month, day
 * and two-digit year from the header, then builds time and date strings in the styles set by two
 * header bytes. The two parts are joined by one blank in the order bit 7 of the first byte
 * chooses. The result is converted to internal characters and written with ldprt.
 */
#include "interpreter/output/timestamp.h"

#include <string>

#include "host/charset.h"
#include "interpreter/output/display.h"

namespace zema {

namespace {

// Keeps only the last two decimal digits and pads them to two places, so 7 gives "07" and 125
// gives "25".
std::string two_digits(std::uint32_t n) {
  std::string s = std::to_string(n % 100);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

void fmttd(Ws ws) {
  const std::uint32_t ms = rd32(ws, hdr::SaveTime);
  const std::uint32_t d = rd32(ws, hdr::SaveDate);
  const std::uint8_t time_style = rd8(ws, hdr::TermFormat) & 0x7F;
  const bool date_first = rd8(ws, hdr::TermFormat) & 0x80;
  const std::uint8_t date_style = rd8(ws, hdr::TermFormat + 1);

  std::uint32_t hours = ms / 3600000;
  const std::string sep = (time_style & 1) ? ":" : ".";
  std::string time;
  const bool twelve = time_style >= 2;
  const bool pm = hours >= 12;
  // On the 12-hour clock only hours 13 to 23 are reduced, so hour 12 prints as 12 PM and hour 0
  // stays 0. For example, ms 49530000 gives hours 13, minutes 45 and seconds 30, which prints as
  // "1:45:30 PM" when the ":" bit is set.
  if (twelve && hours >= 13) hours -= 12;
  time = std::to_string(hours) + sep + two_digits(ms / 60000 % 60) + sep + two_digits(ms / 1000 % 60);
  if (twelve) time += pm ? " PM" : " AM";

  // A packed date of 70425 unpacks to month 7, day 4 and yy 25; style 1 then prints "7/04/2025".
  const std::uint32_t month = d / 10000, day = d / 100 % 100, yy = d % 100;
  const std::string year4 = std::to_string(printed_year(yy));
  std::string date;
  switch (date_style) {
    case 1: date = std::to_string(month) + "/" + two_digits(day) + "/" + year4; break;
    case 2: date = std::to_string(day) + "/" + two_digits(month) + "/" + two_digits(yy); break;
    case 3: date = std::to_string(day) + "/" + two_digits(month) + "/" + year4; break;
    case 4: date = year4 + "-" + two_digits(month) + "-" + two_digits(day); break;
    default: date = std::to_string(month) + "/" + two_digits(day) + "/" + two_digits(yy); break;
  }
  ldprt(utf8_to_internal(date_first ? date + " " + time : time + " " + date), ws);
}

}  // namespace zema
