// Whether two traces collide, by the plain definition: every pair of same-layer segments, the bare
// shapes of one against the shapes of the other widened by its clearance, both ways round.
// TracePath::collides_with must give the same answer while it skips distant pairs: this is the
// slow reference it is tested and measured against.
#pragma once

#include "model/trace_path.h"

namespace corvane::test {

bool collides_in_full(const TracePath& p, const TracePath& q);

}  // namespace corvane::test
