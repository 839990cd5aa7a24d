#!/usr/bin/env bash
# Runs the live tests (suites named *Live*) again as user "nobody", so that
# processes of another user (root) are seen the way a normal desktop user sees
# them. A root-owned listener is started for the run; its port is passed in
# LANTERNFIG_ROOT_LISTENER_PORT.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

python3 - <<'PY' &
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
open("/tmp/lanternfig-root-listener.port", "w").write(str(s.getsockname()[1]))
time.sleep(600)
PY
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s /tmp/lanternfig-root-listener.port ]] && break; sleep 0.1; done
port=$(cat /tmp/lanternfig-root-listener.port)
rm -f /tmp/lanternfig-root-listener.port

status=0
scratch=$(mktemp -d)
chmod 0777 "$scratch"
LANTERNFIG_ROOT_LISTENER_PORT=$port TMPDIR=$scratch HOME=$scratch \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  "$build/bin/lanternfig-core-tests" --gtest_filter='*Live*' --gtest_brief=1 || status=$?
rm -rf "$scratch"
exit "$status"
