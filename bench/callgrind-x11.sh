#!/usr/bin/env bash
# Instructions of the real Linux program while the pointer circles, counted by
# callgrind on a private Xvfb with a tray host: what the client itself runs per
# tick and paint, start-up left out. Prints the total, about how many a tick, and the
# functions that ran the most instructions themselves.
#
# usage: bench/callgrind-x11.sh [BUILD_DIR]      (default build/linux)
# BUILD_DIR must hold the built targets miaulet and miaulet_x11_probe.
# SAMPLE_SECONDS (default 20) sets the window, SCREEN (default 1920x1080) the screen.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/sample-lib.sh
. "$here/sample-lib.sh"

window=${SAMPLE_SECONDS:-20}
screen=${SCREEN:-1920x1080}
linux_targets "${1:-build/linux}" valgrind

bench_init
private_session_env
start_xvfb "$screen"
start_tray

"$PROBE" move 0 0
out=$BENCH_TMP/callgrind.out
valgrind --tool=callgrind --callgrind-out-file="$out" "$exe" 2>"$BENCH_TMP/valgrind" &
pid=$!
track "$pid"
# Under callgrind the start takes seconds; the cat is seated long before this.
sleep 10
callgrind_control --zero "$pid" >/dev/null 2>&1
"$PROBE" circle "$window"
callgrind_control --dump "$pid" >/dev/null 2>&1
sleep 1
stop_process "$pid"

dump=$out.1
[[ -s $dump ]] || { echo "callgrind wrote no dump" >&2; exit 1; }
total=$(sed -n 's/^summary: *//p' "$dump")
ticks=$((window * 1000 / 125))  # one tick every 125 ms
echo "screen $screen, pointer circling for $window s"
echo "client instructions: $total, about $((total / ticks)) a tick"
echo
echo "most instructions run by the function itself:"
# Functions still running at the dump (the event loop and its callers) count as
# their own; they are the lines at 95 % and more, left out.
callgrind_annotate --auto=no --threshold=100 "$dump" 2>/dev/null | grep -E '^ *[0-9,]+ +\(' |
    grep -v -e 'PROGRAM TOTALS' -E -e '\((9[5-9]|100)\.' | head -n 12
