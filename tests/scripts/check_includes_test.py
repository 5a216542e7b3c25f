#!/usr/bin/env python3
"""The include check on small trees of its own: each forbidden edge fails it
with the file and line, each allowed one passes; and this tree passes it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SCRIPT = os.path.join(ROOT, 'scripts', 'check-includes')

# (including file, included header, whether the check allows it)
EDGES = [
    ('files/a.cpp', 'store/state.h', False),
    ('files/a.h', 'store/records.h', False),
    ('remote/a.cpp', 'store/state.h', False),
    ('remote/a.h', 'store/records.h', False),
    ('store/a.cpp', 'files/fscore.h', True),
    ('store/a.h', 'remote/remote.h', True),
    ('files/a.cpp', 'remote/remote.h', True),
    ('remote/a.cpp', 'files/fscore.h', True),
    ('files/a.cpp', 'support/os.h', True),
    ('store/a.cpp', 'commands/commands.h', False),
    ('files/a.cpp', 'commands/cmd_error.h', False),
    ('files/a.h', 'commands/fs_transfer_cmd.h', False),
    ('remote/a.cpp', 'commands/cmd_error.h', False),
    ('store/a.h', 'commands/cmd_error.h', False),
    ('services/a.cpp', 'commands/cmd_error.h', False),
    ('cli/a.cpp', 'commands/cmd_error.h', False),
    ('commands/a.cpp', 'services/updater.h', True),
    ('commands/a.cpp', 'files/op_error.h', True),
]


def run(root):
    return subprocess.run([sys.executable, os.path.join(root, 'scripts', 'check-includes')],
                          capture_output=True, text=True)


class CheckIncludes(unittest.TestCase):
    def tree(self, includer, header):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'scripts'))
        shutil.copy(SCRIPT, os.path.join(root, 'scripts', 'check-includes'))
        for rel, text in ((header, '#pragma once\n'), (includer, f'// one include\n#include "{header}"\n')):
            path = os.path.join(root, 'src', rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        return root

    def test_edges(self):
        for includer, header, allowed in EDGES:
            with self.subTest(includer=includer, header=header):
                r = run(self.tree(includer, header))
                if allowed:
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    self.assertEqual(r.stdout, '')
                else:
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    layer = includer.split('/')[0]
                    target = header.split('/')[0]
                    self.assertEqual(r.stdout, f'src/{includer}:2: {layer}/ may not include {target}/ ("{header}")\n')

    def test_this_tree_passes(self):
        r = run(ROOT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == '__main__':
    unittest.main()
