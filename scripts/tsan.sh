#!/usr/bin/env bash
# The message layer under ThreadSanitizer: builds the Windows subset, its
# window and message tests and the message stress benchmark with
# -fsanitize=thread into build-tsan/ (or JOV_TSAN_BUILD_DIR), runs the tests
# through CTest (the window tests each on a virtual display of its own, as the
# suite runs them) and then the benchmark, and fails on any report. Races
# inside the toolkit's own libraries, which are not built with the sanitizer,
# are left out by scripts/tsan.supp; a report naming our code is never left
# out. Usage: bash scripts/tsan.sh [seconds per benchmark case, 1 unless given]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
BUILD_DIR="${JOV_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
configure -DJOV_SANITIZE=thread -DJOV_BUILD_TESTS=ON -DJOV_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --parallel "${JOV_BUILD_JOBS:-$(nproc)}" \
  --target PlatformWindowsUserTests PlatformWindowsDesktopTests MessageStressBench

# A report ends the process with 66, which fails its test.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp"

echo "==> message and window tests (the window tests on virtual displays)"
ctest --test-dir "$BUILD_DIR" -R '^PlatformWindows(User|Desktop)Tests\.' \
  --parallel "${JOV_TEST_JOBS:-3}" --timeout 600 --output-on-failure

echo "==> message stress benchmark"
display=(xvfb-run -a -s "-screen 0 1920x1080x24")
command -v xvfb-run >/dev/null 2>&1 || display=()
"${display[@]}" "$BUILD_DIR/bench-bin/MessageStressBench" "${1:-1}"
echo "==> no report from ThreadSanitizer"
