#!/usr/bin/env bash
# Makes the small volume images that the raw-volume tests read, into the folder given as $1.
# Each image is formatted by the Debian tools with a known sector and cluster size; the tests check
# that the reader recognises what was asked for. exFAT is made only when mkfs.exfat is installed.
set -euo pipefail
out=${1:?usage: make-images.sh FOLDER}
mkdir -p "$out"
PATH=$PATH:/sbin:/usr/sbin

fat() {  # name size fat-bits sector-size sectors-per-cluster
  rm -f "$out/$1"; truncate -s "$2" "$out/$1"
  mkfs.fat -F "$3" -S "$4" -s "$5" -n CORVTEST "$out/$1" >/dev/null
}
fat fat12.img 2M 12 512 4
fat fat16.img 16M 16 512 2
fat fat16-4k.img 64M 16 4096 1
fat fat32.img 40M 32 512 1

ntfs() {  # name size sector-size cluster-size
  rm -f "$out/$1"; truncate -s "$2" "$out/$1"
  mkntfs -F -Q -q -s "$3" -c "$4" -p 0 -H 0 -S 0 -L CORVTEST "$out/$1" >/dev/null 2>&1
}
ntfs ntfs512.img 8M 512 4096
ntfs ntfs4k.img 16M 4096 8192

if command -v mkfs.exfat >/dev/null; then
  rm -f "$out/exfat.img"; truncate -s 8M "$out/exfat.img"
  mkfs.exfat -c 4096 -L CORVTEST "$out/exfat.img" >/dev/null
fi

# A FAT16 image cut short of the size its boot sector gives, and one cut inside its boot sector.
head -c 1M "$out/fat16.img" > "$out/fat16-cut.img"
head -c 300 "$out/fat16.img" > "$out/boot-cut.img"
