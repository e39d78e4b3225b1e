#!/bin/sh
# Runs a command against a private Xvfb display with SDL on X11, for the tests that bind
# OpenXR sessions through GLX (the validation layer knows the Xlib binding). The server
# picks its own display number (-displayfd), so parallel runs never collide.
# Exit 77 (skipped) when Xvfb is missing.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb not installed" >&2; exit 77; }
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -nolisten unix 3>"$numfile" 2>/dev/null &
# -nolisten unix leaves only the abstract socket, which needs no file in /tmp/.X11-unix.
pid=$!
i=0
while [ ! -s "$numfile" ] && [ $i -lt 500 ]; do
  kill -0 $pid 2>/dev/null || break
  sleep 0.01
  i=$((i + 1))
done
display=$(cat "$numfile")
rm -f "$numfile"
if [ -z "$display" ]; then
  kill $pid 2>/dev/null
  echo "Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" SDL_VIDEODRIVER=x11 "$@"
rc=$?
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit $rc
