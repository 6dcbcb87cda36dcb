#!/usr/bin/env bash
# Builds the benchmarks and prints one table: program + verify of a full image on four sockets of
# this build's device (standard and state-machine path) with the timing model checked against the
# device limit, the memory floor, the scaling to a larger device, the code engines beside their
# references and the skip translation. Exits 3 when a modelled time falls below its limit. Each
# job benchmark runs in a process of its own, so its peak memory is its own.
#
#   bash bench/run.sh [BUILD_DIR]     (default: the default preset's build/default; JOBS=4 builds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ "$build" = build/default ]; then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "${JOBS:-4}" --target bench_job bench_ecc >/dev/null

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
std_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_Standard/0/0')
sm_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_StateMachine/0/0')
std16_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_Standard/16/0')
sm16_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_StateMachine/16/0')
std8k_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_Standard/1024/8192')
sm8k_csv=$(csv "$job" --benchmark_filter='BM_ProgramVerify_StateMachine/1024/8192')
floor_csv=$(csv "$job" --benchmark_filter='BM_MemoryFloor')
skip_csv=$(csv "$job" --benchmark_filter='BM_SkipTranslate')
ecc_csv=$(csv "$ecc")

get() { field "$1" "$2" <<<"$3"; }
# Ends the script when a benchmark of the CSV lines failed.
passed_or_exit() {
  if [ "$(get BM_ error_occurred "$1")" = "true" ]; then
    echo "bench/run.sh: a benchmark failed: $(get BM_ error_message "$1")" >&2
    exit 1
  fi
}
for c in "$std_csv" "$sm_csv" "$std16_csv" "$sm16_csv" "$std8k_csv" "$sm8k_csv" "$floor_csv" "$skip_csv" \
  "$ecc_csv"; do
  passed_or_exit "$c"
done
std() { get BM_ProgramVerify "$1" "$std_csv"; }
sm() { get BM_ProgramVerify "$1" "$sm_csv"; }
num() { printf "%.${2}f" "$1"; }
calc() { awk "BEGIN { printf \"%.${2}f\", $1 }"; }
ecc_gbps() { calc "$(get "$1" bytes_per_second "$ecc_csv") / 1e9" 2; }
ecc_mbps() { calc "$(get "$1" bytes_per_second "$ecc_csv") / 1e6" 0; }
# ecc_vs A B: throughput of A over that of B.
ecc_vs() { calc "$(get "$1" bytes_per_second "$ecc_csv") / $(get "$2" bytes_per_second "$ecc_csv")" 2; }
floor=$(get BM_MemoryFloor cpu_s "$floor_csv")

f='%-54s %14s %14s   %s\n'
echo "Full image (1,024 blocks, 138 MB) programmed and verified in four sockets of this build's device"
printf "$f" "measure" "standard" "state machine" "target"
printf "$f" "host CPU s, program + verify" "$(num "$(std cpu_s)" 2)" "$(num "$(sm cpu_s)" 2)" "<= 1.5 / <= 1.0"
printf "$f" "  floor: memcpy + compare of the four devices' data s" "$(num "$floor" 3)" "$(num "$floor" 3)" ""
printf "$f" "  host CPU / floor" "$(calc "$(std cpu_s) / $floor" 1)" "$(calc "$(sm cpu_s) / $floor" 1)" ""
printf "$f" "image MB/s" "$(num "$(std image_MBps)" 1)" "$(num "$(sm image_MBps)" 1)" ""
printf "$f" "peak memory MiB (written: $(num "$(std written_MiB)" 0) MiB)" "$(num "$(std peak_MiB)" 0)" \
  "$(num "$(sm peak_MiB)" 0)" "<= written + 64"

# The timing model against the limit counted from what the devices received.
bad=0
model() { # LABEL STD_CSV SM_CSV
  local s=$2 m=$3 op
  for op in prog verify; do
    printf "$f" "$1, $op: modelled s" "$(num "$(get BM_ "${op}_s" "$s")" 3)" "$(num "$(get BM_ "${op}_s" "$m")" 3)" ""
    printf "$f" "$1, $op: device limit s" "$(num "$(get BM_ "${op}_limit_s" "$s")" 3)" \
      "$(num "$(get BM_ "${op}_limit_s" "$m")" 3)" ""
    printf "$f" "$1, $op: modelled / limit" "$(num "$(get BM_ "${op}_ratio" "$s")" 4)" \
      "$(num "$(get BM_ "${op}_ratio" "$m")" 4)" ">= 1"
  done
  for c in "$s" "$m"; do
    if [ "$(get BM_ model_ok "$c")" != "1" ]; then bad=1; fi
  done
}
model "full image" "$std_csv" "$sm_csv"
model "16 blocks" "$std16_csv" "$sm16_csv"
model "8,192-block device" "$std8k_csv" "$sm8k_csv"

# Scaling: 1,024 blocks of a device of 8,192 blocks against the build's device. A job's CPU time
# varies by several percent from one process to the next on a loaded machine, more than the
# difference measured here, so the two jobs of each path run alternately SCALING_RUNS times (the
# runs above are the first) and each job's least CPU per page counts; the range of the ratios of
# the single pairs is printed beside it.
per_page() { get BM_ProgramVerify cpu_us_per_page "$1"; }
runs=${SCALING_RUNS:-3}
declare -A pp_list=(
  [std]="$(per_page "$std_csv")" [std8k]="$(per_page "$std8k_csv")"
  [sm]="$(per_page "$sm_csv")" [sm8k]="$(per_page "$sm8k_csv")"
)
for ((r = 1; r < runs; r++)); do
  for path in Standard StateMachine; do
    key=std
    [ "$path" = StateMachine ] && key=sm
    for dev in 0/0 1024/8192; do
      c=$(csv "$job" --benchmark_filter="BM_ProgramVerify_$path/$dev/")
      passed_or_exit "$c"
      k=$key
      [ "$dev" = 1024/8192 ] && k=${key}8k
      pp_list[$k]="${pp_list[$k]} $(per_page "$c")"
    done
  done
done
least() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -n 1; }
# pair_range A B: the least and greatest ratio of the i-th values of the two lists.
pair_range() {
  paste <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) |
    awk 'NR == 1 || $1 / $2 < lo { lo = $1 / $2 } NR == 1 || $1 / $2 > hi { hi = $1 / $2 }
         END { printf "%.3f to %.3f", lo, hi }'
}
printf "$f" "8,192-block device: host CPU us per page (least of $runs)" "$(num "$(least "${pp_list[std8k]}")" 2)" \
  "$(num "$(least "${pp_list[sm8k]}")" 2)" ""
printf "$f" "  per page / build's device (least of $runs each)" \
  "$(calc "$(least "${pp_list[std8k]}") / $(least "${pp_list[std]}")" 3)" \
  "$(calc "$(least "${pp_list[sm8k]}") / $(least "${pp_list[sm]}")" 3)" "<= 1.05"
printf "$f" "  the single pairs' ratios" "$(pair_range "${pp_list[std8k]}" "${pp_list[std]}")" \
  "$(pair_range "${pp_list[sm8k]}" "${pp_list[sm]}")" ""
printf "$f" "  peak memory MiB (written: $(num "$(get BM_ written_MiB "$std8k_csv")" 0) MiB)" \
  "$(num "$(get BM_ peak_MiB "$std8k_csv")" 0)" "$(num "$(get BM_ peak_MiB "$sm8k_csv")" 0)" \
  "as the build's device"

echo
echo "Code engines over 512-byte sectors"
g='%-54s %14s %14s   %s\n'
printf "$g" "measure" "GB/s" "vs reference" "target"
printf "$g" "EccGen3" "$(ecc_gbps BM_EccGen3/256)" "$(ecc_vs BM_EccGen3/256 BM_HammingReference)" ">= 8 GB/s"
printf "$g" "make_ecc_512" "$(ecc_gbps BM_make_ecc_512/256)" "$(ecc_vs BM_make_ecc_512/256 BM_HammingReference)" \
  ">= 8 GB/s"
printf "$g" "EccGen_S" "$(ecc_gbps BM_EccGen_S)" "$(ecc_vs BM_EccGen_S BM_HammingReference)" ">= 8 GB/s"
printf "$g" "  reference: Hamming, a 32-bit word a step" "$(ecc_gbps BM_HammingReference)" "" ""
for crc in Crc32IsoHdlc Crc32Bzip2 Crc32Mpeg2 Crc32HccEffs; do
  printf "$g" "ecc::Crc $crc" "$(ecc_gbps "BM_Crc/$crc")" "$(ecc_vs "BM_Crc/$crc" BM_ZlibCrc32)" ">= 1.0x zlib"
done
printf "$g" "  reference: zlib crc32" "$(ecc_gbps BM_ZlibCrc32)" "" ""
for crc in Crc16IbmSdlc Crc16Arc Crc8Smbus; do
  printf "$g" "ecc::Crc $crc" "$(ecc_gbps "BM_Crc/$crc")" "$(ecc_vs "BM_Crc/$crc" BM_CrcByteTable)" \
    ">= 1.0x byte table"
done
printf "$g" "  reference: a byte-table CRC" "$(ecc_gbps BM_CrcByteTable)" "" ""
printf "$g" "BCH GF(2^13) t=8 MB/s" "$(ecc_mbps BM_Bch/13/8/1)" "" ">= 400 MB/s"
printf "$g" "BCH GF(2^13) t=4 MB/s" "$(ecc_mbps BM_Bch/13/4/1)" "" ">= 400 MB/s"
printf "$g" "BCH GF(2^15) t=16 MB/s" "$(ecc_mbps BM_Bch/15/16/1)" "" ">= 400 MB/s"
printf "$g" "Reed-Solomon GF(2^9) 8 parity MB/s" "$(ecc_mbps BM_ReedSolomon/9)" \
  "$(ecc_vs BM_ReedSolomon/9 BM_LibfecRs/9)" ">= 1.0x libfec"
printf "$g" "Reed-Solomon GF(2^10) 8 parity MB/s" "$(ecc_mbps BM_ReedSolomon/10)" \
  "$(ecc_vs BM_ReedSolomon/10 BM_LibfecRs/10)" ">= 1.0x libfec"
printf "$g" "  reference: libfec encode_rs_int GF(2^10) MB/s" "$(ecc_mbps BM_LibfecRs/10)" "" ""
echo
printf "$f" "skip translation ns/block, 20 bad per socket" \
  "$(awk "BEGIN { printf \"%.1f\", 1e9 / $(get BM_SkipTranslate items_per_second "$skip_csv") }")" "" ""

if [ "$bad" != 0 ]; then
  echo "bench/run.sh: TIMING MODEL ERROR: a modelled time is below the device limit (see the ratios above)" >&2
  exit 3
fi
