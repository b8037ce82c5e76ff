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


ESCAPE = re.compile(r"\\(x[0-9a-fA-F]+|u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|[0-7]{1,3}|.)")


def unescape(body, prefix=""):
    """The text of a literal's `body` as the compiler reads it. In a narrow literal (no prefix, or
    u8) hex and octal escapes name bytes, which the literals of this tree use to spell UTF-8, and
    \\u and \\U name characters written as UTF-8; in a wide one (u, U, L) every escape names a
    character."""
    wide = prefix.rstrip("R") in ("u", "U", "L")
    units = []  # code points of a wide literal, bytes of a narrow one

    def add(text):
        units.extend(ord(c) for c in text) if wide else units.extend(text.encode("utf-8", "surrogatepass"))

    position = 0
    for match in ESCAPE.finditer(body):
        add(body[position:match.start()])
        position = match.end()
        escape = match.group(1)
        if escape[0] in "uU" and len(escape) > 1:
            add(chr(int(escape[1:], 16)) if int(escape[1:], 16) <= 0x10FFFF else "\ufffd")
        elif escape[0] == "x" or escape[0] in "01234567":
            value = int(escape[1:], 16) if escape[0] == "x" else int(escape, 8)
            if wide:
                units.append(value)
            else:
                units.append(value & 0xFF)
        else:
            add(ESCAPES.get(escape, escape))
    add(body[position:])
    if wide:
        # A u"" literal may spell a character as its two UTF-16 halves.
        text = "".join(chr(unit) if unit <= 0x10FFFF else "\ufffd" for unit in units)
        return text.encode("utf-16", "surrogatepass").decode("utf-16", "replace")
    return bytes(units).decode("utf-8", "replace")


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
            literals.append((i, j + 1, unescape(text[i + 1:j], prefix)))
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
