#!/usr/bin/env bash
# Makes, into the folder given as $1, the NTFS image of the master-file-table benchmark: 200 folders
# of 1000 empty files each (200,000 files), written through ntfs-3g, and the same tree as plain
# folders (mft200k.tree) for the folder-walk comparison. Kept between runs: making the image takes a
# couple of minutes. Prints a warning and makes nothing when ntfs-3g cannot mount here.
set -euo pipefail
out=${1:?usage: make-mft-bench-image.sh FOLDER}
PATH=$PATH:/sbin:/usr/sbin
folders=${MFT_BENCH_FOLDERS:-200}
files=${MFT_BENCH_FILES:-1000}
mkdir -p "$out"
stamp="$out/mft200k.done"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$folders x $files" ] && exit 0
rm -rf "$out/mft200k.img" "$out/mft200k.tree" "$stamp"
python3 - "$out/mft200k.tree" "$folders" "$files" <<'PY'
import os, sys
root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    p = os.path.join(root, "folder%03d" % d)
    os.makedirs(p)
    for f in range(files):
        open(os.path.join(p, "file_%06d.txt" % f), "w").close()
PY
truncate -s 1G "$out/mft200k.img"
mkntfs -F -Q -q -s 512 -c 4096 -p 0 -H 0 -S 0 -L MFTBENCH "$out/mft200k.img" >/dev/null 2>&1
mnt=$(mktemp -d)
if ! ntfs-3g -o big_writes "$out/mft200k.img" "$mnt" 2>/dev/null; then
  echo "warning: ntfs-3g cannot mount here: no image for the master-file-table benchmark"
  rmdir "$mnt"; rm -rf "$out/mft200k.img" "$out/mft200k.tree"; exit 0
fi
cp -r "$out/mft200k.tree/." "$mnt/"
umount "$mnt"; rmdir "$mnt"
echo "$folders x $files" > "$stamp"
