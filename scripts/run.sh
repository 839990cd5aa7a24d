#!/usr/bin/env bash
# `make run`: in a graphical session, the Companion (started when it is not
# running yet, so a stop works from the first run) and the tray application;
# without one, the list of the servers listening now.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$bin/lanternfig" list
fi

# The kernel keeps 15 characters of a program's name: "lanternfig-comp".
if ! pgrep -u "$(id -u)" -x lanternfig-comp >/dev/null; then
  "$bin/lanternfig-companion" >/dev/null 2>&1 &
fi
# A Lanternfig already running shows itself, and this one leaves.
exec "$bin/lanternfig-app"
