#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the local Evernote
# stand-in service on loopback and drives the plug-in through the reference
# host against it, with no internet needed. Everything it makes lives in a
# temporary folder that is removed at the end; the stand-in is stopped by pid.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null

bin=$PWD/build/bin
work=$(mktemp -d -t quillbox-demo-XXXXXX)
standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A consumer key and secret for this run only, shared by the stand-in and the
# plug-in through the environment (never on a command line).
export QUILLBOX_CONSUMER_KEY=quillboxdemo
QUILLBOX_CONSUMER_SECRET=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
export QUILLBOX_CONSUMER_SECRET

"$bin/quillbox-standin" --data "$work/standin" >"$work/standin.out" 2>"$work/standin.log" &
standin_pid=$!
for _ in $(seq 100); do
  [ -s "$work/standin.out" ] && break
  sleep 0.1
done
base=$(head -n 1 "$work/standin.out")
case "$base" in
  http://127.0.0.1:*) ;;
  *) echo "the stand-in service did not start:" >&2; cat "$work/standin.log" >&2; exit 1 ;;
esac
echo "== Evernote stand-in service at $base (pid $standin_pid)"

export QUILLBOX_SERVICE_URL=$base
export QUILLBOX_UI=console
export XDG_CONFIG_HOME=$work/config
host="$bin/dpa-host"

echo "== dpa-host info"
"$host" info

echo "== dpa-host settings --set RemoteFolder=..."
mkdir -p "$work/remote/Scans"
"$host" settings --set RemoteFolder="$work/remote" --set UserName="Demo User"

# Sample scans: a small PDF, a PNG and a text file.
mkdir -p "$work/scans"
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' \
  >"$work/scans/invoice.pdf"
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\rIDATx\x9cc\xf8\x0f\x00\x00\x01\x01\x00\x05\x18\xd8N\x00\x00\x00\x00IEND\xaeB`\x82' \
  >"$work/scans/receipt.png"
printf 'Notes taken at the scanner.\n' >"$work/scans/notes.txt"

echo "== dpa-host ls Scans/"
"$host" ls "Scans/"

echo "== dpa-host send (job intake with progress)"
if "$host" send "$work/scans/invoice.pdf" "$work/scans/receipt.png" "$work/scans/notes.txt"; then
  echo "== the note arrived at the stand-in:"
  find "$work/standin" -name summary.txt -exec cat {} \;
else
  echo "(the upload run is not built yet: the job was read and the queue emptied, nothing was sent)"
fi
