// The size of a fuzz or stress campaign. The default test run takes a
// fixed sample sized to seconds; the whole campaign runs under the CTest
// label fuzz (ctest -C fuzz -L fuzz), which sets ZEMA_FUZZ_CAMPAIGN=1.
#pragma once

#include <cstdlib>

namespace zema::test {

// Reads ZEMA_FUZZ_CAMPAIGN; answers whether the whole campaigns run.
inline bool fuzz_campaign() {
  const char* env = std::getenv("ZEMA_FUZZ_CAMPAIGN");
  return env != nullptr && *env != '\0' && *env != '0';
}

// Reads the environment variable `env` and ZEMA_FUZZ_CAMPAIGN; answers
// the rounds to run: `env`'s number when it is positive, else `whole` in
// a campaign, else `sample`.
inline int campaign_rounds(const char* env, int sample, int whole) {
  if (const char* v = std::getenv(env); v != nullptr && std::atoi(v) > 0) return std::atoi(v);
  return fuzz_campaign() ? whole : sample;
}

}  // namespace zema::test
