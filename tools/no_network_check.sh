#!/bin/bash
# LumidermaCL, LumidermaService and the editor (off screen, with a photo, ended by TERM), and the models'
# check of the build when it is there, run under a
# system-call trace in a fresh home: no socket other than local ones is made, and nothing writes the
# ONNX Runtime's folder below ~/.cache. Exit 0 when clean, 1 with what was found, 77 without strace
# or when tracing is not allowed here.
#   tools/no_network_check.sh <program folder>
set -u
bin=${1:?usage: no_network_check.sh <program folder>}
repo=$(cd "$(dirname "$0")/.." && pwd)
command -v strace >/dev/null || { echo "strace is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
    echo "tracing is not allowed here: skipped"
    exit 77
fi

export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/run
export LUMIDERMA_SERVICE_ID=lumiderma-no-network-$$
unset DISPLAY ORT_DISABLE_TELEMETRY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/out"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$repo/testdata/astronaut.png" "$work/photo.png"

calls=socket,connect,bind,sendto,sendmsg
status=0
# The command line (it starts the service, which is traced with it).
strace -f -qq -e trace=$calls -o "$work/cl.trace" timeout 120 "$bin/LumidermaCL" /f "$work/photo.png" \
    /p "$repo/testdata/all_on.lmpreset" /o "$work/out/cl.jpg" >"$work/cl.log" 2>&1 ||
    { echo "LumidermaCL failed:"; cat "$work/cl.log"; status=1; }

# Ends the traced program `name` (a child of the strace `tracer`) with TERM after `seconds`; false when
# it does not end within 20 seconds of that.
end_traced() { # tracer name seconds
    sleep "$3"
    local program
    program=$(pgrep -P "$1" -x "$2" | head -1)
    [ -n "$program" ] && kill -TERM "$program"
    for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
    kill -KILL "$1" 2>/dev/null
    return 1
}
# The editor with the photo, ended by TERM once it has had time to open and analyse it.
strace -f -qq -e trace=$calls -o "$work/editor.trace" "$bin/Lumiderma" "$work/photo.png" >"$work/editor.log" 2>&1 &
end_traced $! Lumiderma 8 || { echo "the editor did not end after TERM"; status=1; }
# Its socket for the windows of the user's other processes goes with it.
if ls "$XDG_RUNTIME_DIR"/lumiderma/lmwnd-*.sock >/dev/null 2>&1; then
    echo "the editor left its socket behind:" "$XDG_RUNTIME_DIR"/lumiderma/lmwnd-*.sock
    status=1
fi
# The service by itself, ended by TERM.
strace -f -qq -e trace=$calls -o "$work/service.trace" "$bin/LumidermaService" >"$work/service.log" 2>&1 &
end_traced $! LumidermaServic 3 || { echo "the service did not end after TERM"; status=1; }

# The models' check that the build runs (models_astronaut) makes its own runtime environment.
if [ -x "$bin/lumiderma_check_models" ]; then
    strace -f -qq -e trace=$calls -o "$work/check_models.trace" timeout 120 "$bin/lumiderma_check_models" \
        "$bin" "$bin/appdata.keys" "$repo/testdata/astronaut.png" >"$work/check_models.log" 2>&1 ||
        { echo "lumiderma_check_models failed:"; cat "$work/check_models.log"; status=1; }
fi

# Sockets of any family but local ones, and connections anywhere but a local socket or loopback.
for t in "$work"/*.trace; do
    bad=$(grep -E 'socket\(AF_INET|socket\(AF_INET6|socket\(AF_PACKET|connect\(.*sa_family=AF_INET' "$t" |
        grep -vE 'inet_addr\("127\.|inet_pton\(AF_INET6, "::1"' || true)
    if [ -n "$bad" ]; then
        echo "$(basename "$t" .trace) made network sockets:"
        echo "$bad"
        status=1
    fi
done
if [ -n "$(find "$HOME" -path '*/.cache/Microsoft*' -print -quit)" ]; then
    echo "the runtime's folder was written:"
    find "$HOME/.cache/Microsoft" | head
    status=1
fi
[ "$status" = 0 ] && echo "no network sockets, no telemetry folder: LumidermaCL, LumidermaService, Lumiderma, the models' check"
exit $status
