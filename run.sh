#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer:
#   ./run.sh examples/demo.dat
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kelvandor_install_missing "${KELVANDOR_PACKAGES[@]}"
kelvandor_build build
if [ ! -x build/kelvandor ]; then
  echo "The viewer is not built yet; build/kelvandor-cli is ready." >&2
  exit 1
fi
exec build/kelvandor "$@"
