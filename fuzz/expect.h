// What a harness asserts beyond "no crash": a broken promise stops the
// fuzzer with the input that broke it, like a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_EXPECT(condition, ...)                                                 \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: expected %s: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                            \
      std::fputc('\n', stderr);                                                     \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
