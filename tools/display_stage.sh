#!/usr/bin/env bash
# Runs a test program on a display of its own: a virtual X server (Xvfb) started by xvfb-run,
# with xdotool making the input. Without Xvfb or xdotool the stage is skipped (exit status 77,
# which CTest reports as skipped) with a message saying why.
set -euo pipefail
for tool in xvfb-run Xvfb xdotool xauth; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "display stage skipped: $tool is not installed (tools/setup.sh installs it)"
    exit 77
  fi
done
# A screen of our own size; -a finds a free display number, so parallel runs do not meet. -noreset:
# the server stays up when its last client leaves; otherwise it resets then, and a client connecting in
# that moment is refused (a window manager starting while the scenarios ask whether one runs yet).
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" "$@"
