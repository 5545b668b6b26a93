// The board's drawing context on WebGL2, for web views without WebGPU. Same meshes, instance
// records, blending, culling and depth rules as the WebGPU context, so the same pixels: a
// "pass" here is a depth clear followed by the batch's draws.
//
// WebGL's framebuffer rows run bottom-up, WebGPU's top-down; where an edge or a hairline falls
// exactly on a pixel boundary the rasteriser's tie rule then picks the other row. So frames are
// drawn upside down (y negated, clockwise front faces) into an offscreen colour buffer with a
// 32-bit float depth buffer, rasterised in WebGPU's orientation, and copied to the canvas
// flipped.

import { default_camera_uniform, update_view_proj } from './camera_uniform';
import type { PassMode, RenderContext } from './render_context';
import { circle_corners, CLEAR_RGBA, draw_per_batch } from './frame_drawing';
import type { RenderSubmissions } from './render_model_to_submissions';
import { GLSL_RECORDS_PER_ROW, glsl_shaders, type ShaderVariant } from './shaders';
import { mesh_data, VERTEX_FLOATS, type MeshKind } from './shape_mesh';
import { INSTANCE_RAW_FLOATS } from './shape_instance';
import { LINE_VERTICES, PLAN_INSTANCE_FLOATS, single_pass_plan, type SinglePassPlan } from './single_pass_plan';

type GlMesh = { vao: WebGLVertexArrayObject; num_indices: number };

export class WebGl2RenderContext implements RenderContext {
  readonly backend = 'webgl2';
  private readonly program: WebGLProgram;
  /** The single pass's program (single-pass mode only). */
  private readonly single_program: WebGLProgram | undefined;
  private readonly max_records: number;
  private readonly camera_buffer: WebGLBuffer;
  private readonly camera_uniform = default_camera_uniform();
  private readonly meshes: Record<MeshKind, GlMesh>;
  private readonly instance_buffer: WebGLBuffer;
  /** Single-pass mode: the records' float texture, an index buffer and a vertex array without attributes. */
  private readonly records_texture: WebGLTexture;
  private readonly index_buffer: WebGLBuffer;
  private readonly empty_vao: WebGLVertexArrayObject;
  private readonly framebuffer: WebGLFramebuffer;
  private color_buffer: WebGLRenderbuffer | undefined;
  private depth_buffer: WebGLRenderbuffer | undefined;

  static create(canvas: HTMLCanvasElement, pass_mode: PassMode): WebGl2RenderContext | undefined {
    const gl = canvas.getContext('webgl2', {
      alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false,
    });
    return gl ? new WebGl2RenderContext(canvas, gl, pass_mode) : undefined;
  }

  private constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly gl: WebGL2RenderingContext,
    readonly pass_mode: PassMode,
  ) {
    this.program = this.link('per-batch');
    this.single_program = pass_mode === 'single-pass' ? this.link('single-pass') : undefined;
    this.max_records = Math.floor(gl.getParameter(gl.MAX_TEXTURE_SIZE) as number) * GLSL_RECORDS_PER_ROW;
    this.camera_buffer = this.buffer();
    gl.bindBuffer(gl.UNIFORM_BUFFER, this.camera_buffer);
    gl.bufferData(gl.UNIFORM_BUFFER, this.camera_uniform.view_proj, gl.DYNAMIC_DRAW);
    this.instance_buffer = this.buffer();
    const texture = gl.createTexture();
    const empty_vao = gl.createVertexArray();
    if (!texture || !empty_vao) throw new Error('WebGL2 cannot create a texture or vertex array');
    this.records_texture = texture;
    this.empty_vao = empty_vao;
    this.index_buffer = this.buffer();
    if (this.single_program) {
      gl.useProgram(this.single_program);
      gl.uniform4fv(gl.getUniformLocation(this.single_program, 'circle'), circle_corners());
      gl.uniform1i(gl.getUniformLocation(this.single_program, 'instances'), 0);
    }
    this.meshes = { square: this.mesh('square'), circle: this.mesh('circle'), line: this.mesh('line') };
    const framebuffer = gl.createFramebuffer();
    if (!framebuffer) throw new Error('WebGL2 cannot create a framebuffer');
    this.framebuffer = framebuffer;
    this.resize(canvas.width, canvas.height);
  }

  size(): { width: number; height: number } {
    return { width: this.canvas.width, height: this.canvas.height };
  }

  resize(width: number, height: number): void {
    const gl = this.gl;
    this.canvas.width = width;
    this.canvas.height = height;
    const storage = (format: number) => {
      const rb = gl.createRenderbuffer();
      gl.bindRenderbuffer(gl.RENDERBUFFER, rb);
      gl.renderbufferStorage(gl.RENDERBUFFER, format, Math.max(1, width), Math.max(1, height));
      return rb;
    };
    if (this.color_buffer) gl.deleteRenderbuffer(this.color_buffer);
    if (this.depth_buffer) gl.deleteRenderbuffer(this.depth_buffer);
    this.color_buffer = storage(gl.RGBA8);
    this.depth_buffer = storage(gl.DEPTH_COMPONENT32F);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.RENDERBUFFER, this.color_buffer);
    gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_ATTACHMENT, gl.RENDERBUFFER, this.depth_buffer);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, width, height);
  }

  render(s: RenderSubmissions): void {
    const gl = this.gl;
    if (gl.isContextLost()) throw new Error('The WebGL2 context is lost');
    update_view_proj(this.camera_uniform, s.camera);
    gl.bindBuffer(gl.UNIFORM_BUFFER, this.camera_buffer);
    gl.bufferSubData(gl.UNIFORM_BUFFER, 0, this.camera_uniform.view_proj);
    gl.bindBufferBase(gl.UNIFORM_BUFFER, 0, this.camera_buffer);
    gl.enable(gl.BLEND);
    gl.blendEquation(gl.FUNC_ADD);
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.colorMask(true, true, true, true);
    gl.enable(gl.CULL_FACE);
    gl.cullFace(gl.BACK);
    gl.frontFace(gl.CW); // counter-clockwise before the y flip
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.enable(gl.DEPTH_TEST);
    gl.clearColor(...CLEAR_RGBA);
    gl.clearDepth(1.0);
    const plan = this.single_program && single_pass_plan(s, this.max_records);
    if (plan) this.draw_single_pass(plan);
    else this.draw_per_batch(s);
    gl.bindVertexArray(null);
    const { width, height } = this.size();
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, this.framebuffer);
    gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, null);
    gl.blitFramebuffer(0, 0, width, height, 0, height, width, 0, gl.COLOR_BUFFER_BIT, gl.NEAREST);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  finished(): Promise<void> {
    this.gl.readPixels(0, 0, 1, 1, this.gl.RGBA, this.gl.UNSIGNED_BYTE, new Uint8Array(4));
    return Promise.resolve();
  }

  destroy(): void {
    this.gl.getExtension('WEBGL_lose_context')?.loseContext();
  }

  private draw_per_batch(s: RenderSubmissions): void {
    const gl = this.gl;
    gl.useProgram(this.program);
    gl.depthFunc(gl.LESS);
    gl.depthMask(true);
    draw_per_batch(s, {
      begin_batch: (_, clear_color) => gl.clear(gl.DEPTH_BUFFER_BIT | (clear_color ? gl.COLOR_BUFFER_BIT : 0)),
      draw_group: (kind, group, records) =>
        this.draw(kind === 'filled' ? gl.TRIANGLES : gl.LINES, this.meshes[group.mesh], records, group.instances.length),
      end_batch: () => {},
    });
  }

  private draw_single_pass(plan: SinglePassPlan): void {
    const gl = this.gl;
    const program = this.single_program!;
    gl.useProgram(program);
    gl.depthMask(true);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.bindVertexArray(this.empty_vao);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.records_texture);
    const line_mode = gl.getUniformLocation(program, 'line_mode');
    gl.depthFunc(gl.LESS);
    gl.uniform1i(line_mode, 0);
    if (plan.filled_count) {
      this.upload_records(plan.filled, plan.filled_count);
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, this.index_buffer);
      gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, plan.filled_indices, gl.STREAM_DRAW);
      gl.drawElements(gl.TRIANGLES, plan.filled_indices.length, gl.UNSIGNED_INT, 0);
    }
    gl.depthFunc(gl.ALWAYS);
    gl.depthMask(false);
    gl.uniform1i(line_mode, 1);
    if (plan.line_count) {
      this.upload_records(plan.lines, plan.line_count);
      gl.drawArrays(gl.LINES, 0, plan.line_count * LINE_VERTICES);
    }
  }

  /** Uploads `count` single-pass records as the float texture the vertex stage reads. */
  private upload_records(data: Float32Array, count: number): void {
    const gl = this.gl;
    const texels = PLAN_INSTANCE_FLOATS / 4;
    const rows = Math.ceil(count / GLSL_RECORDS_PER_ROW);
    const padded = new Float32Array(rows * GLSL_RECORDS_PER_ROW * PLAN_INSTANCE_FLOATS);
    padded.set(data);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, GLSL_RECORDS_PER_ROW * texels, rows, 0, gl.RGBA, gl.FLOAT, padded);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  }

  /** One instanced draw of `mesh` with `count` `ModelInstanceRaw` records. */
  private draw(mode: number, mesh: GlMesh, data: Float32Array, count: number): void {
    if (count === 0) return;
    const gl = this.gl;
    gl.bindVertexArray(mesh.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.instance_buffer);
    gl.bufferData(gl.ARRAY_BUFFER, data, gl.STREAM_DRAW);
    const stride = INSTANCE_RAW_FLOATS * 4;
    for (let c = 0; c < 5; c++) this.instance_attribute(5 + c, 4, stride, c * 16);
    gl.drawElementsInstanced(mode, mesh.num_indices, gl.UNSIGNED_SHORT, 0, count);
  }

  private instance_attribute(location: number, size: number, stride: number, offset: number): void {
    const gl = this.gl;
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, size, gl.FLOAT, false, stride, offset);
    gl.vertexAttribDivisor(location, 1);
  }

  private mesh(kind: MeshKind): GlMesh {
    const gl = this.gl;
    const { vertices, indices } = mesh_data(kind);
    const vao = gl.createVertexArray();
    if (!vao) throw new Error('WebGL2 cannot create a vertex array');
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer());
    gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 3, gl.FLOAT, false, VERTEX_FLOATS * 4, 0);
    const index_buffer = this.buffer();
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, index_buffer);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
    gl.bindVertexArray(null);
    return { vao, num_indices: indices.length };
  }

  private buffer(): WebGLBuffer {
    const buffer = this.gl.createBuffer();
    if (!buffer) throw new Error('WebGL2 cannot create a buffer');
    return buffer;
  }

  private link(variant: ShaderVariant): WebGLProgram {
    const gl = this.gl;
    const { vertex, fragment } = glsl_shaders(variant);
    const program = gl.createProgram();
    for (const [type, source] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]] as const) {
      const shader = gl.createShader(type);
      if (!shader) throw new Error('WebGL2 cannot create a shader');
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(`Shader: ${gl.getShaderInfoLog(shader)}`);
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(`Program: ${gl.getProgramInfoLog(program)}`);
    gl.uniformBlockBinding(program, gl.getUniformBlockIndex(program, 'Camera'), 0);
    return program;
  }
}
