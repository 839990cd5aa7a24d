#!/usr/bin/env python3
"""Runs a GoogleTest program with a time limit on each of its tests, so that a
test that hangs ends the run with its name instead of stalling it.

    gtest-bounded.py [--limit SECONDS] [--log FILE] [--brief] -- COMMAND...

COMMAND is the test program, or a launcher that runs it (setpriv,
dbus-run-session): it runs in a process group of its own, and what it prints is
read as it comes. A test that runs past the limit, or a stretch of the run
outside any test (before the first one, between two, after the last) that does,
ends the whole group: each process is resumed if stopped and killed. Whatever
the program left behind in its group when it ends (a server a test started, a
child it stopped) is ended the same way, and named.

The program's output goes to standard output, or to FILE with --log. With
--brief the lines GoogleTest prints for every test that runs and passes are
left out, as --gtest_brief=1 would, which would also hide the names this needs.
What this script says itself goes to standard error (and to FILE).

Exits with the program's status (128 + the signal that ended it), or 1 when a
limit was passed.
"""
import argparse
import os
import re
import select
import signal
import subprocess
import sys
import time

STARTED = re.compile(r"\[ RUN\s+\] (\S+)")
ENDED = re.compile(r"\[\s+(OK|FAILED|SKIPPED)\s+\] (\S+)")
PASSING = re.compile(r"\[ RUN\s+\] |\[\s+OK\s+\] |\[-{10}\] ")


def group_members(group):
    """The processes in process group `group`: (pid, command line)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        # A zombie has ended already; its reaping is up to its new parent.
        if int(fields[2]) != group or fields[0] in ("Z", "X"):
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                name = f.read().replace(b"\0", b" ").decode("utf-8", errors="replace").strip()
        except OSError:
            name = ""
        members.append((int(entry), name or text[text.index("(") + 1:text.rindex(")")]))
    return members


def end_group(group):
    """Resumes and kills every process of `group`; the ones there were."""
    members = group_members(group)
    for sig in (signal.SIGCONT, signal.SIGKILL):
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            break
    return members


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--limit", type=float, default=300)
    parser.add_argument("--log")
    parser.add_argument("--brief", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    out = open(args.log, "w", encoding="utf-8") if args.log else sys.stdout

    def say(text):
        print(f"gtest-bounded: {text}", file=sys.stderr, flush=True)
        if args.log:
            print(f"gtest-bounded: {text}", file=out, flush=True)

    program = subprocess.Popen(args.command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    group = program.pid
    running = None          # the test under way
    last_ended = None       # the test that ended last
    since = time.monotonic()
    passed_limit = False
    pending = b""
    reader = program.stdout.fileno()
    ended_at = None
    quieted = False
    while True:
        ready, _, _ = select.select([reader], [], [], 1.0)
        chunk = os.read(reader, 65536) if ready else b""
        if ready and not chunk:
            break  # every writer has closed the pipe
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            line = raw.decode("utf-8", errors="replace")
            started = STARTED.match(line)
            ended = ENDED.match(line)
            if started:
                running, since = started.group(1), time.monotonic()
            elif ended and ended.group(2).rstrip(",") == running:
                running, last_ended, since = None, running, time.monotonic()
            # (The blank line after a suite's passing lines goes with them.)
            quiet = args.brief and (PASSING.match(line) or (not line and quieted))
            quieted = quiet
            if not quiet:
                print(line, file=out, flush=True)
        if program.poll() is not None:
            # A process the program left behind may hold the pipe open for
            # ever: once the program has ended, read only what is there.
            ended_at = ended_at or time.monotonic()
            if not ready or time.monotonic() - ended_at > 5:
                break
        elif time.monotonic() - since > args.limit:
            where = (running if running
                     else f"the run after {last_ended} ended" if last_ended
                     else "the run before its first test")
            say(f"TIMED OUT: {where} passed its limit of {args.limit:.0f} s; "
                f"ending {' '.join(args.command)}")
            for pid, name in end_group(group):
                say(f"  ended pid {pid} ({name})")
            passed_limit = True
            break
    if pending:
        print(pending.decode("utf-8", errors="replace"), file=out, flush=True)
    status = program.wait()
    # A launcher may have just signalled what it started (dbus-run-session its
    # bus daemon): what is still there after a moment was left behind.
    for _ in range(20):
        if not group_members(group):
            break
        time.sleep(0.05)
    left = end_group(group)
    if left and not passed_limit:
        say("ended what the run left behind: " + ", ".join(f"pid {pid} ({name})" for pid, name in left))
    if passed_limit:
        return 1
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
