#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with AddressSanitizer and UBSan, runs every test.
# Usage: ./test.sh [ctest arguments...], e.g. ./test.sh -L unit  or  ./test.sh -R Md5
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
# The program as ./run.sh builds it: the start-up tests run it too.
./scripts/build-program.sh
run_bin=$PWD/${VNSM_RUN_BUILD_DIR:-build-run}/bin
build=${VNSM_BUILD_DIR:-build}
# The sanitizers' options, for the tests and for the build, which lists each test program's
# cases as soon as it is linked (VNSM_TEST_DISCOVERY).
# intercept_tls_get_addr=0: gcc 12's sanitizer runtime misreads some dynamic TLS blocks as
# old-glibc headers and LeakSanitizer's tracer crashes at exit (seen after SDL unloads its GL
# driver); kept for a build with gcc.
# handle_abort=1: a test that aborts without a word still shows the stack of the thread that did.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
# The sanitised build uses clang, as the fuzz build does, so what clang alone refuses fails here;
# the optimised build above compiles the program with gcc. Both compile each library's sources
# sixteen to a compile (VNSM_UNITY); precompiled standard headers here only. Debug information
# as line tables (-g1): the sanitizers' reports still name function, file and line, and compiling
# and linking take less time. -O1, as the sanitizers advise: programs less than half the size,
# which link and start faster (the tests start thousands). The test programs' own sources at -O0:
# they are mostly GoogleTest's macros, which the optimiser takes twice as long over for nothing.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DVNSM_SANITIZE=ON -DVNSM_TESTS=ON -DVNSM_PCH=ON -DVNSM_TEST_COMPILE_OPTIONS=-O0 \
  -DVNSM_TEST_DISCOVERY=POST_BUILD \
  -DVNSM_RUN_BIN_DIR="$run_bin" >/dev/null
# Each test program lists its cases for the build without the leak scan at its exit: the scan
# costs each listing about a tenth of a second, and the tests themselves run with it.
ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0} cmake --build "$build" -j"$(nproc)"
# The precompiled header puts the standard headers and GoogleTest ahead of every source, which
# hides a test source that leaves out an #include or brings in macros that break those headers
# (X11's None and Bool): scripts/bench.sh, and any build without VNSM_PCH, compiles them without it.
./scripts/compile-without-pch.py "$build"
cd "$build"
# One test more than there are cores: many cases spend part of their time waiting on a server,
# a window or a child process.
ctest --output-on-failure -j"$(($(nproc) + 1))" "$@"
