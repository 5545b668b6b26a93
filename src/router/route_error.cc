/*
 * Gives each failure kind fixed words, which the stream operator puts before the error's message.
 */
#include "router/route_error.h"

#include <ostream>

namespace corvane {

std::string_view to_string(RouteErrorKind kind) {
  switch (kind) {
    case RouteErrorKind::Stopped:
      return "stopped";
    case RouteErrorKind::Incomplete:
      return "incomplete";
    case RouteErrorKind::BudgetExceeded:
      return "budget exceeded";
    case RouteErrorKind::NoSolution:
      return "no solution";
  }
  // Reached only by a value outside the enumerators; flowing off the end would be undefined
  // behaviour.
  return "no solution";
}

std::ostream& operator<<(std::ostream& out, const RouteError& error) {
  return out << to_string(error.kind) << ": " << error.message;
}

}  // namespace corvane
