# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds (incrementally).
set -euo pipefail

# What run.sh needs: the compilers and libraries of both programs, msgfmt
# for the command line's message catalogues (gettext), the windows' fonts
# and Qt's translations, and what `cpack -G DEB` uses to work out the
# package's dependencies (dpkg-shlibdeps comes with build-essential).
KELVANDOR_RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config file ccache gettext
  qt6-base-dev libicu-dev libcli11-dev nlohmann-json3-dev libfmt-dev libpcre2-dev libpng-dev libwebp-dev libgif-dev nettle-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libstb-dev libxxhash-dev libzip-dev
  fonts-noto-cjk qt6-translations-l10n
)
# What test.sh adds: the test and benchmark libraries, clang and libFuzzer
# for the fuzzers, and what the checks of the manual pages, the completion
# and the desktop entry run, the X server the viewer's benchmark uses, and
# ImageMagick, which reads the GIF export back as a second decoder, and
# the browser and npm of the browser tests (tests/web).
KELVANDOR_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
  help2man bash-completion desktop-file-utils shared-mime-info
  xvfb xauth imagemagick
  chromium npm
)
# What the page adds: emscripten compiles the core to WebAssembly, npm
# installs the libraries the page loads (web/package-lock.json), and the
# page's tests open it in a headless Chromium.
KELVANDOR_WEB_PACKAGES=(
  emscripten npm chromium libxxhash-dev
)

# A fresh clone elsewhere still finds the objects ccache holds.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

# Installs the packages not yet installed; with all of them there, it does
# nothing at all (no apt-get update: it works offline).
kelvandor_install_missing() {
  local missing=() p
  for p in "$@"; do
    # NodeSource's nodejs brings npm and conflicts with Debian's package:
    # an npm on the path is enough.
    if [ "$p" = npm ] && command -v npm >/dev/null; then
      continue
    fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      kelvandor_cannot_install "${missing[@]}"
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  if ! { "${sudo[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; }; then
    kelvandor_cannot_install "${missing[@]}"
  fi
}

kelvandor_cannot_install() {
  {
    echo "Some Debian packages that Kelvandor needs are missing, and they could not be installed"
    echo "from here (that needs root or sudo). Ask someone who can to run:"
    echo
    echo "  apt-get install --no-install-recommends $*"
    echo
    echo "then run this script again."
  } >&2
  exit 1
}

# kelvandor_build DIR [CMAKE OPTIONS...]: configures DIR with exactly these
# options (again, from scratch, when it was configured with others) and
# builds it.
kelvandor_build() {
  local dir=$1; shift
  local stamp="$dir/kelvandor-options"
  local options
  options=$(printf '%s\n' -G Ninja "$@")
  if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$options" ]; then
    rm -f "$stamp"
    cmake --fresh -S . -B "$dir" -G Ninja "$@"
    printf '%s\n' "$options" > "$stamp"
  fi
  cmake --build "$dir" -j "$(nproc)"
}

# Installs the npm packages of a folder (tests/web: the browser tests';
# web: the libraries the page loads) as its package-lock.json pins them,
# once: with node_modules already made from this lock, nothing is fetched,
# so it works offline. Without arguments, both folders.
kelvandor_web_packages() {
  local folder lock stamp
  local folders=("$@")
  [ ${#folders[@]} -eq 0 ] && folders=(tests/web web)
  for folder in "${folders[@]}"; do
    stamp=$folder/node_modules/.kelvandor-lock
    lock=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$lock" ] && continue
    echo "Installing the npm packages of $folder (npm ci)"
    # Puppeteer drives Debian's Chromium; it must not fetch a browser of its own.
    (cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock" > "$stamp"
  done
}
