#!/usr/bin/env bash
# Installs the Debian packages of one of two sets:
#   example  what building the two libraries and running the example host needs: the compiler, CMake, Ninja,
#            pkg-config and the libraries the engine and the decoder link (Eigen, glog);
#   all      the example set and everything the tests need besides: GoogleTest, Google Benchmark, Qt 6 for the
#            decode tool and its tests, a virtual X server, clang for the fuzz targets, the aarch64 cross compiler
#            with user-mode emulation, sox, and libmysofa for the HRTF table generator that the generated-tables
#            check runs (its libmysofa1 brings the KEMAR measurements).
#   install-deps.sh [example|all]      (default: all)
# Idempotent: packages already present are not touched, and nothing is printed then.
set -euo pipefail

example_packages=(
  build-essential cmake ninja-build pkg-config
  libeigen3-dev libgoogle-glog-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-declarative-dev qt6-tools-dev libgl-dev
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
  qml6-module-qtquick-window qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtqml-workerscript qml6-module-qt-labs-platform qml6-module-qt-labs-folderlistmodel
  qml6-module-qtquick-shapes qml6-module-qttest qt6-qpa-plugins
  fonts-dejavu-core xvfb xauth
  g++-aarch64-linux-gnu qemu-user
  clang libclang-rt-14-dev
  sox file
  libmysofa-dev
)

set_name=${1:-all}
case "$set_name" in
  example) packages=("${example_packages[@]}") ;;
  all) packages=("${example_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [example|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
