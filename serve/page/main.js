// The page: the run's frames on a canvas, the time controls, the camera's
// mouse and keys, the pick, the problems and the hooks that tests read.
//
// Hooks (stable): document.body.dataset.frame is the position of the frame
// on the canvas, dataset.state is "drawn" once its pixels are on the canvas
// (after a pixel read, which waits for the GPU), "loading" while another
// frame is on its way and "too-large" when the frame asked for is beyond
// what the page draws; dataset.run is the run's number.

import {API, ApiError, get_json, get_cells} from './api.js';
import {open_drawing, begin_upload, upload_rows, end_upload, rows_of, clear_cells, mark_cell, draw_cells,
        wait_for_pixels} from './draw.js';
import {start_camera, fit_camera, bounding_sphere, sphere_in_view, orbit, pan, zoom, fly, turn, flying,
        pixel_ray, perspective} from './camera.js';
import {pick_cell} from './pick.js';
import {cull_room, visible_cells, MOST_CULLED} from './cull.js';
import {NEAR_PLANE, SPEED_STEP, TURN_STEP, DRAG_RATE, REDRAWS_PER_SECOND} from './look.js';

const PLAY_GAP_MS = 100;          // least time between frames while playing
const CLICK_SLOP = 4;             // pixels a press may move and still be a click
const WHEEL_RATE = 0.002;         // zoom per pixel of wheel
const MOST_PROBLEMS = 1000;       // lines the problems panel keeps, the latest
const MOST_CATCH_UP = 10;         // redraws' worth of flight one redraw may make up
const EVENTS_RETRY_MS = 3000;     // wait before listening again to a stream the server refused
const UPLOAD_CELLS = 1 << 20;     // cells uploaded in one task: a larger frame goes up over several, the tab alive

const $ = id => document.getElementById(id);
const body = document.body;

// Everything the page keeps.
const page = {
    drawing: null,                // draw.js's state
    camera: start_camera(),
    touched: false,               // the camera was moved by hand since the last fit
    most_cells: 0,                // the largest frame the page fetches
    run: 0,                       // the run's number, from 1
    frames: 0,                    // the newest whole frame's position
    refused: new Set(),           // positions the server refused in this run
    following: true,
    playing: false,
    shown: null,                  // the frame on the canvas: {position, number, cells, xyz, radius}, or null
    big: null,                    // the frame too large to draw that was asked for last, or null
    want: 0,                      // the position asked for
    heading: -1,                  // the way the user went last through the frames, +1 or -1
    loading: null,                // the load under way: {position, controller}
    restarted: false,             // a new run began and none of its frames is shown yet
    redraw_asked: false,
    uploading: false,             // the textures are being filled: no redraw until they are whole
    last_flight: 0,               // time of the latest flight step, ms
    play_timer: 0,
    run_sync: null,               // a pending look at /run
    cull: cull_room(),
    culling: new URL(location.href).searchParams.get('cull') !== 'no',   // ?cull=no draws every cell (cull.js), for comparison
};

// ---- what the page says

function say(text, kind) {
    const n = $('notice');
    n.textContent = text;
    n.dataset.kind = kind || '';
    n.hidden = !text;
}

// Clears the notice if it is of `kind`.
function unsay(kind) {
    if ($('notice').dataset.kind === kind)
        say('', '');
}

function tell_frame() {
    const f = page.big || page.shown;
    let text = page.frames ? 'no frame drawn yet' : 'no whole frame yet';
    if (f)
        text = `frame ${f.position} (number ${f.number}), ${f.cells.toLocaleString('en')} cell${f.cells === 1 ? '' : 's'}` +
               (f === page.big ? ', too many to draw here' : '');
    if (page.loading && (!f || page.loading.position !== f.position))
        text += ` \u2014 loading frame ${page.loading.position}`;
    $('frame-info').textContent = text;
}

function tell_slider() {
    const s = $('frame-slider');
    s.max = Math.max(1, page.frames);
    s.disabled = page.frames < 1;
    const at = page.want || (page.shown ? page.shown.position : 0);
    if (at)
        s.value = at;
    s.setAttribute('aria-valuetext', at ? `frame ${at} of ${page.frames}` : 'no frames');
}

function tell_buttons() {
    $('follow').setAttribute('aria-pressed', String(page.following));
    $('play').setAttribute('aria-pressed', String(page.playing));
    $('play').textContent = page.playing ? 'pause' : 'play';
}

function set_state(state) {
    body.dataset.state = state;
}

// ---- drawing

function fit_canvas() {
    const c = $('view'), ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(c.clientWidth * ratio)), h = Math.max(1, Math.round(c.clientHeight * ratio));
    if (c.width !== w || c.height !== h) {
        c.width = w;
        c.height = h;
    }
}

function aspect() {
    const c = $('view');
    return c.width / c.height;
}

function redraw_now() {
    if (!page.drawing)
        return;
    fit_canvas();
    const f = page.shown, d = page.drawing, c = $('view');
    if (page.culling && d.software && f && f.cells === d.count && f.cells <= MOST_CULLED) {
        const shown = visible_cells(page.cull, f.xyz, f.radius, f.cells, page.camera, perspective(c.width / c.height),
                                    c.width, c.height);
        draw_cells(d, page.camera, page.cull.list, shown);
    } else {
        draw_cells(d, page.camera);
    }
}

// A redraw at the next animation frame; flight goes on from there while the camera has a velocity.
function ask_redraw() {
    if (page.redraw_asked)
        return;
    page.redraw_asked = true;
    requestAnimationFrame(now => {
        page.redraw_asked = false;
        if (page.uploading) {
            ask_redraw();
            return;
        }
        if (flying(page.camera)) {
            const gap = page.last_flight ? now - page.last_flight : 1000 / REDRAWS_PER_SECOND;
            fly(page.camera, Math.min(MOST_CATCH_UP, gap * REDRAWS_PER_SECOND / 1000));
            page.last_flight = now;
            ask_redraw();
        } else {
            page.last_flight = 0;
        }
        redraw_now();
    });
}

// Before a new frame's first picture: the camera fits it when no hand has moved it and some cell would be out of view.
function frame_view(f) {
    if (page.touched)
        return;
    const sphere = bounding_sphere(f.xyz, f.radius, f.cells);
    if (f.cells > 0 && !sphere_in_view(page.camera, sphere, aspect()))
        page.camera = fit_camera(page.camera, sphere, aspect());
}

function fit() {
    page.camera.velocity = [0, 0, 0];
    const f = page.shown;
    if (f)
        page.camera = fit_camera(page.camera, bounding_sphere(f.xyz, f.radius, f.cells), aspect());
    page.touched = false;
    ask_redraw();
}

// ---- loading frames

// The nearest position to `p` that is neither refused nor past the newest,
// going in `step`'s direction (+1 or -1); 0 when there is none that way.
function allowed(p, step) {
    for (; p >= 1 && p <= page.frames; p += step)
        if (!page.refused.has(p))
            return p;
    return 0;
}

// Asks for the frame at `position`. A load under way is cut short when
// `now` (the user asked), and otherwise finishes first, so that following a
// fast run still draws frames.
function ask_frame(position, now) {
    if (!position || !page.drawing)
        return;
    page.want = position;
    tell_slider();
    if (page.loading) {
        // Once its cells are here, a frame goes on the canvas whatever is asked meanwhile.
        if (page.loading.position === position || !now || page.loading.committed)
            return;
        page.loading.controller.abort();
        page.loading = null;
    }
    if (page.shown && page.shown.position === position && page.shown.run === page.run && !page.big &&
        body.dataset.state === 'drawn')
        return;
    load(position);
}

async function load(position) {
    const me = {position, controller: new AbortController(), committed: false};
    page.loading = me;
    set_state('loading');
    tell_frame();
    const signal = me.controller.signal;
    try {
        const head = await get_json(`/frames/${position}`, signal);
        if (head.cells > page.most_cells) {
            if (page.loading !== me)
                return;
            too_large(head);
        } else {
            const cells = await get_cells(position, head.cells, signal);
            if (page.loading !== me)
                return;
            me.committed = true;
            await put_on_canvas({position, number: head.number, cells: head.cells, run: head.run,
                                 xyz: cells.xyz, radius: cells.radius}, cells.rgb, me);
        }
    } catch (e) {
        if (page.loading !== me || e.name === 'AbortError')
            return;
        failed(position, e);
    } finally {
        if (page.loading === me) {
            page.loading = null;
            tell_frame();
            after_load(position);
        }
    }
}

// The next task, after the browser has handled what came meanwhile.
function next_task() {
    return new Promise(done => setTimeout(done, 0));
}

async function put_on_canvas(f, rgb, me) {
    const d = page.drawing, rows = begin_upload(d, f.cells), step = Math.max(1, rows_of(d, UPLOAD_CELLS));
    page.uploading = true;
    try {
        for (let first = 0; first < rows; first += step) {
            if (first > 0)
                await next_task();
            upload_rows(d, f.xyz, f.radius, rgb, f.cells, first, Math.min(step, rows - first));
        }
    } finally {
        page.uploading = false;
    }
    end_upload(d, f.cells);
    // A restart meanwhile leaves the frame of the old run off the canvas.
    if (page.loading !== me)
        return;
    page.shown = f;
    page.big = null;
    page.restarted = false;
    unsay('too-large');
    unsay('error');
    frame_view(f);
    redraw_now();
    wait_for_pixels(page.drawing);
    body.dataset.frame = String(f.position);
    set_state('drawn');
    tell_frame();
}

function too_large(head) {
    page.big = head;
    page.shown = null;
    clear_cells(page.drawing);
    redraw_now();
    wait_for_pixels(page.drawing);
    say(`frame ${head.position} has ${head.cells.toLocaleString('en')} cells, more than this page draws ` +
        `(${page.most_cells.toLocaleString('en')}): it was not fetched`, 'too-large');
    body.dataset.frame = String(head.position);
    set_state('too-large');
}

function failed(position, e) {
    if (e instanceof ApiError && e.status === 404 && /refused/.test(e.message)) {
        // A refused frame is passed over, on the way the user was going.
        page.refused.add(position);
        page.want = allowed(position, page.heading) || allowed(position, -page.heading);
    } else {
        if (e instanceof ApiError && e.status === 401)
            say('the server wants its token: open the address borvex-serve printed, with its ?token= part', 'error');
        else
            say(`frame ${position}: ${e.message}`, 'error');
        page.want = page.shown ? page.shown.position : 0;
    }
    tell_slider();
    set_state(page.shown && String(page.shown.position) === body.dataset.frame ? 'drawn' : 'loading');
}

function after_load(position) {
    if (page.want && page.want !== position && !page.loading) {
        ask_frame(page.want, false);
        return;
    }
    if (page.following && page.frames > position) {
        ask_frame(allowed(page.frames, -1), false);
        return;
    }
    if (page.playing)
        page.play_timer = setTimeout(play_step, PLAY_GAP_MS);
}

// ---- time

function current() {
    return page.want || (page.shown ? page.shown.position : 0);
}

function step(by) {
    page.heading = by;
    const p = allowed(current() + by, by) || current();
    if (!p)
        return;
    set_following(p === page.frames && page.following);
    ask_frame(p, true);
}

function newest() {
    set_playing(false);
    set_following(true);
    ask_frame(allowed(page.frames, -1), true);
}

function set_following(on) {
    page.following = on;
    if (on && page.playing)
        set_playing(false);
    tell_buttons();
}

function set_playing(on) {
    page.playing = on;
    clearTimeout(page.play_timer);
    if (on) {
        page.following = false;
        // Playing from the newest frame starts again from the first.
        if (current() >= page.frames)
            ask_frame(allowed(1, 1), true);
        else if (!page.loading)
            page.play_timer = setTimeout(play_step, PLAY_GAP_MS);
    }
    tell_buttons();
}

function play_step() {
    if (!page.playing)
        return;
    const p = allowed(current() + 1, 1);
    if (!p) {
        set_playing(false);
        return;
    }
    ask_frame(p, true);
}

// ---- the run: its start, its events

// Takes in the run's state: `asked`, the answer of a GET of /run already
// on its way, or a new one.
async function sync_run(asked) {
    const info = await (asked || get_json('/run'));
    const restart = page.run !== 0 && info.run !== page.run;
    if (restart)
        new_run(info.run);
    page.run = info.run;
    body.dataset.run = String(info.run);
    page.refused = new Set(info.refused || []);
    const grew = info.frames > page.frames;
    page.frames = Math.max(page.frames, info.frames);
    tell_slider();
    if (page.frames > 0 && (grew || restart) && (page.following || !page.shown && !page.big))
        ask_frame(allowed(page.frames, -1), false);
}

// A look at /run soon, once for a burst of events.
function sync_soon() {
    if (page.run_sync)
        return;
    page.run_sync = setTimeout(() => {
        page.run_sync = null;
        sync_run().catch(failed_run);
    }, 200);
}

function new_run(run) {
    page.run = run;
    body.dataset.run = String(run);
    page.frames = 0;
    page.refused = new Set();
    page.restarted = true;
    page.want = 0;
    if (page.loading) {
        page.loading.controller.abort();
        page.loading = null;
    }
    say(`run ${run} began`, 'restart');
    // The canvas keeps the last run's picture until the new run's first frame replaces it.
    set_state('loading');
    tell_slider();
    tell_frame();
}

function on_frame(f) {
    if (f.run !== page.run) {
        sync_soon();
        return;
    }
    if (f.position <= page.frames)
        return;
    // Positions passed over between two whole frames were refused.
    for (let p = page.frames + 1; p < f.position; p++)
        page.refused.add(p);
    page.frames = f.position;
    tell_slider();
    if (page.following || page.restarted || (!page.shown && !page.big))
        ask_frame(f.position, false);
}

function add_problem(line) {
    const list = $('problems');
    const item = document.createElement('li');
    item.textContent = line;
    list.append(item);
    while (list.childElementCount > MOST_PROBLEMS)
        list.firstElementChild.remove();
    $('problems-panel').hidden = false;
    // The newest lines in sight: the panel cannot be scrolled by hand.
    $('problems-panel').scrollTop = $('problems-panel').scrollHeight;
    $('problem-count').textContent = String(Number($('problem-count').textContent) + 1);
}

function listen() {
    const events = new EventSource(API + '/events');
    let opened = false;
    events.addEventListener('open', () => {
        // After a dropped stream, what happened meanwhile is read again.
        if (opened)
            sync_soon();
        opened = true;
    });
    events.addEventListener('frame', m => on_frame(JSON.parse(m.data)));
    events.addEventListener('restart', m => {
        const r = JSON.parse(m.data).run;
        if (r !== page.run)
            new_run(r);
    });
    events.addEventListener('problem', m => {
        add_problem(JSON.parse(m.data).line);
        sync_soon();
    });
    // The browser tries again by itself after a dropped stream, but not after
    // a refusal (a server started again has a new token): the page then
    // tries again now and then, and the run's look says what is wrong.
    events.addEventListener('error', () => {
        if (events.readyState !== EventSource.CLOSED)
            return;
        say('the server\'s events stopped: trying again', 'error');
        setTimeout(() => {
            sync_run().then(() => unsay('error'), e => failed_run(e));
            listen();
        }, EVENTS_RETRY_MS);
    });
}

function failed_run(e) {
    if (e instanceof ApiError && e.status === 401)
        say('the server wants its token: open the address borvex-serve printed, with its ?token= part', 'error');
    else
        say(`the server: ${e.message}`, 'error');
}

// ---- looking closer

async function pick_at(px, py) {
    const f = page.shown, c = $('view');
    if (!f)
        return;
    const ray = pixel_ray(page.camera, px, py, c.width, c.height);
    const i = pick_cell(ray, f.xyz, f.radius, f.cells, NEAR_PLANE / page.camera.scale);
    const out = $('pick');
    out.hidden = false;
    mark_cell(page.drawing, i);
    ask_redraw();
    if (i < 0) {
        out.textContent = 'no cell there';
        delete out.dataset.cell;
        return;
    }
    try {
        const v = await get_json(`/frames/${f.position}/cells/${i + 1}`);
        out.dataset.cell = String(i + 1);
        out.dataset.frame = String(f.position);
        out.textContent = `frame ${f.position}, cell ${i + 1}\n` +
            `x ${v.x}  y ${v.y}  z ${v.z}\nradius ${v.radius}\n` +
            `red ${v.red}  green ${v.green}  blue ${v.blue}\nline ${v.line}, column ${v.column}`;
    } catch (e) {
        out.textContent = `cell ${i + 1}: ${e.message}`;
    }
}

function screenshot() {
    // Drawn again and read in the same task, whatever the browser did with the canvas since.
    redraw_now();
    const position = page.shown ? page.shown.position : (page.big ? page.big.position : 0);
    $('view').toBlob(blob => {
        if (!blob)
            return;
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = `borvex-frame-${position}.png`;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
}

// ---- the mouse and the keys

function pointer_controls() {
    const c = $('view');
    let drag = null;
    c.addEventListener('contextmenu', e => e.preventDefault());
    c.addEventListener('pointerdown', e => {
        drag = {button: e.button, x: e.clientX, y: e.clientY, start_x: e.clientX, start_y: e.clientY, moved: false};
        e.preventDefault();
        try {
            c.setPointerCapture(e.pointerId);
        } catch (error) {
            // A pointer the browser does not know (a synthetic event) drags without the capture.
        }
    });
    c.addEventListener('pointermove', e => {
        if (!drag)
            return;
        const ratio = window.devicePixelRatio || 1;
        const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
        drag.x = e.clientX;
        drag.y = e.clientY;
        if (Math.hypot(e.clientX - drag.start_x, e.clientY - drag.start_y) > CLICK_SLOP)
            drag.moved = true;
        if (!drag.moved)
            return;
        if (drag.button === 0)
            orbit(page.camera, dx, dy, DRAG_RATE);
        else
            pan(page.camera, dx * ratio, dy * ratio, c.height);
        page.touched = true;
        ask_redraw();
    });
    const end = e => {
        if (!drag)
            return;
        const ratio = window.devicePixelRatio || 1, box = c.getBoundingClientRect();
        if (!drag.moved && drag.button === 0 && e.type === 'pointerup')
            pick_at((e.clientX - box.left) * ratio, (e.clientY - box.top) * ratio);
        drag = null;
    };
    c.addEventListener('pointerup', end);
    c.addEventListener('pointercancel', end);
    c.addEventListener('wheel', e => {
        e.preventDefault();
        const pixels = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? c.clientHeight : 1);
        zoom(page.camera, Math.exp(pixels * WHEEL_RATE));
        page.touched = true;
        ask_redraw();
    }, {passive: false});
}

// The viewer's camera keys: case-sensitive, velocities in scene units per redraw.
const FLY_KEYS = {
    w: [2, +SPEED_STEP, true], s: [2, -SPEED_STEP, true], a: [0, +SPEED_STEP, true], d: [0, -SPEED_STEP, true],
    ArrowUp: [2, +SPEED_STEP, false], ArrowDown: [2, -SPEED_STEP, false],
};

function on_key(e) {
    if (e.ctrlKey || e.metaKey || e.altKey)
        return;
    const k = e.key;
    if (k === 'Home' || k === 'ArrowRight')
        step(+1);
    else if (k === 'ArrowLeft')
        step(-1);
    else if (k === 'End')
        newest();
    else if (k === ' ')
        set_playing(!page.playing);
    else if (k === 'e' || k === 'q') {
        turn(page.camera, k === 'e' ? TURN_STEP : -TURN_STEP);
        page.touched = true;
        ask_redraw();
    } else if (k in FLY_KEYS) {
        const [axis, amount, add] = FLY_KEYS[k];
        const v = page.camera.velocity;
        v[axis] = add ? v[axis] + amount : amount;
        // Presses that undo each other stop exactly.
        if (Math.abs(v[axis]) < 1e-6)
            v[axis] = 0;
        page.touched = true;
        ask_redraw();
    } else if (k === 'Escape') {
        page.camera.velocity = [0, 0, 0];
    } else {
        return;
    }
    e.preventDefault();
}

// ---- start

function controls() {
    pointer_controls();
    document.addEventListener('keydown', on_key);
    // Each move of the slider while it is dragged, and where it is let go.
    const slide = e => {
        const value = Number(e.target.value), from = current();
        if (value === from)
            return;
        page.heading = value >= from ? 1 : -1;
        const p = allowed(value, page.heading) || allowed(value, -page.heading);
        set_playing(false);
        set_following(false);
        ask_frame(p, true);
    };
    $('frame-slider').addEventListener('input', slide);
    $('frame-slider').addEventListener('change', slide);
    $('fit').addEventListener('click', fit);
    $('follow').addEventListener('click', () => {
        if (page.following)
            set_following(false);
        else
            newest();
    });
    $('play').addEventListener('click', () => set_playing(!page.playing));
    $('screenshot').addEventListener('click', screenshot);
    // A button keeps no focus, so that space and the arrows stay the page's.
    for (const b of document.querySelectorAll('button'))
        b.addEventListener('pointerup', () => b.blur());
    new ResizeObserver(() => ask_redraw()).observe($('view'));
}

// The token came in the address: the server has set its cookie with the
// page, so the address bar need not keep it.
function drop_token() {
    const url = new URL(location.href);
    if (!url.searchParams.has('token'))
        return;
    url.searchParams.delete('token');
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
}

async function start() {
    const url = new URL(location.href);
    drop_token();
    set_state('loading');
    body.dataset.run = '0';
    tell_buttons();
    tell_frame();
    // The run's state is asked for first, so that it comes while the GL sets up.
    listen();
    const run = get_json('/run'), problems = get_json('/problems');
    run.catch(() => {});
    problems.catch(() => {});
    try {
        page.drawing = open_drawing($('view'));
    } catch (e) {
        say(`WebGL2 refused the page: ${e.message}`, 'error');
        return;
    }
    if (!page.drawing) {
        say('this browser has no WebGL2, which the page draws with', 'error');
        return;
    }
    $('view').addEventListener('webglcontextlost', e => {
        e.preventDefault();
        say('the browser took the GPU away from the page: reload it', 'error');
    });
    // ?max-cells=N lowers the page's limit, for a small GPU (and for trials).
    const asked = Number(url.searchParams.get('max-cells'));
    page.most_cells = asked > 0 ? Math.min(asked, page.drawing.most_cells) : page.drawing.most_cells;
    controls();
    fit_canvas();
    redraw_now();
    try {
        await sync_run(run);
        for (const line of (await problems).problems || [])
            add_problem(line);
    } catch (e) {
        failed_run(e);
    }
}

start();
