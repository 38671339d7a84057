"""borvex-serve's page in a real browser: Debian's chromium, headless, with
WebGL2 through SwiftShader, driven by selenium. The page draws the frame
(lit pixels in the dump's colours where cells are, the background
elsewhere), the keys and the slider step frames, follow shows a frame as
soon as it is written and then a restart, a click picks the cell under it,
and the screenshot button saves a whole PNG. Without chromium, chromedriver
or selenium it says so in one line and skips (status 77).

usage: BORVEX_SERVE=PROGRAM python3 test_browser.py"""

import glob
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import Cell, DumpText, Frame  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
SIZE = (800, 600)  # the page's viewport, in CSS pixels at a device pixel ratio of 1

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None

# Three cells apart on every axis, so that no view hides one behind
# another; colours as written, drawn clamped to 0..1: red, green, blue.
RED, GREEN, BLUE = (1, 0, 0), (0, 1, 0), (0, 0, 1)
PICTURE = Frame(41, [Cell(-6, -5, -4, 2.0, 300, -5, 0), Cell(6, 5, 4, 2.0, 0, 1, 0), Cell(5, -6, 6, 2.0, 0, 0, 7)])
COLOURS = [RED, GREEN, BLUE]


def small_frame(number, count):
    return Frame(number, [Cell(k * 3.0, 0.5 * k, -k, 1.0, 1, 1, k % 2) for k in range(count)])


def background(pixel):
    """The viewer's background: black."""
    return max(pixel[:3]) <= 8


def colour_of(pixel):
    """Which of red, green, blue a lit pixel is in, by the channel that stands
    out: the viewer's light is white, the cell's colour is its ambient part."""
    r, g, b = pixel[:3]
    for colour, (mine, others) in ((RED, (r, (g, b))), (GREEN, (g, (r, b))), (BLUE, (b, (r, g)))):
        if mine - max(others) >= 24:
            return colour
    return None


def missing_browser():
    if webdriver is None:
        return "python3-selenium is not installed"
    for program in (CHROMIUM, DRIVER):
        if not os.access(program, os.X_OK):
            return "%s is not installed" % program
    return None


class Browser(serving.Scratch):
    """One browser for the program's cases, each on a blank page with no cookies, a server of its own."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="borvex-serve-browser-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                         "--window-size=%d,%d" % SIZE, "--force-device-scale-factor=1", "--hide-scrollbars",
                         "--user-data-dir=" + os.path.join(cls.folder, "profile"), "--no-first-run",
                         "--disable-extensions"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
        cls.downloads = os.path.join(cls.folder, "downloads")
        os.mkdir(cls.downloads)
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        cls.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        cls.addClassCleanup(cls.driver.quit)
        cls.driver.set_script_timeout(serving.WAIT)
        # The viewport exactly SIZE, whatever the window's frame takes.
        cls.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": SIZE[0], "height": SIZE[1], "deviceScaleFactor": 1, "mobile": False})
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": cls.downloads})

    def setUp(self):
        super().setUp()
        self.driver.get("about:blank")
        self.driver.delete_all_cookies()
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def serve(self, frames_text):
        self.write("live.dump", frames_text)
        server = serving.Server("live.dump", dump_may_change=True, cwd=self.work).start()
        self.addCleanup(server.kill)
        # The page left behind, its event stream included, goes before the server does.
        self.addCleanup(self.driver.get, "about:blank")
        return server

    def open_page(self, server):
        self.driver.get(server.url)
        self.wait_drawn()

    def body(self, name):
        return self.driver.execute_script("return document.body.dataset[arguments[0]] || null", name)

    def wait_drawn(self, frame=None, seconds=serving.WAIT):
        """Waits until the page says a frame (`frame`, when given) is on the canvas."""
        def drawn():
            return self.body("state") == "drawn" and (frame is None or self.body("frame") == str(frame))
        if not serving.wait_for(drawn, seconds, 0.05):
            self.fail("frame %s not drawn within %d s: state %s, frame %s, notice %r" % (
                frame, seconds, self.body("state"), self.body("frame"), self.text("#notice")))

    def text(self, selector):
        found = self.driver.find_elements(By.CSS_SELECTOR, selector)
        return found[0].text if found else None

    def canvas(self):
        return self.driver.find_element(By.ID, "view")

    def picture(self):
        """The canvas as it shows on the page now, decoded: (width, height, pixel)."""
        return serving.decode_png(self.canvas().screenshot_as_png)

    def covered(self):
        """The boxes of the page's controls and panels over the canvas, in canvas pixels."""
        return self.driver.execute_script("""
            const c = document.getElementById('view').getBoundingClientRect(), r = devicePixelRatio || 1;
            return ['bar', 'help', 'notice', 'pick', 'problems-panel'].map(id => document.getElementById(id))
                .filter(e => e && !e.hidden).map(e => e.getBoundingClientRect())
                .map(b => [(b.left - c.left) * r, (b.top - c.top) * r, (b.right - c.left) * r, (b.bottom - c.top) * r]);""")

    def regions(self, picture, covered=None):
        """Each colour's pixels of the picture (x, y lists) and the count of
        background pixels, every second pixel each way, outside the boxes `covered`."""
        width, height, pixel = picture
        boxes = self.covered() if covered is None else covered
        found = {colour: [] for colour in COLOURS}
        dark = 0
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                if any(left - 1 <= x <= right + 1 and top - 1 <= y <= bottom + 1 for left, top, right, bottom in boxes):
                    continue
                p = pixel(x, y)
                if background(p):
                    dark += 1
                else:
                    colour = colour_of(p)
                    if colour:
                        found[colour].append((x, y))
        return found, dark

    def press(self, key):
        ActionChains(self.driver).send_keys(key).perform()

    def test_draws_the_frame(self):
        server = self.serve(DumpText().add(PICTURE).data())
        self.open_page(server)
        self.assertEqual(self.body("frame"), "1")
        width, height, pixel = picture = self.picture()
        found, dark = self.regions(picture)
        samples = ((width + 1) // 2) * ((height + 1) // 2)
        # Most of it is background, and each cell shows in its own colour.
        self.assertGreater(dark, samples // 3, "too little background")
        for colour in COLOURS:
            self.assertGreater(len(found[colour]), 30, (colour, {c: len(v) for c, v in found.items()}))
        # The corners, away from any cell, are background.
        for x, y in ((2, height // 2), (width - 3, height // 2)):
            self.assertTrue(background(pixel(x, y)), (x, y, pixel(x, y)))
        # Lit: a cell is not flat, and the viewer's light, far out to the
        # left of the camera's start, lights its left half more than its right.
        for colour in COLOURS:
            levels = [sum(pixel(x, y)[:3]) for x, y in found[colour]]
            self.assertGreater(max(levels) - min(levels), 60, colour)
            middle = self.centre(found[colour])[0]
            left = [sum(pixel(x, y)[:3]) for x, y in found[colour] if x < middle]
            right = [sum(pixel(x, y)[:3]) for x, y in found[colour] if x > middle]
            self.assertGreater(sum(left) / len(left), sum(right) / len(right) + 30, colour)
        server.stop()

    def centre(self, points):
        return (sum(x for x, _ in points) / len(points), sum(y for _, y in points) / len(points))

    def slide_to(self, position):
        self.driver.execute_script(
            "const s = document.getElementById('frame-slider'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('input', {bubbles: true})); s.dispatchEvent(new Event('change', {bubbles: true}));",
            str(position))

    def test_keys_and_slider_step_frames(self):
        text = DumpText()
        for number in range(1, 6):
            text.add(small_frame(100 + number, number))
        server = self.serve(text.data())
        self.open_page(server)
        slider = self.driver.find_element(By.ID, "frame-slider")
        self.assertEqual((slider.get_attribute("min"), slider.get_attribute("max")), ("1", "5"))
        for position in (1, 4, 2):
            self.slide_to(position)
            self.wait_drawn(position)
            self.assertIn("%d" % (100 + position), self.text("#frame-info"))
        self.driver.execute_script("document.activeElement && document.activeElement.blur()")
        for key, position in ((Keys.HOME, 3), (Keys.ARROW_RIGHT, 4), (Keys.ARROW_LEFT, 3), (Keys.ARROW_LEFT, 2),
                              (Keys.HOME, 3), (Keys.END, 5), (Keys.ARROW_RIGHT, 5)):
            self.press(key)
            self.wait_drawn(position)
            self.assertEqual(slider.get_attribute("value"), str(position))
        # End follows the run.
        self.assertEqual(self.driver.find_element(By.ID, "follow").get_attribute("aria-pressed"), "true")
        server.stop()

    def test_follow_and_a_restart(self):
        text = DumpText()
        for number in range(1, 3):
            text.add(small_frame(number, 2))
        server = self.serve(text.data())
        self.open_page(server)
        self.driver.execute_script("document.activeElement && document.activeElement.blur()")
        self.press(Keys.END)
        self.wait_drawn(2)
        self.assertEqual(self.driver.find_element(By.ID, "follow").get_attribute("aria-pressed"), "true")
        # The page notes when each frame was first drawn, on the machine's clock.
        self.driver.execute_script("""
            window.borvexSeen = {};
            const note = () => { const d = document.body.dataset;
                if (d.state === 'drawn' && !(d.run + ':' + d.frame in window.borvexSeen))
                    window.borvexSeen[d.run + ':' + d.frame] = Date.now(); };
            new MutationObserver(note).observe(document.body, {attributes: true}); note();""")
        # A frame written is shown within a second: the best of three tries,
        # so that a moment's load on the machine does not decide.
        delays = []
        for position in (3, 4, 5):
            with open(self.path("live.dump"), "a") as f:
                written = time.time() * 1000
                f.write(DumpText().add(small_frame(position, 3)).text)
            self.wait_drawn(position)
            seen = self.driver.execute_script("return window.borvexSeen[arguments[0]]", "1:%d" % position)
            delays.append(seen - written)
            if delays[-1] <= 1000:
                break
        print("ms from writing a frame to its picture: %r" % delays)
        self.assertLessEqual(min(delays), 1000, "ms from writing to drawing: %r" % delays)
        # A restart: the dump written anew. The page says so and starts over.
        self.write("live.dump", DumpText().add(small_frame(900, 4)).add(small_frame(901, 5)).text)
        self.assertTrue(serving.wait_for(lambda: "run 2 began" in (self.text("#notice") or ""), serving.WAIT),
                        self.text("#notice"))
        self.assertTrue(serving.wait_for(lambda: self.body("run") == "2" and self.body("frame") == "2"
                                         and self.body("state") == "drawn", serving.WAIT),
                        (self.body("run"), self.body("frame")))
        slider = self.driver.find_element(By.ID, "frame-slider")
        self.assertEqual(slider.get_attribute("max"), "2")
        self.assertIn("901", self.text("#frame-info"))
        server.stop()

    def test_click_picks_the_cell(self):
        text = DumpText().add(PICTURE)
        server = self.serve(text.data())
        self.open_page(server)
        found, _ = self.regions(self.picture())
        size = self.canvas().size
        for index, colour in ((2, GREEN), (1, RED), (3, BLUE)):
            with self.subTest(cell=index):
                x, y = self.centre(found[colour])
                ActionChains(self.driver).move_to_element_with_offset(
                    self.canvas(), int(x - size["width"] / 2), int(y - size["height"] / 2)).click().perform()
                line, column = text.places[0][index - 1]
                words = "line %d" % line
                self.assertTrue(serving.wait_for(lambda: words in (self.text("#pick") or ""), serving.WAIT),
                                (words, self.text("#pick")))
                shown = self.text("#pick")
                self.assertIn("cell %d" % index, shown)
                self.assertIn("line %d, column %d" % (line, column), shown)
                words = shown.split()
                for value in PICTURE.cells[index - 1].texts[:3]:
                    self.assertIn(value, words)
        server.stop()

    def test_screenshot_is_a_whole_png(self):
        server = self.serve(DumpText().add(PICTURE).data())
        self.open_page(server)
        self.driver.find_element(By.ID, "screenshot").click()
        name = os.path.join(self.downloads, "borvex-frame-1.png")
        self.assertTrue(serving.wait_for(lambda: os.path.exists(name) and not glob.glob(name + "*.crdownload"),
                                         serving.WAIT), os.listdir(self.downloads))
        with open(name, "rb") as f:
            data = f.read()
        width, height, pixel = picture = serving.decode_png(data)
        drawing = self.driver.execute_script("const c = document.getElementById('view'); return [c.width, c.height]")
        self.assertEqual([width, height], drawing)
        # The canvas's own pixels: no control covers them.
        found, dark = self.regions(picture, covered=[])
        for colour in COLOURS:
            self.assertGreater(len(found[colour]), 30, colour)
        self.assertGreater(dark, (width // 2) * (height // 2) // 3)
        # The same picture as the page shows, where no control covers it.
        shown, _ = self.regions(self.picture())
        for colour in COLOURS:
            self.assertLess(abs(self.centre(found[colour])[0] - self.centre(shown[colour])[0]), 4, colour)
            self.assertLess(abs(self.centre(found[colour])[1] - self.centre(shown[colour])[1]), 4, colour)
        server.stop()

    def test_the_address_drops_the_token(self):
        server = self.serve(DumpText().add(small_frame(1, 2)).data())
        self.open_page(server)
        # The page drew through the cookie its address set, and the token left the address bar.
        self.assertNotIn(server.token, self.driver.current_url)
        self.assertNotIn("token", self.driver.current_url)
        server.stop()

    def test_problems_and_refused_frames(self):
        server = self.serve(DumpText().add(small_frame(1, 2)).add(small_frame(2, 3)).data())
        self.open_page(server)
        self.wait_drawn(2)
        with open(self.path("live.dump"), "a") as f:
            f.write("3 2\n1 2 3 0.5 1 1 1\n4 five 6 0.5 1 1 1\n")
            f.write(DumpText().add(small_frame(4, 4)).text)
        told = serving.check_lines("live.dump", self.work)
        self.assertTrue(told, "borvex-check told no problem")
        words = told[0].split("; ")[0]
        self.assertTrue(serving.wait_for(lambda: words in (self.text("#problems") or ""), serving.WAIT),
                        (words, self.text("#problems")))
        # Following, the page goes on to frame 4; stepping back passes over the refused 3.
        self.wait_drawn(4)
        self.driver.execute_script("document.activeElement && document.activeElement.blur()")
        self.press(Keys.ARROW_LEFT)
        self.wait_drawn(2)
        self.press(Keys.ARROW_RIGHT)
        self.wait_drawn(4)
        server.stop()

    def test_a_frame_too_large_is_said_and_the_tab_goes_on(self):
        server = self.serve(DumpText().add(small_frame(1, 3)).add(small_frame(2, 12)).data())
        self.driver.get(server.url + "&max-cells=5")
        ok = serving.wait_for(lambda: self.body("state") == "too-large" and self.body("frame") == "2", serving.WAIT)
        self.assertTrue(ok, (self.body("state"), self.body("frame")))
        self.assertIn("12", self.text("#notice"))
        self.assertIn("not fetched", self.text("#notice"))
        # The page answers still: the frame before is drawn.
        self.driver.execute_script("document.activeElement && document.activeElement.blur()")
        self.press(Keys.ARROW_LEFT)
        self.wait_drawn(1)
        self.assertIn("3 cells", self.text("#frame-info"))
        server.stop()

    def test_camera_moves_and_fits_again(self):
        server = self.serve(DumpText().add(PICTURE).data())
        self.open_page(server)
        start, _ = self.regions(self.picture())
        centres = {colour: self.centre(start[colour]) for colour in COLOURS}
        canvas = self.canvas()

        def shown_after(action):
            action()
            # The pixels change at the next animation frame: two of them, read back.
            self.driver.execute_async_script(
                "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
            return self.regions(self.picture())[0]

        # A left drag orbits: the cells move on the screen.
        turned = shown_after(lambda: ActionChains(self.driver).move_to_element_with_offset(canvas, -150, 150)
                             .click_and_hold().move_by_offset(60, 0).move_by_offset(60, 0).release().perform())
        moved = [c for c in COLOURS if not turned[c] or
                 abs(self.centre(turned[c])[0] - centres[c][0]) + abs(self.centre(turned[c])[1] - centres[c][1]) > 10]
        self.assertTrue(moved, "a drag moved nothing")
        # The wheel zooms in: the cells grow.
        zoomed = shown_after(lambda: self.driver.execute_script(
            "document.getElementById('view').dispatchEvent(new WheelEvent('wheel', "
            "{deltaY: -300, clientX: 400, clientY: 300, bubbles: true, cancelable: true}))"))
        self.assertGreater(sum(len(v) for v in zoomed.values()), sum(len(v) for v in turned.values()))
        # Fit shows every cell again, each in its own colour.
        fitted = shown_after(lambda: self.driver.find_element(By.ID, "fit").click())
        for colour in COLOURS:
            self.assertGreater(len(fitted[colour]), 30, colour)
        server.stop()

    def test_space_plays_to_the_end(self):
        text = DumpText()
        for number in range(1, 5):
            text.add(small_frame(number, 2))
        server = self.serve(text.data())
        self.open_page(server)
        self.slide_to(1)
        self.wait_drawn(1)
        self.driver.execute_script("document.activeElement && document.activeElement.blur()")
        self.press(Keys.SPACE)
        self.assertEqual(self.driver.find_element(By.ID, "play").get_attribute("aria-pressed"), "true")
        # It plays through every frame and stops at the newest.
        self.wait_drawn(4)
        self.assertTrue(serving.wait_for(
            lambda: self.driver.find_element(By.ID, "play").get_attribute("aria-pressed") == "false", serving.WAIT))
        self.assertEqual(self.body("frame"), "4")
        server.stop()


if __name__ == "__main__":
    why = missing_browser()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    serving.main()
