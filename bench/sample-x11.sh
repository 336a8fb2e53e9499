#!/usr/bin/env bash
# Samples the Linux program on a private Xvfb (not a test), side by side with its
# floor, the cheapest X11 program doing the cat's visible job (bench/FloorX11.cpp),
# run at the same time on an Xvfb of its own so that the machine's load weighs on
# both alike, and then with a peer desktop toy, `xpenguins -n 1`, and a small Qt
# program, run on Miaulet's X server one after the other (each run changes which
# goes first):
#   - the time from start to the first painted cat (5 starts a run),
#   - all of it with a tray host running (trayer), as on a user's desktop,
#   - the X server's own CPU with no client, the pointer at rest and circling,
#   - CPU of the client and of the X server over a sampling window, for each
#     program in turn: "asleep" (the pointer at rest, so the cat sleeps; the peer
#     just runs) and "circling" (the pointer circles the screen),
#   - the ratios Miaulet / floor and Miaulet / xpenguins of client + server,
#   - the client's wake-ups a second (voluntary context switches) in each window,
#   - Miaulet's peak resident set size, beside that of the smallest Qt Widgets
#     program with a tray icon, its menu and a 64 x 64 window (bench/QtPeer.cpp).
# Goals: client + server at most 0.8 of the floor's asleep and 1.0 of it circling,
# at most 17 wake-ups a second circling; peak RSS at most 0.5 MB above the Qt
# program's; first cat <= 50 ms.
#
# usage: bench/sample-x11.sh [BUILD_DIR]      (default build/linux)
# BUILD_DIR must hold the built targets miaulet and miaulet_x11_probe; QT_PEER names
# the Qt program (default BUILD_DIR/bench/miaulet_qt_peer, else build/linux's), FLOOR the
# floor (default BUILD_DIR/bench/miaulet_floor, else build/linux's). xpenguins is
# installed when missing. RUNS (default 1) repeats the whole sequence, each time on
# a new Xvfb, and the table gives min, median and max; SAMPLE_SECONDS (default 20)
# sets the sampling window; SCREEN (default 1920x1080) the screen.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/sample-lib.sh
. "$here/sample-lib.sh"

window=${SAMPLE_SECONDS:-20}
screen=${SCREEN:-1920x1080}
runs=${RUNS:-1}
linux_targets "${1:-build/linux}" xpenguins
qt_peer=${QT_PEER:-${1:-build/linux}/bench/miaulet_qt_peer}
[[ -x $qt_peer ]] || qt_peer=build/linux/bench/miaulet_qt_peer
[[ -x $qt_peer ]] || { echo "missing $qt_peer: build the target miaulet_qt_peer first" >&2; exit 2; }
floor=${FLOOR:-${1:-build/linux}/bench/miaulet_floor}
[[ -x $floor ]] || floor=build/linux/bench/miaulet_floor
[[ -x $floor ]] || { echo "missing $floor: build the target miaulet_floor first" >&2; exit 2; }

bench_init
private_session_env

# Samples one client, started with the pointer at rest at the origin and given
# SETTLE seconds: its CPU and the X server's at rest and with the pointer
# circling, its wake-ups and its peak RSS, into PREFIX_sleep, PREFIX_sleep_x,
# PREFIX_sleep_w, PREFIX_circle, PREFIX_circle_x, PREFIX_circle_w and PREFIX_rss.
# usage: sample_client PREFIX SETTLE STDERR_FILE COMMAND...
sample_client() {
    local prefix=$1 settle=$2 err=$3 pid w cpu cpu_x
    shift 3
    "$PROBE" move 0 0
    "$@" 2>>"$err" &
    pid=$!
    track "$pid"
    sleep "$settle"
    w=$(wakeups "$pid")
    read -r cpu cpu_x < <(sample_cpu "$window" "$pid" "$XVFB_PID")
    printf -v "${prefix}_sleep" %s "$cpu"
    printf -v "${prefix}_sleep_x" %s "$cpu_x"
    printf -v "${prefix}_sleep_w" %s "$(wakeup_rate "$pid" "$w" "$window")"
    w=$(wakeups "$pid")
    read -r cpu cpu_x < <(sample_cpu_circling "$window" "$pid" "$XVFB_PID")
    printf -v "${prefix}_circle" %s "$cpu"
    printf -v "${prefix}_circle_x" %s "$cpu_x"
    printf -v "${prefix}_circle_w" %s "$(wakeup_rate "$pid" "$w" $((window + 2)))"
    printf -v "${prefix}_rss" %s "$(peak_rss_mb "$pid")"
    stop_process "$pid"
}

# Samples Miaulet on this X server and its floor on an X server of its own at the
# same time, over the same windows, so that the load of the machine weighs on both
# alike: the figures of sample_client into m_... and f_....
sample_with_floor() {
    local display=$DISPLAY xvfb=$XVFB_PID floor_display floor_xvfb m f mw fw circlers=() c
    start_xvfb "$screen"
    floor_display=$DISPLAY floor_xvfb=$XVFB_PID
    export DISPLAY=$display
    XVFB_PID=$xvfb
    "$PROBE" move 0 0
    DISPLAY=$floor_display "$PROBE" move 0 0
    "$exe" 2>>"$BENCH_TMP/stderr" &
    m=$!
    track "$m"
    DISPLAY=$floor_display "$floor" 2>>"$BENCH_TMP/floor-stderr" &
    f=$!
    track "$f"
    # A pointer at rest at the origin: the cat sits, grooms, and sleeps from about 5.5 s on.
    sleep 8
    mw=$(wakeups "$m") fw=$(wakeups "$f")
    read -r m_sleep m_sleep_x f_sleep f_sleep_x < <(sample_cpu "$window" "$m" "$xvfb" "$f" "$floor_xvfb")
    m_sleep_w=$(wakeup_rate "$m" "$mw" "$window") f_sleep_w=$(wakeup_rate "$f" "$fw" "$window")
    mw=$(wakeups "$m") fw=$(wakeups "$f")
    for d in "$display" "$floor_display"; do
        DISPLAY=$d "$PROBE" circle $((window + 2)) &
        circlers+=($!)
    done
    sleep 1
    read -r m_circle m_circle_x f_circle f_circle_x < <(sample_cpu "$window" "$m" "$xvfb" "$f" "$floor_xvfb")
    for c in "${circlers[@]}"; do wait "$c" || true; done
    m_circle_w=$(wakeup_rate "$m" "$mw" $((window + 2))) f_circle_w=$(wakeup_rate "$f" "$fw" $((window + 2)))
    m_rss=$(peak_rss_mb "$m")
    stop_process "$f"
    stop_process "$m"
    [[ $STOP_CODE == 0 ]] || echo "run $run: Miaulet's exit code after SIGTERM: $STOP_CODE"
    stop_process "$floor_xvfb"
}

echo "screen $screen, sampling window ${window} s, $runs run(s)"
for run in $(seq "$runs"); do
    start_xvfb "$screen"
    start_tray  # it stays for both programs

    # The X server's floor: no client, the pointer at rest and then circling, once
    # its start is over.
    "$PROBE" move 0 0
    sleep 2
    read -r x_idle < <(sample_cpu "$window" "$XVFB_PID")
    read -r x_circle < <(sample_cpu_circling "$window" "$XVFB_PID")

    for _ in 1 2 3 4 5; do
        "$PROBE" move 0 0
        if ms=$("$PROBE" first-cat "$exe"); then
            record "first cat (ms)" "$ms"
        else
            echo "run $run: no cat within 10 s"
        fi
    done

    # They take turns at going first, so that a drift of the machine over a run
    # does not always favour the same one; Miaulet and its floor run at once.
    for who in $( ((run % 2)) && echo m p q || echo q p m); do
        if [[ $who == m ]]; then
            sample_with_floor
        elif [[ $who == p ]]; then
            # The peer draws on the root window; a few seconds let its penguin drop in.
            sample_client p 3 "$BENCH_TMP/peer-stderr" xpenguins -n 1 -q
        else
            sample_client q 3 "$BENCH_TMP/qt-stderr" "$qt_peer"
        fi
    done
    stop_process "$TRAY_PID"
    stop_xvfb

    record "X server alone: idle (%)" "$x_idle"
    record "X server alone: circling (%)" "$x_circle"
    record "Miaulet asleep: client (%)" "$m_sleep"
    record "Miaulet asleep: X server (%)" "$m_sleep_x"
    record "Miaulet asleep: wake-ups/s" "$m_sleep_w"
    record "Miaulet circling: client (%)" "$m_circle"
    record "Miaulet circling: X server (%)" "$m_circle_x"
    record "Miaulet circling: wake-ups/s" "$m_circle_w"
    record "floor asleep: client (%)" "$f_sleep"
    record "floor asleep: X server (%)" "$f_sleep_x"
    record "floor asleep: wake-ups/s" "$f_sleep_w"
    record "floor circling: client (%)" "$f_circle"
    record "floor circling: X server (%)" "$f_circle_x"
    record "floor circling: wake-ups/s" "$f_circle_w"
    record "xpenguins running: client (%)" "$p_sleep"
    record "xpenguins running: X server (%)" "$p_sleep_x"
    record "xpenguins running: wake-ups/s" "$p_sleep_w"
    record "xpenguins circling: client (%)" "$p_circle"
    record "xpenguins circling: X server (%)" "$p_circle_x"
    record "xpenguins circling: wake-ups/s" "$p_circle_w"
    record "Miaulet / floor asleep, client+server" \
        "$(ratio "$(add_figures "$m_sleep" "$m_sleep_x")" "$(add_figures "$f_sleep" "$f_sleep_x")")"
    record "Miaulet / floor circling, client+server" \
        "$(ratio "$(add_figures "$m_circle" "$m_circle_x")" "$(add_figures "$f_circle" "$f_circle_x")")"
    record "Miaulet / xpenguins asleep, client+server" \
        "$(ratio "$(add_figures "$m_sleep" "$m_sleep_x")" "$(add_figures "$p_sleep" "$p_sleep_x")")"
    record "Miaulet / xpenguins circling, client+server" \
        "$(ratio "$(add_figures "$m_circle" "$m_circle_x")" "$(add_figures "$p_circle" "$p_circle_x")")"
    record "Miaulet peak RSS (MB)" "$m_rss"
    record "xpenguins peak RSS (MB)" "$p_rss"
    record "Qt program peak RSS (MB)" "$q_rss"
    record "Miaulet RSS above the Qt program (MB)" "$(add_figures "$m_rss" "-$q_rss")"
    echo "run $run: Miaulet $m_sleep + X $m_sleep_x % asleep, $m_circle + X $m_circle_x % circling, $m_rss MB;" \
        "floor $f_sleep + X $f_sleep_x %, $f_circle + X $f_circle_x % circling;" \
        "xpenguins $p_sleep + X $p_sleep_x %, $p_circle + X $p_circle_x % circling"
done

echo
echo "CPU in % of one core"
report
for f in stderr:Miaulet floor-stderr:floor peer-stderr:xpenguins; do
    if [[ -s $BENCH_TMP/${f%%:*} ]]; then
        echo "${f#*:}'s stderr (count, line):"
        sort "$BENCH_TMP/${f%%:*}" | uniq -c | sed 's/^/  /'
    fi
done
