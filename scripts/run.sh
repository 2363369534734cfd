#!/usr/bin/env bash
# Runs the client from the built program folder against the loopback stand-in
# of the operator's services, on the desktop or on a virtual display of its
# own; with --demo (first argument) the scripted player's road (JovDemo).
# What it builds, prints and refuses, how it follows the client's restarts
# and hands on signals: docs/running.md. JOV_SKIP_BUILD=1: runs what the
# build folder holds, installing, configuring and building nothing.
DEMO=0
if [ "${1:-}" = "--demo" ]; then
  DEMO=1
  shift
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
skip_build() { [ "${JOV_SKIP_BUILD:-0}" != 0 ]; }
skip_build || install_missing

on_desktop() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "$DEMO" = 1 ]; then
  skip_build || build_targets JovProgramFolder JovSampleGame JovDemo
  # The demo shows pages, which the page engine runs in bubblewrap's sandbox.
  # Where bubblewrap cannot start at all (a chroot, some containers), the
  # demo alone turns WebKit's sandbox off with WebKit's own switch, as the
  # window tests do, and says so; a client started otherwise never does.
  if [ -z "${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:-}" ] && command -v bwrap >/dev/null 2>&1 &&
     ! bwrap --ro-bind / / --proc /proc --dev /dev --unshare-pid --die-with-parent true >/dev/null 2>&1; then
    echo "warning: bubblewrap cannot run here; the page engine's sandbox is off for this demo" >&2
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  fi
  demo=("$BUILD_DIR/tools/JovDemo" --program "$BUILD_DIR/program" --out "$BUILD_DIR/demo")
  if on_desktop; then
    exec "${demo[@]}"
  fi
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${demo[@]}"
fi

# A terminal that went away (SIGHUP) must not stop the tear-down.
say() { echo "==> $*" || true; }

if [ -n "${JOV_HEADLESS:-}" ] && [ "$JOV_HEADLESS" != 0 ]; then
  MODE=headless
elif on_desktop; then
  MODE=desktop
else
  MODE=virtual
fi

targets=(JovProgramFolder JovOperatorStandIn JovClientRun JovSampleGame)
[ "$MODE" = virtual ] && targets+=(JovScreenshot)
skip_build || build_targets "${targets[@]}"

PROGRAM_DIR="$BUILD_DIR/program"
STANDIN="$BUILD_DIR/tools/JovOperatorStandIn"
CLIENT_RUN="$BUILD_DIR/tools/JovClientRun"
for needed in "$PROGRAM_DIR/JOVClient" "$STANDIN" "$CLIENT_RUN"; do
  if ! [ -x "$needed" ]; then
    echo "error: $needed is not built (JOV_SKIP_BUILD is set: bash scripts/run.sh builds it)" >&2
    exit 1
  fi
done
STANDIN_PORT="${JOV_STANDIN_PORT:-18640}"
RUN_DIR="$(mktemp -d "${TMPDIR:-/tmp}/jov-run.XXXXXX")"

standin_pid=""
relay_pid=""
xvfb_pid=""
client_pid=""
cleanup() {
  local status=$?
  # Short, and never cut short: nothing is left behind.
  trap '' INT TERM HUP
  # Never leave the client behind (the script failed while it ran).
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if [ -n "$standin_pid" ]; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  # The relay ends with the stand-in, after its last line.
  [ -z "$relay_pid" ] || wait "$relay_pid" 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$RUN_DIR"
  exit "$status"
}
trap cleanup EXIT
# Until the client runs, a signal just ends the script (and cleanup runs).
for sig in INT TERM HUP; do
  # shellcheck disable=SC2064
  trap "exit \$((128 + $(kill -l "$sig")))" "$sig"
done

# The log server the client's log channel connects to: where JOVCConfig.fig
# says, when that is on this machine.
LOG_ARGS=()
log_line="$(grep -o '<LogServerAddr[^>]*>' "$PROGRAM_DIR/JOVCConfig.fig" 2>/dev/null | head -n 1 || true)"
log_ip="$(sed -n 's/.*Ip="\([^"]*\)".*/\1/p' <<<"$log_line")"
log_port="$(sed -n 's/.*Port="\([0-9]*\)".*/\1/p' <<<"$log_line")"
if [ "$log_ip" = 127.0.0.1 ] && [ -n "$log_port" ]; then
  LOG_ARGS=(--log-port "$log_port")
elif [ -n "$log_line" ]; then
  echo "warning: JOVCConfig.fig names a log server that is not on loopback ($log_ip:$log_port); none is started" >&2
fi

# The stand-in signs with the program folder's settings, like the client;
# first it leaves the program folder as a kept login of its test account
# would (so the login window logs that account in by itself) and points the
# folder's site settings at its port (a marked block in JOVCSuite.settings,
# removed when it stops; none on the built-in port). The run id lets us check
# that it is our stand-in that answers on the port.
run_id="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
standin_args=(--port "$STANDIN_PORT" "${LOG_ARGS[@]}" --settings-folder "$PROGRAM_DIR" --seed-login --point-sites
              --run-id "$run_id" --say-stages)
if [ -x "$BUILD_DIR/test-bin/JovSampleGame" ]; then
  # The sample game is the catalogue's installable game.
  standin_args+=(--sample-game "$BUILD_DIR/test-bin/JovSampleGame")
fi
# A process group of its own, as the relay's below: the terminal's Ctrl+C
# is for the script alone, which stops them after the client. Groups other
# than the terminal's still write to it where it would stop them for that
# (stty tostop).
trap '' TTOU
set -m
"$STANDIN" "${standin_args[@]}" >"$RUN_DIR/standin.out" &
standin_pid=$!
set +m
# It prints its address once it listens (or ends at once, e.g. port taken).
for _ in $(seq 1 600); do
  [ -s "$RUN_DIR/standin.out" ] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.05
done
if ! [ -s "$RUN_DIR/standin.out" ] || ! kill -0 "$standin_pid" 2>/dev/null; then
  # Still silent after 30 s: stopped.
  kill -TERM "$standin_pid" 2>/dev/null || true
  standin_status=0
  wait "$standin_pid" 2>/dev/null || standin_status=$?
  standin_pid=""
  with_log=""
  [ "${#LOG_ARGS[@]}" = 0 ] || with_log=" with its log server on port $log_port"
  echo "error: the operator stand-in did not start on 127.0.0.1:$STANDIN_PORT$with_log (exit code $standin_status)." >&2
  holder="$(ss -Hltnp "( sport = :$STANDIN_PORT )" 2>/dev/null || true)"
  if [ -n "$holder" ]; then
    echo "The port is taken:" >&2
    sed 's/^/  /' <<<"$holder" >&2
  fi
  # The log server's port (JOVCConfig.fig): the client's operation-log
  # records would go to whoever holds it.
  log_holder=""
  [ -z "$with_log" ] || log_holder="$(ss -Hltnp "( sport = :$log_port )" 2>/dev/null || true)"
  if [ -n "$log_holder" ]; then
    echo "The log server's port $log_port (JOVCConfig.fig) is taken; the client's operation-log records would go there:" >&2
    sed 's/^/  /' <<<"$log_holder" >&2
  fi
  if [ -n "$log_holder" ] && [ -z "$holder" ]; then
    echo "The client is not started: its operation-log records would go to that program. Stop it first." >&2
  else
    echo "The client is not started: its requests and login token would go to whatever answers there." \
         "Stop that program, or give the stand-in another port: JOV_STANDIN_PORT=N bash scripts/run.sh" >&2
  fi
  exit 1
fi
standin_address="$(head -n 1 "$RUN_DIR/standin.out")"
# Port 0 asks it for a free one.
STANDIN_PORT="$(sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' <<<"$standin_address")"
answered="$(curl -s --noproxy '*' --max-time 5 "http://127.0.0.1:$STANDIN_PORT/standin/run-id" || true)"
if [ "$answered" != "$run_id" ]; then
  echo "error: something other than our stand-in answers on 127.0.0.1:$STANDIN_PORT; the client is not started" >&2
  ss -Hltnp "( sport = :$STANDIN_PORT )" 2>/dev/null | sed 's/^/  /' >&2 || true
  exit 1
fi
say "operator stand-in up at $standin_address"
# Its further lines are the client's stages; the relay ends when it does.
set -m
( tail -n +2 -s 0.1 --pid="$standin_pid" -f "$RUN_DIR/standin.out" |
    sed -u -e 's/^client page asked for$/main window shown (it asked for the client page)/' -e 's/^/==> /' ) &
relay_pid=$!
set +m

marker="$(sed -n 's/^JOV_SETTING_TRACE_MARKER_NAME:STRING=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
log_note="its log: $PROGRAM_DIR/log/ (warnings only; the whole road with the trace marker file: touch $PROGRAM_DIR/${marker:-<TraceMarkerName>})"

case "$MODE" in
  headless)
    echo "JOV_HEADLESS is set: the client runs without windows"
    echo "    $log_note"
    ;;
  desktop)
    echo "On the desktop: the client shows its windows"
    echo "    $log_note"
    ;;
  virtual)
    # A display of our own: a free number, only for this user (a cookie of
    # its own), no TCP.
    export XAUTHORITY="$RUN_DIR/Xauthority"
    : >"$XAUTHORITY"
    cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    for n in $(seq 99 199); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie"
      rm -f "$RUN_DIR/displayfd"
      # Its own session: the terminal's signals are not for it.
      setsid Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" -displayfd 3 \
        3>"$RUN_DIR/displayfd" 2>"$RUN_DIR/xvfb.log" &
      xvfb_pid=$!
      for _ in $(seq 1 200); do
        [ -s "$RUN_DIR/displayfd" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
      done
      [ -s "$RUN_DIR/displayfd" ] && kill -0 "$xvfb_pid" 2>/dev/null && break
      kill "$xvfb_pid" 2>/dev/null || true
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=""
    done
    if [ -z "$xvfb_pid" ]; then
      echo "error: no desktop and no virtual display could be started (Xvfb: $(tail -n 1 "$RUN_DIR/xvfb.log" 2>/dev/null))." \
           "JOV_HEADLESS=1 runs the client without windows." >&2
      exit 1
    fi
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY
    say "no desktop: the client shows its windows on the virtual display $DISPLAY (1920x1080)"
    echo "    watch it live (x11vnc and a VNC viewer are not installed by us):"
    echo "      x11vnc -display $DISPLAY -auth $XAUTHORITY -localhost -nopw -once &  vncviewer localhost:5900"
    echo "    or take a picture of it:"
    echo "      XAUTHORITY=$XAUTHORITY $BUILD_DIR/tools/JovScreenshot $DISPLAY shot.png"
    echo "    $log_note"
    ;;
esac
if [ "$MODE" != headless ]; then
  # A game started from the client shows its own window.
  export JOV_SAMPLE_GAME_OPTIONS="--window${JOV_SAMPLE_GAME_OPTIONS:+ $JOV_SAMPLE_GAME_OPTIONS}"
fi
# The page engine's web processes look for the accessibility bus and warn
# when there is none. Where no assistive technology can reach the client
# (the virtual display, a desktop without a session bus), an empty address
# tells them there is none; GTK's own bridge likewise stays off.
if [ "$MODE" = virtual ] || { [ "$MODE" = desktop ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
     ! [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] && [ -z "${AT_SPI_BUS_ADDRESS:-}" ]; }; then
  export WEBKIT_A11Y_BUS_ADDRESS= NO_AT_BRIDGE=1
fi

# The client in a process group of its own: the terminal's Ctrl+C reaches
# only this script, which hands it on once, so the client gets it once.
# JovClientRun says "client started" and "client restarted" and follows the
# client through its restarts; the client's standard output (lines of its
# own, which go nowhere on Windows) goes to its log folder.
mkdir -p -m 700 "$PROGRAM_DIR/log"
cd "$PROGRAM_DIR"
set -m
"$CLIENT_RUN" --output "$PROGRAM_DIR/log/stdout.log" -- ./JOVClient "$@" &
client_pid=$!
set +m

forward() {
  say "SIG$1: the client is asked to close"
  kill -s "$1" "$client_pid" 2>/dev/null || true
}
for sig in INT TERM HUP; do
  # shellcheck disable=SC2064
  trap "forward $sig" "$sig"
done

# wait returns early (above 128) when a signal comes in; then the client
# may still run, or have ended meanwhile with its status kept for us.
status=0
while :; do
  status=0
  wait "$client_pid" || status=$?
  if [ "$status" -gt 128 ]; then
    if kill -0 "$client_pid" 2>/dev/null; then
      continue
    fi
    again=0
    wait "$client_pid" 2>/dev/null || again=$?
    [ "$again" = 127 ] || status=$again
  fi
  break
done
client_pid=""
trap '' INT TERM HUP
if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
  say "client ended (code $status: killed by SIG$(kill -l "$((status - 128))"))"
else
  say "client ended (code $status)"
fi
exit "$status"
