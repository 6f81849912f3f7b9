# Sourced by the scripts: makes sure the build's Debian packages are present.
# kestra-web: HTTP and gzip, Prometheus exposition, JSON, the charts of its
# pages, and its web configuration (YAML, TLS, bcrypt); cpp-httplib is the
# integration tests' HTTP client; kestra-upsd's STARTTLS is Asio's SSL over
# OpenSSL (libssl-dev).
KESTRA_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libasio-dev libbenchmark-dev libcli11-dev scdoc
  libmicrohttpd-dev zlib1g-dev prometheus-cpp-dev nlohmann-json3-dev libjs-chart.js libcpp-httplib-dev
  libyaml-cpp-dev libgnutls28-dev libcrypt-dev libssl-dev ${KESTRA_EXTRA_PACKAGES:-}"
# Building the Debian package: dpkg-shlibdeps (dpkg-dev) and file find its dependencies.
KESTRA_PACKAGE_PACKAGES="dpkg-dev file"
# The fuzzing toolchain.
KESTRA_FUZZ_PACKAGES="clang libclang-rt-dev"
# Net-SNMP's agent and tools, peers of the integration tests only, the fuzzing
# toolchain, the package test's checkers (systemd-analyze, lintian, man), and
# the Prometheus server and Alertmanager, headless Chromium, openssl and curl
# that kestra-web's tests use, and the UPS network protocol's clients and
# reference server that kestra-upsd's tests use, with certutil and pk12util
# (libnss3-tools) for their certificate databases, as they are built with NSS.
KESTRA_TEST_PACKAGES="snmpd snmp $KESTRA_FUZZ_PACKAGES $KESTRA_PACKAGE_PACKAGES systemd lintian man-db
  prometheus prometheus-alertmanager chromium chromium-driver python3-selenium openssl curl
  nut-client nut-server python3-nut libnss3-tools"
# The simulated fleet (scripts/fleet.sh) and its test: Prometheus, Alertmanager,
# and YAML for the configurations the launcher writes.
KESTRA_FLEET_PACKAGES="prometheus prometheus-alertmanager python3-yaml"
KESTRA_TEST_PACKAGES="$KESTRA_TEST_PACKAGES $KESTRA_FLEET_PACKAGES"
# The Windows cross build, and Wine to run it.
KESTRA_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64"
# Its tests: the agent's main window on a virtual X display (xvfb-run needs
# xauth) and ImageMagick's import for its picture.
KESTRA_WINDOWS_TEST_PACKAGES="xvfb xauth imagemagick"

# Installs what is missing of KESTRA_PACKAGES and of any packages named.
kestra_install_deps() {
  local missing=()
  for package in $KESTRA_PACKAGES "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# Configures $1 with any further CMake arguments.
kestra_configure() {
  local dir=$1
  shift
  cmake -S "$KESTRA_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# Configures and builds into $1 with any further CMake arguments.
kestra_build() {
  kestra_configure "$@" && cmake --build "$1" -j "$(nproc)"
}

# The programs the demo and the fleet run.
KESTRA_PROGRAMS="kestra-agent kestra-sim kestra-status kestra-cmd kestra-web kestra-upsd"

# Configures $1 as kestra_build does and builds the programs alone, not the
# tests, saying so: the first build of a fresh tree takes minutes.
kestra_build_programs() {
  local dir=$1
  echo "Building $KESTRA_PROGRAMS in $dir (not the tests; the first build takes about 2.5 minutes on two idle processors, later ones only what changed)."
  kestra_configure "$@" && cmake --build "$dir" -j "$(nproc)" --target $KESTRA_PROGRAMS
}

# The simulated units listen on the real ports 161 and 2601. Without root
# (and where port 161 is privileged), runs the script again ($2 and its
# arguments) in a private network namespace of our own, where it may bind
# them, and says so; $1 names what runs there ("the demo").
kestra_enter_private_network() {
  local what=$1
  shift
  [ "$(id -u)" -eq 0 ] && return 0
  [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -le 161 ] && return 0
  if ! unshare --user --map-root-user --net true 2>/dev/null; then
    echo "The simulated units need UDP port 161: run this as root (sudo $1)." >&2
    exit 1
  fi
  echo "Not root: running $what in a private network namespace."
  export KESTRA_DEMO_NETNS=1
  exec unshare --user --map-root-user --net bash -c 'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && exec "$0" "$@"' "$@"
}
