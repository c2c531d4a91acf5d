#!/usr/bin/env bash
# scripts/setup installs and configures for what it is asked: --run (scripts/run) only the packages
# running needs, a build without the tests and with warnings left warnings, the program alone
# built; without it every package the tests need, the tests built and warnings made errors. It
# runs a copy of scripts/setup with stand-ins for dpkg-query (nothing installed), apt-get and
# cmake on PATH that only record what they are asked, so nothing is installed or built here.
#
# And a build for running only is configured where Qt's Test module and GoogleTest are missing.
#
# Usage: setup_test.sh SCRIPTS_SETUP CMAKE
set -uo pipefail

setup=$1
real_cmake=$2
source "$(dirname "$0")/scratch.sh" setup

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$setup" "$work/tree/scripts/setup"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$WORDMILL_STUB_LOG"
STUB
# Configuring makes the build folder with the options given in its cache, as cmake would.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$WORDMILL_STUB_LOG"
if [ "$1" = -S ]; then
    build=$4
    mkdir -p "$build"
    touch "$build/build.ninja"
    for arg in "$@"; do
        if [[ $arg =~ ^-D(WORDMILL_[A-Z]+)=(ON|OFF)$ ]]; then
            grep -v "^${BASH_REMATCH[1]}:" "$build/CMakeCache.txt" >"$build/cache" 2>/dev/null
            echo "${BASH_REMATCH[1]}:BOOL=${BASH_REMATCH[2]}" >>"$build/cache"
            mv "$build/cache" "$build/CMakeCache.txt"
        fi
    done
fi
STUB
chmod +x "$work/tree/scripts/setup" "$work/bin/"*
export WORDMILL_STUB_LOG=$work/log

running="cmake ninja-build g++ pkg-config qt6-base-dev libuchardet-dev fonts-ipafont-gothic fonts-ipafont-mincho"
testing="$running libgtest-dev libbenchmark-dev qt6-qpa-plugins xvfb openbox x11-utils xdotool x11-xkb-utils locales imagemagick dpkg-dev file lintian desktop-file-utils appstream man-db binutils g++-mingw-w64-x86-64-posix mingw-w64 googletest wine64 wine nsis zip"

failures=0
# check WHAT EXPECTED-LOG ARGS...: runs the copy as root would (sudo is not wanted) and compares
# what the stand-ins were asked, line by line.
check() {
    local what=$1 want=$2
    shift 2
    rm -f "$work/log"
    (cd "$work/tree" && PATH="$work/bin:$PATH" scripts/setup "$@") >"$work/out" 2>&1
    local status=$? got
    got=$(cat "$work/log" 2>/dev/null)
    if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
        echo "ok: $what"
    else
        failures=$((failures + 1))
        echo "FAILED: $what (exit status $status)"
        echo "--- asked"
        echo "$got"
        echo "--- expected"
        echo "$want"
        echo "--- output"
        cat "$work/out"
    fi
}

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: scripts/setup installs through sudo when not root; this test runs it as root"
    exit 77
fi

install() { printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends %s' "$1"; }

check "for running: the program's packages, no tests, warnings not errors, the program alone" \
    "$(install "$running")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORDMILL_TESTS=OFF
cmake --build build -j2 --target wordmill" --run
check "then for the tests in the same folder: every package, the tests on, warnings errors" \
    "$(install "$testing")
cmake -S . -B build -DWORDMILL_TESTS=ON -DWORDMILL_WERROR=ON
cmake --build build -j2"
check "for running again: the folder keeps the tests' settings, the program alone is built" \
    "$(install "$running")
cmake --build build -j2 --target wordmill" --run
rm -rf "$work/tree/build"
check "for the tests in a fresh folder" \
    "$(install "$testing")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORDMILL_WERROR=ON
cmake --build build -j2"
# scripts/bench configures a folder of its own with options of its own, and keeps them.
export WORDMILL_BUILD_DIR=build-bench
check "a folder of its own with options" \
    "$(install "$testing")
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORDMILL_WERROR=ON -DWORDMILL_TESTS=OFF
cmake --build build-bench -j2" -DWORDMILL_TESTS=OFF
check "that folder again with its options: configured as it is" \
    "$(install "$testing")
cmake --build build-bench -j2" -DWORDMILL_TESTS=OFF

# The real configuration, as on a machine without the test packages: CMake is told those
# packages cannot be found.
unset WORDMILL_BUILD_DIR
without=(-DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if "$real_cmake" -S "$(dirname "$setup")/.." -B "$work/configured" -G Ninja -DWORDMILL_TESTS=OFF \
    "${without[@]}" >"$work/configure.log" 2>&1; then
    echo "ok: a build without the tests is configured without Qt's Test module and GoogleTest"
else
    failures=$((failures + 1))
    echo "FAILED: a build without the tests needs a test package:"
    cat "$work/configure.log"
fi

[ "$failures" -eq 0 ]
