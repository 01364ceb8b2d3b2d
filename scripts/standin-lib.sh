# Starting and stopping the stand-in service from a bash script, by pid.
# Sourced, not run:
#
#   source scripts/standin-lib.sh
#   launch_standin OUT LOG PROGRAM [ARGS...]
#   ... "$base" ...
#   stop_standin
#
# The script stops it in its exit handler too (stop_standin does nothing
# when none runs).

standin_pid=""
base=""

# launch_standin OUT LOG PROGRAM [ARGS...]: starts PROGRAM ARGS... in the
# background, its standard output to OUT and standard error to LOG, and
# waits (at most 10 s) for its first line, its base address. Sets
# standin_pid, and base to that address; fails, showing LOG, when none came.
launch_standin() {
  local out=$1 log=$2
  shift 2
  : >"$out"
  "$@" >"$out" 2>"$log" &
  standin_pid=$!
  base=""
  for _ in $(seq 100); do
    base=$(head -n 1 "$out")
    case "$base" in
      http://* | https://*) return 0 ;;
    esac
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.1
  done
  base=""
  echo "${0##*/}: the stand-in did not start:" >&2
  cat "$log" >&2
  return 1
}

# stop_standin: ends the stand-in started last and waits for it.
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=""
  fi
}
