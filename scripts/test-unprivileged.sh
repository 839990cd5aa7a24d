#!/usr/bin/env bash
# Runs the live tests (suites named *Live*) of the core, the application and
# the command-line tool again as user "nobody", so that processes of another
# user (root) are seen the way a normal desktop user sees them. A root-owned
# listener is started for the run; its port is passed in
# LANTERNFIG_ROOT_LISTENER_PORT.
#
# Every test of this run must pass: a skip fails it, and so does a run of no
# test. A live test that needs root lives in a suite named *LiveAsRoot*, which
# this run leaves out (the root run of the whole suite covers it). Each test
# has the time limit ctest gives those of the first stage: one that passes it
# ends its program's run, and is named (scripts/gtest-bounded.py).
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
binaries=(lanternfig-core-tests lanternfig-app-tests lanternfig-cli-tests)

as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# The tests run from the build and read their fixtures from the checkout; a
# folder above either that the user cannot enter (a checkout in a private
# home) would fail every test on its own with "Permission denied".
# unreachable PATH: the first folder of PATH the user cannot enter, if any.
unreachable() {
  local dir="" part parts
  IFS=/ read -ra parts <<<"$(realpath "$1")"
  for part in "${parts[@]}"; do
    [[ -n $part ]] || continue
    dir+="/$part"
    as_nobody test -x "$dir" || { echo "$dir"; return; }
  done
}
for place in "$PWD" "$build/bin"; do
  folder=$(unreachable "$place")
  if [[ -n $folder ]]; then
    echo "The unprivileged stage cannot run: user nobody cannot enter $folder" \
      "($(stat -c '%A, owned by %U' "$folder")), which holds $(realpath "$place"); check the project out" \
      "where other users may enter, or run the other stages alone (scripts/test.sh tests asan fuzz tsan)."
    exit 1
  fi
done
for binary in "${binaries[@]}"; do
  if [[ -e $build/bin/$binary ]] && ! as_nobody test -x "$build/bin/$binary"; then
    echo "The unprivileged stage cannot run: user nobody cannot run $(realpath "$build/bin/$binary")" \
      "($(stat -c '%A, owned by %U' "$build/bin/$binary")); check the project out with a umask that lets" \
      "other users read it, or run the other stages alone (scripts/test.sh tests asan fuzz tsan)."
    exit 1
  fi
done

# The listener publishes its port by renaming a finished file into place, so the
# loop below never reads a half-written number or one left by an earlier run.
portdir=$(mktemp -d)
python3 - "$portdir" <<'PY' &
import os, socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
folder = sys.argv[1]
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
time.sleep(600)
PY
listener=$!
trap 'kill $listener 2>/dev/null || true; rm -rf "$portdir"' EXIT
for _ in $(seq 50); do [[ -s $portdir/port ]] && break; sleep 0.1; done
port=$(cat "$portdir/port")

status=0
scratch=$(mktemp -d)
chmod 0777 "$scratch"
# The application's and the command-line tool's live tests stop real servers
# through a real Companion, which only happens for a user's own processes.
# The application's tests that own names on the session bus get a private one.
bus=()
if command -v dbus-run-session >/dev/null; then
  bus=(dbus-run-session -- env LANTERNFIG_PRIVATE_SESSION_BUS=1)
fi
reports=()
for binary in "${binaries[@]}"; do
  [[ -x "$build/bin/$binary" ]] || continue
  report=$scratch/$binary.json
  reports+=("$report")
  LANTERNFIG_ROOT_LISTENER_PORT=$port TMPDIR=$scratch HOME=$scratch QT_QPA_PLATFORM=offscreen \
    QT_QUICK_BACKEND=software python3 scripts/gtest-bounded.py --limit 300 --brief -- \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "${bus[@]}" "$build/bin/$binary" --gtest_filter='*Live*:-*LiveAsRoot*' \
    --gtest_output="json:$report" || status=1
done
python3 scripts/gtest-report.py "unprivileged live tests" "${reports[@]}" --no-skips || status=1
rm -rf "$scratch"
exit "$status"
