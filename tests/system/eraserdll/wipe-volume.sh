#!/usr/bin/env bash
# Small FAT volumes for the disk-wiping library's tests, reachable as drive letters of a Wine prefix.
#
#   wipe-volume.sh start FOLDER DOSDEVICES   make the images, mount them, map the letters, serve
#   wipe-volume.sh stop FOLDER               end the server and unmount whatever is still mounted
#
# wipe.img (drive W:) is the volume the wipe test erases: a few files that must survive, and two
# deleted files whose bytes (a marker) stay in unallocated clusters; Sleuth Kit's blkls proves the
# marker is there before the test starts. spare.img (drive V:) is the volume of the other tests (the
# cap, stop and refusal cases). The images are mounted with fusefat (FUSE; this kernel may lack vfat),
# so what Windows programs write on W: and V: lands in the images. W:: and V:: name the images
# themselves, which the raw scanners read as the drives' volumes.
#
# The test cannot unmount or run Sleuth Kit itself, so the server started here waits for it: when the
# test writes FOLDER/verify.request, the server unmounts wipe.img and writes FOLDER/verify.txt:
#   markers_before=N   markers_after=N   (blkls of unallocated space, lines holding the marker)
#   files_intact=1|0   (SHA-256 of every file that was on the image, before and after)
#   filler_left=N      (allocated entries named like the library's filler folder)
#   deleted_names_left=N (deleted entries that still carry the planted files' names)
# FOLDER/state.txt says "mounted" or "unmountable: <reason>" for the test to check first.
set -uo pipefail
cmd=${1:?usage: wipe-volume.sh start|stop FOLDER [DOSDEVICES]}
dir=${2:?folder}
PATH=$PATH:/sbin:/usr/sbin
export MTOOLS_SKIP_CHECK=1
marker="CORVANE-PLANTED-MARKER-5a17"

unmount() {  # mount point
  mountpoint -q "$1" 2>/dev/null && { fusermount -u "$1" 2>/dev/null || umount "$1" 2>/dev/null || umount -l "$1"; }
  return 0
}

# Lists the allocated files of an image with their SHA-256.
hashes() {  # image
  local tmp; tmp=$(mktemp)
  fls -r -p -u "$1" | awk -F'\t' '$1 ~ /^r\/r/ { print $2 }' | sort | while IFS= read -r f; do
    mcopy -n -i "$1" "::/$f" "$tmp" 2>/dev/null && printf '%s  %s\n' "$(sha256sum < "$tmp" | cut -d' ' -f1)" "$f"
  done
  rm -f "$tmp"
}

markers() {  # image
  blkls "$1" | grep -a -c "$marker" || true
}

make_image() {  # image
  local img="$1" w; w=$(mktemp -d)
  rm -f "$img"; truncate -s 4M "$img"
  mkfs.fat -F 12 -s 4 -n CORVWIPE "$img" >/dev/null
  mmd -i "$img" ::/Docs ::/Docs/Old
  echo "a file that must survive" > "$w/keep.txt"; mcopy -i "$img" "$w/keep.txt" ::/keep.txt
  head -c 150000 /dev/urandom > "$w/report.bin"; mcopy -i "$img" "$w/report.bin" ::/Docs/report.bin
  head -c 5000 /dev/urandom > "$w/notes.dat"; mcopy -i "$img" "$w/notes.dat" "::/Docs/Old/notes with a long name.dat"
  # The planted files: written, then deleted; their clusters keep the marker.
  yes "$marker" | head -c 400000 > "$w/planted.bin"; mcopy -i "$img" "$w/planted.bin" ::/planted.bin
  echo "$marker" > "$w/secret.txt"; mcopy -i "$img" "$w/secret.txt" "::/Docs/secret notes.txt"
  mdel -i "$img" ::/planted.bin "::/Docs/secret notes.txt"
  rm -rf "$w"
}

case "$cmd" in
start)
  dosdevices=${3:?dosdevices folder}
  "$0" stop "$dir" >/dev/null 2>&1
  rm -rf "$dir"; mkdir -p "$dir/mnt-w" "$dir/mnt-v"
  reason=""
  for tool in mkfs.fat mcopy blkls fls fusefat fusermount; do
    command -v "$tool" >/dev/null || reason="$reason $tool missing;"
  done
  [ -e /dev/fuse ] || reason="$reason no /dev/fuse;"
  if [ -z "$reason" ]; then
    make_image "$dir/wipe.img"; make_image "$dir/spare.img"
    markers "$dir/wipe.img" > "$dir/markers-before"
    hashes "$dir/wipe.img" > "$dir/hashes-before"
    [ "$(cat "$dir/markers-before")" -gt 0 ] || reason="$reason no marker in unallocated space before the wipe;"
  fi
  if [ -z "$reason" ]; then
    fusefat -o rw+ "$dir/wipe.img" "$dir/mnt-w" 2>"$dir/mount.err" && fusefat -o rw+ "$dir/spare.img" "$dir/mnt-v" 2>>"$dir/mount.err" \
      || reason="fusefat failed: $(tr '\n' ' ' < "$dir/mount.err")"
  fi
  if [ -n "$reason" ]; then
    unmount "$dir/mnt-w"; unmount "$dir/mnt-v"
    echo "unmountable: $reason" > "$dir/state.txt"
    exit 0
  fi
  ln -sfn "$dir/mnt-w" "$dosdevices/w:"; ln -sfn "$dir/wipe.img" "$dosdevices/w::"
  ln -sfn "$dir/mnt-v" "$dosdevices/v:"; ln -sfn "$dir/spare.img" "$dosdevices/v::"
  echo mounted > "$dir/state.txt"
  # The server: waits for the test's requests (for 20 minutes), and for each one unmounts W:,
  # verifies the image, then makes it anew and mounts it again before it takes the request away, so
  # a repeated or shuffled run finds W: as it was at the start.
  (
    for _ in $(seq 1 1200); do
      if [ ! -e "$dir/verify.request" ]; then sleep 1; continue; fi
      unmount "$dir/mnt-w"
      hashes "$dir/wipe.img" > "$dir/hashes-after"
      {
        echo "markers_before=$(cat "$dir/markers-before")"
        echo "markers_after=$(markers "$dir/wipe.img")"
        if [ -s "$dir/hashes-before" ] && cmp -s "$dir/hashes-before" "$dir/hashes-after"; then echo "files_intact=1"; else echo "files_intact=0"; fi
        echo "filler_left=$(fls -r -p -u "$dir/wipe.img" | grep -c -i "VuskEraserFill" || true)"
        echo "deleted_names_left=$(fls -r -p -d "$dir/wipe.img" | grep -c -i -E "lanted\.bin|secret notes" || true)"
      } > "$dir/verify.tmp"
      mv "$dir/verify.tmp" "$dir/verify.txt"
      make_image "$dir/wipe.img"
      markers "$dir/wipe.img" > "$dir/markers-before"
      hashes "$dir/wipe.img" > "$dir/hashes-before"
      if fusefat -o rw+ "$dir/wipe.img" "$dir/mnt-w" 2>>"$dir/mount.err"; then
        echo mounted > "$dir/state.txt"
      else
        echo "unmountable: fusefat failed after the verification" > "$dir/state.txt"
      fi
      rm -f "$dir/verify.request"
    done
    unmount "$dir/mnt-w"
  ) </dev/null >"$dir/server.log" 2>&1 &
  echo $! > "$dir/server.pid"
  ;;
stop)
  [ -f "$dir/server.pid" ] && kill "$(cat "$dir/server.pid")" 2>/dev/null
  rm -f "$dir/server.pid"
  unmount "$dir/mnt-w"; unmount "$dir/mnt-v"
  ;;
esac
exit 0
