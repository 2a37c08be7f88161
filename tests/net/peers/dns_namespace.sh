#!/bin/sh
# Runs a command inside a private network and mount namespace where
# dnsmasq on 127.0.0.1 is the only resolver: dns_namespace.sh CONF CMD...
# Exits 77 when the namespaces cannot be made here.
conf="$1"; shift
if [ "$(id -u)" = 0 ]; then flags="-n -m"; else flags="-r -n -m"; fi
# shellcheck disable=SC2086
unshare $flags --propagation private true 2>/dev/null || exit 77
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:2\n' > "$dir/resolv.conf"
printf '127.0.0.1 localhost\n::1 localhost\n' > "$dir/hosts"
# shellcheck disable=SC2086
exec unshare $flags --propagation private sh -c '
  dir="$1"; conf="$2"; shift 2
  ip link set lo up || exit 77
  mount --bind "$dir/resolv.conf" /etc/resolv.conf || exit 77
  mount --bind "$dir/hosts" /etc/hosts || exit 77
  dnsmasq --keep-in-foreground --conf-file="$conf" --pid-file="$dir/dnsmasq.pid" --user=root --group=root \
      >"$dir/dnsmasq.log" 2>&1 &
  dns=$!
  i=0
  until [ -s "$dir/dnsmasq.pid" ] || [ $i -ge 100 ]; do sleep 0.05; i=$((i + 1)); done
  "$@"
  rc=$?
  kill $dns
  wait $dns 2>/dev/null
  exit $rc
' sh "$dir" "$conf" "$@"
