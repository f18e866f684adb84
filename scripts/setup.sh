#!/usr/bin/env bash
# Installs, when missing, the Debian packages that the project builds and tests with.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libncurses-dev libcli11-dev nlohmann-json3-dev tmux attr
          libpng-dev libfreetype-dev xfonts-75dpi libx11-dev xvfb xdotool help2man)
# Disk images (mtools, mkfs.fat and fsck.fat, sfdisk) and the emulator that the disk lock
# is tried against.
packages+=(mtools dosfstools fdisk qemu-system-x86 qemu-utils)
# The disk tests run each command at a fixed clock, so that two runs write alike, and cut
# the write-back's steps one by one under strace.
packages+=(faketime strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
