#!/usr/bin/env python3
"""Rebuilds Talvian/Resources/Localizable.json from the texts written in the sources.

Keys are the Simplified Chinese texts themselves, so the table maps every key to itself;
translators (or a later wording change) edit the values. Existing values are kept.

A text reaches L only as a string literal written in L("…") or TextKey("…"): the compiler refuses
anything else (TalvianCore/Support/Localization.h). This tool reads those literals, and it also
refuses what the compiler cannot see:
- a TextKey(…) whose argument is not a string literal, and an L(…) whose argument is neither a
  string literal nor a TextKey (a constant text defined elsewhere);
- a string literal holding Chinese text outside L(…) and TextKey(…) (a text shown without the
  table).
With --check, exits 1 when one of those is found or a key is missing from the table; --root
checks another copy of the tree (the check's own test uses it).
"""
import bisect
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ("TalvianCore", "Talvian")
# Where L and TextKey are defined: their own signatures take no literal.
DEFINITIONS = {pathlib.PurePosixPath("TalvianCore/Support/Localization.h"),
               pathlib.PurePosixPath("TalvianCore/Support/Localization.cpp")}
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r", "'": "'", "?": "?", "a": "\a",
           "b": "\b", "f": "\f", "v": "\v", "0": "\0"}
# A CJK ideograph: a literal with one is a text (a full-width mark alone is not: "：" in a parser).
CHINESE = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
# L(…), TextKey(…) and TextKey{…}, and a TextKey declared with its text: TextKey name("…").
MARKERS = re.compile(r"\b(L|TextKey)(?:(?<=TextKey)\s+[A-Za-z_]\w*)?\s*[({]")


def unescape(body):
    def one(match):
        text = match.group(1)
        if text[0] == "x":
            return bytes.fromhex(text[1:]).decode("latin-1")
        return ESCAPES.get(text, text)
    # Hex escapes name bytes; the literals of this tree that use them spell UTF-8.
    raw = re.sub(r"\\(x[0-9a-fA-F]{2}|.)", one, body)
    try:
        return raw.encode("latin-1").decode("utf-8") if re.search(r"\\x", body) else raw
    except (UnicodeEncodeError, UnicodeDecodeError):
        return raw


def tokens(text):
    """The string literals of C++ source `text`, as (start, end, value), and the spans that are
    not code (comments, character and string literals), as (start, end); raw strings are read as
    what they are."""
    literals, spans = [], []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            spans.append((i, end))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            spans.append((i, end))
            i = end
        elif c == "'" and i > 0 and text[i - 1].isalnum() and text[i - 1] not in "uUL8":
            i += 1  # a digit separator (10'000)
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            spans.append((i, j + 1))
            i = j + 1
        elif c == '"':
            prefix = re.search(r"(u8|u|U|L)?R?$", text[max(0, i - 3):i]).group(0)
            before = i - len(prefix) - 1
            if prefix and before >= 0 and (text[before].isalnum() or text[before] == "_"):
                prefix = ""
            if prefix.endswith("R"):
                close = text.index("(", i)
                delimiter = text[i + 1:close]
                end = text.index(")" + delimiter + '"', close) + len(delimiter) + 2
                literals.append((i, end, text[close + 1:end - len(delimiter) - 2]))
                spans.append((i, end))
                i = end
                continue
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            literals.append((i, j + 1, unescape(text[i + 1:j])))
            spans.append((i, j + 1))
            i = j + 1
        else:
            i += 1
    return literals, spans


def scan(root):
    """The keys written in the sources under `root`, and the faults found there."""
    keys, faults = set(), []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
            if relative in DEFINITIONS:
                continue
            text = path.read_text(encoding="utf-8")
            literals, spans = tokens(text)
            span_starts = [start for start, _ in spans]
            starts = {start: index for index, (start, _, _) in enumerate(literals)}
            covered = set()
            line_of = lambda position: text.count("\n", 0, position) + 1
            for marker in MARKERS.finditer(text):
                at_span = bisect.bisect_right(span_starts, marker.start()) - 1
                if at_span >= 0 and spans[at_span][0] <= marker.start() < spans[at_span][1]:
                    continue  # in a comment or a literal
                at = marker.end()
                while at < len(text) and text[at].isspace():
                    at += 1
                if at not in starts:
                    # L(key) with a TextKey compiles, and that key was written TextKey("…"). What
                    # else compiles is a constant text defined elsewhere: refused.
                    name = re.match(r"[A-Za-z_][\w.>-]*", text[at:])
                    last = re.split(r"\.|->", name.group(0))[-1] if name else None
                    if (marker.group(1) == "L" and last and
                            not re.search(r"\b(char|char8_t|string_view|string)\b[\s*&]*(const\s*)?[\s*]*"
                                          + re.escape(last) + r"\s*(\[\s*\])?\s*[={]", text)):
                        continue
                    shown = text[at:at + 30].splitlines()[0] if text[at:at + 30] else ""
                    faults.append(f"{relative}:{line_of(marker.start())}: {marker.group(1)}(…) takes a string "
                                  f"literal or a TextKey written where the text stands, not {shown!r}")
                    continue
                # Adjacent literals are one text.
                index, parts = starts[at], []
                while True:
                    start, end, value = literals[index]
                    parts.append(value)
                    covered.add(start)
                    following = end
                    while following < len(text) and text[following].isspace():
                        following += 1
                    if following not in starts:
                        break
                    index = starts[following]
                keys.add("".join(parts))
            for start, _, value in literals:
                if start not in covered and CHINESE.search(value):
                    faults.append(f"{relative}:{line_of(start)}: Chinese text outside L(…) and TextKey(…): "
                                  f"{value!r}")
    return keys, faults


def main(arguments):
    root = ROOT
    if "--root" in arguments:
        root = pathlib.Path(arguments[arguments.index("--root") + 1]).resolve()
    table_path = root / "Talvian" / "Resources" / "Localizable.json"
    keys, faults = scan(root)
    table = json.loads(table_path.read_text(encoding="utf-8")) if table_path.exists() else {}
    if "--check" in arguments:
        for fault in faults:
            print(fault)
        missing = sorted(k for k in keys if k not in table)
        for key in missing:
            print("missing from Localizable.json:", repr(key))
        return 1 if missing or faults else 0
    if faults:
        for fault in faults:
            print(fault)
        return 1
    merged = {key: table.get(key, key) for key in keys}
    table_path.write_text(json.dumps(merged, ensure_ascii=False, indent=2, sort_keys=True) + "\n",
                          encoding="utf-8")
    print(f"{len(merged)} keys")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
