// Random packets into the receiving side of a link: whatever arrives, the
// link either delivers a packet whose reads stay inside it or fails the
// exchange with its own exception. Run under the sanitizers this shows
// that no packet reads or writes outside its buffer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "remote/link.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace link_fuzz_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v, bool big) {
  if (big) v = __builtin_bswap32(v);
  std::memcpy(b.data() + at, &v, 4);
}

// A packet that is nearly well formed: a header and up to five records of
// random types and sizes, in either byte order, then random damage.
Bytes random_packet(std::mt19937& rng) {
  const bool big = rng() % 2;
  Bytes body;
  const int count = static_cast<int>(rng() % 6);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t type = rng() % 8;
    const std::uint32_t area = 8 * (1 + rng() % 6);
    Bytes r(16 + area);
    for (auto& x : r) x = static_cast<std::uint8_t>(rng());
    put32(r, 0, type, big);
    put32(r, 4, 16 + area, big);
    put32(r, 8, rng() % 3 ? 1 + rng() % 4 : rng(), big);
    if (type == 3 && area >= 16) {  // a workspace entry: mostly an integer vector
      put32(r, 16 + 4, rng() % 4 ? area : rng() % 64, big);
      r[16 + 8] = static_cast<std::uint8_t>(rng() % 3 ? 7 : rng());
      r[16 + 10] = big ? 0 : 4;
      r[16 + 11] = big ? 4 : 0;
      put32(r, 16 + 12, rng() % 3 ? (area - 16) / 4 : rng(), big);
    }
    body.insert(body.end(), r.begin(), r.end());
  }
  Bytes p(32, 0);
  put32(p, 4, static_cast<std::uint32_t>(body.size()), big);
  p[8] = big ? 1 : 0;
  p[9] = rng() % 2 ? 4 : 8;
  p[10] = static_cast<std::uint8_t>(rng() % 4);
  p[11] = static_cast<std::uint8_t>(rng() % 2);
  std::uint16_t code = static_cast<std::uint16_t>(rng() % 5 == 0 ? kLinkAttention : 2000 + rng() % 60);
  std::uint16_t n = static_cast<std::uint16_t>(rng() % 4 ? count : rng() % 9);
  if (big) code = __builtin_bswap16(code), n = __builtin_bswap16(n);
  std::memcpy(p.data() + 12, &code, 2);
  std::memcpy(p.data() + 14, &n, 2);
  p.insert(p.end(), body.begin(), body.end());
  const int damage = static_cast<int>(rng() % 4);
  for (int d = 0; d < damage; ++d) p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
  if (rng() % 8 == 0) p.resize(rng() % p.size());  // cut short
  return p;
}

// Feeds `packets` random packets drawn from `seed` to a link's receiving side.
void feed_random_packets(unsigned seed, int packets) {
  std::mt19937 rng(seed);
  int delivered = 0, failed = 0;
  for (int i = 0; i < packets; ++i) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const Bytes p = random_packet(rng);
    // Small packets fit the socket's buffer: written whole, then closed.
    ASSERT_EQ(::write(pair[1], p.data(), p.size()), static_cast<ssize_t>(p.size()));
    ::close(pair[1]);
    APLLink link;
    link.Adopt(pair[0]);
    try {
      CSCommand* c = link.AwaitCommand();
      ASSERT_NE(c, nullptr);
      for (int k = 0; k < 10; ++k) {
        try {
          switch (rng() % 6) {
            case 0: (void)link.GetIntegerData(k); break;
            case 1: (void)link.GetDoubleData(k); break;
            case 2: if (const char* t = link.GetCStringData(k)) (void)std::strlen(t); break;
            case 3: {
              unsigned n = 0;
              if (const char* b = link.GetBlobData(k, &n); b && n) (void)b[n - 1];
              break;
            }
            case 4: if (const std::uint8_t* v = link.GetWSEntryData(k)) (void)v[7]; break;
            default: (void)link.GetHandleData(k); break;
          }
        } catch (APLLink*) {
        }
      }
      link.CloseResponse();
      ++delivered;
    } catch (APLLink* l) {
      EXPECT_EQ(l, &link);
      ++failed;
    }
  }
  // Both outcomes occur: the packets are neither all refused nor all taken.
  EXPECT_GT(delivered, packets / 100);
  EXPECT_GT(failed, packets / 100);
}

// The default run takes 2,000 packets; the campaign (ctest -C fuzz -L fuzz)
// takes 10,000, or ZEMA_LINK_FUZZ_PACKETS. They are fed in two halves from
// two seeds, each a test of its own: under the sanitizers on a loaded
// machine the whole took near a minute.
TEST(LinkFuzz, RandomPackets) {
  feed_random_packets(20261212, test::campaign_rounds("ZEMA_LINK_FUZZ_PACKETS", 2000, 10000) / 2);
}

TEST(LinkFuzz, MoreRandomPackets) {
  feed_random_packets(20261213, test::campaign_rounds("ZEMA_LINK_FUZZ_PACKETS", 2000, 10000) / 2);
}

}  // namespace
}  // namespace link_fuzz_test
}  // namespace zema
