// The shape shaders. The vertex stage builds the model matrix from the instance's four columns,
// transforms the vertex by it and by the camera's view_proj, and passes the instance colour; the
// fragment stage returns that colour. The single-pass variant pulls the instance records and
// mesh corners by vertex index and sets each batch's depth (see single_pass_plan).

export type ShaderVariant = 'per-batch' | 'single-pass';

const WGSL_SHAPES = /* wgsl */ `
struct CameraUniform { view_proj: mat4x4<f32> };
@group(0) @binding(0) var<uniform> camera: CameraUniform;

struct VertexOutput {
  @builtin(position) clip_position: vec4<f32>,
  @location(0) color: vec4<f32>,
};

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  return in.color;
}
`;

/** Instanced drawing: mesh vertices in slot 0, `ModelInstanceRaw` records in slot 1. */
export const WGSL_INSTANCED = /* wgsl */ `${WGSL_SHAPES}
struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) tex_coords: vec2<f32>,
  @location(2) normal: vec3<f32>,
};
struct InstanceInput {
  @location(5) model_0: vec4<f32>,
  @location(6) model_1: vec4<f32>,
  @location(7) model_2: vec4<f32>,
  @location(8) model_3: vec4<f32>,
  @location(9) color: vec4<f32>,
};

@vertex
fn vs_main(v: VertexInput, i: InstanceInput) -> VertexOutput {
  let model = mat4x4<f32>(i.model_0, i.model_1, i.model_2, i.model_3);
  var out: VertexOutput;
  out.clip_position = camera.view_proj * model * vec4<f32>(v.position, 1.0);
  out.color = i.color;
  return out;
}
`;

/** The single pass (see single_pass_plan): instance records and mesh corners pulled by vertex index. */
export const WGSL_SINGLE_PASS = /* wgsl */ `${WGSL_SHAPES}
struct Instance { model: mat4x4<f32>, color: vec4<f32>, depth: f32, kind: f32, pad: vec2<f32> };
struct CircleMesh { corners: array<vec4<f32>, 32> };
@group(1) @binding(0) var<storage, read> instances: array<Instance>;
@group(1) @binding(1) var<uniform> circle: CircleMesh;

var<private> SQUARE: array<vec3<f32>, 4> = array<vec3<f32>, 4>(
  vec3<f32>(0.5, 0.5, 0.0), vec3<f32>(-0.5, 0.5, 0.0), vec3<f32>(-0.5, -0.5, 0.0), vec3<f32>(0.5, -0.5, 0.0));

@vertex
fn vs_filled(@builtin(vertex_index) v: u32) -> VertexOutput {
  let i = instances[v / 32u];
  let k = v % 32u;
  var position = circle.corners[k].xyz;
  if (i.kind > 0.5) { position = SQUARE[k]; }
  var out: VertexOutput;
  out.clip_position = camera.view_proj * i.model * vec4<f32>(position, 1.0);
  out.clip_position.z = i.depth * out.clip_position.w;
  out.color = i.color;
  return out;
}

@vertex
fn vs_line(@builtin(vertex_index) v: u32) -> VertexOutput {
  let i = instances[v / 2u];
  let position = vec3<f32>(select(1.0, -1.0, v % 2u == 0u), 0.0, 0.0);
  var out: VertexOutput;
  out.clip_position = camera.view_proj * i.model * vec4<f32>(position, 1.0);
  out.color = i.color;
  return out;
}
`;

const GLSL_FRAGMENT = `#version 300 es
precision highp float;
in vec4 v_color;
out vec4 frag_color;
void main() { frag_color = v_color; }
`;

// WebGL2's clip depth runs -1..1 instead of 0..1, and y is negated to draw upside down (see
// webgl2_context).
const GLSL_INSTANCED_VERTEX = `#version 300 es
layout(std140) uniform Camera { mat4 view_proj; };
layout(location = 0) in vec3 position;
layout(location = 5) in vec4 model_0;
layout(location = 6) in vec4 model_1;
layout(location = 7) in vec4 model_2;
layout(location = 8) in vec4 model_3;
layout(location = 9) in vec4 color;
out vec4 v_color;
void main() {
  mat4 model = mat4(model_0, model_1, model_2, model_3);
  gl_Position = view_proj * model * vec4(position, 1.0);
  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
  gl_Position.y = -gl_Position.y;
  v_color = color;
}
`;

/** Instance records are six RGBA texels in a float texture, 256 records to a row. */
export const GLSL_RECORDS_PER_ROW = 256;

const GLSL_SINGLE_PASS_VERTEX = `#version 300 es
precision highp float;
precision highp int;
layout(std140) uniform Camera { mat4 view_proj; };
uniform highp sampler2D instances;
uniform vec4 circle[32];
uniform int line_mode;
const vec3 SQUARE[4] = vec3[4](vec3(0.5, 0.5, 0.0), vec3(-0.5, 0.5, 0.0), vec3(-0.5, -0.5, 0.0), vec3(0.5, -0.5, 0.0));
out vec4 v_color;
vec4 texel(int id, int k) {
  return texelFetch(instances, ivec2((id % ${GLSL_RECORDS_PER_ROW}) * 6 + k, id / ${GLSL_RECORDS_PER_ROW}), 0);
}
void main() {
  int per = line_mode == 1 ? 2 : 32;
  int id = gl_VertexID / per;
  int j = gl_VertexID % per;
  mat4 model = mat4(texel(id, 0), texel(id, 1), texel(id, 2), texel(id, 3));
  vec4 extra = texel(id, 5);
  vec3 p;
  if (line_mode == 1) {
    p = vec3(j == 0 ? -1.0 : 1.0, 0.0, 0.0);
  } else {
    p = extra.y > 0.5 ? SQUARE[j] : circle[j].xyz;
  }
  gl_Position = view_proj * model * vec4(p, 1.0);
  gl_Position.z = line_mode == 1 ? 2.0 * gl_Position.z - gl_Position.w : (2.0 * extra.x - 1.0) * gl_Position.w;
  gl_Position.y = -gl_Position.y;
  v_color = texel(id, 4);
}
`;

export function glsl_shaders(variant: ShaderVariant): { vertex: string; fragment: string } {
  return { vertex: variant === 'single-pass' ? GLSL_SINGLE_PASS_VERTEX : GLSL_INSTANCED_VERTEX, fragment: GLSL_FRAGMENT };
}
