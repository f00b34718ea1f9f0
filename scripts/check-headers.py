#!/usr/bin/env python3
"""Compiles every header under src/ on its own, as the only content of a
translation unit, with its library's flags and without the precompiled
headers, so that a header that leans on what an earlier include or the
precompiled header brought in fails here, where it is written, whatever the
build's default. Only the syntax is checked (-fsyntax-only), on every core.

Usage: scripts/check-headers.py [build folder [header...]]   (default build/,
configured by scripts/build.sh, whose compile_commands.json gives each
library's flags; default every header)
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get('BUILD_DIR', 'build'))
commands_file = os.path.join(build, 'compile_commands.json')
if not os.path.isfile(commands_file):
    sys.exit(f'no {commands_file}: configure first (scripts/build.sh)')
src = os.path.join(root, 'src')

# One compile command per source folder: the folder's library's flags.
folder_command = {}
for entry in json.load(open(commands_file)):
    file = os.path.normpath(os.path.join(entry['directory'], entry['file']))
    if not file.startswith(src + os.sep) or '_autogen' in file:
        continue
    args = entry.get('arguments') or shlex.split(entry['command'])
    folder_command.setdefault(os.path.dirname(file), (entry['directory'], args))


def header_command(args, header):
    """The folder's compile command with the precompiled header, the output and
    the source taken out and the header put in as the source."""
    out = []
    skip = 0
    i = 0
    while i < len(args):
        a = args[i]
        if skip:
            skip -= 1
        elif a == '-Xclang' and i + 1 < len(args) and args[i + 1] in ('-include-pch', '-include'):
            skip = 3  # -Xclang -include-pch -Xclang <file>
        elif a in ('-include', '-o', '-MF', '-MT', '-MQ'):
            skip = 1
        elif a in ('-c', '-MD', '-MMD', '-Winvalid-pch') or a.endswith(('.cpp', '.cc')) and not a.startswith('-'):
            pass
        elif a.startswith('-include') and len(a) > len('-include'):
            pass
        else:
            out.append(a)
        i += 1
    return out + ['-fsyntax-only', '-x', 'c++-header', header]


wanted = {os.path.abspath(h) for h in sys.argv[2:]}
jobs = []
missing = []
for folder, _, files in os.walk(src):
    for name in sorted(files):
        header = os.path.join(folder, name)
        if not name.endswith('.h') or wanted and header not in wanted:
            continue
        found = folder_command.get(folder)
        if not found:
            missing.append(os.path.relpath(header, root))
            continue
        directory, args = found
        jobs.append((os.path.relpath(header, root), directory, header_command(args, header)))
jobs.sort()


def run(job):
    name, directory, command = job
    p = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return name, p.returncode, p.stdout


failed = []
with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
    for name, code, output in pool.map(run, jobs):
        if code != 0:
            failed.append(name)
            errors = [line for line in output.splitlines() if re.search(r'error|note: in file included', line)]
            print(f'FAILED  {name}')
            for line in errors[:8]:
                print('    ' + line)
for name in missing:
    print(f'FAILED  {name}: no library of its folder in {commands_file}')
print(f'{len(jobs) - len(failed)} of {len(jobs) + len(missing)} headers compile on their own')
sys.exit(1 if failed or missing else 0)
