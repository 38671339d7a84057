// The server's API (version 1), as the page calls it: same-origin fetches,
// which carry the token's cookie that the server set with the page.

export const API = '/api/v1';

// A failed request, with the server's own words when it gave some.
export class ApiError extends Error {
    constructor(status, message) {
        super(message);
        this.status = status;
    }
}

async function answer(path, signal) {
    const r = await fetch(API + path, {signal, credentials: 'same-origin', cache: 'no-store'});
    if (!r.ok) {
        let why = `${r.status} ${r.statusText}`;
        try {
            why = (await r.json()).error || why;
        } catch (e) {
            // Not JSON: the status says it.
        }
        throw new ApiError(r.status, why);
    }
    return r;
}

// The JSON at `path` (under /api/v1).
export async function get_json(path, signal) {
    return (await answer(path, signal)).json();
}

// The bytes at `path`, as an ArrayBuffer.
export async function get_bytes(path, signal) {
    return (await answer(path, signal)).arrayBuffer();
}

// A frame's three arrays, fetched side by side: {xyz, radius, rgb} typed
// arrays straight over the bytes (little-endian, as every browser's own
// order is), checked against the frame's cell count.
export async function get_cells(position, cells, signal) {
    const [xyz, radius, rgb] = await Promise.all(['xyz', 'radius', 'rgb'].map(
        what => get_bytes(`/frames/${position}/${what}`, signal)));
    const f = {xyz: new Float32Array(xyz), radius: new Float32Array(radius), rgb: new Int32Array(rgb)};
    if (f.xyz.length !== 3 * cells || f.radius.length !== cells || f.rgb.length !== 3 * cells)
        throw new ApiError(0, `frame ${position} came with the wrong number of cells`);
    return f;
}
