# Shared by run.sh and test.sh: installs what is missing, then configures and
# builds into build/ (the program folder is build/program): test.sh builds
# everything, run.sh only what it runs.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${JOV_BUILD_DIR:-$ROOT/build}"

# ca-certificates: libcurl only recommends it, and without its bundle every
# HTTPS load (the client's and the tests') fails certificate checks.
# Window tests: libgtk-3-dev (the toolkit; also cairo and X11 for the tests'
# screenshots), xvfb and xauth (xvfb-run: a virtual display per test),
# xdotool (a person's pointer and keys through XTest), dbus-daemon
# (dbus-run-session: a session bus of their own for the tray);
# libayatana-appindicator3-dev: the tray icon on the desktop's status area.
PACKAGES=(
  g++ cmake ninja-build pkg-config ca-certificates
  libspdlog-dev libfmt-dev libssl-dev libcurl4-openssl-dev libjsoncpp-dev nlohmann-json3-dev
  libasio-dev libcpp-httplib-dev libarchive-dev zlib1g-dev uuid-dev libpugixml-dev libpsl-dev publicsuffix
  libglib2.0-dev googletest libgtest-dev libgmock-dev libbenchmark-dev curl xdg-utils desktop-file-utils chromium-headless-shell
  libgtk-3-dev libx11-dev libcairo2-dev libayatana-appindicator3-dev xvfb xauth xdotool dbus-daemon
  libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
      if ! command -v sudo >/dev/null 2>&1; then
        echo "error: packages are missing and sudo is not installed: run this as root, or install them first: apt-get install ${missing[*]}" >&2
        exit 1
      fi
      sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# A build folder configured in another place (the tree was moved or copied)
# stops CMake ("CMakeCache.txt directory ... is different"). Its paths are
# all the old place's, so it is configured afresh: its cache and CMake's
# files go, and everything is built again.
forget_moved_build() {
  local cache="$BUILD_DIR/CMakeCache.txt" made_in sources
  [ -f "$cache" ] || return 0
  made_in="$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")"
  sources="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$cache")"
  # The same folders, whatever links lead to them.
  if [ -n "$made_in" ] && [ "$made_in" -ef "$BUILD_DIR" ] && [ -n "$sources" ] && [ "$sources" -ef "$ROOT" ]; then
    return 0
  fi
  echo "note: $BUILD_DIR was configured in ${made_in:-another place} (for the sources in ${sources:-another place});" \
       "the tree was moved or copied: configuring it afresh, which builds everything again" \
       "(options once given to cmake with -D there must be given again)" >&2
  rm -rf "$cache" "$BUILD_DIR/CMakeFiles"
}

# Both commands configure build/ alike (JOV_BUILD_TESTS is on by default and
# kept in the cache), so going from one to the other rebuilds nothing.
configure() {
  forget_moved_build
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

build_all() {
  configure "$@"
  cmake --build "$BUILD_DIR" --parallel "${JOV_BUILD_JOBS:-$(nproc)}"
}

# Builds only the named targets (and what they need), not the tests and
# benchmarks: build_targets JovProgramFolder JovOperatorStandIn
build_targets() {
  configure
  cmake --build "$BUILD_DIR" --parallel "${JOV_BUILD_JOBS:-$(nproc)}" --target "$@"
}
