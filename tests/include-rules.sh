#!/usr/bin/env bash
# The include check passes on a copy of the tree and fails, naming the include, once a file of
# the controller includes the widget kit.
set -euo pipefail
source_root="$(cd "$(dirname "$0")/.." && pwd)"
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT

(cd "$source_root" && find Talvian TalvianCore \( -name '*.h' -o -name '*.cpp' \) -print0 | tar -cf - --null -T -) | tar -xf - -C "$copy"
mkdir -p "$copy/tools"
cp "$source_root/tools/include-graph.py" "$copy/tools/"

if ! python3 "$copy/tools/include-graph.py" > "$copy/clean.log" 2>&1; then
  echo "the unchanged copy fails the check:" >&2
  cat "$copy/clean.log" >&2
  exit 1
fi

controller="$copy/Talvian/Workspace/WorkspaceExport.cpp"
sed -i '0,/^#include "/s//#include "Kit\/Studio.h"\n#include "/' "$controller"
grep -q '^#include "Kit/Studio.h"$' "$controller"
if python3 "$copy/tools/include-graph.py" > "$copy/kit.log" 2>&1; then
  echo "the check passes a controller file that includes the kit" >&2
  exit 1
fi
if ! grep -q 'forbidden include: Talvian/Workspace/WorkspaceExport.cpp -> Talvian/Kit/Studio.h' "$copy/kit.log"; then
  echo "the check failed without naming the controller's include of the kit:" >&2
  cat "$copy/kit.log" >&2
  exit 1
fi
echo "include check: clean copy passes; a controller file including the kit fails"
