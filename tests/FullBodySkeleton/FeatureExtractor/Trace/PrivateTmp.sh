#!/bin/sh
# Runs a command with a /tmp of its own, so that the trace marker and log it
# makes reach no other program on the machine (every Vela program of the
# user would start tracing, another checkout's tests would empty the log
# under them) and theirs do not reach it. The entries of the real /tmp that
# the command names (in its arguments, working directory, environment, or as
# this checkout) stay in view in the private one, so a checkout, build tree
# or temporary folder below /tmp works as anywhere else.
#
# VELA_HOST_TMP gives the command the real /tmp's device and inode. Where the
# system allows no private mounts the command runs as it is, and sees that
# its /tmp is the real one: the tests that would make the marker skip.
VELA_HOST_TMP=$(stat -L -c '%d:%i' /tmp)
export VELA_HOST_TMP

here=$(cd "$(dirname "$0")" && pwd)
VELA_PRIVATE_TMP_KEEP=$(
  { printf '%s\n' "$here" "$PWD" "$@"; env | sed 's/^[^=]*=//' | tr ':' '\n'; } |
    sed -n 's|^/tmp/\([^/][^/]*\).*|\1|p' | grep -vx -e bittest -e bittest.log -e . -e .. | sort -u
)
VELA_PRIVATE_TMP_CWD=$PWD
export VELA_PRIVATE_TMP_KEEP VELA_PRIVATE_TMP_CWD

# Runs in the new mount namespace, from the real /tmp, which stays reachable
# as the working directory once the private one covers it (mount is told not
# to make the names absolute, which would lead into the private one).
cover_tmp='
  mount -t tmpfs -o mode=1777 vela-private-tmp /tmp || exit 1
  printf "%s\n" "$VELA_PRIVATE_TMP_KEEP" | while IFS= read -r entry; do
    if [ -z "$entry" ] || { [ ! -e "$entry" ] && [ ! -L "$entry" ]; }; then continue; fi
    if [ -L "$entry" ]; then
      ln -s "$(readlink "$entry")" "/tmp/$entry"
    elif [ -d "$entry" ]; then
      mkdir "/tmp/$entry" && mount --no-canonicalize --rbind "$entry" "/tmp/$entry"
    else
      : >"/tmp/$entry" && mount --no-canonicalize --rbind "$entry" "/tmp/$entry"
    fi || exit 1
  done || exit 1
  cd "$VELA_PRIVATE_TMP_CWD" || exit 1
  unset VELA_PRIVATE_TMP_KEEP VELA_PRIVATE_TMP_CWD
'
if [ "$(id -u)" = 0 ]; then
  # Real root keeps its ids, which the tests of other users' files need.
  isolate() { (cd /tmp && unshare --mount --propagation private sh -c "$cover_tmp"' exec "$@"' sh "$@"); }
else
  # Root of a namespace of its own may mount; the command then runs as the
  # user again, so it sees the ids it would see outside.
  ids="--map-user=$(id -u) --map-group=$(id -g)"
  isolate() {
    (cd /tmp && unshare --user --map-root-user --mount --propagation private \
      sh -c "$cover_tmp"' exec unshare --user '"$ids"' "$@"' sh "$@")
  }
fi
if isolate true 2>/dev/null; then
  isolate "$@"
  exit $?
fi
exec "$@"
