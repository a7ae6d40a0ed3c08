#!/usr/bin/env bash
# Builds the enciphered models md1.bin, ms1.bin and ms2.bin into the user
# cache when they are missing or were built by another version of the
# builder or with other key material. Quiet when nothing is to be done.
#   ${XDG_CACHE_HOME:-~/.cache}/lumiderma/models/{md1,ms1,ms2}.bin
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/lumiderma
OUT=$CACHE/models
mkdir -p "$OUT"

# The stamp names everything the bytes depend on: the builder's sources and
# the key file. The downloads are pinned by checksum inside the builder.
stamp=$(cat "$HERE/build_models.py" "$HERE/tfjs_graph.py" "$REPO/foundation/crypto/appdata.keys" \
        | sha256sum | cut -d' ' -f1)

up_to_date() {
  [ -f "$OUT/md1.bin" ] && [ -f "$OUT/ms1.bin" ] && [ -f "$OUT/ms2.bin" ] \
    && [ "$(cat "$OUT/.stamp" 2>/dev/null)" = "$stamp" ]
}

up_to_date && exit 0

# Several worktrees may set up at once; one builds, the others wait.
exec 9>"$CACHE/models.lock"
flock 9
up_to_date && exit 0

echo "setup: building the models md1, ms1 and ms2"
rm -f "$OUT/.stamp"
/usr/bin/python3 "$HERE/build_models.py" "$OUT"
echo "$stamp" >"$OUT/.stamp"
