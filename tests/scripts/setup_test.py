#!/usr/bin/env python3
"""scripts/setup on a tree of its own, with stand-ins first on PATH for
dpkg-query (every package missing), apt-get (records each call; can answer
as apt does while another run holds a lock), cmake and sudo: every apt-get
call carries the wait for dpkg's lock, and a call refused for a lock is tried
again until it goes through or the wait is spent. The real lock is never
touched."""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SETUP = os.path.join(ROOT, 'scripts', 'setup')

# Records its arguments, one call a line. While the file `locked` holds a
# number above 0 it counts it down and fails as apt-get does when another run
# holds the package lists' lock.
APT_GET = r'''#!/bin/bash
printf '%s\n' "$*" >> "$STUB_DIR/calls"
if [[ -f $STUB_DIR/locked ]]; then
  n=$(cat "$STUB_DIR/locked")
  if ((n > 0)); then
    echo $((n - 1)) > "$STUB_DIR/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
fi
exit 0
'''
STUBS = {
    'apt-get': APT_GET,
    'dpkg-query': '#!/bin/sh\nexit 1\n',
    'cmake': '#!/bin/sh\nexit 0\n',
    'sudo': '#!/bin/sh\nexec "$@"\n',
}


class Setup(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.tree = os.path.join(self.tmp, 'tree')
        self.stubs = os.path.join(self.tmp, 'stubs')
        os.makedirs(os.path.join(self.tree, 'scripts'))
        os.makedirs(self.stubs)
        shutil.copy(SETUP, os.path.join(self.tree, 'scripts', 'setup'))
        with open(os.path.join(self.tree, 'scripts', 'packages.txt'), 'w') as f:
            f.write('# packages\nlibfoo-dev\n\nbar-tools\n')
        for name, text in STUBS.items():
            path = os.path.join(self.stubs, name)
            with open(path, 'w') as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_setup(self, wait, locked=0):
        if locked:
            with open(os.path.join(self.stubs, 'locked'), 'w') as f:
                f.write(str(locked))
        env = dict(os.environ, PATH=self.stubs + os.pathsep + os.environ['PATH'], STUB_DIR=self.stubs,
                   TW_APT_LOCK_WAIT=str(wait))
        r = subprocess.run(['bash', os.path.join(self.tree, 'scripts', 'setup')], env=env, capture_output=True,
                           text=True, timeout=300)
        try:
            with open(os.path.join(self.stubs, 'calls')) as f:
                calls = f.read().splitlines()
        except FileNotFoundError:
            calls = []
        return r, calls

    def assert_every_call_waits(self, calls, wait):
        self.assertTrue(calls)
        for c in calls:
            self.assertTrue(c.startswith('-o DPkg::Lock::Timeout=%d ' % wait), c)

    def test_every_apt_get_call_waits_for_the_lock(self):
        r, calls = self.run_setup(wait=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_every_call_waits(calls, 600)
        self.assertEqual([c.split()[2] for c in calls], ['update', 'install'])
        self.assertTrue(calls[1].endswith('libfoo-dev bar-tools'), calls[1])

    def test_a_call_refused_for_a_lock_is_tried_again(self):
        # The package lists' lock, which apt does not wait for by itself.
        r, calls = self.run_setup(wait=120, locked=2)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_every_call_waits(calls, 120)
        self.assertEqual([c.split()[2] for c in calls], ['update', 'update', 'update', 'install'])
        self.assertEqual(r.stderr.count('another package manager run holds a lock'), 1, r.stderr)

    def test_a_lock_held_past_the_wait_fails_with_apts_message(self):
        r, calls = self.run_setup(wait=1, locked=1000)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn('Could not get lock /var/lib/apt/lists/lock', r.stderr)
        self.assert_every_call_waits(calls, 1)
        self.assertEqual({c.split()[2] for c in calls}, {'update'})

    def test_nothing_missing_calls_no_apt_get(self):
        with open(os.path.join(self.stubs, 'dpkg-query'), 'w') as f:
            f.write("#!/bin/sh\nprintf 'install ok installed'\n")
        r, calls = self.run_setup(wait=600)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(calls, [])


if __name__ == '__main__':
    unittest.main()
