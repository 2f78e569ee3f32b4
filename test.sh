#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kelvandor_install_missing "${KELVANDOR_PACKAGES[@]}"
kelvandor_build build
cd build
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)"
