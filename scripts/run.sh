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

# The Companion's socket: in the runtime folder when it is private, else in
# the state folder ($XDG_STATE_HOME, else ~/.local/state); the Companion
# decides which at its start, so both are asked, as its clients do.
sockets=()
[[ "${XDG_RUNTIME_DIR:-}" == /* ]] && sockets+=("$XDG_RUNTIME_DIR/lanternfig/companion.sock")
if [[ "${XDG_STATE_HOME:-}" == /* ]]; then
  sockets+=("$XDG_STATE_HOME/lanternfig/companion.sock")
else
  sockets+=("$HOME/.local/state/lanternfig/companion.sock")
fi

# A Companion runs when its socket answers: when something listens on it,
# which is what a connection would find. A socket file alone proves nothing
# (a killed Companion leaves it behind), nor does a process name (that of a
# zombie, or of another user's Companion). The kernel's table is asked rather
# than the socket itself, so the Companion records no stranger at its door.
companion_answers() {
  local socket
  for socket in "${sockets[@]}"; do
    [[ -S "$socket" && -n "$(ss -xlH src "$socket" 2>/dev/null)" ]] && return 0
  done
  return 1
}

if ! companion_answers; then
  # In a session of its own and not our child: the application this script
  # becomes never reaps children, and the Companion outlives it anyway.
  setsid -f "$bin/lanternfig-companion" </dev/null >/dev/null 2>&1
  for _ in $(seq 50); do
    companion_answers && break
    sleep 0.1
  done
fi
# A Lanternfig already running shows itself, and this one leaves.
exec "$bin/lanternfig-app"
