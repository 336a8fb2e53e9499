#!/usr/bin/env bash
# The size of the Windows program and what fills it, read from the linker's map:
#   - the exact size of miaulet.exe and of its sections,
#   - the objects and archive members that put the most bytes in it,
#   - the same bytes by archive, and libstdc++'s by area (filesystem, streams, locale, ...),
#   - for the library code, the program's own object that first asked for it, and the
#     symbol it asked for: the chain the linker followed to pull each member in.
#
# usage: bench/exe-size.sh [BUILD_DIR]      (default build/bench-win)
# A missing BUILD_DIR is configured here for the MinGW cross build with a linker map;
# an existing one gets -Wl,-Map=miaulet.map added to CMAKE_EXE_LINKER_FLAGS when its
# flags ask for no map. Then the target miaulet is built. TOP (default 20) sets the
# length of the lists.
#
# Bytes are those of the input sections as laid out (alignment padding inside a
# section goes to "(padding)"); .bss takes no room in the file and is left out.
# The linker names only the first reference that pulled a member in: another
# object may need the same member too.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/bench-win}
top=${TOP:-20}
map_flag=-Wl,-Map=miaulet.map

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DMIAULET_BACKEND=win32 \
        -DMIAULET_TESTS=OFF -DMIAULET_TOOLS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        "-DCMAKE_EXE_LINKER_FLAGS=$map_flag" >/dev/null
fi
flags=$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ $flags != *-Map=* ]]; then
    flags="${flags:+$flags }$map_flag"
    cmake -S "$root" -B "$build" "-DCMAKE_EXE_LINKER_FLAGS=$flags" >/dev/null
fi
cmake --build "$build" --target miaulet >/dev/null || { echo "the build of miaulet failed" >&2; exit 1; }

exe=$build/platform/win32/miaulet.exe
[[ $flags =~ -Map=([^ ,]+) ]]
map=${BASH_REMATCH[1]}
[[ $map == /* ]] || map=$build/$map
[[ -f $exe ]] || { echo "no $exe after the build" >&2; exit 1; }
if [[ ! -f $map || $map -ot $exe ]]; then  # linked before the map was asked for: link again
    rm -f "$exe"
    cmake --build "$build" --target miaulet >/dev/null
fi
[[ -f $map && ! $map -ot $exe ]] || { echo "no linker map newer than $exe at $map" >&2; exit 1; }

objdump=objdump
command -v x86_64-w64-mingw32-objdump >/dev/null && objdump=x86_64-w64-mingw32-objdump

size=$(stat -c %s "$exe")
echo "miaulet.exe: $size bytes ($(awk -v s="$size" 'BEGIN { printf "%.1f KiB", s / 1024 }'))"
echo "sections (raw bytes of each in the image):"
"$objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { printf "  %-8s %8d\n", $2, ("0x" $3) + 0 }' 2>/dev/null ||
    "$objdump" -h "$exe"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One pass over the map writes tab-separated records:
#   C bytes text data unwind other label    per object or archive member
#   G bytes group                           per archive (or loose objects)
#   A bytes area                            libstdc++'s bytes by area
#   B rootbytes root bytes members member symbol
#                                           library bytes by the program object that first asked,
#                                           split by the member it asked for and the symbol it wanted
awk -v OFS='\t' '
function hex(s,    v, i, c) {
    v = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)) - 1; v = v * 16 + c }
    return v
}
function own(path) { return path !~ /^\// && path != "dll stuff" && path != "" }
function label(path,    l, p, head) {
    l = path
    sub(/CMakeFiles\/[^\/]*\.dir\//, "", l)
    if (l ~ /^\//) {  # a system file: its base name, and the member in parentheses
        p = index(l, "(")
        head = p ? substr(l, 1, p - 1) : l
        sub(/.*\//, "", head)
        l = head (p ? substr(l, p) : "")
    }
    return l
}
function archive(l) { return l ~ /\(/ ? substr(l, 1, index(l, "(") - 1) : "" }
function group(path, l) {
    l = label(path)
    if (archive(l) != "") return archive(l)
    if (path == "*fill*") return "(padding)"
    if (own(path)) return "(program objects)"
    if (path == "dll stuff") return "(linker: relocations)"
    return "(startup objects)"
}
function area(m) {
    if (m ~ /fs_|fs-|filesystem/) return "filesystem"
    if (m ~ /locale|facets|codecvt|ctype|messages|monetary|numeric|time_members|collate/) return "locale"
    if (m ~ /stream|ios|basic_file|globals_io|stdio/) return "streams"
    if (m ~ /string|snprintf/) return "strings"
    if (m ~ /^eh_|type_info|dyncast|tinfo|guard|vterminate|demangle|except|bad_|system_error|functexcept|new_|del_op/) return "runtime (exceptions, RTTI, new/delete)"
    return "other"
}
function add(path, outsec, bytes,    l, kind) {
    if (bytes == 0) return
    l = (path == "*fill*") ? "(padding)" : label(path)
    total[l] += bytes; grp[l] = group(path)
    if (outsec == ".text") kind = "text"
    else if (outsec ~ /^\.(data|rdata|CRT|tls)$/) kind = "data"
    else if (outsec ~ /^\.(pdata|xdata)$/) kind = "unwind"
    else kind = "other"
    part[l, kind] += bytes
    rawpath[l] = path
}

/^Archive member included/ { phase = 1; next }
/^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { phase = 0; next }
/^Linker script and memory map/ { phase = 3; next }

phase == 1 && /^[^ ]/ { member = $1; if (NF > 1) ref(member, substr($0, length($1) + 1)); else pending = member; next }
phase == 1 && /^ +[^ ]/ && pending != "" { ref(pending, $0); pending = ""; next }

phase == 3 && /^[^ ]/ { outsec = $1; counted = (outsec != ".bss" && outsec != "/DISCARD/" && outsec !~ /^\.(z?debug|stab)/); next }
phase == 3 && !counted { next }
phase == 3 && /^ \*fill\*/ { add("*fill*", outsec, hex($3)); next }
phase == 3 && /^ ([.]|COMMON)/ {
    if (NF == 1) { wrapped = 1; next }
    wrapped = 0
    if ($2 ~ /^0x/ && $3 ~ /^0x/) { file = $4; for (i = 5; i <= NF; i++) file = file " " $i; add(file, outsec, hex($3)) }
    next
}
phase == 3 && wrapped && /^  +0x[0-9a-f]+ +0x[0-9a-f]+ / {
    wrapped = 0; file = $3; for (i = 4; i <= NF; i++) file = file " " $i; add(file, outsec, hex($2)); next
}
phase == 3 { wrapped = 0 }

# "FILE (SYMBOL)": FILE, an object or archive(member), holds no space.
function ref(member, rest,    sym, from) {
    sub(/^ +/, "", rest)
    from = rest; sub(/ .*$/, "", from)
    sym = substr(rest, length(from) + 1); sub(/^ \(/, "", sym); sub(/\)$/, "", sym)
    parent[label(member)] = label(from); parentown[label(member)] = own(from); why[label(member)] = sym
}

END {
    for (l in total) {
        print "C", total[l], part[l, "text"] + 0, part[l, "data"] + 0, part[l, "unwind"] + 0, part[l, "other"] + 0, l
        groups[grp[l]] += total[l]
        if (archive(l) == "libstdc++.a") { m = l; sub(/^[^(]*\(/, "", m); sub(/\)$/, "", m); areas[area(m)] += total[l] }
        if (archive(l) != "" && !own(rawpath[l])) {
            # Walk up the chain of first references to the program object at its root.
            # A chain may also end at a startup object, or at a member with no record.
            x = l; depth = 0
            while ((x in parent) && !parentown[x] && archive(parent[x]) != "" && depth++ < 1000) x = parent[x]
            if (x in parent) rootof = parentown[x] ? parent[x] : parent[x] " (startup)"
            else rootof = "(no reference recorded)"
            key = rootof SUBSEP x; blame[key] += total[l]; count[key]++; rootsum[rootof] += total[l]
        }
    }
    for (g in groups) print "G", groups[g], g
    for (a in areas) print "A", areas[a], a
    for (k in blame) { split(k, kv, SUBSEP); print "B", rootsum[kv[1]], kv[1], blame[k], count[k], kv[2], why[kv[2]] }
}' "$map" >"$tmp/records"

accounted=$(awk -F'\t' '$1 == "C" { s += $2 } END { print s + 0 }' "$tmp/records")
echo "bytes placed by the map in the file's sections: $accounted (the rest is headers and file alignment)"

echo
echo "top $top contributors:"
printf '  %8s %6s %8s %8s %8s %7s  %s\n' bytes share .text data unwind other 'object or archive(member)'
awk -F'\t' '$1 == "C"' "$tmp/records" | sort -t $'\t' -k2,2nr | awk -v n="$top" 'NR <= n' |
    awk -F'\t' -v all="$accounted" '{ printf "  %8d %5.1f%% %8d %8d %8d %7d  %s\n", $2, 100 * $2 / all, $3, $4, $5, $6, $7 }'

echo
echo "by archive:"
awk -F'\t' '$1 == "G"' "$tmp/records" | sort -t $'\t' -k2,2nr | awk -v n="$top" 'NR <= n' |
    awk -F'\t' -v all="$accounted" '{ printf "  %8d %5.1f%%  %s\n", $2, 100 * $2 / all, $3 }'

echo
echo "libstdc++.a by area:"
awk -F'\t' '$1 == "A"' "$tmp/records" | sort -t $'\t' -k2,2nr |
    awk -F'\t' -v all="$accounted" '{ printf "  %8d %5.1f%%  %s\n", $2, 100 * $2 / all, $3 }'

echo
echo "library code by the program object that first asked for it (the member it asked for, and the symbol):"
awk -F'\t' '$1 == "B"' "$tmp/records" | sort -t $'\t' -k2,2nr -k3,3 -k4,4nr |
    awk -F'\t' -v n="$top" -v all="$accounted" '
        $3 != root { if (++roots > n) exit; root = $3; shown = 0
                     printf "  %8d %5.1f%%  %s\n", $2, 100 * $2 / all, root }
        ++shown <= 6 { printf "    %8d in %3d members  via %s <- %s\n", $4, $5, $6, $7 }
        shown == 7 { print "    ..." }'
