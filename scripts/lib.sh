# Helpers shared by the project's scripts. Source it; do not run it.

# The project's top folder.
QWS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QWS_JOBS=${QWS_JOBS:-$(nproc 2>/dev/null || echo 2)}

qws_log() { printf '\n==> %s\n' "$*" >&2; }

# Seconds to wait for another package manager (a machine updating itself, another script)
# to let go of Debian's package locks before apt-get gives up.
QWS_APT_WAIT=${QWS_APT_WAIT:-600}

# apt's and dpkg's locks.
QWS_APT_LOCKS=${QWS_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}

# The process holding one of the locks, as "PID (NAME)"; nothing if none is held. From
# /proc/locks ("1: POSIX ADVISORY WRITE PID MAJOR:MINOR:INODE START END", in hex).
qws_apt_lock_holder() {
  local lock id pid
  for lock in $QWS_APT_LOCKS; do
    id=$(stat -c '%Hd %Ld %i' "$lock" 2>/dev/null) || continue
    # shellcheck disable=SC2086
    id=$(printf '%02x:%02x:%s' $id)
    pid=$(awk -v id="$id" '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null)
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "gone"))"
      return 0
    fi
  done
}

# apt-get with its arguments, waiting (up to QWS_APT_WAIT seconds, and saying so) while
# another package manager holds the locks: apt-get itself waits for dpkg's lock when told
# to, but not for the lists' lock that `apt-get update` takes.
qws_apt() {
  local deadline=$((SECONDS + QWS_APT_WAIT)) holder said="" status left
  while :; do
    holder=$(qws_apt_lock_holder)
    if [ -z "$holder" ]; then
      status=0
      left=$((deadline - SECONDS))
      [ "$left" -gt 0 ] || left=0
      DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" || status=$?
      [ "$status" -eq 0 ] && return 0
      # Another took the lock between the look and apt-get: wait for it as well.
      holder=$(qws_apt_lock_holder)
      [ -n "$holder" ] || return "$status"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "process $holder still holds Debian's package lock after ${QWS_APT_WAIT} s:" \
        "run this again once it has finished (QWS_APT_WAIT=SECONDS waits longer)" >&2
      return 1
    fi
    if [ -z "$said" ]; then
      qws_log "another package manager, process $holder, holds Debian's package lock:" \
        "waiting up to ${QWS_APT_WAIT} s for it to finish"
      said=1
    fi
    sleep 2
  done
}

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
    qws_apt update -qq >/dev/null
    QWS_APT_UPDATED=1
  fi
  qws_apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
