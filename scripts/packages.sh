# Shared by the scripts: installs the Debian packages named as arguments that are
# not installed yet, with sudo when not root; a first argument --lean leaves out
# what they only recommend. Sourced, not run.
ensure_packages() {
  local lean=()
  [ "${1:-}" = --lean ] && { lean=(--no-install-recommends); shift; }
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${lean[@]}" "${missing[@]}"
}

# What building the Linux program needs.
MIAULET_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  zlib1g-dev qt6-base-dev libgl-dev libx11-dev libxext-dev libxtst-dev libxcb-shape0-dev libxcb-xinput-dev libxcb-xfixes0-dev
  dpkg-dev file)
# What the whole test run needs on top: sanitizers and libFuzzer (clang), the
# Windows cross build, its zip's check and Wine, and a real X server, tray host
# and pointer tools.
MIAULET_TEST_PACKAGES=(clang libclang-rt-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 unzip
  xvfb xauth x11-utils xdotool trayer fonts-dejavu-core xserver-xephyr x11-xserver-utils
  xcompmgr picom openbox wmctrl weston xwayland dbus haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  desktop-file-utils)
# The Wayland desktops the program is tried on, each with Xwayland and a native
# client beside the cat, and what their tests build on. Installed lean: what
# they recommend is a whole desktop.
MIAULET_DESKTOP_PACKAGES=(kwin-wayland gnome-shell gjs sway foot wev plasma-wayland-protocols libwayland-dev
  wayland-protocols libglib2.0-bin)
# The other X window managers the cat is tried under (openbox is above), and the
# settings service xfwm4 reads. Installed lean: what they recommend is a desktop.
MIAULET_WM_PACKAGES=(icewm xfwm4 xfconf twm)
