/*
 * Turns a render model into JSON text and reads such text back, so both halves must agree on key
 * names and on which keys may be missing. Writing goes top down, from model to batch to renderable
 * to shape, with each overload appending to the same JsonWriter. Reading first parses the text
 * into an nlohmann document, then a Reader walks it in the same nesting and fills a fresh model in
 * place. A fault ends the walk at once, so the one stored message describes the first fault met.
 */
#include "model/render_model_json.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {

// ---------------------------------------------------------------------------------------------
// Writing

void write_json(JsonWriter& out, FloatVec2 v) {
  out.begin_object();
  out.field("x", v.x);
  out.field("y", v.y);
  out.end_object();
}

namespace {

// Each write_payload overload emits a key and its value, so it works only inside an object the
// caller has opened. The key is the tag that Reader::shape compares exactly, so the two must
// change together.
void write_payload(JsonWriter& out, const CircleShape& c) {
  out.key("Circle");
  out.begin_object();
  out.key("position");
  write_json(out, c.position);
  out.field("diameter", c.diameter);
  out.end_object();
}

void write_payload(JsonWriter& out, const RectangleShape& r) {
  out.key("Rectangle");
  out.begin_object();
  out.key("position");
  write_json(out, r.position);
  out.field("width", r.width);
  out.field("height", r.height);
  out.field("rotation_in_degs", r.rotation_in_degs);
  out.end_object();
}

void write_payload(JsonWriter& out, const LineShape& l) {
  out.key("Line");
  out.begin_object();
  out.key("start");
  write_json(out, l.start);
  out.key("end");
  write_json(out, l.end);
  out.end_object();
}

template <typename T>
std::string text_of(const T& value) {
  JsonWriter out;
  write_json(out, value);
  return out.take();
}

}  // namespace

void write_json(JsonWriter& out, const PrimShape& shape) {
  out.begin_object();
  // The visitor picks the write_payload overload by the type the variant holds, so a new
  // alternative in PrimShape does not compile until it has one. The surrounding braces end up with
  // exactly one key, which Reader::shape insists on.
  std::visit([&out](const auto& payload) { write_payload(out, payload); }, shape);
  out.end_object();
}

void write_json(JsonWriter& out, const ShapeRenderable& renderable) {
  out.begin_object();
  out.key("shape");
  write_json(out, renderable.shape);
  out.key("color");
  out.begin_array();
  for (float channel : renderable.color) out.value(channel);
  out.end_array();
  // The key has to stay out for kAllLayers: its value is -1, and optional_count refuses negative
  // numbers. On reading, the missing key leaves the field at its default, which is kAllLayers
  // again.
  if (renderable.layer != kAllLayers) {
    out.field("layer", static_cast<std::int64_t>(renderable.layer));
  }
  out.end_object();
}

void write_json(JsonWriter& out, const RenderableBatch& batch) {
  out.begin_array();
  for (const ShapeRenderable& r : batch.renderables) write_json(out, r);
  out.end_array();
}

void write_json(JsonWriter& out, const PcbRenderModel& model) {
  out.begin_object();
  out.field("width", model.width);
  out.field("height", model.height);
  out.key("center");
  write_json(out, model.center);
  out.key("trace_shape_renderables");
  out.begin_array();
  // Empty batches are written too, so each batch keeps its position: two empty ones give [[],[]].
  for (const RenderableBatch& batch : model.trace_shape_renderables) write_json(out, batch);
  out.end_array();
  out.key("pad_shape_renderables");
  write_json(out, model.pad_shape_renderables);
  out.key("other_shape_renderables");
  write_json(out, model.other_shape_renderables);
  if (model.num_layers > 0) {
    out.field("num_layers", static_cast<std::int64_t>(model.num_layers));
  }
  out.end_object();
}

std::string to_json(FloatVec2 v) { return text_of(v); }
std::string to_json(const PrimShape& shape) { return text_of(shape); }
std::string to_json(const ShapeRenderable& renderable) { return text_of(renderable); }
std::string to_json(const RenderableBatch& batch) { return text_of(batch); }
std::string to_json(const PcbRenderModel& model) { return text_of(model); }

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

using Json = nlohmann::json;

// One step of the path from the document root to the value being read. The steps live on the
// reader's stack, so the path text is only built when something is wrong.
struct Place {
  const Place* parent = nullptr;
  std::string_view key;    // member name, or empty for an array element (or the root)
  std::size_t index = 0;   // array index when key is empty and parent is set

  // The child points at this object and borrows the name, so both must outlive it. In Reader a
  // child is a local or a temporary used within the call.
  Place member(std::string_view name) const { return Place{this, name, 0}; }
  Place element(std::size_t i) const { return Place{this, {}, i}; }
};

// Recurses to the root first and appends on the way back, so the steps come out in reading order,
// for example $.trace_shape_renderables[0][2].shape.
void append_path(std::string& out, const Place& at) {
  if (at.parent == nullptr) {
    out += '$';
    return;
  }
  append_path(out, *at.parent);
  if (!at.key.empty()) {
    out += '.';
    out += at.key;
  } else {
    out += fmt::format("[{}]", at.index);
  }
}

// The 32-bit float nearest to a 64-bit one, or nothing when it would not be finite. Values just
// above the largest float still round down to it (its own shortest text, 3.4028235e38, is one).
std::optional<float> to_finite_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float, 2^128 - 2^104, and 2^128. A tie there rounds to infinity,
  // so the test below uses >= to refuse the halfway value itself.
  constexpr double kRoundsToInfinity = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (!std::isfinite(d) || std::fabs(d) >= kRoundsToInfinity) return std::nullopt;
  // Values between the largest float and the halfway point are clamped by hand, keeping the sign,
  // instead of casting a number outside float's range.
  if (std::fabs(d) > kMax) return static_cast<float>(std::copysign(kMax, d));
  return static_cast<float>(d);
}

// The reading methods fill their target in place, so a target may be half filled after a failure
// and must then be dropped. error() has a meaning only after read() has returned false.
class Reader {
 public:
  const std::string& error() const { return error_; }

  bool read(const Json& j, const Place& at, PcbRenderModel& out) {
    // The object check must come first, since the key lookups after it do not check the kind. The
    // order of this chain, not the order of keys in the text, decides which of several faults is
    // reported.
    return object(j, at) &&
           number(j, at, "width", out.width) &&
           number(j, at, "height", out.height) &&
           vec(j, at, "center", out.center) &&
           batches(j, at, "trace_shape_renderables", out.trace_shape_renderables) &&
           batch_member(j, at, "pad_shape_renderables", out.pad_shape_renderables) &&
           batch_member(j, at, "other_shape_renderables", out.other_shape_renderables) &&
           optional_count(j, at, "num_layers", out.num_layers);
  }

 private:
  bool fail(const Place& at, std::string_view problem) {
    error_ = "invalid render model: ";
    append_path(error_, at);
    error_ += ": ";
    error_ += problem;
    return false;
  }

  bool expect_kind(const Json& j, const Place& at, bool ok, std::string_view wanted) {
    if (ok) return true;
    return fail(at, fmt::format("expected {}, found {}", wanted, j.type_name()));
  }
  bool object(const Json& j, const Place& at) { return expect_kind(j, at, j.is_object(), "an object"); }
  bool array(const Json& j, const Place& at) { return expect_kind(j, at, j.is_array(), "an array"); }

  // The member `name` of object `j` (already known to be an object).
  const Json* member(const Json& j, const Place& at, std::string_view name) {
    // A missing key is reported at the enclosing object's place. The returned pointer refers into
    // the document, so it is valid only while that is alive and unchanged.
    auto it = j.find(name);
    if (it == j.end()) {
      fail(at, fmt::format("missing key \"{}\"", name));
      return nullptr;
    }
    return &*it;
  }

  bool number_value(const Json& j, const Place& at, float& out) {
    if (!expect_kind(j, at, j.is_number(), "a number")) return false;
    // Integers pass is_number() too and widen to double here, so 2 and 2.0 read alike.
    const double d = j.get<double>();
    const std::optional<float> f = to_finite_f32(d);
    if (!f) return fail(at, fmt::format("number {} does not fit a 32-bit float", d));
    out = *f;
    return true;
  }

  bool number(const Json& j, const Place& at, std::string_view name, float& out) {
    const Json* m = member(j, at, name);
    return m != nullptr && number_value(*m, at.member(name), out);
  }

  bool vec(const Json& j, const Place& at, std::string_view name, FloatVec2& out) {
    const Json* m = member(j, at, name);
    if (m == nullptr) return false;
    const Place here = at.member(name);
    return object(*m, here) && number(*m, here, "x", out.x) && number(*m, here, "y", out.y);
  }

  bool color(const Json& j, const Place& at, Color& out) {
    if (!array(j, at)) return false;
    if (j.size() != out.size()) return fail(at, fmt::format("expected 4 numbers, found {}", j.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!number_value(j[i], at.element(i), out[i])) return false;
    }
    return true;
  }

  bool shape(const Json& j, const Place& at, PrimShape& out) {
    if (!object(j, at)) return false;
    // Must precede j.begin() below: an empty object has no first entry to take a tag from.
    if (j.size() != 1) {
      return fail(at, fmt::format("expected exactly one shape tag (Circle, Rectangle or Line), found {} keys",
                                  j.size()));
    }
    const std::string& tag = j.begin().key();
    const Json& payload = j.begin().value();
    const Place here = at.member(tag);
    if (tag == "Circle") {
      // The payload is read into a local and copied to out only when complete, so a failure leaves
      // out as it was.
      CircleShape c;
      if (!(object(payload, here) && vec(payload, here, "position", c.position) &&
            number(payload, here, "diameter", c.diameter))) {
        return false;
      }
      out = c;
    } else if (tag == "Rectangle") {
      RectangleShape r;
      if (!(object(payload, here) && vec(payload, here, "position", r.position) &&
            number(payload, here, "width", r.width) && number(payload, here, "height", r.height) &&
            number(payload, here, "rotation_in_degs", r.rotation_in_degs))) {
        return false;
      }
      out = r;
    } else if (tag == "Line") {
      LineShape l;
      if (!(object(payload, here) && vec(payload, here, "start", l.start) && vec(payload, here, "end", l.end))) {
        return false;
      }
      out = l;
    } else {
      return fail(at, fmt::format("unknown shape tag \"{}\" (expected Circle, Rectangle or Line)", tag));
    }
    return true;
  }

  bool renderable(const Json& j, const Place& at, ShapeRenderable& out) {
    if (!object(j, at)) return false;
    const Json* s = member(j, at, "shape");
    if (s == nullptr || !shape(*s, at.member("shape"), out.shape)) return false;
    const Json* c = member(j, at, "color");
    if (c == nullptr || !color(*c, at.member("color"), out.color)) return false;
    return optional_count(j, at, "layer", out.layer);
  }

  // An optional whole number >= 0 (a layer, a layer count); left as it is when absent.
  bool optional_count(const Json& j, const Place& at, std::string_view name, int& out) {
    auto it = j.find(name);
    if (it == j.end()) return true;
    // The kind test refuses 2.0 as well as 2.5, and must precede the conversions. An unsigned
    // number beyond the signed 64-bit range turns negative in get and is refused as well: 2^64 - 1
    // becomes -1.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 255) {
      return fail(at.member(name), "expected a whole number from 0 to 255");
    }
    out = static_cast<int>(it->get<std::int64_t>());
    return true;
  }

  bool batch(const Json& j, const Place& at, RenderableBatch& out) {
    if (!array(j, at)) return false;
    // New elements start with their defaults, which renderable() relies on when the layer is
    // missing. That needs out to start empty, because resize keeps the values of elements already
    // there.
    out.renderables.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!renderable(j[i], at.element(i), out.renderables[i])) return false;
    }
    return true;
  }

  bool batch_member(const Json& j, const Place& at, std::string_view name, RenderableBatch& out) {
    const Json* m = member(j, at, name);
    return m != nullptr && batch(*m, at.member(name), out);
  }

  bool batches(const Json& j, const Place& at, std::string_view name, std::vector<RenderableBatch>& out) {
    const Json* m = member(j, at, name);
    if (m == nullptr) return false;
    const Place here = at.member(name);
    if (!array(*m, here)) return false;
    out.resize(m->size());
    for (std::size_t i = 0; i < m->size(); ++i) {
      if (!batch((*m)[i], here.element(i), out[i])) return false;
    }
    return true;
  }

  std::string error_;
};

}  // namespace

std::expected<PcbRenderModel, std::string> parse_render_model_json(std::string_view text) {
  Json document;
  try {
    // Malformed text, empty text included, makes the library throw parse_error, which the handler
    // turns into the error value of the result.
    document = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return std::unexpected(fmt::format("invalid render model: malformed JSON: {}", e.what()));
  }
  PcbRenderModel model;
  Reader reader;
  // The root Place is a temporary that lives until read() returns; by then the message is plain
  // text and no longer needs it.
  if (!reader.read(document, Place{}, model)) return std::unexpected(reader.error());
  return model;
}

}  // namespace corvane
