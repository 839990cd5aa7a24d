#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and nothing is fetched
# when everything is installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # links the test programs and the instrumented builds (see cmake/TestTargets.cmake)
  mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev valgrind hyperfine libpng-dev socat
  # bench-tunnel starts its own sshd (never the system service) to compare with ssh -L
  openssh-server openssh-client
  # core libraries
  libssl-dev libcurl4-openssl-dev libicu-dev nlohmann-json3-dev libasio-dev
  libsecret-1-dev libavahi-client-dev
  # a private Avahi daemon for the discovery test
  avahi-daemon
  # Qt 6 programs
  qt6-base-dev qt6-declarative-dev qt6-svg-dev libqt6svg6 qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtquick-templates qt6-declarative-dev-tools
  # QtQml's type description (the Qt namespace, Connections), for qmllint
  qml6-module-qtqml
  fonts-materialdesignicons-webfont fonts-dejavu-core
  # libdbus under QtDBus: the limits of the application's bus connections
  libdbus-1-dev
  # the desktop widget's window-manager hints (xcb)
  libxcb1-dev
  # OpenGL for Qt Quick under Xvfb (screenshot tests)
  libgl1-mesa-dri
  # test fixtures and helpers
  iproute2 procps util-linux python3 nodejs openssl locales
  xvfb xauth librsvg2-bin libxml2-utils dbus dbus-x11 jq libglib2.0-bin
  # the floating panel under a real window manager; X11 window properties
  openbox libxcb1-dev
  # a private Secret Service for the keyring tests
  gnome-keyring
  # bench-app-idle types into the panels of the app under Xvfb (XTEST)
  libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "install-deps: need root (or sudo) to run: $*" >&2; exit 1; fi
}

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Locale-independence tests run under a German locale as well as C.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
