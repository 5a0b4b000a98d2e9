// ⌹ of square matrices against a model of the square solver computed here:
// Gauss–Jordan elimination of [R | L] in 80-bit long doubles, a pivot
// replaced (by exchanging whole rows) only when it is exactly zero, no
// tolerance, the right half rounded to doubles. Matrices are drawn small
// and often awkward: zeros that force row exchanges, rows that are
// multiples of others (exactly singular: the general solver's DOMAIN
// ERROR), tiny pivots and nearly equal rows (answered however large the
// result), booleans, integers and floats; L an integer matrix or the
// identity (monadic ⌹). Results are compared bit for bit. A fixed sample
// runs by default, the whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_arrays.h"

namespace zema {
namespace domino_square_sweep_test {
namespace {

using Apl = test::ArraySession;
using Real = long double;

// The model's answer: false when a column has no nonzero pivot.
bool model(std::uint32_t a, const std::vector<double>& r, const std::vector<double>& l, std::vector<double>& z) {
  const std::uint32_t w = 2 * a;
  std::vector<Real> m(a * w);
  for (std::uint32_t i = 0; i < a; ++i) {
    for (std::uint32_t j = 0; j < a; ++j) {
      m[i * w + j] = r[i * a + j];
      m[i * w + a + j] = l[i * a + j];
    }
  }
  for (std::uint32_t j = 0; j < a; ++j) {
    if (m[j * w + j] == 0) {
      std::uint32_t i = j + 1;
      while (i < a && m[i * w + j] == 0) ++i;
      if (i == a) return false;
      for (std::uint32_t c = 0; c < w; ++c) std::swap(m[j * w + c], m[i * w + c]);
    }
    const Real x = m[j * w + j];
    m[j * w + j] = 1;
    for (std::uint32_t c = j + 1; c < w; ++c) m[j * w + c] /= x;
    for (std::uint32_t k = 0; k < a; ++k) {
      if (k == j) continue;
      const Real f = m[k * w + j];
      m[k * w + j] = 0;
      for (std::uint32_t c = j + 1; c < w; ++c) m[k * w + c] -= f * m[j * w + c];
    }
  }
  z.resize(a * a);
  for (std::uint32_t i = 0; i < a; ++i) {
    for (std::uint32_t j = 0; j < a; ++j) z[i * a + j] = static_cast<double>(m[i * w + a + j]);
  }
  return true;
}

// Whether the integer matrix (entries given as doubles) is singular:
// fraction-free elimination in exact 128-bit integers.
bool exactly_singular(std::uint32_t a, const std::vector<double>& r) {
  std::vector<__int128> m(r.begin(), r.end());
  __int128 prev = 1;
  for (std::uint32_t j = 0; j < a; ++j) {
    std::uint32_t p = j;
    while (p < a && m[p * a + j] == 0) ++p;
    if (p == a) return true;
    for (std::uint32_t c = 0; c < a; ++c) std::swap(m[j * a + c], m[p * a + c]);
    for (std::uint32_t i = j + 1; i < a; ++i) {
      for (std::uint32_t c = j + 1; c < a; ++c)
        m[i * a + c] = (m[j * a + j] * m[i * a + c] - m[i * a + j] * m[j * a + c]) / prev;
      m[i * a + j] = 0;
    }
    prev = m[j * a + j];
  }
  return false;
}

struct Drawn {
  std::vector<double> r;
  bool integral = true;  // every element an integer
  std::uint8_t type = ET_INT;
};

Drawn draw(std::mt19937_64& gen, std::uint32_t a) {
  Drawn d;
  d.r.resize(a * a);
  const std::uint32_t kind = gen() % 6;
  for (double& v : d.r) {
    switch (kind) {
      case 0: v = static_cast<double>(gen() % 2); break;                          // booleans
      case 1: v = gen() % 3 == 0 ? 0.0 : static_cast<double>(gen() % 19) - 9; break;  // zeros for row exchanges
      default: v = static_cast<double>(gen() % 41) - 20; break;
    }
  }
  if (kind == 0) d.type = ET_BOOL;
  // A row a multiple of another: exactly singular.
  if (a > 1 && gen() % 4 == 0) {
    const std::uint32_t i = gen() % a, k = (i + 1 + gen() % (a - 1)) % a;
    const double f = static_cast<double>(gen() % 3) - 1;
    for (std::uint32_t j = 0; j < a; ++j) d.r[k * a + j] = f * d.r[i * a + j];
    if (f < 0 && d.type == ET_BOOL) d.type = ET_INT;
  }
  // Floats: a tiny pivot or a nearly equal row.
  if (kind >= 4) {
    d.type = ET_FLOAT;
    d.integral = false;
    const std::uint32_t i = gen() % a;
    if (gen() % 2) {
      d.r[i * a + i] = std::ldexp(1.0, -static_cast<int>(gen() % 60)) * (gen() % 2 ? 1 : -1);
    } else if (a > 1) {
      const std::uint32_t k = (i + 1) % a;
      for (std::uint32_t j = 0; j < a; ++j) d.r[k * a + j] = d.r[i * a + j];
      d.r[k * a + gen() % a] += std::ldexp(1.0, -static_cast<int>(gen() % 50));
    }
  }
  return d;
}

test::ArrayImage image(const Drawn& d, std::uint32_t a) {
  if (d.type == ET_BOOL) {
    std::vector<int> bits(d.r.begin(), d.r.end());
    return test::bool_array({a, a}, bits);
  }
  if (d.type == ET_INT) {
    std::vector<std::int32_t> v(d.r.begin(), d.r.end());
    return test::int_array({a, a}, v);
  }
  return test::float_array({a, a}, d.r);
}

void sweep_round(Apl& apl, std::mt19937_64& gen, bool campaign, const std::string& what) {
  const std::uint32_t a = 1 + gen() % (campaign && gen() % 8 == 0 ? 12 : 5);
  const Drawn d = draw(gen, a);
  apl.define("R", image(d, a));
  const bool monadic = gen() % 2;
  std::vector<double> l(a * a);
  for (std::uint32_t i = 0; i < a; ++i) {
    for (std::uint32_t j = 0; j < a; ++j) l[i * a + j] = monadic ? (i == j) : static_cast<double>(gen() % 21) - 10;
  }
  if (!monadic) {
    std::vector<std::int32_t> li(l.begin(), l.end());
    apl.define("L", test::int_array({a, a}, li));
  }
  const std::string line = monadic ? "Z←⌹R" : "Z←L⌹R";
  ASSERT_EQ(apl.run("Z←0"), "");
  const std::string out = apl.run(line);
  std::vector<double> want;
  const bool solved = model(a, d.r, l, want);
  bool finite = solved;
  for (const double v : want) finite = finite && std::isfinite(v);
  std::string shown;
  for (const double v : d.r) shown += std::to_string(v) + " ";
  if (!solved) {
    // The general solver decides: an exactly singular matrix is its DOMAIN ERROR.
    if (d.integral && exactly_singular(a, d.r)) {
      EXPECT_NE(out.find("DOMAIN ERROR"), std::string::npos) << what << " " << line << " R " << shown << out;
    }
    return;
  }
  if (!finite) {
    EXPECT_NE(out.find("DOMAIN ERROR"), std::string::npos) << what << " " << line << " R " << shown << out;
    return;
  }
  ASSERT_EQ(out, "") << what << " " << line << " R " << shown;
  const ArrayInfo z = apl.value("Z");
  ASSERT_EQ(z.type, ET_FLOAT) << what;
  ASSERT_EQ(z.count, a * a) << what;
  for (std::uint32_t i = 0; i < a * a; ++i) {
    double got;
    std::memcpy(&got, apl.ws() + z.data + 8 * i, 8);
    // Results below the normal range are flushed to zero.
    const double expect = std::fabs(want[i]) < 2.2250738585072014e-308 ? 0.0 : want[i] + 0.0;
    if (std::memcmp(&got, &expect, 8) == 0) continue;
    ADD_FAILURE() << what << " " << line << " R " << shown << "element " << i << " got " << got << " want " << expect;
    return;
  }
}

TEST(DominoSquareSweep, SquareSystemsAgreeWithTheModel) {
  const bool campaign = test::fuzz_campaign();
  const int rounds = test::campaign_rounds("ZEMA_DOMINO_SQUARE_ROUNDS", 400, 40000);
  Apl apl(4u << 20);
  std::mt19937_64 gen(20261215);
  for (int round = 0; round < rounds; ++round) {
    sweep_round(apl, gen, campaign, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace domino_square_sweep_test
}  // namespace zema
