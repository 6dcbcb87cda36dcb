#!/usr/bin/env bash
# Builds the benchmarks and prints one table: program + verify of a full image on four sockets of
# this build's device (standard and state-machine path), the spare-area ECC generators and the
# skip translation. Each job benchmark runs in a process of its own, so its peak memory is its own.
#
#   bash bench/run.sh [BUILD_DIR]     (default: the default preset's build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ "$build" = build/default ]; then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target bench_job bench_ecc >/dev/null

# field NAME COLUMN: a column of a benchmark's CSV line, by the header's name.
csv() {
  "$@" --benchmark_format=csv 2>/dev/null
}
field() {
  awk -F, -v name="$1" -v col="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); idx[h] = i } next }
    { n = $1; gsub(/"/, "", n); if (index(n, name) == 1) { print $(idx[col]); exit } }'
}

job=$build/bench/bench_job
ecc=$build/bench/bench_ecc
std_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_Standard')
sm_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_StateMachine')
skip_csv=$(csv "$job" --benchmark_filter='BM_SkipTranslate')
ecc_csv=$(csv "$ecc" --benchmark_filter='BM_EccGen3/256|BM_make_ecc_512/256')

row() {  # path csv
  local c=$2
  printf '%-34s %8.2f %9.1f %10.3f %10.3f %7.3f %9.0f %9.0f\n' "$1" \
    "$(field BM_ProgramVerify cpu_s <<<"$c")" "$(field BM_ProgramVerify image_MBps <<<"$c")" \
    "$(field BM_ProgramVerify modelled_s <<<"$c")" "$(field BM_ProgramVerify limit_s <<<"$c")" \
    "$(field BM_ProgramVerify ratio <<<"$c")" "$(field BM_ProgramVerify peak_MiB <<<"$c")" \
    "$(field BM_ProgramVerify devices_MiB <<<"$c")"
}

echo "Program + verify of the full image (1,024 blocks, 138 MB), four sockets, this build's device"
printf '%-34s %8s %9s %10s %10s %7s %9s %9s\n' "path" "CPU s" "image MB/s" "modelled s" "limit s" "ratio" \
  "peak MiB" "dev. MiB"
row "standard FPGA (plain bus)" "$std_csv"
row "state-machine FPGA 0xF116" "$sm_csv"
echo
printf '%-34s %12s\n' "other" "result"
printf '%-34s %9.0f MB/s\n' "EccGen3, 512-byte sectors" \
  "$(awk "BEGIN { print $(field BM_EccGen3/256 bytes_per_second <<<"$ecc_csv") / 1e6 }")"
printf '%-34s %9.0f MB/s\n' "make_ecc_512, 512-byte sectors" \
  "$(awk "BEGIN { print $(field BM_make_ecc_512/256 bytes_per_second <<<"$ecc_csv") / 1e6 }")"
printf '%-34s %9.1f ns/block\n' "skip translation, 20 bad per socket" \
  "$(awk "BEGIN { print 1e9 / $(field BM_SkipTranslate items_per_second <<<"$skip_csv") }")"
echo
echo "Targets: CPU <= 3 s, ratio within 10% of the limit, EccGen3 >= 1000 MB/s, peak <= devices + 64 MiB."
