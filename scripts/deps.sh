#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libzip-dev
  qt6-base-dev libqscintilla2-qt6-dev libgl-dev libgl1-mesa-dri
  libsdl2-dev
  clang libclang-rt-14-dev
  xvfb xauth twm xfonts-75dpi
  z80asm z80dasm pasmo
  sox libqt6gui6
  locales
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# A locale that writes decimals with a comma, for the tests that numbers do not follow the
# process locale; a fresh system has none.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
    echo "localedef failed: ExprNumbers.IndependentOfTheProcessLocale will be skipped" >&2
fi
