#!/bin/bash
# Builds the page: the core compiled to WebAssembly with emscripten, into
# build-web/page (the folder to serve). The tables that decode names without
# ICU come from a small program built first for this machine, in
# build-web-host. Run from anywhere; options after the script go to the
# emscripten configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

# The libraries the page loads, as web/package-lock.json pins them.
source scripts/setup.sh
kelvandor_web_packages web

# Debian's emscripten finds its Node modules (acorn) only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
jobs=${KELVANDOR_JOBS:-1}

cmake -S . -B build-web-host -G Ninja -DKELVANDOR_UI=OFF -DBUILD_TESTING=OFF -DKELVANDOR_BENCH=OFF >/dev/null
nice -n 19 cmake --build build-web-host -j "$jobs" --target make_codepage_tables

emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANDOR_WEB=ON \
  -DKELVANDOR_CODEPAGE_GENERATOR="$PWD/build-web-host/src/archive/make_codepage_tables" "$@" >/dev/null
nice -n 19 cmake --build build-web -j "$jobs"
echo "The page is in build-web/page"
