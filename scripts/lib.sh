# Shared by run.sh and test.sh: installs the Debian 12 packages that building, running and
# testing need, when any is missing (apt-get update runs once, only then).

QUILLMARK_PACKAGES=(
  g++ cmake ninja-build pkg-config                   # toolchain
  libgtest-dev libgmock-dev                          # unit tests
  clang-16 libclang-rt-16-dev                        # sanitizers and libFuzzer
  libicu-dev nlohmann-json3-dev                      # URL host names, JSON
  libwebkit2gtk-4.1-dev libgtk-3-dev libegl-dev      # the Linux backend (EGL: the GL renderer)
  xvfb xdotool x11-utils imagemagick                 # headless display, keys, screenshot
  openssl ca-certificates curl python3               # demo service and its certificates
  dbus dbus-x11                                      # session bus for the web view
  hunspell-en-us python3-gi libglib2.0-bin           # tests: a dictionary, a notification service (gdbus)
  bubblewrap util-linux mount iproute2               # private mount and network namespaces
  lintian desktop-file-utils appstream nsis          # packages and their checks
  nodejs                                             # Windows tests: runs the page marker script
  g++-mingw-w64-x86-64-posix googletest              # the Windows build, cross-compiled
  wine64 icoutils                                    # Windows tests: Wine, resources read back
)

ensure_packages() {
  local missing=() p
  for p in "${QUILLMARK_PACKAGES[@]}"; do
    if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]]; then
      missing+=("$p")
    fi
  done
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  echo "installing missing packages: ${missing[*]}"
  local sudo=()
  if [[ "$(id -u)" != 0 ]]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}
