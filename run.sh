#!/usr/bin/env bash
# Installs what is missing, builds, and opens the viewer:
#   ./run.sh examples/demo.dat
# or builds the page (the core in WebAssembly) and serves it on 127.0.0.1:
#   ./run.sh --web [PORT]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
if [ "${1:-}" = --web ]; then
  kelvandor_install_missing "${KELVANDOR_RUN_PACKAGES[@]}" "${KELVANDOR_WEB_PACKAGES[@]}"
  KELVANDOR_JOBS=$(nproc) web/build.sh
  exec node web/serve.mjs build-web/page "${2:-8080}"
fi
kelvandor_install_missing "${KELVANDOR_RUN_PACKAGES[@]}"
# The programs only: the tests and benchmarks are test.sh's.
kelvandor_build build -DBUILD_TESTING=OFF -DKELVANDOR_BENCH=OFF -DKELVANDOR_UI=ON
exec build/kelvandor "$@"
