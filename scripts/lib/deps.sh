# Installs the Debian packages that MOVRA's build, tests and demo need,
# when any of them is missing.
movra_packages=(cmake g++ make libgtest-dev libgmock-dev unzip zip p7zip-full wget
  bwbasic regina-rexx perl python3 python-is-python3 attr openssl dosfstools mtools
  dosbox nasm newlib-source g++-multilib lintian libsodium-dev signify-openbsd python3-pyftpdlib)

ensure_deps() {
  local missing=() p
  for p in "${movra_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
