// SPDX-License-Identifier: MIT
// The fuzz targets' oracle: a broken property aborts, so libFuzzer keeps the
// input as a crash. Unlike assert(), it holds in release builds too.
#ifndef PAKLIST_FUZZ_FUZZ_CHECK_H_
#define PAKLIST_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

#endif  // PAKLIST_FUZZ_FUZZ_CHECK_H_
