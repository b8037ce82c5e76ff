#!/usr/bin/python3
"""Helper of tools/orca-walk.sh, run with the system's Python, which has Orca's modules.

  orca-walk.py orca [ORCA ARGUMENTS…]   starts Orca as /usr/bin/orca would
  orca-walk.py report LOG TIMELINE      prints what Orca spoke after each key

"orca" makes Orca write its debug log line by line, so that it can be followed while Orca runs,
and skips Orca's refusal to start while another Orca of the same user runs: that one is the
developer's own screen reader on their desktop, which must neither stop this run nor be
replaced by it (Orca's --replace would kill it). The rest is Orca's own start-up.

"report" reads Orca's debug log and the timeline that orca-walk.sh wrote (one
"EPOCH<TAB>KIND<TAB>LABEL" a line, KIND being orca, launch, key, exit or end), and sorts every
spoken string and every warning into the step during which it came. In the log, a record
starts with the time of day and goes on in lines indented by 18 spaces:
  03:33:20.913331 - SPEECH OUTPUT: 'tab ' {'established': False}
Key events are blocks without the time of day that carry their own epoch time ("time=…").
A key whose press never reached Orca is pointed out: the window had no keyboard focus, or the
application took the key as a shortcut (Qt's accessibility bridge never sees those), or
xdotool did not know its name. So is a press that reached Orca late, because Orca was still
busy with events before it: the speech it brought then comes under a later key.
"""
import datetime
import importlib.machinery
import importlib.util
import re
import sys

STAMP = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - (.*)$", re.S)
# What follows the spoken text is the voice: " voice=NAME" for one other than the default,
# then its settings as a dictionary.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=([\w-]+))?\s*(\{.*\})?\s*$", re.S)
WARNINGS = ("SPEECH: bad content sent to speak()", "Pruning event queue")
PROCESSED = re.compile(r"^\^{5} PROCESS (?:OBJECT EVENT )?(.*) \^{5}$")
MODIFIERS = re.compile(r"^(Shift|Control|Alt|Meta|Super|Hyper|ISO_Level\d)_|^(Caps|Num)_Lock$")
SHORT_MODIFIERS = ("ctrl", "control", "alt", "shift", "super", "meta")
# How late a key press may come to Orca before it is pointed out.
LATE = 0.5
# Orca handles one event at a time and asks the application about it meanwhile; an event that
# takes this long holds back all that come after it, the speech for the next key too.
SLOW = 0.5


def run_orca(arguments):
    loader = importlib.machinery.SourceFileLoader("orca_launcher", "/usr/bin/orca")
    spec = importlib.util.spec_from_loader("orca_launcher", loader)
    launcher = importlib.util.module_from_spec(spec)
    loader.exec_module(launcher)
    launcher.otherOrcas = lambda: []
    # The debug log is the only file the launcher opens: line-buffered (else it comes in
    # blocks of 8 KiB), and in UTF-8 whatever the locale.
    launcher.open = lambda name, mode="r": open(
        name, mode, buffering=1, encoding="utf-8", errors="replace"
    )
    sys.argv = ["orca"] + arguments
    return launcher.main()


def records(path):
    """Yields ("log", seconds since midnight, text) for each timestamped record of the log,
    ("key", epoch seconds, key name) for each key press that reached Orca, and ("slow",
    seconds since midnight, text) for each event that Orca took long to handle."""
    current = None
    key = None
    spent = None
    latest = None
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            match = STAMP.match(line)
            if match:
                if current:
                    yield current
                hours, minutes, seconds, text = match.groups()
                latest = int(hours) * 3600 + int(minutes) * 60 + float(seconds)
                current = ("log", latest, text)
                if text.startswith("TOTAL PROCESSING TIME:"):
                    spent = text
                continue
            if current and line.startswith(" " * 18):
                current = (current[0], current[1], current[2] + "\n" + line[18:])
                continue
            # A line without a time (a key event, a stack trace, a blank line) ends the record.
            if current:
                yield current
                current = None
            if line.startswith("TOTAL PROCESSING TIME:"):
                spent = line
            handled = PROCESSED.match(line)
            if handled and spent and latest is not None:
                seconds = float(spent.split(":", 1)[1])
                if seconds >= SLOW:
                    text = "Orca took %.2f s to handle %s" % (seconds, handled.group(1))
                    yield ("slow", latest, text)
                spent = None
            # A key event is a block of "name=value" lines.
            if line.startswith("KEYBOARD_EVENT:"):
                key = {"type": line.split("type=", 1)[-1].strip()}
            elif key is not None and line.startswith(" ") and "=" in line:
                name, value = line.strip().split("=", 1)
                key[name] = value
            elif key is not None:
                if key["type"] == "ATSPI_KEY_PRESSED_EVENT" and "time" in key:
                    yield ("key", float(key["time"]), key.get("keyval_name", "").strip("()"))
                key = None
    if current:
        yield current


def to_epoch(reference, day_seconds, last):
    """Turns a time of day into epoch seconds, near the one before (a run may pass midnight)."""
    start = datetime.datetime.fromtimestamp(reference)
    midnight = start.replace(hour=0, minute=0, second=0, microsecond=0).timestamp()
    value = midnight + day_seconds
    while value < last - 43200:
        value += 86400
    while value > last + 43200:
        value -= 86400
    return value


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def key_name(name):
    """The name under which a key press shows in Orca's log, for comparing with xdotool's."""
    return name.lower().replace("iso_left_", "")


def match_presses(steps, presses):
    """Finds, in order, the press of each key step's last key (of ctrl+z, z) among the presses
    that reached Orca, and notes its time."""
    others = [(when, key_name(name)) for when, name in presses if not MODIFIERS.search(name)]
    position = 0
    for step in steps:
        if step["kind"] != "key":
            continue
        last = step["label"].split("+")[-1]
        if MODIFIERS.search(last) or last.lower() in SHORT_MODIFIERS:
            continue
        step["expected"] = key_name(last)
        for index in range(position, len(others)):
            if others[index][1] == step["expected"]:
                step["press"] = others[index][0]
                position = index + 1
                break


def report(log_path, timeline_path):
    steps = []
    end = None
    with open(timeline_path, encoding="utf-8") as timeline:
        for line in timeline:
            epoch, kind, label = line.rstrip("\n").split("\t", 2)
            if kind == "end":
                end = float(epoch)
            else:
                steps.append({"at": float(epoch), "kind": kind, "label": label,
                              "said": [], "warn": []})
    if not steps:
        return 0
    last = steps[0]["at"]
    heard = 0
    handed = 0
    presses = []
    for kind, moment, text in records(log_path):
        if kind == "key":
            when = moment
            if when >= steps[0]["at"] and (end is None or when <= end):
                presses.append((when, text))
            continue
        when = last = to_epoch(steps[0]["at"], moment, last)
        if end is not None and when > end:
            break
        owner = None
        for step in steps:
            if step["at"] <= when:
                owner = step
        if owner is None:
            continue
        delay = when - owner["at"]
        if kind == "slow":
            owner["warn"].append("%.2fs %s" % (delay, text))
        elif SPOKEN.search(text):
            words, voice, _ = SPOKEN.search(text).groups()
            heard += 1
            voice = " (%s voice)" % voice if voice else ""
            owner["said"].append("%.2fs %s%s" % (delay, quoted(words), voice))
        elif text.startswith("SPEECH DISPATCHER: Speaking"):
            handed += 1
        elif any(warning in text for warning in WARNINGS):
            owner["warn"].append("%.2fs %s" % (delay, text.splitlines()[0].strip()))
    match_presses(steps, presses)
    for step in steps:
        if step["kind"] == "exit":
            print(step["label"])
            continue
        said = " ".join(step["said"]) if step["said"] else "(nothing spoken)"
        if step.get("expected") and step.get("press") is None:
            said += " (the key press never reached Orca)"
        elif step.get("press") is not None and step["press"] - step["at"] >= LATE:
            said += " (the key press reached Orca %.2f s late)" % (step["press"] - step["at"])
        print("%s: %s" % (step["label"], said))
        for warning in step["warn"]:
            print("    warning: %s" % warning)
    if not heard:
        print("Orca spoke nothing at all: its speech is off, or it never started.", file=sys.stderr)
        return 1
    if not handed:
        print("Orca handed nothing to speech-dispatcher: its speech server is not connected.",
              file=sys.stderr)
    return 0


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "orca":
        return run_orca(sys.argv[2:])
    if len(sys.argv) == 4 and sys.argv[1] == "report":
        return report(sys.argv[2], sys.argv[3])
    print("usage: %s orca [ORCA ARGUMENTS…] | report LOG TIMELINE" % sys.argv[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
