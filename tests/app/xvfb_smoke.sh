#!/bin/sh
# Runs the program through a real X server (Xvfb): the self-test's GL check on GLX, then a
# flat window for three frames over the demo data (written by the demo writer, $2), booted as
# a game. Exit 77 (skipped) where xvfb-run is not installed.
prog="$1"
make_demo="$2"
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed: skipped"; exit 77; }
data=$(mktemp -d) || exit 1
trap 'rm -rf "$data"' EXIT
"$make_demo" "$data/demo" || { echo "the demo data could not be written"; exit 1; }
cd "$data" || exit 1
out=$(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c \
  '"$0" --selftest && VORLEN_QUIT_AFTER_FRAMES=3 "$0" --flat --width 640 --height 480 --profile "$1"' \
  "$prog" "$data/demo/demo_mission.profile" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || { echo "exit code $rc"; exit 1; }
for expected in "Self-test: OK" "Window created: 640x480, GL context active" "GameClientShell created" \
  "[app] 3 frames shown"; do
  printf '%s\n' "$out" | grep -qF "$expected" || { echo "missing: $expected"; exit 1; }
done

# Without game data the notice box is up until it is closed; SIGTERM still ends the program.
empty=$(mktemp -d) || exit 1
trap 'rm -rf "$data" "$empty"' EXIT
cd "$empty" || exit 1
out=$(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c '
  "$0" --flat --width 640 --height 480 >log.txt 2>&1 &
  pid=$!
  n=0
  until grep -q "Install guide" log.txt 2>/dev/null; do
    n=$((n + 1)); [ "$n" -gt 300 ] && { echo "the notice never came"; kill -9 $pid; exit 1; }
    sleep 0.1
  done
  sleep 0.5
  kill -TERM $pid
  n=0
  while kill -0 $pid 2>/dev/null; do
    n=$((n + 1)); [ "$n" -gt 50 ] && { echo "still running 5 s after SIGTERM"; kill -9 $pid; exit 1; }
    sleep 0.1
  done
  echo "ended by SIGTERM"' "$prog" 2>&1)
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -qF "ended by SIGTERM" || exit 1
