#!/usr/bin/env bash
# Downloads the capture server that runs on an Android phone (scrcpy-server 2.7, the official
# release file), checks its size and SHA-256, and places it where the program looks for it.
#
#   scripts/get-server.sh [DESTINATION]
#     DESTINATION  the file to write; default: beside the program ./run.sh builds,
#                  build-run/bin/scrcpy/scrcpy-server-release.apk (VNSM_RUN_BUILD_DIR names
#                  another build folder). To build the package with the server inside:
#                    scripts/get-server.sh /tmp/scrcpy-server-v2.7
#                    VNSM_SERVER_APK=/tmp/scrcpy-server-v2.7 scripts/package.sh
#
# A file of another size or checksum, or a failed download, is refused: nothing is placed and a
# file already there stays as it was. The file is written beside its destination and renamed
# into place, so the program never sees half a file.
#
# VNSM_SERVER_URL fetches from another address (a mirror, a local file:// or http:// copy).
# VNSM_SERVER_SHA256 and VNSM_SERVER_SIZE replace the release's checksum and size: for the
# script's own tests, which cannot serve the real file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

release_url=https://github.com/Genymobile/scrcpy/releases/download/v2.7/scrcpy-server-v2.7
url=${VNSM_SERVER_URL:-$release_url}
want_sha=${VNSM_SERVER_SHA256:-a23c5659f36c260f105c022d27bcb3eafffa26070e7baa9eda66d01377a1adba}
want_size=${VNSM_SERVER_SIZE:-71200}

say() { echo "get-server: $*" >&2; }
usage() { echo "usage: $0 [DESTINATION]" >&2; exit 2; }

dest=
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$dest" ] || usage; dest=$arg ;;
  esac
done
if [ -z "$dest" ]; then
  # As ./run.sh names its build folder: relative to the checkout.
  build=${VNSM_RUN_BUILD_DIR:-build-run}
  case "$build" in /*) ;; *) build=$root/$build ;; esac
  dest=$build/bin/scrcpy/scrcpy-server-release.apk
fi

for tool in curl sha256sum; do
  command -v "$tool" >/dev/null || { say "$tool is missing (scripts/bootstrap.sh installs it)"; exit 1; }
done

dir=$(dirname "$dest")
mkdir -p "$dir"
# In the destination's folder, so the rename below is one step on one file system.
tmp=$(mktemp "$dir/.scrcpy-server.XXXXXX")
errs=$(mktemp)
trap 'rm -f "$tmp" "$errs"' EXIT
trap 'exit 1' INT TERM

# No more than the release's size plus one byte is taken, whatever the server sends: curl refuses
# a longer declared length at once, and head ends an answer without one (chunked, endless) one
# byte past the size, which is then refused as not the release. A server that stops sending ends
# it after 30 s, not at the 600 s limit.
set +e
curl --fail --silent --show-error --location --proto '=https,http,file' \
     --connect-timeout 30 --max-time 600 --speed-limit 1 --speed-time 30 --max-filesize "$want_size" \
     --output - "$url" 2>"$errs" | head -c "$((want_size + 1))" > "$tmp"
fetched=("${PIPESTATUS[@]}")
set -e
size=$(stat -c %s "$tmp")
if [ "$size" -gt "$want_size" ]; then
  say "refused: $url gave more than $want_size bytes (stopped at $size); the server 2.7 release file has $want_size"
  say "nothing was placed"
  exit 1
fi
if [ "${fetched[0]}" != 0 ] || [ "${fetched[1]}" != 0 ]; then
  err=$(cat "$errs")
  say "could not download $url: ${err:-curl failed}"
  say "nothing was placed"
  exit 1
fi

if [ "$size" != "$want_size" ]; then
  say "refused: $url gave $size bytes; the server 2.7 release file has $want_size"
  say "nothing was placed"
  exit 1
fi
sha=$(sha256sum "$tmp" | cut -d' ' -f1)
if [ "$sha" != "$want_sha" ]; then
  say "refused: the SHA-256 of what $url gave is $sha; the server 2.7 release file's is $want_sha"
  say "nothing was placed"
  exit 1
fi

chmod 0644 "$tmp"
mv -f "$tmp" "$dest"
echo "get-server: placed $dest"
