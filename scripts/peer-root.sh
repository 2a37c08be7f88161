#!/usr/bin/env bash
# Makes, once, the Debian 13 (trixie) root whose OpenSSH 10 and OpenSSL 3.5
# the tests and benchmarks run by chroot as peers (the only ones here that
# speak mlkem768x25519-sha256 and X25519MLKEM768), and prints its path.
#
# The root lives in VORN_PEER_ROOT, by default in the user's cache, so that
# every checkout and build tree of the machine shares one; a stamp file
# written last marks it complete, and a lock keeps two runs from making it
# at once. Making it needs root (debootstrap, chroot) and Debian's mirror;
# where either is missing it prints nothing and exits 1, and the tests that
# need it skip.
set -euo pipefail

root="${VORN_PEER_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn/trixie}"
packages="openssh-server,openssl,ca-certificates"
stamp="$root/.vorn-peer-root"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
  echo "$root"
  exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  else
    echo "peer-root: needs root and debootstrap" >&2
    exit 1
  fi
fi

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
  echo "$root"
  exit 0
fi
rm -rf "$root"
log="$(mktemp)"
if ! debootstrap --variant=minbase --include="$packages" trixie "$root" \
       "${VORN_DEBIAN_MIRROR:-http://deb.debian.org/debian}" >"$log" 2>&1; then
  tail -20 "$log" >&2
  rm -f "$log"
  echo "peer-root: debootstrap trixie failed" >&2
  exit 1
fi
rm -f "$log"
# sshd wants its privilege-separation directory; the peers run as root in
# the root and write their configs and keys under its /tmp.
mkdir -p "$root/run/sshd" "$root/tmp"
chmod 1777 "$root/tmp"
echo "$packages" >"$stamp"
echo "$root"
