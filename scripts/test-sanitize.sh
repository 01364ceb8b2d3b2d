#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the `sanitize` preset, build-sanitize/) and runs every test
# there. A sanitizer report fails its test: UBSan stops the program at the
# first report, ASan and LSan end it with a failure status. Each test gets
# LSAN_OPTIONS from ctest (tests/CMakeLists.txt), with the suppressions of
# tests/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
