#!/usr/bin/python3
"""The league on a machine shared by the BBS user, the mailer's user and
strangers (setpriv; needs root, else skipped with status 77): the BBS user
makes the keys and SENDs, the mailer's user RECEIVEs into the same game
folder through their shared group, and nobody else may read league.key.

usage: league_users_test.py VARNEX
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILT_VARNEX = os.path.abspath(sys.argv.pop(1))
VARNEX = BUILT_VARNEX
BBS, MAILER, STRANGER, GROUP = 4242, 4244, 65534, 4343
HUB, ALPHA = "21:1/100", "21:1/101"


def varnex(folder, what, uid=None, groups=(), umask="002"):
    args = [VARNEX, "LEAGUE", what]
    if uid is not None:
        args = ["/usr/bin/setpriv", "--reuid=%d" % uid, "--regid=%d" % uid,
                "--groups=" + ",".join(map(str, groups)) if groups else "--clear-groups"] + args
    env = {k: v for k, v in os.environ.items() if not k.startswith("PORTICO_")}
    return subprocess.run(["/bin/sh", "-c", 'umask %s; exec "$@"' % umask, "sh"] + args, cwd=folder, env=env,
                          capture_output=True, text=True, timeout=60)


def key_of(result):
    return re.fullmatch(r"Member \S+ ([0-9a-f]{64}) .*\n", result.stdout).group(1)


class SharedMachine(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="varnex-league-users-")
        os.chmod(self.root, 0o755)
        # The other users run a copy they can reach: the build may sit in a
        # folder only its owner may enter.
        global VARNEX
        os.mkdir(os.path.join(self.root, "bin"))
        VARNEX = shutil.copy(BUILT_VARNEX, os.path.join(self.root, "bin", "varnex"))
        os.chmod(VARNEX, 0o755)
        self.hub = os.path.join(self.root, "hub")
        self.alpha = os.path.join(self.root, "alpha")
        self.inbound = os.path.join(self.root, "inbound")
        self.outbound = os.path.join(self.root, "outbound")
        for d, owner in ((self.hub, BBS), (self.alpha, 0), (self.inbound, MAILER), (self.outbound, MAILER)):
            os.mkdir(d)
            os.chown(d, owner, GROUP)
            os.chmod(d, 0o2775)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_cfg(self, folder, address, keys):
        with open(os.path.join(folder, "league.cfg"), "w") as f:
            f.write("League 7 Shared\nAddress %s\nCoordinator %s\nOutbound %s\nInbound %s\n" %
                    (address, HUB, self.outbound, self.inbound))
            f.write("Member %s %s Hub Board\nMember %s %s Alpha BBS\n" % (HUB, keys[0], ALPHA, keys[1]))
        os.chmod(os.path.join(folder, "league.cfg"), 0o644)

    def test_the_mailer_receives_the_bbs_sends_and_nobody_else_reads_the_key(self):
        made = varnex(self.hub, "KEYS", BBS, [GROUP])
        self.assertEqual(made.returncode, 0, made.stderr)
        key = os.stat(os.path.join(self.hub, "league.key"))
        self.assertEqual((key.st_uid, key.st_mode & 0o777), (BBS, 0o600))
        keys = [key_of(made), key_of(varnex(self.alpha, "KEYS"))]
        self.write_cfg(self.hub, HUB, keys)
        self.write_cfg(self.alpha, ALPHA, keys)

        # Alpha's standings, as the mailer delivers them into the hub's inbound.
        self.assertEqual(varnex(self.alpha, "SEND").returncode, 0)
        waiting = os.listdir(os.path.join(self.alpha, "league.out"))
        self.assertEqual(len(waiting), 1)
        delivered = os.path.join(self.inbound, waiting[0])
        shutil.copy(os.path.join(self.alpha, "league.out", waiting[0]), delivered)
        os.chown(delivered, MAILER, GROUP)

        got = varnex(self.hub, "RECEIVE", MAILER, [GROUP])
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertFalse(os.path.exists(delivered))
        state = os.stat(os.path.join(self.hub, "league.dat"))
        self.assertEqual((state.st_gid, state.st_mode & 0o777), (GROUP, 0o664))

        # The BBS user's nightly SEND replaces what the mailer's user wrote.
        sent = varnex(self.hub, "SEND", BBS, [GROUP])
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.assertEqual(os.stat(os.path.join(self.hub, "league.dat")).st_mode & 0o777, 0o664)
        with open(os.path.join(self.outbound, "00010065.flo")) as f:
            self.assertEqual(len(f.read().splitlines()), 1)

        # Neither the mailer's user nor a stranger can sign for the board.
        for uid, groups in ((MAILER, [GROUP]), (STRANGER, [])):
            with self.subTest(uid=uid):
                refused = varnex(self.hub, "SEND", uid, groups)
                self.assertEqual(refused.returncode, 1)
                self.assertIn("league.key", refused.stderr)
        again = varnex(self.hub, "KEYS", STRANGER)
        self.assertNotEqual(again.returncode, 0)
        self.assertEqual(os.stat(os.path.join(self.hub, "league.key")).st_ino, key.st_ino)


if __name__ == "__main__":
    if os.geteuid() != 0 or not os.access("/usr/bin/setpriv", os.X_OK):
        print("SKIPPED: running as other users needs root and setpriv")
        sys.exit(77)
    unittest.main()
