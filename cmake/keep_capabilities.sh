#!/usr/bin/env bash
# The link writes a new program file, and the file capabilities a user gave the old one
# (setcap, to serve without root) go with it. Run around the link:
#   keep_capabilities.sh before PROGRAM   notes what PROGRAM holds now
#   keep_capabilities.sh after PROGRAM    gives the new file the same again when run as
#                                         root, else prints the setcap line that does
set -u
mode=$1 program=$2
note=$program.capabilities

tool() { command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; } || { [ -x "/sbin/$1" ] && echo "/sbin/$1"; }; }

case $mode in
  before)
    rm -f "$note"
    getcap=$(tool getcap) || exit 0
    [ -e "$program" ] || exit 0
    held=$("$getcap" "$program" 2>/dev/null)
    held=${held#"$program"}
    held=${held# }
    held=${held#= }
    [ -n "$held" ] && echo "$held" >"$note"
    ;;
  after)
    [ -s "$note" ] || exit 0
    held=$(cat "$note")
    rm -f "$note"
    if [ "$(id -u)" = 0 ] && setcap=$(tool setcap) && "$setcap" "$held" "$program"; then
      echo "zantry: gave the new $program its capabilities again ($held)"
    else
      echo "zantry: the link dropped the capabilities of $program; give them again: sudo setcap $held $program"
    fi
    ;;
esac
exit 0
