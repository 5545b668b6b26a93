#include "model/pcb_problem.h"

#include <cmath>
#include <numbers>

#include "util/debug_text.h"
#include "util/unicode.h"

namespace corvane {
namespace {

// π/180 rounded to a 32-bit float: every angle of the pad geometry is computed in 32-bit floats.
constexpr float kRadiansPerDegree = static_cast<float>(std::numbers::pi / 180.0);

RectangleShape rectangle(const Pad& pad, float width, float height) {
  return RectangleShape{pad.position, width, height, pad.rotation};
}

// The outline of `shape` placed at the pad; `grow` is added to every side. A rectangle grows with
// square corners, or with `round_corners` by exactly `grow` everywhere (a rounded rectangle of
// corner radius `grow`).
std::vector<PrimShape> outline(const Pad& pad, float grow, bool round_corners = false) {
  std::vector<PrimShape> out;
  const auto* r = std::get_if<PadRectangle>(&pad.shape);
  if (const auto* c = std::get_if<PadCircle>(&pad.shape)) {
    out.push_back(CircleShape{pad.position, c->diameter + 2.0f * grow});
  } else if (r != nullptr && !(round_corners && grow > 0.0f)) {
    out.push_back(rectangle(pad, r->width + 2.0f * grow, r->height + 2.0f * grow));
  } else {
    const PadRoundRect rr = r != nullptr ? PadRoundRect{r->width, r->height, 0.0f} : std::get<PadRoundRect>(pad.shape);
    const float w = rr.width + 2.0f * grow;
    const float h = rr.height + 2.0f * grow;
    const float radius = rr.radius + grow;
    out.reserve(6);
    out.push_back(rectangle(pad, w - 2.0f * radius, h));
    out.push_back(rectangle(pad, w, h - 2.0f * radius));
    const float theta = pad.rotation * kRadiansPerDegree;
    const float cos_t = std::cos(theta);
    const float sin_t = std::sin(theta);
    const float ox = std::fabs(w / 2.0f - radius);
    const float oy = std::fabs(h / 2.0f - radius);
    // Corners counter-clockwise from the (+x, +y) one.
    constexpr float kSigns[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const auto& s : kSigns) {
      const float x = s[0] * ox;
      const float y = s[1] * oy;
      const FloatVec2 offset{x * cos_t - y * sin_t, x * sin_t + y * cos_t};
      out.push_back(CircleShape{pad.position + offset, 2.0f * radius});
    }
  }
  return out;
}

}  // namespace

std::string to_string(const NetName& name) {
  std::string out = "NetName(";
  if (!find_invalid_utf8(name.str())) {
    append_debug_quoted(out, name.str());
  } else {
    // Only a name made in code can be invalid UTF-8 (the reader refuses such text): escape every
    // byte that is not printable ASCII.
    out += '"';
    for (const char ch : name.str()) {
      const auto b = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (b < 0x20 || b >= 0x7f) {
        out += fmt::format("\\x{{{:02x}}}", b);
      } else {
        out += ch;
      }
    }
    out += '"';
  }
  out += ')';
  return out;
}

std::string to_string(ConnectionID id) { return fmt::format("ConnectionID({})", id.value()); }

std::vector<PrimShape> Pad::shapes() const { return outline(*this, 0.0f); }

std::vector<PrimShape> Pad::shapes_with_clearance() const { return outline(*this, clearance); }

std::vector<PrimShape> Pad::shapes_with_exact_clearance() const { return outline(*this, clearance, true); }

bool operator==(const NetInfo& a, const NetInfo& b) {
  if (a.net_name != b.net_name || !(a.pads == b.pads) || a.color != b.color || a.trace_width != b.trace_width ||
      a.clearance != b.clearance || a.via_diameter != b.via_diameter || a.connections.size() != b.connections.size()) {
    return false;
  }
  for (auto ia = a.connections.begin(), ib = b.connections.begin(); ia != a.connections.end(); ++ia, ++ib) {
    if (ia->first != ib->first || (ia->second == nullptr) != (ib->second == nullptr)) return false;
    if (ia->second != nullptr && !(*ia->second == *ib->second)) return false;
  }
  return true;
}

}  // namespace corvane
