#!/usr/bin/env python3
"""Keeps the layering of docs/ARCHITECTURE.md: reads its table of libraries
("Libraries and what each may depend on": folder, library, the libraries it
may depend on, see may_depend_on() for how that cell is read) and fails when
  - a file of a library includes a header of a library that is neither its
    own nor among those it may depend on, directly or through them, whether
    it writes the name in quotes or in angle brackets;
  - a library's CMakeLists.txt links a library the table does not allow it;
  - a test executable's files (and the test headers they include, from any
    test folder) include a header of a library the executable does not link;
  - a library folder is missing from the table.
Every include every file writes is checked, so a window that includes a header
of src/main/ fails here even where it would compile and link.
Usage: scripts/check-layers.py
"""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
table_file = os.path.join(root, 'docs', 'ARCHITECTURE.md')
problems = []


def rel(path):
    return os.path.relpath(path, root)


# ---- the table
def may_depend_on(library, cell):
    """The libraries a row's "may depend on" cell allows. The cell is a list
    separated by commas; each entry is one of our libraries in backticks
    (`lv_model`) or a package from outside (QtCore, SQLite), and may be
    followed by an explanation in parentheses. Text in parentheses is never
    read, so "(never `lv_main`)" allows nothing; an entry that is anything
    else (a name with words around it, outside parentheses) is a problem of
    the table, not a name to take."""
    outside, depth = '', 0
    for ch in cell:
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
            if depth < 0:
                break
        elif depth == 0:
            outside += ch
    if depth != 0:
        problems.append(f'{rel(table_file)}: the row of {library} has unbalanced parentheses: {cell}')
        return set()
    names = set()
    if not outside.strip():
        return names
    for entry in (e.strip() for e in outside.split(',')):
        m = re.fullmatch(r'`(lv_[a-z_]+)`', entry)
        if m:
            names.add(m.group(1))
        elif not re.fullmatch(r'[A-Za-z][A-Za-z0-9_.+-]*', entry) or entry.startswith('lv_'):
            problems.append(f'{rel(table_file)}: the row of {library} may depend on "{entry}", which is '
                            f'neither a library in backticks nor a package; an explanation goes in parentheses')
    return names


folder_of = {}   # library -> folder (absolute, no trailing separator)
allowed = {}     # library -> the libraries it names
in_table = False
for line in open(table_file, encoding='utf-8'):
    if line.startswith('## '):
        in_table = line.strip() == '## Libraries and what each may depend on'
        continue
    if not in_table or not line.startswith('|'):
        continue
    cells = [c.strip() for c in line.strip().strip('|').split('|')]
    if len(cells) < 3 or not cells[0].startswith('`'):
        continue
    folder = cells[0].strip('`').rstrip('/')
    library = cells[1].strip('`')
    folder_of[library] = os.path.join(root, folder)
    allowed[library] = may_depend_on(library, cells[2])
if not folder_of:
    sys.exit(f'no library table under "## Libraries and what each may depend on" in {rel(table_file)}')
for library, deps in allowed.items():
    for dep in deps - set(folder_of):
        problems.append(f'{rel(table_file)}: {library} may depend on {dep}, which is not in the table')


def closure(library):
    seen = set()
    todo = list(allowed.get(library, ()))
    while todo:
        dep = todo.pop()
        if dep not in seen:
            seen.add(dep)
            todo.extend(allowed.get(dep, ()))
    return seen


# The library of a file: the table's deepest folder that holds it.
folders = sorted(((f, lib) for lib, f in folder_of.items()), key=lambda x: -len(x[0]))


def library_of(path):
    for folder, library in folders:
        if path.startswith(folder + os.sep):
            return library
    return None


# ---- what the CMakeLists.txt files link
link_re = re.compile(r'(?:lapvane_library|lapvane_tests)\(\s*(\S+)\s+DEPS\s+([^)]*)\)'
                     r'|target_link_libraries\(\s*(\S+)\s+(?:PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)\)', re.S)
links = {}         # target -> linked lv_ libraries
target_folder = {}  # target -> folder of its CMakeLists.txt
target_files = {}   # test target -> its own files, where it is not the whole folder
excluded = {}       # test target -> files of its folder that another target builds
for top in ('src', 'tools', 'tests'):
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        if 'CMakeLists.txt' not in files:
            continue
        text = re.sub(r'#.*', '', open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8').read())
        for m in link_re.finditer(text):
            target = m.group(1) or m.group(3)
            words = (m.group(2) or m.group(4)).split()
            deps, alone, alone_deps = words, [], []
            if m.group(1) and 'ALONE' in words:
                # lapvane_tests' ALONE files make <target>_alone, linking ALONE_DEPS only.
                at = words.index('ALONE')
                deps = words[:at]
                rest = words[at + 1:]
                cut = rest.index('ALONE_DEPS') if 'ALONE_DEPS' in rest else len(rest)
                alone, alone_deps = rest[:cut], rest[cut + 1:]
                links.setdefault(target + '_alone', set()).update(d for d in alone_deps if d.startswith('lv_'))
                target_folder.setdefault(target + '_alone', folder)
                target_files[target + '_alone'] = [os.path.join(folder, f) for f in alone]
                excluded[target] = {os.path.join(folder, f) for f in alone}
            links.setdefault(target, set()).update(d for d in deps if d.startswith('lv_'))
            target_folder.setdefault(target, folder)
        if top != 'tests' and 'lapvane_library(' in text:
            for m in re.finditer(r'lapvane_library\(\s*(\S+)', text):
                if m.group(1) not in folder_of:
                    problems.append(f'{rel(folder)}/CMakeLists.txt: {m.group(1)} is not in the table of {rel(table_file)}')

for library in folder_of:
    for dep in sorted(links.get(library, set()) - closure(library) - {library}):
        problems.append(f'{rel(folder_of[library])}/CMakeLists.txt: {library} links {dep}, '
                        f'which the table of {rel(table_file)} does not allow it')

# ---- includes
include_re = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)
roots = [os.path.join(root, d) for d in ('src', 'tests', 'tools', 'bench')]


def includes(path):
    """(line, written name, resolved file or None) of each include. A name in
    angle brackets is looked for where the build's include folders are, not
    beside the file, as the compiler does; one found there is ours, so the
    brackets hide nothing (a system or Qt header is found in none of them)."""
    text = open(path, encoding='utf-8', errors='replace').read()
    for m in include_re.finditer(text):
        quoted = m.group(1) is not None
        name = m.group(1) if quoted else m.group(2)
        line = text.count('\n', 0, m.start()) + 1
        written = f'"{name}"' if quoted else f'<{name}>'
        resolved = None
        for base in ([os.path.dirname(path)] if quoted else []) + roots:
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                resolved = candidate
                break
        yield line, written, resolved


def sources(folder, own_cmake):
    """The .h and .cpp files of a folder and of its subfolders without a CMakeLists.txt of their own."""
    for current, dirs, files in os.walk(folder):
        if current != folder and own_cmake and os.path.isfile(os.path.join(current, 'CMakeLists.txt')):
            dirs[:] = []
            continue
        for name in sorted(files):
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(current, name)


tests_root = os.path.join(root, 'tests')
for library, folder in sorted(folder_of.items()):
    may = closure(library) | {library}
    for path in sources(folder, True):
        if library_of(path) != library:
            continue
        for line, name, target in includes(path):
            if not target:
                continue
            if target.startswith(tests_root + os.sep):
                problems.append(f'{rel(path)}:{line}: includes {name}, a test header')
                continue
            other = library_of(target)
            if other and other not in may:
                problems.append(f'{rel(path)}:{line}: {library} includes {name} of {other}, '
                                f'which it may not depend on (docs/ARCHITECTURE.md)')

# A test executable: its own folder's files and every test header they reach.
for target, folder in sorted(target_folder.items()):
    if not folder.startswith(tests_root + os.sep) or not target.startswith('tests_'):
        continue
    linked = set()
    for dep in links.get(target, ()):
        linked |= {dep} | closure(dep)
    todo = target_files.get(target) or [f for f in sources(folder, True) if f not in excluded.get(target, ())]
    seen = set(todo)
    while todo:
        path = todo.pop()
        for line, name, resolved in includes(path):
            if not resolved:
                continue
            if resolved.startswith(tests_root + os.sep):
                if resolved not in seen:
                    seen.add(resolved)
                    todo.append(resolved)
                continue
            other = library_of(resolved)
            if other and other not in linked:
                problems.append(f'{rel(path)}:{line}: includes {name} of {other}, which {target} does not link')

for p in sorted(set(problems)):
    print(p)
if problems:
    print(f'{len(set(problems))} breaches of the layering in docs/ARCHITECTURE.md')
    sys.exit(1)
print(f'every include and link keeps the layering of docs/ARCHITECTURE.md ({len(folder_of)} libraries)')
