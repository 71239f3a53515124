#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the whole suite on the
# normal build, then the suite again with address and undefined-behaviour
# sanitizers (clang) together with the fuzz targets on their seeds. Both
# trees treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

TW_WERROR=ON bash scripts/build.sh
# The long streamed sound plays for minutes in real time and needs about one
# core; beside the other tests its mixer could starve, so it runs later,
# beside the sanitizer tree's build, which yields the processor to it.
long_stream='^audio\.long_stream$'
ctest --test-dir build --output-on-failure -j "$jobs" -E "$long_stream"

stream_log=$(mktemp)
# Its own process group, so that a failed build stops the recording too.
setsid ctest --test-dir build --output-on-failure -R "$long_stream" >"$stream_log" 2>&1 &
stream_pid=$!
trap 'kill -- -"$stream_pid" 2>/dev/null || true; rm -f "$stream_log"' EXIT
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTW_FUZZ=ON -DTW_WERROR=ON >/dev/null
nice -n 19 cmake --build build-san
stream_status=0
wait "$stream_pid" || stream_status=$?
trap - EXIT
cat "$stream_log"
rm -f "$stream_log"
if [ "$stream_status" -ne 0 ]; then
  echo "audio.long_stream failed (status $stream_status)" >&2
  exit "$stream_status"
fi
# The leak checker's stop-the-world tracer crashes while walking the dynamic
# TLS blocks of libraries loaded at run time; the static TLS and every heap
# root are still scanned without that interception.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs"
