#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says (clang-format 14, as
# Debian 12 ships it) and that every if/for/while/do/else body is braced (clang-tidy's
# readability-braces-around-statements on every file the Linux build compiles, and the headers
# of this tree they include). Changes nothing: to fix the layout, run
#   git ls-files '*.cpp' '*.h' '*.h.in' | xargs clang-format -i
#
# The brace check reads the compile commands of the build in build/ (or $BUILD_DIR), which it
# brings up to date first (scripts/build.sh): the window's sources include what moc generates.
# Environment: BUILD_DIR, JOBS.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
cd "$here"
"$here/scripts/deps.sh" clang-format clang-tidy python3

status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.h.in')
echo "== clang-format: ${#sources[@]} files"
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    status=1
    echo "   layout differs from .clang-format (clang-format -i on the files above fixes it)" >&2
fi

build=$(build_dir BUILD_DIR build)
"$here/scripts/build.sh" >/dev/null
# The tracked sources the build compiles; the generated ones (moc's) are not ours to brace.
mapfile -t compiled < <(python3 - "$build/compile_commands.json" "$here" "${sources[@]}" <<'PY'
import json, os, sys
database, root, tracked = sys.argv[1], sys.argv[2], set(sys.argv[3:])
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path in tracked:
        print(path)
PY
)
echo "== braces: ${#compiled[@]} compiled files and the headers they include"
# One report per file. A file that clang 14 can't compile in full (libstdc++ 12's ranges, which GCC
# takes, trip it) is still checked wherever it could be parsed; it is named, but only a missing
# brace fails the check.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
printf '%s\n' "${compiled[@]}" | sort -u | xargs -P "$jobs" -I{} sh -c '
    clang-tidy -p "$1" --quiet --checks="-*,readability-braces-around-statements" \
        --header-filter="^$2/(src|tests|fuzz|bench|tools)/" "$3" \
        >"$4/$(printf %s "$3" | tr / %).log" 2>/dev/null || true' tidy "$build" "$here" {} "$reports"
unbraced=$(cat "$reports"/*.log | grep '\[readability-braces-around-statements\]' | sort -u || true)
if [ -n "$unbraced" ]; then
    status=1
    printf '%s\n' "$unbraced"
    echo "   the statements above need braces" >&2
fi
for report in "$reports"/*.log; do
    if grep -q 'clang-diagnostic-error' "$report"; then
        echo "   note: clang could not compile $(basename "$report" .log | tr % /) in full;" \
            "checked where it could parse"
    fi
done
[ $status -eq 0 ] && echo "style checks passed"
exit $status
