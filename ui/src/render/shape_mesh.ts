// The three unit meshes every shape is an instance of, as plain arrays (the contexts upload
// them). A vertex is 8 floats (32 bytes): position xyz, tex_coords uv, normal xyz.

export type MeshKind = 'square' | 'circle' | 'line';
export type MeshData = { vertices: Float32Array; indices: Uint16Array };

export const VERTEX_FLOATS = 8;
const F = Math.fround;

function vertices(rows: [number, number, number, number, number][]): Float32Array {
  return new Float32Array(rows.flatMap(([x, y, z, u, v]) => [x, y, z, u, v, 0, 0, 1]));
}

export function square_mesh(): MeshData {
  return {
    vertices: vertices([
      [0.5, 0.5, 0, 1, 1],
      [-0.5, 0.5, 0, 0, 1],
      [-0.5, -0.5, 0, 0, 0],
      [0.5, -0.5, 0, 1, 0],
    ]),
    indices: new Uint16Array([0, 1, 2, 0, 2, 3]),
  };
}

/** A unit-diameter polygon fanned from vertex 0; its closing triangle (0, n-1, 1) is clockwise. */
export function circle_mesh(segments = 32): MeshData {
  const pi = F(3.1415927);
  const rows: [number, number, number, number, number][] = [];
  for (let i = 0; i < segments; i++) {
    const a = F(F(F(i / segments) * pi) * 2);
    rows.push([F(0.5 * F(Math.cos(a))), F(0.5 * F(Math.sin(a))), 0, 0, 0]);
  }
  const indices: number[] = [];
  for (let i = 2; i < segments; i++) indices.push(0, i - 1, i);
  indices.push(0, segments - 1, 1);
  return { vertices: vertices(rows), indices: new Uint16Array(indices) };
}

export function line_mesh(): MeshData {
  return {
    vertices: vertices([
      [-1, 0, 0, 0, 0],
      [1, 0, 0, 0, 0],
    ]),
    indices: new Uint16Array([0, 1]),
  };
}

export function mesh_data(kind: MeshKind): MeshData {
  switch (kind) {
    case 'square': return square_mesh();
    case 'circle': return circle_mesh(32);
    case 'line': return line_mesh();
  }
}

/** Buffer labels of each mesh, "Square Vertex Buffer" and so on. */
export function mesh_label(kind: MeshKind): string {
  return kind[0].toUpperCase() + kind.slice(1);
}
