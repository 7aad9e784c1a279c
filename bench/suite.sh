#!/usr/bin/env bash
# Every case of the performance table in one go: a real tree, small-file trees of three sizes,
# the reference tree on all, two and one cores, page-cached and cold, and four big files.
# Each case is one bench/run.py invocation, so the tools of a case run side by side.
#
# Usage: bench/suite.sh [EXE] [run.py options...], for example
#   bench/suite.sh build/src/app/OstrelDiskCleaner --also before=/tmp/OstrelDiskCleaner-old --runs 5
# Environment: REAL_TREE (default /usr), BIG_BYTES (default 2000000000), SMALL_SIZES
# (default "10000 100000 1000000"), COLD_OPTS (default --drop-caches).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=("$here/run.py" "$@")
real=${REAL_TREE:-/usr}
big=${BIG_BYTES:-2000000000}
cold=${COLD_OPTS:---drop-caches}
tools=ostrel,jdupes,find

echo "## $real (a real tree)"
"${run[@]}" --real "$real" --modes cached,cached-2core --tools "$tools"
for n in ${SMALL_SIZES:-10000 100000 1000000}; do
    echo "## $n small files"
    modes=cached
    [ "$n" -ge 1000000 ] && modes=cached,cached-2core,cached-1core,cold
    "${run[@]}" --small "$n" --modes "$modes" --tools "$tools" $cold
done
echo "## the reference tree"
"${run[@]}" --modes cached,cached-2core,cached-1core,cold-2core,cold-1core --tools "$tools" $cold
echo "## four big files"
"${run[@]}" --big "$big" --modes cached,cached-2core,cached-1core --tools "$tools"
