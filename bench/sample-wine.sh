#!/usr/bin/env bash
# Samples the Windows program under Wine on a private Xvfb (not a test), in a Wine
# prefix of its own:
#   - Wine's own CPU with no program running (wineserver, X server, Wine's services),
#   - CPU of miaulet.exe's process, of the wineserver and of the X server over a
#     sampling window, with the cat asleep (the pointer at rest) and with the pointer
#     circling; the other processes of the prefix (explorer.exe, services.exe, ...)
#     apart,
#   - miaulet.exe's wake-ups a second (voluntary context switches) in each window,
#   - the peak resident set size of miaulet.exe's process,
#   - the time from the program's start to its overlay window: the first start after
#     Wine's desktop went away (no program for a while) includes the desktop's start,
#   - the same CPU figures for a peer, bench/TickPeer.cpp: a program that does no more
#     than wake every 125 ms and ask where the pointer is, as the cat asleep must, and
#     Miaulet's figures over the peer's: what Miaulet costs beyond waking,
#   - the same for the floor, bench/FloorWin32.cpp: the cheapest program doing the
#     cat's visible job, a 64 x 64 layered window moved and repainted by one
#     UpdateLayeredWindow a tick while the pointer moves, every 4th tick at rest,
#     right after Miaulet, and Miaulet's figures over the floor's.
# Goals: miaulet.exe + wineserver + X server, asleep and circling, at most 1.2 times
# the floor's and 1.3 times the peer's; asleep at most 0.5 % of one core.
# The wineserver costs something with no program at all (it updates the shared
# time page every 16 ms), so the table also gives the program's own part: its
# CPU plus what the server and the X server use beyond their idle figures.
#
# usage: bench/sample-wine.sh [EXE [BUILD_DIR [PEER [FLOOR]]]]
#   EXE        the cross-built miaulet.exe (default build/win32/platform/win32/miaulet.exe)
#   BUILD_DIR  a Linux build holding the target miaulet_x11_probe (default build/linux)
#   PEER       the cross-built peer (default $PEER, else miaulet_tick_peer.exe beside EXE)
#   FLOOR      the cross-built floor (default $FLOOR, else miaulet_floor.exe beside EXE)
# RUNS (default 1) repeats the program's part, each time from a new folder with no
# miaulet.ini; the prefix and the X server are made once. The table gives min, median
# and max. SAMPLE_SECONDS (default 20) sets the sampling window, SCREEN (default
# 1920x1080) the screen. Wine, Xvfb and xwininfo are installed when missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/sample-lib.sh
. "$here/sample-lib.sh"

exe=${1:-build/win32/platform/win32/miaulet.exe}
build=${2:-build/linux}
peer=${3:-${PEER:-$(dirname "$exe")/miaulet_tick_peer.exe}}
floor=${4:-${FLOOR:-$(dirname "$exe")/miaulet_floor.exe}}
PROBE=$build/tests/e2e-x11/miaulet_x11_probe
window=${SAMPLE_SECONDS:-20}
screen=${SCREEN:-1920x1080}
runs=${RUNS:-1}
[[ -f $exe ]] || { echo "missing $exe: build the Windows program first" >&2; exit 2; }
[[ -x $PROBE ]] || { echo "missing $PROBE: build the target miaulet_x11_probe first" >&2; exit 2; }
[[ -f $peer ]] || { echo "missing $peer: build the target miaulet_tick_peer first" >&2; exit 2; }
[[ -f $floor ]] || { echo "missing $floor: build the target miaulet_floor first" >&2; exit 2; }
exe=$(realpath "$exe")
peer=$(realpath "$peer")
floor=$(realpath "$floor")
if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null || ! command -v wineserver >/dev/null ||
    ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
    # shellcheck source=scripts/packages.sh
    . "$here/../scripts/packages.sh"
    ensure_packages wine wine64 xvfb x11-utils
fi

bench_init
private_session_env
start_xvfb "$screen"

export WINEPREFIX=$BENCH_TMP/prefix WINEARCH=win64 WINEDEBUG=-all
# No offers to install .NET or a browser engine into the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

# Ends every process of the prefix, the server last, before the X server goes.
bench_on_exit() {
    wineserver -k 2>/dev/null || true
    [[ -z ${server:-} ]] || wait "$server" 2>/dev/null || true
}

# The prefix's server in the foreground of this shell, so that its PID is known; it
# stays up between programs.
wineserver -f -p &
server=$!
track "$server"

# The processes of this prefix but $1, a line "NAME PID,PID..." for each name: Wine
# names each process after its .exe, and each works in or holds a file of the prefix.
prefix_groups() {
    local p comm
    local -A by=()
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        [[ $p == "$1" ]] && continue
        comm=$(cat /proc/"$p"/comm 2>/dev/null) || continue
        [[ $comm == *.exe ]] || continue
        if [[ $(readlink /proc/"$p"/cwd 2>/dev/null) == "$WINEPREFIX"/* ]] ||
            find /proc/"$p"/fd -maxdepth 1 -lname "$WINEPREFIX/*" 2>/dev/null | grep -q .; then
            by[$comm]+=${by[$comm]:+,}$p
        fi
    done
    for comm in "${!by[@]}"; do echo "$comm ${by[$comm]}"; done | sort
}

# Samples with $2 (sample_cpu or sample_cpu_circling) the processes given after it
# and the rest of the prefix, and records each as "$1: NAME (%)"; the rest also one
# by one as "$1: other: NAME (%)". $3 is the program, or - for none.
sample_session() {
    local label=$1 sampler=$2 program=$3
    shift 3
    local -a names=("$@") pids=() others=() cpu=()
    local g i
    while read -r g; do [[ -n $g ]] && others+=("$g"); done < <(prefix_groups "$program")
    [[ $program == - ]] || pids+=("$program")
    pids+=("$server" "$XVFB_PID")
    for g in "${others[@]}"; do pids+=("${g#* }"); done
    read -r -a cpu < <("$sampler" "$window" "${pids[@]}")
    for i in "${!names[@]}"; do record "$label: ${names[i]} (%)" "${cpu[i]}"; done
    local n=${#names[@]}
    [[ $program == - ]] || record "$label: exe+wineserver+X (%)" "$(add_figures "${cpu[@]:0:n}")"
    record "$label: other Wine processes (%)" "$(add_figures 0 "${cpu[@]:n}")"
    for i in "${!others[@]}"; do record "$label: other: ${others[i]% *} (%)" "${cpu[n + i]}"; done
    SESSION_CPU=("${cpu[@]}")
}

# Samples another program of the prefix as miaulet.exe is sampled, recording it as
# "$1 asleep: ..." and "$1 circling: ...", and leaves its figures in OTHER_ASLEEP and
# OTHER_CIRCLING. It is up once its process bears its name $2, and then has 10 s to
# settle, about what the cat takes from its start to its sleep.
# usage: sample_other LABEL COMM EXE
sample_other() {
    local label=$1 comm=$2 started program w
    "$PROBE" move 0 0
    started=$(date +%s%N)
    wine "$3" 2>>"$BENCH_TMP/$label-stderr" &
    program=$!
    track "$program"
    until [[ $(cat /proc/"$program"/comm 2>/dev/null) == "$comm" ]]; do
        kill -0 "$program" 2>/dev/null || { echo "run $run: the $label ended before it started" >&2; exit 1; }
        (($(date +%s%N) - started < 60000000000)) || { echo "run $run: no $label within 60 s" >&2; exit 1; }
        sleep 0.05
    done
    sleep 10
    w=$(wakeups "$program")
    sample_session "$label asleep" sample_cpu "$program" "$comm" wineserver "X server"
    OTHER_ASLEEP=("${SESSION_CPU[@]}")
    record "$label asleep: $comm wake-ups/s" "$(wakeup_rate "$program" "$w" "$window")"
    w=$(wakeups "$program")
    sample_session "$label circling" sample_cpu_circling "$program" "$comm" wineserver "X server"
    OTHER_CIRCLING=("${SESSION_CPU[@]}")
    record "$label circling: $comm wake-ups/s" "$(wakeup_rate "$program" "$w" $((window + 2)))"
    kill -0 "$program" 2>/dev/null || { echo "run $run: the $label ended while sampled" >&2; exit 1; }
    stop_process "$program"
    sleep 2
}

echo "screen $screen, sampling window ${window} s, $runs run(s)"
start=$(date +%s%N)
timeout 300 wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
record "prefix boot (s)" "$(awk -v d=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", d / 1e9 }')"
sleep 5

for run in $(seq "$runs"); do
    app=$BENCH_TMP/app$run
    mkdir -p "$app"
    cp "$exe" "$app/miaulet.exe"
    # A name that fits the 15 characters of a process's comm, as miaulet.exe does.
    cp "$peer" "$app/tickpeer.exe"
    cp "$floor" "$app/floor.exe"

    "$PROBE" move 0 0
    sample_session "no program" sample_cpu - wineserver "X server"
    idle=("${SESSION_CPU[@]}")

    # A pointer at rest at the origin: the cat sits, grooms, and sleeps from about
    # 5.5 s after its window shows.
    "$PROBE" move 0 0
    started=$(date +%s%N)
    wine "$app/miaulet.exe" 2>>"$BENCH_TMP/stderr" &
    program=$!
    track "$program"
    until xwininfo -root -tree 2>/dev/null | grep -q '"Miaulet"'; do
        [[ $(cat /proc/"$program"/comm 2>/dev/null) == miaulet.exe ]] ||
            { echo "run $run: miaulet.exe ended before its window showed" >&2; exit 1; }
        (($(date +%s%N) - started < 60000000000)) || { echo "run $run: no window within 60 s" >&2; exit 1; }
        sleep 0.05
    done
    record "start to overlay window (s)" "$(awk -v d=$(($(date +%s%N) - started)) 'BEGIN { printf "%.2f", d / 1e9 }')"
    sleep 8
    w=$(wakeups "$program")
    sample_session asleep sample_cpu "$program" miaulet.exe wineserver "X server"
    asleep=("${SESSION_CPU[@]}")
    # The wineserver wakes every 16 ms to update the time every process reads,
    # program or none: what the program adds is what it costs beyond that.
    record "asleep: exe + server and X beyond their idle (%)" \
        "$(awk -v e="${asleep[0]}" -v s="${asleep[1]}" -v x="${asleep[2]}" -v is="${idle[0]}" -v ix="${idle[1]}" \
            'BEGIN { printf "%.3f", e + (s - is) + (x - ix) }')"
    record "asleep: miaulet.exe wake-ups/s" "$(wakeup_rate "$program" "$w" "$window")"
    w=$(wakeups "$program")
    sample_session circling sample_cpu_circling "$program" miaulet.exe wineserver "X server"
    circling=("${SESSION_CPU[@]}")
    record "circling: miaulet.exe wake-ups/s" "$(wakeup_rate "$program" "$w" $((window + 2)))"
    rss=$(peak_rss_mb "$program")
    record "miaulet.exe peak RSS (MB)" "$rss"
    stop_process "$program"
    sleep 2

    # The floor and the peer in the same prefix on the same X server, the pointer at
    # rest again, the floor right after Miaulet.
    sample_other floor floor.exe "$app/floor.exe"
    floor_asleep=("${OTHER_ASLEEP[@]}")
    floor_circling=("${OTHER_CIRCLING[@]}")
    sample_other peer tickpeer.exe "$app/tickpeer.exe"
    peer_asleep=("${OTHER_ASLEEP[@]}")
    peer_circling=("${OTHER_CIRCLING[@]}")
    record "ratio asleep, exe+wineserver+X, Miaulet / floor" \
        "$(ratio "$(add_figures "${asleep[@]:0:3}")" "$(add_figures "${floor_asleep[@]:0:3}")")"
    record "ratio circling, exe+wineserver+X, Miaulet / floor" \
        "$(ratio "$(add_figures "${circling[@]:0:3}")" "$(add_figures "${floor_circling[@]:0:3}")")"
    record "ratio asleep, exe+wineserver+X, Miaulet / peer" \
        "$(ratio "$(add_figures "${asleep[@]:0:3}")" "$(add_figures "${peer_asleep[@]:0:3}")")"
    record "ratio circling, exe+wineserver+X, Miaulet / peer" \
        "$(ratio "$(add_figures "${circling[@]:0:3}")" "$(add_figures "${peer_circling[@]:0:3}")")"
    echo "run $run: asleep exe ${asleep[0]} + server ${asleep[1]} + X ${asleep[2]} %;" \
        "circling exe ${circling[0]} + server ${circling[1]} + X ${circling[2]} %; $rss MB;" \
        "peer asleep ${peer_asleep[0]} + ${peer_asleep[1]} + ${peer_asleep[2]} %"
done

echo
echo "CPU in % of one core"
report
if [[ -s $BENCH_TMP/stderr ]]; then
    echo "miaulet.exe's stderr (count, line):"
    sort "$BENCH_TMP/stderr" | uniq -c | sed 's/^/  /'
fi
for other in floor peer; do
    if [[ -s $BENCH_TMP/$other-stderr ]]; then
        echo "the $other's stderr (count, line):"
        sort "$BENCH_TMP/$other-stderr" | uniq -c | sed 's/^/  /'
    fi
done
