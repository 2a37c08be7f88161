#!/usr/bin/env bash
# Installs, only when missing, every Debian package the build, the tests,
# the examples and the benchmarks need.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev liblzma-dev libtommath-dev
  # the public suffix list of the HTTP cookie rules
  libpsl-dev
  # whole-buffer deflate and the compression benchmark's peer
  libdeflate-dev
  gobjc++ libgnustep-base-dev gnustep-make
  libssl-dev
  # the reference of the public headers (the docs target)
  doxygen
  # the fuzz targets, and libxml2 as the XML benchmark's peer
  clang libxml2-dev
  # reference tools and real files the tests compare against
  python3 openssl bzip2 gzip ncompress tar
  # the zones the date tests set by TZ, read by the C library and python's zoneinfo
  tzdata
  # the compression benchmark's peers: ISA-L (library and igzip) and pigz
  libisal-dev isal pigz
  # the SSH key forms are checked against ssh-keygen and puttygen
  openssh-client putty-tools
  # the SSH peers: sshd started by the tests, paramiko for the scripted peers
  openssh-server python3-paramiko
  # keytool checks the Java key store's key protection
  default-jre-headless
  # 7z writes the deflate64, LZMA and PPMd ZIP members the codec tests read
  p7zip-full
  # the ZIP peers: Info-ZIP zip/unzip and bsdtar (libarchive) write archives the
  # ZIP tests read and check the archives the library writes
  zip unzip libarchive-tools
  iso-codes shared-mime-info fontconfig-config xml-core libxml2-utils
  # proxies and a resolver the socket tests start on loopback
  dante-server tinyproxy dnsmasq-base iproute2 util-linux
  # the TLS peers (gnutls-serv, gnutls-cli) beside openssl s_server and s_client
  gnutls-bin
  # the HTTP peers: nginx for static files, the scripted peer's JWT check,
  # and curl as the HTTP benchmark's reference
  nginx python3-cryptography curl
  # bsdtar: the TAR writer's and reader's second peer beside GNU tar
  libarchive-tools
  # the SMTP peer: aiosmtpd on loopback checks logins and keeps what it received
  python3-aiosmtpd
  # dkimpy signs and verifies the DKIM signatures, its keys fetched from
  # dnsmasq through dnspython
  python3-dkim python3-dnspython
  # the FTP client's real peer (plain, explicit and implicit FTPS), started by the tests
  vsftpd
  # XMP in JPEG and TIFF: ImageMagick makes the images, exiftool reads and
  # writes their XMP and validates the files the library rewrites
  imagemagick libimage-exiftool-perl
  # the IMAP and POP3 peers: Dovecot on loopback, python's imaplib as reference
  dovecot-imapd dovecot-pop3d
  # the published vectors of the AEADs, X25519 and Ed25519 (NIST's GCM
  # files, RFC 7539's, the Ed25519 sign.input), read by the crypto tests
  python3-cryptography-vectors
  # the secret-independence checks run the primitives under memcheck
  valgrind
  # Dropbear: the second SSH server implementation beside OpenSSH's sshd
  dropbear-bin
  # the Debian 13 root of scripts/peer-root.sh (OpenSSH 10, OpenSSL 3.5)
  debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
