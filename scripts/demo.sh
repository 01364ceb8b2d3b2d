#!/usr/bin/env bash
# The main job: installs what is missing, builds, and drives the plug-in
# through the reference host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
host=build/bin/dpa-host
"$host" info
"$host" settings
