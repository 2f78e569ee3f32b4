#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer:
#   ./run.sh examples/demo.dat
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kelvandor_install_missing "${KELVANDOR_RUN_PACKAGES[@]}"
# The programs only: the tests and benchmarks are test.sh's.
kelvandor_build build -DBUILD_TESTING=OFF -DKELVANDOR_BENCH=OFF -DKELVANDOR_UI=ON
exec build/kelvandor "$@"
