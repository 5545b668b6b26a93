// The message of the invariant error `call` raises, or "no error": lets a test assert a broken
// invariant's exact text in one expression.
#pragma once

#include <string>

#include "util/error.h"

namespace corvane::test {

template <typename F>
std::string invariant_message(F&& call) {
  try {
    call();
  } catch (const InvariantError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace corvane::test
