#!/usr/bin/python3
"""borvex-serve's page against 3Dmol.js in one headless Chromium (SwiftShader).

Both pages show the same frame (the same positions, radii and colours: the
3Dmol.js page is given the very bytes borvex-serve answered) at the same
canvas size. For each, in turn, in a fresh browser with a fresh profile:

- shown_s: from the navigation until a screenshot shows the picture. The
  screenshots are taken one after another, as fast as the browser gives
  them; the picture is there at the first screenshot whose lit pixels are at
  least 98% of the settled picture's, and, for our page, with
  document.body.dataset.state == "drawn" read at that screenshot;
- redraws_per_s while orbiting: a left-button drag from the canvas's centre,
  sent as the browser's own input (the DevTools protocol's
  Input.dispatchMouseEvent) every few milliseconds for a few seconds, and
  counted in the page: an animation frame in which any WebGL draw call was
  made counts as one redraw shown; renders (clears of the canvas's own
  framebuffer) are counted beside it.

For each, too, the browser's memory once the picture is shown: the sum of
every Chromium process's PSS and RSS (/proc/PID/smaps_rollup), and
performance.measureUserAgentSpecificMemory() where the page may call it.
Then, for the scale figure, our page alone on a frame of 10^6 cells: the
same time until shown, its memory and its redraws while orbiting.

Chromium is driven by python3-selenium and /usr/bin/chromedriver, headless,
WebGL2 through SwiftShader. borvex-serve listens on --port (default 18910)
and the static server for the 3Dmol.js page on the port after it.
"""
import argparse
import base64
import functools
import http.server
import io
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import numpy
from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import WebDriverException

HERE = os.path.dirname(os.path.abspath(__file__))
LIT = 12            # a pixel brighter than this in any channel is not the (black) background
SHOWN_SHARE = 0.98  # of the settled picture's lit pixels: the picture is there
SETTLED = 3         # screenshots in a row within 1% of each other: the picture has settled

# Counts WebGL draw calls, renders and animation frames in the page, before any of its own scripts run.
COUNTERS = r"""
(() => {
  const b = window.__bench = {draws: 0, renders: 0, frames: 0, ticks: 0, drew: false, t0: performance.now(),
                              first_draw: -1, drawn_at: -1};
  for (const C of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!C) continue;
    for (const name of ["drawArrays", "drawElements", "drawArraysInstanced", "drawElementsInstanced",
                        "drawRangeElements"]) {
      const f = C.prototype[name];
      if (!f) continue;
      C.prototype[name] = function () {
        b.draws++; b.drew = true; b.gl = this;
        if (b.first_draw < 0) b.first_draw = performance.now();
        return f.apply(this, arguments);
      };
    }
    const clear = C.prototype.clear;
    C.prototype.clear = function (bits) {
      if ((bits & this.COLOR_BUFFER_BIT) && this.getParameter(this.FRAMEBUFFER_BINDING) === null) b.renders++;
      return clear.call(this, bits);
    };
  }
  const tick = () => {
    b.ticks++;
    if (b.drew) { b.frames++; b.drew = false; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  new MutationObserver(() => {
    if (document.body.dataset.state === "drawn" && b.drawn_at < 0) b.drawn_at = performance.now();
  }).observe(document, {subtree: true, attributes: true, attributeFilter: ["data-state"]});
})();
"""


def write_dump(path, cells, seed=28):
    """One frame of `cells` touching cells of radius 0.5 filling a ball, colour components 0 or 1."""
    rng = numpy.random.default_rng(seed)
    ball = 0.5 * (cells / 0.6) ** (1 / 3)
    points = numpy.empty((0, 3))
    while len(points) < cells:
        p = rng.uniform(-1, 1, (2 * cells, 3))
        points = numpy.concatenate([points, p[(p * p).sum(axis=1) <= 1]])
    points = ball * points[:cells]
    colour = rng.integers(0, 2, (cells, 3))
    with open(path, "w") as f:
        f.write("0 %d\n" % cells)
        rows = numpy.column_stack([points, numpy.full(cells, 0.5)])
        text = "\n".join("%.4f %.4f %.4f %.2f %d %d %d" % (x, y, z, r, a, b, c)
                         for (x, y, z, r), (a, b, c) in zip(rows.tolist(), colour.tolist()))
        f.write(text + "\n")


class Serve:
    """borvex-serve on one dump, on our own port."""

    def __init__(self, program, dump, port):
        self.process = subprocess.Popen([program, "--port", str(port), dump], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.stop()
            raise RuntimeError("borvex-serve printed no address: %r" % self.url)
        self.token = self.url.split("?token=")[1] if "?token=" in self.url else ""
        self.base = self.url.split("/?")[0]

    def get(self, path):
        request = urllib.request.Request(self.base + path, headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(request, timeout=120) as answer:
            return answer.read()

    def wait_frames(self, frames=1, seconds=120):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if json.loads(self.get("/api/v1/run"))["frames"] >= frames:
                    return
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.05)
        raise RuntimeError("borvex-serve never had the dump's frame")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


class Static:
    """The 3Dmol.js page, its library and the frame's three answers, from a folder of our own."""

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass  # a line a request would bury the figures

    def __init__(self, folder, port):
        handler = functools.partial(Static.Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/3dmol.html" % port

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def browser(width, height, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.page_load_strategy = "none"  # get() returns at once: the clock runs from the navigation
    for a in ["--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
              "--ignore-gpu-blocklist", "--force-device-scale-factor=1", "--window-size=%d,%d" % (width, height + 200),
              "--user-data-dir=" + profile, "--no-first-run", "--disable-extensions",
              "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]:
        options.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COUNTERS})
    return driver


def lit_pixels(png):
    """Lit pixels in the middle of the picture (the middle 60% each way), clear of any page's bars; and its size."""
    pixels = numpy.asarray(Image.open(io.BytesIO(png)).convert("RGB"))
    h, w = pixels.shape[0], pixels.shape[1]
    middle = pixels[h // 5: h - h // 5, w // 5: w - w // 5]
    return int((middle.max(axis=2) > LIT).sum()), middle.shape[1], middle.shape[0]


def evaluate(driver, expression):
    """An expression's value in the page, through the DevTools protocol, which never waits for a navigation."""
    answer = driver.execute_cdp_cmd("Runtime.evaluate", {"expression": expression, "returnByValue": True})
    return answer.get("result", {}).get("value")


def time_shown(driver, url, ours, timeout):
    """Seconds from the navigation until a screenshot shows the settled picture; the samples taken.

    The navigation and the screenshots go through the DevTools protocol
    (Page.navigate, Page.captureScreenshot): WebDriver's own commands wait
    for a navigation under way, up to seconds, before they answer."""
    samples = []  # (seconds, lit pixels, drawn)
    t0 = time.monotonic()
    driver.execute_cdp_cmd("Page.navigate", {"url": url})
    png = b""
    while time.monotonic() - t0 < timeout:
        try:
            shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
            t = time.monotonic() - t0
            state = evaluate(driver, "document.body ? document.body.dataset.state || '' : ''")
        except WebDriverException:
            continue  # the navigation was under way: nothing to see yet
        png = base64.b64decode(shot["data"])
        lit, width, height = lit_pixels(png)
        samples.append((t, lit, state == "drawn"))
        last = samples[-SETTLED:]
        if (len(last) == SETTLED and last[-1][1] > 0.002 * width * height and (not ours or last[-1][2]) and
                max(s[1] for s in last) <= 1.01 * min(s[1] for s in last)):
            break
    final = samples[-1][1] if samples else 0
    for t, lit, drawn in samples:
        if lit >= SHOWN_SHARE * final and final > 0 and (drawn or not ours):
            return t, samples, final / (width * height), png
    return None, samples, 0.0, png


def page_times(driver):
    return driver.execute_script(
        "const b = window.__bench; const n = performance.getEntriesByType('navigation')[0];"
        " const fetched = performance.getEntriesByType('resource').reduce((m, e) => Math.max(m, e.responseEnd), 0);"
        " return {dom_loaded_ms: n ? n.domContentLoadedEventEnd : -1, fetched_ms: fetched,"
        " first_draw_ms: b.first_draw, drawn_ms: b.drawn_at,"
        " heap_MB: performance.memory ? performance.memory.usedJSHeapSize / 1e6 : -1}")


def orbit(driver, width, height, seconds):
    """A left-button drag from the centre for `seconds`: redraws shown and renders a second."""
    cx, cy = width // 2, height // 2
    cdp = lambda kind, x, y, buttons: driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
        "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons, "clickCount": 1 if kind != "mouseMoved" else 0})
    cdp("mouseMoved", cx, cy, 0)
    cdp("mousePressed", cx, cy, 1)
    driver.execute_script("const b = window.__bench; b.frames = 0; b.renders = 0; b.draws = 0; b.ticks = 0;"
                          " b.drew = false; b.orbit_t0 = performance.now();")
    t0 = time.monotonic()
    moves, step = 0, 0
    while time.monotonic() - t0 < seconds:
        step += 1
        # Back and forth over a third of the canvas's width, 3 pixels a move.
        phase = (step * 3) % (2 * (width // 3))
        dx = phase if phase < width // 3 else 2 * (width // 3) - phase
        cdp("mouseMoved", cx - width // 6 + dx, cy + (step % 7), 1)
        moves += 1
        time.sleep(0.004)
    # The GPU's work still queued when the drag ends: gl.finish() on the page's context, timed.
    counts = driver.execute_script("const b = window.__bench; const ms = performance.now() - b.orbit_t0;"
                                   " const c = {frames: b.frames, renders: b.renders, draws: b.draws, ticks: b.ticks, ms: ms};"
                                   " const t = performance.now(); if (b.gl) b.gl.finish();"
                                   " c.backlog_ms = performance.now() - t; return c;")
    cdp("mouseReleased", cx, cy, 0)
    ms = counts["ms"]
    return {"redraws_per_s": 1e3 * counts["frames"] / ms, "renders_per_s": 1e3 * counts["renders"] / ms,
            "animation_frames_per_s": 1e3 * counts["ticks"] / ms, "moves_per_s": 1e3 * moves / ms,
            "draw_calls_per_render": counts["draws"] / max(1, counts["renders"]), "orbit_s": ms / 1e3,
            "backlog_ms": counts["backlog_ms"]}


def chromium_memory(driver):
    """The sum of PSS and of RSS over every process under chromedriver, in MB."""
    root = driver.service.process.pid
    parent = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parent[int(name)] = int(fields[1])
            except OSError:
                pass
    under = set()
    for pid in parent:
        p = pid
        while p in parent and p != root and p > 1:
            p = parent[p]
        if p == root and pid != root:
            under.add(pid)
    pss = rss = 0
    processes = 0
    for pid in under:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                text = f.read()
        except OSError:
            continue
        processes += 1
        pss += int(re.search(r"^Pss:\s+(\d+)", text, re.M).group(1))
        rss += int(re.search(r"^Rss:\s+(\d+)", text, re.M).group(1))
    return {"pss_MB": pss / 1024, "rss_MB": rss / 1024, "processes": processes}


def measure_memory_api(driver):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "if (!performance.measureUserAgentSpecificMemory) { done('not offered (the page is not cross-origin isolated)'); return; }"
        "performance.measureUserAgentSpecificMemory().then((m) => done(m.bytes / 1e6), (e) => done(String(e)));")


def one_page(name, url, ours, args, work):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    driver = browser(args.width, args.height, profile)
    try:
        driver.get("about:blank")
        shown, samples, coverage, png = time_shown(driver, url, ours, args.timeout)
        result = {"page": name, "shown_s": shown, "screenshots": len(samples),
                  "screenshot_interval_s": statistics.median(
                      [b[0] - a[0] for a, b in zip(samples, samples[1:])]) if len(samples) > 1 else None,
                  "lit_share": coverage}
        result["first_screenshot_s"] = samples[0][0] if samples else None
        result.update(page_times(driver))
        if args.keep:
            with open(os.path.join(work, name + ".png"), "wb") as f:
                f.write(png)
        if shown is not None:
            result.update(chromium_memory(driver))
            result["measureUserAgentSpecificMemory_MB"] = measure_memory_api(driver)
        if shown is not None and args.orbit > 0:
            result.update(orbit(driver, args.width, args.height, args.orbit))
        return result
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def profile_page(serve, args, work):
    """Our page's main thread from the navigation until shown, by V8's sampling profiler: self time by function."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    driver = browser(args.width, args.height, profile)
    try:
        # A page of the same origin first, so that the navigation keeps the renderer and its profiler.
        driver.get(serve.base + "/page/style.css")
        driver.execute_cdp_cmd("Profiler.enable", {})
        driver.execute_cdp_cmd("Profiler.setSamplingInterval", {"interval": 200})
        driver.execute_cdp_cmd("Profiler.start", {})
        shown, _, _, _ = time_shown(driver, serve.url, True, args.timeout)
        taken = driver.execute_cdp_cmd("Profiler.stop", {})["profile"]
        print("profile of our page, %d cells: shown at %.3f s" % (args.cells, shown or -1))
        nodes = {n["id"]: n["callFrame"] for n in taken["nodes"]}
        spent = {}
        for node, us in zip(taken["samples"], taken["timeDeltas"]):
            f = nodes[node]
            where = "%s %s:%d" % (f["functionName"] or "(anonymous)", f["url"].rsplit("/", 1)[-1], f["lineNumber"] + 1)
            spent[where] = spent.get(where, 0) + us
        for where, us in sorted(spent.items(), key=lambda e: -e[1])[:20]:
            print("  %8.1f ms  %s" % (us / 1e3, where))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def show(result):
    print("  " + ", ".join("%s %s" % (k, ("%.3f" % v) if isinstance(v, float) else v) for k, v in result.items()),
          flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--serve", required=True, help="the borvex-serve program")
    parser.add_argument("--cells", type=int, default=100000, help="cells of the frame both pages show")
    parser.add_argument("--scale-cells", type=int, default=1000000, help="cells of the scale run's frame; 0: no scale run")
    parser.add_argument("--width", type=int, default=1024, help="the canvas's width, CSS pixels = device pixels")
    parser.add_argument("--height", type=int, default=768, help="and its height")
    parser.add_argument("--rounds", type=int, default=3, help="each page, in turn")
    parser.add_argument("--orbit", type=float, default=5.0, help="seconds of orbiting")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds a page may take to show its picture")
    parser.add_argument("--port", type=int, default=int(os.environ.get("BORVEX_BENCH_PAGE_PORT", "18910")),
                        help="borvex-serve's port; the 3Dmol.js page's is the next one")
    parser.add_argument("--keep", action="store_true", help="keep the work folder and the last screenshots")
    parser.add_argument("--only", choices=["ours", "3dmol"], help="one page only")
    parser.add_argument("--profile", action="store_true",
                        help="first, our page's main thread until shown, by V8's sampling profiler")
    args = parser.parse_args()

    library = os.path.join(HERE, "web", "node_modules", "3dmol", "build", "3Dmol-min.js")
    if not os.path.exists(library):
        sys.exit("bench_page.py: 3Dmol.js is not installed: run npm ci in bench/web")
    work = tempfile.mkdtemp(prefix="borvex-bench-page-")
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")  # the frame index's, never the user's
    print("Chromium %s, headless, SwiftShader; canvas %dx%d; work folder %s" % (
        subprocess.run(["/usr/bin/chromium", "--version"], capture_output=True, text=True).stdout.strip(),
        args.width, args.height, work), flush=True)
    try:
        dump = os.path.join(work, "cells.dump")
        write_dump(dump, args.cells)
        serve = Serve(args.serve, dump, args.port)
        static = None
        try:
            serve.wait_frames()
            site = os.path.join(work, "site")
            os.mkdir(site)
            for part in ["xyz", "radius", "rgb"]:
                with open(os.path.join(site, part), "wb") as f:
                    f.write(serve.get("/api/v1/frames/1/" + part))
            shutil.copy(library, site)
            shutil.copy(os.path.join(HERE, "web", "3dmol.html"), site)
            static = Static(site, args.port + 1)
            print("%d cells, one frame; borvex-serve at %s, 3Dmol.js at %s" % (args.cells, serve.base, static.url))
            if args.profile:
                profile_page(serve, args, work)
            pages = [("ours", serve.url, True), ("3dmol", static.url, False)]
            results = {"ours": [], "3dmol": []}
            for k in range(args.rounds):
                for name, url, ours in pages:
                    if args.only and name != args.only:
                        continue
                    r = one_page(name, url, ours, args, work)
                    show(r)
                    results[name].append(r)
            print("\nsummary, %d cells, %dx%d, %d rounds in turn:" % (args.cells, args.width, args.height, args.rounds))
            medians = {}
            for name in results:
                for key in ["shown_s", "redraws_per_s", "renders_per_s", "pss_MB"]:
                    values = [r[key] for r in results[name] if r.get(key) is not None]
                    if values:
                        medians[(name, key)] = statistics.median(values)
                        print("  %-6s %-14s median %.3f  (%s)" % (name, key, medians[(name, key)],
                                                                  ", ".join("%.3f" % v for v in values)))
            if ("ours", "shown_s") in medians and ("3dmol", "shown_s") in medians:
                print("  3dmol_shown_over_ours  %.2f" % (medians[("3dmol", "shown_s")] / medians[("ours", "shown_s")]))
            if ("ours", "redraws_per_s") in medians and ("3dmol", "redraws_per_s") in medians:
                print("  ours_redraws_over_3dmol  %.2f" % (medians[("ours", "redraws_per_s")] /
                                                          max(1e-9, medians[("3dmol", "redraws_per_s")])))
        finally:
            serve.stop()
            if static:
                static.stop()

        if args.scale_cells > 0:
            big = os.path.join(work, "scale.dump")
            write_dump(big, args.scale_cells, seed=29)
            serve = Serve(args.serve, big, args.port)
            try:
                serve.wait_frames()
                print("\nscale: %d cells, our page alone" % args.scale_cells)
                r = one_page("ours_scale", serve.url, True, args, work)
                show(r)
            finally:
                serve.stop()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
