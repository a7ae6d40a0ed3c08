# shellcheck shell=bash
# Sourced by the stages that drive the real editor on a virtual X display (Xvfb, input from xdotool,
# screenshots from xwd).

# editor_on_display <what> <screen WxHxD> <script> [arguments]: exits 77 (skipped) with a message
# naming <what> when Xvfb, xdotool or xwd is missing; otherwise, unless already there, runs the
# script again with its arguments on a display of its own.
editor_on_display() {
  local what=$1 screen=$2 tool
  shift 2
  for tool in xvfb-run Xvfb xdotool xwd xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$what skipped: $tool is not installed (tools/setup.sh installs it)"
      exit 77
    fi
  done
  if [ -z "${LM_EDITOR_ON_DISPLAY:-}" ]; then
    export LM_EDITOR_ON_DISPLAY=1
    # -noreset: as in display_stage.sh, no reset when the last client leaves, which refuses a client
    # connecting in that moment.
    exec xvfb-run -a -s "-screen 0 $screen -nolisten tcp -noreset" "$@"
  fi
}

# editor_work_folders <artefact folder>: empties the artefact folder of its pictures and makes WORK, a
# folder removed at exit (after the programs started in the background have ended: an editor ended by a
# signal still writes its settings), holding the editor's settings and runtime files.
editor_work_folders() {
  mkdir -p "$1"
  rm -f "$1"/*.png
  WORK=$(mktemp -d)
  trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; [ -z "${WM_PID:-}" ] || kill -- -"$WM_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
  mkdir -m 700 "$WORK/run"
  export XDG_DATA_HOME="$WORK/data" LUMIDERMA_RUNTIME_DIR="$WORK/run"
}

# editor_window_manager <what> <folder>: with EDITOR_WM set (openbox or xfwm4), starts that window manager
# on the display, as on every desktop (its log in <folder>); exits 77 (skipped) naming <what> when it
# cannot run here. WM_PID is its process group, ended with the work folders.
editor_window_manager() {
  [ -n "${EDITOR_WM:-}" ] || return 0
  WM_PID=$(/usr/bin/python3 - "$EDITOR_WM" "$2" "$(dirname "${BASH_SOURCE[0]}")" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
import editor_drive
why = editor_drive.WindowManager.missing(sys.argv[1])
if why:
    print("skip:" + why)
else:
    print(editor_drive.WindowManager(sys.argv[1], sys.argv[2]).start().process.pid)
PY
  )
  case "$WM_PID" in
  skip:*)
    echo "$1 skipped: the window manager $EDITOR_WM cannot run: ${WM_PID#skip:}"
    WM_PID=
    exit 77
    ;;
  esac
}

# The screen waits of the stages, run in tools/screen_wait.py. Each stage defines fail <message>. LAST
# names the screen the last wait kept; with SCREENS_AS_PNG set, each screen waited for is written at
# once as SCREENS_AS_PNG/NAME.png (else the stage writes them at its end).
WAIT=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/screen_wait.py")
LAST=
screen_kept() {
  [ -z "${SCREENS_AS_PNG:-}" ] || echo "screenshot $SCREENS_AS_PNG/$1.png"
  LAST=$1
}
# shot <name>: the screen once it held still, where nothing is expected to change any more.
shot() {
  "${WAIT[@]}" still "$WORK/$1" || fail "$1: the screen did not hold still"
  screen_kept "$1"
}
# changed <name> <what>: the screen once <what> changed it from the last one kept and it held still.
changed() {
  local why
  why=$("${WAIT[@]}" change "$WORK/$LAST" "$WORK/$1" "$2" 2>&1) || fail "$why"
  screen_kept "$1"
}
# back <reference> <name> <what>: the screen once <what> gave back the screen <reference>, pixel for pixel;
# fails naming where they still differ when it does not.
back() {
  local why
  why=$("${WAIT[@]}" back "$WORK/$1" "$WORK/$2" "$3" 2>&1) || fail "$why"
  echo "$3: the same screen as $1"
  screen_kept "$2"
}
