#!/bin/sh
# SPDX-License-Identifier: MIT
# A board's script for one call on node 1: PAKLIST lists the caller's
# personal files, zip packs them, sz sends the packet over the caller's
# connection (standard input and output, as the board hands it to a door),
# and when the packer or the transfer fails, paklist --undo puts the files
# back, so the next call sends them again. The variables name the board;
# the defaults are the layout the README uses.
node=${NODE:-/srv/bbs/node1}
log=${LOG:-/srv/bbs/logs/paklist.log}
cfg=${CFG:-'/CFG:C:\PAKLIST.CFG'}
dor=${DOR:-'/DOR:C:\NODE1\DORINFO1.DEF'}
paklist=${PAKLIST:-paklist}
packet=MYBBS.QWK
export PAKLIST_DRIVE_C="${PAKLIST_DRIVE_C:-/srv/bbs}" PAKLIST_LIST=host

cd "$node" || exit 1
"$paklist" "$cfg" "$dor" 2>>"$log" || exit 1   # nothing was taken: the log says why
[ -f PAKLIST.LST ] || exit 0                    # nothing waits for this caller
rm -f "$packet"
# zip skips the EPILOG line when the board has no such file.
zip -jq "$packet" -@ <PAKLIST.LST && sz -q "$packet" && exit 0
# The caller's connection may be gone: the undo writes to the log alone.
"$paklist" --undo "$cfg" "$dor" >>"$log" 2>&1
exit 1
