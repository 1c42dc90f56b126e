#!/usr/bin/env bash
# Makes the volume images that the defragmentation library's tests analyse, into the folder given as
# $1; when $2 names a Wine prefix's dosdevices folder, the raw volumes of the drive letters M:, N:
# and O: become frag-fat.img (FAT16), frag-ntfs.img and frag-fat32.img (\\.\M: reads the image).
#
# Each image holds files planted in pieces (written into gaps, or appended in turns with another
# file), contiguous files and folders. Sleuth Kit, an independent reader, then writes where each
# file's clusters lie (NAME.layout), which the test compares with the library's counts and map:
#   E <tab> kind <tab> fragments <tab> start:length,... (byte ranges on the volume) <tab> path
#   FILES <tab> count      FOLDERS <tab> count
# Only the unnamed data stream of a file and the index allocation of a folder are listed; the
# volume's own metadata files are left out.
set -euo pipefail
out=${1:?usage: make-images.sh FOLDER [DOSDEVICES]}
mkdir -p "$out"
PATH=$PATH:/sbin:/usr/sbin
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"; rm -rf "$work"' EXIT
mkdir -p "$work/mnt"
bytes() { head -c "$1" /dev/urandom > "$2"; }

# --- FAT16 (1 KiB clusters) and FAT32 (512-byte clusters): first fit fills the holes of deleted files
bytes 2048 "$work/two"; bytes 8192 "$work/eight"; bytes 7000 "$work/seven"; bytes 500 "$work/small"
# FAT32 keeps where the last allocation ended (the FSInfo sector) and goes on from there; pointing
# that back at the start makes the next file fill the first holes, as on FAT16.
rewind() {  # image
  python3 - "$1" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    boot = f.read(512)
    if struct.unpack_from("<H", boot, 22)[0] == 0:
        f.seek(struct.unpack_from("<H", boot, 48)[0] * struct.unpack_from("<H", boot, 11)[0] + 492)
        f.write(struct.pack("<I", 2))
PY
}
fat_fill() {  # image
  local i="$1"
  for n in 1 2 3 4; do mcopy -i "$i" "$work/two" "::/a$n.bin"; done
  mcopy -i "$i" "$work/eight" ::/whole.bin
  mdel -i "$i" ::/a2.bin ::/a4.bin
  rewind "$i"
  mcopy -i "$i" "$work/seven" ::/big.bin          # the two holes, then after whole.bin
  mmd -i "$i" ::/Dir
  mcopy -i "$i" "$work/two" ::/after-dir.bin
  for n in $(seq 1 40); do mcopy -i "$i" "$work/small" "::/Dir/a long file name number $n.txt"; done
}
fat="$out/frag-fat.img"
rm -f "$fat"; truncate -s 16M "$fat"
mkfs.fat -F 16 -S 512 -s 2 -n FRAGFAT "$fat" >/dev/null
fat_fill "$fat"
fat32="$out/frag-fat32.img"
rm -f "$fat32"; truncate -s 40M "$fat32"
mkfs.fat -F 32 -S 512 -s 1 -n FRAGFAT32 "$fat32" >/dev/null
fat_fill "$fat32"

# --- NTFS, 4 KiB clusters: two files appended in turns ---------------------------------------------
ntfs="$out/frag-ntfs.img"
rm -f "$ntfs"; truncate -s 32M "$ntfs"
mkntfs -F -Q -q -s 512 -c 4096 -p 0 -H 0 -S 0 -L FRAGNTFS "$ntfs" >/dev/null 2>&1
ntfs-3g "$ntfs" "$work/mnt"
(
  cd "$work/mnt"
  mkdir -p Docs/Inner
  head -c 65536 /dev/urandom > whole.bin
  echo small > Docs/small.txt
  python3 - <<'PY'
import os
for i in range(6):
    for name in ("x.bin", "Docs/y.bin"):
        with open(name, "ab") as f:
            f.write(os.urandom(8192))
        os.sync()
# So many pieces that the run list no longer fits in the file's record: the stream goes on in an
# extension record, listed by an attribute list.
for i in range(450):
    for name in ("many-p.bin", "many-q.bin"):
        with open(name, "ab") as f:
            f.write(os.urandom(4096))
PY
  head -c 20000 /dev/urandom > Docs/Inner/after.bin
)
umount "$work/mnt"

# --- What Sleuth Kit reads ------------------------------------------------------------------------
layout() {  # image unit-bytes
  python3 - "$1" "$2" <<'PY'
import re, subprocess, sys
img, unit = sys.argv[1], int(sys.argv[2])
seen, lines, files, folders, listed = set(), [], 0, 0, False
for row in subprocess.run(["fls", "-r", "-p", img], capture_output=True, text=True, check=True).stdout.splitlines():
    head, _, path = row.partition("\t")
    kind, inode = head.split()[0], head.split()[-1].rstrip(":")
    if "*" in head.split() or path.startswith("$") or ":" in path.split("/")[-1] \
            or path.endswith("(Volume Label Entry)"):
        continue
    meta = kind[2]
    if meta not in "rd":
        continue
    inode = inode.split("-")[0]
    if inode in seen:
        continue
    seen.add(inode)
    if meta == "r": files += 1
    else: folders += 1
    blocks, take = [], False
    for line in subprocess.run(["istat", img, inode], capture_output=True, text=True, check=True).stdout.splitlines():
        if line.startswith("Type: $ATTRIBUTE_LIST"):
            listed = True
        if line.startswith("Type:"):
            take = ("$DATA" in line and "Name: N/A" in line) or ("$INDEX_ALLOCATION" in line and "Name: $I30" in line)
        elif line.startswith("Sectors:"):
            take = True
        elif take and re.fullmatch(r"[0-9 ]+", line.strip() or "x"):
            # Sleuth Kit writes 0 for the unused sectors of a file's last cluster; no file's data
            # lies in the boot sector.
            blocks += [int(b) for b in line.split() if int(b) != 0]
    if not blocks:
        continue
    runs = []
    for b in blocks:
        if runs and runs[-1][0] + runs[-1][1] == b: runs[-1][1] += 1
        else: runs.append([b, 1])
    lines.append("E\t%s\t%d\t%s\t%s" % ("D" if meta == "d" else "F", len(runs),
                 ",".join("%d:%d" % (s * unit, n * unit) for s, n in runs), path))
lines += ["FILES\t%d" % files, "FOLDERS\t%d" % folders]
open(img[:-4] + ".layout", "w").write("\n".join(lines) + "\n")
planted = [l for l in lines if l.startswith("E\t") and int(l.split("\t")[2]) > 1]
if len(planted) < 2 or (unit == 4096 and not listed):
    raise SystemExit("%s: the files planted in pieces are not in pieces" % img)
PY
}
layout "$fat" 512
layout "$fat32" 512
layout "$ntfs" 4096

if [ -n "${2:-}" ] && [ -d "$2" ]; then
  ln -sfn "$fat" "$2/m::"
  ln -sfn "$ntfs" "$2/n::"
  ln -sfn "$fat32" "$2/o::"
fi
