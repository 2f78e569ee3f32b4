#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fuzzers for a
# fixed number of runs, the whole suite under the address and
# undefined-behaviour sanitizers, the page's tests (tests/web: its core built
# for the browser against the command line, then the page in Chromium), then
# the suite as shipped (its summary line ends the output).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kelvandor_install_missing "${KELVANDOR_RUN_PACKAGES[@]}" "${KELVANDOR_TEST_PACKAGES[@]}" "${KELVANDOR_WEB_PACKAGES[@]}"
kelvandor_web_packages
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# Temporary folders go, however the script ends.
temporaries=()
trap 'rm -rf "${temporaries[@]}"' EXIT

echo "== fuzzers (short runs over the seed corpora)"
kelvandor_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DKELVANDOR_FUZZ=ON -DKELVANDOR_UI=OFF \
  -DBUILD_TESTING=OFF -DKELVANDOR_BENCH=OFF
for pair in FuzzDatIndex:dat FuzzDatRepack:dat FuzzYpf:ypf FuzzImport:import FuzzTbl:tbl; do
  target=${pair%%:*}; corpus=${pair##*:}
  work=$(mktemp -d); temporaries+=("$work")
  cp fuzz/corpus/"$corpus"/* "$work"/
  log=build-fuzz/$target.log
  if ! build-fuzz/fuzz/"$target" -runs=3000 -max_len=4096 -seed=1 -artifact_prefix=build-fuzz/ "$work" > "$log" 2>&1; then
    cat "$log"
    echo "$target failed; its crash input is in build-fuzz/ (crash-*)" >&2
    exit 1
  fi
  tail -n 1 "$log"
done

echo "== sanitizer build of the test suite"
# Unoptimised: it builds faster, and the sanitizers see every access.
kelvandor_build build-asan -DKELVANDOR_SANITIZE=ON -DKELVANDOR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=ON -DKELVANDOR_UI=ON
log=build-asan/ctest.log
if ! (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" \
      ctest --output-on-failure --no-tests=error -j "$jobs") > "$log" 2>&1; then
  cat "$log"
  exit 1
fi
tail -n 3 "$log"

echo "== test suite"
kelvandor_build build -DBUILD_TESTING=ON -DKELVANDOR_BENCH=ON -DKELVANDOR_UI=ON

echo "== the page (tests/web): its core in WebAssembly against the command line, then the page itself"
KELVANDOR_JOBS=$jobs web/build.sh
web/test.sh "$PWD/build/kelvandor-cli"

cd build
ctest --output-on-failure --no-tests=error -j "$jobs"
