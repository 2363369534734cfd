#!/usr/bin/env bash
# Installs the dependencies (only those missing), builds the suite, starts the
# operator stand-in (the operator's web sites on loopback port 18640, where the
# built-in site settings point, and a log server on the port the program
# folder's JOVCConfig.fig names) and runs the client from the built program
# folder. The stand-in is stopped when the client exits; Ctrl+C closes the
# client as closing its window would.
#
# On a desktop (DISPLAY or WAYLAND_DISPLAY set) the client shows its windows
# there: the login window (with -CanNotAutoLogin it waits for the stand-in's
# account player@jovgames.test / password1), then the main window with the
# stand-in's pages shown by the page engine (WebKitGTK) and their scripts run.
# Without a display (or with JOV_HEADLESS=1) nothing is shown and the client
# runs as before: what it does goes to build/program/log/.
#
# With --demo (first argument), a scripted player plays the client instead of
# a person, in a program folder and home of their own under build/demo: it
# logs in, installs the sample game (served by the stand-in as a real
# package), starts it, has it talk over the game bridge, opens and closes a
# payment window, closes the game and exits the client, printing each step
# and a summary of step times.
DEMO=0
if [ "${1:-}" = "--demo" ]; then
  DEMO=1
  shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_all

PROGRAM_DIR="$BUILD_DIR/program"
STANDIN_EXTRA=()
if [ "$DEMO" = 1 ]; then
  # A copy of the program folder whose "JOVClient" is the client with the
  # scripted player, and a home of its own: every demo starts fresh.
  DEMO_DIR="$BUILD_DIR/demo"
  rm -rf "$DEMO_DIR"
  mkdir -p "$DEMO_DIR/home"
  cp -a "$PROGRAM_DIR" "$DEMO_DIR/program"
  cp "$BUILD_DIR/tools/JovPlayerRun" "$DEMO_DIR/program/JOVClient"
  PROGRAM_DIR="$DEMO_DIR/program"
  export HOME="$DEMO_DIR/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" \
         XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache" XDG_DESKTOP_DIR="$HOME/Desktop"
  export JOV_SHELL_OPEN_LOG="$DEMO_DIR/opened.log"
  STANDIN_EXTRA=(--sample-game "$BUILD_DIR/test-bin/JovSampleGame")
elif [ -x "$BUILD_DIR/test-bin/JovSampleGame" ]; then
  # The sample game is the catalogue's installable game.
  STANDIN_EXTRA=(--sample-game "$BUILD_DIR/test-bin/JovSampleGame")
fi
STANDIN="$BUILD_DIR/tools/JovOperatorStandIn"
STANDIN_PORT="${JOV_STANDIN_PORT:-18640}"
if [ "$STANDIN_PORT" != 18640 ]; then
  # The client's site settings still name 18640: it must be told too.
  echo "warning: the stand-in moves to port $STANDIN_PORT, but the client's site settings still name 18640;" \
       "override them in $BUILD_DIR/program/JOVCSuite.settings" >&2
fi

# The log server the client's log channel connects to: where JOVCConfig.fig
# says, when that is on this machine.
LOG_ARGS=()
log_line="$(grep -o '<LogServerAddr[^>]*>' "$PROGRAM_DIR/JOVCConfig.fig" 2>/dev/null | head -n 1)"
log_ip="$(sed -n 's/.*Ip="\([^"]*\)".*/\1/p' <<<"$log_line")"
log_port="$(sed -n 's/.*Port="\([0-9]*\)".*/\1/p' <<<"$log_line")"
if [ "$log_ip" = 127.0.0.1 ] && [ -n "$log_port" ]; then
  LOG_ARGS=(--log-port "$log_port")
elif [ -n "$log_line" ]; then
  echo "warning: JOVCConfig.fig names a log server that is not on loopback ($log_ip:$log_port); none is started" >&2
fi

standin_pid=""
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=""
  fi
}
trap stop_standin EXIT

# It signs with the program folder's settings, like the client, and first
# leaves the program folder as a kept login of its test account would, so the
# login window logs that account in by itself (token check).
address_file="$(mktemp)"
"$STANDIN" --port "$STANDIN_PORT" "${LOG_ARGS[@]}" "${STANDIN_EXTRA[@]}" --settings-folder "$PROGRAM_DIR" --seed-login \
  >"$address_file" &
standin_pid=$!
# It prints its address once it listens (or ends at once, e.g. port taken).
for _ in $(seq 1 100); do
  [ -s "$address_file" ] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$address_file" ] && kill -0 "$standin_pid" 2>/dev/null; then
  echo "Operator stand-in at $(head -n 1 "$address_file")"
else
  echo "warning: the operator stand-in did not start; the client's web requests will fail" >&2
  stop_standin
fi
rm -f "$address_file"

if [ -n "${JOV_HEADLESS:-}" ] && [ "$JOV_HEADLESS" != 0 ]; then
  echo "JOV_HEADLESS is set: the client runs without windows (its log: $PROGRAM_DIR/log/)"
elif [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$DEMO" = 1 ]; then
    echo "On the desktop: the scripted player plays in the client's windows"
  else
    echo "On the desktop: the client shows its windows;" \
         "log in as player@jovgames.test / password1 (with -CanNotAutoLogin; else the kept login logs in by itself)"
  fi
else
  echo "No display (DISPLAY and WAYLAND_DISPLAY unset): the client runs without windows (its log: $PROGRAM_DIR/log/)"
fi

cd "$PROGRAM_DIR"
# Ctrl+C reaches the client (the whole foreground group gets it), which
# closes and exits 0; the script itself waits for it rather than ending first.
trap ':' INT
status=0
./JOVClient "$@" || status=$?
trap - INT
exit "$status"
