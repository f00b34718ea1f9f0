#!/usr/bin/env bash
# Runs one fuzz target (built by scripts/sanitize.sh, in build-asan/ or
# $BUILD_DIR) on a copy of its committed corpus with the options it needs, and
# prints what was measured: inputs a second once the corpus is read, edges
# when the corpus was read and at the end, and the corpus sizes.
#
#   bash fuzz/run.sh feed 600            ten minutes of the feed target
#   bash fuzz/run.sh bridge 1800 merge   half an hour, then what it found is
#                                        merged (minimized) into fuzz/corpus/bridge
#   BUILD_DIR=build-fuzz bash fuzz/run.sh feed 3600
#                                        on a build without the sanitizers
#                                        (-DLAPVANE_FUZZ_SANITIZE=OFF): two to
#                                        three times as many inputs a second; the
#                                        sanitized corpus replay checks its finds
#
# It uses the cores in $FUZZ_CPUS (default 6,7: the machine is shared) with one
# job for each; a crash leaves its input in the work folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
TARGET=${1:?target: json snapshot feed feed_disk ini bridge bridge_replay fuel_csv track_ini}
SECONDS_TO_RUN=${2:-600}
MERGE=${3:-}
CPUS=${FUZZ_CPUS:-6,7}
BIN=$PWD/$BUILD_DIR/fuzz/${TARGET}_fuzz
[ -x "$BIN" ] || { echo "no $BIN: build it with scripts/sanitize.sh (BUILD_DIR=$BUILD_DIR)" >&2; exit 2; }

corpus=${TARGET%_disk}
dict=$corpus
[ "$TARGET" = bridge_replay ] && dict=bridge
[ "$TARGET" = track_ini ] && dict=ini
args=()
fuzz_args=()
[ -f "fuzz/$dict.dict" ] && args+=("-dict=$PWD/fuzz/$dict.dict")
case $TARGET in
  feed*|bridge*|track_ini|fuel_csv)
    # The model carries over from input to input (see each target's source), so the
    # check for leaks after an input would find what it keeps and scan the
    # whole heap (two thirds of track_ini's time); the check at the end stays.
    args+=(-detect_leaks=0) ;;
esac
case $TARGET in
  bridge*)
    # Not the default scheduler: by edges alone, ten minutes of the bridge
    # target reached fewer edges with it (the feed target ran faster with it
    # and reached as many; counting hit counts, its bookkeeping of either
    # target's features took five times as long as running an input).
    args+=(-entropic=0) ;;
esac
case $TARGET in
  feed*|bridge*)
    # Edges, not hit counts, as the merge below: an input's hit counts follow
    # from the inputs before it, so counting them kept inputs that differed
    # only in counts (twice as many), and keeping them took half the feed
    # target's time; ten minutes by edges reached more edges.
    fuzz_args+=(-use_counters=0)
    # Inputs of a few records: the model carries a session over from input to
    # input, so longer ones add little coverage, and an input's time grows
    # with its length (the seeds' longest would let them grow to 22 KB, at a
    # fifth of the speed). The merge below reads every input whole.
    fuzz_args+=(-max_len=1024) ;;
esac
jobs=$(tr ',' '\n' <<<"$CPUS" | wc -l)
# Undefined behaviour stops the job with its input saved, as a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

work=$(mktemp -d "${TMPDIR:-/tmp}/lapvane-fuzz-$TARGET-XXXXXX")
mkdir "$work/corpus"
cp fuzz/corpus/"$corpus"/* "$work/corpus/"
before_files=$(ls "$work/corpus" | wc -l)
before_kb=$(du -sk "fuzz/corpus/$corpus" | cut -f1)

# Each job's log lines stamped with the seconds since the start.
stamp() { perl -MTime::HiRes=time -ne 'BEGIN{$|=1; $s=time} printf "%.3f %s", time-$s, $_'; }
pids=()
for j in $(seq 1 "$jobs"); do
  cpu=$(cut -d, -f"$j" <<<"$CPUS")
  (cd "$work" && taskset -c "$cpu" "$BIN" "${args[@]}" ${fuzz_args[@]+"${fuzz_args[@]}"} -max_total_time="$SECONDS_TO_RUN" \
     -print_final_stats=1 -seed="$j" corpus 2>&1 | stamp >"job$j.log") &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

for j in $(seq 1 "$jobs"); do
  perl -ne '
    if (/^(\S+) #(\d+)\s+INITED.*cov: (\d+)/) { ($t0, $n0, $c0) = ($1, $2, $3) }
    if (/^(\S+) #(\d+)\s+\S+\s+cov: (\d+)/) { ($t1, $n1, $c1) = ($1, $2, $3) }
    END {
      printf "job %s: corpus read in %.0f s, %d inputs/s after, edges %d at the start, %d at the end\n",
        $ARGV, $t0, ($t1 > $t0 ? ($n1 - $n0) / ($t1 - $t0) : 0), $c0, $c1;
    }' "$work/job$j.log"
done
if grep -l "ERROR\|==ABORTING\|deadly signal\|runtime error" "$work"/job*.log >/dev/null 2>&1; then
  echo "a job failed: see $work (crash-*, timeout-*, leak-* and job*.log)" >&2
  status=1
fi
echo "corpus: $before_files files ($before_kb KB) committed, $(ls "$work/corpus" | wc -l) after the run"
if [ "$MERGE" = merge ] && [ $status -eq 0 ]; then
  # What is committed stays, named seeds under their names (tests build
  # sessions from them); the merge adds only the finds that reach edges it
  # does not. The feed and bridge models carry over from input to input, so
  # an input's edges depend on those before it: minimizing the whole corpus
  # afresh lost edges the replay had reached. Edges, not hit counts: merging
  # by counters kept three times the files and made CI's replay too slow.
  mkdir "$work/merged"
  cp fuzz/corpus/"$corpus"/* "$work/merged/"
  taskset -c "$(cut -d, -f1 <<<"$CPUS")" "$BIN" "${args[@]}" -use_counters=0 -merge=1 "$work/merged" "$work/corpus" \
    >"$work/merge.log" 2>&1
  rm -f fuzz/corpus/"$corpus"/*
  cp "$work/merged"/* "fuzz/corpus/$corpus/"
  echo "merged: $(ls "fuzz/corpus/$corpus" | wc -l) files ($(du -sk "fuzz/corpus/$corpus" | cut -f1) KB), $(grep -o 'cov: [0-9]*' "$work/merge.log" | tail -1)"
fi
echo "work folder: $work"
exit $status
