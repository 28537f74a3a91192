#!/bin/sh
# Runs a command with a /tmp of its own, so that the trace marker and log it
# makes reach no other program on the machine (another checkout's tests
# would start tracing, or empty the log under it) and theirs do not reach it.
# Where the system allows no private mounts it runs the command as it is.
mount_tmp='mount -t tmpfs -o mode=1777 vela-private-tmp /tmp'
if [ "$(id -u)" = 0 ]; then
  # Real root keeps its ids, which the tests of other users' files need.
  isolate() { unshare --mount --propagation private sh -c "$mount_tmp"' && exec "$@"' sh "$@"; }
else
  # Root of a namespace of its own may mount; the command then runs as the
  # user again, so it sees the ids it would see outside.
  ids="--map-user=$(id -u) --map-group=$(id -g)"
  isolate() {
    unshare --user --map-root-user --mount --propagation private \
      sh -c "$mount_tmp"' && exec unshare --user '"$ids"' "$@"' sh "$@"
  }
fi
# A tree below /tmp would vanish under the private one: run it as it is.
case "$1" in
  /tmp/*) exec "$@" ;;
esac
if isolate true 2>/dev/null; then
  isolate "$@"
  exit $?
fi
exec "$@"
