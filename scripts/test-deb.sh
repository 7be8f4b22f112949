#!/usr/bin/env bash
# The package test: builds the Debian package (scripts/make-deb.sh), checks
# it with lintian (no error may remain), makes a fresh Debian root with
# debootstrap, installs the package there with apt-get as a SysOp would, and
# uses it: tagmind CHECK and an EC run as the user ftn with the package's
# control file and a request in its netmail directory, %HELP with and
# without `helpfile`, logrotate on the installed file, and apt-get purge.
# Run as root (debootstrap and chroot need it); .ci/run runs it. Takes about
# four minutes on two cores, most of it the package build; every step shows
# the seconds since the start.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb: run as root: debootstrap and chroot need it" >&2
  exit 1
fi
start=$(date +%s)
step() { echo "=== $* ($(($(date +%s) - start)) s)"; }
fail() {
  echo "test-deb: FAILED: $*" >&2
  exit 1
}

scripts/setup.sh debootstrap lintian >/dev/null

step "building the package"
scripts/make-deb.sh
deb="$(ls "$root"/build-deb/tagmind_*.deb)"

step "lintian"
lintian --fail-on error --display-info --pedantic "$deb" || fail "lintian reports an error"

# A fresh root of the distribution this machine runs, from its mirror.
. /etc/os-release
mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
mirror="${mirror:-http://deb.debian.org/debian}"
system="$(mktemp -d "${TMPDIR:-/tmp}/tagmind-deb-XXXXXX")"
chmod 0755 "$system"  # its root directory, which every user must be able to enter
trap 'rm -rf --one-file-system "$system"' EXIT
step "debootstrap $VERSION_CODENAME from $mirror"
debootstrap --variant=minbase "$VERSION_CODENAME" "$system" "$mirror" >"$root/build-deb/debootstrap.log" 2>&1 ||
  fail "debootstrap failed; build-deb/debootstrap.log says why"
cp /etc/resolv.conf "$system/etc/resolv.conf"
cp "$deb" "$system/tmp/"

# A command in the fresh root, with a clean environment.
in_root() {
  chroot "$system" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# The same as the user ftn.
as_ftn() { in_root runuser -u ftn -- "$@"; }
# The owner, group and mode of a path in the fresh root, by its names there.
owner() { in_root stat -c '%U:%G %a' "$1"; }
expect() {  # expect WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || fail "$1: '$2', not '$3'"
}

step "apt-get install ./$(basename "$deb")"
in_root apt-get update -q >"$root/build-deb/install.log" 2>&1 || fail "apt-get update failed"
in_root sh -c 'cd /tmp && apt-get install -y -q --no-install-recommends ./tagmind_*.deb logrotate' >>"$root/build-deb/install.log" 2>&1 ||
  fail "apt-get install failed; build-deb/install.log says why"
in_root id ftn || fail "no user ftn"
expect "/var/lib/tagmind" "$(owner /var/lib/tagmind)" "ftn:ftn 755"
expect "/var/log/ftn" "$(owner /var/log/ftn)" "ftn:adm 750"
expect "/etc/ftn/tagmind.ctl" "$(owner /etc/ftn/tagmind.ctl)" "root:ftn 640"
[ -f "$system/lib/systemd/system/tagmind.service" ] && [ -f "$system/lib/systemd/system/tagmind.timer" ] ||
  fail "the systemd units are missing"
[ ! -e "$system/etc/systemd/system/timers.target.wants/tagmind.timer" ] || fail "the timer was enabled"
grep -qx 'ExecStart=/usr/bin/tagmind EC' "$system/lib/systemd/system/tagmind.service" ||
  fail "the unit does not run /usr/bin/tagmind"
! grep -rqs /usr/local "$system/lib/systemd/system/tagmind.service" "$system/etc/ftn/tagmind.ctl" ||
  fail "an installed file names /usr/local"
zcat "$system/usr/share/man/man5/tagmind.ctl.5.gz" | grep -q '/usr/share/doc/tagmind/examples' ||
  fail "tagmind.ctl(5) does not name the installed examples"

step "a system as examples/ftn/README.md sets it up, a request, tagmind CHECK and EC as ftn"
in_root install -d -o ftn -g ftn /var/spool/ftn/msg /var/spool/ftn/msg/netmail
in_root install -o ftn -g ftn -m 0644 /usr/share/doc/tagmind/examples/ftn/areas.bbs /var/lib/tagmind/areas.bbs
netmail=/var/spool/ftn/msg/netmail
as_ftn tagmind-msg new --dir $netmail --from 2:250/30 --to 2:250/17 --from-name "Node Thirty" \
  --subject other --text-string $'+LOCAL.CHAT\r-FIDO.GEN\r%HELP\r' >/dev/null
check="$(as_ftn tagmind CHECK -c /etc/ftn/tagmind.ctl)" || fail "tagmind CHECK: $check"
grep -q 'No problems found.' <<<"$check" || fail "tagmind CHECK: $check"
code=0
ec="$(as_ftn tagmind EC -c /etc/ftn/tagmind.ctl)" || code=$?
expect "the exit code of EC" "$code" 1
echo "$ec"
found="$(as_ftn tagmind FIND 2:250/30 -c /etc/ftn/tagmind.ctl)"
grep -q '^  LOCAL.CHAT$' <<<"$found" && ! grep -q FIDO.GEN <<<"$found" || fail "FIND after the request: $found"
grep -q 'Help sent.' "$system$netmail"/*.msg || fail "%HELP was not answered with the help text"
expect "messages with the help text" "$(grep -l 'How to use Tagmind on this system' "$system$netmail"/*.msg | wc -l)" 1
expect "the log" "$(owner /var/log/ftn/tagmind.log | cut -d' ' -f1)" "ftn:ftn"
expect "the MSGID serial" "$(owner /var/lib/tagmind/tagmind.msgid | cut -d' ' -f1)" "ftn:ftn"
as_ftn tagmind-msg list $netmail

step "%HELP without helpfile: the installed help text"
in_root sh -c 'grep -v "^helpfile" /etc/ftn/tagmind.ctl >/tmp/nohelp.ctl && chgrp ftn /tmp/nohelp.ctl && chmod 0640 /tmp/nohelp.ctl'
as_ftn tagmind-msg new --dir $netmail --from 2:250/20 --to 2:250/17 --subject secret --text-string $'%HELP\r' >/dev/null
code=0
as_ftn tagmind EC -c /tmp/nohelp.ctl >/dev/null || code=$?
expect "the exit code of EC" "$code" 1
expect "messages with the help text" "$(grep -l 'How to use Tagmind on this system' "$system$netmail"/*.msg | wc -l)" 2

step "logrotate -d /etc/logrotate.d/tagmind"
rotate="$(in_root logrotate -d /etc/logrotate.d/tagmind 2>&1)"
! grep -Eiq 'unknown (user|group)|error' <<<"$rotate" || fail "logrotate: $rotate"

step "apt-get purge tagmind"
in_root apt-get purge -y -q tagmind >>"$root/build-deb/install.log" 2>&1 || fail "apt-get purge failed"
for gone in /usr/bin/tagmind /etc/ftn/tagmind.ctl /var/lib/tagmind/tagmind.msgid /var/log/ftn/tagmind.log; do
  [ ! -e "$system$gone" ] || fail "$gone is left after the purge"
done
# The mail system's files stay: the areas file, the messages, the user.
[ -f "$system/var/lib/tagmind/areas.bbs" ] || fail "the purge removed the areas file"
in_root id ftn >/dev/null || fail "the purge removed the user ftn"

step "the package test passed"
