#!/bin/sh
# Instructions per call of each benchmark in a built miaulet_bench, counted by
# callgrind. Each benchmark runs twice with a fixed number of iterations; the
# difference of the two totals over the difference of the counts is the cost of
# one call, with start-up and set-up cancelled out. Builds nothing.
#
#   bench/callgrind.sh path/to/miaulet_bench [filter-regex]
set -eu

bench=${1:?usage: callgrind.sh path/to/miaulet_bench [filter-regex]}
filter=${2:-.}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total() {  # total instructions of one run: callgrind_out, benchmark, iterations
    MIAULET_BENCH_ITERATIONS=$3 valgrind --tool=callgrind --callgrind-out-file="$1" \
        "$bench" "--benchmark_filter=^$2(/iterations:[0-9]+)?\$" >/dev/null 2>&1
    sed -n 's/^summary: *//p' "$1"
}

printf '%-20s %14s %s\n' benchmark instr/call ''
for name in $("$bench" --benchmark_list_tests | grep -E -- "$filter"); do
    case $name in
        BM_RebuildSprites*) few=10 many=60 ;;
        *) few=1000 many=21000 ;;
    esac
    a=$(total "$work/a" "$name" $few)
    b=$(total "$work/b" "$name" $many)
    per=$(( (b - a) / (many - few) ))
    extra=''
    case $name in
        BM_Draw/*)
            zoom=${name#BM_Draw/}
            pixels=$(( 32 * zoom * 32 * zoom ))
            extra=$(awk -v i="$per" -v p="$pixels" 'BEGIN { printf "%.2f per covered pixel (%d pixels)", i / p, p }')
            ;;
    esac
    printf '%-20s %14d %s\n' "$name" "$per" "$extra"
done
