#!/usr/bin/env bash
# A start of Windows on a 200 MB disk image holding the large machine (10,000 files in its
# protected tree, 120 MB of data beside them), timed beside a plain `mcopy -s -m` of every file of
# the same image in the same run, with the pieces a start on a disk is made of timed on their own:
#   bench/disk_start.sh [--rounds N] [--build DIR]
# The goal is a start of at most 1.5 times the copy. Each timed command gets a fresh copy of the
# image (or of the machine directory), made outside the timed span. Medians of N rounds (5).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "disk_start.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
deskward="$build/bin/deskward"
maker="$build/bin/bench_make_large_machine"
for tool in "$deskward" "$maker"; do
  [ -x "$tool" ] || { echo "disk_start.sh: $tool is missing: build deskward and bench_make_large_machine" >&2; exit 2; }
done
# mtools reads and writes DOS times in the zone of TZ: one zone for every tool of the run.
export TZ=UTC MTOOLS_SKIP_CHECK=1 LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/deskward-diskbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Making the machine and its image in $work ..."
"$maker" "$work/machine" > "$work/made"
password=$(sed -n 's/^benchmark account: slot [0-9]*, password //p' "$work/made")
mkdir "$work/machine/C/DATA"
for i in $(seq -w 1 120); do head -c 1M /dev/urandom > "$work/machine/C/DATA/PART$i.DAT"; done
files=$(find "$work/machine/C" -type f | wc -l)

image="$work/win31.img"
truncate -s 200M "$image"
printf 'label: dos\nstart=2048, type=06\n' | sfdisk -q "$image"
mkfs.fat -F 16 -h 2048 --offset=2048 "$image" $((200 * 1024 - 1024)) > /dev/null
drive="$image@@1M"
(cd "$work/machine/C" && mcopy -s -m -Q -i "$drive" ./* ::/)
# The DOS attributes as the machine directory keeps them, one mattrib per distinct value.
getfattr -R -d -m '^user.DOSATTRIB$' --absolute-names "$work/machine/C" 2>/dev/null |
  awk -v root="$work/machine/C/" '
    /^# file: / { path = substr($0, 9); sub("^" root, "::/", path) }
    /^user.DOSATTRIB="/ { v = $0; gsub(/.*="|"$/, "", v); print v "\t" path }' > "$work/attributes"
for value in $(cut -f1 "$work/attributes" | sort -u); do
  n=$((value))
  flags="$( ((n & 1)) && echo +r || echo -r) $( ((n & 2)) && echo +h || echo -h)"
  flags="$flags $( ((n & 4)) && echo +s || echo -s) $( ((n & 32)) && echo +a || echo -a)"
  awk -F'\t' -v v="$value" '$1 == v { printf "%s\0", $2 }' "$work/attributes" |
    xargs -0 mattrib -i "$drive" $flags
done
# The volume on its own, for fsck.fat (which takes no offset); the image must start clean.
dd status=none if="$image" of="$work/volume" bs=1M skip=1
fsck.fat -n "$work/volume" > /dev/null

# Runs a command and prints the seconds it took; its peak memory goes to $work/peak.
timed() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$work/peak" "$@" > "$work/out" 2> "$work/err" < "$work/keys" ||
    { echo "disk_start.sh: failed: $* ($(cat "$work/err"))" >&2; exit 1; }
  echo "$start $EPOCHREALTIME" | awk '{ printf "%.3f\n", $2 - $1 }'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%s~' "$password" > "$work/keys"
# The steady state of a shared machine: the image as the previous start of the same account left it.
cp "$image" "$work/locked.img"
"$deskward" start "$work/locked.img" --keys-file - < "$work/keys" > /dev/null
declare -A times
peak_start=0
for round in $(seq 1 "$rounds"); do
  rm -rf "$work/out-tree"; mkdir "$work/out-tree"
  times[copy]+="$(timed mcopy -s -m -Q -i "$drive" '::/*' "$work/out-tree/") "
  times[fsck]+="$(timed fsck.fat -n "$work/volume") "
  times[volume_out]+="$(timed dd status=none if="$image" of="$work/volume-copy" bs=1M skip=1) "
  times[image_copy]+="$(timed cp --reflink=auto "$image" "$work/image-copy") "
  rm -f "$work/volume-copy" "$work/image-copy"
  cp --reflink=auto "$image" "$work/round.img"
  times[status_image]+="$(timed "$deskward" status "$work/round.img") "
  times[start_image]+="$(timed "$deskward" start "$work/round.img" --keys-file -) "
  peak_start=$(cat "$work/peak")
  cp --reflink=auto "$work/locked.img" "$work/round.img"
  times[start_locked]+="$(timed "$deskward" start "$work/round.img" --keys-file -) "
  rm -rf "$work/round"; cp -a "$work/machine" "$work/round"
  times[status_dir]+="$(timed "$deskward" status "$work/round") "
  times[start_dir]+="$(timed "$deskward" start "$work/round" --keys-file -) "
done
m() { echo "${times[$1]}" | tr ' ' '\n' | grep . | median; }
copy=$(m copy); fsck=$(m fsck); volume_out=$(m volume_out); image_copy=$(m image_copy)
status_image=$(m status_image); start_image=$(m start_image); start_locked=$(m start_locked)
status_dir=$(m status_dir); start_dir=$(m start_dir)
awk -v files="$files" -v rounds="$rounds" -v copy="$copy" -v fsck="$fsck" \
    -v si="$status_image" -v st="$start_image" -v sd="$status_dir" -v sdir="$start_dir" \
    -v peak="$peak_start" -v locked="$start_locked" -v vout="$volume_out" -v icopy="$image_copy" '
BEGIN {
  printf "A 200 MB FAT16 image, %d files; medians of %d rounds, in seconds\n\n", files, rounds
  printf "  %-44s %7.3f\n", "mcopy -s -m of every file (the yardstick)", copy
  printf "  %-44s %7.3f   %.2f x the copy (goal: at most 1.5)\n", "start on the image", st, st / copy
  printf "  %-44s %7.3f   %.2f x the copy\n", "start on the image, locked before", locked, locked / copy
  printf "\nWhere the time of the start on the image goes:\n"
  printf "  %-44s %7.3f\n", "status on the image", si
  printf "  %-44s %7.3f\n", "  of it fsck.fat -n of the volume alone", fsck
  printf "  %-44s %7.3f\n", "  of it status on the machine directory", sd
  printf "  %-44s %7.3f\n", "  so bringing the disk in and checking it", si - sd
  printf "  %-44s %7.3f\n", "the same start on the machine directory", sdir
  printf "  %-44s %7.3f\n", "  so the lock itself, beyond looking", sdir - sd
  printf "  %-44s %7.3f\n", "what is left: write-back, check and rename", st - si - (sdir - sd)
  printf "\nFor scale, on the file system of the run:\n"
  printf "  %-44s %7.3f\n", "dd of the volume out of the image", vout
  printf "  %-44s %7.3f\n", "cp --reflink=auto of the whole image", icopy
  printf "\nPeak memory of the start on the image: %d KB\n", peak
}'
