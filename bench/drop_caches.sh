#!/bin/sh
# Empties the page cache, so that the next run reads from the device (root only).
sync
echo 3 >/proc/sys/vm/drop_caches
