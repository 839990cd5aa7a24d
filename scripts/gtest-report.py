#!/usr/bin/env python3
"""Reads the JSON reports of GoogleTest runs (--gtest_output=json:FILE), prints
how many tests ran, and fails a stage that ran less than it should have.

    gtest-report.py LABEL REPORT.json... [--no-skips] [--suites FILE]

Exits 1 when no test ran, when a test failed, with --no-skips when any test
skipped, and with --suites when a suite named in FILE (one per line) ran no
test: a renamed or deleted suite must not drop out of a run unnoticed. A
missing report (the binary crashed before writing it) fails too.
"""
import argparse
import json
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("label")
    parser.add_argument("reports", nargs="+")
    parser.add_argument("--no-skips", action="store_true")
    parser.add_argument("--suites")
    args = parser.parse_args()

    ran, skipped, failed = [], [], []
    per_suite = {}
    problems = []
    for path in args.reports:
        try:
            with open(path, encoding="utf-8") as f:
                report = json.load(f)
        except (OSError, ValueError) as error:
            problems.append(f"no test report {path}: {error}")
            continue
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if test.get("status") != "RUN":
                    continue
                name = f"{suite['name']}.{test['name']}"
                per_suite[suite["name"]] = per_suite.get(suite["name"], 0) + 1
                ran.append(name)
                # A skip in a global environment's SetUp leaves every test
                # "COMPLETED" but never started: its start time stays at the epoch.
                never_started = test.get("timestamp", "").startswith("1970-01-01")
                if test.get("result") == "SKIPPED" or never_started:
                    skipped.append(name)
                if test.get("failures"):
                    failed.append(name)

    print(f"{args.label}: {len(ran)} tests ran in {len(per_suite)} suites, "
          f"{len(skipped)} skipped, {len(failed)} failed")
    if not ran:
        problems.append("no test ran")
    problems += [f"failed: {name}" for name in failed]
    if args.no_skips:
        problems += [f"skipped, which this run does not allow: {name}" for name in skipped]
    if args.suites:
        with open(args.suites, encoding="utf-8") as f:
            wanted = [line.strip() for line in f if line.strip()]
        missing = [suite for suite in wanted if not per_suite.get(suite)]
        problems += [f"listed suite ran no test (renamed or removed?): {suite}" for suite in missing]
        print(f"{args.label}: {len(wanted) - len(missing)} of {len(wanted)} listed suites ran")
    for problem in problems:
        print(f"{args.label}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
