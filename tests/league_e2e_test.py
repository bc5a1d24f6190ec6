#!/usr/bin/python3
"""A league of three boards on one machine, carried by three real binkd on
127.0.0.1 (ports chosen free at run time): callers play on two boards, the
third has traders from other machines with names that are markup and escape
sequences. The members SEND and poll the coordinator, whose binkd runs
varnex LEAGUE RECEIVE; the coordinator SENDs; the members poll and RECEIVE.
Every board's league.blt and league.html then rank the traders of all three.
A board that stays offline while the league moves on gets only the newest
file at its next poll. league.html is opened in chromium-headless-shell.

Exits 77 (skipped) when binkd is not installed.

usage: league_e2e_test.py VARNEX STOCKS_DAT DATA_DIR
"""
import html
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import terminal_replay_test as replay  # takes VARNEX STOCKS_DAT DATA_DIR off argv

VARNEX = replay.VARNEX
BINKD = shutil.which("binkd") or next((p for p in ("/usr/sbin/binkd", "/usr/bin/binkd") if os.access(p, os.X_OK)), None)
CHROMIUM = shutil.which("chromium-headless-shell")
HUB, ALPHA, BETA = "21:1/100", "21:1/101", "21:1/102"
IMG = "<img src=x onerror=alert(1)>"
ESCAPING = "\x1b[2J\x1b[5mShouting"


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def player_record(name, worth):
    """A player.dat record: Name (30), NetWorth (15 as number text), the rest zero."""
    rec = name.encode("latin-1").ljust(30, b" ")[:30] + (" %d" % worth).encode().ljust(15, b" ")
    return rec + bytes(127 - len(rec))


def run(args, cwd, check=True):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICO_")}
    env["PORTICO_CONSOLE"] = "none"
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    if check and p.returncode != 0:
        raise AssertionError("%s in %s: status %d\n%s%s" % (args, cwd, p.returncode, p.stdout, p.stderr))
    return p


def wait_until(what, test, timeout=30):
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Board:
    def __init__(self, root, name, address, port):
        self.name, self.address, self.port = name, address, port
        self.top = os.path.join(root, name.split()[0].lower())
        self.game = os.path.join(self.top, "game")
        self.ftn = os.path.join(self.top, "ftn")
        for d in ("game", "ftn/out", "ftn/in", "ftn/in-unsafe", "ftn/in-partial"):
            os.makedirs(os.path.join(self.top, d))
        shutil.copy(replay.STOCKS_DAT, os.path.join(self.game, "stocks.dat"))
        for f in ("stocks.ans", "instruct.asc"):
            shutil.copy(os.path.join(replay.DATA_DIR, f), os.path.join(self.game, f))
        with open(os.path.join(self.game, "config.dat"), "wb") as f:
            f.write(b"0\r\n3\r\n")
        self.key = re.fullmatch(r"Member \S+ ([0-9a-f]{64}) .*\n", run([VARNEX, "LEAGUE", "KEYS"], self.game).stdout).group(1)
        self.server = None

    def inbound(self):
        return os.path.join(self.ftn, "in")

    def configure(self, boards, hub):
        with open(os.path.join(self.game, "league.cfg"), "w") as f:
            f.write("; a league of three boards\r\nLeague 7 Tri-Board\r\nAddress %s\r\nCoordinator %s\r\n"
                    "Outbound %s\r\nInbound %s\r\n" % (self.address, hub.address, os.path.join(self.ftn, "out"), self.inbound()))
            for b in boards:
                f.write("Member %s %s %s\r\n" % (b.address, b.key, b.name))
        peers = [b for b in boards if b is not self] if self is hub else [hub]
        receive = "/bin/sh -c 'cd %s && exec %s LEAGUE RECEIVE'" % (self.game, VARNEX)
        with open(os.path.join(self.top, "binkd.cfg"), "w") as f:
            f.write("domain fidonet %s 21\naddress %s@fidonet\nsysname \"%s\"\nsysop \"Sysop\"\nlocation \"Here\"\n"
                    "nodeinfo 115200,TCP,BINKP\niport %d\npid-file %s/binkd.pid\nlog %s/binkd.log\n"
                    "inbound %s\ninbound-nonsecure %s/in-unsafe\ntemp-inbound %s/in-partial\n"
                    "exec \"%s\" *.vxl*\n"
                    % (os.path.join(self.ftn, "out"), self.address, self.name, self.port, self.top, self.top,
                       self.inbound(), self.ftn, self.ftn, receive))
            for p in peers:
                f.write("node %s@fidonet 127.0.0.1:%d leaguesecret\n" % (p.address, p.port))

    def start(self):
        self.server = subprocess.Popen([BINKD, "-s", os.path.join(self.top, "binkd.cfg")], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        wait_until("binkd of " + self.name, self.listening)

    def listening(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        if self.server:
            self.server.terminate()
            self.server.wait(10)

    def poll(self, hub):
        subprocess.run([BINKD, "-p", "-P", hub.address, os.path.join(self.top, "binkd.cfg")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)

    def league_files_waiting(self):
        return [n for n in os.listdir(self.inbound()) if n.lower().endswith(".vxl")]

    def read(self, name):
        with open(os.path.join(self.game, name), "rb") as f:
            return f.read()

    def play(self, caller):
        """A caller's session: in, straight to the market, Q; the high scores and
        whatever follows them until the door ends. The caller's raw bytes."""
        lines = ["COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", caller] + [""] * 42
        lines[18], lines[19], lines[20] = "60", "GR", "24"
        with open(os.path.join(self.game, "DOOR.SYS"), "wb") as f:
            f.write("".join(l + "\r\n" for l in lines).encode())
        with open(os.path.join(self.game, "door.cfg"), "wb") as f:
            f.write((os.path.join(self.game, "DOOR.SYS") + "\r\n%s\r\nSam\r\nSysop\r\n" % self.name).encode())
        env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICO_")}
        env["PORTICO_CONSOLE"] = "none"
        t = replay.Terminal("utf8")
        t.start(self.game, env)
        screens = []
        try:
            t.wait_for("to Continue")
            t.type(b"\r")
            t.wait_for("For HELP : ")
            t.type(b"Q")
            for _ in range(2 if os.path.exists(os.path.join(self.game, "league.blt")) else 1):
                t.wait_for("to Continue")
                t.settle()
                screens.append(replay.text_of(t.cells()))
                t.screen.reset()
                t.type(b"\r")
            t.settle()
        finally:
            t.finish()
        return t.raw, screens


def html_names(page):
    return [html.unescape(n) for n in re.findall(r'<td class="name">(.*?)</td>', page)]


class ThreeBoards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BINKD:
            raise unittest.SkipTest("binkd is not installed")
        cls.root = tempfile.mkdtemp(prefix="varnex-league-")
        ports = free_ports(3)
        cls.hub = Board(cls.root, "Hub Board", HUB, ports[0])
        cls.alpha = Board(cls.root, "Alpha BBS", ALPHA, ports[1])
        cls.beta = Board(cls.root, "Beta Station", BETA, ports[2])
        cls.boards = [cls.hub, cls.alpha, cls.beta]
        for b in cls.boards:
            b.configure(cls.boards, cls.hub)
        # Beta's traders come from another machine: names that are markup and escapes.
        with open(os.path.join(cls.beta.game, "player.dat"), "wb") as f:
            f.write(player_record(IMG, 7000) + player_record(ESCAPING, 6500) + player_record("Betty Broker", 3000))
        for b in cls.boards:
            b.start()

    @classmethod
    def tearDownClass(cls):
        for b in getattr(cls, "boards", []):
            b.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def send(self, board):
        run([VARNEX, "LEAGUE", "SEND"], board.game)

    def test_a_league_of_three_boards(self):
        hub, alpha, beta = self.hub, self.alpha, self.beta
        hub.play("Harriet Hub")
        alpha.play("Albert Alpha")

        # The members send and poll; the coordinator's binkd runs RECEIVE.
        self.send(alpha)
        self.send(beta)
        alpha.poll(hub)
        beta.poll(hub)
        wait_until("the coordinator's RECEIVE", lambda: not hub.league_files_waiting() and b"Betty" in hub.read("league.html"))
        self.assertEqual(os.listdir(os.path.join(hub.ftn, "out")), [])
        self.send(hub)
        for b in (alpha, beta):
            b.poll(hub)
            wait_until("RECEIVE on " + b.name, lambda: b"Harriet" in b.read("league.html"))

        for b in self.boards:
            with self.subTest(board=b.name):
                page = b.read("league.html").decode()
                names = html_names(page.split('<table id="fame">')[0])
                for who in ("Harriet Hub", "Albert Alpha", "Betty Broker", IMG, "VOROZ VEZUZOZ"):
                    self.assertIn(who, names)
                worths = [int(w) for w in re.findall(r'<td class="worth">(-?\d+)</td>', page)]
                self.assertEqual(worths, sorted(worths, reverse=True))
                self.assertEqual(names.index(IMG), 0)  # 7000 beats the callers' starting money
                blt = b.read("league.blt")
                self.assertNotIn(b"\x1b[2J", blt)
                self.assertIn(b"?[2J?[5mShouting", blt)
                self.assertIn(b"Albert Alpha", blt)
                self.assertIn(b"Alpha BBS", blt)
                self.assertEqual(os.listdir(b.inbound()), [])

        # A board offline while the league moves on twice: one file waits for
        # it, the newest, and that is what it gets at its next poll.
        alpha.play("Alma Again")
        self.send(alpha)
        # A stray file holds the name in the hub's inbound: binkd saves
        # Alpha's as NAME.1, and RECEIVE takes it; the stray goes to bad/.
        name = os.listdir(os.path.join(alpha.game, "league.out"))[0]
        with open(os.path.join(hub.inbound(), name), "wb") as f:
            f.write(b"not a league file")
        alpha.poll(hub)
        wait_until("the coordinator's RECEIVE", lambda: b"Alma Again" in hub.read("league.html"))
        self.assertEqual(os.listdir(os.path.join(hub.inbound(), "bad")), [name])
        self.assertIn("League: refused %s/bad/%s: cut short" % (hub.inbound(), name),
                      hub.read("PORTICO.ERR").decode())
        self.send(hub)
        self.send(hub)
        with open(os.path.join(hub.ftn, "out", "00010066.flo")) as f:
            flow = f.read().splitlines()
        self.assertEqual(len(flow), 1, flow)
        self.assertEqual(len(os.listdir(os.path.join(hub.game, "league.out"))), 2)  # one each for alpha and beta
        beta.poll(hub)
        wait_until("RECEIVE on the board that was offline", lambda: b"Alma Again" in beta.read("league.html"))
        self.assertFalse(os.path.exists(os.path.join(hub.ftn, "out", "00010066.flo")))
        self.assertEqual(os.listdir(beta.inbound()), [])
        self.assertFalse(os.path.exists(os.path.join(beta.inbound(), "bad")))
        self.assertEqual(html_names(beta.read("league.html").decode()).count("Alma Again"), 1)

        # In the game on another board: the high scores, then the league's,
        # with no escape of a name from Beta.
        raw, screens = alpha.play("Bella Caller")
        self.assertEqual(len(screens), 2)
        self.assertIn("Tri-Board League Standings", screens[1])
        self.assertIn("?[2J?[5mShouting", screens[1])
        self.assertIn(IMG, screens[1])
        self.assertNotIn(ESCAPING.encode(), raw)

        if not CHROMIUM:
            self.skipTest("chromium-headless-shell is not installed")
        args = [CHROMIUM, "--headless", "--disable-gpu", "--dump-dom", "file://" + os.path.join(beta.game, "league.html")]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        dom = subprocess.run(args, capture_output=True, text=True, timeout=120, check=True).stdout
        self.assertIn('<table id="standings">', dom)
        self.assertIn("<td class=\"name\">&lt;img src=x onerror=alert(1)&gt;</td>", dom)
        self.assertNotIn("<img", dom)
        self.assertIn("Alma Again", dom)


if __name__ == "__main__":
    if not BINKD:
        print("SKIPPED: binkd is not installed (Debian package binkd; .ci/run installs it)")
        sys.exit(77)
    unittest.main()
