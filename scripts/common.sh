# Shared by the demo and test scripts: installing what is missing, building.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the programs need to build and run (the renderer: OSMesa
# and libpng; the reader of gzip'd and zstd'd dumps: zlib and libzstd; the
# Python module: Python's headers, pybind11 and numpy).
BUILD_PACKAGES="cmake g++ make libfast-float-dev freeglut3-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri libglx-mesa0 libosmesa6-dev libpng-dev libstb-dev zlib1g-dev libzstd-dev python3-dev pybind11-dev python3-pybind11 python3-numpy libmicrohttpd-dev"
# And the ones the test suite, the fuzzer, the benchmarks and packaging need
# (zstd, the tool, compresses dumps as a user does; pytest, pandas and
# matplotlib test the Python module and its page's example; VTK's and ASE's
# readers judge the exporter's files and its page's examples; slurm-wlm and munge make the
# single-node Slurm that the renderer's cluster recipe is tested on; groff the
# man pages' words; chromium, its driver and selenium the web server's page
# in a real browser).
TEST_PACKAGES="googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps clang libclang-rt-dev valgrind dpkg-dev file lintian desktop-file-utils nlohmann-json3-dev ffmpeg zstd python3-pytest python3-numpy python3-pandas python3-matplotlib python3-vtk9 python3-ase slurm-wlm munge groff-base chromium chromium-driver python3-selenium python3-venv python3-pip python3-setuptools"
# And the page benchmark's (bench/run.sh serve): Debian's Chromium driven
# headless through chromedriver and Selenium, its screenshots read with PIL.
BENCH_PACKAGES="chromium chromium-driver python3-selenium python3-pil"

# Installs those of the given packages that are not installed yet.
need_packages() {
  local missing=()
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "missing packages and no sudo: as root, run apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  # Through env, since sudo does not pass the caller's environment on.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds one preset of the project; any further arguments go
# to the configuring, and override what the build directory's cache holds.
build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" -S "$ROOT" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}

# The options the test suite needs of a preset, to be forced over whatever an
# earlier configuring left in its cache (the Debian package's build, for one,
# turns the tests off).
suite_options() {
  case $1 in
    default) echo "-DBORVEX_TESTS=ON -DBORVEX_BENCH=ON -DBORVEX_SANITIZE=OFF" ;;
    sanitize) echo "-DBORVEX_TESTS=ON -DBORVEX_SANITIZE=ON" ;;
    *) echo "-DBORVEX_TESTS=ON" ;;
  esac
}

source "$ROOT/scripts/xvfb.sh"

# Starts a virtual X server when there is no display, for this shell and its children.
ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  start_xvfb
  export DISPLAY=$XVFB_DISPLAY
  trap 'kill $XVFB_PID 2>/dev/null' EXIT
}
