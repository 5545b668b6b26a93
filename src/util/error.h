// The one exception type of Corvane: a broken invariant.
//
// Expected failures (bad input files, searches that find no path, refused settings) are values:
// std::expected<T, std::string> carrying the exact message text. A broken invariant is a fault of
// the program, not of its input; it throws InvariantError with its message. The command line and
// the router's worker catch it and report the message, so a bad board never takes the process down.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

class InvariantError : public std::runtime_error {
 public:
  explicit InvariantError(const std::string& message) : std::runtime_error(message) {}
};

// Throws InvariantError with the given message.
[[noreturn]] inline void invariant_failure(const std::string& message) { throw InvariantError(message); }

// Throws InvariantError with `message` unless `condition` holds.
inline void check_invariant(bool condition, const char* message) {
  if (!condition) [[unlikely]] invariant_failure(message);
}

}  // namespace corvane
