#!/usr/bin/env bash
# Samples the Linux program on a private Xvfb (not a test):
#   - the time from start to the first painted cat (5 runs),
#   - CPU over a sampling window with the cat asleep and with the pointer circling,
#   - the peak resident set size.
# Goals: asleep <= 0.1 % of one core, circling <= 0.5 %, peak RSS <= 32 MB, first cat <= 150 ms.
#
# usage: bench/sample-x11.sh [BUILD_DIR]      (default build/linux)
# BUILD_DIR must hold the built targets miaulet and miaulet_x11_probe.
# SAMPLE_SECONDS (default 20) sets the sampling window; SCREEN (default 1920x1080) the screen.
set -euo pipefail

build=${1:-build/linux}
exe=$build/platform/qt/miaulet
probe=$build/tests/e2e-x11/miaulet_x11_probe
window=${SAMPLE_SECONDS:-20}
screen=${SCREEN:-1920x1080}
for f in "$exe" "$probe"; do
    [[ -x $f ]] || { echo "missing $f: build the targets miaulet and miaulet_x11_probe first" >&2; exit 2; }
done

tmp=$(mktemp -d)
xvfb=""
program=""
cleanup() {
    [[ -n $program ]] && kill "$program" 2>/dev/null || true
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.05; done
[[ -s $tmp/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
mkdir -p -m 700 "$tmp/runtime"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR

# CPU time of every thread of a process, in nanoseconds (schedstat is exact,
# unlike the 10 ms ticks of /proc/PID/stat).
cpu_ns() {
    local total=0 t
    for t in /proc/"$1"/task/*/schedstat; do
        read -r run _ <"$t" && total=$((total + run))
    done
    echo "$total"
}
# Percent of one core used by process $1 over $window seconds.
sample_cpu() {
    local before after
    before=$(cpu_ns "$1")
    sleep "$window"
    after=$(cpu_ns "$1")
    awk -v d=$((after - before)) -v w="$window" 'BEGIN { printf "%.3f", d / (w * 1e9) * 100 }'
}

echo "screen $screen, sampling window ${window} s"

times=()
for _ in 1 2 3 4 5; do
    "$probe" move 0 0
    times+=("$("$probe" first-cat "$exe")")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
echo "first cat (ms, 5 runs, sorted): $sorted"

# A pointer at rest at the origin: the cat sits, grooms, and sleeps from about 5.5 s on.
"$probe" move 0 0
"$exe" 2>"$tmp/stderr" &
program=$!
sleep 8
echo "asleep:   $(sample_cpu "$program") % of one core"

"$probe" circle $((window + 2)) &
circler=$!
sleep 1
echo "circling: $(sample_cpu "$program") % of one core"
wait "$circler"

echo "peak RSS: $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' /proc/"$program"/status)"
kill -TERM "$program"
wait "$program" && echo "exit code 0 after SIGTERM" || echo "exit code $? after SIGTERM"
program=""
if [[ -s $tmp/stderr ]]; then
    echo "program's stderr:"
    sed 's/^/  /' "$tmp/stderr"
fi
