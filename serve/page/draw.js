// Drawing a frame's cells with WebGL2: each cell a sphere impostor, a
// screen-space rectangle that bounds the sphere's outline exactly, ray-cast
// per pixel with the hit's true depth (gl_FragDepth) and lit as GL's fixed
// pipeline lights the viewer's spheres, per pixel rather than per vertex.
//
// The cells come to the GPU as the API gives them: the xyz, radius and rgb
// arrays go straight into three textures, one texel a cell, with no copy
// and no per-cell work in JavaScript. The vertex shader finds its cell by
// gl_VertexID / 6 and reads it with texelFetch; nothing is instanced.
//
// Why textures and gl_VertexID rather than instancing: measured in headless
// Chromium 156 with SwiftShader (the CPU's WebGL2, all there is on a machine
// without a GPU), 1024x768, the same shaders both ways, on a shared 15-core
// machine (medians; the spread between runs was up to 2x):
//   10^5 spheres filling the view: 107 ms a draw from textures, 2,200 ms
//   from instanced attributes (vertexAttribDivisor 1, six vertices an
//   instance); the vertex work alone (rasterizer discard) 11 ms against
//   550 ms. 10^6 spheres: 1.5 s against 17 s.
// SwiftShader pays a price per instance, in the vertex work and more still
// in setting up each instance's two triangles. A GPU (none on the machine
// measured) would draw 10^5 spheres either way in about a millisecond or
// less, and instancing is the usual choice there; the texel reads
// cost it next to nothing, so one path serves both. A depth pre-pass of
// occluders (each sphere's inscribed square at its centre's depth) to skip
// hidden fragments early was slower under SwiftShader (178 against 160 ms,
// 811 against 428 ms at 10^6), which spends its time per fragment raster, not shading.

import {NEAR_PLANE, BACKGROUND, LIGHT_POSITION, LIGHT_AMBIENT, LIGHT_DIFFUSE, LIGHT_SPECULAR, MODEL_AMBIENT,
        MATERIAL_DIFFUSE, MATERIAL_SPECULAR, SHININESS} from './look.js';
import {perspective} from './camera.js';

const MOST_WIDTH = 4096;          // texels a row of the cell textures: a power of two
const CELLS_PER_DRAW = 1 << 20;   // a frame is drawn in draws of at most this many cells
export const MOST_CELLS = 2e7;    // the page never fetches a larger frame (memory, and time to draw)

const VERTEX = `#version 300 es
uniform highp sampler2D centres;
uniform highp sampler2D radii;
uniform highp isampler2D colours;
uniform int width_shift;          // log2 of the textures' width
uniform mat4 pose;                // eye from scene
uniform vec3 origin;              // simulation units at the scene's origin
uniform float scale;              // scene units per simulation unit
uniform vec2 lens;                // the projection's x and y scales
uniform float near;
uniform int picked;               // the cell picked, from 0, or -1
flat out vec3 centre;             // eye space
flat out float radius;
flat out vec3 tint;
flat out float marked;            // 1 for the cell picked

// The exact range of x / -z over a circle of radius r about (c, d), d
// being the distance ahead: the tangents from the eye.
vec2 outline(float c, float d, float r) {
    float k = r * sqrt(c * c + d * d - r * r), m = c * d, q = d * d - r * r;
    return vec2(m - k, m + k) / q;
}

void main() {
    int cell = gl_VertexID / 6, corner = gl_VertexID - cell * 6;
    ivec2 at = ivec2(cell & ((1 << width_shift) - 1), cell >> width_shift);
    vec3 p = texelFetch(centres, at, 0).xyz;
    float r = abs(texelFetch(radii, at, 0).x) * scale;
    vec3 c = (pose * vec4((p - origin) * scale, 1.0)).xyz;
    centre = c;
    radius = r;
    tint = clamp(vec3(texelFetch(colours, at, 0).rgb), 0.0, 1.0);
    marked = cell == picked ? 1.0 : 0.0;
    float d = -c.z;
    // A sphere about the eye, or wholly behind the near plane, is left out.
    if (d <= r || d + r < near || !(r > 0.0)) {
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    vec2 xs = outline(c.x, d, r) * lens.x, ys = outline(c.y, d, r) * lens.y;
    // Two triangles: corners 0 1 2 and 2 1 3 of the rectangle.
    int k = int[6](0, 1, 2, 2, 1, 3)[corner];
    gl_Position = vec4((k & 1) == 0 ? xs.x : xs.y, (k & 2) == 0 ? ys.x : ys.y, 0.0, 1.0);
}`;

const FRAGMENT = `#version 300 es
precision highp float;
uniform vec2 viewport;            // pixels
uniform vec2 lens;
uniform vec2 depth_terms;         // the projection's z row: z_clip = x * z + y, w_clip = -z
uniform vec3 light;               // eye space
uniform vec4 lighting;            // ambient on the colour, diffuse, specular, shininess
flat in vec3 centre;
flat in float radius;
flat in vec3 tint;
flat in float marked;
out vec4 colour;

void main() {
    vec2 ndc = gl_FragCoord.xy / viewport * 2.0 - 1.0;
    vec3 ray = normalize(vec3(ndc.x / lens.x, ndc.y / lens.y, -1.0));
    // The hit measured from the ray's nearest approach to the centre, which
    // keeps its precision for small spheres far away.
    float along = dot(ray, centre);
    vec3 across = centre - ray * along;
    float h = radius * radius - dot(across, across);
    if (h < 0.0)
        discard;
    vec3 hit = ray * (along - sqrt(h));
    float depth = 0.5 * (depth_terms.x * hit.z + depth_terms.y) / -hit.z + 0.5;
    if (depth < 0.0 || depth > 1.0)
        discard;
    gl_FragDepth = depth;
    // The cell picked has a ring about its outline, at least two pixels wide.
    if (marked > 0.5) {
        float pixel = 2.0 * along / (lens.y * viewport.y);
        if (radius - sqrt(dot(across, across)) < max(0.12 * radius, 2.0 * pixel)) {
            colour = vec4(1.0, 0.85, 0.2, 1.0);
            return;
        }
    }
    vec3 n = (hit - centre) / radius;
    vec3 l = normalize(light - hit);
    float diffuse = max(dot(n, l), 0.0);
    vec3 half_way = normalize(l + vec3(0.0, 0.0, 1.0));
    float shine = diffuse > 0.0 ? pow(max(dot(n, half_way), 0.0), lighting.w) : 0.0;
    colour = vec4(min(lighting.x * tint + vec3(diffuse * lighting.y + shine * lighting.z), 1.0), 1.0);
}`;

function compile(gl, kind, text) {
    const s = gl.createShader(kind);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    return s;
}

// The drawing state of a canvas, or null where the browser has no WebGL2.
export function open_drawing(canvas) {
    const gl = canvas.getContext('webgl2', {antialias: false, alpha: false, depth: true, preserveDrawingBuffer: true,
                                            powerPreference: 'high-performance'});
    if (!gl)
        return null;
    // The program is compiled and linked while the first frame is fetched:
    // nothing asks how that went (which would wait for it) before the first draw.
    const program = gl.createProgram();
    const shaders = [compile(gl, gl.VERTEX_SHADER, VERTEX), compile(gl, gl.FRAGMENT_SHADER, FRAGMENT)];
    for (const s of shaders)
        gl.attachShader(program, s);
    gl.linkProgram(program);
    const max_size = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    const width = Math.min(MOST_WIDTH, 1 << Math.floor(Math.log2(max_size)));
    const d = {
        gl, program, shaders,
        where: null,                        // the uniforms' locations, once the program is known to be linked
        vao: gl.createVertexArray(),
        elements: gl.createBuffer(),        // the indices of the cells a culled draw shows
        width, width_shift: Math.log2(width),
        rows: 0,                            // rows the textures have room for
        textures: [gl.createTexture(), gl.createTexture(), gl.createTexture()],
        count: 0,                           // cells uploaded
        picked: -1,                         // the cell marked as picked, from 0, or -1
        // The most cells the textures can hold, and the page's own bound.
        most_cells: Math.min(MOST_CELLS, width * max_size),
        software: software_renderer(gl),   // the GL draws on the CPU: fragments are dear
    };
    for (const t of d.textures) {
        gl.bindTexture(gl.TEXTURE_2D, t);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    }
    gl.enable(gl.DEPTH_TEST);
    gl.depthFunc(gl.LESS);
    gl.clearColor(...BACKGROUND);
    return d;
}

// The program, linked, with its uniforms' locations; an Error with the GL's
// words when it would not compile or link.
function ready(d) {
    if (d.where)
        return;
    const gl = d.gl;
    if (!gl.getProgramParameter(d.program, gl.LINK_STATUS)) {
        const words = d.shaders.map(s => gl.getShaderInfoLog(s)).join(' ') + ' ' + gl.getProgramInfoLog(d.program);
        throw new Error(`WebGL2 refused the page's shaders: ${words.trim()}`);
    }
    const where = {};
    for (const name of ['centres', 'radii', 'colours', 'width_shift', 'pose', 'origin', 'scale', 'lens', 'near', 'picked',
                        'viewport', 'depth_terms', 'light', 'lighting'])
        where[name] = gl.getUniformLocation(d.program, name);
    gl.useProgram(d.program);
    gl.uniform1i(where.centres, 0);
    gl.uniform1i(where.radii, 1);
    gl.uniform1i(where.colours, 2);
    d.where = where;
}

// Whether the GL is one that draws on the CPU (SwiftShader, Mesa's llvmpipe).
function software_renderer(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    return /swiftshader|llvmpipe|softpipe|software/i.test(name);
}

// The texture formats of xyz, radius and rgb.
function formats(gl) {
    return [[gl.RGB32F, gl.RGB, gl.FLOAT, 3], [gl.R32F, gl.RED, gl.FLOAT, 1], [gl.RGB32I, gl.RGB_INTEGER, gl.INT, 3]];
}

// Makes room on the GPU for a frame of `count` cells, whose rows of texels
// upload_rows then fills; the room kept is the largest frame's so far, so
// that the frames of a run upload in place. The rows to fill.
export function begin_upload(d, count) {
    const gl = d.gl, rows = Math.max(1, Math.ceil(count / d.width));
    if (rows > d.rows) {
        formats(gl).forEach(([inner, format, type], k) => {
            gl.bindTexture(gl.TEXTURE_2D, d.textures[k]);
            gl.texImage2D(gl.TEXTURE_2D, 0, inner, d.width, rows, 0, format, type, null);
        });
        d.rows = rows;
    }
    return rows;
}

// Uploads `rows` rows of texels from `first` of a frame of `count` cells:
// `xyz` a Float32Array of count * 3, `radius` of count, `rgb` an Int32Array
// of count * 3, as the API sends them, straight into the textures.
export function upload_rows(d, xyz, radius, rgb, count, first, rows) {
    const gl = d.gl, w = d.width, arrays = [xyz, radius, rgb];
    const last = Math.min(count, (first + rows) * w);
    const full = Math.floor(last / w) - first, rest = last - (first + Math.max(full, 0)) * w;
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    formats(gl).forEach(([, format, type, size], k) => {
        gl.bindTexture(gl.TEXTURE_2D, d.textures[k]);
        if (full > 0)
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, w, full, format, type, arrays[k], first * w * size);
        if (rest > 0)
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first + full, rest, 1, format, type, arrays[k], (first + full) * w * size);
    });
}

// The uploaded frame is the one to draw, with no cell marked.
export function end_upload(d, count) {
    d.count = count;
    d.picked = -1;
}

// Marks cell `i` (from 0) as picked, or none for -1.
export function mark_cell(d, i) {
    d.picked = i;
}

// Rows of texels of the textures' width that hold `cells` cells.
export function rows_of(d, cells) {
    return Math.ceil(cells / d.width);
}

// Forgets the cells: the next draw shows the background only.
export function clear_cells(d) {
    d.count = 0;
}

// Draws the uploaded cells through `camera` onto the whole canvas: all of
// them, or those whose element indices are the first `shown` of `list` (cull.js).
export function draw_cells(d, camera, list, shown) {
    const gl = d.gl, canvas = gl.canvas;
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    if (d.count <= 0)
        return;
    ready(d);
    const w = d.where;
    const p = perspective(canvas.width / canvas.height);
    gl.useProgram(d.program);
    gl.bindVertexArray(d.vao);
    for (let k = 0; k < 3; k++) {
        gl.activeTexture(gl.TEXTURE0 + k);
        gl.bindTexture(gl.TEXTURE_2D, d.textures[k]);
    }
    gl.uniform1i(w.width_shift, d.width_shift);
    gl.uniformMatrix4fv(w.pose, false, new Float32Array(camera.pose));
    gl.uniform3f(w.origin, ...camera.origin);
    gl.uniform1f(w.scale, camera.scale);
    gl.uniform2f(w.lens, p[0], p[5]);
    gl.uniform1f(w.near, NEAR_PLANE);
    gl.uniform1i(w.picked, d.picked);
    gl.uniform2f(w.viewport, canvas.width, canvas.height);
    gl.uniform2f(w.depth_terms, p[10], p[14]);
    gl.uniform3f(w.light, ...LIGHT_POSITION);
    gl.uniform4f(w.lighting, (MODEL_AMBIENT + LIGHT_AMBIENT), LIGHT_DIFFUSE * MATERIAL_DIFFUSE,
                 LIGHT_SPECULAR * MATERIAL_SPECULAR, SHININESS);
    if (list) {
        // gl_VertexID is then the index drawn: the vertex shader finds the same cells.
        gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, d.elements);
        gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, list.subarray(0, shown), gl.STREAM_DRAW);
        if (shown > 0)
            gl.drawElements(gl.TRIANGLES, shown, gl.UNSIGNED_INT, 0);
        return;
    }
    for (let first = 0; first < d.count; first += CELLS_PER_DRAW)
        gl.drawArrays(gl.TRIANGLES, first * 6, Math.min(CELLS_PER_DRAW, d.count - first) * 6);
}

// Waits until the GPU has finished the canvas's pixels: a read of one pixel
// cannot answer before them.
export function wait_for_pixels(d) {
    const gl = d.gl, pixel = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
}
