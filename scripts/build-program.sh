#!/usr/bin/env bash
# Builds the program as users get it: optimised, hardened as Debian builds its packages, without
# tests, in build-run/ (or VNSM_RUN_BUILD_DIR). ./run.sh starts what this builds; ./test.sh builds it
# the same way and tests that it starts, and scripts/package.sh packages it, so they cannot drift.
# Extra arguments go to the configure step (scripts/package.sh names the server to embed);
# VNSM_BUILD_JOBS caps the compiles at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VNSM_RUN_BUILD_DIR:-build-run}
# Debian's hardening: fortified libc calls, a strong stack protector, format checks, read-only
# relocations bound at start (the setup agent runs as root). Without dpkg-buildflags' -g -O2, which
# the build type sets, and its file-prefix map, which would hide the sources from a debugger.
command -v dpkg-buildflags >/dev/null || { echo "build-program.sh: dpkg-buildflags is missing (scripts/bootstrap.sh installs dpkg-dev)" >&2; exit 1; }
flags() {
  DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" DEB_CFLAGS_MAINT_STRIP="-g -O2" \
    DEB_CXXFLAGS_MAINT_STRIP="-g -O2" dpkg-buildflags --get "$1"
}
cppflags=$(flags CPPFLAGS)
ldflags=$(flags LDFLAGS)
# Debug information as line tables (-g1): a debugger or a crash's address still finds the function,
# file and line, and the build takes about a fifth less time than with the full information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNSM_TESTS=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$cppflags $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@" >/dev/null
cmake --build "$build" -j"${VNSM_BUILD_JOBS:-$(nproc)}" --target VNScreenMirroring
