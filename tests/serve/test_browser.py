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
    def setUp(self):
        super().setUp()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                         "--window-size=%d,%d" % SIZE, "--force-device-scale-factor=1", "--hide-scrollbars",
                         "--user-data-dir=" + self.path("profile"), "--no-first-run", "--disable-extensions"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
        self.downloads = self.path("downloads")
        os.mkdir(self.downloads)
        options.add_experimental_option("prefs", {"download.default_directory": self.downloads,
                                                  "download.prompt_for_download": False})
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.addCleanup(self.driver.quit)
        self.driver.set_script_timeout(serving.WAIT)
        # The viewport exactly SIZE, whatever the window's frame takes.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": SIZE[0], "height": SIZE[1], "deviceScaleFactor": 1, "mobile": False})
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": self.downloads})

    def serve(self, frames_text):
        self.write("live.dump", frames_text)
        server = serving.Server("live.dump", dump_may_change=True, cwd=self.work).start()
        self.addCleanup(server.kill)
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

    def regions(self, picture):
        """Each colour's pixels of the picture (x, y lists), and the count of background pixels."""
        width, height, pixel = picture
        found = {colour: [] for colour in COLOURS}
        dark = 0
        for y in range(0, height, 2):
            for x in range(0, width, 2):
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
        # Lit: a cell is not flat; its brightest pixel outshines its dimmest.
        for colour in COLOURS:
            levels = [sum(pixel(x, y)[:3]) for x, y in found[colour]]
            self.assertGreater(max(levels) - min(levels), 60, colour)
        server.stop()


if __name__ == "__main__":
    why = missing_browser()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    serving.main()
