# Helpers shared by the project's scripts. Source it; do not run it.

# The project's top folder.
QWS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QWS_JOBS=${QWS_JOBS:-$(nproc 2>/dev/null || echo 2)}

qws_log() { printf '\n==> %s\n' "$*" >&2; }

# Installs the Debian packages that are not installed yet (as root, through apt-get).
qws_need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    return 1
  fi
  qws_log "installing ${missing[*]}"
  if [ -z "${QWS_APT_UPDATED:-}" ]; then
    apt-get update -qq >/dev/null
    QWS_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What a native build and its tests need.
qws_need_native() {
  qws_need_packages g++ cmake make binutils libgtest-dev googletest libbenchmark-dev \
    locales pkg-config mingw-w64-tools python3 python3-nmea2 libtomlplusplus-dev
  # The locale test needs a real locale whose decimal point is a comma.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then
      sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
      grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
      locale-gen >/dev/null
    fi
  fi
}

# Configures and builds a Release build in $1 with further CMake arguments after it
# (a toolchain file for a cross build).
qws_build() {
  local dir=$1
  shift
  cmake -S "$QWS_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$QWS_JOBS"
}
