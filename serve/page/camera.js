// The camera: where the eye stands against a frame's cells, and the moves
// the mouse and the keys make. Plain arithmetic on column-major 4x4
// matrices in doubles; no GL.
//
// Scene space is the simulation's, less `origin`, times `scale`; the pose
// takes scene space to the eye's (the eye at 0 looking down -z, as GL's).
// `distance` is how far down the view the point the camera orbits about lies.

import {SCENE_SCALE, START_DISTANCE, FIRST_REDRAW_SPIN, FIELD_OF_VIEW, NEAR_PLANE, FAR_PLANE} from './look.js';

const MIN_DISTANCE = 2;                     // scene units: closest the orbit's centre comes
const MAX_DISTANCE = 3000;                  // and farthest, inside the far plane
const FIT_MARGIN = 0.9;                     // the share of the narrower half-view a fitted frame takes, clear of the page's bars

export function mat_identity() {
    const m = new Float64Array(16);
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

// a * b
export function mat_multiply(a, b) {
    const m = new Float64Array(16);
    for (let col = 0; col < 4; col++)
        for (let row = 0; row < 4; row++) {
            let s = 0;
            for (let k = 0; k < 4; k++)
                s += a[k * 4 + row] * b[col * 4 + k];
            m[col * 4 + row] = s;
        }
    return m;
}

export function mat_translation(x, y, z) {
    const m = mat_identity();
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

// A turn of `degrees` about the unit axis (x, y, z), as glRotate makes it.
export function mat_rotation(degrees, x, y, z) {
    const a = degrees * Math.PI / 180, c = Math.cos(a), s = Math.sin(a), t = 1 - c;
    const m = mat_identity();
    m[0] = t * x * x + c, m[4] = t * x * y - s * z, m[8] = t * x * z + s * y;
    m[1] = t * x * y + s * z, m[5] = t * y * y + c, m[9] = t * y * z - s * x;
    m[2] = t * x * z - s * y, m[6] = t * y * z + s * x, m[10] = t * z * z + c;
    return m;
}

// The inverse of a turn followed by a move (a camera pose).
export function mat_invert_rigid(m) {
    const r = mat_identity();
    for (let i = 0; i < 3; i++)
        for (let j = 0; j < 3; j++)
            r[j * 4 + i] = m[i * 4 + j];
    for (let i = 0; i < 3; i++)
        r[12 + i] = -(r[i] * m[12] + r[4 + i] * m[13] + r[8 + i] * m[14]);
    return r;
}

// gluPerspective's matrix (scene/lens.cpp's perspective_matrix).
export function perspective(aspect) {
    const f = 1 / Math.tan(FIELD_OF_VIEW / 2 * Math.PI / 180);
    const m = new Float64Array(16);
    m[0] = f / aspect;
    m[5] = f;
    m[10] = -(FAR_PLANE + NEAR_PLANE) / (FAR_PLANE - NEAR_PLANE);
    m[11] = -1;
    m[14] = -2 * NEAR_PLANE * FAR_PLANE / (FAR_PLANE - NEAR_PLANE);
    return m;
}

// The viewer's view as a run starts, on its first redraw: the simulation's
// origin 100 scene units ahead, 40 scene units to a simulation unit.
export function start_camera() {
    return {
        scale: SCENE_SCALE,
        origin: [0, 0, 0],
        pose: mat_multiply(mat_translation(0, 0, -START_DISTANCE), mat_rotation(FIRST_REDRAW_SPIN, 0, 1, 0)),
        distance: START_DISTANCE,
        velocity: [0, 0, 0],                // eye-space move per redraw, scene units, as the viewer's
    };
}

// The smallest sphere about the box of the cells that holds each whole
// (render/view.cpp's bounding_sphere): {centre, radius} in simulation units.
export function bounding_sphere(xyz, radius, count) {
    if (count <= 0)
        return {centre: [0, 0, 0], radius: 0};
    let lx = Infinity, ly = Infinity, lz = Infinity, hx = -Infinity, hy = -Infinity, hz = -Infinity;
    for (let i = 0, j = 0; i < count; i++, j += 3) {
        const r = Math.abs(radius[i]), x = xyz[j], y = xyz[j + 1], z = xyz[j + 2];
        if (x - r < lx) lx = x - r;
        if (x + r > hx) hx = x + r;
        if (y - r < ly) ly = y - r;
        if (y + r > hy) hy = y + r;
        if (z - r < lz) lz = z - r;
        if (z + r > hz) hz = z + r;
    }
    const cx = (lx + hx) / 2, cy = (ly + hy) / 2, cz = (lz + hz) / 2;
    let reach2 = 0;
    for (let i = 0, j = 0; i < count; i++, j += 3) {
        const dx = xyz[j] - cx, dy = xyz[j + 1] - cy, dz = xyz[j + 2] - cz;
        const d = Math.sqrt(dx * dx + dy * dy + dz * dz) + Math.abs(radius[i]);
        if (d * d > reach2) reach2 = d * d;
    }
    return {centre: [cx, cy, cz], radius: Math.sqrt(reach2)};
}

// The narrower half-angle of view of an image `aspect` wide to tall, radians.
function narrow_half_angle(aspect) {
    const half = FIELD_OF_VIEW / 2 * Math.PI / 180;
    return Math.min(half, Math.atan(Math.tan(half) * aspect));
}

// The camera that puts the whole `sphere` inside the narrower field of view,
// a margin short of its sides, where the viewer's cluster sits
// (render/view.cpp's fit_view), turned as `camera` is turned.
export function fit_camera(camera, sphere, aspect) {
    const c = start_camera();
    c.pose = mat_multiply(mat_translation(0, 0, -START_DISTANCE), turn_of(camera.pose));
    if (sphere.radius <= 0) {
        c.origin = sphere.centre.slice();
        return c;
    }
    c.origin = sphere.centre.slice();
    c.scale = FIT_MARGIN * START_DISTANCE * Math.sin(narrow_half_angle(aspect)) / sphere.radius;
    return c;
}

// The pose's turn without its move.
function turn_of(pose) {
    const m = pose.slice();
    m[12] = m[13] = m[14] = 0;
    return m;
}

// A point of the simulation in the eye's space.
function to_eye(camera, p) {
    const s = camera.scale, m = camera.pose;
    const x = s * (p[0] - camera.origin[0]), y = s * (p[1] - camera.origin[1]), z = s * (p[2] - camera.origin[2]);
    return [m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]];
}

// Whether every cell of `sphere` (simulation units) lies inside the view.
export function sphere_in_view(camera, sphere, aspect) {
    const e = to_eye(camera, sphere.centre), r = camera.scale * sphere.radius;
    const half = FIELD_OF_VIEW / 2 * Math.PI / 180;
    const tan_y = Math.tan(half), tan_x = tan_y * aspect;
    const d = -e[2];
    if (d - r < NEAR_PLANE || d + r > FAR_PLANE)
        return false;
    // The distance from the centre to each side plane of the view.
    const sides = [[1, 0, tan_x], [-1, 0, tan_x], [0, 1, tan_y], [0, -1, tan_y]];
    for (const [a, b, t] of sides) {
        const inside = (t * d - (a * e[0] + b * e[1])) / Math.sqrt(1 + t * t);
        if (inside < r)
            return false;
    }
    return true;
}

// A left drag of (dx, dy) pixels: turns the cells about the orbit's centre,
// at the viewer's rate of a left drag.
export function orbit(camera, dx, dy, rate) {
    const d = camera.distance;
    const turn = mat_multiply(mat_rotation(dy * rate, 1, 0, 0), mat_rotation(dx * rate, 0, 1, 0));
    camera.pose = mat_multiply(mat_translation(0, 0, -d), mat_multiply(turn, mat_multiply(mat_translation(0, 0, d), camera.pose)));
}

// A right drag of (dx, dy) pixels in an image `height` tall: the orbit's
// centre follows the pointer.
export function pan(camera, dx, dy, height) {
    const per_pixel = 2 * camera.distance * Math.tan(FIELD_OF_VIEW / 2 * Math.PI / 180) / height;
    camera.pose = mat_multiply(mat_translation(dx * per_pixel, -dy * per_pixel, 0), camera.pose);
}

// The wheel: the eye comes nearer the orbit's centre by `factor` (below 1) or goes away.
export function zoom(camera, factor) {
    const d = Math.min(MAX_DISTANCE, Math.max(MIN_DISTANCE, camera.distance * factor));
    camera.pose = mat_multiply(mat_translation(0, 0, camera.distance - d), camera.pose);
    camera.distance = d;
}

// Moves the eye by its velocity for `redraws` of the viewer's redraws (eye_translate).
export function fly(camera, redraws) {
    const v = camera.velocity;
    camera.pose = mat_multiply(mat_translation(v[0] * redraws, v[1] * redraws, v[2] * redraws), camera.pose);
}

// Turns the eye by `degrees` about its own vertical axis (the viewer's e and q).
export function turn(camera, degrees) {
    camera.pose = mat_multiply(mat_rotation(degrees, 0, 1, 0), camera.pose);
}

export function flying(camera) {
    return camera.velocity[0] !== 0 || camera.velocity[1] !== 0 || camera.velocity[2] !== 0;
}

// The ray through pixel (px, py) of an image `width` by `height` (from the
// top left), in simulation units: {from, toward}, `toward` not of unit length.
export function pixel_ray(camera, px, py, width, height) {
    const p = perspective(width / height);
    const nx = (px + 0.5) / width * 2 - 1, ny = 1 - (py + 0.5) / height * 2;
    const eye_dir = [nx / p[0], ny / p[5], -1];
    const inv = mat_invert_rigid(camera.pose), s = camera.scale;
    const from = [inv[12] / s + camera.origin[0], inv[13] / s + camera.origin[1], inv[14] / s + camera.origin[2]];
    const toward = [0, 1, 2].map(i => inv[i] * eye_dir[0] + inv[4 + i] * eye_dir[1] + inv[8 + i] * eye_dir[2]);
    return {from, toward};
}
