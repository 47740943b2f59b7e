#!/bin/sh
# udhcpc's event script for the tests: configures only the namespace's own interface
# and records each event; never touches /etc/resolv.conf or routes of the host.
log=${ZANTRY_CLIENT_LOG:-/dev/null}
case "$1" in
  deconfig)
    ip -4 addr flush dev "$interface" 2>/dev/null
    ;;
  bound|renew)
    ip -4 addr flush dev "$interface" 2>/dev/null
    ip -4 addr add "$ip/${mask:-24}" dev "$interface"
    ;;
esac
echo "$1 ip=$ip serverid=$serverid lease=$lease" >>"$log"
exit 0
