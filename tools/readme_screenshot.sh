#!/usr/bin/env bash
# Makes README's picture of the editor, docs/images/editor.jpg: the editor on a 1280 x 800 virtual
# display with the bundled portrait open. The repository is seen at /mnt/lumiderma (a mount namespace
# of the script's own), so the photo browser's folder line shows no path of the machine it ran on.
#   tools/readme_screenshot.sh        (BUILD_DIR, default build, holds bin/Lumiderma)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${LM_README_SHOT_INSIDE:-}" ]; then
  export LM_README_SHOT_INSIDE=1 BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
  exec unshare -rm --propagation private "$0" "$@"
fi
ROOT=$(pwd)
if [ -z "${LM_EDITOR_ON_DISPLAY:-}" ]; then
  mount -t tmpfs none /mnt
  mkdir /mnt/lumiderma
  mount --bind "$ROOT" /mnt/lumiderma
  cd /mnt/lumiderma
fi
# shellcheck source=tools/editor_display.sh
. tools/editor_display.sh
editor_on_display "README screenshot" 1280x800x24 "$0" "$@"
editor_work_folders "$(mktemp -d)"
cd /mnt/lumiderma/testdata
"$BUILD_DIR/bin/Lumiderma" astronaut.png &
for _ in $(seq 600); do
  xdotool search --name "astronaut.png" >/dev/null 2>&1 && break
  sleep 0.5
done
# The analysis and the first render.
sleep 8
xdotool mousemove 1279 799
sleep 1
xwd -root -silent >"$WORK/editor.xwd"
/usr/bin/python3 /mnt/lumiderma/tools/xwd2png.py "$WORK/editor.xwd" "$WORK/editor.png"
/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], quality=88)' \
  "$WORK/editor.png" /mnt/lumiderma/docs/images/editor.jpg
echo "wrote docs/images/editor.jpg"
