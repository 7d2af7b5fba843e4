#!/usr/bin/env bash
# Builds the program and its tests and runs every test (GUI tests get their own Xvfb display).
# Extra arguments go to ctest, e.g. scripts/test.sh -L unit
set -euo pipefail
# The tree builds without warnings: a new one fails the build (scripts/run.sh builds the same way
# in the same build/, so switching between them recompiles nothing).
# The benchmark programs run on demand (bench/run.sh), never here: they are not built.
CMAKE_ARGS="${CMAKE_ARGS:-} -DTVX_WERROR=ON -DTVX_BUILD_BENCH=OFF"
# No limit here forecasts how long a suite may take on this machine: a test function may run ten
# minutes and a suite as long as its tests keep ending; a hung one is ended and named (see
# tvx_register_test in cmake/TvxHelpers.cmake). TVX_TEST_TIME_SCALE stretches every limit by hand.
echo "Load at the start: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores; test time scale ${TVX_TEST_TIME_SCALE:-1}"
# A run of every stage leaves the suites labelled asan or tsan to the sanitizer stages (see
# below): build/ then needs no programs of theirs.
full_run=0
if [[ "${TVX_SKIP_SANITIZE:-0}" != 1 && $# -eq 0 ]]; then
  full_run=1
  BUILD_TARGET=tvx_suites_plain
fi
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bash "$ROOT/scripts/check-format.sh"

# Two sanitizer passes, each in a build of its own, before the plain run: the suites labelled asan
# under AddressSanitizer and UndefinedBehaviorSanitizer (the threaded ones, and the tool suites,
# whose tasks must be freed once they leave their lists: LeakSanitizer checks them, see
# tvx_check_leaks in cmake/TvxHelpers.cmake), then the suites labelled tsan under ThreadSanitizer.
# The labels are given where each suite is registered (tests/**/CMakeLists.txt); each tree builds
# only what its suites need (target tvx_suites_<label>). TVX_SKIP_SANITIZE=1 skips both passes.
# The AddressSanitizer tree is a clang one that also builds the parsers' fuzz targets (TVX_FUZZ),
# run at the end: their libraries need the same sanitizers, and one tree compiles them once.
plain_args=("$@")
run_fuzz=0
[[ "${TVX_SKIP_FUZZ:-0}" != 1 && $# -eq 0 ]] && run_fuzz=1
if [[ $full_run == 1 ]]; then
  ASAN_DIR="${ASAN_BUILD_DIR:-$ROOT/build-asan}"
  asan_targets=(tvx_suites_asan)
  [[ $run_fuzz == 1 ]] && asan_targets+=(fuzz_targets)
  cmake -S "$ROOT" -B "$ASAN_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTVX_SANITIZE=ON -DTVX_FUZZ=ON -DTVX_WERROR=ON -DTVX_BUILD_BENCH=OFF
  cmake --build "$ASAN_DIR" -j"$(nproc)" --target "${asan_targets[@]}"
  (cd "$ASAN_DIR" && ctest --output-on-failure -j"$(nproc)" -L '^asan$')

  # The threaded suites (label tsan) under ThreadSanitizer, in a build of their own: the web
  # client and the account manager (its answers and its picture decoder), the render thread (video
  # surface, page scene), libmpv opened on a thread of its own (mpvlibrary), the job queue and the video-to-text
  # job and its list, and what the user waits for beside bulk work that holds the pool (userwaits).
  # Qt is not instrumented: its QMutex and QWaitCondition are made visible by
  # tests/support/TsanQtSync.cpp, and ignore_noninstrumented_modules=1 leaves out what Qt,
  # libcurl, mesa, mpv and the C library do inside themselves (their own locks are invisible to
  # the sanitizer: without the option the library loader's suite alone reports about twenty races
  # inside Qt, ffmpeg and the C library). The option also hides whatever our own code does inside
  # std::call_once, and so a function handed to QThread::create, which Qt runs through a deferred
  # std::future: code that must be seen runs in a QThread's own run() and opens things once under
  # a mutex (player/mpv/MpvLibraryLoader.cpp and MpvLibrary.cpp). Every other access of our code is
  # seen. tests/support/tsan.supp names the few reports that remain inside those libraries, each
  # with its reason. A report fails the suite.
  TSAN_DIR="${TSAN_BUILD_DIR:-$ROOT/build-tsan}"
  cmake -S "$ROOT" -B "$TSAN_DIR" -G Ninja -DTVX_SANITIZE_THREAD=ON -DTVX_BUILD_BENCH=OFF
  cmake --build "$TSAN_DIR" -j"$(nproc)" --target tvx_suites_tsan
  (cd "$TSAN_DIR" &&
    TSAN_OPTIONS="ignore_noninstrumented_modules=1 second_deadlock_stack=1 suppressions=$ROOT/tests/support/tsan.supp ${TSAN_OPTIONS:-}" \
    ctest --output-on-failure -j"$(nproc)" -L '^tsan$')
  # Those suites have just run whole, with every check of the plain run and a sanitizer's besides,
  # on the same code: the plain run leaves them out.
  plain_args=(-LE '^(asan|tsan)$')
fi

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "${plain_args[@]}"

# Then every parser's fuzz target for a bounded time (ten seconds, side by side), from the
# AddressSanitizer tree, or from a clang build of its own when the sanitizer passes are skipped;
# fuzz/run.sh with a longer time fuzzes on demand. TVX_SKIP_FUZZ=1 skips this pass.
if [[ $run_fuzz == 1 ]]; then
  fuzz_dir="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
  [[ $full_run == 1 ]] && fuzz_dir="$ASAN_DIR"
  FUZZ_BUILD_DIR="$fuzz_dir" bash "$ROOT/fuzz/run.sh" 10
fi
