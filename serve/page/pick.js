// Which cell a click lands on: the ray through the pixel against every
// cell's sphere, in the frame's own arrays, the nearest hit ahead of the eye.

// The index (from 0) of the nearest cell that the ray {from, toward} meets
// at least `least` along it (simulation units), or -1.
export function pick_cell(ray, xyz, radius, count, least) {
    const [ox, oy, oz] = ray.from;
    const len = Math.hypot(...ray.toward);
    const dx = ray.toward[0] / len, dy = ray.toward[1] / len, dz = ray.toward[2] / len;
    let best = -1, best_t = Infinity;
    for (let i = 0, j = 0; i < count; i++, j += 3) {
        const cx = xyz[j] - ox, cy = xyz[j + 1] - oy, cz = xyz[j + 2] - oz;
        const along = cx * dx + cy * dy + cz * dz;
        const r = Math.abs(radius[i]);
        const ax = cx - dx * along, ay = cy - dy * along, az = cz - dz * along;
        const h = r * r - (ax * ax + ay * ay + az * az);
        if (h < 0)
            continue;
        // The near side's hit, as the page draws it: a sphere cut by the near plane shows nothing there.
        const t = along - Math.sqrt(h);
        if (t >= least && t < best_t) {
            best_t = t;
            best = i;
        }
    }
    return best;
}
