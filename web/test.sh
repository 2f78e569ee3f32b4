#!/bin/bash
# Runs the page's tests that need no browser: the core built by web/build.sh,
# loaded into Node, against the command line of a desktop build.
#   web/test.sh [KELVANDOR_CLI]   (default: build/kelvandor-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-$PWD/build/kelvandor-cli}
node web/tests/list.test.js build-web/page "$cli"
