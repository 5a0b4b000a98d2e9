#include "components/number_mask.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace zema {

namespace {

// A section's layout, read from its placeholders.
struct Layout {
  int int_places = 0;     // 0 and # before the decimal point
  int int_zeros = 0;      // integer places from the first 0 on (least integer digits)
  int frac_places = 0;    // 0 and # after the decimal point
  int frac_zeros = 0;     // fraction places up to the last 0 (least fraction digits)
  bool thousands = false;
  bool scientific = false;
  bool exp_sign_always = false;
  int exp_digits = 0;
};

// Splits `mask` at semicolons outside quotes.
std::vector<std::string_view> sections_of(std::string_view mask) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(mask.substr(start));
  return out;
}

bool is_exponent_at(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Layout layout_of(std::string_view s) {
  Layout l;
  bool after_point = false;
  int first_int_zero = -1, last_frac_zero = -1;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (after_point) {
        ++l.frac_places;
        if (c == '0') last_frac_zero = l.frac_places;
      } else {
        if (c == '0' && first_int_zero < 0) first_int_zero = l.int_places;
        ++l.int_places;
      }
    } else if (c == '.') {
      after_point = true;
    } else if (c == ',') {
      if (!after_point) l.thousands = true;
    } else if (is_exponent_at(s, i)) {
      l.scientific = true;
      l.exp_sign_always = s[i + 1] == '+';
      std::size_t j = i + 2;
      while (j < s.size() && s[j] == '0' && l.exp_digits < 4) ++l.exp_digits, ++j;
      break;  // the exponent ends the number's placeholders
    }
  }
  l.int_zeros = first_int_zero < 0 ? 0 : l.int_places - first_int_zero;
  l.frac_zeros = last_frac_zero < 0 ? 0 : last_frac_zero;
  return l;
}

// The digits of |value| for the layout: integer digits (no leading zeros),
// fraction digits (exactly frac_places), and the decimal exponent for the
// scientific form.
struct Digits {
  std::string integer, fraction;
  int exponent = 0;
  bool zero = true;
};

// The shortest decimal digits of a positive finite x (no leading or
// trailing zeros) and the exponent of the first: x = d.ddd × 10^exponent.
void shortest_digits(double x, std::string* digits, int* exponent) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view text(buf, std::size_t(r.ptr - buf));
  const std::size_t e = text.find('e');
  digits->clear();
  for (char c : text.substr(0, e))
    if (c != '.') *digits += c;
  while (digits->size() > 1 && digits->back() == '0') digits->pop_back();
  *exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// Keeps the first `keep` digits, rounding half away from zero on the
// decimal digits (2.25 to one place is 2.3); a carry past the first digit
// raises the exponent. keep < 0 leaves no digits.
void round_digits(std::string* digits, int* exponent, int keep) {
  if (keep < 0) {
    digits->clear();
    return;
  }
  if (std::size_t(keep) >= digits->size()) return;
  const bool up = (*digits)[std::size_t(keep)] >= '5';
  digits->resize(std::size_t(keep));
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && (*digits)[std::size_t(i)] == '9') (*digits)[std::size_t(i--)] = '0';
  if (i >= 0) {
    ++(*digits)[std::size_t(i)];
  } else {
    digits->insert(0, 1, '1');
    ++*exponent;
  }
}

Digits digits_of(double magnitude, const Layout& l) {
  Digits d;
  std::string digits;
  int exponent = 0;
  if (magnitude > 0) shortest_digits(magnitude, &digits, &exponent);
  if (l.scientific) {
    const int int_places = l.int_places > 0 ? l.int_places : 1;
    const int precision = int_places + l.frac_places;
    if (digits.empty()) {
      digits.assign(std::size_t(precision), '0');
      exponent = int_places - 1;
    } else {
      round_digits(&digits, &exponent, precision);
      digits.resize(std::size_t(precision), '0');
    }
    d.exponent = exponent - (int_places - 1);
    d.integer = digits.substr(0, std::size_t(int_places));
    d.fraction = digits.substr(std::size_t(int_places));
  } else {
    if (!digits.empty()) {
      const int keep = exponent + 1 + l.frac_places;
      if (keep == 0 && digits[0] >= '5') {
        // Rounds up into the first place kept.
        digits = "1";
        ++exponent;
      } else {
        round_digits(&digits, &exponent, keep);
      }
    }
    if (digits.empty()) {
      d.fraction.assign(std::size_t(l.frac_places), '0');
    } else if (exponent >= 0) {
      std::string all = digits;
      if (all.size() < std::size_t(exponent) + 1) all.resize(std::size_t(exponent) + 1, '0');
      d.integer = all.substr(0, std::size_t(exponent) + 1);
      d.fraction = all.substr(std::size_t(exponent) + 1);
    } else {
      d.fraction = std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    d.fraction.resize(std::size_t(l.frac_places), '0');
  }
  for (char c : d.integer + d.fraction)
    if (c != '0') d.zero = false;
  // No leading zeros: the layout adds those it asks for.
  std::size_t lead = 0;
  while (lead < d.integer.size() && d.integer[lead] == '0') ++lead;
  d.integer.erase(0, lead);
  return d;
}

std::string write_section(std::string_view s, double magnitude, const Layout& l) {
  Digits d = digits_of(magnitude, l);
  std::string integer = d.integer;
  if (static_cast<int>(integer.size()) < l.int_zeros) integer.insert(0, std::size_t(l.int_zeros) - integer.size(), '0');
  std::string fraction = d.fraction;
  while (static_cast<int>(fraction.size()) > l.frac_zeros && !fraction.empty() && fraction.back() == '0') fraction.pop_back();

  std::string out;
  const int n = static_cast<int>(integer.size());
  const int lead = n - l.int_places;  // digits written before the first placeholder
  // Writes the integer digit at index k with its thousands separator.
  auto put_int_digit = [&](int k) {
    out += integer[std::size_t(k)];
    const int from_right = n - 1 - k;
    if (l.thousands && !l.scientific && from_right > 0 && from_right % 3 == 0) out += ',';
  };
  int int_seen = 0, frac_seen = 0;
  bool after_point = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      else out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!after_point) {
        if (int_seen == 0)
          for (int k = 0; k < lead; ++k) put_int_digit(k);
        const int k = int_seen - (l.int_places - n);
        if (k >= 0) put_int_digit(k);
        ++int_seen;
      } else {
        if (frac_seen < static_cast<int>(fraction.size())) out += fraction[std::size_t(frac_seen)];
        ++frac_seen;
      }
    } else if (c == '.') {
      if (!after_point) {
        // A mask without integer places writes the integer digits here.
        if (l.int_places == 0)
          for (int k = 0; k < n; ++k) put_int_digit(k);
        after_point = true;
        if (!fraction.empty()) out += '.';
      }
    } else if (c == ',') {
      // Only switches grouping on.
    } else if (is_exponent_at(s, i)) {
      out += c;
      const int e = d.exponent;
      if (e < 0) out += '-';
      else if (l.exp_sign_always) out += '+';
      std::string digits = std::to_string(std::abs(e));
      if (static_cast<int>(digits.size()) < l.exp_digits) digits.insert(0, std::size_t(l.exp_digits) - digits.size(), '0');
      out += digits;
      i += 1;
      std::size_t j = i + 1;
      int skipped = 0;
      while (j < s.size() && s[j] == '0' && skipped < 4) ++j, ++skipped;
      i = j - 1;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string general_number_text(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  {
    // Most numbers: printf's %.15g form is already the general form when
    // it has no exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (std::find(buf, r.ptr, 'e') == r.ptr) return std::string(buf, r.ptr);
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string_view text(buf, std::size_t(r.ptr - buf));
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(std::size_t(-exponent - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      out += digits;
      out.append(std::size_t(exponent + 1) - digits.size(), '0');
    } else {
      out += digits.substr(0, std::size_t(exponent + 1));
      out += '.';
      out += digits.substr(std::size_t(exponent + 1));
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

bool format_number_mask(double value, std::string_view mask, std::string* out) {
  if (mask.size() > kLongestNumberMask) return false;
  if (mask.empty() || std::isnan(value) || std::isinf(value)) {
    *out = general_number_text(value);
    return true;
  }
  const std::vector<std::string_view> sections = sections_of(mask);
  std::string_view section = sections[0];
  bool minus = false;
  if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  } else if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
  } else if (value < 0) {
    minus = true;
  }
  const Layout l = layout_of(section);
  const double magnitude = std::fabs(value);
  std::string text = write_section(section, magnitude, l);
  // A value that rounds to zero in the layout shows no minus sign.
  if (minus && !digits_of(magnitude, l).zero) text.insert(0, 1, '-');
  *out = std::move(text);
  return true;
}

std::string edit_number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // "%.15g": 15 significant digits, fixed while the exponent lies in
  // −4 … 14, trailing zeros dropped.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string_view text(buf, std::size_t(r.ptr - buf));
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  char out[64];
  std::to_chars_result w;
  if (exponent >= -4 && exponent < 15) {
    w = std::to_chars(out, out + sizeof out, value, std::chars_format::fixed, 14 - exponent);
    std::string s(out, std::size_t(w.ptr - out));
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  std::string mantissa(text.substr(0, e));
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  char exp[16];
  std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return mantissa + exp;
}

bool read_number_text(std::string_view text, double* value) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+') {  // strtod takes a leading plus; from_chars does not
    ++first;
    if (first == last || *first == '-') return false;
  }
  double v = 0;
  const auto r = std::from_chars(first, last, v);
  // from_chars also reads "inf" and "nan", which are no typed numbers.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace zema
