#!/usr/bin/env python3
"""The shape of the sources under src/: no include circle among the units (a
unit is a .cpp with its header: when one unit includes another's header, the
other includes nothing of the first, directly or through others), and no
class with more than MAX_MEMBER_LINES lines of member definitions.

    check_units.py SRC_DIR            checks, exit 1 with what is wrong
    check_units.py SRC_DIR --report   lists every class's member-definition lines
"""
import os
import re
import sys

MAX_MEMBER_LINES = 600

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
DEFINITION = re.compile(r'^(?:[\w:<>,*&\s]+?\s+)?(?:[\w*&]+\s+)?((?:\w+::)*?)(\w+)::(~?\w+|operator\S*)\s*\(', re.M)


def units(src):
    """Unit name (path without extension, relative to src) -> its files."""
    found = {}
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith(('.cpp', '.h')):
                path = os.path.join(root, f)
                found.setdefault(os.path.relpath(path, src).rsplit('.', 1)[0], []).append(path)
    return found


def header_index(src):
    """A header's name as included (bare or with its folder) -> its unit."""
    index = {}
    for unit in units(src):
        index[os.path.basename(unit) + '.h'] = unit
        index[unit + '.h'] = unit
    return index


def include_graph(src):
    index = header_index(src)
    graph = {}
    for unit, files in units(src).items():
        targets = set()
        for path in files:
            with open(path, encoding='utf-8') as f:
                for name in INCLUDE.findall(f.read()):
                    target = index.get(name) or index.get(os.path.basename(name))
                    if target and target != unit:
                        targets.add(target)
        graph[unit] = targets
    return graph


def circles(graph):
    """The strongly connected groups of more than one unit (Tarjan)."""
    counter, stack, on, low, num, groups = [0], [], set(), {}, {}, []

    def visit(v):
        num[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in num:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], num[w])
        if low[v] == num[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in num:
            visit(v)
    return groups


def member_lines(src):
    """Class -> lines of its member functions defined outside the class."""
    lines = {}
    for unit, files in units(src).items():
        for path in files:
            if not path.endswith('.cpp'):
                continue
            with open(path, encoding='utf-8') as f:
                text = f.read().split('\n')
            i = 0
            while i < len(text):
                m = DEFINITION.match(text[i])
                if not m or text[i].startswith((' ', '\t', '/', '#')) or text[i].rstrip().endswith(';'):
                    i += 1
                    continue
                # The definition runs to the closing brace at the start of a line.
                j = i
                while j < len(text) and not text[j].startswith('}'):
                    j += 1
                cls = m.group(2)
                lines[cls] = lines.get(cls, 0) + (j - i + 1)
                i = j + 1
    return lines


def main():
    src = sys.argv[1]
    report = '--report' in sys.argv[2:]
    sizes = member_lines(src)
    if report:
        for cls, n in sorted(sizes.items(), key=lambda kv: -kv[1]):
            print(f'{n:6d}  {cls}')
        return 0
    wrong = []
    for group in circles(include_graph(src)):
        wrong.append('include circle: ' + ' -> '.join(group))
    for cls, n in sorted(sizes.items()):
        if n > MAX_MEMBER_LINES:
            wrong.append(f'class {cls}: {n} lines of member definitions (at most {MAX_MEMBER_LINES})')
    for w in wrong:
        print(w)
    print(f'{len(include_graph(src))} units, {len(sizes)} classes with member definitions: '
          + ('ok' if not wrong else f'{len(wrong)} faults'))
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
