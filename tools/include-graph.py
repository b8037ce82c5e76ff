#!/usr/bin/env python3
"""Checks the direction of the code's include lines; CI runs it.

The folders of TalvianCore/ and Talvian/ stand on floors, lowest first (FLOORS). A file may
include files of its own folder and of folders on lower floors only, and never a folder that
APART keeps it from, although lower. Inside one folder, the units (X.h with X.cpp, and
XInternals.h when X keeps its private half apart) must not include each other in a circle,
however long. Fails, naming every upward or forbidden include and every circle, when any rule is
broken.

    tools/include-graph.py            # check
    tools/include-graph.py --counts   # also print the include lines between each pair of folders
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FLOORS = [
    "TalvianCore/Support", "TalvianCore/Model", "TalvianCore/Process", "TalvianCore/Analysis",
    "TalvianCore/Export", "TalvianCore/Media",
    "Talvian/Player", "Talvian/Loader", "Talvian/Desktop", "Talvian/Kit", "Talvian/Workspace",
    "Talvian/Views", "Talvian/Update", "Talvian/Panels", "Talvian/Shell", "Talvian/App",
]
# Lower folders a folder still never includes: the controller links no widget, so it includes
# nothing of the kit (the widget folders above it the floors already keep out).
APART = {"Talvian/Workspace": {"Talvian/Kit"}}
# Where a quoted include that names a folder is looked up (the targets' include folders).
INCLUDE_ROOTS = [ROOT / "TalvianCore", ROOT / "Talvian"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def floor_of(path):
    folder = path.parent.relative_to(ROOT).as_posix()
    return FLOORS.index(folder) if folder in FLOORS else None


def resolve(source, written):
    for candidate in [source.parent / written] + [root / written for root in INCLUDE_ROOTS]:
        if candidate.is_file():
            return candidate.resolve()
    return None  # a system, generated or test header: not ours to order


def main():
    files = sorted(p.resolve() for folder in FLOORS for p in (ROOT / folder).glob("*")
                   if p.suffix in (".h", ".cpp"))
    edges = []  # (including file, included file)
    for source in files:
        for written in INCLUDE.findall(source.read_text(encoding="utf-8")):
            target = resolve(source, written)
            if target is not None and floor_of(target) is not None:
                edges.append((source, target))

    def name(path):
        return path.relative_to(ROOT).as_posix()

    faults = []
    for source, target in edges:
        if floor_of(target) > floor_of(source):
            faults.append(f"upward include: {name(source)} -> {name(target)}")
        elif FLOORS[floor_of(target)] in APART.get(FLOORS[floor_of(source)], ()):
            faults.append(f"forbidden include: {name(source)} -> {name(target)}")

    # Units of one folder and the units each includes.
    def unit(path):
        stem = path.stem.removesuffix("Internals") if path.suffix == ".h" else path.stem
        return path.with_name(stem or path.stem)

    unit_edges = collections.defaultdict(set)
    for source, target in edges:
        if source.parent == target.parent and unit(source) != unit(target):
            unit_edges[unit(source)].add(unit(target))
    faults += [f"include circle among: {', '.join(name(u) for u in group)}" for group in circles(unit_edges)]

    if "--counts" in sys.argv[1:]:
        counts = collections.Counter((FLOORS[floor_of(s)], FLOORS[floor_of(t)]) for s, t in edges)
        for (source, target), count in sorted(counts.items(), key=lambda item: (FLOORS.index(item[0][0]),
                                                                                FLOORS.index(item[0][1]))):
            print(f"{count:5d}  {source} -> {target}")

    if faults:
        print("\n".join(faults), file=sys.stderr)
        print(f"include graph: {len(faults)} fault(s); the floors, lowest first: {', '.join(FLOORS)}",
              file=sys.stderr)
        return 1
    print(f"include graph: {len(files)} files, {len(edges)} includes, none upward or forbidden, "
          "no circle in a folder")
    return 0


def circles(graph):
    """The groups of more than one unit that reach each other through includes (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for after in sorted(graph.get(node, ())):
            if after not in index:
                visit(after)
                low[node] = min(low[node], low[after])
            elif after in on_stack:
                low[node] = min(low[node], index[after])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


if __name__ == "__main__":
    sys.exit(main())
