#!/bin/sh
# Runs the program through a real X server (Xvfb): the self-test's GL check on GLX, then a
# flat window for three frames over a minimal data folder. Exit 77 (skipped) where
# xvfb-run is not installed.
prog="$1"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed: skipped"; exit 77; }
data=$(mktemp -d) || exit 1
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/drev/Attributes"
: > "$data/drev/DREV.REZ"
echo "[Sounds]" > "$data/drev/Attributes/ClientSnd.txt"
cd "$data" || exit 1
out=$(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c \
  '"$0" --selftest && VORLEN_QUIT_AFTER_FRAMES=3 "$0" --flat --width 640 --height 480' \
  "$prog" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
for expected in "Self-test: OK" "Window created: 640x480, GL context active" "[app] 3 frames shown"; do
  printf '%s\n' "$out" | grep -qF "$expected" || { echo "missing: $expected"; exit 1; }
done
