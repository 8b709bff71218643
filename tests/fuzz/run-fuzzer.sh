#!/usr/bin/env bash
# Fuzzes for the given number of seconds (default 60) each, one after the
# other, the WAV reader (wave_file_fuzzer) and the conversion of one file
# through reader, scaling, LAME and the MP3 file (conversion_fuzzer), in their
# own clang build directory, build-fuzz. Each starts from seeds written by the
# fixture builder plus the corpus that its earlier runs left, in
# build-fuzz/corpus and build-fuzz/corpus-conversion. Further arguments go to
# both fuzzers (e.g. -max_len=65536). Any finding (a sanitizer report, a
# leak, a broken promise, a timeout, running out of memory) ends it with a
# nonzero status and leaves the input that caused it as build-fuzz/crash-*,
# leak-*, timeout-* or oom-* for the reader, build-fuzz/conversion-crash-* and
# so on for the conversion; replay it with
#   build-fuzz/tests/fuzz/wave_file_fuzzer <that file>
#   build-fuzz/tests/fuzz/conversion_fuzzer <that file>
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
dir=${KAVRO_FUZZ_BUILD:-build-fuzz}   # another build directory, if set

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKAVRO_FUZZ=ON >/dev/null
cmake --build "$dir"
rm -rf "$dir/seeds" "$dir/seeds-conversion"
mkdir -p "$dir/seeds" "$dir/corpus" "$dir/seeds-conversion" "$dir/corpus-conversion"
"$dir/tests/fuzz/wave_seeds" "$dir/seeds"
"$dir/tests/fuzz/wave_seeds" --settings-byte "$dir/seeds-conversion"

echo "== The WAV reader"
"$dir/tests/fuzz/wave_file_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$@" "$dir/corpus" "$dir/seeds"
echo "== The conversion of one file"
# Inputs up to 16 KiB: several blocks of frames at the small sample sizes,
# and still many conversions a second.
"$dir/tests/fuzz/conversion_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$dir/conversion-" "$@" "$dir/corpus-conversion" "$dir/seeds-conversion"
