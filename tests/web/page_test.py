#!/usr/bin/python3
"""The station page in headless Chromium against stacja-web.

A station directory is written through the table engine (station_fixture),
stacja-web serves it on loopback, and Chromium, driven over its debugging
pipe, loads the page once. Checked: every dispenser shows in its state
colour (in the DOM and as pixels of a screenshot), a fuel name holding
markup shows as text, and a fuelling that another process records and a
state that changes appear without the page being loaded again.

Then, with the real monitor: stacja polls the forecourt simulator (live
customers) in a private tmux server, and the page shows its dispensers'
states and the fuellings it records, as python-dbf reads them from cdow.dbf.

usage: page_test.py STACJA_WEB STATION_FIXTURE [STACJA STACJA_SIM]
"""
import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbf
from PIL import Image

WEB, FIXTURE = sys.argv[1], sys.argv[2]
STACJA, SIM = ((os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])) if len(sys.argv) > 4
               else (None, None))
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
COLOURS = {"yellow": (0xFF, 0xDD, 0x00), "green": (0x00, 0xAA, 0x00),
           "red": (0xCC, 0x00, 0x00), "white": (0xFF, 0xFF, 0xFF)}


def fixture(*args):
    subprocess.run([FIXTURE, *args], check=True)


class Browser:
    """Headless Chromium over --remote-debugging-pipe (fds 3 and 4)."""

    def __init__(self, profile):
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()

        def child_fds():
            # Out of the way first: either end may already sit on 3 or 4.
            os.dup2(to_r, 100)
            os.dup2(from_w, 101)
            os.dup2(100, 3)
            os.dup2(101, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=child_fds, pass_fds=(3, 4),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.out = os.fdopen(to_w, "wb", buffering=0)
        self.inp = os.fdopen(from_r, "rb", buffering=0)
        self.buf = b""
        self.next_id = 0
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget",
                                 targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=1280, height=800,
                  deviceScaleFactor=1, mobile=False)

    def call(self, method, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if self.session:
            msg["sessionId"] = self.session
        self.out.write(json.dumps(msg).encode() + b"\0")
        while True:
            while b"\0" not in self.buf:
                chunk = self.inp.read(65536)
                if not chunk:
                    raise RuntimeError("chromium went away")
                self.buf += chunk
            raw, self.buf = self.buf.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]

    def eval(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return r["result"].get("value")

    def wait(self, expression, what, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.eval(expression):
                return
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + what + "\n" + self.dom())

    def dom(self):
        return self.eval("document.documentElement.outerHTML")

    def screenshot(self):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        return Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")

    def close(self):
        self.proc.kill()
        self.proc.wait()


def colour_box(img, rgb):
    """Bounding box of the pixels of exactly this colour, or None."""
    mask = Image.new("1", img.size)
    mask.putdata([p == rgb for p in img.getdata()])
    return mask.getbbox()


failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def start_web(station, log_path):
    log = open(log_path, "w+")
    server = subprocess.Popen([WEB, "--dir", station, "--port", "0"],
                              stdout=subprocess.PIPE, stderr=log, text=True)
    line = server.stdout.readline()
    check(line.startswith("listening on http://127.0.0.1:"), "listens on 127.0.0.1: " + line.strip())
    return server, line.split()[-1]


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def real_monitor(work):
    """The page beside the real monitor polling the simulated forecourt."""
    station = os.path.join(work, "real")
    os.makedirs(station)
    sim_log = open(os.path.join(work, "sim.log"), "w+")
    sim = subprocess.Popen([SIM, "--listen", "127.0.0.1:0", "--live", "--dispensers", "4",
                            "--nozzles", "1-2", "--probes", "3", "--flow", "4",
                            # Probe 2's water stands at 60.00 mm, over its limit below.
                            "--probe-value", "2:H:6000",
                            "--litres", "2-4", "--gap", "1", "--min-gap", "1",
                            "--pay", "0.5-1", "--seed", "7"],
                           stdin=subprocess.DEVNULL, stdout=sim_log, stderr=subprocess.STDOUT)
    tmux = ["tmux", "-L", "stacja-web-page-%d" % os.getpid()]
    server = browser = None
    try:
        port = None
        for _ in range(50):
            sim_log.seek(0)
            for line in sim_log:
                if line.startswith("listening on 127.0.0.1:"):
                    port = line.strip().rsplit(":", 1)[1]
            if port:
                break
            time.sleep(0.1)
        check(port is not None, "the simulator listens")
        with open(os.path.join(station, "vat.ini"), "wb") as f:
            f.write(b"[System]\r\nSerProxy=YES\r\nCom1IpAddr=CLIENT\r\nCom1IpPort=%s\r\n"
                    b"TankWaterMax=,50\r\n" % port.encode())
        env = "LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0"
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25",
                               "cd %s && %s %s" % (station, env, STACJA)], check=True)
        server, url = start_web(station, os.path.join(work, "web-real.log"))
        browser = Browser(os.path.join(work, "profile-real"))
        browser.call("Page.navigate", url=url)
        # The monitor makes its tables at start; the page shows them as they come.
        browser.wait("document.querySelectorAll('.disp').length === 4",
                     "the monitor's four dispensers (its default rows)", 30)
        browser.wait("[...document.querySelectorAll('.disp')].some("
                     "d => d.dataset.colour !== 'white')", "a dispenser in a state colour", 30)
        cards = browser.eval("[...document.querySelectorAll('.disp')].map("
                             "d => [d.querySelector('.st').textContent, d.dataset.colour])")

        def panel_colour(status):
            first, second = (status + "  ")[:2]
            if first in "3456789":
                return "white"
            return {"0": "yellow", "1": "green", "2": "red"}.get(second, "white")

        check(all(colour == panel_colour(st.split()[1] if len(st.split()) > 1 else "")
                  for st, colour in cards),
              "each of the monitor's dispensers in its state's colour: %s" % cards)
        browser.wait("document.querySelectorAll('#transactions tr').length >= 1",
                     "a fuelling recorded by the monitor", 90)
        table = dbf.Table(os.path.join(station, "cdow.dbf"), codepage="cp852")
        table.open(dbf.READ_ONLY)
        rows = {i + 1: rec for i, rec in enumerate(table)}
        shown = browser.eval("[...document.querySelectorAll('#transactions tr')].map("
                             "tr => [...tr.children].map(td => td.textContent))")
        ok = bool(shown)
        for cells in shown:
            rec = rows.get(int(cells[0]))
            ok = ok and rec is not None and cells[6] == "%.2f" % rec["litry"] \
                and cells[3] == rec["dystrybuto"].strip() and cells[5] == rec["waz"].strip()
        table.close()
        check(ok, "fuellings on the page are the monitor's rows of cdow.dbf: %s" % shown[:3])

        # The operator reads the tanks (F9 in the panel); the page shows a bar
        # a probe, filled as the reading says, and probe 2's water alarm.
        subprocess.run(tmux + ["send-keys", "Enter"], check=True)   # menu 1: the panel
        time.sleep(2)
        subprocess.run(tmux + ["send-keys", "F9"], check=True)
        browser.wait("document.querySelectorAll('.tank').length === 3", "three tank bars", 60)
        subprocess.run(tmux + ["send-keys", "Escape"], check=True)  # the report
        tanks = dbf.Table(os.path.join(station, "pal", "zb01.dbf"), codepage="cp852")
        tanks.open(dbf.READ_ONLY)
        cells = {int(r["lp"]): [r["zbiornik%02d" % p].strip() for p in (1, 2, 3)] for r in tanks}
        tanks.close()
        bars = browser.eval("[...document.querySelectorAll('.tank')].map(t => [t.id, "
                            "t.classList.contains('alarm'), Number(t.dataset.fill), "
                            "t.querySelector('.level').getBoundingClientRect().height, "
                            "t.querySelector('.gauge').getBoundingClientRect().height - 2])")
        ok = len(bars) == 3
        for i, (ident, alarm, fill, level_px, gauge_px) in enumerate(bars):
            product, ullage = float(cells[3][i].split()[0]), float(cells[12][i].split()[0])
            ok = ok and ident == "tank-%d" % (i + 1) and alarm == (i == 1) \
                and abs(fill - product / (product + ullage)) < 0.001 \
                and abs(level_px - fill * gauge_px) <= 1
        check(ok, "tank bars filled as zb01.dbf reads, probe 2 alone in alarm: %s %s"
              % (bars, cells.get(3)))
        img = browser.screenshot()
        alarm_box = colour_box(img, COLOURS["red"])
        card = browser.eval("(r => [r.left, r.top, r.right, r.bottom])("
                            "document.getElementById('tank-2').getBoundingClientRect())")
        check(alarm_box is not None and alarm_box[0] >= card[0] - 1 and alarm_box[2] <= card[2] + 1,
              "the alarm card red in the screenshot: %s within %s" % (alarm_box, card))
        text = browser.eval("document.getElementById('tank-2').textContent")
        check("woda 60.00 mm powyżej limitu 50.00 mm" in text, "the alarm named: " + text)
    finally:
        if browser:
            browser.close()
        stop(server)
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        stop(sim)


def main():

    work = tempfile.mkdtemp(prefix="stacja-web-page-")
    station = os.path.join(work, "station")
    server = browser = None
    try:
        fixture("create", station, "--dispensers", "4", "--data", "DANE")
        fixture("status", station, "a", "10", "1", "12.34", "80.21")  # fuelling
        fixture("status", station, "b", "01")                         # released
        fixture("status", station, "c", "02")                         # finished
        fixture("status", station, "d", "39")                         # unknown
        fixture("append", station, "3")
        server, url = start_web(station, os.path.join(work, "web.log"))

        browser = Browser(os.path.join(work, "profile"))
        browser.call("Page.navigate", url=url)
        browser.wait("Number(document.body.dataset.events) >= 1", "the first snapshot")
        colours = browser.eval(
            "[...document.querySelectorAll('.disp')].map(d => d.id + ':' + d.dataset.colour)")
        check(colours == ["disp-a:yellow", "disp-b:green", "disp-c:red", "disp-d:white"],
              "dispensers in their state colours: %s" % colours)
        card_a = browser.eval("document.getElementById('disp-a').textContent")
        check("12.34 l" in card_a and "80.21" in card_a, "litres and amount shown: " + card_a)

        # Dispenser c has the fuel whose name is markup: shown as text, no
        # element made of it.
        names = browser.eval("document.getElementById('disp-c').textContent")
        check("<script>alert(1)</script>" in names, "markup in a fuel name shows as text")
        check(browser.eval("document.querySelectorAll('.disp script, .disp b').length") == 0,
              "no element made from table text")
        check("&lt;script&gt;alert(1)&lt;/script&gt;" in browser.dom(),
              "DOM dump holds the name escaped")

        img = browser.screenshot()
        boxes = {c: colour_box(img, rgb) for c, rgb in COLOURS.items() if c != "white"}
        check(all(boxes.values()), "screenshot shows yellow, green and red cells: %s" % boxes)
        if all(boxes.values()):
            # Cards stand left to right in table order, a card's size each.
            lefts = [boxes[c][0] for c in ("yellow", "green", "red")]
            check(lefts == sorted(lefts), "colours in dispenser order: %s" % lefts)
            for c, b in boxes.items():
                check(b[2] - b[0] >= 140 and b[3] - b[1] >= 100, "%s cell the card's size: %s" % (c, b))
            # The fourth card (white) sits to the right of the red one.
            y = (boxes["red"][1] + boxes["red"][3]) // 2
            x = boxes["red"][2] + 10 + 75
            check(img.getpixel((x, y)) == COLOURS["white"], "unknown state white at (%d,%d)" % (x, y))

        # Another process records a fuelling and the monitor changes a state;
        # the page, never reloaded, shows both.
        browser.eval("window.loadedOnce = true")
        events_before = browser.eval("Number(document.body.dataset.events)")
        fixture("append", station, "1")
        fixture("status", station, "b", "00", "2", "3.00", "19.47")
        browser.wait("document.getElementById('tr-4') !== null", "the new fuelling row")
        browser.wait("document.getElementById('disp-b').dataset.colour === 'yellow'",
                     "dispenser b turning yellow")
        check(browser.eval("window.loadedOnce === true"), "page not reloaded")
        check(browser.eval("Number(document.body.dataset.events)") > events_before,
              "change arrived as a pushed event")
        row = browser.eval("document.getElementById('tr-4').textContent")
        # Row 4 of the fixture: dispenser 1, nozzle 2, ON, 0.05 l, document FV 4.
        check(row.startswith("4") and "0.05" in row and "FV 4" in row, "new row shown: " + row)
        img = browser.screenshot()
        yellow = colour_box(img, COLOURS["yellow"])
        check(yellow is not None and yellow[2] - yellow[0] > 300,
              "two yellow cells in the new screenshot: %s" % (yellow,))
        browser.close()
        browser = None
        stop(server)
        server = None
        if STACJA:
            real_monitor(work)
    finally:
        if browser:
            browser.close()
        stop(server)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
