#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, quietly and with
# its exit status passed on. The prefix is made on first use (10-15 s),
# once, even when several tests start at the same time; it is made without
# the Mono and Gecko installers and without desktop integration.
#
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#
# Programs run headless unless QUILLBOX_WINE_DISPLAY is set, which keeps
# DISPLAY for tests that show a window on a virtual X server.
set -euo pipefail
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=-all
if [ -z "${QUILLBOX_WINE_DISPLAY:-}" ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
if [ ! -f "$WINEPREFIX/.quillbox-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.quillbox-ready" ]; then
      WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=" wine wineboot --init >/dev/null 2>&1
      wineserver --wait
      touch "$WINEPREFIX/.quillbox-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
