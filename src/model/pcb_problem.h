// The routing problem: what the design reader hands to the router.
//
// A PcbProblem holds the board's extent, its number of copper layers and, for every net, its pads,
// its trace width, clearance and via diameter, and the two-pin connections the router must realise.
// The problem builder (dsn/problem_builder.h) makes one per opened design; the router and the
// render-model builder only read it. Every length is in millimetres as a 32-bit float.
//
// Nets are identified by their NetName everywhere. All tables iterate in a deterministic order
// (nets and pads in the order the builder inserted them, connections by id), so the same design
// gives the same problem on every run.
//
// Thread-safety: plain values; only one thread (the router's worker) touches a problem. Connections
// are shared immutable records, reachable from their net and from router structures.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "geometry/vec2.h"
#include "model/keepout.h"
#include "model/render_model.h"
#include "model/wiring.h"
#include "util/ordered_map.h"

namespace corvane {

// A net's name as written in the design. Prints as NetName("GND").
class NetName {
 public:
  NetName() = default;
  explicit NetName(std::string name) : name_(std::move(name)) {}

  const std::string& str() const { return name_; }

  friend bool operator==(const NetName&, const NetName&) = default;
  friend std::strong_ordering operator<=>(const NetName&, const NetName&) = default;

 private:
  std::string name_;
};

// NetName("GND"); quotes, backslashes and control characters inside the name are escaped.
std::string to_string(const NetName& name);

// A connection's id: dense over a whole problem (0, 1, 2, ...). Prints as ConnectionID(7).
class ConnectionID {
 public:
  constexpr ConnectionID() = default;
  constexpr explicit ConnectionID(std::size_t value) : value_(value) {}

  constexpr std::size_t value() const { return value_; }

  friend constexpr bool operator==(ConnectionID, ConnectionID) = default;
  friend constexpr std::strong_ordering operator<=>(ConnectionID, ConnectionID) = default;

 private:
  std::size_t value_ = 0;
};

std::string to_string(ConnectionID id);  // "ConnectionID(7)"

}  // namespace corvane

// Hashes must be declared before any map of these keys is instantiated below.
template <>
struct std::hash<corvane::NetName> {
  std::size_t operator()(const corvane::NetName& n) const noexcept { return std::hash<std::string>{}(n.str()); }
};
template <>
struct std::hash<corvane::ConnectionID> {
  std::size_t operator()(corvane::ConnectionID id) const noexcept { return std::hash<std::size_t>{}(id.value()); }
};

namespace corvane {

// Pad outlines in the pad's own frame, centred on the pad position. Variant order is the tag order.
struct PadCircle {
  float diameter = 0.0f;
  friend bool operator==(const PadCircle&, const PadCircle&) = default;
};
struct PadRectangle {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const PadRectangle&, const PadRectangle&) = default;
};
struct PadRoundRect {
  float width = 0.0f;
  float height = 0.0f;
  float radius = 0.0f;  // corner radius
  friend bool operator==(const PadRoundRect&, const PadRoundRect&) = default;
};
using PadShape = std::variant<PadCircle, PadRectangle, PadRoundRect>;

// The copper side(s) a pad occupies. Front: layer 0 only; Back: the last layer only; Both (a
// through pad, whose padstack lists more than one shape): every layer.
enum class PadLayer : std::uint8_t { Front = 0, Back = 1, Both = 2 };

struct Pad {
  std::string name;  // component reference, "-", pin number (e.g. "U1-5")
  PadShape shape;
  FloatVec2 position;       // pad centre on the board
  float rotation = 0.0f;    // degrees counter-clockwise, pin + component rotation, not reduced
  float clearance = 0.0f;   // of the class of the last net in the design that lists this pad
  PadLayer layer = PadLayer::Front;

  // The bare outline: a circle, a rectangle, or for a rounded rectangle six shapes (the two inner
  // rectangles, then the four corner circles).
  std::vector<PrimShape> shapes() const;
  // The same outline grown by `clearance` on every side; a rectangle keeps its square corners
  // (corners that reach out farther than the clearance: the router's searches keep that margin).
  std::vector<PrimShape> shapes_with_clearance() const;
  // The outline grown by exactly `clearance` everywhere: a rectangle's corners are rounded by the
  // clearance, as a rounded rectangle's (the same shapes as shapes_with_clearance for the others).
  std::vector<PrimShape> shapes_with_exact_clearance() const;

  friend bool operator==(const Pad&, const Pad&) = default;
};

// One two-pin connection the router must realise: an edge of its net's spanning tree.
struct Connection {
  NetName net_name;
  std::string start_pad;  // key of the net's pads
  std::string end_pad;    // key of the net's pads
  ConnectionID connection_id;

  friend bool operator==(const Connection&, const Connection&) = default;
};

using NetColor = std::array<float, 3>;  // (r, g, b), each in [0, 1]

struct NetInfo {
  NetName net_name;
  OrderedMap<std::string, Pad> pads;  // by pad name
  std::map<ConnectionID, std::shared_ptr<const Connection>> connections;
  NetColor color{};
  float trace_width = 0.0f;
  float clearance = 0.0f;
  float via_diameter = 0.0f;

  // Value equality: connections compare by content, not by pointer.
  friend bool operator==(const NetInfo& a, const NetInfo& b);
};

struct PcbProblem {
  OrderedMap<NetName, NetInfo> nets;
  FloatVec2 center;         // centre of the board outline's bounding box
  FloatVec2 size;           // (width, height) of that box
  std::size_t num_layers = 0;  // even, at least 2
  float scale = 1000.0f;    // design-file units per millimetre
  // Copper that belongs to no net (pads of unused pins): an obstacle to every net.
  std::vector<Pad> obstacle_pads;
  // The board outline as drawn, a closed polygon (empty when unknown). Where it is not its
  // bounding box, copper must stay inside it.
  std::vector<FloatVec2> outline;
  // Areas copper stays out of (holes, slots, keep-out zones).
  std::vector<Keepout> keepouts;
  // Copper the design already has, by net: an obstacle to other nets and part of its own net's
  // connections (its connections join only the pads that copper leaves apart).
  Wiring prerouted;

  friend bool operator==(const PcbProblem&, const PcbProblem&) = default;
};

}  // namespace corvane


template <>
struct fmt::formatter<corvane::NetName> : fmt::formatter<std::string_view> {
  auto format(const corvane::NetName& n, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(n), ctx);
  }
};
template <>
struct fmt::formatter<corvane::ConnectionID> : fmt::formatter<std::string_view> {
  auto format(corvane::ConnectionID id, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::to_string(id), ctx);
  }
};
