# shellcheck shell=bash
# Sourced by scripts/demo and scripts/screenshot. Gives the programs they start the parts of
# a desktop session that the caller's session lacks: without a runtime folder Qt warns on
# every start, and without a session bus D-Bus autolaunches one that leaves its address
# files in ~/.dbus.
#
#   private_session_start DIR   when XDG_RUNTIME_DIR is unset, make DIR/runtime (mode 0700)
#                               and export it; when no session bus is known, start one and
#                               export its address (its log goes to DIR/bus.log)
#   private_session_stop        stop that bus and remove that runtime folder
#
# The bus is a child of the sourcing shell and gets SIGTERM when that shell has gone, however
# it ended, so it never outlives its session.

private_session_runtime=""
private_session_bus=""

private_session_start() {
  local dir="$1"
  mkdir -p "$dir"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    private_session_runtime="$dir/runtime"
    mkdir -p "$private_session_runtime"
    chmod 700 "$private_session_runtime"  # Qt refuses a runtime folder others can enter
    export XDG_RUNTIME_DIR="$private_session_runtime"
  fi
  # libdbus finds a session's bus by its address, else as the socket "bus" of the runtime
  # folder; with neither it would autolaunch.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "$XDG_RUNTIME_DIR/bus" ]; then
    private_session_start_bus "$dir"
  fi
}

private_session_start_bus() {
  local dir="$1" address=""
  rm -f "$dir/bus.address"
  setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile \
    --address="unix:tmpdir=${TMPDIR:-/tmp}" --print-address=3 \
    3>"$dir/bus.address" </dev/null >/dev/null 2>"$dir/bus.log" &
  private_session_bus=$!
  for _ in $(seq 1 600); do
    # The address is whole once its line has ended.
    if [ "$(wc -l <"$dir/bus.address")" -ge 1 ]; then
      address="$(head -n 1 "$dir/bus.address")"
      break
    fi
    kill -0 "$private_session_bus" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$dir/bus.address"
  if [ -z "$address" ]; then
    echo "private-session: the session bus did not start: $(tail -3 "$dir/bus.log")" >&2
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="$address"
}

private_session_stop() {
  if [ -n "$private_session_bus" ]; then
    kill "$private_session_bus" 2>/dev/null || true
    wait "$private_session_bus" 2>/dev/null || true
    private_session_bus=""
  fi
  if [ -n "$private_session_runtime" ]; then
    rm -rf "$private_session_runtime"
    private_session_runtime=""
  fi
}
