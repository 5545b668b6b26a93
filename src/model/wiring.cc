/*
 * Breaks copper into overlapping primitives, with discs filling the corners and ends that segment
 * rectangles leave open.
 */
#include "model/wiring.h"

#include <cmath>
#include <numbers>

namespace corvane {

std::vector<PrimShape> wire_shapes(const WiringWire& wire, float grow) {
  std::vector<PrimShape> shapes;
  // Grows both sides: width 0.2 with grow 0.1 gives 0.4.
  const float width = wire.width + 2.0f * grow;
  for (const FloatVec2& p : wire.points) shapes.push_back(CircleShape{p, width});
  for (std::size_t i = 0; i + 1 < wire.points.size(); ++i) {
    const FloatVec2 a = wire.points[i];
    const FloatVec2 b = wire.points[i + 1];
    const FloatVec2 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Repeated points need no rectangle, as their discs cover the spot; the negated test also
    // skips NaN.
    if (!(length > 0.0f)) continue;
    const float degrees = std::atan2(d.y, d.x) * (180.0f / std::numbers::pi_v<float>);
    // Length stays ungrown, since the widened discs already extend past both ends.
    shapes.push_back(RectangleShape{(a + b) * 0.5f, length, width, degrees});
  }
  return shapes;
}

PrimShape via_shape(const WiringVia& via, float grow) { return CircleShape{via.position, via.diameter + 2.0f * grow}; }

}  // namespace corvane
