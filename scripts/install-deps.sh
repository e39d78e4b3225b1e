#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, and only those missing.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 xvfb xauth
  libopenal-dev libfluidsynth-dev timgm6mb-soundfont
  # VR: the OpenXR loader and its validation layer (the VR tests run with it), GLVND's
  # OpenGL with GLX and EGL, Xlib
  libopenxr-dev libopenxr-loader1 libopenxr-utils openxr-layer-corevalidation
  libopengl-dev libglx-dev libx11-dev
  libmbedtls-dev openssl libmpg123-dev lame libstb-dev libcjson-dev fonts-dejavu-core
  # the demo text test reads the pages back with it
  tesseract-ocr
  glslang-tools
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
