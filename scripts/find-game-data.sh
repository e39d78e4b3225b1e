#!/bin/sh
# Prints the game's world archive (DREV.REZ, any case) where the program looks for it
# with its embedded profile: in the folder "drev" (any case; the exact spelling first,
# else the first spelling in byte order), else in the working folder. Exit 1 when
# neither holds it. Usage: find-game-data.sh [working folder]
cd "${1:-.}" 2>/dev/null || exit 1
data_dir=drev
if [ ! -d drev ]; then
  match=$(find -L . -mindepth 1 -maxdepth 1 -type d -iname drev 2>/dev/null | sed 's|^\./||' | LC_ALL=C sort | head -n 1)
  [ -n "$match" ] && data_dir=$match
fi
for dir in "$data_dir" .; do
  [ -d "$dir" ] || continue
  found=$(find -L "$dir" -mindepth 1 -maxdepth 1 -type f -iname DREV.REZ 2>/dev/null | LC_ALL=C sort | head -n 1)
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    exit 0
  fi
done
exit 1
