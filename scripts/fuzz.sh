#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (a UBSan report stops the run), all at once in
# the background, each for SECONDS (default 600), and prints per target the
# executions, the size of its collected corpus and the findings.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the `fuzz` preset (clang) into build-fuzz/ first. Each target
# starts from its saved inputs in fuzz/corpus/NAME/ and collects new ones in
# build-fuzz/fuzz-runs/NAME/corpus/ (kept between runs; fuzz/corpus/ is not
# changed). A crashing input is written as build-fuzz/fuzz-runs/NAME/crash-*
# (or leak-*, timeout-*, oom-*); its log is build-fuzz/fuzz-runs/NAME/log.
# QUILLBOX_FUZZ_JOBS (default 8) bounds how many targets run at a time.
# Exit status: 0 when no target found anything, 1 otherwise, 2 for a wrong
# command line.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=600
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
all_targets=(settings intake replies signin url upload_names boundary)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "fuzz: no target $t (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done
parallel=${QUILLBOX_FUZZ_JOBS:-8}

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

runs=$root/build-fuzz/fuzz-runs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# The targets drive the console forms and read no developer configuration.
export QUILLBOX_UI=console
export XDG_CONFIG_HOME=$runs/no-config
mkdir -p "$XDG_CONFIG_HOME"

pids=()
run_one() {
  local t=$1 dir=$runs/$1 extra=()
  # A whole sign-in per input is slow on long inputs; the answers and
  # addresses that matter are short.
  [ "$t" = signin ] && extra=(-max_len=4096)
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  (cd "$dir" && "$root/build-fuzz/bin/${t}_fuzz" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" "${extra[@]}" \
    corpus "$root/fuzz/corpus/$t" >"$dir/log" 2>&1) &
  pids+=($!)
}

echo "fuzz: ${#targets[@]} targets for $seconds s each, $parallel at a time; logs in $runs/NAME/log"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_one "$t"
done
for pid in "${pids[@]}"; do
  wait "$pid" || true
done

status=0
printf '%-14s %14s %10s  %s\n' target executions corpus findings
for t in "${targets[@]}"; do
  dir=$runs/$t
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  found=$(find "$dir/corpus" -type f | wc -l)
  findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if grep -q 'runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|ERROR: libFuzzer' "$dir/log"; then
    findings=$((findings > 0 ? findings : 1))
  fi
  [ "$findings" -eq 0 ] || status=1
  printf '%-14s %14s %10s  %s\n' "$t" "${execs:-?}" "$found" "$findings"
done
exit "$status"
