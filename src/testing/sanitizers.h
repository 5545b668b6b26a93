// Whether this test program runs under a sanitizer, where routing is many times slower: tests that
// route corpus boards leave them to the optimised build.
#pragma once

namespace corvane::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace corvane::test
