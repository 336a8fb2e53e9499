# shellcheck shell=bash
# Shared by bench/sample-x11.sh and bench/sample-wine.sh: a private Xvfb, CPU and
# memory sampling of running processes, and a table of figures over several runs.
# Sourced, not run. bench_init first: it makes $BENCH_TMP and cleans up on exit.

bench_init() {
    BENCH_TMP=$(mktemp -d)
    BENCH_PIDS=()
    XVFB_PID=""
    : >"$BENCH_TMP/figures"
    trap bench_cleanup EXIT
}

# Kills what is still tracked, newest first, runs bench_on_exit when the script
# defines it, and removes $BENCH_TMP.
bench_cleanup() {
    local i
    if declare -F bench_on_exit >/dev/null; then bench_on_exit || true; fi
    for ((i = ${#BENCH_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${BENCH_PIDS[i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$BENCH_TMP"
}

track() { BENCH_PIDS+=("$1"); }
untrack() {
    local i
    for i in "${!BENCH_PIDS[@]}"; do [[ ${BENCH_PIDS[i]} == "$1" ]] && unset 'BENCH_PIDS[i]'; done
    BENCH_PIDS=("${BENCH_PIDS[@]}")
}

# Sends SIGTERM to process $1, a child of this shell, waits for it and leaves its
# exit code in STOP_CODE.
# shellcheck disable=SC2034 # STOP_CODE is for the caller
stop_process() {
    STOP_CODE=0
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || STOP_CODE=$?
    untrack "$1"
}

# A home, configuration and runtime folder of our own, and no session bus.
private_session_env() {
    export HOME=$BENCH_TMP XDG_CONFIG_HOME=$BENCH_TMP/config XDG_RUNTIME_DIR=$BENCH_TMP/runtime
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$BENCH_TMP/no-bus
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR
}

# The Linux program and the X probe in build folder $1, into $exe and $PROBE,
# and the commands that follow ($2...) besides trayer and xdotool, installed
# when missing. Exits when a target is not built.
linux_targets() {
    local f
    exe=$1/platform/qt/miaulet
    PROBE=$1/tests/e2e-x11/miaulet_x11_probe
    for f in "$exe" "$PROBE"; do
        [[ -x $f ]] || { echo "missing $f: build the targets miaulet and miaulet_x11_probe first" >&2; exit 2; }
    done
    shift
    local -a missing=()
    for f in trayer xdotool "$@"; do command -v "$f" >/dev/null || missing+=("$f"); done
    if ((${#missing[@]})); then
        # shellcheck source=scripts/packages.sh
        . "$(dirname "${BASH_SOURCE[0]}")/../scripts/packages.sh"
        ensure_packages "${missing[@]}"
    fi
}

# A tray host on $DISPLAY, as a user's desktop has, once its panel is up; its
# PID in TRAY_PID. Without one, Miaulet offers its icon again every second.
start_tray() {
    trayer --edge top --align right --height 32 --widthtype request --SetDockType false --transparent false \
        2>/dev/null &
    TRAY_PID=$!
    track "$TRAY_PID"
    xdotool search --sync --name '^panel$' >/dev/null
}

# Starts Xvfb with screen $1 (WIDTHxHEIGHT), exports DISPLAY, sets XVFB_PID.
start_xvfb() {
    local fd=$BENCH_TMP/display
    rm -f "$fd"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fd" 2>/dev/null &
    XVFB_PID=$!
    track "$XVFB_PID"
    for _ in $(seq 100); do [[ -s $fd ]] && break; sleep 0.05; done
    [[ -s $fd ]] || { echo "Xvfb did not start" >&2; return 1; }
    DISPLAY=":$(head -n1 "$fd")"
    export DISPLAY
}

stop_xvfb() {
    [[ -z $XVFB_PID ]] || stop_process "$XVFB_PID"
    XVFB_PID=""
}

# Lines "TID NANOSECONDS" for every thread of process $1: its CPU time so far
# (schedstat is exact, unlike the 10 ms ticks of /proc/PID/stat); nothing when the
# process is gone.
thread_cpu_ns() {
    local t run
    for t in /proc/"$1"/task/*/schedstat; do
        { read -r run _ <"$t"; } 2>/dev/null || continue
        t=${t%/schedstat}
        echo "${t##*/} $run"
    done
}

# Percent of one core used over the same window of $1 seconds by each group of
# processes that follows: a group is a PID or a comma-separated list of PIDs ("-"
# for none). Prints one figure per group. Threads are followed one by one: one that
# starts within the window counts whole, one that ends within it counts for nothing.
sample_cpu() {
    local window=$1
    shift
    local -a groups=("$@")
    local -A before=()
    local g p tid ns start end
    for g in "${groups[@]}"; do
        [[ $g == - ]] && continue
        for p in ${g//,/ }; do
            while read -r tid ns; do before[$tid]=$ns; done < <(thread_cpu_ns "$p")
        done
    done
    start=$(date +%s%N)
    sleep "$window"
    end=$(date +%s%N)
    local out=() used
    for g in "${groups[@]}"; do
        used=0
        if [[ $g != - ]]; then
            for p in ${g//,/ }; do
                while read -r tid ns; do used=$((used + ns - ${before[$tid]:-0})); done < <(thread_cpu_ns "$p")
            done
        fi
        out+=("$(awk -v d="$used" -v w=$((end - start)) 'BEGIN { printf "%.3f", d / w * 100 }')")
    done
    echo "${out[*]}"
}

# The same while the probe $PROBE circles the pointer; the circling starts a second
# before the window and ends a second after it.
sample_cpu_circling() {
    local window=$1 circler out
    "$PROBE" circle $((window + 2)) &
    circler=$!
    sleep 1
    out=$(sample_cpu "$@")
    wait "$circler" || true
    echo "$out"
}

# Voluntary context switches of every thread of process $1 so far: how often it
# went to sleep, near enough how often it woke up.
wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'
}

# Wake-ups per second of process $1 from count $2 (of wakeups) until now, $3 seconds later.
wakeup_rate() { awk -v a="$2" -v b="$(wakeups "$1")" -v w="$3" 'BEGIN { printf "%.1f", (b - a) / w }'; }

# Peak resident set size of process $1 in MB.
peak_rss_mb() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status; }

# Sums its arguments.
add_figures() { awk 'BEGIN { s = 0; for (i = 1; i < ARGC; i++) s += ARGV[i]; printf "%.3f", s }' "$@"; }

# $1 over $2, or "inf" when $2 is zero.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "inf"; else printf "%.2f", a / b }'; }

# Records figure values for the table: record NAME VALUE...
record() {
    local name=$1 v
    shift
    for v in "$@"; do printf '%s\t%s\n' "$name" "$v" >>"$BENCH_TMP/figures"; done
}

# The table of every recorded figure, in the order first recorded: its value, or
# its minimum, median and maximum when it was recorded more than once.
report() {
    awk -F'\t' '
        !($1 in n) { order[++names] = $1 }
        { n[$1]++; v[$1, n[$1]] = $2; if (length($1) > w) w = length($1) }
        END {
            printf "%-*s %10s %10s %10s %4s\n", w, "figure", "min", "median", "max", "n"
            for (i = 1; i <= names; i++) {
                k = order[i]; c = n[k]
                for (a = 1; a <= c; a++) s[a] = v[k, a]
                for (a = 2; a <= c; a++) {  # insertion sort: mawk has no asort
                    x = s[a]; b = a - 1
                    while (b >= 1 && s[b] + 0 > x + 0) { s[b + 1] = s[b]; b-- }
                    s[b + 1] = x
                }
                dec = index(s[1], ".") ? length(s[1]) - index(s[1], ".") : 0
                med = c % 2 ? s[(c + 1) / 2] : (s[c / 2] + s[c / 2 + 1]) / 2
                if (c == 1) printf "%-*s %10s %10s %10s %4d\n", w, k, "", s[1], "", c
                else printf "%-*s %10.*f %10.*f %10.*f %4d\n", w, k, dec, s[1], dec, med, dec, s[c], c
            }
        }' "$BENCH_TMP/figures"
}
