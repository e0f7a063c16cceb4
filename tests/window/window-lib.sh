# Shared by the real-window tests (sourced, after `set -euo pipefail`, with $here, $root, $build
# and $shots set): an X server of their own, the demo catalogue and its server, the manager, and
# looking at and driving the screen. Every helper fails the test through `fail`.

manager="$build/Lumaret.app/Contents/MacOS/Lumaret"
server="$build/lumaret-server"
screen="$here/screen.py"
# The system's Python: a version manager's wrapper would cost half a second per look at the screen.
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"
started=$SECONDS

# The colours the checks look for (ui/Palette.h, and the panel of menus and alerts in ui/LumaretLook.h).
accent=c8ff3d text=ece9e2 muted=8c8a84 line=3a3936 panel=1a1a19

work="$(mktemp -d /tmp/lumaret-window-test.XXXXXX)"
rm -rf "$shots"
mkdir -p "$shots"
display_ready="" server_pid="" manager_pid="" relay_pid="" step="setting up"

failed=""
fail() {
    failed=1
    echo "FAIL window test: $step: $*" >&2
    [ -z "$display_ready" ] ||
        echo "  the keys went to: $(xdotool getwindowfocus -f getwindowname 2>/dev/null || echo "no window")" >&2
    # Where each of the manager's threads stood: whether it was busy, waiting, or blocked.
    if [ -n "$manager_pid" ] && command -v gdb >/dev/null; then
        timeout 60 gdb -p "$manager_pid" -batch -ex "thread apply all bt" >"$shots/manager-stacks.txt" 2>&1 || true
        echo "  the manager's threads: $shots/manager-stacks.txt" >&2
    fi
    echo "  screenshots: $shots; manager log: $shots/manager.log" >&2
    exit 1
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM ERR
    set +e
    [ "$status" = 0 ] || [ -n "$failed" ] || echo "FAIL window test: $step: stopped with status $status" >&2
    for pid in "$manager_pid" "$relay_pid" "$server_pid"; do
        [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ -f "$work/manager.log" ] && cp "$work/manager.log" "$shots/manager.log"
    [ "$status" = 0 ] || [ ! -f "$work/shot.ppm" ] || cp "$work/shot.ppm" "$shots/last.ppm"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM
trap 'fail "a command failed at line $LINENO"' ERR

for tool in Xvfb xdotool import python3 jq; do
    command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup)"
done
[ -x "$manager" ] && [ -x "$server" ] || fail "no built manager or server in $build"

# In a sanitizer build, the X libraries the framework opens at run time stay loaded until the end:
# unloaded at exit, they would leave what they allocated unreachable, and the leak check (which
# runs after that) would report it.
command=("$manager")
asan="$(ldd "$manager" | awk '/libasan/ { print $3 }')"
if [ -n "$asan" ]; then
    command=(env "LD_PRELOAD=$asan libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2"
             "$manager")
fi
# The limits of the waits are there to end a hang, not to time anything: a sanitizer build (its
# runtime linked in, as clang does, or loaded), which runs several times slower (beside other tests
# on two busy cores, over ten times), gets three times as long.
slow=1
grep -q -a -m 1 __asan_init "$manager" && slow=3

# until_true SECONDS DESCRIPTION COMMAND…: runs COMMAND until it succeeds, at most SECONDS long
# (times $slow).
until_true() {
    local limit=$(($1 * slow)) what="$2"
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "gave up after ${limit} s waiting for $what"
        [ -z "$manager_pid" ] || kill -0 "$manager_pid" 2>/dev/null || fail "the manager quit (see its log)"
        sleep 0.1
    done
}

# start_display: readies the X server of our own that the launcher started for this script
# (LUMARET_TEST_DISPLAY=own), which keeps what a client made when the last one leaves (-noreset).
start_display() {
    step="readying the display"
    [ -n "${DISPLAY:-}" ] || fail "no display of our own: run through tests/lumaret-isolated with LUMARET_TEST_DISPLAY=own"
    # The atoms of a window manager's close request, which the framework looks up once at its start;
    # and no key repeat: under load, xdotool's press and release of one key can come far enough apart
    # for the server to repeat the key, as if it were held down.
    "$python" "$here/close-window.py" intern no-repeat
    display_ready=1
}

# start_server: the demo catalogue in $work/demo, empty data and install folders, and a server
# of the catalogue whose address goes into $address.
start_server() {
    step="making the demo catalogue"
    BUILD_DIR="$build" "$root/scripts/make-demo" --no-manager "$work/demo" >/dev/null
    mkdir -p "$work/data" "$work/install" "$work/home"

    step="starting the server"
    "$server" --catalogue "$work/demo/catalogue" --host 127.0.0.1 --port 0 --quiet >"$work/server.out" 2>&1 &
    server_pid=$!
    until_true 20 "the server's address" address_known
    address="$(head -n 1 "$work/server.out")"
}
address_known() {
    case "$(head -n 1 "$work/server.out")" in http://*) return 0 ;; esac
    kill -0 "$server_pid" 2>/dev/null || fail "the server quit: $(cat "$work/server.out")"
    return 1
}

# start_manager [ADDRESS]: the manager on the server (or ADDRESS) with the test's folders, until
# its window shows; $wx $wy are then the window's corner.
start_manager() {
    step="starting the manager"
    HOME="$work/home" LUMARET_API_URL="${1:-$address}" LUMARET_DATA_DIR="$work/data" \
        LUMARET_INSTALL_ROOT="$work/install" "${command[@]}" >>"$work/manager.log" 2>&1 &
    manager_pid=$!
    until_true 30 "the manager's 680x560 window" window_shown
    wx=$X wy=$Y
    # The first row, in screen coordinates (ui/MainView.cpp): 118 px high at y 76, 32 px margins.
    row_x0=$((wx + 32)) row_y0=$((wy + 76)) row_x1=$((wx + 680 - 32)) row_y1=$((wy + 76 + 118))
    # The first row's "•••" button.
    more_x=$((row_x1 - 15)) more_y=$((row_y0 + 43 + 15))
}

# quit_manager: an interrupt, and the manager must end cleanly within 20 s.
quit_manager() {
    step="quitting the manager"
    kill -INT "$manager_pid"
    local deadline=$((SECONDS + 20)) status=0
    while kill -0 "$manager_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
    kill -0 "$manager_pid" 2>/dev/null && fail "the manager did not quit within 20 s of an interrupt"
    wait "$manager_pid" || status=$?
    manager_pid=""
    [ "$status" = 0 ] || fail "the manager exited with status $status (see its log)"
}

# geometry_of NAME_PATTERN: sets X Y WIDTH HEIGHT of the visible window so called. (The framework
# may replace a window it has just made, so a window found can be gone a moment later.)
geometry_of() {
    local id shape
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)"
    [ -n "$id" ] && shape="$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" && [ -n "$shape" ] && eval "$shape"
}
window_shown() { geometry_of '^Lumaret$' && [ "$WIDTH" = 680 ] && [ "$HEIGHT" = 560 ]; }
gone() { ! geometry_of "$1"; }

# holds_keys NAME_PATTERN: the visible window so called holds the X input focus, so the keys go to
# it. An alert takes the focus as it opens; a menu never does: the keys go to the manager's window,
# which hands them to the open menu.
holds_keys() {
    local focus
    focus="$(xdotool getwindowfocus -f 2>/dev/null)" && [ -n "$focus" ] &&
        xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -qx "$focus"
}
# main_focused: the manager's window holds the keys again, as a window manager would see to when an
# alert closes (there is none here).
main_focused() {
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Lumaret$' | head -n 1)"
    until_true 10 "the manager's window to hold the keys" holds_keys '^Lumaret$'
}

shot_count=0
shoot() { # shoot NAME: screenshot to $work/shot.ppm, and a PNG copy NAME.png to look at
    shot_count=$((shot_count + 1))
    import -window root -depth 8 "$work/shot.ppm" 2>/dev/null || return 1
    [ -z "${1:-}" ] || "$python" "$screen" png "$work/shot.ppm" "$shots/$(printf %02d "$shot_count")-$1.png"
}
click() {
    xdotool mousemove "$1" "$2" sleep 0.05 click 1
}
# box X0 Y0 X1 Y1 RRGGBB [TOLERANCE]: the bounding box "x0 y0 x1 y1 count" of that colour in the
# last shot, or "none"
box() { "$python" "$screen" box "$work/shot.ppm" "$@"; }
# Menus and alerts are top-level windows of their own (no window manager here): the menu's
# window is called "menu", an alert's window has the alert's title (geometry_of finds them). Their
# entries and buttons are found as what is not drawn in the panel colour inside them.
# bands DIRECTION X0 Y0 X1 Y1: runs of rows or columns that are not all panel colour
bands() { "$python" "$screen" bands "$work/shot.ppm" "$2" "$3" "$4" "$5" "$panel" "$1"; }

# menu_drawn: the menu is on screen and painted (its panel inside the border); $X $Y … are its own.
menu_drawn() {
    geometry_of '^menu$' && shoot && [ "$(box $((X + 2)) $((Y + 2)) $((X + 6)) $((Y + 6)) "$panel" 2)" != none ]
}
# highlighted: the open menu (from $mx0 to $mx1) shows its entry between $ey0 and $ey1 highlighted.
highlighted() {
    shoot && box $((mx0 + 2)) "$ey0" $((mx1 - 2)) $((ey1 + 1)) "$line" 3 |
        awk '$1 != "none" && $5 > 100 { found = 1 } END { exit !found }'
}
# click_entry NAME: clicks the open menu's entry between $ey0 and $ey1 (the menu from $mx0 to $mx1)
# and waits for the menu to close.
click_entry() {
    # A menu takes a click only on the entry it has highlighted, which follows the pointer on a timer.
    xdotool mousemove $(((mx0 + mx1) / 2)) $(((ey0 + ey1) / 2))
    until_true 10 "the menu to highlight $1" highlighted
    # Under load the menu now and then drops a click on its highlighted entry and stays open: the
    # click is made again while the entry is still highlighted, at most three times.
    local tries deadline
    for tries in 1 2 3; do
        xdotool click 1
        deadline=$((SECONDS + 4 * slow))
        until gone '^menu$' || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
        gone '^menu$' || ! highlighted || continue
        break
    done
    until_true 2 "the menu to close" gone '^menu$'
}
# choose_by_keys FROM_END: in the menu just opened, Up FROM_END times (each waited for until it
# highlights the next entry from the end), then Return; waits for the menu to close.
choose_by_keys() {
    until_true 10 "the menu to be drawn" menu_drawn
    until_true 10 "the manager's window to hold the keys for its menu" holds_keys '^Lumaret$'
    local entries i
    mapfile -t entries < <(bands rows $((X + 2)) $((Y + 2)) $((X + WIDTH - 2)) $((Y + HEIGHT - 2)))
    mx0=$X mx1=$((X + WIDTH))
    for ((i = 1; i <= $1; ++i)); do
        read -r ey0 ey1 <<<"${entries[$((${#entries[@]} - i))]}"
        xdotool key Up
        until_true 10 "Up to highlight entry $i from the menu's end" highlighted
    done
    xdotool key Return
    until_true 10 "the menu to close after Return" gone '^menu$'
}
