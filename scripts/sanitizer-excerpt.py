#!/usr/bin/env python3
"""Prints what explains a sanitizer test run that ended badly, from its log:
the test that was running when it ended, each sanitizer report (first lines up
to its SUMMARY), failed tests; the log's last lines when none of those shows.

    sanitizer-excerpt.py LOG

The run's own log is long (every connection's line); a CI log keeps only its
tail, so this excerpt is printed at the very end of the run.
"""
import re
import sys

REPORT_START = re.compile(r"(WARNING|ERROR): (Thread|Address|UndefinedBehavior|Leak)Sanitizer|"
                          r"FATAL: \w*Sanitizer|runtime error:|ThreadSanitizer: unexpected")
REPORT_LINES = 60
REPORTS = 3


def excerpt(lines):
    out = []
    running = None
    for line in lines:
        started = re.match(r"\[ RUN\s+\] (\S+)", line)
        if started:
            running = started.group(1)
        elif re.match(r"\[\s+(OK|FAILED|SKIPPED)\s+\] ", line):
            running = None
    if running:
        out.append(f"the run ended inside {running}")
    reports = 0
    i = 0
    while i < len(lines) and reports < REPORTS:
        if REPORT_START.search(lines[i]):
            block = lines[i:i + REPORT_LINES]
            for j, line in enumerate(block):
                if line.startswith("SUMMARY:"):
                    block = block[:j + 1]
                    break
            out += block
            reports += 1
            i += len(block)
        else:
            i += 1
    out += [line for line in lines if line.startswith("[  FAILED  ]")]
    if len(out) <= (1 if running else 0):
        quiet = [line for line in lines if not line.startswith("LFNET ")]
        out.append("no sanitizer report in the log; its last lines:")
        out += quiet[-30:]
    return out


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    print("\n".join(excerpt(lines)))


if __name__ == "__main__":
    main()
