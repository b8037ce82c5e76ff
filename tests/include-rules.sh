#!/usr/bin/env bash
# The include check passes on a copy of the tree and fails on each of five changes to a fresh
# copy, naming what is wrong: a file of the controller includes the widget kit, with quotes or with
# angle brackets (which the compiler resolves through the same include folders); a file in a folder
# the check does not know (and so reads nothing of) reaches the window from the controller, as a .h
# or as a header of another ending (.hpp); a folder includes one whose target its own does not link.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A fresh copy of what configuring the application reads (the top CMakeLists.txt, the code's
# folders with their resources) and the check, in $work/$1.
fresh_copy() {
  local copy="$work/$1"
  mkdir -p "$copy/tools"
  (cd "$source_root" && tar -cf - CMakeLists.txt Talvian TalvianCore) | tar -xf - -C "$copy"
  cp "$source_root/tools/include-graph.py" "$copy/tools/"
}

# Runs the check on the copy $1, which must fail with a line that holds $2 (a fixed string).
expect_fault() {
  local copy="$work/$1" expected=$2
  if python3 "$copy/tools/include-graph.py" > "$copy.log" 2>&1; then
    echo "the check passes the copy '$1'" >&2
    exit 1
  fi
  if ! grep -qF -- "$expected" "$copy.log"; then
    echo "the check failed the copy '$1' without saying: $expected" >&2
    cat "$copy.log" >&2
    exit 1
  fi
}

# Puts the include line $2 before the first include of the file $1.
add_include() {
  sed -i "0,/^#include \"/s//#include \"${2//\//\\/}\"\\n#include \"/" "$1"
  grep -qF "#include \"$2\"" "$1"
}

# The same with angle brackets: #include <$2>.
add_angled_include() {
  sed -i "0,/^#include \"/s//#include <${2//\//\\/}>\\n#include \"/" "$1"
  grep -qF "#include <$2>" "$1"
}

fresh_copy clean
if ! python3 "$work/clean/tools/include-graph.py" > "$work/clean.log" 2>&1; then
  echo "the unchanged copy fails the check:" >&2
  cat "$work/clean.log" >&2
  exit 1
fi

fresh_copy kit
add_include "$work/kit/Talvian/Workspace/WorkspaceExport.cpp" "Kit/Studio.h"
expect_fault kit 'forbidden include: Talvian/Workspace/WorkspaceExport.cpp -> Talvian/Kit/Studio.h'

fresh_copy angled
add_angled_include "$work/angled/Talvian/Workspace/WorkspaceExport.cpp" "Kit/QtText.h"
expect_fault angled 'forbidden include: Talvian/Workspace/WorkspaceExport.cpp -> Talvian/Kit/QtText.h'

fresh_copy unknown
mkdir -p "$work/unknown/Talvian/Extra"
printf '#pragma once\n\n#include "Shell/MainWindow.h"\n' > "$work/unknown/Talvian/Extra/Bridge.h"
add_include "$work/unknown/Talvian/Workspace/WorkspaceExport.cpp" "Extra/Bridge.h"
expect_fault unknown 'source in a folder the check does not know: Talvian/Extra/Bridge.h'
expect_fault unknown 'include of a folder the check does not know: Talvian/Workspace/WorkspaceExport.cpp -> Talvian/Extra/Bridge.h'

fresh_copy unknown-hpp
mkdir -p "$work/unknown-hpp/Talvian/Extra"
printf '#pragma once\n\n#include "Shell/MainWindow.h"\n' > "$work/unknown-hpp/Talvian/Extra/Bridge.hpp"
add_include "$work/unknown-hpp/Talvian/Workspace/WorkspaceExport.cpp" "Extra/Bridge.hpp"
expect_fault unknown-hpp 'source in a folder the check does not know: Talvian/Extra/Bridge.hpp'
expect_fault unknown-hpp \
  'include of a folder the check does not know: Talvian/Workspace/WorkspaceExport.cpp -> Talvian/Extra/Bridge.hpp'

# The updater stands above the views but its target links none of them.
fresh_copy unlinked
add_include "$work/unlinked/Talvian/Update/UpdateService.cpp" "Views/TimePresentation.h"
expect_fault unlinked \
  'unlinked include: Talvian/Update/UpdateService.cpp -> Talvian/Views/TimePresentation.h: TalvianUpdate does not link TalvianViews'
if grep -q 'upward include\|forbidden include' "$work/unlinked.log"; then
  echo "the unlinked include is also against the floors, so it shows nothing of the link check:" >&2
  cat "$work/unlinked.log" >&2
  exit 1
fi

echo "include check: clean copy passes; a controller file including the kit (quoted or in angle brackets)," \
     "a header (.h or .hpp) in an unknown folder and an include its target's links do not back each fail"
