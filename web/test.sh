#!/bin/bash
# Runs the page's tests: the core built by web/build.sh, loaded into Node,
# against the command line of a desktop build (its list and its sprites); then the page itself in
# headless Chromium (tests/web/page-*.test.mjs).
#   web/test.sh [KELVANDOR_CLI]   (default: build/kelvandor-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-$PWD/build/kelvandor-cli}
node web/tests/list.test.js build-web/page "$cli"
node web/tests/text.test.js build-web/page "$cli"
node web/tests/sprite.test.js build-web/page "$cli"
source scripts/setup.sh
kelvandor_web_packages tests/web
KELVANDOR_PAGE=$PWD/build-web/page KELVANDOR_CLI=$cli \
  node --test --test-concurrency=1 tests/web/page-*.test.mjs
