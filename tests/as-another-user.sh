#!/usr/bin/env bash
# Runs a test program as an account without privileges: permission checks mean nothing to root,
# who may read every file, so the tests of what happens when this user may not read a file run
# again here as "nobody" when the suite runs as root. Run by any other user, the program runs
# as that user, who is refused like anyone.
# Exits 77 (skipped) where that account cannot reach the program.
# Usage: tests/as-another-user.sh PROGRAM [ARGUMENTS…]
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 PROGRAM [ARGUMENTS…]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
command -v setpriv >/dev/null || { echo "$0: setpriv is missing (util-linux)" >&2; exit 1; }
# A home of its own: the account's own (/nonexistent) cannot be written.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
chown 65534:65534 "$home"
chmod 700 "$home"
# The program must be reachable by that account along its whole path; a checkout in a private
# folder is not, and the run is skipped (77, ctest's skip) rather than failed.
if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1"; then
  echo "$0: $1 cannot be run by an account without privileges (a folder on its way is private)" >&2
  exit 77
fi
HOME="$home" XDG_RUNTIME_DIR="$home" setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
