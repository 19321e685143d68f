#!/bin/bash
# Executions per second of fuzz targets, side by side: every fuzz executable of each build
# given runs at the same time, one process each, over a fresh copy of its own build's seed
# corpus, with its tree's dictionary, for the same number of seconds.
#
#   bench/fuzz_rates.sh SECONDS CPUS OUT BUILD [BUILD...] [-- TARGET...]
#
# CPUS is a taskset list (e.g. 0-11); OUT gets one log per run and the table, which is also
# printed. With targets after --, only those run. A build is a fuzz build of README.md's
# "Fuzzing" whose corpus has been written (its fuzz.seeds test).
set -u
if [ $# -lt 4 ]; then
  sed -n '2,11p' "$0" >&2
  exit 2
fi
seconds=$1 cpus=$2 out=$3
shift 3
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do builds+=("$(cd "$1" && pwd)"); shift; done
[ "${1:-}" = "--" ] && shift
only=("$@")
mkdir -p "$out"
out=$(cd "$out" && pwd)

wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local t
  for t in "${only[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

runs=()
for build in "${builds[@]}"; do
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  label=$(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || basename "$build")
  fz=$build/tests/fuzz
  for exe in "$fz"/fuzz_*; do
    name=${exe##*/fuzz_}
    case $name in replay_*) continue ;; esac
    [ -x "$exe" ] && [ -d "$fz/corpus/$name" ] && wanted "$name" || continue
    run=$out/$label-$name
    rm -rf "$run" && mkdir -p "$run/corpus" "$run/new" "$run/artifacts"
    cp -r "$fz/corpus/$name/." "$run/corpus/"
    dict=()
    [ -f "$source_dir/tests/fuzz/dictionaries/$name.dict" ] && dict=("-dict=$source_dir/tests/fuzz/dictionaries/$name.dict")
    (cd "$run" && taskset -c "$cpus" "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$run/artifacts/" new corpus > "$run.log" 2>&1
     echo "exit=$?" >> "$run.log") &
    runs+=("$run")
  done
done
load_start=$(cut -d' ' -f1 /proc/loadavg)
wait
load_end=$(cut -d' ' -f1 /proc/loadavg)

{
  echo "| run | executions | exec/s | cov / ft at the end | exit | findings |"
  echo "|---|---|---|---|---|---|"
  for run in "${runs[@]}"; do
    log=$run.log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    last=$(grep -E "^#[0-9]+" "$log" | tail -1)
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    echo "| ${run##*/} | ${execs:-?} | ${rate:-?} | ${cov:-?} / ${ft:-?} | $(sed -n 's/^exit=//p' "$log") | $(ls "$run/artifacts" | wc -l) |"
  done
  echo
  echo "$seconds s, load average $load_start at the start, $load_end at the end, CPUs $cpus."
} | tee "$out/table.md"
