#!/bin/sh
# `make run` finds the game data where the program does: DREV.REZ in any case, in a
# "drev" folder of any case or in the working folder.
script="$1"
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
fail=0
check() {  # folder, expected output ("" for none)
  got=$(sh "$script" "$root/$1")
  [ "$got" = "$2" ] || { echo "$1: expected '$2', got '$got'"; fail=1; }
}
mkdir -p "$root/upper/DREV" && : > "$root/upper/DREV/drev.rez"
mkdir -p "$root/mixed/Drev" && : > "$root/mixed/Drev/DREV.REZ"
mkdir -p "$root/beside/drev" && : > "$root/beside/Drev.Rez"
mkdir -p "$root/none/DREV" && : > "$root/none/DREV/other.rez"
mkdir -p "$root/dirnamed/drev/DREV.REZ"
check upper "DREV/drev.rez"
check mixed "Drev/DREV.REZ"
check beside "./Drev.Rez"
check none ""
check dirnamed ""
exit $fail
