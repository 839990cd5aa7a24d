#!/usr/bin/env bash
# Runs every benchmark of bench/ in turn; each prints its own figures and targets.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bin/bench-*; do
  [[ -x "$b" ]] || continue
  printf '\n=== %s ===\n' "${b##*/}"
  "$b"
done
