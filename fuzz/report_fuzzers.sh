#!/bin/sh
# Prints, per target, the executions, libFuzzer's coverage figures (cov, ft)
# and the findings of the last run of run_fuzzers.sh.
#
#   report_fuzzers.sh <build folder> <target>...
build=$1
shift
status=0
printf '%-18s %12s %8s %8s %9s\n' target executions cov ft findings
for target in "$@"; do
    name=${target#fuzz_}
    log="$build/fuzz-logs/$name.log"
    [ -f "$log" ] || { printf '%-18s %12s\n' "$target" "(no log)"; status=1; continue; }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1)
    cov=$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    findings=$(ls "$build/findings/$name" 2>/dev/null | wc -l)
    printf '%-18s %12s %8s %8s %9s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$findings"
    if [ "$findings" -gt 0 ]; then
        status=1
        ls "$build/findings/$name" | sed 's/^/    /'
        grep -m 3 -E '^==[0-9]+==ERROR|^SUMMARY|vxfuzz:|runtime error' "$log" | sed 's/^/    /'
    fi
done
exit $status
