#!/usr/bin/env bash
# Builds the models twice into fresh folders and compares the bytes: the
# builder must not depend on time, dict order, random numbers or the folder.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$HERE/build_models.py" "$work/a"
/usr/bin/python3 "$HERE/build_models.py" "$work/b"
for m in md1 ms1 ms2; do
  cmp "$work/a/$m.bin" "$work/b/$m.bin"
  echo "$m.bin: $(stat -c %s "$work/a/$m.bin") bytes, $(sha256sum "$work/a/$m.bin" | cut -c1-16)... twice"
done
