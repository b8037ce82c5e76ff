#!/usr/bin/env bash
# The Localizable table holds every text that can reach the screen, and nothing else can reach L:
# - the compiler takes L("…"), L(TextKey("…")) and L(key) with a TextKey key, and refuses a text
#   held in a std::string, a pointer or an array that is not a constant;
# - the table's check passes on a copy of the tree and fails, naming the place, once a text is
#   shown through a variable without the table, is kept in a constant text elsewhere, or is a
#   TextKey missing from the table.
# Usage: localizable-rules.sh <C++ compiler>
set -euo pipefail
compiler="$1"
source_root="$(cd "$(dirname "$0")/.." && pwd)"
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT

compiles() {
  "$compiler" -std=c++20 -fsyntax-only -I"$source_root/TalvianCore" -x c++ - 2> "$copy/compiler.log"
}
prelude='#include "Support/Localization.h"
#include <string>
using namespace talvian;'

if ! printf '%s\n%s\n' "$prelude" '
std::string shown(int count) {
    const TextKey title = TextKey("起点");
    return L("添加") + L(title) + L(TextKey("终点")) + L("%@ 段", count);
}' | compiles; then
  echo "texts written where they stand do not compile:" >&2
  cat "$copy/compiler.log" >&2
  exit 1
fi
for body in 'std::string f(const std::string& text) { return L(text); }' \
            'std::string f(const char* text) { return L(text); }' \
            'std::string f() { char text[8] = "abc"; return L(text); }' \
            'TextKey f() { const char* text = "abc"; return TextKey(text); }' \
            'TextKey f() { TextKey key = "abc"; return key; }'; do
  if printf '%s\n%s\n' "$prelude" "$body" | compiles; then
    echo "compiles, though its text does not stand in the sources: $body" >&2
    exit 1
  fi
done

(cd "$source_root" && find Talvian TalvianCore \( -name '*.h' -o -name '*.cpp' -o -name 'Localizable.json' \) -print0 |
  tar -cf - --null -T -) | tar -xf - -C "$copy"
check() { python3 "$source_root/tools/update-localizable.py" --check --root "$copy" > "$copy/check.log" 2>&1; }
if ! check; then
  echo "the unchanged copy fails the check:" >&2
  cat "$copy/check.log" >&2
  exit 1
fi

form="$copy/Talvian/Views/BoundaryForm.cpp"
cp "$form" "$copy/form.kept"
expect_failure() {
  local what=$1 expected=$2
  if check; then
    echo "the check passes $what" >&2
    exit 1
  fi
  if ! grep -qF -- "$expected" "$copy/check.log"; then
    echo "the check failed on $what without saying: $expected" >&2
    cat "$copy/check.log" >&2
    exit 1
  fi
  cp "$copy/form.kept" "$form"
}

# A text handed to a widget through a variable, never through L.
cat >> "$form" <<'CODE'
namespace {
[[maybe_unused]] const char* const kHint = "拖动端点调整";
}
CODE
expect_failure "a text shown through a variable" "Talvian/Views/BoundaryForm.cpp:"

# A constant text defined elsewhere and handed to L.
cat >> "$form" <<'CODE'
namespace {
constexpr char kTitle[] = "Adjust";
[[maybe_unused]] std::string title() { return talvian::L(kTitle); }
}
CODE
expect_failure "a constant text handed to L" "takes a string literal or a TextKey"

# A key written where it stands but missing from the table.
cat >> "$form" <<'CODE'
namespace {
[[maybe_unused]] constexpr talvian::TextKey kNew("新的提示");
}
CODE
expect_failure "a key missing from the table" "missing from Localizable.json: '新的提示'"

echo "table check: the compiler refuses texts that are not written out; the clean copy passes;" \
     "a variable's text, a constant handed to L and a missing key each fail"
