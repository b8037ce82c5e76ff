#!/usr/bin/env python3
"""Checks the direction of the code's include lines; CI runs it.

The folders of TalvianCore/ and Talvian/ stand on floors, lowest first (FLOORS). A file may
include files of its own folder and of folders on lower floors only, and never a folder that
APART keeps it from, although lower. Inside one folder, the units (X.h with X.cpp, and
XInternals.h when X keeps its private half apart) must not include each other in a circle,
however long.

Every folder under TalvianCore/ and Talvian/ that holds a source file (.h, .cpp) is a floor or a
build tool outside the layers (TOOLS); the folders of data (DATA) hold none. An include must also
be backed by the build: the targets of the CMakeLists.txt files of TalvianCore/ and Talvian/ say
which target builds each file, and every target that builds the including file links the target
of the included one, directly or through its links (PUBLIC, PRIVATE and INTERFACE alike), holds
its objects, or loads it at run time (LOADS).

Fails, naming every upward, forbidden or unlinked include, every circle, and every source file
in a folder it does not know or that no target builds, when any rule is broken.

    tools/include-graph.py            # check
    tools/include-graph.py --counts   # also print the include lines between each pair of floors
"""
import collections
import fnmatch
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The folders of code, each with the CMakeLists.txt that builds it, in the order the top
# CMakeLists.txt adds them.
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
# Where a quoted include that names a folder is looked up (the targets' include folders).
INCLUDE_ROOTS = [ROOT / root for root in SOURCE_ROOTS]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp")


def folder_of(path):
    return path.parent.relative_to(ROOT).as_posix()


def floor_of(path):
    folder = folder_of(path)
    return FLOORS.index(folder) if folder in FLOORS else None


def data_folder_of(path):
    folder = folder_of(path)
    return next((data for data in DATA if folder == data or folder.startswith(data + "/")), None)


def resolve(source, written):
    for candidate in [source.parent / written] + [root / written for root in INCLUDE_ROOTS]:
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
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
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
        for written in INCLUDE.findall(source.read_text(encoding="utf-8")):
            target = resolve(source, written)
            if target is None or target.suffix not in SOURCE_SUFFIXES:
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
        stem = path.stem.removesuffix("Internals") if path.suffix == ".h" else path.stem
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


# The build's targets, read from the CMakeLists.txt files.

class CMakeError(Exception):
    pass


class Target:
    def __init__(self, kind, where):
        self.kind = kind  # STATIC, SHARED, MODULE, OBJECT, INTERFACE or EXECUTABLE
        self.where = where
        self.sources = set()  # resolved paths
        self.objects = set()  # the OBJECT libraries whose objects it takes ($<TARGET_OBJECTS:…>)
        self.links = set()  # every name target_link_libraries gives it, ours or not


class Build:
    """The targets of the CMakeLists.txt files of SOURCE_ROOTS, as the default configuration makes them."""

    def __init__(self, targets):
        self.targets = targets
        self.taken_by = collections.defaultdict(set)
        for target_name, target in targets.items():
            for objects in target.objects:
                self.taken_by[objects].add(target_name)

    @classmethod
    def read(cls):
        reader = CMakeReader()
        for root in SOURCE_ROOTS:
            reader.run_file(ROOT / root / "CMakeLists.txt", {"CMAKE_SOURCE_DIR": ROOT.as_posix()})
        for loader, loaded in LOADS.items():
            for target_name in [loader, *loaded]:
                if target_name not in reader.targets:
                    raise CMakeError(f"LOADS names {target_name}, which no CMakeLists.txt of "
                                     f"{', '.join(SOURCE_ROOTS)} makes")
        return cls(reader.targets)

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
            if path.suffix == ".h":
                unit = path.with_name(path.stem.removesuffix("Internals") + ".cpp")
                if listed.get(unit):
                    return listed[unit]
                return set().union(*[found for source, found in listed.items()
                                     if source.parent == path.parent and source.suffix in SOURCE_SUFFIXES])
            return set()

        def holders(path):
            """The targets a file's code ends up in: an OBJECT library's files count in the targets that
            take its objects."""
            found = set()
            for owner in owners(path):
                taken = self.targets[owner].kind == "OBJECT" and self.taken_by.get(owner)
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


class CMakeReader:
    """Runs the part of CMake's language that makes targets: variables, functions, if, foreach,
    file(GLOB), list, add_library, add_executable, target_sources, target_link_libraries and
    add_subdirectory. Options and cache entries keep their defaults; any command it does not
    know stops it, unless IGNORED says it touches no target's sources or links."""

    IGNORED = {
        "cmake_minimum_required", "project", "find_package", "pkg_check_modules", "set_target_properties",
        "target_include_directories", "target_compile_definitions", "target_compile_options",
        "target_compile_features", "target_link_options", "target_link_directories", "add_dependencies",
        "add_custom_command", "add_custom_target", "install", "include", "message", "enable_testing",
        "configure_file", "add_test", "set_tests_properties", "gtest_discover_tests",
    }
    FALSE = {"", "0", "OFF", "NO", "FALSE", "N", "IGNORE", "NOTFOUND"}

    def __init__(self):
        self.targets = {}
        self.aliases = {}
        self.functions = {}
        self.where = None  # the file being run

    # Reading.

    TOKEN = re.compile(r"""
        (?P<space>[ \t\r\n]+)
      | (?P<bracket_comment>\#\[(?P<eq1>=*)\[.*?\](?P=eq1)\])
      | (?P<comment>\#[^\n]*)
      | (?P<open>\()
      | (?P<close>\))
      | (?P<bracket>\[(?P<eq2>=*)\[.*?\](?P=eq2)\])
      | (?P<quoted>"(?:[^"\\]|\\.)*")
      | (?P<unquoted>(?:[^\s()#"\\]|\\.)(?:[^\s()"\\]|\\.)*)
    """, re.VERBOSE | re.DOTALL)

    def parse(self, path):
        """The commands of a file: (name, [(argument, quoted)], line)."""
        text = path.read_text(encoding="utf-8")
        commands, position, depth, current = [], 0, 0, None
        while position < len(text):
            match = self.TOKEN.match(text, position)
            if match is None:
                raise CMakeError(f"{name(path)}:{text.count(chr(10), 0, position) + 1}: cannot read")
            kind, token = match.lastgroup, match.group()
            line = text.count("\n", 0, position) + 1
            position = match.end()
            if kind in ("space", "comment", "bracket_comment"):
                continue
            if current is None:
                if kind != "unquoted" or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", token):
                    raise CMakeError(f"{name(path)}:{line}: expected a command, found {token!r}")
                current = (token.lower(), [], line)
                following = re.compile(r"[ \t]*\(").match(text, position)
                if following is None:
                    raise CMakeError(f"{name(path)}:{line}: {token} without its arguments")
                position, depth = following.end(), 1
            elif kind == "open":
                depth += 1
                current[1].append(("(", False))
            elif kind == "close":
                depth -= 1
                if depth == 0:
                    commands.append(current)
                    current = None
                else:
                    current[1].append((")", False))
            elif kind == "quoted":
                current[1].append((self.unescape(token[1:-1]), True))
            elif kind == "bracket":
                opening = token.index("[", 1) + 1
                current[1].append((token[opening:len(token) - opening].removeprefix("\n"), True))
            else:
                current[1].append((self.unescape(token), False))
        if current is not None:
            raise CMakeError(f"{name(path)}:{current[2]}: {current[0]}( is never closed")
        return commands

    @staticmethod
    def unescape(text):
        escapes = {"n": "\n", "t": "\t", "r": "\r", "\n": "", ";": "\\;"}
        return re.sub(r"\\(.)", lambda match: escapes.get(match.group(1), match.group(1)), text, flags=re.DOTALL)

    def expand(self, arguments, scope):
        """The arguments with their variables filled in; an unquoted one splits at its semicolons."""
        values = []
        for text, quoted in arguments:
            while True:
                filled = re.sub(r"\$\{([^${}]*)\}", lambda match: scope.get(match.group(1), ""), text)
                filled = re.sub(r"\$ENV\{[^${}]*\}", "", filled)
                if filled == text:
                    break
                text = filled
            if quoted:
                values.append(text)
            else:
                values += [item for item in self.split(text) if item != ""]
        return values

    @staticmethod
    def split(text):
        return [item.replace("\\;", ";") for item in re.split(r"(?<!\\);", text)] if text else []

    # Running.

    def run_file(self, path, scope):
        if not path.is_file():
            raise CMakeError(f"{name(path)} is missing")
        scope = dict(scope, CMAKE_CURRENT_SOURCE_DIR=path.parent.as_posix(),
                     CMAKE_CURRENT_LIST_DIR=path.parent.as_posix())
        self.where = path
        try:
            self.run(self.parse(path), scope, None)
        except Return:
            pass

    def block(self, commands, start, opening, closing, path):
        """The index of the command that closes the block opened at `start`."""
        depth = 0
        for index in range(start, len(commands)):
            if commands[index][0] in opening:
                depth += 1
            elif commands[index][0] in closing:
                depth -= 1
                if depth == 0:
                    return index
        raise CMakeError(f"{name(path)}:{commands[start][2]}: {commands[start][0]}() is never closed")

    def run(self, commands, scope, parent):
        path = self.where
        index = 0
        while index < len(commands):
            command, arguments, line = commands[index]
            where = f"{name(path)}:{line}"
            if command == "if":
                end = self.block(commands, index, {"if"}, {"endif"}, path)
                branches, depth, start, condition = [], 0, index + 1, arguments
                for inner in range(index + 1, end + 1):
                    inner_command = commands[inner][0]
                    if inner_command == "if":
                        depth += 1
                    elif inner_command == "endif" and depth > 0:
                        depth -= 1
                    elif depth == 0 and inner_command in ("elseif", "else", "endif"):
                        branches.append((condition, commands[start:inner]))
                        condition = commands[inner][1] if inner_command == "elseif" else [("TRUE", False)]
                        start = inner + 1
                for condition, body in branches:
                    if self.condition(self.expand(condition, scope), condition, scope, where):
                        self.run(body, scope, parent)
                        break
                index = end + 1
                continue
            if command == "foreach":
                end = self.block(commands, index, {"foreach"}, {"endforeach"}, path)
                values = self.expand(arguments, scope)
                variable, items = values[0], values[1:]
                if items[:1] == ["IN"]:
                    found, mode = [], None
                    for item in items[1:]:
                        if item in ("LISTS", "ITEMS"):
                            mode = item
                        elif mode == "LISTS":
                            found += [entry for entry in self.split(scope.get(item, "")) if entry != ""]
                        elif mode == "ITEMS":
                            found.append(item)
                        else:
                            raise CMakeError(f"{where}: foreach({' '.join(values)}) is not read")
                    items = found
                elif items[:1] == ["RANGE"]:
                    raise CMakeError(f"{where}: foreach(RANGE) is not read")
                for item in items:
                    scope[variable] = item
                    self.run(commands[index + 1:end], scope, parent)
                index = end + 1
                continue
            if command == "function":
                end = self.block(commands, index, {"function"}, {"endfunction"}, path)
                values = self.expand(arguments, scope)
                self.functions[values[0].lower()] = (values[1:], commands[index + 1:end], path)
                index = end + 1
                continue
            if command in ("macro", "while", "block"):
                raise CMakeError(f"{where}: {command}() is not read")
            if command == "return":
                raise Return()
            self.call(command, self.expand(arguments, scope), scope, parent, where)
            index += 1

    def call(self, command, values, scope, parent, where):
        if command in self.functions:
            parameters, body, path = self.functions[command]
            inner = dict(scope)
            if len(values) < len(parameters):
                raise CMakeError(f"{where}: {command}() takes {len(parameters)} arguments")
            inner.update(zip(parameters, values))
            inner["ARGN"] = ";".join(values[len(parameters):])
            inner["ARGV"] = ";".join(values)
            inner["ARGC"] = str(len(values))
            inner.update((f"ARGV{position}", value) for position, value in enumerate(values))
            outer, self.where = self.where, path
            try:
                self.run(body, inner, scope)
            except Return:
                pass
            self.where = outer
        elif command == "set":
            variable, items = values[0], values[1:]
            if "PARENT_SCOPE" in items:
                if parent is not None:
                    parent[variable] = ";".join(items[:items.index("PARENT_SCOPE")])
            elif "CACHE" in items:
                scope.setdefault(variable, ";".join(items[:items.index("CACHE")]))
            elif items:
                scope[variable] = ";".join(items)
            else:
                scope.pop(variable, None)
        elif command == "unset":
            scope.pop(values[0], None)
        elif command == "option":
            scope.setdefault(values[0], values[2] if len(values) > 2 else "OFF")
        elif command == "list":
            self.list(values, scope, where)
        elif command == "file":
            self.file(values, scope, where)
        elif command in ("add_library", "add_executable"):
            self.add_target(command, values, scope, where)
        elif command == "target_sources":
            target = self.target(values[0], where)
            if "FILE_SET" in values:
                raise CMakeError(f"{where}: target_sources(FILE_SET) is not read")
            self.add_sources(target, [value for value in values[1:]
                                      if value not in ("PUBLIC", "PRIVATE", "INTERFACE")], scope, where)
        elif command == "target_link_libraries":
            target = self.target(values[0], where)
            for value in values[1:]:
                if value in ("PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                             "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"):
                    continue
                value = re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", value)
                if "$<" in value:
                    raise CMakeError(f"{where}: the link {value} is not read")
                target.links.add(self.aliases.get(value, value))
        elif command == "add_subdirectory":
            outer = self.where
            folder = pathlib.Path(scope["CMAKE_CURRENT_SOURCE_DIR"]) / values[0]
            self.run_file(folder / "CMakeLists.txt", scope)
            self.where = outer
        elif command not in self.IGNORED:
            raise CMakeError(f"{where}: {command}() is not read: teach tools/include-graph.py what it does "
                             "to a target's sources and links, or add it to CMakeReader.IGNORED if nothing")

    def list(self, values, scope, where):
        action, variable, rest = values[0], values[1], values[2:]
        items = [item for item in self.split(scope.get(variable, "")) if item != ""]
        if action == "APPEND":
            items += rest
        elif action == "REMOVE_ITEM":
            items = [item for item in items if item not in rest]
        elif action == "FILTER" and len(rest) == 3 and rest[1] == "REGEX" and rest[0] in ("INCLUDE", "EXCLUDE"):
            pattern = re.compile(rest[2])
            items = [item for item in items if bool(pattern.search(item)) == (rest[0] == "INCLUDE")]
        elif action == "JOIN":
            scope[rest[1]] = rest[0].join(items)
            return
        else:
            raise CMakeError(f"{where}: list({action}) is not read")
        scope[variable] = ";".join(items)

    def file(self, values, scope, where):
        if values[0] not in ("GLOB", "GLOB_RECURSE"):
            raise CMakeError(f"{where}: file({values[0]}) is not read")
        variable, rest, relative, found = values[1], values[2:], None, []
        while rest and rest[0] in ("CONFIGURE_DEPENDS", "LIST_DIRECTORIES", "RELATIVE", "FOLLOW_SYMLINKS"):
            if rest[0] == "RELATIVE":
                relative = pathlib.Path(rest[1])
            rest = rest[2:] if rest[0] in ("LIST_DIRECTORIES", "RELATIVE") else rest[1:]
        for pattern in rest:
            pattern = pathlib.Path(scope["CMAKE_CURRENT_SOURCE_DIR"]) / pattern
            folder, leaf = pattern.parent, pattern.name
            if any(char in str(folder) for char in "*?["):
                raise CMakeError(f"{where}: the glob {pattern} is not read")
            candidates = folder.rglob("*") if values[0] == "GLOB_RECURSE" else folder.glob("*")
            found += [path for path in candidates if path.is_file() and fnmatch.fnmatchcase(path.name, leaf)]
        found = sorted({path.relative_to(relative) if relative else path for path in found})
        scope[variable] = ";".join(path.as_posix() for path in found)

    def add_target(self, command, values, scope, where):
        target_name, rest = values[0], values[1:]
        if "ALIAS" in rest:
            self.aliases[target_name] = rest[rest.index("ALIAS") + 1]
            return
        if "IMPORTED" in rest:
            return
        kind = "EXECUTABLE"
        if command == "add_library":
            kind = rest.pop(0) if rest[:1] and rest[0] in ("STATIC", "SHARED", "MODULE", "OBJECT",
                                                            "INTERFACE") else "STATIC"
        rest = [value for value in rest if value not in ("EXCLUDE_FROM_ALL", "WIN32", "MACOSX_BUNDLE")]
        if target_name in self.targets:
            raise CMakeError(f"{where}: {target_name} is made twice")
        self.targets[target_name] = Target(kind, where)
        self.add_sources(self.targets[target_name], rest, scope, where)

    def add_sources(self, target, values, scope, where):
        for value in values:
            objects = re.fullmatch(r"\$<TARGET_OBJECTS:([^<>]+)>", value)
            if objects:
                target.objects.add(objects.group(1))
            elif "$<" in value:
                raise CMakeError(f"{where}: the source {value} is not read")
            else:
                path = pathlib.Path(value)
                target.sources.add((path if path.is_absolute()
                                    else pathlib.Path(scope["CMAKE_CURRENT_SOURCE_DIR"]) / path).resolve())

    def target(self, target_name, where):
        target_name = self.aliases.get(target_name, target_name)
        if target_name not in self.targets:
            raise CMakeError(f"{where}: {target_name} is not made before it is used")
        return self.targets[target_name]

    def condition(self, values, raw, scope, where):
        """if()'s condition; `raw` tells which arguments were quoted (they name no variable)."""
        quoted = {text for text, was_quoted in raw if was_quoted}
        tokens = list(values)

        def truth(token):
            if token.upper() in self.FALSE or token.upper().endswith("-NOTFOUND"):
                return False
            if token.upper() in ("1", "ON", "YES", "TRUE", "Y") or re.fullmatch(r"-?[0-9.]+", token):
                return True
            if token in quoted:
                return False
            return token in scope and truth_of_value(scope[token])

        def truth_of_value(value):
            return not (value.upper() in self.FALSE or value.upper().endswith("-NOTFOUND"))

        def value_of(token):
            return token if token in quoted or token not in scope else scope[token]

        def parse_or():
            result = parse_and()
            while tokens[:1] == ["OR"]:
                tokens.pop(0)
                result = parse_and() or result
            return result

        def parse_and():
            result = parse_not()
            while tokens[:1] == ["AND"]:
                tokens.pop(0)
                result = parse_not() and result
            return result

        def parse_not():
            if tokens[:1] == ["NOT"]:
                tokens.pop(0)
                return not parse_not()
            return parse_test()

        def parse_test():
            if not tokens:
                raise CMakeError(f"{where}: if() condition is not read")
            token = tokens.pop(0)
            if token == "(":
                result = parse_or()
                if tokens[:1] != [")"]:
                    raise CMakeError(f"{where}: if() condition is not read")
                tokens.pop(0)
                return result
            if token == "TARGET":
                return tokens.pop(0) in self.targets
            if token == "DEFINED":
                return tokens.pop(0) in scope
            if token == "EXISTS":
                return pathlib.Path(tokens.pop(0)).exists()
            if token == "COMMAND":
                return tokens.pop(0).lower() in self.functions
            if tokens[:1] in (["STREQUAL"], ["EQUAL"]):
                operator, other = tokens.pop(0), tokens.pop(0)
                if operator == "STREQUAL":
                    return value_of(token) == value_of(other)
                return float(value_of(token)) == float(value_of(other))
            if tokens[:1] and tokens[0] in ("MATCHES", "LESS", "GREATER", "VERSION_LESS", "VERSION_GREATER",
                                              "IN_LIST", "IS_DIRECTORY", "STRLESS", "STRGREATER"):
                raise CMakeError(f"{where}: if({tokens[0]}) is not read")
            return truth(token)

        result = parse_or()
        if tokens:
            raise CMakeError(f"{where}: if() condition is not read")
        return result


class Return(Exception):
    pass


if __name__ == "__main__":
    sys.exit(main())
