// Numbers written through a format mask, as grid cells show them. Pure
// functions: no state, any thread.
//
// A mask holds up to three sections separated by semicolons (outside
// quotes): for positive values, for negative values, for zero. With one
// section it serves every value; an empty or missing negative section means
// the positive one with a minus sign in front; an empty or missing zero
// section means the positive one. A negative section writes the magnitude,
// so it carries its own signs or brackets as literal text.
//
// In a section: 0 a digit, a zero when there is none; # a digit, nothing
// when there is none; the first . the decimal point; a , among the integer
// digits groups them by thousands (the commas themselves are not copied);
// E+ E- e+ e- (followed by up to four 0s: the least exponent digits) the
// scientific form, E+ writing the exponent's sign always and E- only when
// negative; text in double or single quotes is copied without its quotes;
// every other character is copied as it stands. Digits beyond the integer
// placeholders go in front of the first of them; the value is rounded to
// the fraction placeholders.
#pragma once

#include <string>
#include <string_view>

namespace zema {

// The longest mask format_number_mask takes.
constexpr std::size_t kLongestNumberMask = 224;

// Writes `value` through `mask` (bytes as given; literal text is copied
// byte for byte) into `*out`. An empty mask gives the general form
// (general_number_text). Answers false, `*out` untouched, for a mask longer
// than kLongestNumberMask.
bool format_number_mask(double value, std::string_view mask, std::string* out);

// The general form: up to 15 significant digits, trailing fraction zeros
// dropped; plain digits while the decimal exponent lies in −5 … 14, else a
// mantissa, "E" and the exponent ("1.5E20", "2E-7"). "-" for negatives;
// "NAN", "INF", "-INF".
std::string general_number_text(double value);

// The text an editor offers for a number: printf's "%.15g" in the C locale
// (a '.' decimal point whatever the process locale).
std::string edit_number_text(double value);

// Reads a whole text as a decimal number in the C locale (surrounding
// blanks allowed, nothing else after the number): true with `*value`;
// false for an empty text, any other text ("inf" and "nan" included), or a
// number beyond the doubles.
bool read_number_text(std::string_view text, double* value);

}  // namespace zema
