#!/usr/bin/python3
"""The built varnex against emulated terminals that answer the cursor-position
query honestly (pyte): one that speaks UTF-8, one that speaks code page 437,
and a UTF-8 one behind a BBS that converts code page 437 for its callers.
The title, the market screen and the help box must come out the same, cell
for cell, on all three: the door finds the character set by itself and
nothing is converted twice.

usage: terminal_replay_test.py VARNEX STOCKS_DAT DATA_DIR
"""
import fcntl
import os
import select
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

try:
    import pyte
except ImportError:
    sys.exit("terminal_replay_test.py needs the terminal emulator pyte for /usr/bin/python3"
             " (Debian: apt-get install python3-pyte)")

VARNEX, STOCKS_DAT, DATA_DIR = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]

# Code page 437 as a BBS terminal draws it: the PC's pictures for 1-31,
# except the control codes a terminal acts on.
CONTROLS = {0, 7, 8, 9, 10, 12, 13, 27}
PICTURES = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
            "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")


def cp437_glyphs(data):
    out = []
    for b in data:
        if b < 32 and b not in CONTROLS:
            out.append(PICTURES[b])
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


class Terminal:
    """An 80 x 24 terminal on the door's pseudo-terminal."""

    def __init__(self, charset, converting_bbs=False):
        self.charset = charset
        self.converting_bbs = converting_bbs
        self.screen = pyte.Screen(80, 24)
        self.stream = pyte.Stream(self.screen)
        self.utf8 = __import__("codecs").getincrementaldecoder("utf-8")("replace")
        self.raw = b""

    def start(self, folder, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x18\x00\x50\x00\x00\x00\x00\x00")
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                os.dup2(slave, 0)
                os.dup2(slave, 1)
                os.chdir(folder)
                os.execve(VARNEX, [VARNEX, os.path.join(folder, "door.cfg")], env)
            finally:
                os._exit(127)
        os.close(slave)
        self.master, self.pid = master, pid
        self.screen.write_process_input = self.answer

    def answer(self, text):
        # What the terminal sends back; a converting BBS turns UTF-8 into code page 437.
        data = text.encode("utf-8")
        if self.converting_bbs:
            data = text.encode("cp437", "replace")
        os.write(self.master, data)

    def feed(self, data):
        self.raw += data
        if self.charset == "utf8" and not self.converting_bbs:
            self.stream.feed(self.utf8.decode(data))
        elif self.converting_bbs:
            # The BBS shows the door's code page 437 to its UTF-8 caller.
            self.stream.feed(self.utf8.decode(cp437_glyphs(data).encode("utf-8")))
        else:
            self.stream.feed(cp437_glyphs(data))

    def wait_for(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while text not in "\n".join(self.screen.display):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("never saw %r; the screen:\n%s" % (text, "\n".join(self.screen.display)))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("the door ended before %r" % text)
                self.feed(data)

    def settle(self, quiet=0.3):
        # Takes output until the door has been quiet for a moment.
        while True:
            ready, _, _ = select.select([self.master], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.feed(data)

    def type(self, keys):
        os.write(self.master, keys)

    def cells(self):
        return [[(c.data, c.fg, c.bg, c.bold) for c in (row[x] for x in range(80))]
                for row in (self.screen.buffer[y] for y in range(24))]

    def finish(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def game_folder():
    folder = tempfile.mkdtemp(prefix="varnex-replay-")
    shutil.copy(STOCKS_DAT, os.path.join(folder, "stocks.dat"))
    for name in ("stocks.ans", "instruct.asc"):
        shutil.copy(os.path.join(DATA_DIR, name), os.path.join(folder, name))
    with open(os.path.join(folder, "config.dat"), "wb") as f:
        f.write(b"0\r\n3\r\n")
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Rita Replay"] + [""] * 42
    lines[18], lines[19], lines[20] = "60", "GR", "24"
    with open(os.path.join(folder, "DOOR.SYS"), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode())
    with open(os.path.join(folder, "door.cfg"), "wb") as f:
        f.write((os.path.join(folder, "DOOR.SYS") + "\r\nReplay BBS\r\nSam\r\nSysop\r\n").encode())
    return folder


def play(terminal, charset_setting=None):
    """The title, the market screen and the help box, as the caller sees them."""
    folder = game_folder()
    env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICO_")}
    env["PORTICO_CONSOLE"] = "none"
    if charset_setting:
        env["PORTICO_CHARSET"] = charset_setting
    terminal.start(folder, env)
    try:
        screens = {}
        terminal.wait_for("to Continue")
        terminal.settle()
        screens["title"] = terminal.cells()
        terminal.type(b"\r")
        terminal.wait_for("For HELP : ")
        terminal.settle()
        screens["market"] = terminal.cells()
        terminal.type(b"?")
        terminal.wait_for("to Continue")
        terminal.settle()
        screens["help"] = terminal.cells()
        return screens
    finally:
        terminal.finish()
        shutil.rmtree(folder, ignore_errors=True)


def text_of(cells):
    return "\n".join("".join(c[0] for c in row) for row in cells)


class SameScreensOnEveryTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.utf8 = Terminal("utf8")
        cls.utf8_screens = play(cls.utf8)
        cls.cp437 = Terminal("cp437")
        cls.cp437_screens = play(cls.cp437)
        cls.bbs = Terminal("utf8", converting_bbs=True)
        cls.bbs_screens = play(cls.bbs)

    def test_the_screens_show_their_boxes_and_blocks(self):
        self.assertIn("\u2588", text_of(self.cp437_screens["title"]))  # the title's blocks
        self.assertIn("\u250c", text_of(self.cp437_screens["help"]))   # the help box's corner
        self.assertIn("Online Help", text_of(self.cp437_screens["help"]))

    def test_utf8_and_cp437_terminals_show_the_same_cells(self):
        for name in ("title", "market", "help"):
            with self.subTest(screen=name):
                self.assertEqual(text_of(self.utf8_screens[name]), text_of(self.cp437_screens[name]))
                self.assertEqual(self.utf8_screens[name], self.cp437_screens[name])

    def test_a_converting_bbs_gets_code_page_437_once(self):
        for name in ("title", "market", "help"):
            with self.subTest(screen=name):
                self.assertEqual(self.bbs_screens[name], self.cp437_screens[name])
        # The door sent the BBS code page 437 (its corner byte), no UTF-8.
        self.assertIn(b"\xda", self.bbs.raw)
        self.assertNotIn("\u250c".encode(), self.bbs.raw)

    def test_the_utf8_terminal_gets_utf8_only(self):
        # Strict, from the probe on (the mark before the detection goes out
        # before the set is known): a single raw code page 437 byte fails here.
        self.utf8.raw[self.utf8.raw.rindex(b"\x1b[6n"):].decode("utf-8")
        self.assertIn("\u250c".encode(), self.utf8.raw)


class ForcedCharacterSet(unittest.TestCase):
    def test_the_setting_overrides_the_probe(self):
        for setting, terminal, want in (("utf8", "utf8", "\u250c".encode()), ("cp437", "cp437", b"\xda")):
            with self.subTest(setting=setting):
                t = Terminal(terminal)
                screens = play(t, setting)
                self.assertIn("Online Help", text_of(screens["help"]))
                self.assertIn(want, t.raw)
                # No probe: the only position query is the ANSI detection's.
                self.assertEqual(t.raw.count(b"\x1b[6n"), 1)


if __name__ == "__main__":
    unittest.main()
