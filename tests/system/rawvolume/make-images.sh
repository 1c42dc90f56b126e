#!/usr/bin/env bash
# Makes the volume images that the raw-volume tests read, into the folder given as $1; when $2 names
# a Wine prefix's dosdevices folder, the drive letter R: of that prefix is mapped to a copy of the
# files of ntfs512.img.
#
# Each image is formatted by the Debian tools with a known sector and cluster size and filled with
# the same kind of tree: long names, deep folders, empty files, a shortcut, deleted entries, and on
# NTFS hard links, named streams and a sparse file. Sleuth Kit, an independent reader, then writes
# what each image holds next to it (NAME.expected), which the Windows test compares with its own
# scanners:
#   D <tab> record <tab> path             an in-use folder
#   F <tab> record <tab> size <tab> path  an in-use file (one line per name of a hard-linked file)
#   X <tab> count                         entries that carry a name but are deleted
# Paths are relative to the root, with "/" between names. Metafiles, named streams and Sleuth Kit's
# own virtual entries are left out: the scanners list files, not streams.
#
# Damaged copies are made by patching bytes (a bad update sequence, folders whose parents form a
# loop, a folder whose cluster chain loops, images cut short).
#
# NTFS content is written through ntfs-3g (FUSE); where FUSE is not available the NTFS images get
# only a few root files (ntfscp), no damaged copies are made, and the listing says so ("# unfilled").
set -euo pipefail
out=${1:?usage: make-images.sh FOLDER}
mkdir -p "$out"
PATH=$PATH:/sbin:/usr/sbin
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
work=$(mktemp -d)
trap 'mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"; rm -rf "$work"' EXIT
mkdir -p "$work/mnt"

long="A file whose name is much longer than eight characters and goes on for well over one hundred characters.txt"
deep="level01/level02/level03/level04/level05/level06/level07/level08/level09/level10/level11/level12"

# A shortcut file (shell link) to a missing target on C:, in the binary layout Windows writes: the
# header, then a link-info block with the local path.
make_lnk() {  # file target
  python3 - "$1" "$2" <<'PY'
import struct, sys
path, target = sys.argv[1], sys.argv[2].encode("ascii") + b"\0"
clsid = bytes.fromhex("0114020000000000c000000000000046")
flags = 0x2        # HasLinkInfo
header = struct.pack("<I16sIIQQQIIII", 0x4C, clsid, flags, 0x20, 0, 0, 0, 0, 0, 1, 0) + b"\0" * 8
volume = struct.pack("<IIII", 0x11, 3, 0, 0x10) + b"\0"
info_header = 0x1C
volume_at = info_header
path_at = volume_at + len(volume)
size = path_at + len(target) + 1
info = struct.pack("<IIIIIII", size, info_header, 1, volume_at, path_at, 0, size - 1) + volume + target + b"\0"
open(path, "wb").write(header + info)
PY
}

echo "shortcut" > "$work/payload.txt"
make_lnk "$work/broken.lnk" 'C:\no-such-folder\missing.exe'

# --- FAT ------------------------------------------------------------------------------------------
fat_fill() {  # image
  local i="$1" p=""
  mmd -i "$i" ::/Docs ::/Docs/Reports ::/Empty ::/Gone
  for d in ${deep//\// }; do p="$p/$d"; mmd -i "$i" "::$p"; done
  mcopy -i "$i" "$work/payload.txt" "::/$deep/deep.txt"
  mcopy -i "$i" "$work/payload.txt" "::/Docs/$long"
  mcopy -i "$i" "$work/payload.txt" ::/Docs/Reports/report.tmp
  mcopy -i "$i" "$work/payload.txt" ::/Docs/Reports/keep.doc
  : > "$work/empty"; mcopy -i "$i" "$work/empty" ::/Docs/empty.dat
  mcopy -i "$i" "$work/broken.lnk" ::/Docs/broken.lnk
  head -c 70000 /dev/zero | tr '\0' 'b' > "$work/big"; mcopy -i "$i" "$work/big" ::/Docs/big.bin
  # Enough entries in one folder that it needs several clusters (and long-name runs cross them).
  for n in $(seq 1 60); do mcopy -i "$i" "$work/payload.txt" "::/Docs/Reports/a long file name number $n.log"; done
  mcopy -i "$i" "$work/payload.txt" ::/gone1.txt
  mcopy -i "$i" "$work/payload.txt" "::/Docs/deleted with a long name.txt"
  mdel -i "$i" ::/gone1.txt "::/Docs/deleted with a long name.txt"
  mrd -i "$i" ::/Gone
}

fat() {  # name size fat-bits sector-size sectors-per-cluster
  rm -f "$out/$1"; truncate -s "$2" "$out/$1"
  mkfs.fat -F "$3" -S "$4" -s "$5" -n CORVTEST "$out/$1" >/dev/null
}
fat fat12.img 2M 12 512 4
fat fat16.img 16M 16 512 2
fat fat16-4k.img 64M 16 4096 1
fat fat32.img 40M 32 512 1
for i in fat12 fat16 fat16-4k fat32; do fat_fill "$out/$i.img"; done

# --- NTFS -----------------------------------------------------------------------------------------
ntfs() {  # name size sector-size cluster-size
  rm -f "$out/$1"; truncate -s "$2" "$out/$1"
  mkntfs -F -Q -q -s "$3" -c "$4" -p 0 -H 0 -S 0 -L CORVTEST "$out/$1" >/dev/null 2>&1
}
ntfs_fill() {  # image; answers 1 when the image could not be mounted
  ntfs-3g -o streams_interface=windows "$1" "$work/mnt" 2>/dev/null || return 1
  (
    cd "$work/mnt"
    mkdir -p Docs/Reports Empty Gone "$deep" loopA/loopB
    echo deep > "$deep/deep.txt"
    echo long > "Docs/$long"
    echo tmp > Docs/Reports/report.tmp
    echo keep > Docs/Reports/keep.doc
    : > Docs/empty.dat
    cp "$work/broken.lnk" Docs/broken.lnk
    head -c 70000 /dev/zero | tr '\0' 'b' > Docs/big.bin
    for n in $(seq 1 40); do echo "$n" > "Docs/Reports/a long file name number $n.log"; done
    echo linked > Docs/original.txt
    ln Docs/original.txt Docs/Reports/hardlink.txt
    echo main > Docs/streams.txt
    echo "a named stream" > "Docs/streams.txt:extra"
    head -c 9000 /dev/zero > "Docs/streams.txt:bigstream"
    truncate -s 50M sparse.bin
    # Sparse files around the large-file finder's floor of 10 MiB, and one of a kind it never lists.
    mkdir -p Big
    truncate -s 10485760 Big/exact.avi
    truncate -s 10485759 Big/short.avi
    truncate -s 30M Big/movie.mkv
    truncate -s 12M Big/held.iso
    truncate -s 15M Big/keep.mp4
    truncate -s 20M Big/setup.msi
    echo x > Docs/fixup-victim.txt
    echo x > loopA/loopB/inside.txt
    echo gone > gone1.txt
    echo gone > Docs/gone2.txt
    rm gone1.txt Docs/gone2.txt
    rmdir Gone
  )
  umount "$work/mnt"
}
ntfs ntfs512.img 96M 512 4096
ntfs ntfs4k.img 96M 4096 8192
# Without FUSE only ntfscp writes into the image: files in the root, no folders, links or streams.
ntfs_fill_without_mount() {  # image
  echo long > "$work/long"; : > "$work/empty"
  ntfscp "$1" "$work/long" "$long" >/dev/null 2>&1 || true
  ntfscp "$1" "$work/empty" empty.dat >/dev/null 2>&1 || true
  ntfscp "$1" "$work/broken.lnk" broken.lnk >/dev/null 2>&1 || true
}
for i in ntfs512 ntfs4k; do
  if ! ntfs_fill "$out/$i.img"; then
    echo "warning: ntfs-3g cannot mount $i.img here: only root files are planted, with ntfscp"
    touch "$out/$i.unfilled"
    ntfs_fill_without_mount "$out/$i.img"
  fi
done
# The finder's end-to-end test reads ntfs512.img as the raw volume of a drive letter whose files are
# a copy of the same tree (the folder ntfs512.tree, which the caller may map to a drive letter).
rm -rf "$out/ntfs512.tree"
if [ ! -e "$out/ntfs512.unfilled" ] && ntfs-3g -o ro "$out/ntfs512.img" "$work/mnt" 2>/dev/null; then
  cp -a "$work/mnt/." "$out/ntfs512.tree"
  umount "$work/mnt"
  rm -rf "$out/ntfs512.tree/System Volume Information"
  [ -n "${2:-}" ] && [ -d "$2" ] && ln -sfn "$out/ntfs512.tree" "$2/r:"
fi

if command -v mkfs.exfat >/dev/null; then
  rm -f "$out/exfat.img"; truncate -s 8M "$out/exfat.img"
  mkfs.exfat -c 4096 -L CORVTEST "$out/exfat.img" >/dev/null
fi

# --- What Sleuth Kit reads ------------------------------------------------------------------------
expected() {  # image
  local i="$1"
  {
    [ -e "${i%.img}.unfilled" ] && echo "# unfilled"
    fls -r -p -l "$i" | awk -F'\t' '
      {
        split($1, head, " ")
        type = head[1]; if (head[2] == "*") next
        rec = head[2]; sub(/[-:].*/, "", rec)
        path = $2
        # The type of the record itself (after the slash); the one before it comes from the folder
        # entry, which Sleuth Kit cannot always tell.
        meta = substr(type, 3, 1)
        if (meta != "r" && meta != "d") next
        if (path ~ /^\$/ || path ~ /\(Volume Label Entry\)$/) next
        n = split(path, parts, "/"); if (parts[n] ~ /:/) next
        if (meta == "d") printf "D\t%s\t%s\n", rec, path
        else printf "F\t%s\t%s\t%s\n", rec, $7, path
      }'
    # Sleuth Kit names unallocated records without a name OrphanFile-N; they are no deleted entries.
    printf "X\t%s\n" "$(fls -r -p -d "$i" | grep -v -c -E '\$OrphanFiles/OrphanFile-[0-9]+$' || true)"
  } > "${i%.img}.expected"
}
for i in fat12 fat16 fat16-4k fat32 ntfs512 ntfs4k; do expected "$out/$i.img"; done

# --- Damaged copies -------------------------------------------------------------------------------
python3 - "$out" <<'PY'
import os, shutil, struct, sys
out = sys.argv[1]

def ntfs_records(img):
    """(offset of each FILE record in the image, record size) for the first run of $MFT."""
    with open(img, "rb") as f:
        boot = f.read(512)
        bps = struct.unpack_from("<H", boot, 11)[0]
        cluster = bps * boot[13]
        mft = struct.unpack_from("<Q", boot, 48)[0] * cluster
        cpr = struct.unpack_from("<b", boot, 64)[0]
        size = 1 << -cpr if cpr < 0 else cpr * cluster
        f.seek(mft)
        data = f.read(size * 4096)
    return [(mft + k * size, data[k * size:(k + 1) * size]) for k in range(len(data) // size)], size

def fixed(rec):
    """The record with its update sequence applied (stride 512)."""
    rec = bytearray(rec)
    off, cnt = struct.unpack_from("<HH", rec, 4)
    for k in range(1, cnt):
        rec[k * 512 - 2:k * 512] = rec[off + 2 * k:off + 2 * k + 2]
    return rec

def file_name_attr(rec, name):
    """Offset in the record of the value of the $FILE_NAME attribute holding name."""
    rec = fixed(rec)
    at = struct.unpack_from("<H", rec, 20)[0]
    while at + 8 <= len(rec):
        t, ln = struct.unpack_from("<II", rec, at)
        if t == 0xFFFFFFFF or ln == 0: return None
        if t == 0x30 and rec[at + 8] == 0:
            v = at + struct.unpack_from("<H", rec, at + 20)[0]
            n = rec[v + 64]
            if rec[v + 66:v + 66 + 2 * n].decode("utf-16-le") == name: return v
        at += ln
    return None

def find(records, name):
    for off, rec in records:
        if rec[:4] == b"FILE":
            v = file_name_attr(rec, name)
            if v is not None: return off, rec, v
    raise SystemExit("no record named " + name)

def patch(img, at, data):
    with open(img, "r+b") as f:
        f.seek(at); f.write(data)

src = os.path.join(out, "ntfs512.img")
if not os.path.exists(os.path.join(out, "ntfs512.unfilled")):
    recs, size = ntfs_records(src)
    # The last word of the first 512-byte stride no longer matches the update sequence number.
    bad = os.path.join(out, "ntfs-badfixup.img"); shutil.copy(src, bad)
    off, rec, _ = find(recs, "fixup-victim.txt")
    patch(bad, off + 510, bytes([rec[510] ^ 0xFF, rec[511] ^ 0xFF]))
    # loopA's parent becomes loopB, which lies inside loopA.
    loop = os.path.join(out, "ntfs-loop.img"); shutil.copy(src, loop)
    a_off, a_rec, a_val = find(recs, "loopA")
    b_off, b_rec, _ = find(recs, "loopB")
    b_number = struct.unpack_from("<I", b_rec, 44)[0]
    patch(loop, a_off + a_val, struct.pack("<IH", b_number, 0))
    # A copy cut in the middle of its master file table.
    with open(src, "rb") as f: head = f.read(recs[40][0])
    open(os.path.join(out, "ntfs-cut.img"), "wb").write(head)

# FAT16: the chain of Docs/Reports (several clusters) points back to its own first cluster.
src = os.path.join(out, "fat16.img")
with open(src, "rb") as f: img = bytearray(f.read())
bps, spc, reserved, fats, roots = struct.unpack_from("<HBHBH", img, 11)
spf = struct.unpack_from("<H", img, 22)[0]
root = (reserved + fats * spf) * bps
data = root + roots * 32
def entries(at, count):
    for k in range(count):
        e = img[at + 32 * k:at + 32 * k + 32]
        if e[0] == 0: return
        yield e
def find_dir(at, count, short):
    for e in entries(at, count):
        if e[:11] == short: return struct.unpack_from("<H", e, 26)[0]
    raise SystemExit("no folder " + short.decode())
docs = find_dir(root, roots, b"DOCS       ")
reports = find_dir(data + (docs - 2) * spc * bps, spc * bps // 32, b"REPORTS    ")
fat = reserved * bps
chain = [reports]
while True:
    nxt = struct.unpack_from("<H", img, fat + 2 * chain[-1])[0]
    if nxt >= 0xFFF8: break
    chain.append(nxt)
if len(chain) < 2: raise SystemExit("Docs/Reports should need several clusters")
# A copy that ends inside the second cluster of that folder.
open(os.path.join(out, "fat-cut.img"), "wb").write(img[:data + (chain[1] - 2) * spc * bps + 100])
for copy in range(fats):
    struct.pack_into("<H", img, fat + copy * spf * bps + 2 * chain[-1], chain[0])
open(os.path.join(out, "fat-loop.img"), "wb").write(img)
PY

# FAT32 with mirroring off and the second FAT active: the first FAT is wiped, so only a reader that
# follows the extended flags finds the folders' chains. Same files as fat32.img.
python3 - "$out/fat32.img" "$out/fat32-fat1.img" <<'PY'
import struct, sys
img = bytearray(open(sys.argv[1], "rb").read())
bps, reserved, fats = struct.unpack_from("<H", img, 11)[0], struct.unpack_from("<H", img, 14)[0], img[16]
spf = struct.unpack_from("<I", img, 36)[0]
assert fats == 2
struct.pack_into("<H", img, 40, 0x80 | 1)
start = reserved * bps
img[start + 12:start + spf * bps] = bytes(spf * bps - 12)
open(sys.argv[2], "wb").write(img)
PY
cp "$out/fat32.expected" "$out/fat32-fat1.expected"

# A FAT16 image cut short of the size its boot sector gives, and one cut inside its boot sector.
head -c 1M "$out/fat16.img" > "$out/fat16-cut.img"
head -c 300 "$out/fat16.img" > "$out/boot-cut.img"
