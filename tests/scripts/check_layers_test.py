#!/usr/bin/env python3
"""scripts/check-layers.py on small trees: a table of three libraries (shell,
the main window, the map) and a map file that includes the main window's
header. The map's row must allow lv_main in its list for that to pass; a name
written inside an explanation, or with words around it, allows nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      'scripts', 'check-layers.py')


def run_check(map_row, includes):
    """Runs the script on a tree whose map row may depend on `map_row` and whose
    map file includes `includes`; returns (exit status, output)."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'scripts'))
        shutil.copy(SCRIPT, os.path.join(root, 'scripts', 'check-layers.py'))
        files = {
            'docs/ARCHITECTURE.md': (
                '# Architecture\n\n## Libraries and what each may depend on\n\n'
                '| folder | library | may depend on |\n|---|---|---|\n'
                '| `src/shell/` | `lv_shell` | QtCore |\n'
                '| `src/main/` | `lv_main` | `lv_shell` |\n'
                f'| `src/trackmap/` | `lv_trackmap` | {map_row} |\n\n## Threads\n'),
            'src/shell/Shell.h': '#pragma once\n',
            'src/main/MainWindow.h': '#pragma once\n#include "shell/Shell.h"\n',
            'src/trackmap/TrackMap.cpp': ''.join(f'#include {name}\n' for name in includes),
        }
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        done = subprocess.run([sys.executable, os.path.join(root, 'scripts', 'check-layers.py')],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class CheckLayers(unittest.TestCase):
    MAIN = ['"shell/Shell.h"', '"main/MainWindow.h"']

    def test_the_main_window_from_the_map_passes_only_when_the_list_allows_it(self):
        for row, includes, passes in [
            ('`lv_shell`, `lv_main`', self.MAIN, True),
            ('`lv_shell`, `lv_main` (the map asks the main window for its session)', self.MAIN, True),
            ('`lv_shell` (never `lv_main`)', ['"shell/Shell.h"'], True),
            ('`lv_shell` (never `lv_main`)', self.MAIN, False),
            ('`lv_shell` (never `lv_main`)', ['"shell/Shell.h"', '<main/MainWindow.h>'], False),
            ('`lv_shell` (names the window (not `lv_main`) by a link)', self.MAIN, False),
            ('`lv_shell`, QtWidgets (never `lv_main`, nor `lv_setup`)', self.MAIN, False),
        ]:
            with self.subTest(row=row, includes=includes):
                status, output = run_check(row, includes)
                self.assertEqual(status == 0, passes, output)
                if not passes:
                    self.assertIn('src/trackmap/TrackMap.cpp:', output)
                    self.assertIn('lv_trackmap includes', output)

    def test_a_name_with_words_around_it_outside_parentheses_fails_the_table(self):
        # Taking it would allow what the sentence forbids; leaving it silently
        # would hide a row that says more than the script reads.
        for row in ['`lv_shell`, never `lv_main`', '`lv_shell`, not `lv_main`', '`lv_shell` but not `lv_main`',
                    '`lv_shell` (never `lv_main`', '`lv_shell`) `lv_main` (']:
            with self.subTest(row=row):
                status, output = run_check(row, ['"shell/Shell.h"'])
                self.assertNotEqual(status, 0, output)
                self.assertIn('docs/ARCHITECTURE.md: the row of lv_trackmap', output)


if __name__ == '__main__':
    unittest.main()
