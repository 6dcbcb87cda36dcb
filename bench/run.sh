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

# The CSV lines of a benchmark program's run.
csv() {
  "$@" --benchmark_format=csv 2>/dev/null
}
# field NAME COLUMN: a column of the first CSV line whose benchmark name starts with NAME.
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
ecc_csv=$(csv "$ecc" --benchmark_filter='BM_EccGen3/256|BM_make_ecc_512/256|BM_LineColumnParity|BM_Bch/13/8/1|BM_Bch/15/16/1|BM_ReedSolomon/10')

get() { field "$1" "$2" <<<"$3"; }
for c in "$std_csv" "$sm_csv" "$skip_csv"; do
  if [ "$(get BM_ error_occurred "$c")" = "true" ]; then
    echo "bench/run.sh: a benchmark failed: $(get BM_ error_message "$c")" >&2
    exit 1
  fi
done
std() { get BM_ProgramVerify "$1" "$std_csv"; }
sm() { get BM_ProgramVerify "$1" "$sm_csv"; }
ecc_mbps() { awk "BEGIN { printf \"%.0f\", $(get "$1" bytes_per_second "$ecc_csv") / 1e6 }"; }
devices=$(std devices_MiB)

echo "Full image (1,024 blocks, 138 MB) programmed and verified in four sockets of this build's device"
f='%-46s %14s %14s   %s\n'
printf "$f" "measure" "standard" "state machine" "target"
printf "$f" "host CPU s, program + verify" "$(printf %.2f "$(std cpu_s)")" "$(printf %.2f "$(sm cpu_s)")" "<= 3"
printf "$f" "image MB/s" "$(printf %.1f "$(std image_MBps)")" "$(printf %.1f "$(sm image_MBps)")" ""
printf "$f" "modelled s (program + verify)" "$(printf %.3f "$(std modelled_s)")" "$(printf %.3f "$(sm modelled_s)")" ""
printf "$f" "device limit s" "$(printf %.3f "$(std limit_s)")" "$(printf %.3f "$(sm limit_s)")" ""
printf "$f" "modelled / limit" "$(printf %.3f "$(std ratio)")" "$(printf %.3f "$(sm ratio)")" "within 10%"
printf "$f" "  program / its limit" "$(printf %.3f "$(std prog_ratio)")" "$(printf %.3f "$(sm prog_ratio)")" ""
printf "$f" "  verify / its limit" "$(printf %.3f "$(std verify_ratio)")" "$(printf %.3f "$(sm verify_ratio)")" ""
printf "$f" "peak memory MiB (four devices: $(printf %.0f "$devices") MiB)" "$(printf %.0f "$(std peak_MiB)")" \
  "$(printf %.0f "$(sm peak_MiB)")" "<= $(awk "BEGIN { printf \"%.0f\", $devices + 64 }")"
printf "$f" "EccGen3 MB/s (512-byte sectors)" "$(ecc_mbps BM_EccGen3/256)" "" ">= 1000"
printf "$f" "make_ecc_512 MB/s (512-byte sectors)" "$(ecc_mbps BM_make_ecc_512/256)" "" ""
printf "$f" "line/column parity engine MB/s" "$(ecc_mbps BM_LineColumnParity)" "" ""
printf "$f" "BCH GF(2^13) t=8 MB/s" "$(ecc_mbps BM_Bch/13/8/1)" "" ""
printf "$f" "BCH GF(2^15) t=16 MB/s" "$(ecc_mbps BM_Bch/15/16/1)" "" ""
printf "$f" "Reed-Solomon GF(2^10) 8 parity MB/s" "$(ecc_mbps BM_ReedSolomon/10)" "" ""
printf "$f" "skip translation ns/block, 20 bad per socket" \
  "$(awk "BEGIN { printf \"%.1f\", 1e9 / $(get BM_SkipTranslate items_per_second "$skip_csv") }")" "" ""
