// The JSON form of the render model: the contract between the back end that draws nothing and
// the interface that draws everything.
//
// Writing: keys in record order, except that a renderable's "layer" and the model's "num_layers"
// are left out when they are unknown (kAllLayers, 0), so pictures that carry no layers keep their
// old form; a PrimShape is externally tagged ({"Circle":{...}}); a colour is
// an array of four numbers; a batch is the bare array of its renderables. Every number is the
// shortest text that reads back to the same 32-bit float, an integral value keeps ".0", and a
// non-finite value is written as null (which the reader then refuses, so producers must keep
// models finite).
//
// Reading: parse_render_model_json accepts exactly that form and reports the first fault with
// its place as a JSON path ("$.pad_shape_renderables[3].color: ..."). Numbers may be written as
// integers or decimals; a value that does not fit a finite 32-bit float, null, a string where a
// number belongs, a missing key, a colour that is not four numbers, and a shape object whose single
// key is not one of Circle, Rectangle, Line are all refused. Keys the record does not know are
// ignored, as a standard deserialiser does.
//
// Stateless free functions; safe to call from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/render_model.h"
#include "util/json_writer.h"

namespace corvane {

// Append one value to a writer (for payloads that embed a model or its parts).
void write_json(JsonWriter& out, FloatVec2 v);
void write_json(JsonWriter& out, const PrimShape& shape);
void write_json(JsonWriter& out, const ShapeRenderable& renderable);
void write_json(JsonWriter& out, const RenderableBatch& batch);
void write_json(JsonWriter& out, const PcbRenderModel& model);

// The JSON text of one value.
std::string to_json(FloatVec2 v);
std::string to_json(const PrimShape& shape);
std::string to_json(const ShapeRenderable& renderable);
std::string to_json(const RenderableBatch& batch);
std::string to_json(const PcbRenderModel& model);

// Reads a render model from its JSON text. On failure the message names the place and the fault,
// e.g. "invalid render model: $.other_shape_renderables[0].color: expected 4 numbers, found 3".
std::expected<PcbRenderModel, std::string> parse_render_model_json(std::string_view text);

}  // namespace corvane
