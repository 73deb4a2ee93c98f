#!/usr/bin/env bash
# Builds and runs every test: C++ unit tests, page tests in headless Chromium, host tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-deps.sh --test
tools/build.sh
cd build
ctest --output-on-failure -j "${QUORVANE_TEST_JOBS:-$(nproc)}" "$@"
