#!/usr/bin/env bash
# The upload of one file of 128 and 512 MB through dpa-host.exe (x64 by
# default) under Wine, to the Linux stand-in on loopback: each run is one
# `dpa-host.exe send --signin FILE` (console sign-in, approved at once by
# the stand-in, then one createNote). A run with a 1 KB file first gives
# the baseline: Wine's start-up, the plug-in's load and the sign-in.
#
# Per size it prints the wall seconds of the whole run, the seconds over
# the baseline run (the upload's own share), MB/s on those, and the growth
# of the dpa-host.exe process's peak resident memory (VmHWM of the Linux
# process Wine runs it in) over the baseline run's.
#
#   bench/upload_bench_wine.sh [SIZE_MB...]      # default: 128 512
#
# Environment: QUILLBOX_WINE_BUILD (default build-windows-x64), the Linux
# stand-in QUILLBOX_STANDIN (default build/bin/quillbox-standin),
# QUILLBOX_BENCH_RUNS (runs per size, default 3: the fastest time and the
# highest peak are printed). The files (a few times the largest size: the
# scan, the request the stand-in keeps on disk and the note it stores) and
# a Wine prefix of its own (made in 10-15 s) go to a folder under $TMPDIR,
# removed at the end; each note is removed after its run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLBOX_WINE_BUILD:-$root/build-windows-x64}
standin=${QUILLBOX_STANDIN:-$root/build/bin/quillbox-standin}
runs=${QUILLBOX_BENCH_RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(128 512)

for need in "$build/bin/dpa-host.exe" "$standin"; do
  [ -x "$need" ] || [ -f "$need" ] || {
    echo "upload_bench_wine: $need is missing" >&2
    exit 2
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/upload-bench-wine.XXXXXX")
prefix=$work/wine-prefix
source "$root/scripts/standin-lib.sh"
wineserver_pid=""
cleanup() {
  stop_standin
  # The prefix is this run's own, so everything Wine runs in it is ours.
  if [ -n "$wineserver_pid" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

winpath() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# Incompressible content, like upload_bench's files.
make_file() {
  head -c "$(($1 * 1024))" /dev/urandom >"$2"
}

export QUILLBOX_CONSUMER_KEY=quillboxbench
QUILLBOX_CONSUMER_SECRET=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export QUILLBOX_CONSUMER_SECRET
export QUILLBOX_UI=console
mkdir -p "$work/appdata" "$work/standin"
APPDATA=$(winpath "$work/appdata")
export APPDATA
unset QUILLBOX_CA_FILE

launch_standin "$work/standin.out" /dev/null "$standin" --data "$work/standin"
export QUILLBOX_SERVICE_URL=$base

# The prefix is made (and Wine's own services started) before anything is
# measured; a wineserver kept running for the whole benchmark keeps its
# start-up out of every run.
"$root/scripts/wine-run.sh" "$prefix" "$build/bin/dpa-host.exe" info >/dev/null 2>&1
WINEPREFIX=$(cd "$prefix" && pwd) wineserver --wait
WINEPREFIX=$(cd "$prefix" && pwd) wineserver -f -p >/dev/null 2>&1 &
wineserver_pid=$!

# host_pid: the live dpa-host.exe process Wine runs in this run's prefix.
# Wine starts a program named by a Unix path through start.exe, so it is
# not a child of the wine command but a process of its own.
host_pid() {
  local pid
  for pid in $(pgrep -x dpa-host.exe); do
    # A process that has ended (and not yet been reaped) has no VmHWM.
    if grep -q '^VmHWM:' "/proc/$pid/status" 2>/dev/null &&
      tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$prefix"; then
      echo "$pid"
      return 0
    fi
  done
  return 0
}

# run FILE: one send; sets seconds and peak_kb (the dpa-host.exe process's
# VmHWM, sampled every 20 ms: it only grows, so its last value read is the
# peak up to at most 20 ms before the process ends).
run() {
  local status=0
  local start end
  start=$(date +%s.%N)
  timeout 600 "$root/scripts/wine-run.sh" "$prefix" "$build/bin/dpa-host.exe" -q send \
    --signin "$(winpath "$1")" >"$work/out" 2>"$work/err" </dev/null &
  local wine=$! host="" hwm=0 now
  while kill -0 "$wine" 2>/dev/null; do
    [ -n "$host" ] || host=$(host_pid)
    if [ -n "$host" ]; then
      now=$(sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' "/proc/$host/status" 2>/dev/null) || true
      if [ -n "$now" ] && [ "$now" -gt "$hwm" ]; then hwm=$now; fi
    fi
    sleep 0.02
  done
  wait "$wine" || status=$?
  peak_kb=$hwm
  end=$(date +%s.%N)
  find "$work/standin/notes" -mindepth 1 -delete 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "upload_bench_wine: the send of $1 ended with $status:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  seconds=$(echo "$end - $start" | bc -l)
}

# best FILE: the fastest of $runs runs and the highest peak among them.
best() {
  best_seconds="" best_peak_kb=0
  for _ in $(seq "$runs"); do
    run "$1"
    if [ -z "$best_seconds" ] || [ "$(echo "$seconds < $best_seconds" | bc -l)" -eq 1 ]; then
      best_seconds=$seconds
    fi
    if [ "$peak_kb" -gt "$best_peak_kb" ]; then best_peak_kb=$peak_kb; fi
  done
}

make_file 1 "$work/scan-tiny.pdf"
run "$work/scan-tiny.pdf" # warm-up: Wine's services settle, the files are cached
best "$work/scan-tiny.pdf"
base_seconds=$best_seconds
base_peak_kb=$best_peak_kb
mib() { echo "$1 / 1024" | bc -l; }
printf 'baseline (1 KB file): %.2f s, peak RSS %.1f MB\n' "$base_seconds" "$(mib "$base_peak_kb")"
printf '%8s %10s %10s %10s %20s\n' size_MB seconds upload_s MB_per_s peak_rss_growth_MB
for mb in "${sizes[@]}"; do
  file=$work/scan-${mb}MB.pdf
  make_file "$((mb * 1024))" "$file"
  best "$file"
  rm -f "$file"
  upload=$(echo "$best_seconds - $base_seconds" | bc -l)
  printf '%8d %10.2f %10.2f %10.1f %20.1f\n' "$mb" "$best_seconds" "$upload" \
    "$(echo "$mb / $upload" | bc -l)" "$(mib "$((best_peak_kb - base_peak_kb))")"
done
