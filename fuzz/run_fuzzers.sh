#!/bin/sh
# Runs the fuzz targets side by side, at most FUZZ_JOBS at once, each for
# the given number of seconds, and prints executions, coverage and findings.
#
#   run_fuzzers.sh <build folder> <seconds> <target>...
#
# Corpora live in fuzz/corpus-<target> (not committed); the seeds are written
# there first. Findings (crash-, leak-, timeout-, oom- files) go to
# <build folder>/findings/<target>/, logs to <build folder>/fuzz-logs/.
# FUZZ_FORK=1 runs each target in libFuzzer's fork mode, which goes on after
# a finding (for long runs while known faults remain).
set -e
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-5}
corpus_source=${FUZZ_CORPUS:-$here/../../shared/corpus}
mkdir -p "$build/fuzz-logs"

"$build/bin/fuzz_seeds" "$here" "$corpus_source" >/dev/null

run_one() {
    name=${1#fuzz_}
    rm -rf "$build/findings/$name"
    mkdir -p "$here/corpus-$name" "$build/findings/$name"
    fork=""
    [ "${FUZZ_FORK:-0}" = 1 ] && fork="-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
    "$build/bin/$1" $fork -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/findings/$name/" \
        "$here/corpus-$name" >"$build/fuzz-logs/$name.log" 2>&1 || true
}

# Start the targets in groups of $jobs.
while [ $# -gt 0 ]; do
    group=0
    while [ $# -gt 0 ] && [ $group -lt "$jobs" ]; do
        run_one "$1" &
        shift
        group=$((group + 1))
    done
    wait
done
