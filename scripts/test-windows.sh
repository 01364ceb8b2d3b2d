#!/usr/bin/env bash
# Builds the Windows DLL (x64 and x86, MinGW-w64) and tests it under Wine:
# the portable test programs of each target (ctest, label wine), the DLL's
# import and export tables, and dpa-host.exe end to end against the Linux
# stand-in service on loopback: info, settings, ls, signin (console form),
# send of the sample job with every file arriving byte-identical, the same
# over TLS with the stand-in's certificate in QUILLBOX_CA_FILE, and a note
# store that is down (status 1 and the message on the console), and names
# beyond the ANSI code page (Greek, Japanese, symbols and an emoji) in the
# files to send, their folder, the job, the plug-in's path, the base folder
# and the listing the host prints, also on a console (a pseudo-terminal), and
# typed at the shell there.
#
#   scripts/test-windows.sh            both targets
#   scripts/test-windows.sh x64        one of them
#
# Each target builds in build-windows-TARGET/ with its Wine prefix there
# (made on first use). Everything this script starts is stopped by its pid.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(x64 x86)
jobs=$(nproc)

scripts/install-deps.sh --windows

# The stand-in is a Linux program, from the Linux build.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target quillbox-standin
standin=$root/build/bin/quillbox-standin

work=$(mktemp -d)
source scripts/standin-lib.sh
cleanup() {
  stop_standin
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The Windows form of a path on this machine (Wine's Z: is /).
winpath() {
  printf 'Z:%s' "$1" | tr / '\\'
}

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "   ok    $what"
  else
    echo "   FAIL  $what" >&2
    sed 's/^/         | /' "$work/err" >&2 || true
    failures=$((failures + 1))
  fi
}

# start_standin DATA_DIR [ARGS...]: sets base to its address.
start_standin() {
  local data=$1
  shift
  launch_standin "$work/standin.out" "$work/standin.log" "$standin" --data "$data" "$@"
}

# host ARGS...: runs dpa-host.exe under Wine (bounded), output in
# $work/out and $work/err, status in $status.
host() {
  status=0
  timeout 180 "$root/scripts/wine-run.sh" "$prefix" "$bin/dpa-host.exe" "$@" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
}

# host_console [--prompt TEXT --type LINE]... [--] ARGS...: runs dpa-host.exe
# under Wine on a pseudo-terminal, so it writes to a Windows console and
# reads lines typed there (scripts/console-run.py); what the terminal shows
# in $work/out, status in $status.
host_console() {
  local steps=()
  while [ "${1-}" = --prompt ]; do
    steps+=("$1" "$2" "$3" "$4")
    shift 4
  done
  [ "${1-}" = -- ] && shift
  status=0
  python3 "$root/scripts/console-run.py" "${steps[@]}" -- "$root/scripts/wine-run.sh" "$prefix" \
    "$bin/dpa-host.exe" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

# report ARGS...: what the stand-in received, checked (scripts/demo-report.py).
report() {
  python3 scripts/demo-report.py "$@" >"$work/report" 2>&1 || {
    cat "$work/report" >&2
    return 1
  }
}

e2e() {
  local target=$1
  bin=$root/build-windows-$target/bin
  prefix=$root/build-windows-$target/wine-prefix
  local run=$work/$target
  mkdir -p "$run/remote/Existing"
  python3 scripts/make-samples.py "$run/samples" >/dev/null
  # The job names the scans by their Windows paths.
  python3 - "$run/samples" <<'PY'
import sys
folder = sys.argv[1]
with open(folder + "/job.xml", encoding="utf-8") as f:
    job = f.read()
windows = "Z:" + folder.replace("/", "\\") + "\\"
with open(folder + "/job-windows.xml", "w", encoding="utf-8") as f:
    f.write(job.replace('LocalPathName="' + folder + "/", 'LocalPathName="' + windows))
PY

  export QUILLBOX_CONSUMER_KEY=quillboxwine
  QUILLBOX_CONSUMER_SECRET=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export QUILLBOX_CONSUMER_SECRET
  export QUILLBOX_UI=console
  # Wine gives its programs the APPDATA of the prefix's own profile
  # (C:\users\USER\AppData\Roaming), whatever the environment says, so the
  # host's stored settings live in the prefix: each run starts without them.
  rm -rf "$prefix"/drive_c/users/*/AppData/Roaming/dpa-host
  unset QUILLBOX_CA_FILE

  echo "== $target: dpa-host.exe against the stand-in"
  start_standin "$run/standin"
  export QUILLBOX_SERVICE_URL=$base

  host info
  check "info names the plug-in" grep -q "^Display name: *Evernote" "$work/out"
  host settings --set "RemoteFolder=$(winpath "$run/remote")" --set "UserName=Wine User"
  check "settings stores the base folder" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "Summary: Wine User" "$0"' "$work/out"
  host ls ""
  check "ls lists the base folder" grep -q '<Folder name="Existing"/>' "$work/out"
  host signin
  check "signin (console form) signs in" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "^signed in" "$0"' "$work/out"
  host send --signin --job "$(winpath "$run/samples/job-windows.xml")"
  check "send of the sample job ends with 0" [ "$status" -eq 0 ]
  check "every file arrived byte-identical, the folders were made" \
    report "$base" "$run/standin" "$run/samples" "$run/remote"
  stop_standin

  echo "== $target: over TLS with the stand-in's certificate"
  # Wine's certificate check does not match an IP address in a certificate,
  # so the stand-in names itself by the other name its certificate holds.
  start_standin "$run/standin-tls" --tls --cert-out "$run/cert.pem" --host-name localhost
  export QUILLBOX_SERVICE_URL=$base
  host send --signin --job "$(winpath "$run/samples/job-windows.xml")"
  check "without QUILLBOX_CA_FILE the certificate is refused" [ "$status" -eq 1 ]
  QUILLBOX_CA_FILE=$(winpath "$run/cert.pem")
  export QUILLBOX_CA_FILE
  host send --signin --job "$(winpath "$run/samples/job-windows.xml")"
  if [ "$status" -ne 0 ]; then
    # Seen once in about twenty runs (x86, a fresh prefix): this send failed
    # in its sign-in, which gives no reason, and passed when run again.
    # What the stand-in saw is shown, and the send is tried once more; a
    # second failure fails the check.
    echo "   note  the send over TLS failed with $status; the stand-in saw:" >&2
    sed 's/^/         | /' "$work/standin.log" "$work/err" >&2
    host send --signin --job "$(winpath "$run/samples/job-windows.xml")"
  fi
  check "with QUILLBOX_CA_FILE the job is sent over TLS" [ "$status" -eq 0 ]
  check "the files arrived byte-identical over TLS" \
    env SSL_CERT_FILE="$run/cert.pem" bash -c 'cd "$0" && python3 scripts/demo-report.py "$@" >/dev/null' \
    "$root" "$base" "$run/standin-tls" "$run/samples"
  unset QUILLBOX_CA_FILE
  stop_standin

  echo "== $target: the note store is down"
  # A port that was just free: the stand-in names it as its note store.
  local closed
  closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  start_standin "$run/standin-down" --note-store-url "http://127.0.0.1:$closed/shard/s1/notestore"
  export QUILLBOX_SERVICE_URL=$base
  host send --signin --job "$(winpath "$run/samples/job-windows.xml")"
  check "the send ends with 1" [ "$status" -eq 1 ]
  check "the failure is shown on the console form" grep -q "^Evernote: " "$work/err"
  stop_standin

  e2e_names "$target"
}

# Names the ANSI code page cannot hold reach the host as the user typed
# them: the wide command line, paths made from UTF-8, files opened by their
# wide names, and UTF-8 in what the host prints.
e2e_names() {
  local target=$1
  local run=$work/$target
  # Wine reads its command line and environment in the Unix locale's
  # encoding, which must be UTF-8 for these names to reach the program.
  local saved_lc_all=${LC_ALL-}
  export LC_ALL=C.UTF-8
  local acp
  acp=$("$root/scripts/wine-run.sh" "$prefix" reg query \
    'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    tr -d '\r' | awk '$1 == "ACP" {print $NF}')
  echo "== $target: names beyond the ANSI code page (Wine's ANSI code page: ${acp:-unknown})"
  # A folder of Latin, Greek, Japanese and a check mark (outside code page
  # 1252); files with Latin-1 letters, Greek, Japanese and an emoji (beyond
  # the Basic Multilingual Plane, a surrogate pair in UTF-16).
  local names="$run/Zoë Ελληνικά 日本 ✓"
  local remote="$run/remote-Ωμέγα"
  mkdir -p "$names/job" "$remote/Φάκελος" "$run/plugin-プラグイン"
  : >"$remote/Φάκελος/領収書 ✓.pdf"
  cp "$bin/Quillbox.dpm" "$run/plugin-プラグイン/Quillbox.dpm"
  python3 - "$names" "$(winpath "$names")" <<'PY'
import os
import sys
folder, windows = sys.argv[1:3]
files = [
    ("Reçu été ✓.pdf", "application/pdf"),
    ("Παραλαβή.jpg", "image/jpeg"),
    ("領収書 📄.png", "image/png"),
]
for i, (name, _) in enumerate(files):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(range(256)) * (i + 1) + name.encode("utf-8"))
# send FILE...: each under its base name, at the base folder.
with open(os.path.join(folder, "manifest.tsv"), "w", encoding="utf-8") as f:
    for name, mime in files:
        f.write("%s\t\t%s\t%s\n" % (name, os.path.join(folder, name), mime))
# --job: the same files, one in a folder and one under another name.
entries = [("Αποδείξεις 2024", files[0][0], files[0][0], files[0][1]),
           ("", files[1][0], "Σημείωση ✓.jpg", files[1][1]),
           ("", files[2][0], files[2][0], files[2][1])]
def element(local, destination):
    return '<File LocalPathName="%s\\%s" DestinationFileName="%s"/>' % (windows, local, destination)
job = ['<?xml version="1.0" encoding="UTF-8"?>\n<Job><Document>']
for destination_folder, local, destination, _ in entries:
    if destination_folder:
        job.append('<Folder DestinationName="%s">%s</Folder>' % (destination_folder, element(local, destination)))
    else:
        job.append(element(local, destination))
job.append("</Document></Job>\n")
with open(os.path.join(folder, "job", "Εργασία ✓.xml"), "w", encoding="utf-8") as f:
    f.write("".join(job))
with open(os.path.join(folder, "job", "manifest.tsv"), "w", encoding="utf-8") as f:
    for destination_folder, local, destination, mime in entries:
        f.write("%s\t%s\t%s\t%s\n" % (destination, destination_folder, os.path.join(folder, local), mime))
PY

  host --plugin "$(winpath "$run/plugin-プラグイン/Quillbox.dpm")" info
  check "a plug-in path of Japanese letters loads" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "^Display name: *Evernote" "$0"' "$work/out"
  host settings --set "RemoteFolder=$(winpath "$remote")" --set "UserName=Zoë Ωμέγα"
  check "settings takes a Greek base folder and user name" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "Summary: Zoë Ωμέγα" "$0"' "$work/out"
  # A folder named with a separator at its end is listed within.
  host ls 'Φάκελος\'
  check "ls of a Greek folder prints its Japanese file name as UTF-8" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "<File name=\"領収書 ✓.pdf\"" "$0"' "$work/out"

  # On a console (Wine draws it on a pseudo-terminal): what the host
  # prints, and a line typed at its shell.
  host_console ls 'Φάκελος\'
  check "ls on the console shows the Japanese file name" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "<File name=\"領収書 ✓.pdf\"" "$0"' "$work/out"
  host_console --prompt 'dpa-host> ' --type "ls 'Φάκελος\\'" --prompt 'dpa-host> ' --type quit \
    -- shell
  check "a Greek folder typed at the shell on the console is listed" \
    bash -c '[ '"$status"' -eq 0 ] && grep -q "<File name=\"領収書 ✓.pdf\"" "$0"' "$work/out"

  start_standin "$run/standin-names"
  export QUILLBOX_SERVICE_URL=$base
  host send --signin "$(winpath "$names/Reçu été ✓.pdf")" "$(winpath "$names/Παραλαβή.jpg")" \
    "$(winpath "$names/領収書 📄.png")"
  check "send of files with such names ends with 0" [ "$status" -eq 0 ]
  check "the files arrived under their names, byte-identical" report "$base" "$run/standin-names" "$names"
  stop_standin

  start_standin "$run/standin-names-job"
  export QUILLBOX_SERVICE_URL=$base
  host send --signin --job "$(winpath "$names/job/Εργασία ✓.xml")"
  check "send of a job with a Greek name naming them ends with 0" [ "$status" -eq 0 ]
  check "the job's files arrived under their names, byte-identical, its Greek folder made" \
    report "$base" "$run/standin-names-job" "$names/job" "$remote"
  stop_standin

  if [ -n "$saved_lc_all" ]; then
    export LC_ALL=$saved_lc_all
  else
    unset LC_ALL
  fi
}

for target in "${targets[@]}"; do
  echo "== $target: build"
  cmake --preset "windows-$target" >/dev/null
  cmake --build --preset "windows-$target" -j "$jobs"
  echo "== $target: tests under Wine"
  ctest --preset "windows-$target" -j "$jobs" || failures=$((failures + 1))
  e2e "$target"
done

if [ "$failures" -ne 0 ]; then
  echo "test-windows: $failures check(s) failed" >&2
  exit 1
fi
echo "test-windows: all checks passed"
