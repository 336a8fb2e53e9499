#!/usr/bin/env bash
# What the real Linux program allocates on its main thread per tick, asleep and
# chasing a circling pointer, counted by a library preloaded into it, on a
# private Xvfb with a tray host. Needs `cmake --build --preset linux` first.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/linux/tests/e2e-x11/miaulet_alloc_bench}
[ -x "$bench" ] || { echo "build it first: cmake --build --preset linux" >&2; exit 1; }
"$bench" --gtest_brief=1 | grep -E '^allocations per tick'
