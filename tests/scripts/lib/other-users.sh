# Sourced by the tests that run Vantorel as users who are not root (the tests run as root).

# NAME: a system user of that name without a home or a login, made when missing.
ensure_user() {
  id "$1" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1"
}

# SECONDS COMMAND...: true once the command succeeds within that many seconds.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}
