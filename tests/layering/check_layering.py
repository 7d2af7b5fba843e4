#!/usr/bin/env python3
"""Fails when a target built from src/ links or includes a layer that is not below its own.

The order of the layers is data (layers.txt beside this file): one floor a line, from the top
down, each naming the targets on it. The links are the build's own, written at configure time
from each target's LINK_LIBRARIES and SOURCES (tvx_write_link_graph in cmake/TvxHelpers.cmake).

A target may
  - link only targets on floors below its own;
  - include a header only when it is among its own sources (its library, or a header a target
    lists explicitly, as the web engine lists the engine interface of the web view), or among
    the sources of a target it links, directly or through that target's links, on a floor below
    its own.
Every target of the graph must stand on a floor. Both include forms are judged: src/ is a public
include folder, so <player/MpvEngine.h> reaches the same header as "player/MpvEngine.h". A quoted
name is looked for beside the including file, then in src/; a name in angle brackets only in src/,
as the compiler looks for it. Headers outside src/ (the system's, Qt, libmpv, generated ones) are
not judged.

Before the tree is judged, the checker is run over small trees it writes itself, each with one
arrow up or sideways, and must find each of them: a check that cannot fail fails the test.

usage: check_layering.py <layers> <link graph> <src folder>
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*("[^"]+"|<[^>]+>)', re.MULTILINE)


def read_layers(path):
    """{target: height}, the bottom floor 0; a name on two floors is an error."""
    floors = []
    with open(path, encoding='utf-8') as text:
        for line in text:
            names = line.split('#', 1)[0].split()
            if names:
                floors.append(names)
    heights = {}
    for height, names in enumerate(reversed(floors)):
        for name in names:
            if name in heights:
                raise ValueError('%s stands on two floors of %s' % (name, path))
            heights[name] = height
    return heights


def read_graph(path):
    targets = {}
    current = None
    with open(path, encoding='utf-8') as graph:
        for line in graph:
            key, _, value = line.rstrip('\n').partition(' ')
            if key == 'target':
                current = targets.setdefault(value, {'dir': '', 'links': [], 'sources': []})
            elif current is None:
                continue
            elif key == 'dir':
                current['dir'] = value
            elif key == 'link':
                current['links'].append(value)
            elif key == 'source':
                current['sources'].append(value)
    for target in targets.values():
        target['sources'] = {
            os.path.realpath(os.path.join(target['dir'], s)) for s in target['sources']}
    return targets


def linked_names(link, known):
    # A link item may be a generator expression such as $<LINK_LIBRARY:WHOLE_ARCHIVE,x>.
    return [name for name in re.split(r'[^A-Za-z0-9_.+-]+', link) if name in known]


def direct_links(targets):
    return {name: sorted({n for link in t['links'] for n in linked_names(link, targets)})
            for name, t in targets.items()}


def closure(direct):
    reach = {}
    for name in direct:
        seen, stack = set(), list(direct[name])
        while stack:
            n = stack.pop()
            if n not in seen:
                seen.add(n)
                stack.extend(direct[n])
        reach[name] = seen
    return reach


def violations(heights, targets, src):
    src = os.path.realpath(src)
    found = []
    for name in sorted(targets):
        if name not in heights:
            found.append('%s stands on no floor of the layers' % name)
    direct = direct_links(targets)
    for name in sorted(direct):
        for link in direct[name]:
            if name in heights and link in heights and heights[link] >= heights[name]:
                found.append('%s links %s, which is not below it' % (name, link))
    reach = closure(direct)
    owners = {}
    for name, target in targets.items():
        for source in target['sources']:
            owners.setdefault(source, set()).add(name)
    for file, file_owners in sorted(owners.items()):
        if not file.startswith(src + os.sep) or not os.path.isfile(file):
            continue
        with open(file, encoding='utf-8', errors='replace') as text:
            includes = INCLUDE.findall(text.read())
        for written in includes:
            include = written[1:-1]
            candidates = [os.path.join(src, include)]
            if written.startswith('"'):
                candidates.insert(0, os.path.join(os.path.dirname(file), include))
            header = next((os.path.realpath(c) for c in candidates if os.path.isfile(c)), None)
            if header is None or not header.startswith(src + os.sep):
                continue
            header_owners = owners.get(header, set())
            if not header_owners:
                continue
            for owner in sorted(file_owners):
                if owner in header_owners:
                    continue
                height = heights.get(owner)
                below = {o for o in header_owners
                         if height is not None and heights.get(o, height) < height}
                where = ', '.join(sorted(header_owners))
                if not below:
                    found.append('%s (%s) includes %s of %s, which is not below %s' % (
                        os.path.relpath(file, src), owner, written, where, owner))
                elif not below & reach[owner]:
                    found.append('%s (%s) includes %s of %s, which %s does not link' % (
                        os.path.relpath(file, src), owner, written, where, owner))
    return found


# The generated trees: two libraries on two floors and one beside the lower, each case with the
# links and includes it adds to a clean tree, and what the checker must say of it.
SELF_CHECK_FLOORS = 'high\nlow side\n'
SELF_CHECK_CASES = [
    # (case, extra links, extra includes as (file, header), extra targets, expected findings);
    # a header is written in quotes unless it is given in angle brackets.
    ('clean tree', [], [], [], []),
    ('include up', [], [('low/Low.cpp', 'high/High.h')], [],
     ['low/Low.cpp (low) includes "high/High.h" of high, which is not below low']),
    ('include up through a relative path', [], [('low/Low.h', '../high/High.h')], [],
     ['low/Low.h (low) includes "../high/High.h" of high, which is not below low']),
    ('link up and include up', [('low', 'high')], [('low/Low.cpp', 'high/High.h')], [],
     ['low links high, which is not below it',
      'low/Low.cpp (low) includes "high/High.h" of high, which is not below low']),
    ('link up alone', [('low', 'high')], [], [], ['low links high, which is not below it']),
    ('link sideways', [('low', 'side')], [], [], ['low links side, which is not below it']),
    ('include sideways', [], [('side/Side.cpp', 'low/Low.h')], [],
     ['side/Side.cpp (side) includes "low/Low.h" of low, which is not below side']),
    ('include below without the link', [], [('high/High.cpp', 'side/Side.h')], [],
     ['high/High.cpp (high) includes "side/Side.h" of side, which high does not link']),
    ('target on no floor', [], [], ['extra'], ['extra stands on no floor of the layers']),
    ('include up in the angle form', [], [('low/Low.cpp', '<high/High.h>')], [],
     ['low/Low.cpp (low) includes <high/High.h> of high, which is not below low']),
    ('include below without the link in the angle form', [], [('high/High.h', '<side/Side.h>')],
     [], ['high/High.h (high) includes <side/Side.h> of side, which high does not link']),
    ('include below and outside the tree in the angle form', [],
     [('high/High.h', '<low/Low.h>'), ('low/Low.cpp', '<QString>'),
      ('low/Low.cpp', '<mpv/client.h>'), ('low/Low.h', '<memory>')], [], []),
]


def self_check():
    failures = []
    for case, links, includes, extra, expected in SELF_CHECK_CASES:
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, 'src')
            names = ['high', 'low', 'side'] + extra
            sources = {name: ['%s/%s.h' % (name, name.capitalize()), '%s/%s.cpp' % (name, name.capitalize())]
                       for name in names}
            lines = {path: [] for paths in sources.values() for path in paths}
            for path, header in [('high/High.cpp', 'low/Low.h')] + includes:
                written = header if header.startswith('<') else '"%s"' % header
                lines[path].append('#include %s\n' % written)
            for path, text in lines.items():
                os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                with open(os.path.join(src, path), 'w', encoding='utf-8') as out:
                    out.writelines(text)
            graph_path = os.path.join(root, 'graph.txt')
            with open(graph_path, 'w', encoding='utf-8') as graph:
                for name in names:
                    graph.write('target %s\ndir %s\nlink Qt5::Core\n' % (name, src))
                    graph.writelines('link %s\n' % to for frm, to in [('high', 'low')] + links if frm == name)
                    graph.writelines('source %s\n' % path for path in sources[name])
            layers_path = os.path.join(root, 'layers.txt')
            with open(layers_path, 'w', encoding='utf-8') as layers:
                layers.write(SELF_CHECK_FLOORS)
            found = violations(read_layers(layers_path), read_graph(graph_path), src)
            if sorted(found) != sorted(expected):
                failures.append('%s: expected %s, found %s' % (case, expected, found))
    return failures


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    failures = self_check()
    for line in failures:
        print('the checker misjudges a generated tree: %s' % line)
    if failures:
        return 1
    print('%d generated trees judged as expected' % len(SELF_CHECK_CASES))
    heights = read_layers(argv[1])
    targets = read_graph(argv[2])
    if not targets:
        print('no targets in %s' % argv[2], file=sys.stderr)
        return 2
    found = violations(heights, targets, argv[3])
    for line in found:
        print(line)
    checked = sum(len(t['sources']) for t in targets.values())
    print('%d targets on %d floors, %d sources: %d links and includes against the layers' % (
        len(targets), len(set(heights.values())), checked, len(found)))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
