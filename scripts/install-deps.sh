#!/usr/bin/env bash
# Installs the Debian packages of one of two sets:
#   example  what building the two libraries and running the example host needs: the compiler, CMake, Ninja,
#            pkg-config and the libraries the engine and the decoder link (Eigen, glog);
#   all      the example set and everything the tests need besides: GoogleTest, Google Benchmark, Qt 6 for the
#            decode tool and its tests, a virtual X server, clang for the fuzz targets, the aarch64 cross compiler
#            with user-mode emulation, sox, libmysofa for the HRTF table generator that the generated-tables
#            check runs (its libmysofa1 brings the KEMAR measurements), and Debian's arm64 glog and gflags for the
#            aarch64 cross build of the engine (see below).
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

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "$set_name" = all ] || exit 0

# The aarch64 cross build of the engine links Debian's arm64 glog, which needs gflags. Their packages cannot be
# installed beside the amd64 ones the native build links (they are not Multi-Arch: same, so installing
# libgoogle-glog-dev:arm64 would remove libgoogle-glog-dev), so they are downloaded from the arm64 archive (the
# architecture is added to dpkg for its package index) and unpacked into a folder of their own, which
# cmake/toolchain-aarch64.cmake searches and points the emulated loader at. The C and C++ runtimes come from the
# cross compiler's sysroot, /usr/aarch64-linux-gnu.
aarch64_root=/opt/zentaro-aarch64-deps
aarch64_packages=(libgoogle-glog-dev libgoogle-glog0v6 libgflags-dev libgflags2.2)
# The folder lists what it holds, one "package version" a line, once everything is in place.
unpacked=$(cut -d' ' -f1 "$aarch64_root/packages" 2>/dev/null || true)
if [ "$unpacked" = "$(printf '%s\n' "${aarch64_packages[@]}")" ]; then
  exit 0
fi
echo "Unpacking the arm64 packages ${aarch64_packages[*]} into $aarch64_root"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
fi
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
chmod a+rwx "$download"  # apt's download user writes there
arm64_names=("${aarch64_packages[@]/%/:arm64}")
if ! (cd "$download" && "${sudo_cmd[@]}" apt-get download -qq "${arm64_names[@]}" 2>/dev/null); then
  # The architecture was there, its package index not yet.
  "${sudo_cmd[@]}" apt-get update -qq
  (cd "$download" && "${sudo_cmd[@]}" apt-get download -qq "${arm64_names[@]}")
fi
"${sudo_cmd[@]}" rm -rf "$aarch64_root.new"
"${sudo_cmd[@]}" mkdir -p "$aarch64_root.new"
for p in "${aarch64_packages[@]}"; do
  deb=$(ls "$download/${p}_"*_arm64.deb)
  "${sudo_cmd[@]}" dpkg-deb -x "$deb" "$aarch64_root.new"
  echo "$p $(dpkg-deb -f "$deb" Version)"
done | "${sudo_cmd[@]}" tee "$aarch64_root.new/packages" >/dev/null
"${sudo_cmd[@]}" rm -rf "$aarch64_root"
"${sudo_cmd[@]}" mv "$aarch64_root.new" "$aarch64_root"
