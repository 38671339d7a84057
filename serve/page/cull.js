// Which cells a picture can show: those that no nearer cell hides whole.
// Under a CPU's WebGL (SwiftShader) the time of a draw is its fragments,
// and a cluster's inner cells, hidden behind its outer ones, make most of
// them; the depth each fragment writes keeps the GL from testing depth
// before it shades. Leaving out, before the draw, the cells that surely
// fail the depth test everywhere changes no pixel and spares those fragments.
//
// The test, on tiles of TILE by TILE pixels: a cell's square inscribed in
// its cross-section through its centre, facing the eye, lies inside the
// sphere, so along any ray through it the sphere's near surface is nearer
// than the centre's depth. A tile wholly inside such a square is thus
// covered by a surface no farther than that depth. A cell whose nearest
// point is farther than that depth on every tile its outline touches is
// hidden there whole. Plain arithmetic on the frame's arrays; no GL.
//
// Measured under SwiftShader, 1024x768, a ball of cells filling the view:
// 10^5 cells drew in 75 ms with the test (25 ms of it the test, a fifth of
// the cells kept) against 178 ms without; 10^6 in 229 ms (130 ms the test)
// against 875 ms. A GPU shades those fragments faster than the test runs,
// so the page tests only where the GL draws on the CPU.

import {NEAR_PLANE, FAR_PLANE} from './look.js';

const TILE = 2;          // pixels a side: 10^5 cells in 1024x768 cost 25 ms and keep a fifth of them; 4 keeps half, 1 costs twice as much
const SLACK = 0.5;       // pixels: each outline taken this much larger, each square this much smaller
const CLOSE = 1 - 1e-5;  // a cell is hidden only behind a surface nearer by more than float rounding
export const MOST_CULLED = 2e6;   // more cells than this are all drawn, so that a redraw never waits long on the test

// Room for the test's tiles and the list it makes, kept from one picture to the next.
export function cull_room() {
    return {tiles: new Float32Array(0), list: new Uint32Array(0)};
}

// The cells of the frame (`xyz`, `radius`, `count`) that may show through
// `camera` in a picture `width` by `height` whose projection is `p`: the
// element indices that draw them (six a cell, as the drawing counts its
// vertices), in the cells' order, and how many. `room` holds the result.
export function visible_cells(room, xyz, radius, count, camera, p, width, height) {
    const across = Math.ceil(width / TILE), up = Math.ceil(height / TILE);
    if (room.tiles.length < across * up)
        room.tiles = new Float32Array(across * up);
    if (room.list.length < 6 * count)
        room.list = new Uint32Array(6 * count);
    const tiles = room.tiles, list = room.list;
    tiles.fill(Infinity, 0, across * up);
    const m = camera.pose, s = camera.scale, [ox, oy, oz] = camera.origin;
    const sx = p[0] * width / 2, sy = p[5] * height / 2, half_w = width / 2, half_h = height / 2;
    // Window x of a slope x / -z, and window y.
    const wx = t => (t * sx + half_w), wy = t => (t * sy + half_h);

    // First the squares: each tile keeps the nearest depth that surely covers it.
    for (let i = 0, j = 0; i < count; i++, j += 3) {
        const x = s * (xyz[j] - ox), y = s * (xyz[j + 1] - oy), z = s * (xyz[j + 2] - oz);
        const cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const d = -(m[2] * x + m[6] * y + m[10] * z + m[14]), r = s * Math.abs(radius[i]);
        // A cell cut by the near or the far plane shows nothing where it is cut: it hides nothing for sure.
        if (!(r > 0) || d - r < NEAR_PLANE || d + r > FAR_PLANE)
            continue;
        const h = r * Math.SQRT1_2;
        const x0 = wx((cx - h) / d) + SLACK, x1 = wx((cx + h) / d) - SLACK;
        const y0 = wy((cy - h) / d) + SLACK, y1 = wy((cy + h) / d) - SLACK;
        // The tiles whose every pixel centre lies in the square.
        const tx0 = Math.max(0, Math.ceil((x0 - 0.5) / TILE)), tx1 = Math.min(across, Math.floor((x1 + 0.5) / TILE));
        const ty0 = Math.max(0, Math.ceil((y0 - 0.5) / TILE)), ty1 = Math.min(up, Math.floor((y1 + 0.5) / TILE));
        for (let ty = ty0; ty < ty1; ty++)
            for (let tx = tx0, k = ty * across + tx0; tx < tx1; tx++, k++)
                if (d < tiles[k])
                    tiles[k] = d;
    }

    // Then each cell against the tiles its outline touches.
    let n = 0;
    for (let i = 0, j = 0; i < count; i++, j += 3) {
        const x = s * (xyz[j] - ox), y = s * (xyz[j + 1] - oy), z = s * (xyz[j + 2] - oz);
        const cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const d = -(m[2] * x + m[6] * y + m[10] * z + m[14]), r = s * Math.abs(radius[i]);
        // What the drawing leaves out anyway.
        if (!(r > 0) || d <= r || d + r < NEAR_PLANE)
            continue;
        const q = d * d - r * r;
        const kx = r * Math.sqrt(cx * cx + q), ky = r * Math.sqrt(cy * cy + q);
        const x0 = wx((cx * d - kx) / q) - SLACK, x1 = wx((cx * d + kx) / q) + SLACK;
        const y0 = wy((cy * d - ky) / q) - SLACK, y1 = wy((cy * d + ky) / q) + SLACK;
        const tx0 = Math.max(0, Math.floor(x0 / TILE)), tx1 = Math.min(across - 1, Math.floor(x1 / TILE));
        const ty0 = Math.max(0, Math.floor(y0 / TILE)), ty1 = Math.min(up - 1, Math.floor(y1 / TILE));
        // Wholly off the picture.
        if (tx0 > tx1 || ty0 > ty1)
            continue;
        const nearest = d - r;
        let hidden = true;
        for (let ty = ty0; ty <= ty1 && hidden; ty++)
            for (let tx = tx0, k = ty * across + tx0; tx <= tx1; tx++, k++)
                if (!(tiles[k] < nearest * CLOSE)) {
                    hidden = false;
                    break;
                }
        if (hidden)
            continue;
        const v = 6 * i;
        list[n] = v, list[n + 1] = v + 1, list[n + 2] = v + 2, list[n + 3] = v + 3, list[n + 4] = v + 4, list[n + 5] = v + 5;
        n += 6;
    }
    return n;
}
