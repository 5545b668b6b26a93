/*
 * Tries the same-layer segment pairs without any distance test and returns at the first hit, so
 * clear paths cost the most.
 */
#include "testing/collides_in_full.h"

#include "geometry/collider.h"

namespace corvane::test {

bool collides_in_full(const TracePath& p, const TracePath& q) {
  for (const TraceSegment& s : p.segments) {
    for (const TraceSegment& t : q.segments) {
      if (s.layer != t.layer) continue;
      for (const Collider& x : s.colliders()) {
        for (const Collider& y : t.clearance_colliders()) {
          if (collides(x, y)) return true;
        }
      }
      // The second way round matters when the two traces have different clearances.
      for (const Collider& x : s.clearance_colliders()) {
        for (const Collider& y : t.colliders()) {
          if (collides(x, y)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace corvane::test
