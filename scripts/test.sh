#!/usr/bin/env bash
# Installs the dependencies (only those missing), builds the suite with its
# tests and runs every test; exits non-zero when any test fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_all -DJOV_BUILD_TESTS=ON
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
