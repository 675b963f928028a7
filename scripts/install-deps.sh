#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Dayloom need.
# Idempotent and non-interactive; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-multimedia-dev libqt6multimedia6 libqt6multimediawidgets6
  qt6-qpa-plugins qt6-image-formats-plugins qt6-gtk-platformtheme
  nlohmann-json3-dev
  # libdlib-data's landmark model is checked against the size and SHA-256 recorded in
  # src/platform/shape_predictor_file.h; a version of the package with another model needs them
  # updated, or its model is only checked for being readable.
  libdlib-dev libdlib-data libblas-dev liblapack-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libx264-dev libx265-dev ffmpeg
  libexif-dev libjpeg-dev libssl-dev libimage-exiftool-perl
  # HEIC photos are imported through libheif (its HEVC decoder and, for the tests' fixtures,
  # its HEVC encoder).
  libheif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  appstream desktop-file-utils dbus-daemon
  xvfb xauth tzdata
  # Making and checking the Debian package (cpack -G DEB, its test).
  dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All build, test and run dependencies are installed."
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo -E); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
