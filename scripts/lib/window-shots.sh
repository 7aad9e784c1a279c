# Sourced by the screenshot scripts: builds the window driver, copies it into a private program
# folder ($work/app, with its own data folder, so the settings are its own) and gives the steps
# every screenshot run takes. Expects $here (the source tree) and $display (the X display to
# shoot) to be set by the script that sources it; the Xvfb it starts goes into $xvfb_pid (and a
# second one into $small_pid), the program into $app_pid, so the clean-up stops them.
. "$here/scripts/lib/build-dir.sh"
build=$(build_dir BUILD_DIR build)
out="$here/screenshots"

"$here/scripts/deps.sh" xvfb xauth imagemagick
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$here" -B "$build" -DOSTREL_GUI=ON >/dev/null
    cmake --build "$build" -j"$jobs" --target window_driver >&2
fi

work=$(mktemp -d)
xvfb_pid=
small_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$small_pid" ] && kill "$small_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program folder: the window with its images beside it.
mkdir -p "$work/app/data"
cp "$build/tools/window_driver/window_driver" "$work/app/"
cp -r "$here/assets" "$work/app/assets"
mkdir -p "$out"

wait_for() { # word seconds: until the window driver reports the word
    local tries=$(($2 * 10))
    until grep -q "^$1\$" "$work/said"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "the window never reported '$1'" >&2; exit 1; }
        sleep 0.1
    done
}
shoot() { # name
    DISPLAY=$display import -window root -crop 1050x780+0+0 +repage "$out/$1.png"
    echo "saved screenshots/$1.png"
}
stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}
