#!/usr/bin/env bash
# Samples the Windows program under Wine (not a test), side by side and at the same
# time with two other programs, so that the machine's load weighs on all three alike;
# each runs on a private Xvfb of its own, in a Wine prefix of its own with its own
# wineserver:
#   - Miaulet (miaulet.exe),
#   - the floor, bench/FloorWin32.cpp: the cheapest program doing the cat's visible
#     job, a 64 x 64 layered window moved and repainted by one UpdateLayeredWindow a
#     tick while the pointer moves, every 4th tick at rest,
#   - a peer, bench/TickPeer.cpp: a program that does no more than wake every 125 ms
#     and ask where the pointer is, as the cat asleep must.
# For each: the CPU of its process, of its wineserver and of its X server over a
# sampling window, with the pointer at rest (the cat asleep) and with the pointer
# circling, the other processes of its prefix (explorer.exe, services.exe, ...)
# apart; its wake-ups a second (voluntary context switches) in each window; and
# Miaulet's figures over the floor's and over the peer's. Besides: each prefix's own
# CPU with no program running (wineserver, X server, Wine's services), miaulet.exe's
# peak resident set size, and the time from its start to its overlay window (the
# first start after Wine's desktop went away includes the desktop's start).
# Goals: miaulet.exe + wineserver + X server, asleep and circling, at most 1.2 times
# the floor's and 1.3 times the peer's; asleep at most 0.5 % of one core.
# The wineserver costs something with no program at all (it updates the shared
# time page every 16 ms), so the table also gives the program's own part: its
# CPU plus what its server and its X server use beyond their idle figures.
#
# usage: bench/sample-wine.sh [EXE [BUILD_DIR [PEER [FLOOR]]]]
#   EXE        the cross-built miaulet.exe (default build/win32/platform/win32/miaulet.exe)
#   BUILD_DIR  a Linux build holding the target miaulet_x11_probe (default build/linux)
#   PEER       the cross-built peer (default $PEER, else miaulet_tick_peer.exe beside EXE)
#   FLOOR      the cross-built floor (default $FLOOR, else miaulet_floor.exe beside EXE)
# RUNS (default 1) repeats the programs' part, each time from new folders with no
# miaulet.ini; the prefixes and the X servers are made once. The table gives min,
# median and max. SAMPLE_SECONDS (default 20) sets the sampling window, SCREEN
# (default 1920x1080) the screens. Wine, Xvfb and xwininfo are installed when missing.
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

export WINEARCH=win64 WINEDEBUG=-all
# No offers to install .NET or a browser engine into a prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The three sessions: m (Miaulet), f (the floor), p (the peer). Each has its X
# server (DISPLAYS, XVFBS), its prefix (PREFIXES) and that prefix's server (SERVERS).
sessions=(m f p)
declare -A DISPLAYS XVFBS PREFIXES SERVERS NAMES COMMS PROGRAMS CPU WAKE
NAMES=([m]=Miaulet [f]=floor [p]=peer)
# Names that fit the 15 characters of a process's comm, as miaulet.exe does.
COMMS=([m]=miaulet.exe [f]=floor.exe [p]=tickpeer.exe)

# Runs a command in session $1's display and prefix (not in the background: $!
# would name the subshell).
in_session() {
    local s=$1
    shift
    DISPLAY=${DISPLAYS[$s]} WINEPREFIX=${PREFIXES[$s]} "$@"
}

# Ends every process of each prefix, its server last, before the X servers go.
bench_on_exit() {
    local s
    for s in "${sessions[@]}"; do
        [[ -n ${PREFIXES[$s]:-} ]] || continue
        in_session "$s" wineserver -k 2>/dev/null || true
        [[ -z ${SERVERS[$s]:-} ]] || wait "${SERVERS[$s]}" 2>/dev/null || true
    done
}

# The processes of session $1's prefix but $2, a line "NAME PID,PID..." for each
# name: Wine names each process after its .exe, and each works in or holds a file
# of the prefix.
prefix_groups() {
    local prefix=${PREFIXES[$1]} p comm
    local -A by=()
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        [[ $p == "$2" ]] && continue
        comm=$(cat /proc/"$p"/comm 2>/dev/null) || continue
        [[ $comm == *.exe ]] || continue
        if [[ $(readlink /proc/"$p"/cwd 2>/dev/null) == "$prefix"/* ]] ||
            find /proc/"$p"/fd -maxdepth 1 -lname "$prefix/*" 2>/dev/null | grep -q .; then
            by[$comm]+=${by[$comm]:+,}$p
        fi
    done
    for comm in "${!by[@]}"; do echo "$comm ${by[$comm]}"; done | sort
}

# Samples every session at once over the same window with $2 (sample_cpu or
# circling, which circles each session's pointer around the window): for each
# session its program (PROGRAMS, or none), its wineserver, its X server and the rest
# of its prefix. Records "$1: NAME (%)" for Miaulet's session and "<session> $1: NAME
# (%)" for the others, the rest of a prefix also one by one as "...: other: NAME
# (%)"; leaves each session's figures in CPU[session] (program, server, X).
sample_sessions() {
    local label=$1 sampler=$2 s g i n prog lab
    local -a pids=() cpu=() circlers=() names
    local -A first=() count=() others_of=()
    for s in "${sessions[@]}"; do
        prog=${PROGRAMS[$s]:--}
        first[$s]=${#pids[@]}
        [[ $prog == - ]] || pids+=("$prog")
        pids+=("${SERVERS[$s]}" "${XVFBS[$s]}")
        others_of[$s]=$(prefix_groups "$s" "$prog")
        while read -r g; do [[ -n $g ]] && pids+=("${g#* }"); done <<<"${others_of[$s]}"
        count[$s]=$((${#pids[@]} - first[$s]))
    done
    if [[ $sampler == circling ]]; then
        for s in "${sessions[@]}"; do
            DISPLAY=${DISPLAYS[$s]} "$PROBE" circle $((window + 2)) &
            circlers+=($!)
        done
        sleep 1
    fi
    read -r -a cpu < <(sample_cpu "$window" "${pids[@]}")
    for g in "${circlers[@]}"; do wait "$g" || true; done
    for s in "${sessions[@]}"; do
        local -a mine=("${cpu[@]:${first[$s]}:${count[$s]}}") others=()
        while read -r g; do [[ -n $g ]] && others+=("${g% *}"); done <<<"${others_of[$s]}"
        names=(wineserver "X server")
        [[ ${PROGRAMS[$s]:--} == - ]] || names=("${COMMS[$s]}" "${names[@]}")
        lab=$label
        [[ $s == m ]] || lab="${NAMES[$s]} $label"
        n=${#names[@]}
        for i in "${!names[@]}"; do record "$lab: ${names[i]} (%)" "${mine[i]}"; done
        [[ ${PROGRAMS[$s]:--} == - ]] || record "$lab: exe+wineserver+X (%)" "$(add_figures "${mine[@]:0:n}")"
        record "$lab: other Wine processes (%)" "$(add_figures 0 "${mine[@]:n}")"
        for i in "${!others[@]}"; do record "$lab: other: ${others[i]} (%)" "${mine[n + i]}"; done
        CPU[$s]="${mine[*]:0:n}"
    done
}

# Wake-ups so far of each session's program, into WAKE[session].
count_wakeups() {
    local s
    for s in "${sessions[@]}"; do WAKE[$s]=$(wakeups "${PROGRAMS[$s]}"); done
}

# Records each program's wake-ups a second since count_wakeups, $2 seconds ago.
record_wakeups() {
    local label=$1 seconds=$2 s lab
    for s in "${sessions[@]}"; do
        lab=$label
        [[ $s == m ]] || lab="${NAMES[$s]} $label"
        record "$lab: ${COMMS[$s]} wake-ups/s" "$(wakeup_rate "${PROGRAMS[$s]}" "${WAKE[$s]}" "$seconds")"
    done
}

echo "screen $screen, sampling window ${window} s, $runs run(s)"
for s in "${sessions[@]}"; do
    start_xvfb "$screen"
    DISPLAYS[$s]=$DISPLAY XVFBS[$s]=$XVFB_PID PREFIXES[$s]=$BENCH_TMP/prefix-$s
    mkdir -p "${PREFIXES[$s]}"
    # The prefix's server in the foreground of this shell, so that its PID is known;
    # it stays up between programs.
    DISPLAY=$DISPLAY WINEPREFIX=${PREFIXES[$s]} wineserver -f -p &
    SERVERS[$s]=$!
    track "${SERVERS[$s]}"
done
unset DISPLAY
start=$(date +%s%N)
booting=()
for s in "${sessions[@]}"; do
    in_session "$s" timeout 300 wineboot -i >/dev/null 2>&1 &
    booting+=($!)
done
for b in "${booting[@]}"; do wait "$b" || { echo "wineboot failed" >&2; exit 1; }; done
record "prefix boot, three at once (s)" "$(awk -v d=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", d / 1e9 }')"
sleep 5

for run in $(seq "$runs"); do
    app=$BENCH_TMP/app$run
    mkdir -p "$app"
    cp "$exe" "$app/${COMMS[m]}"
    cp "$floor" "$app/${COMMS[f]}"
    cp "$peer" "$app/${COMMS[p]}"

    PROGRAMS=()
    for s in "${sessions[@]}"; do DISPLAY=${DISPLAYS[$s]} "$PROBE" move 0 0; done
    sample_sessions "no program" sample_cpu
    read -r -a idle <<<"${CPU[m]}"

    # The pointers at rest at the origin: the cat sits, grooms, and sleeps from
    # about 5.5 s after its window shows. The floor and the peer start with it.
    started=$(date +%s%N)
    for s in "${sessions[@]}"; do
        DISPLAY=${DISPLAYS[$s]} WINEPREFIX=${PREFIXES[$s]} wine "$app/${COMMS[$s]}" \
            2>>"$BENCH_TMP/${NAMES[$s]}-stderr" &
        PROGRAMS[$s]=$!
        track "${PROGRAMS[$s]}"
    done
    until DISPLAY=${DISPLAYS[m]} xwininfo -root -tree 2>/dev/null | grep -q '"Miaulet"'; do
        kill -0 "${PROGRAMS[m]}" 2>/dev/null || { echo "run $run: miaulet.exe ended before its window showed" >&2; exit 1; }
        (($(date +%s%N) - started < 60000000000)) || { echo "run $run: no window within 60 s" >&2; exit 1; }
        sleep 0.05
    done
    record "start to overlay window (s)" "$(awk -v d=$(($(date +%s%N) - started)) 'BEGIN { printf "%.2f", d / 1e9 }')"
    for s in f p; do
        until [[ $(cat /proc/"${PROGRAMS[$s]}"/comm 2>/dev/null) == "${COMMS[$s]}" ]]; do
            kill -0 "${PROGRAMS[$s]}" 2>/dev/null || { echo "run $run: the ${NAMES[$s]} ended before it started" >&2; exit 1; }
            (($(date +%s%N) - started < 60000000000)) || { echo "run $run: no ${NAMES[$s]} within 60 s" >&2; exit 1; }
            sleep 0.05
        done
    done
    sleep 8

    count_wakeups
    sample_sessions asleep sample_cpu
    record_wakeups asleep "$window"
    read -r -a asleep <<<"${CPU[m]}"
    read -r -a floor_asleep <<<"${CPU[f]}"
    read -r -a peer_asleep <<<"${CPU[p]}"
    # The wineserver wakes every 16 ms to update the time every process reads,
    # program or none: what the program adds is what it costs beyond that.
    record "asleep: exe + server and X beyond their idle (%)" \
        "$(awk -v e="${asleep[0]}" -v s="${asleep[1]}" -v x="${asleep[2]}" -v is="${idle[0]}" -v ix="${idle[1]}" \
            'BEGIN { printf "%.3f", e + (s - is) + (x - ix) }')"
    count_wakeups
    sample_sessions circling circling
    record_wakeups circling $((window + 2))
    read -r -a circling <<<"${CPU[m]}"
    read -r -a floor_circling <<<"${CPU[f]}"
    read -r -a peer_circling <<<"${CPU[p]}"
    rss=$(peak_rss_mb "${PROGRAMS[m]}")
    record "miaulet.exe peak RSS (MB)" "$rss"
    for s in "${sessions[@]}"; do
        kill -0 "${PROGRAMS[$s]}" 2>/dev/null || { echo "run $run: the ${NAMES[$s]} ended while sampled" >&2; exit 1; }
        stop_process "${PROGRAMS[$s]}"
    done
    sleep 2

    record "ratio asleep, exe+wineserver+X, Miaulet / floor" \
        "$(ratio "$(add_figures "${asleep[@]}")" "$(add_figures "${floor_asleep[@]}")")"
    record "ratio circling, exe+wineserver+X, Miaulet / floor" \
        "$(ratio "$(add_figures "${circling[@]}")" "$(add_figures "${floor_circling[@]}")")"
    record "ratio asleep, exe+wineserver+X, Miaulet / peer" \
        "$(ratio "$(add_figures "${asleep[@]}")" "$(add_figures "${peer_asleep[@]}")")"
    record "ratio circling, exe+wineserver+X, Miaulet / peer" \
        "$(ratio "$(add_figures "${circling[@]}")" "$(add_figures "${peer_circling[@]}")")"
    echo "run $run: asleep exe ${asleep[0]} + server ${asleep[1]} + X ${asleep[2]} %;" \
        "circling exe ${circling[0]} + server ${circling[1]} + X ${circling[2]} %; $rss MB;" \
        "floor asleep ${floor_asleep[*]} %, circling ${floor_circling[*]} %;" \
        "peer asleep ${peer_asleep[*]} %"
done

echo
echo "CPU in % of one core"
report
for s in "${sessions[@]}"; do
    if [[ -s $BENCH_TMP/${NAMES[$s]}-stderr ]]; then
        echo "${NAMES[$s]}'s stderr (count, line):"
        sort "$BENCH_TMP/${NAMES[$s]}-stderr" | uniq -c | sed 's/^/  /'
    fi
done
