#!/usr/bin/env bash
# The main job as a new user runs it: scripts/demo.sh from a clean clone of
# this checkout's committed state, with no standard input and no display
# (or, with --xvfb, under a virtual X server so the sign-in uses its
# window), into a temporary folder. Passes when the demo exits 0 and its
# stand-in data holds one note whose files are byte-identical to the
# samples, checked here on its own, apart from the demo's own check.
#
#   demo_test.sh SOURCE_DIR [--xvfb]
set -euo pipefail
source_dir=$1
xvfb=${2:-}

tmp=$(mktemp -d -t quillbox-demo-test-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
git clone -q "$source_dir" "$tmp/clone"
out=$tmp/out

demo=(bash "$tmp/clone/scripts/demo.sh" "$out")
if [ "$xvfb" = "--xvfb" ]; then
  demo=(xvfb-run -a "${demo[@]}")
fi
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QUILLBOX_UI "${demo[@]}" </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo_test: scripts/demo.sh exited with $status" >&2
  exit 1
fi

notes=$out/standin/notes
count=$(find "$notes" -mindepth 1 -maxdepth 1 -type d | wc -l)
if [ "$count" -ne 1 ]; then
  echo "demo_test: $count notes in $notes, expected 1" >&2
  exit 1
fi
note=$(find "$notes" -mindepth 1 -maxdepth 1 -type d)
failed=0
files=0
while IFS=$'\t' read -r name _folder local _mime; do
  files=$((files + 1))
  stored=$(awk -F'\t' -v name="$name" '$1 ~ /^resource: / && $5 == name { sub(/^resource: /, "", $1); print $1 }' \
    "$note/summary.txt")
  if [ -z "$stored" ] || ! cmp -s "$note/resources/$stored" "$local"; then
    echo "demo_test: $name did not arrive byte-identical to $local" >&2
    failed=1
  fi
done <"$out/samples/manifest.tsv"
resources=$(grep -c '^resource: ' "$note/summary.txt")
if [ "$resources" -ne "$files" ]; then
  echo "demo_test: the note holds $resources resources for $files samples" >&2
  failed=1
fi
if [ "$failed" -eq 0 ]; then
  echo "demo_test: the note holds all $files samples, byte-identical"
fi
exit "$failed"
