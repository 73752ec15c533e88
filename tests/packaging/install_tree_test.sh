#!/usr/bin/env bash
# install_tree_test.sh BUILD SOURCE APP_ID WM_CLASS
# Installs the build under a temporary prefix and checks what a desktop and a software centre read
# there: the desktop entry and the AppStream file pass their validators (desktop-file-utils,
# appstream), the entry runs the installed program under the window's class, and the icon is at
# every size the theme looks up. Then the installed programs run with the build and source folders
# hidden (an empty file system mounted over each, in a mount namespace of this test's own), so that
# nothing they need is read from either. Ends with one summary line.
set -uo pipefail
build=$1 source=$2 app_id=$3 wm_class=$4
failures=0 checks=0
check() {  # check WHAT COMMAND...: runs the command, counts it, names it when it fails
  local what=$1
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

prefix=$(mktemp -d /tmp/quorvex-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "install tree: cmake --install failed"; exit 1
fi
rm -f "$prefix.log"

entry=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
for program in quorvex quorvex-web; do
  check "$program is installed in bin, runnable" test -x "$prefix/bin/$program"
done
check "desktop-file-validate $entry" desktop-file-validate "$entry"
check "appstreamcli validate $metainfo" appstreamcli validate --no-net --strict "$metainfo"
# The tree as a software centre reads it: the launchable desktop entry and the icon are found.
check "appstreamcli validate-tree $prefix" appstreamcli validate-tree --no-net --strict "$prefix"
key() { sed -n "s/^$1=//p" "$entry"; }
check "the entry runs the installed program" test "$(key Exec)" = "$prefix/bin/quorvex"
check "the entry's StartupWMClass is the window's class" test "$(key StartupWMClass)" = "$wm_class"
check "the entry names the installed icon" test "$(key Icon)" = "$app_id"
check "the entry is for the desktop, not a terminal" test "$(key Terminal)" = false
# Each size's PNG is that size: its IHDR width and height.
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  check "icon ${size}x${size}" python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
ok = data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (int(sys.argv[2]),) * 2
sys.exit(0 if ok else 1)' "$icon" "$size"
done
check "the scalable icon" test -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"

# The installed programs with the build and the source folders out of reach.
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "install tree: $checks checks, $failures failed; the installed programs were not started (no mount namespace here)"
  [ "$failures" = 0 ] && exit 77 || exit 1
fi
hidden_run() {  # hidden_run COMMAND...: runs it with the build and source folders hidden
  unshare -m --propagation private bash -c '
    set -e
    for dir in "$1" "$2"; do mount -t tmpfs -o ro,size=4k hidden "$dir"; done
    shift 2
    cd /
    exec "$@"' _ "$build" "$source" "$@"
}
data=$prefix/data
mkdir -p "$data"
# quorvex-web serves the front end it carries: the page's root element from "/", read once it has
# printed its ready line.
web_log=$prefix/web.log
exec 3< <(hidden_run env XDG_DATA_HOME="$data" QUORVEX_WEB_PORT=0 QUORVEX_NO_HARDWARE=1 "$prefix/bin/quorvex-web" 2>"$web_log")
web_pid=$!
# Each wait ends at its line, at the program's end, or at a minute in all.
url=
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ] && IFS= read -r -t 60 line <&3; do
  if [[ $line =~ ^quorvex-web\ listening\ on\ (http://127\.0\.0\.1:[0-9]+)\ key= ]]; then
    url=${BASH_REMATCH[1]}
    break
  fi
done
check "the installed quorvex-web starts with the build folder hidden" test -n "$url"
if [ -n "$url" ]; then
  page=$(curl -sf "$url/")
  check "the installed quorvex-web serves the embedded front end" grep -q 'id="root"' <<<"$page"
else
  cat "$web_log"
fi
kill "$web_pid" 2>/dev/null
wait "$web_pid" 2>/dev/null
exec 3<&-
# The desktop program: under Xvfb its page loads the front end it carries and reaches the back end
# ("list_presets" is one of the page's start-up reads); without Xvfb it is seen to load every
# library and stop at its start-up for want of a display.
if [ -x /usr/bin/Xvfb ]; then
  exec 4< <(exec /usr/bin/Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  display=
  IFS= read -r -t 60 display <&4
  shell_log=$prefix/shell.log
  exec 5< <(hidden_run env DISPLAY=":$display" HOME="$data" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$data/cache" \
              GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 QUORVEX_NO_HARDWARE=1 \
              QUORVEX_LOG=info,quorvex::shell=debug QUORVEX_LOG_STYLE=never "$prefix/bin/quorvex" 2>&1)
  shell_pid=$!
  reached=0
  deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ] && IFS= read -r -t 60 line <&5; do
    echo "$line" >>"$shell_log"
    if [[ $line == *"command list_presets from the web view"* ]]; then reached=1; break; fi
  done
  check "the installed quorvex shows its front end with the build folder hidden" test $reached = 1
  [ $reached = 1 ] || cat "$shell_log"
  kill "$shell_pid" "$xvfb_pid" 2>/dev/null
  wait "$shell_pid" "$xvfb_pid" 2>/dev/null
  exec 4<&- 5<&-
else
  shell_out=$(hidden_run env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$data" "$prefix/bin/quorvex" 2>&1)
  check "the installed quorvex starts with the build folder hidden (said: $shell_out)" \
    grep -q "error while running Quorvex Redozu Vizera: cannot open the display" <<<"$shell_out"
fi

echo "install tree: $checks checks, $failures failed"
[ "$failures" = 0 ]
