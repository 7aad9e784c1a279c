#!/usr/bin/env bash
# Checks the real Windows program under Wine, from a portable folder as a user unpacks it.
#
#   program_checks.sh [--window] [--no-scan] <folder with OstrelDiskCleaner.exe> <work folder>
#                     [<Linux build>]
#
# WINEPREFIX (a prefix of the caller's own) and DISPLAY (an X server such as Xvfb) must be set.
# The --scan line must be the one the Linux build of the program (when given) prints for the
# same tree; without it, the tree's known numbers. The program folder is changed: its data
# folder is made and removed again.
#   always:    a first start with the offscreen platform creates data\ beside the executable
#              and no settings.json.
#   unless --no-scan: --scan of the console twin on a tree prints the summary and makes no data
#              folder. (The window program's own --scan is not run: under Wine it writes to the
#              caller's output whatever its kind, so it would only repeat the twin's and say
#              nothing of how a real console takes it.)
#   --window:  with the windows platform plugin, a saved "en" gives the English title and "ar"
#              the Arabic one; a screenshot of each look (Arabic dark, English light) is saved
#              into <work folder>/screenshots.
set -euo pipefail

window=0
scan=1
while [ $# -gt 0 ]; do
    case $1 in
    --window) window=1 ;;
    --no-scan) scan=0 ;;
    *) break ;;
    esac
    shift
done
app=$(cd "$1" && pwd)
work=$2
linux=${3:-}
exe="$app/OstrelDiskCleaner.exe"
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Wine gives a Windows program no QT_* variable of the host; the prefix's own environment (the
# registry) does reach it.
set_env() { # name value, or name alone to remove
    if [ $# -eq 2 ]; then
        wine reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
    else
        wine reg delete 'HKCU\Environment' /v "$1" /f >/dev/null 2>&1 || true
    fi
    wineserver -w
}

if [ $scan = 1 ]; then
    # The tree of the --scan check: seven files, two of them copies of one 1 MiB file, a name
    # outside ASCII and a space, plus three empty files (counted, never duplicates).
    tree="$work/scan tree"
    rm -rf "$tree"
    mkdir -p "$tree/sub/été" "$tree/empty"
    head -c 1048576 /dev/zero | tr '\0' 'a' >"$tree/big one"
    cp "$tree/big one" "$tree/sub/été/big copy"
    for i in 1 2 3 4 5; do printf 'distinct %s' "$i" >"$tree/sub/file$i.txt"; done
    : >"$tree/empty/a"
    : >"$tree/empty/b"
    : >"$tree/empty/c"
    expected="files=10 duplicate_groups=1 wasted=1048576"
    if [ -n "$linux" ]; then
        expected=$("$linux" --scan "$tree")
        echo "the Linux build prints \"$expected\""
    fi
    line=$(wine "$app/OstrelDiskCleaner.com" --scan "$(winepath -w "$tree")" 2>&1 | tr -d '\r') ||
        true
    if [ "$line" = "$expected" ]; then
        pass "OstrelDiskCleaner.com --scan prints \"$line\""
    else
        fail "OstrelDiskCleaner.com --scan printed \"$line\", expected \"$expected\""
    fi
    [ ! -e "$app/data" ] && pass "--scan made no data folder" || fail "--scan made $app/data"
fi

# Runs the program until `ready` (a shell test) holds or 30 s pass, lets it paint, runs `then`
# (if given) and ends it.
run_until() { # ready-command [then-command]
    wine "$exe" >/dev/null 2>&1 &
    local pid=$! tries=300
    until eval "$1"; do
        tries=$((tries - 1))
        if [ $tries -le 0 ] || ! kill -0 $pid 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    local ok=0
    eval "$1" || ok=1
    sleep 2 # the window's first paint, and any file written just after
    if [ $ok = 0 ] && [ -n "${2:-}" ]; then
        eval "$2" || ok=1
    fi
    wineserver -k 2>/dev/null || true
    wait $pid 2>/dev/null || true
    return $ok
}

# First start, no display needed.
rm -rf "$app/data"
set_env QT_QPA_PLATFORM offscreen
if run_until '[ -d "$app/data" ]'; then
    pass "a first start (offscreen) created data\\ beside the executable"
else
    fail "a first start (offscreen) made no data folder in $app"
fi
[ ! -e "$app/data/settings.json" ] && pass "and no settings.json" || fail "a first start wrote settings.json"
set_env QT_QPA_PLATFORM

if [ $window = 1 ]; then
    mkdir -p "$work/screenshots"
    # The window's title as X shows it (Wine names the X window after it).
    title_shown() { xwininfo -root -children 2>/dev/null | grep -qF "\"$1\": (\"ostreldiskcleaner.exe\""; }
    for look in "ar dark منظف القرص من فيريلدا" "en light Ostrel Disk Cleaner"; do
        read -r lang theme title <<<"$look"
        rm -rf "$app/data"
        mkdir -p "$app/data"
        printf '{"language": "%s", "theme": "%s", "roots": [], "min_mb": 1.0}\n' "$lang" "$theme" \
            >"$app/data/settings.json"
        shot="$work/screenshots/windows-$lang-$theme.png"
        rm -f "$shot"
        if run_until "title_shown '$title'" "import -window root '$shot'"; then
            pass "saved \"$lang\": the window shows, titled \"$title\"; screenshot $shot"
        else
            fail "saved \"$lang\": no window titled \"$title\""
        fi
    done
fi
rm -rf "$app/data"

[ $failures -eq 0 ] || { echo "$failures check(s) of the real program failed" >&2; exit 1; }
