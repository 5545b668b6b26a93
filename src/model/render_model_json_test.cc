/*
 * Pins the JSON form of the render model from both sides: the exact text written for small values,
 * and the message returned for text that is refused. A round trip over one sample model links the
 * two, checking that parsing gives back an equal model and that writing it again gives the same
 * text. Most refusal cases splice a bad fragment into an otherwise valid document, so the message
 * can be traced to one fault.
 */
#include "model/render_model_json.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr Color kOpaqueRed{1.0f, 0.0f, 0.0f, 1.0f};

// The values cover fractions such as 50.8 that have no exact binary form, very small and large
// sizes, negative numbers and the largest float. The circle carries no layer and the rectangle
// beside it layer 1, so both forms of a renderable make the round trip.
PcbRenderModel sample_model() {
  PcbRenderModel m;
  m.width = 50.8f;
  m.height = 25.4f;
  m.center = {100.1f, -70.25f};
  // The second batch is empty and must come back as an empty batch; dropping it would shorten the
  // list and break the equality check.
  m.trace_shape_renderables = {
      RenderableBatch{{{CircleShape{{1.0f, 2.0f}, 0.6f}, kOpaqueRed},
                       {RectangleShape{{-3.5f, 0.1f}, 2.0f, 0.25f, 45.0f}, {0.0f, 0.0f, 1.0f, 0.5f}, 1}}},
      RenderableBatch{},
  };
  m.pad_shape_renderables = {{{RectangleShape{{0.0f, 0.0f}, 1e-7f, 123456.0f, -90.0f}, {0.2f, 0.3f, 0.4f, 0.25f}}}};
  // The largest float is written as 3.4028235e38, which as a double lies just above that float, so
  // reading it back depends on the clamp in to_finite_f32.
  m.other_shape_renderables = {{{LineShape{{0.0f, 0.0f}, {std::numeric_limits<float>::max(), 1.0f / 3.0f}},
                                 {1.0f, 1.0f, 1.0f, 1.0f}}}};
  m.num_layers = 2;
  return m;
}

// Compares whole strings, so key order, spacing and the .0 on whole floats are fixed: a change in
// the writer fails here even when the reader would still accept the text.
TEST(RenderModelJson, WritesEachRecordInItsExactForm) {
  struct Case {
    std::string json;
    const char* expected;
  };
  // Models built without a seventh value get num_layers 0, and renderables without a third get
  // kAllLayers, so their expected text lacks those keys. 0.6f is stored as about 0.60000002 yet
  // expected as 0.6.
  const Case cases[] = {
      {to_json(ShapeRenderable{CircleShape{{1.0f, 2.0f}, 0.6f}, kOpaqueRed}),
       R"({"shape":{"Circle":{"position":{"x":1.0,"y":2.0},"diameter":0.6}},"color":[1.0,0.0,0.0,1.0]})"},
      {to_json(PrimShape{RectangleShape{{0.1f, -2.5f}, 3.0f, 0.2f, 90.0f}}),
       R"({"Rectangle":{"position":{"x":0.1,"y":-2.5},"width":3.0,"height":0.2,"rotation_in_degs":90.0}})"},
      {to_json(PrimShape{LineShape{{0.0f, 1.0f}, {2.0f, 3.0f}}}),
       R"({"Line":{"start":{"x":0.0,"y":1.0},"end":{"x":2.0,"y":3.0}}})"},
      {to_json(FloatVec2{std::nanf(""), -std::numeric_limits<float>::infinity()}), R"({"x":null,"y":null})"},
      {to_json(RenderableBatch{}), "[]"},
      {to_json(PcbRenderModel{10.0f, 20.0f, {5.0f, 10.0f}, {}, {}, {}}),
       R"({"width":10.0,"height":20.0,"center":{"x":5.0,"y":10.0},"trace_shape_renderables":[],)"
       R"("pad_shape_renderables":[],"other_shape_renderables":[]})"},
      // A shape on one copper layer, and a picture that knows its board's layers, say so.
      {to_json(ShapeRenderable{CircleShape{{1.0f, 2.0f}, 0.6f}, kOpaqueRed, 1}),
       R"({"shape":{"Circle":{"position":{"x":1.0,"y":2.0},"diameter":0.6}},"color":[1.0,0.0,0.0,1.0],"layer":1})"},
      {to_json(PcbRenderModel{1.0f, 1.0f, {}, {}, {}, {}, 4}),
       R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[],)"
       R"("pad_shape_renderables":[],"other_shape_renderables":[],"num_layers":4})"},
      {to_json(PcbRenderModel{1.0f, 1.0f, {}, {RenderableBatch{}, RenderableBatch{}}, {}, {}}),
       R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[[],[]],)"
       R"("pad_shape_renderables":[],"other_shape_renderables":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, c.expected);
}

TEST(RenderModelJson, RoundTripsEveryFloatExactly) {
  const PcbRenderModel model = sample_model();
  const std::string text = to_json(model);
  const auto parsed = parse_render_model_json(text);
  // Has to be an ASSERT: the lines below dereference parsed, which must not happen when it holds
  // an error. The streamed error() is evaluated only on failure, so it is not called on a result
  // that holds a model.
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, model);
  // Equal text also shows that a key left out the first time, such as the circle's layer, stays
  // out after reading.
  EXPECT_EQ(to_json(*parsed), text);
}

TEST(RenderModelJson, ReadsIntegersAndIgnoresUnknownRecordKeys) {
  // The extra keys sit at two depths, z inside center and comment at the root, and neither may
  // cause an error.
  const auto parsed = parse_render_model_json(
      R"({"width":2,"height":3,"center":{"x":-1,"y":0,"z":9},"trace_shape_renderables":[],)"
      R"("pad_shape_renderables":[{"shape":{"Circle":{"position":{"x":1,"y":2},"diameter":1}},"color":[1,0,0,1]}],)"
      R"("other_shape_renderables":[],"comment":"ignored"})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->width, 2.0f);
  EXPECT_EQ(parsed->center, (FloatVec2{-1.0f, 0.0f}));
  ASSERT_EQ(parsed->pad_shape_renderables.renderables.size(), 1u);
  // The expected value has the default kAllLayers, so this also checks that a missing layer key
  // leaves that default alone.
  EXPECT_EQ(parsed->pad_shape_renderables.renderables[0],
            (ShapeRenderable{CircleShape{{1.0f, 2.0f}, 1.0f}, kOpaqueRed}));
}

// A well-formed model with one pad renderable; `shape` and `color` are spliced in verbatim.
std::string model_with_pad(const std::string& shape, const std::string& color) {
  // Each argument must be a complete JSON value, or the text fails as malformed JSON before it
  // reaches the check under test. The pad is the only element, hence the [0] in the expected
  // places.
  return R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[],)"
         R"("pad_shape_renderables":[{"shape":)" + shape + R"(,"color":)" + color + R"(}],)"
         R"("other_shape_renderables":[]})";
}

TEST(RenderModelJson, RefusesMalformedPayloadsWithTheirPlace) {
  const std::string circle = R"({"Circle":{"position":{"x":0.0,"y":0.0},"diameter":1.0}})";
  const std::string red = "[1.0,0.0,0.0,1.0]";
  struct Case {
    std::string text;
    const char* error;
  };
  // Reading stops at the first fault, so each text holds a single one. A missing key is reported
  // at the enclosing object, a wrong value at the value itself. 1e39 is a finite double but beyond
  // the largest float, about 3.4e38. A layer of -1 is refused although kAllLayers has that value,
  // because that state is expressed by leaving the key out.
  const Case cases[] = {
      {model_with_pad(circle, "[1.0,0.0,0.0]"),
       "invalid render model: $.pad_shape_renderables[0].color: expected 4 numbers, found 3"},
      {model_with_pad(circle, "[1.0,0.0,0.0,1.0,1.0]"),
       "invalid render model: $.pad_shape_renderables[0].color: expected 4 numbers, found 5"},
      {model_with_pad(circle, R"({"r":1.0,"g":0.0,"b":0.0,"a":1.0})"),
       "invalid render model: $.pad_shape_renderables[0].color: expected an array, found object"},
      {model_with_pad(circle, "[1.0,null,0.0,1.0]"),
       "invalid render model: $.pad_shape_renderables[0].color[1]: expected a number, found null"},
      {model_with_pad(R"({"Square":{"position":{"x":0.0,"y":0.0},"side":1.0}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape: unknown shape tag \"Square\" "
       "(expected Circle, Rectangle or Line)"},
      {model_with_pad(R"({"circle":{"position":{"x":0.0,"y":0.0},"diameter":1.0}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape: unknown shape tag \"circle\" "
       "(expected Circle, Rectangle or Line)"},
      {model_with_pad(R"({"Circle":{"position":{"x":0.0,"y":0.0},"diameter":1.0},)"
                      R"("Line":{"start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":0.0}}})",
                      red),
       "invalid render model: $.pad_shape_renderables[0].shape: expected exactly one shape tag "
       "(Circle, Rectangle or Line), found 2 keys"},
      {model_with_pad("{}", red),
       "invalid render model: $.pad_shape_renderables[0].shape: expected exactly one shape tag "
       "(Circle, Rectangle or Line), found 0 keys"},
      {model_with_pad(R"("Circle")", red),
       "invalid render model: $.pad_shape_renderables[0].shape: expected an object, found string"},
      {model_with_pad(R"({"Circle":{"position":{"x":0.0,"y":0.0},"diameter":null}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape.Circle.diameter: expected a number, found null"},
      {model_with_pad(R"({"Circle":{"position":{"x":"1.0","y":0.0},"diameter":1.0}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape.Circle.position.x: expected a number, found string"},
      {model_with_pad(R"({"Rectangle":{"position":{"x":0.0,"y":0.0},"width":1.0,"height":1.0}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape.Rectangle: missing key \"rotation_in_degs\""},
      {model_with_pad(R"({"Line":{"start":{"x":0.0,"y":0.0},"end":{"x":1e39,"y":0.0}}})", red),
       "invalid render model: $.pad_shape_renderables[0].shape.Line.end.x: number 1e+39 does not fit a 32-bit float"},
      {model_with_pad(R"({"Circle":{"position":{"x":0.0,"y":0.0},"diameter":1.0}})", R"("red")"),
       "invalid render model: $.pad_shape_renderables[0].color: expected an array, found string"},
      {R"({"width":1.0,"height":1.0,"trace_shape_renderables":[],"pad_shape_renderables":[],)"
       R"("other_shape_renderables":[]})",
       "invalid render model: $: missing key \"center\""},
      {R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[{}],)"
       R"("pad_shape_renderables":[],"other_shape_renderables":[]})",
       "invalid render model: $.trace_shape_renderables[0]: expected an array, found object"},
      {R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[],)"
       R"("pad_shape_renderables":[{"color":[1.0,0.0,0.0,1.0]}],"other_shape_renderables":[]})",
       "invalid render model: $.pad_shape_renderables[0]: missing key \"shape\""},
      {"[]", "invalid render model: $: expected an object, found array"},
      {R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[],)"
       R"("pad_shape_renderables":[{"shape":{"Circle":{"position":{"x":0.0,"y":0.0},"diameter":1.0}},)"
       R"("color":[1.0,0.0,0.0,1.0],"layer":-1}],"other_shape_renderables":[]})",
       "invalid render model: $.pad_shape_renderables[0].layer: expected a whole number from 0 to 255"},
      {R"({"width":1.0,"height":1.0,"center":{"x":0.0,"y":0.0},"trace_shape_renderables":[],)"
       R"("pad_shape_renderables":[],"other_shape_renderables":[],"num_layers":2.5})",
       "invalid render model: $.num_layers: expected a whole number from 0 to 255"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_render_model_json(c.text);
    // error() may be called only on a failed result, so this check ends the whole test. A wrong
    // message below is just recorded, and the remaining cases still run.
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(RenderModelJson, RefusesTextThatIsNotJson) {
  const auto parsed = parse_render_model_json(R"({"width":1.0,)");
  ASSERT_FALSE(parsed.has_value());
  // Only the prefix is compared, since the rest is the JSON library's own wording.
  EXPECT_TRUE(parsed.error().starts_with("invalid render model: malformed JSON: ")) << parsed.error();
}

}  // namespace
}  // namespace corvane
