#!/usr/bin/env bash
# The main job, on this machine, with no internet: installs what is missing,
# builds, makes sample scans, starts the bundled Evernote stand-in on
# loopback, and has the reference host load Quillbox.dpm, initialise it in
# your language, load its stored settings, sign in and send the scans as one
# job with its progress bar. Then it shows what the service received and
# checks every stored file against its sample.
#
#   scripts/demo.sh [--interactive] [--keep-running] [--build-dir DIR] [FOLDER]
#
# FOLDER keeps everything (samples/, standin/ = the stand-in's data,
# remote/ = the plug-in's base folder, config/, logs/); without it the demo
# works in a temporary folder that is removed at the end. --build-dir DIR
# uses the programs already built in DIR (DIR/bin) and installs and builds
# nothing; without it the demo installs what is missing and builds into
# build/. The stand-in is
# stopped by its pid on exit, on Ctrl-C and on failure.
# Exit status: 0 when the note arrived and every file in it is byte-identical
# to its sample; 1 otherwise; 2 for a wrong command line.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

interactive=0
keep_running=0
folder=""
build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --interactive) interactive=1 ;;
    --keep-running) keep_running=1 ;;
    --build-dir)
      if [ $# -lt 2 ] || [ -z "$2" ]; then
        echo "demo: --build-dir needs a folder (see --help)" >&2
        exit 2
      fi
      build_dir=$2
      shift
      ;;
    --build-dir=*) build_dir=${1#--build-dir=} ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      if [ -n "$folder" ]; then
        echo "demo: one folder at most (see --help)" >&2
        exit 2
      fi
      folder=$1
      ;;
  esac
  shift
done

root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "$build_dir" ]; then
  if [ ! -d "$build_dir" ]; then
    echo "demo: no build folder $build_dir" >&2
    exit 2
  fi
  build_dir=$(cd "$build_dir" && pwd)
fi
cd "$root"

if [ -n "$folder" ]; then
  mkdir -p "$folder"
  work=$(cd "$folder" && pwd)
  temporary=0
else
  work=$(mktemp -d -t quillbox-demo-XXXXXX)
  temporary=1
fi
mkdir -p "$work/logs"

source scripts/standin-lib.sh
cleanup() {
  stop_standin
  if [ "$temporary" = 1 ]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
[ -t 1 ] || step() { printf '\n== %s\n' "$*"; }

if [ -n "$build_dir" ]; then
  step "Using the programs built in $build_dir"
  bin=$build_dir/bin
else
  step "Installing what is missing, building (a few minutes the first time; log: $work/logs/build.log)"
  scripts/install-deps.sh
  if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)"; } \
    >"$work/logs/build.log" 2>&1; then
    tail -n 40 "$work/logs/build.log" >&2
    echo "demo: the build failed; the whole log is $work/logs/build.log" >&2
    exit 1
  fi
  bin=$root/build/bin
fi
host=$bin/dpa-host
for program in "$host" "$bin/quillbox-standin" "$bin/Quillbox.dpm"; do
  if [ ! -f "$program" ]; then
    echo "demo: $program is missing; build first (cmake --build --preset default)" >&2
    exit 1
  fi
done

step "Making the sample scans in $work/samples"
python3 scripts/make-samples.py "$work/samples"
(cd "$work/samples" && ls -l -- *.pdf *.jpg *.png *.tiff | awk '{printf "   %8d  %s\n", $5, $NF}')

# The consumer key and secret of this run, shared by the stand-in and the
# plug-in through the environment only (never on a command line, never
# printed). The plug-in's own configuration lives in the demo's folder, so a
# developer's real settings play no part.
export QUILLBOX_CONSUMER_KEY=quillboxdemo
QUILLBOX_CONSUMER_SECRET=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export QUILLBOX_CONSUMER_SECRET
export XDG_CONFIG_HOME=$work/config
unset QUILLBOX_CA_FILE

step "Starting the Evernote stand-in on loopback"
standin_args=(--data "$work/standin")
if [ "$interactive" = 1 ]; then
  standin_args+=(--interactive)
fi
launch_standin "$work/logs/standin.out" "$work/logs/standin.log" \
  "$bin/quillbox-standin" "${standin_args[@]}" || exit 1
export QUILLBOX_SERVICE_URL=$base
echo "   $base (pid $standin_pid), notes stored in $work/standin/notes"
if [ "$interactive" = 1 ]; then
  echo "   It shows its Authorize page at sign-in: press Authorize to go on."
else
  echo "   It approves the sign-in at once."
fi

# The host's language code for the user's locale, as the plug-in's message
# boxes choose theirs.
locale_name=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
case "$locale_name" in
  de*) lang=de ;;
  fr*) lang=fr ;;
  es*) lang=es ;;
  it*) lang=it ;;
  pt_BR*) lang=pt-BR ;;
  zh_CN* | zh_SG*) lang=zh-CN ;;
  zh_HK* | zh_TW* | zh_MO*) lang=zh-TW ;;
  ko*) lang=ko ;;
  *) lang=en ;;
esac

run() {
  printf '   $ %s\n' "$*" | sed "s|$bin/||; s|$work|FOLDER|g"
  "$@"
}

step "The plug-in, initialised in your language ($lang)"
run "$host" --lang "$lang" info

step "Settings the host stores for the plug-in"
mkdir -p "$work/remote"
run "$host" --lang "$lang" settings --set RemoteFolder="$work/remote" --set UserName="Demo User"

if [ "${QUILLBOX_UI:-}" != console ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ui="the sign-in window"
else
  ui="the console sign-in"
fi
status=0
step "Signing in ($ui) and sending the job, in one loaded plug-in"
run "$host" --lang "$lang" send --signin --job "$work/samples/job.xml" || status=$?

report=0
python3 scripts/demo-report.py "$base" "$work/standin" "$work/samples" "$work/remote" || report=$?
if [ "$status" -ne 0 ] && [ "$report" -eq 0 ]; then
  echo "demo: dpa-host reported failure (status $status) although the note arrived" >&2
  report=1
fi

step "The received notes, to look at"
echo "   $base/"
if [ "$keep_running" = 1 ]; then
  echo "   The stand-in keeps running until Ctrl-C; open the address above in a browser."
  # Ctrl-C ends the wait; the exit handler then stops the stand-in by pid.
  trap 'echo; echo "demo: stopping the stand-in"' INT
  wait "$standin_pid" 2>/dev/null || true
fi
if [ "$report" -eq 0 ]; then
  step "Done: the scans arrived whole"
else
  step "The demo did not pass (the log of the stand-in: $work/logs/standin.log)"
fi
if [ "$temporary" = 0 ]; then
  echo "   Everything is kept in $work"
fi
exit "$report"
