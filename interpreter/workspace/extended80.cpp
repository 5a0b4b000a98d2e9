// Software 80-bit extended arithmetic; see extended80.h for the format.
#include "interpreter/workspace/extended80.h"

#include <bit>
#include <cstring>

namespace zema {

namespace {

constexpr int kBias = Extended80::kBias;
// Difference between the extended and the double exponent biases.
constexpr int kDoubleRebias = 16383 - 1023;

constexpr std::uint16_t sign_of(const Extended80& x) {
    return x.exp_word & Extended80::kSignBit;
}

using x80detail::pack_result;

}  // namespace

// ---------------------------------------------------------------------------
// Memory form

const std::uint8_t* xto(const std::uint8_t* p, Extended80& reg) {
    reg = load_x80(p);
    return p + kExtended80Bytes;
}

std::uint8_t* tox(std::uint8_t* p, const Extended80& reg) {
    store_x80(p, reg);
    return p + kExtended80Bytes;
}

std::uint8_t* move0(std::uint8_t* p) { return tox(p, x80const::fpzero); }

std::uint8_t* move1(std::uint8_t* p) { return tox(p, x80const::one); }

// ---------------------------------------------------------------------------
// Conversions

Extended80 intflt(std::int32_t value) {
    if (value == 0) return Extended80{};
    const bool negative = value < 0;
    // Magnitude as unsigned so that -2147483648 needs no special case.
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value)
                                       : static_cast<std::uint32_t>(value);
    const int shifts = std::countl_zero(magnitude);
    magnitude <<= shifts;
    const int biased = kBias + 31 - shifts;
    return Extended80{static_cast<std::uint16_t>(biased | (negative ? Extended80::kSignBit : 0)),
                      magnitude, 0};
}

bool fltint(const Extended80& x, std::int32_t& out) {
    int e = x.exponent() - kBias;
    if (e < -46) {  // below 2^-46: counts as zero
        out = 0;
        return true;
    }
    // Round at bit 19 of the low word: a value within 0x80000 units of an
    // integer boundary of the low word is pulled onto it.
    std::uint32_t hi = x.mant_hi;
    std::uint32_t lo = x.mant_lo + 0x7FFFFu;
    if (lo < x.mant_lo) {  // carry out of the low word
        if (++hi == 0) {   // carry out of the high word: mantissa becomes 2^63
            hi = 0x80000000u;
            lo = 0;
            ++e;
        }
    }
    if ((lo & 0xFFF00000u) != 0) return false;  // fraction in the low word
    const bool negative = x.negative();
    if (e < 0 || e > 31) return false;
    // At e = 31 only -2^31 is in range.
    if (e == 31 && (!negative || hi != 0x80000000u)) return false;
    if (e < 31 && (hi & (0xFFFFFFFFu >> (e + 1))) != 0) return false;  // fraction
    const std::uint32_t magnitude = hi >> (31 - e);
    out = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

Extended80 fltdbl(std::uint32_t high_word, std::uint32_t low_word) {
    const std::uint16_t sign = (high_word & 0x80000000u) ? Extended80::kSignBit : 0;
    const int field = static_cast<int>((high_word >> 20) & 0x7FF);
    if (field == 0) {
        // Zero, or a subnormal: fraction × 2^-1074, normalised.
        const std::uint64_t fraction = (std::uint64_t{high_word & 0xFFFFFu} << 32) | low_word;
        if (fraction == 0) return Extended80{};
        const int shift = std::countl_zero(fraction);
        return Extended80::make(static_cast<std::uint16_t>((kDoubleRebias + 12 - shift) | sign),
                                fraction << shift);
    }
    return Extended80{static_cast<std::uint16_t>((field + kDoubleRebias) | sign),
                      0x80000000u | (high_word << 11) | (low_word >> 21), low_word << 11};
}

Extended80 fltdb(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return fltdbl(static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits));
}

bool dblflt(const Extended80& x, double& out) {
    if (x.exp_word == 0) {
        out = 0.0;
        return true;
    }
    const int field = x.exponent() - kDoubleRebias;
    if (field > 2046) return false;
    if (field < 1) {
        // Below the normal range: flushed to +0, no subnormal results.
        out = 0.0;
        return true;
    }
    std::uint64_t bits =
        (static_cast<std::uint64_t>(field) << 52) | ((x.mantissa() >> 11) & ((std::uint64_t{1} << 52) - 1));
    bits |= std::uint64_t{x.negative()} << 63;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool dblint(std::uint32_t high_word, std::uint32_t low_word, std::int32_t& out) {
    return fltint(fltdbl(high_word, low_word), out);
}

bool dblint(double d, std::int32_t& out) { return fltint(fltdb(d), out); }

double intdbl(std::int32_t value) {
    double d = 0.0;
    // Every 32-bit integer lies well inside the double range.
    [[maybe_unused]] const bool ok = dblflt(intflt(value), d);
    return d;
}

// ---------------------------------------------------------------------------
// Arithmetic

bool fdiv(const Extended80& l, const Extended80& r, Extended80& z) {
    // The mantissas, each first shifted right by 1, divided to 64 quotient
    // bits, truncated: what 64 steps of restoring division give, the first
    // bit weighing 2^63. The dividend is below twice the divisor, so the
    // quotient fits 64 bits.
    const std::uint64_t divisor = r.mantissa() >> 1;
    const unsigned __int128 dividend = static_cast<unsigned __int128>(l.mantissa() >> 1) << 63;
    std::uint64_t q = static_cast<std::uint64_t>(dividend / divisor);
    int e = (l.exp_word == 0 ? 0 : l.exponent() - kBias) - (r.exponent() - kBias);
    if ((q >> 63) == 0) {
        q <<= 1;  // a 0 enters at the bottom
        --e;
    }
    return pack_result(e, q, sign_of(l) ^ sign_of(r), z);
}

bool divdd(const Extended80& l, const Extended80& r, Extended80& z) {
    if (r.exp_word != 0 || r.mant_hi != 0) return fdiv(l, r, z);
    if (l.exp_word != 0) return false;  // non-zero ÷ 0
    z = x80const::one;                   // 0 ÷ 0
    return true;
}

bool divd_4(const Extended80& r, Extended80& z) { return divdd(x80const::one, r, z); }

}  // namespace zema
