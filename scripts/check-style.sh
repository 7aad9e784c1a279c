#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says (clang-format 14, as
# Debian 12 ships it) and that every if/for/while/do/else body is braced (clang-tidy's
# readability-braces-around-statements on every tracked file the builds compile, and the headers
# of this tree they include). Changes nothing: to fix the layout, run
#   git ls-files '*.cpp' '*.h' '*.h.in' | xargs clang-format -i
#
# The brace check reads the compile commands of the Linux build in build/ (or $BUILD_DIR), which
# it brings up to date first (scripts/build.sh: the window's sources include what moc generates),
# and, for the files only Windows compiles, those of the MinGW build in build-mingw/ (or
# $WIN_BUILD_DIR) when scripts/test-windows.sh has made it; without it they are named as
# unchecked. Environment: BUILD_DIR, WIN_BUILD_DIR, JOBS.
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
win_build=$(build_dir WIN_BUILD_DIR build-mingw)
"$here/scripts/build.sh" >/dev/null

tracked_in() { # compile_commands.json [files to leave out...]: the tracked sources it compiles
    python3 - "$here" "$@" <<'PY' -- "${sources[@]}"
import json, os, sys
args = sys.argv[1:]
cut = args.index("--")
root, database, skip = args[0], args[1], set(args[2:cut])
tracked = set(args[cut + 1:])
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path in tracked and path not in skip:
        print(path)
PY
}

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
tidy() { # build folder, report name prefix, extra clang-tidy arguments...; files on stdin
    local database=$1 prefix=$2
    shift 2
    # One report per file, named after it.
    sort -u | xargs -P "$jobs" -I{} sh -c '
        database=$1 root=$2 file=$3 report=$4
        shift 4
        clang-tidy -p "$database" --quiet --checks="-*,readability-braces-around-statements" \
            --header-filter="^$root/(src|tests|fuzz|bench|tools)/" "$@" "$file" \
            >"$report$(printf %s "$file" | tr / %).log" 2>/dev/null || true' \
        tidy "$database" "$here" {} "$reports/$prefix" "$@"
}

mapfile -t linux_files < <(tracked_in "$build/compile_commands.json")
echo "== braces: ${#linux_files[@]} files of the Linux build and the headers they include"
printf '%s\n' "${linux_files[@]}" | tidy "$build" linux%

if [ -f "$win_build/compile_commands.json" ]; then
    mapfile -t win_files < <(tracked_in "$win_build/compile_commands.json" "${linux_files[@]}")
    echo "== braces: ${#win_files[@]} more files of the Windows build"
    # clang finds MinGW's C library for the target itself, but not GCC's C++ library.
    compiler=$(python3 -c 'import json, shlex, sys
print(shlex.split(json.load(open(sys.argv[1]))[0]["command"])[0])' "$win_build/compile_commands.json")
    extra=(--extra-arg=--target=x86_64-w64-mingw32)
    while read -r dir; do
        extra+=("--extra-arg=-isystem$dir")
    done < <("$compiler" -E -x c++ -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts here:/,/^End of search list/p' | grep '/c++' |
        sed 's/^ *//')
    printf '%s\n' "${win_files[@]}" | tidy "$win_build" win% "${extra[@]}"
else
    echo "   note: no $win_build/compile_commands.json (scripts/test-windows.sh makes it);" \
        "the files only Windows compiles are not brace-checked"
fi

unbraced=$(cat "$reports"/*.log | grep '\[readability-braces-around-statements\]' | sort -u || true)
if [ -n "$unbraced" ]; then
    status=1
    printf '%s\n' "$unbraced"
    echo "   the statements above need braces" >&2
fi
# A file that clang 14 can't compile in full (libstdc++ 12's ranges, which GCC takes, trip it)
# is still checked wherever it could be parsed; it is named, but only a missing brace fails.
for report in "$reports"/*.log; do
    if grep -q 'clang-diagnostic-error' "$report"; then
        name=$(basename "$report" .log)
        file=$(printf %s "${name#*%}" | tr % /)
        echo "   note: clang could not compile $file in full (${name%%%*} build);" \
            "checked where it could parse"
    fi
done
[ $status -eq 0 ] && echo "style checks passed"
exit $status
