#!/bin/sh
# Runs a window test program on a virtual X display of its own (xvfb-run,
# 1920x1080 at 24 bits), and with --dbus also inside a D-Bus session of its
# own (the tray's StatusNotifier host). Registered by jov_test(... DISPLAY) as
# the tests' launcher. Listing a GoogleTest program's tests needs no display.
# Without xvfb-run the program still runs, told why it has no display, and
# its window tests skip with that reason.
dbus=0
if [ "$1" = "--dbus" ]; then
  dbus=1
  shift
fi
for arg in "$@"; do
  case "$arg" in
    --gtest_list_tests) exec "$@" ;;
  esac
done

# The virtual display is X: no Wayland compositor of the desktop, and never
# the headless backend.
unset WAYLAND_DISPLAY JOV_HEADLESS
GDK_BACKEND=x11
# Test programs stay headless unless they run here (Testing/TestMain).
JOV_DISPLAY_TEST=1
export GDK_BACKEND JOV_DISPLAY_TEST

# The page engine runs pages in bubblewrap's sandbox. Where bubblewrap cannot
# start at all (a chroot, some containers), these tests alone turn WebKit's
# sandbox off with WebKit's own switch, and say so; the product never does.
if [ -z "${WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS:-}" ] && command -v bwrap >/dev/null 2>&1 &&
   ! bwrap --ro-bind / / --proc /proc --dev /dev --unshare-pid --die-with-parent true >/dev/null 2>&1; then
  echo "run-on-display: bubblewrap cannot run here; the page engine's sandbox is off for this test" >&2
  WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS
fi

if ! command -v xvfb-run >/dev/null 2>&1; then
  JOV_DISPLAY_SKIP="xvfb-run is not installed (Debian package xvfb)"
  export JOV_DISPLAY_SKIP
  exec "$@"
fi
if [ $dbus = 1 ]; then
  set -- dbus-run-session -- "$@"
fi
# Many tests start at once: each searches for a free server number from a
# start of its own, so they seldom race for the same one.
# -noreset: an X server resets when its last client goes, and drops every
# connection made meanwhile; the display check's own connection is often the
# first to go, and the test's next one would meet the reset.
exec xvfb-run -a -n $((100 + $$ % 20000)) -s "-screen 0 1920x1080x24 -noreset" "$@"
