// The 3D view's WebGL 2 drawing: the bed (10 mm grid, outline, 25 mm axes), the models, the plane
// of a cut about to be made, and the toolpath. The toolpath's segment ends are uploaded once,
// straight from the reply's buffer, as the vertex pairs of one line draw (instancing is many times
// slower in software WebGL), with each vertex's segment kind and end height beside them; the chosen
// layer, the travel switch and the view only change uniforms, so a layer change costs one draw of
// what is already on the card.
import type { BuildVolumeMm } from "../../api/records.gen";
import type { Footprint } from "./catalogue";
import type { Toolpath } from "./toolpath";
import { featurePalette, vertexAttributes } from "./toolpath";

export const noWebGlText = "This window's web view did not provide WebGL, so the 3D plate cannot be drawn.";
export const cannotStartText = (message: string) => `The 3D plate could not start: ${message}`;

export class NoWebGl extends Error {
  constructor() {
    super(noWebGlText);
  }
}

const lineVertex = `#version 300 es
in vec3 aPos; in vec3 aColour;
uniform mat4 uVP;
out vec3 vColour;
void main() { vColour = aColour; gl_Position = uVP * vec4(aPos, 1.0); }`;

const pathVertex = `#version 300 es
in vec3 aPos; in float aEndZ; in float aKind;
uniform mat4 uVP;
uniform vec3 uPalette[10];
uniform vec3 uTravel;
uniform bool uShowTravel;
uniform bool uByLayer;
uniform float uLayerZ;
out vec3 vColour;
void main() {
  bool travel = aKind < 0.5;
  bool hidden = (travel && !uShowTravel) || (uByLayer && aEndZ > uLayerZ + 0.0005);
  vec3 c = travel ? uTravel : uPalette[int(mod(aKind - 1.0, 10.0))];
  if (uByLayer && aEndZ < uLayerZ - 0.0005) c *= 0.5;
  vColour = c;
  gl_Position = hidden ? vec4(2.0, 2.0, 2.0, 1.0) : uVP * vec4(aPos, 1.0);
}`;

const fragment = `#version 300 es
precision mediump float;
in vec3 vColour; out vec4 colour;
void main() { colour = vec4(vColour, 1.0); }`;

// Models: each file's triangles uploaded once; a placement only changes the model matrix. Faces are
// shaded flat from the screen-space slope of the position, turned outward by the winding (which a
// mirroring matrix reverses), and drawn red in the overhang view when they face down steeper than 45°.
const meshVertex = `#version 300 es
in vec3 aPos;
uniform mat4 uVP;
uniform mat4 uModel;
out vec3 vWorld;
void main() { vec4 w = uModel * vec4(aPos, 1.0); vWorld = w.xyz; gl_Position = uVP * w; }`;

const meshFragment = `#version 300 es
precision highp float;
in vec3 vWorld;
uniform vec3 uColour;
uniform bool uMirror;
uniform bool uOverhangs;
out vec4 colour;
void main() {
  vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
  if (gl_FrontFacing == uMirror) n = -n;
  vec3 base = uColour;
  if (uOverhangs && n.z < -0.70710678 && vWorld.z > 0.01) base = vec3(0.9, 0.12, 0.1);
  float light = 0.35 + 0.65 * abs(dot(n, normalize(vec3(0.35, -0.45, 0.82))));
  colour = vec4(base * light, 1.0);
}`;

function compile(gl: WebGL2RenderingContext, vertex: string, fragmentSource = fragment): WebGLProgram {
  const program = gl.createProgram();
  for (const [type, source] of [
    [gl.VERTEX_SHADER, vertex],
    [gl.FRAGMENT_SHADER, fragmentSource],
  ] as const) {
    const shader = gl.createShader(type);
    if (!shader) throw new Error("the graphics driver gave no shader");
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS))
      throw new Error(gl.getShaderInfoLog(shader) ?? "a shader did not compile");
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS))
    throw new Error(gl.getProgramInfoLog(program) ?? "the shaders did not link");
  return program;
}

/** Lines of the bed: the grid every 10 mm, the outline (a round bed in 96 segments) and the axes. */
export function bedLines(volume: BuildVolumeMm, footprint: Footprint): Float32Array {
  const out: number[] = [];
  const line = (a: number[], b: number[], c: number[]) => out.push(...a, ...c, ...b, ...c);
  const grid = [0.3, 0.32, 0.36];
  const edge = [0.62, 0.66, 0.72];
  const { minXMm: x0, maxXMm: x1, minYMm: y0, maxYMm: y1 } = volume;
  if (footprint === "CIRCULAR") {
    const cx = (x0 + x1) / 2,
      cy = (y0 + y1) / 2,
      r = (x1 - x0) / 2;
    for (let x = Math.ceil((cx - r) / 10) * 10; x <= cx + r; x += 10) {
      const h = Math.sqrt(Math.max(0, r * r - (x - cx) ** 2));
      if (h > 0) line([x, cy - h, 0], [x, cy + h, 0], grid);
    }
    for (let y = Math.ceil((cy - r) / 10) * 10; y <= cy + r; y += 10) {
      const h = Math.sqrt(Math.max(0, r * r - (y - cy) ** 2));
      if (h > 0) line([cx - h, y, 0], [cx + h, y, 0], grid);
    }
    for (let i = 0; i < 96; i++) {
      const a = (i / 96) * 2 * Math.PI,
        b = ((i + 1) / 96) * 2 * Math.PI;
      line(
        [cx + r * Math.cos(a), cy + r * Math.sin(a), 0],
        [cx + r * Math.cos(b), cy + r * Math.sin(b), 0],
        edge,
      );
    }
  } else {
    for (let x = Math.ceil(x0 / 10) * 10; x <= x1; x += 10) line([x, y0, 0], [x, y1, 0], grid);
    for (let y = Math.ceil(y0 / 10) * 10; y <= y1; y += 10) line([x0, y, 0], [x1, y, 0], grid);
    line([x0, y0, 0], [x1, y0, 0], edge);
    line([x1, y0, 0], [x1, y1, 0], edge);
    line([x1, y1, 0], [x0, y1, 0], edge);
    line([x0, y1, 0], [x0, y0, 0], edge);
  }
  line([0, 0, 0.01], [25, 0, 0.01], [0.9, 0.2, 0.2]);
  line([0, 0, 0.01], [0, 25, 0.01], [0.2, 0.8, 0.2]);
  line([0, 0, 0.01], [0, 0, 25], [0.25, 0.45, 1]);
  return new Float32Array(out);
}

export type DrawnModel = {
  filePath: string;
  matrix: number[];
  colour: [number, number, number];
  mirrored: boolean;
};

/** A horizontal rectangle at height z, drawn as its outline and a hatch. */
export type CutPlane = { min: [number, number]; max: [number, number]; z: number };

const cutColour = [1, 0.78, 0.2];

/** The cut plane's lines in the bed lines' layout: its outline and a diagonal hatch 5 mm apart. */
export function cutPlaneLines(p: CutPlane): Float32Array {
  const out: number[] = [];
  const line = (a: number[], b: number[]) => out.push(...a, ...cutColour, ...b, ...cutColour);
  const [x0, y0] = p.min;
  const [x1, y1] = p.max;
  const z = p.z;
  line([x0, y0, z], [x1, y0, z]);
  line([x1, y0, z], [x1, y1, z]);
  line([x1, y1, z], [x0, y1, z]);
  line([x0, y1, z], [x0, y0, z]);
  // Lines x − y = c across the rectangle, clipped to it.
  for (let c = x0 - y1 + 5; c < x1 - y0; c += 5) {
    const a = [Math.max(x0, y0 + c), 0];
    a[1] = a[0]! - c;
    const b = [Math.min(x1, y1 + c), 0];
    b[1] = b[0]! - c;
    line([a[0]!, a[1]!, z], [b[0]!, b[1]!, z]);
  }
  return new Float32Array(out);
}

export type DrawParams = {
  models?: readonly DrawnModel[];
  cutPlane?: CutPlane | null;
  overhangs?: boolean;
  viewProjection: Float32Array;
  gcode: boolean;
  showTravel: boolean;
  /** The chosen layer's height, or null to draw every layer alike. */
  layerZ: number | null;
};

export type Renderer = {
  setBed(volume: BuildVolumeMm, footprint: Footprint): void;
  setToolpath(toolpath: Toolpath | null): void;
  /** Uploads the meshes not yet on the card and frees those no longer given. */
  setMeshes(meshes: ReadonlyMap<string, Float32Array>): void;
  draw(params: DrawParams): void;
  /** Waits until the card has finished what it was given (a one-pixel read). */
  finish(): void;
  dispose(): void;
};

export function createRenderer(canvas: HTMLCanvasElement): Renderer {
  const gl = canvas.getContext("webgl2", { antialias: true, preserveDrawingBuffer: true });
  if (!gl) throw new NoWebGl();
  const lines = compile(gl, lineVertex);
  const path = compile(gl, pathVertex);
  const bedBuffer = gl.createBuffer();
  const cutBuffer = gl.createBuffer();
  const cutVao = gl.createVertexArray();
  const endsBuffer = gl.createBuffer();
  const kindsBuffer = gl.createBuffer();
  const endZBuffer = gl.createBuffer();
  const bedVao = gl.createVertexArray();
  const pathVao = gl.createVertexArray();
  const meshProgram = compile(gl, meshVertex, meshFragment);
  const meshes = new Map<
    string,
    { data: Float32Array; buffer: WebGLBuffer; vao: WebGLVertexArrayObject; count: number }
  >();
  const aMeshPos = gl.getAttribLocation(meshProgram, "aPos");
  const um = (name: string) => gl.getUniformLocation(meshProgram, name);
  let bedVertices = 0;
  let segments = 0;

  gl.bindVertexArray(bedVao);
  gl.bindBuffer(gl.ARRAY_BUFFER, bedBuffer);
  const aPos = gl.getAttribLocation(lines, "aPos");
  const aColour = gl.getAttribLocation(lines, "aColour");
  gl.enableVertexAttribArray(aPos);
  gl.vertexAttribPointer(aPos, 3, gl.FLOAT, false, 24, 0);
  gl.enableVertexAttribArray(aColour);
  gl.vertexAttribPointer(aColour, 3, gl.FLOAT, false, 24, 12);

  gl.bindVertexArray(cutVao);
  gl.bindBuffer(gl.ARRAY_BUFFER, cutBuffer);
  gl.enableVertexAttribArray(aPos);
  gl.vertexAttribPointer(aPos, 3, gl.FLOAT, false, 24, 0);
  gl.enableVertexAttribArray(aColour);
  gl.vertexAttribPointer(aColour, 3, gl.FLOAT, false, 24, 12);

  gl.bindVertexArray(pathVao);
  gl.bindBuffer(gl.ARRAY_BUFFER, endsBuffer);
  const aPathPos = gl.getAttribLocation(path, "aPos");
  const aEndZ = gl.getAttribLocation(path, "aEndZ");
  const aKind = gl.getAttribLocation(path, "aKind");
  gl.enableVertexAttribArray(aPathPos);
  gl.vertexAttribPointer(aPathPos, 3, gl.FLOAT, false, 12, 0);
  gl.bindBuffer(gl.ARRAY_BUFFER, endZBuffer);
  gl.enableVertexAttribArray(aEndZ);
  gl.vertexAttribPointer(aEndZ, 1, gl.FLOAT, false, 4, 0);
  gl.bindBuffer(gl.ARRAY_BUFFER, kindsBuffer);
  gl.enableVertexAttribArray(aKind);
  gl.vertexAttribPointer(aKind, 1, gl.UNSIGNED_BYTE, false, 1, 0);
  gl.bindVertexArray(null);

  const u = (name: string) => gl.getUniformLocation(path, name);
  const uLinesVP = gl.getUniformLocation(lines, "uVP");
  const uPathVP = u("uVP");
  gl.useProgram(path);
  gl.uniform3fv(u("uPalette"), new Float32Array(featurePalette.flat()));
  gl.uniform3f(u("uTravel"), 0.45, 0.5, 0.58);

  return {
    setBed(volume, footprint) {
      const data = bedLines(volume, footprint);
      gl.bindBuffer(gl.ARRAY_BUFFER, bedBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
      bedVertices = data.length / 6;
    },
    setToolpath(toolpath) {
      segments = toolpath?.count ?? 0;
      const perVertex = toolpath
        ? vertexAttributes(toolpath)
        : { endZ: new Float32Array(0), kinds: new Uint8Array(0) };
      gl.bindBuffer(gl.ARRAY_BUFFER, endsBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, toolpath ? toolpath.ends : new Float32Array(0), gl.STATIC_DRAW);
      gl.bindBuffer(gl.ARRAY_BUFFER, endZBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, perVertex.endZ, gl.STATIC_DRAW);
      gl.bindBuffer(gl.ARRAY_BUFFER, kindsBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, perVertex.kinds, gl.STATIC_DRAW);
    },
    setMeshes(given) {
      for (const [path, m] of meshes) {
        if (given.get(path) === m.data) continue;
        gl.deleteBuffer(m.buffer);
        gl.deleteVertexArray(m.vao);
        meshes.delete(path);
      }
      for (const [path, data] of given) {
        if (meshes.has(path)) continue;
        const buffer = gl.createBuffer();
        const vao = gl.createVertexArray();
        gl.bindVertexArray(vao);
        gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
        gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
        gl.enableVertexAttribArray(aMeshPos);
        gl.vertexAttribPointer(aMeshPos, 3, gl.FLOAT, false, 12, 0);
        gl.bindVertexArray(null);
        meshes.set(path, { data, buffer, vao, count: data.length / 3 });
      }
    },
    draw({ viewProjection, gcode, showTravel, layerZ, models = [], overhangs = false, cutPlane = null }) {
      const width = canvas.width,
        height = canvas.height;
      gl.viewport(0, 0, width, height);
      gl.clearColor(0.11, 0.12, 0.14, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.useProgram(lines);
      gl.uniformMatrix4fv(uLinesVP, false, viewProjection);
      gl.bindVertexArray(bedVao);
      gl.drawArrays(gl.LINES, 0, bedVertices);
      if (!gcode && models.length > 0) {
        gl.useProgram(meshProgram);
        gl.uniformMatrix4fv(um("uVP"), false, viewProjection);
        gl.uniform1i(um("uOverhangs"), overhangs ? 1 : 0);
        for (const model of models) {
          const m = meshes.get(model.filePath);
          if (!m) continue;
          gl.uniformMatrix4fv(um("uModel"), false, model.matrix);
          gl.uniform3fv(um("uColour"), model.colour);
          gl.uniform1i(um("uMirror"), model.mirrored ? 1 : 0);
          gl.bindVertexArray(m.vao);
          gl.drawArrays(gl.TRIANGLES, 0, m.count);
        }
      }
      if (cutPlane) {
        const data = cutPlaneLines(cutPlane);
        gl.useProgram(lines);
        gl.bindVertexArray(cutVao);
        gl.bindBuffer(gl.ARRAY_BUFFER, cutBuffer);
        gl.bufferData(gl.ARRAY_BUFFER, data, gl.DYNAMIC_DRAW);
        gl.drawArrays(gl.LINES, 0, data.length / 6);
      }
      if (gcode && segments > 0) {
        gl.useProgram(path);
        gl.uniformMatrix4fv(uPathVP, false, viewProjection);
        gl.uniform1i(u("uShowTravel"), showTravel ? 1 : 0);
        gl.uniform1i(u("uByLayer"), layerZ === null ? 0 : 1);
        gl.uniform1f(u("uLayerZ"), layerZ ?? 0);
        gl.bindVertexArray(pathVao);
        gl.drawArrays(gl.LINES, 0, 2 * segments);
      }
      gl.bindVertexArray(null);
    },
    finish() {
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    },
    dispose() {
      for (const b of [bedBuffer, cutBuffer, endsBuffer, kindsBuffer, endZBuffer]) gl.deleteBuffer(b);
      gl.deleteVertexArray(bedVao);
      gl.deleteVertexArray(cutVao);
      gl.deleteVertexArray(pathVao);
      gl.deleteProgram(lines);
      gl.deleteProgram(path);
      for (const m of meshes.values()) {
        gl.deleteBuffer(m.buffer);
        gl.deleteVertexArray(m.vao);
      }
      gl.deleteProgram(meshProgram);
    },
  };
}
