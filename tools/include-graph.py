#!/usr/bin/env python3
"""Checks the direction of the code's include lines; CI runs it.

The folders of TalvianCore/ and Talvian/ stand on floors, lowest first (FLOORS). A file may
include files of its own folder and of folders on lower floors only, and never a folder that
APART keeps it from, although lower. Inside one folder, the units (X.h with X.cpp, and
XInternals.h when X keeps its private half apart) must not include each other in a circle,
however long.

Every folder under TalvianCore/ and Talvian/ that holds a source file (a C or C++ header or source of
any ending: .h, .hpp, .cpp, .cc, .ipp…) is a floor or a build tool outside the layers (TOOLS); the
folders of data (DATA) hold none. An include counts whether it is written with quotes or with angle
brackets, once it names a file of ours: quoted, beside the including file or under an include root;
in angle brackets, under an include root (the folders the targets give the compiler). An include must also
be backed by the build: CMake's own code model of the targets of TalvianCore/ and Talvian/ (its
file API, asked of a configure in a scratch folder) says which target builds each file, and every
target that builds the including file links the target of the included one, directly or through
its links (PUBLIC, PRIVATE and INTERFACE alike), holds its objects, or loads it at run time
(LOADS). It needs what configuring the application needs (setup.sh installs it).

Fails, naming every upward, forbidden or unlinked include, every circle, and every source file
in a folder it does not know or that no target builds, when any rule is broken.

    tools/include-graph.py            # check
    tools/include-graph.py --counts   # also print the include lines between each pair of floors
"""
import collections
import json
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The folders of code, in the order the top CMakeLists.txt adds them.
SOURCE_ROOTS = ["TalvianCore", "Talvian"]
FLOORS = [
    "TalvianCore/Support", "TalvianCore/Model", "TalvianCore/Process", "TalvianCore/Analysis",
    "TalvianCore/Export", "TalvianCore/Media",
    "Talvian/Player", "Talvian/Loader", "Talvian/Desktop", "Talvian/Kit", "Talvian/Workspace",
    "Talvian/Views", "Talvian/Update", "Talvian/Panels", "Talvian/Shell", "Talvian/App",
]
# Lower folders a folder still never includes: the controller links no widget, so it includes
# nothing of the kit (the widget folders above it the floors already keep out).
APART = {"Talvian/Workspace": {"Talvian/Kit"}}
# Folders of code on no floor: build tools, which no layer includes and which include what their
# targets link.
TOOLS = {
    "Talvian/Icon": "the application's icon: its SVG and the resource file the kit compiles in, and "
                    "render-icon.cpp, the build tool (talvian-render-icon) that draws the icon "
                    "theme's sizes at build time",
}
# Folders of data, and the folders in them: they hold no source file.
DATA = {
    "Talvian/Resources": "the resources copied beside every executable (Info.json, the Localizable "
                         "table, the sample recording)",
    "Talvian/Kit/Symbols": "the symbol SVGs the kit compiles in",
}
# Links CMake does not write: a target that loads another at run time reaches what that one
# holds. The loader opens the media module and reads its table, which names the module's types;
# the module takes everything it does not hold from the executable, which exports it.
LOADS = {"TalvianMediaLoader": {"talvian-media"}, "talvian-media": {"Talvian"}}
# Where an include that names a folder is looked up (the targets' include folders).
INCLUDE_ROOTS = [ROOT / root for root in SOURCE_ROOTS]
# The written name of a quoted include (group 1) or of one in angle brackets (group 2).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
# Every ending a C or C++ header or source file may have, in any case.
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".ipp", ".inl", ".tpp", ".txx", ".inc")
SOURCE_SUFFIXES = HEADER_SUFFIXES + (".c", ".cc", ".cpp", ".cxx", ".c++", ".cp", ".cppm", ".ixx")


def is_source(path):
    return path.suffix.lower() in SOURCE_SUFFIXES


def is_header(path):
    return path.suffix.lower() in HEADER_SUFFIXES


def folder_of(path):
    return path.parent.relative_to(ROOT).as_posix()


def floor_of(path):
    folder = folder_of(path)
    return FLOORS.index(folder) if folder in FLOORS else None


def data_folder_of(path):
    folder = folder_of(path)
    return next((data for data in DATA if folder == data or folder.startswith(data + "/")), None)


def resolve(source, written, quoted):
    beside = [source.parent / written] if quoted else []
    for candidate in beside + [root / written for root in INCLUDE_ROOTS]:
        if candidate.is_file():
            return candidate.resolve()
    return None  # a system, generated or test header: not ours to order


def name(path):
    return path.relative_to(ROOT).as_posix()


def main():
    faults = []
    files = []
    for root in SOURCE_ROOTS:
        for path in sorted((ROOT / root).rglob("*")):
            if not is_source(path) or not path.is_file():
                continue
            folder = folder_of(path)
            if folder in FLOORS or folder in TOOLS:
                files.append(path.resolve())
            elif data_folder_of(path) is not None:
                faults.append(f"source in a folder of data: {name(path)} ({data_folder_of(path)}: "
                              f"{DATA[data_folder_of(path)]})")
            else:
                faults.append(f"source in a folder the check does not know: {name(path)} ({folder} is "
                              "neither a floor nor a build tool: add it to FLOORS or TOOLS)")
    known = set(files)

    edges = []  # (including file, included file), both in folders of code
    for source in files:
        for quoted, angled in INCLUDE.findall(source.read_text(encoding="utf-8")):
            target = resolve(source, quoted or angled, bool(quoted))
            if target is None or not is_source(target):
                continue
            if target in known:
                edges.append((source, target))
            elif any(target.is_relative_to(root) for root in INCLUDE_ROOTS):
                faults.append(f"include of a folder the check does not know: {name(source)} -> {name(target)}")

    for source, target in edges:
        if floor_of(target) is None:
            if floor_of(source) is not None:
                faults.append(f"include of a build tool: {name(source)} -> {name(target)}")
        elif floor_of(source) is None:
            pass  # a build tool includes what its target links (below)
        elif floor_of(target) > floor_of(source):
            faults.append(f"upward include: {name(source)} -> {name(target)}")
        elif FLOORS[floor_of(target)] in APART.get(FLOORS[floor_of(source)], ()):
            faults.append(f"forbidden include: {name(source)} -> {name(target)}")

    try:
        faults += Build.read().check(files, edges)
    except CMakeError as error:
        faults.append(f"the targets cannot be read: {error}")

    # Units of one folder and the units each includes.
    def unit(path):
        stem = path.stem.removesuffix("Internals") if is_header(path) else path.stem
        return path.with_name(stem or path.stem)

    unit_edges = collections.defaultdict(set)
    for source, target in edges:
        if source.parent == target.parent and unit(source) != unit(target):
            unit_edges[unit(source)].add(unit(target))
    faults += [f"include circle among: {', '.join(name(u) for u in group)}" for group in circles(unit_edges)]

    if "--counts" in sys.argv[1:]:
        counts = collections.Counter((FLOORS[floor_of(s)], FLOORS[floor_of(t)]) for s, t in edges
                                     if floor_of(s) is not None and floor_of(t) is not None)
        for (source, target), count in sorted(counts.items(), key=lambda item: (FLOORS.index(item[0][0]),
                                                                                FLOORS.index(item[0][1]))):
            print(f"{count:5d}  {source} -> {target}")

    if faults:
        print("\n".join(faults), file=sys.stderr)
        print(f"include graph: {len(faults)} fault(s); the floors, lowest first: {', '.join(FLOORS)}; "
              f"the build tools: {', '.join(TOOLS)}", file=sys.stderr)
        return 1
    print(f"include graph: {len(files)} files, {len(edges)} includes, none upward, forbidden or unlinked, "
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


# The build's targets, as CMake itself makes them.

class CMakeError(Exception):
    pass


class Target:
    def __init__(self, kind):
        self.kind = kind  # CMake's type: STATIC_LIBRARY, OBJECT_LIBRARY, MODULE_LIBRARY, EXECUTABLE…
        self.sources = set()  # resolved paths
        self.objects = set()  # the object libraries whose objects it takes ($<TARGET_OBJECTS:…>)
        self.links = set()  # the code targets it depends on: its links and theirs (and add_dependencies)


class Build:
    """The targets of SOURCE_ROOTS as the default configuration makes them."""

    def __init__(self, targets):
        self.targets = targets
        self.taken_by = collections.defaultdict(set)
        for target_name, target in targets.items():
            for objects in target.objects:
                self.taken_by[objects].add(target_name)

    @classmethod
    def read(cls):
        """Asks CMake itself: configures the project (the application, without its tests) into a
        scratch folder with a query of CMake's file API, and reads the code model it answers: every
        target of SOURCE_ROOTS with its sources and the targets it depends on (its links, through
        their links too, and the object libraries whose objects it takes)."""
        with tempfile.TemporaryDirectory(prefix="include-graph-") as scratch:
            build = pathlib.Path(scratch)
            query = build / ".cmake" / "api" / "v1" / "query" / "codemodel-v2"
            query.parent.mkdir(parents=True)
            query.touch()
            try:
                configure = subprocess.run(["cmake", "-G", "Ninja", "-S", str(ROOT), "-B", str(build),
                                            "-DTALVIAN_BUILD_TESTS=OFF"],
                                           capture_output=True, text=True)
            except OSError as error:
                raise CMakeError(f"cmake cannot be run: {error}") from error
            if configure.returncode != 0:
                raise CMakeError("cmake cannot configure the project:\n" + configure.stderr.strip())
            reply = build / ".cmake" / "api" / "v1" / "reply"
            index = json.loads(max(reply.glob("index-*.json")).read_text(encoding="utf-8"))
            model = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text(encoding="utf-8"))
            described = {entry["id"]: json.loads((reply / entry["jsonFile"]).read_text(encoding="utf-8"))
                         for entry in model["configurations"][0]["targets"]}
        targets = {}
        for description in described.values():
            folder = pathlib.PurePosixPath(description["paths"]["source"])
            kind = description["type"]
            if kind == "UTILITY" or not any(folder.is_relative_to(root) for root in SOURCE_ROOTS):
                continue
            target = Target(kind)
            target.sources = {(ROOT / source["path"]).resolve() for source in description.get("sources", [])
                              if not source.get("isGenerated")}
            for dependency in description.get("dependencies", []):
                after = described[dependency["id"]]
                if after["type"] == "OBJECT_LIBRARY":
                    target.objects.add(after["name"])
                elif after["type"] != "UTILITY":
                    target.links.add(after["name"])
            targets[description["name"]] = target
        for loader, loaded in LOADS.items():
            for target_name in [loader, *loaded]:
                if target_name not in targets:
                    raise CMakeError(f"LOADS names {target_name}, which no CMakeLists.txt of "
                                     f"{', '.join(SOURCE_ROOTS)} makes")
        return cls(targets)

    def reach(self, start):
        """The targets `start` links, holds the objects of or loads, itself among them, transitively."""
        seen, todo = {start}, [start]
        while todo:
            current = todo.pop()
            target = self.targets[current]
            for after in target.links | target.objects | LOADS.get(current, set()):
                if after in self.targets and after not in seen:
                    seen.add(after)
                    todo.append(after)
        return seen

    def check(self, files, edges):
        faults = []
        listed = collections.defaultdict(set)  # file -> the targets that name it
        for target_name, target in self.targets.items():
            for source in target.sources:
                listed[source].add(target_name)

        def owners(path):
            """The targets that build a file: those naming it; for a header no target names, those of
            its unit's .cpp, else those of its folder's files."""
            if listed.get(path):
                return listed[path]
            if is_header(path):
                stem = path.stem.removesuffix("Internals")
                for unit, found in listed.items():
                    if unit.parent == path.parent and unit.stem == stem and is_source(unit) and found:
                        return found
                return set().union(*[found for source, found in listed.items()
                                     if source.parent == path.parent and is_source(source)])
            return set()

        def holders(path):
            """The targets a file's code ends up in: an OBJECT library's files count in the targets that
            take its objects."""
            found = set()
            for owner in owners(path):
                taken = self.targets[owner].kind == "OBJECT_LIBRARY" and self.taken_by.get(owner)
                found |= taken or {owner}
            return found

        for path in files:
            if not owners(path):
                faults.append(f"no CMake target builds: {name(path)}")
        reaches = {}
        for source, target in edges:
            wanted = owners(target)
            if not wanted:
                continue
            for holder in sorted(holders(source)):
                if holder not in reaches:
                    reaches[holder] = self.reach(holder)
                if reaches[holder] & wanted:
                    continue
                faults.append(f"unlinked include: {name(source)} -> {name(target)}: {holder} does not link "
                              f"{' or '.join(sorted(wanted))}")
        return faults


if __name__ == "__main__":
    sys.exit(main())
