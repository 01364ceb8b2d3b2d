#!/usr/bin/env bash
# Unpacks Debian source packages into a folder of the build tree with apt's
# own client, reading a private sources list and keeping apt's state there
# too, so the machine's apt configuration and lists are left as they are.
# The deb-src line names the same mirror as the machine's own sources, for
# Debian 12 (bookworm).
#
#   fetch-debian-source.sh DIR PACKAGE=VERSION...
#
# Each PACKAGE is unpacked under DIR/src; an unpacked one is not fetched
# again.
set -euo pipefail
dir=$1
shift
mkdir -p "$dir/src" "$dir/state/lists/partial" "$dir/cache/archives/partial" "$dir/parts"

# The machine's mirror: the first Debian archive named in its sources
# (deb822 or one-line form), deb.debian.org when none is found.
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\/.*\/debian\/?$/) { print $i; exit } }' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
  >"$dir/sources.list"

apt_opts=(
  -o "Dir::Etc::SourceList=$dir/sources.list"
  -o "Dir::Etc::SourceParts=$dir/parts"
  -o "Dir::State=$dir/state"
  -o "Dir::State::Lists=$dir/state/lists"
  -o "Dir::Cache=$dir/cache"
  -o "APT::Sandbox::User=root"
  -q
)

need=()
for spec in "$@"; do
  name=${spec%%=*}
  version=${spec#*=}
  upstream=${version%-*}
  upstream=${upstream#*:}
  if [ ! -d "$dir/src/$name-$upstream" ]; then
    need+=("$spec")
  fi
done
[ ${#need[@]} -eq 0 ] && exit 0

apt-get "${apt_opts[@]}" update
cd "$dir/src"
apt-get "${apt_opts[@]}" source --only-source "${need[@]}"
