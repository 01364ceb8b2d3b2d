#!/usr/bin/env bash
# The main job as a new user runs it: scripts/demo.sh with no standard
# input and no display (or, with --xvfb, under a virtual X server so the
# sign-in uses its window), into a temporary folder. Passes when the demo
# exits 0 and its stand-in data holds one note whose files are
# byte-identical to the samples, checked here on its own, apart from the
# demo's own check.
#
#   demo_test.sh SOURCE_DIR --build-dir DIR [--xvfb]   the demo of SOURCE_DIR with
#                                                      the programs built in DIR
#   demo_test.sh SOURCE_DIR --clone [--xvfb]           from a clean clone of the
#                                                      committed state, which the
#                                                      demo builds (minutes)
# Exit status: 0 passed, 1 failed, 77 skipped (--xvfb without xvfb-run).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
shift
build_dir=""
clone=0
xvfb=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$(cd "$2" && pwd); shift ;;
    --clone) clone=1 ;;
    --xvfb) xvfb=1 ;;
    *) echo "demo_test: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ "$clone" = 0 ] && [ -z "$build_dir" ]; then
  echo "demo_test: give --build-dir DIR or --clone" >&2
  exit 2
fi
if [ "$xvfb" = 1 ] && ! command -v xvfb-run >/dev/null; then
  echo "demo_test: xvfb-run is missing (scripts/install-deps.sh installs it)" >&2
  exit 77
fi

tmp=$(mktemp -d -t quillbox-demo-test-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out
if [ "$clone" = 1 ]; then
  git clone -q "$source_dir" "$tmp/clone"
  demo=(bash "$tmp/clone/scripts/demo.sh" "$out")
else
  demo=(bash "$source_dir/scripts/demo.sh" --build-dir "$build_dir" "$out")
fi
if [ "$xvfb" = 1 ]; then
  demo=(xvfb-run -a -s "-screen 0 1280x1024x24" "${demo[@]}")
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
# The manifest is tab-separated with empty fields (a file outside any
# folder); read splits at a separator that is not white space, which it
# would merge.
while IFS=$'\x1f' read -r name _folder local _mime; do
  files=$((files + 1))
  stored=$(awk -F'\t' -v name="$name" '$1 ~ /^resource: / && $5 == name { sub(/^resource: /, "", $1); print $1 }' \
    "$note/summary.txt")
  if [ -z "$stored" ] || ! cmp -s "$note/resources/$stored" "$local"; then
    echo "demo_test: $name did not arrive byte-identical to $local" >&2
    failed=1
  fi
done < <(tr '\t' '\037' <"$out/samples/manifest.tsv")
resources=$(grep -c '^resource: ' "$note/summary.txt")
if [ "$resources" -ne "$files" ]; then
  echo "demo_test: the note holds $resources resources for $files samples" >&2
  failed=1
fi
if [ "$failed" -eq 0 ]; then
  echo "demo_test: the note holds all $files samples, byte-identical"
fi
exit "$failed"
