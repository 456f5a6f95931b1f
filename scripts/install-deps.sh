#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the station needs.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  libasound2-dev libv4l-dev
  libzip-dev libxlsxwriter-dev
  libx11-dev libdbus-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg xvfb xauth python3 python3-pyftpdlib python3-aiosmtpd python3-openssl openssl
  sound-theme-freedesktop libyuv-dev
  xdg-utils
  clang libclang-rt-14-dev
  tzdata
  vlc-bin vlc-plugin-base openssl
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

# Root is needed only when something has to be installed.
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: run as root or install sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
