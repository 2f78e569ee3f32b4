#!/bin/bash
# Runs the page's tests, all in tests/web: the core built by web/build.sh,
# loaded into Node, against the command line of a desktop build (its list,
# its extract and its sprites: core-*.test.cjs); then the page itself in
# headless Chromium (page-*.test.mjs). The page's benchmarks are in
# bench/web.
#   web/test.sh [KELVANDOR_CLI]   (default: build/kelvandor-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-$PWD/build/kelvandor-cli}
for suite in tests/web/core-*.test.cjs; do
  node "$suite" build-web/page "$cli"
done
source scripts/setup.sh
kelvandor_web_packages tests/web
KELVANDOR_PAGE=$PWD/build-web/page KELVANDOR_CLI=$cli \
  node --test --test-concurrency=1 tests/web/page-*.test.mjs
