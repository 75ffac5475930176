#!/usr/bin/env bash
# Turns the code addresses of a dravenholt_vozeva crash report into functions and source lines.
#
#   tools/linux_symbolize.sh PROGRAM [REPORT]
#
# PROGRAM is the binary that crashed (built with debug information, as the default
# RelWithDebInfo build is); REPORT is the run's log or the saved standard error, read from
# standard input when it is left out. The report's "load base" line gives the address the
# program was loaded at; every "frame [0x...]" line and the "host rip" are taken relative to it,
# and backtrace lines of the program ("program(+0x1234)[0x...]") by their offset. Each address
# is printed with what addr2line makes of it.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || "$1" == "-h" || "$1" == "--help" ]]; then
  echo "usage: $0 PROGRAM [REPORT]" >&2
  exit 2
fi
program=$1
report=${2:--}
if [[ ! -r "$program" ]]; then
  echo "$0: cannot read $program" >&2
  exit 1
fi
command -v addr2line >/dev/null || { echo "$0: addr2line (binutils) is needed" >&2; exit 1; }

text=$(cat -- "$report")
base=$(printf '%s\n' "$text" | sed -n 's/^  load base *\(0x[0-9a-f]*\)$/\1/p' | tail -n 1)
if [[ -z "$base" ]]; then
  echo "$0: no \"load base\" line in the report" >&2
  exit 1
fi
name=$(basename -- "$program")

symbolize() {  # label, offset from the load base
  local where
  where=$(addr2line -f -C -i -p -e "$program" "$2" 2>/dev/null | sed 's/^/    /')
  printf '%s (offset %s)\n%s\n' "$1" "$2" "${where:-    ??}"
}

while IFS= read -r line; do
  if [[ "$line" =~ ^\ \ host\ rip\ -\ base\ +(0x[0-9a-f]+)$ ]]; then
    symbolize "host rip" "${BASH_REMATCH[1]}"
  elif [[ "$line" =~ ^\ \ frame\ \[(0x[0-9a-f]+)\]$ ]]; then
    offset=$(printf '0x%x' $(( BASH_REMATCH[1] - base )))
    symbolize "frame ${BASH_REMATCH[1]}" "$offset"
  elif [[ "$line" =~ ^(.*)\(\+(0x[0-9a-f]+)\)\[(0x[0-9a-f]+)\]$ ]]; then
    if [[ "$(basename -- "${BASH_REMATCH[1]}")" == "$name" ]]; then
      symbolize "backtrace ${BASH_REMATCH[3]}" "${BASH_REMATCH[2]}"
    fi
  fi
done <<< "$text"
