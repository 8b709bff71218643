#!/usr/bin/env bash
# Fuzzes the WAV reader for the given number of seconds (default 60) in its
# own clang build directory, build-fuzz: seeds written by the fixture builder,
# plus the corpus that earlier runs left in build-fuzz/corpus. Further
# arguments go to libFuzzer (e.g. -max_len=65536). Any finding (a sanitizer
# report, a leak, a broken promise of the reader, a timeout, running out of
# memory) ends it with a nonzero status and leaves the input that caused it
# as build-fuzz/crash-*, leak-*, timeout-* or oom-*; replay it with
#   build-fuzz/tests/fuzz/wave_file_fuzzer <that file>
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
dir=${KAVRO_FUZZ_BUILD:-build-fuzz}   # another build directory, if set

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKAVRO_FUZZ=ON >/dev/null
cmake --build "$dir"
rm -rf "$dir/seeds"
mkdir -p "$dir/seeds" "$dir/corpus"
"$dir/tests/fuzz/wave_seeds" "$dir/seeds"
"$dir/tests/fuzz/wave_file_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$@" "$dir/corpus" "$dir/seeds"
