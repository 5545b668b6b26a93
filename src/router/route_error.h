// Why the router gave no solution: the message the user reads, exactly as it is written where the
// failure is found, and a kind that says what happened. Callers decide by the kind, never by
// comparing message texts.
//
// The kinds:
//   Stopped         the stop flag was set (by the user, a new design, or a time limit).
//   Incomplete      the router ended on a state that misses connections ("Not all connections
//                   were solved. ...", "Rip-up and reroute left {n} of {m} connections unrouted").
//   BudgetExceeded  a search used up its work allowance ("A* search exceeded maximum trials").
//   NoSolution      the search ran out of ways to go on ("No path found", "No solution found").
// A failure that passes on another's (the heuristic order failing because one of its searches
// failed) keeps the kind of the failure that caused it. Value type; thread-compatible.
#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class RouteErrorKind { Stopped, Incomplete, BudgetExceeded, NoSolution };

struct RouteError {
  RouteErrorKind kind = RouteErrorKind::NoSolution;
  std::string message;

  friend bool operator==(const RouteError&, const RouteError&) = default;
};

// The router's results: a value, or why there is none.
template <typename T>
using RouteResult = std::expected<T, RouteError>;

inline std::unexpected<RouteError> route_error(RouteErrorKind kind, std::string message) {
  return std::unexpected(RouteError{kind, std::move(message)});
}

// "stopped", "incomplete", "budget exceeded", "no solution".
std::string_view to_string(RouteErrorKind kind);

// "stopped: Stop requested" (for test failure messages and logs).
std::ostream& operator<<(std::ostream& out, const RouteError& error);

}  // namespace corvane
