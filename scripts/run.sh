#!/usr/bin/env bash
# Installs the dependencies (only those missing), builds the suite and starts
# the client from the built program folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing
build_all
cd "$BUILD_DIR/program"
exec ./JOVClient "$@"
