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

# Each case: what is added to a source file (inside an unnamed namespace), and what the check must
# say about it. A text outside the table is found however its literal spells it: as written, in
# hex bytes, raw, with \u and \U escapes, and with each character prefix.
outside="Chinese text outside L(…) and TextKey(…): '拖动'"
cases=(
  "a text shown through a variable"
  '[[maybe_unused]] const char* const kHint = "拖动端点调整";'
  "Talvian/Views/BoundaryForm.cpp:"

  "a constant text handed to L"
  '[[maybe_unused]] constexpr char kTitle[] = "Adjust";
[[maybe_unused]] std::string title() { return talvian::L(kTitle); }'
  "takes a string literal or a TextKey"

  "a key missing from the table"
  '[[maybe_unused]] constexpr talvian::TextKey kNew("新的提示");'
  "missing from Localizable.json: '新的提示'"

  "a text in hex bytes"
  '[[maybe_unused]] const char* const kHint = "\xe6\x8b\x96\xe5\x8a\xa8";'
  "$outside"

  "a raw text"
  '[[maybe_unused]] const char* const kHint = R"(拖动)";'
  "$outside"

  "a text in \\u escapes"
  '[[maybe_unused]] const char* const kHint = "\u62d6\u52a8";'
  "$outside"

  "a text in \\U escapes"
  '[[maybe_unused]] const char* const kHint = "\U000062d6\U000052a8";'
  "$outside"

  "a UTF-8 text in \\u escapes"
  '[[maybe_unused]] const char8_t* const kHint = u8"\u62d6\u52a8";'
  "$outside"

  "a UTF-16 text in \\u escapes"
  '[[maybe_unused]] const char16_t* const kHint = u"\u62d6\u52a8";'
  "$outside"

  "a UTF-16 text in hex units"
  '[[maybe_unused]] const char16_t* const kHint = u"\x62d6\x52a8";'
  "$outside"

  "a UTF-32 text in \\U escapes"
  '[[maybe_unused]] const char32_t* const kHint = U"\U000062d6\U000052a8";'
  "$outside"

  "a wide text in \\u escapes"
  '[[maybe_unused]] const wchar_t* const kHint = L"\u62d6\u52a8";'
  "$outside"
)
for ((k = 0; k < ${#cases[@]}; k += 3)); do
  printf 'namespace {\n%s\n}\n' "${cases[k + 1]}" >> "$form"
  expect_failure "${cases[k]}" "${cases[k + 2]}"
done

echo "table check: the compiler refuses texts that are not written out; the clean copy passes;" \
     "a variable's text (however its literal is spelled), a constant handed to L and a missing key each fail"
