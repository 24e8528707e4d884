#!/bin/sh
# Compiler launcher: runs the compile through ccache with the build's settings.
# usage: ccache-launcher.sh <checkout> <ccache> <compiler> <arguments...>
#
# Paths below the checkout are hashed relative to it (a clone in another folder hits
# what earlier builds cached). Sources compiled with a precompiled header are hashed with
# the header's content, which ccache accepts only when told that the header's macros and
# time stamps need no checks of their own. The inode cache keeps a file's hash while its
# size and times stay the same: without it every hit hashed its precompiled header
# (100-180 MB) again, a second of a hit's 1.5 s.
#
# A precompiled header's own compile includes the header it precompiles, and ccache,
# finding the file an earlier build made beside it, would take that old output for the
# compile's input instead of the headers it reads: two trees that started from the same
# output would then get each other's header back. It is removed first, so that the
# headers themselves are hashed.
checkout=$1
ccache=$2
shift 2
output=""
previous=""
for argument; do
  [ "$previous" = "-o" ] && output=$argument
  previous=$argument
done
case $output in
  *.gch | *.pch) rm -f "$output" ;;
esac
CCACHE_BASEDIR=$checkout CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_INODECACHE=true \
  exec "$ccache" "$@"
