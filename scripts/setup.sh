# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds into build/ (incrementally).
set -euo pipefail

KELVANDOR_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libicu-dev libcli11-dev nlohmann-json3-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libwebp-dev
  fonts-noto-cjk
  xvfb xauth
  clang libclang-rt-14-dev libfuzzer-14-dev
)

kelvandor_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

kelvandor_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" -j "$(nproc)"
}
