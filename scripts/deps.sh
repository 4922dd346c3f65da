#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libsdl2-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libegl1-mesa libglm-dev libstb-dev
      libembree-dev libbullet-dev libqhull-dev libexpat1-dev libpng-dev zlib1g-dev libfreetype-dev
      fonts-dejavu-core
      libgtest-dev libbenchmark-dev libboost-graph-dev librecast-dev xvfb xauth libxtst6)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
