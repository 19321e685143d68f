#!/usr/bin/env bash
# Chooses the seeds each fuzz target's corpus keeps and writes kept/TARGET.seeds: every
# regression input, and of the other candidates the tests give those that a libFuzzer merge
# (-merge=1 into a directory holding only the regression inputs) needs for the coverage of
# them all. Then compares the coverage of all candidates with that of the kept seeds: the
# edges and features libFuzzer counts, and the listing of covered and uncovered code it
# prints (-print_coverage=1); it ends with status 1, naming the code, when the kept seeds
# cover less. Run to run a location or two may come and go (docs/performance.md, 5.1).
#
# usage: tests/fuzz/seeds/minimise_seeds.sh BUILD_FUZZ [TARGET...]
#   BUILD_FUZZ is the fuzz build (clang, -DVORLEX_FUZZ=ON; see README.md) with the target
#   vorlex_fuzz_all built; without TARGETs every target is minimised.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_FUZZ [TARGET...]" >&2; exit 2; }
fuzz=$(cd "$1" && pwd)/tests/fuzz
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlex-minimise-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$fuzz/vorlex_fuzz_seeds" --all "$work/all" "$source_dir" >/dev/null
if [ $# -eq 0 ]; then
  set -- $(cd "$work/all" && ls *.seeds | sed 's/\.seeds$//')
fi

# An input may run long in a whole flash under the sanitizers; none may hang.
engine_options=(-rss_limit_mb=4096 -timeout=600 "-artifact_prefix=$work/")

# The code a corpus covers, as libFuzzer lists it (-print_coverage=1): each function that any
# of a few runs covers, with the code locations none of them covers, and the functions none
# covers. A few runs, in orders of their own: a target's first input sets up what later
# ones find done, so an edge or two may depend on which input runs first.
coverage_runs=3
coverage_listing() {
  for run in $(seq "$coverage_runs"); do
    echo "RUN $run"
    "$fuzz/fuzz_$1" -runs=0 -seed="$run" -print_coverage=1 "${engine_options[@]}" "$2" 2>&1 | sed -n '/^COVERAGE:/,$p'
  done | awk '
    /^RUN / { run = $2; function_name = ""; next }
    /^COVERED_FUNC:/ { sub(/^COVERED_FUNC: hits: [0-9]+ edges: [0-9]+\//, ""); function_name = $0
                       covered[function_name] = 1; covered_in[run, function_name] = 1; next }
    /^UNCOVERED_FUNC:/ { function_name = ""; sub(/^UNCOVERED_FUNC: hits: [0-9]+ edges: [0-9]+\//, ""); never[$0] = 1; next }
    /^ *UNCOVERED_PC:/ { if (function_name != "") { missed[run, function_name, $2]++; location[function_name, $2] = 1 } }
    END {
      for (f in never) if (!(f in covered)) print "not covered: " f
      for (key in location) {
        split(key, part, SUBSEP)
        fewest = -1
        for (r = 1; r <= '"$coverage_runs"'; ++r)
          if ((r, part[1]) in covered_in) {
            n = missed[r, part[1], part[2]] + 0
            if (fewest < 0 || n < fewest) fewest = n
          }
        if (fewest > 0) print "covered: " part[1] " misses " part[2] " x" fewest
      }
      for (f in covered) print "covered: " f
    }' | sort
}
coverage_counts() {
  "$fuzz/fuzz_$1" -runs=0 "${engine_options[@]}" "$2" 2>&1 | sed -n 's/.*INITED \(cov: [0-9]* ft: [0-9]*\).*/\1/p'
}

# What the first listing covers and the second does not: functions, and code locations a
# function misses more often.
coverage_lost() {
  awk '
    FNR == 1 { ++side }
    / misses .* x[0-9]+$/ { key = $0; sub(/ x[0-9]+$/, "", key); n = $0; sub(/.* x/, "", n)
                            missed[side, key] = n + 0; locations[key] = 1; next }
    /^covered: / { covered[side, substr($0, 10)] = 1; functions[substr($0, 10)] = 1 }
    END {
      for (f in functions) if ((1, f) in covered && !((2, f) in covered)) print "not covered: " f
      for (k in locations) {
        f = substr(k, 10); sub(/ misses .*/, "", f)
        if ((1, f) in covered && missed[2, k] > missed[1, k]) print "covered less often: " k
      }
    }' "$1" "$2" | sort
}

# Compares the coverage of all candidates with that of the kept seeds: the same, or more
# in the kept seeds' runs (where an input's path depends on those run before it), passes.
compare() {
  local target=$1 candidates=$2 kept=$3 counts
  counts="$(ls "$candidates" | wc -l) seeds, $(coverage_counts "$target" "$candidates") -> $(ls "$kept" | wc -l) seeds, $(coverage_counts "$target" "$kept")"
  coverage_listing "$target" "$candidates" >"$work/$target.all-listing"
  coverage_listing "$target" "$kept" >"$work/$target.kept-listing"
  coverage_lost "$work/$target.all-listing" "$work/$target.kept-listing" >"$work/$target.lost"
  if cmp -s "$work/$target.all-listing" "$work/$target.kept-listing"; then
    echo "$target: $counts; the same code covered"
  elif [ ! -s "$work/$target.lost" ]; then
    echo "$target: $counts; the kept seeds' runs covered more, nothing less"
  else
    echo "$target: $counts; covered by the candidates' runs and not by the kept seeds':"
    cat "$work/$target.lost"
    return 1
  fi
}

status=0
for target in "$@"; do
  candidates=$work/all/$target
  kept=$work/kept/$target
  mkdir -p "$kept"
  # The merge keeps what its first directory holds and adds what covers more.
  awk '!/^#/ { for (i = 2; i <= NF; ++i) if ($i == "regression") print $1 }' "$work/all/$target.seeds" |
    while read -r name; do cp "$candidates/$name" "$kept/"; done
  # The inputs taken from installed packages are merged after the others, so that where
  # they are missing the seeds kept still cover what the other candidates do.
  mkdir -p "$work/own/$target" "$work/installed/$target"
  awk '!/^#/ { o = 0; for (i = 2; i <= NF; ++i) if ($i == "optional") o = 1; print $1, o }' "$work/all/$target.seeds" |
    while read -r name optional; do
      if [ "$optional" = 1 ]; then cp "$candidates/$name" "$work/installed/$target/"; else cp "$candidates/$name" "$work/own/$target/"; fi
    done
  for part in own installed; do
    if ! "$fuzz/fuzz_$target" -merge=1 "${engine_options[@]}" "$kept" "$work/$part/$target" >"$work/$target.merge" 2>&1; then
      cat "$work/$target.merge" >&2
      exit 1
    fi
  done
  # The merge names the inputs it adds by the SHA-1 of their contents; of candidates with the
  # same contents the first in name order is kept.
  (cd "$candidates" && sha1sum -- *) | sort -k2 | awk '!seen[$1]++ { print $1, $2 }' >"$work/$target.hashes"
  : >"$work/$target.names"
  for file in "$kept"/*; do
    name=$(basename "$file")
    if [ ! -e "$candidates/$name" ]; then
      name=$(awk -v h="$name" '$1 == h { print $2 }' "$work/$target.hashes")
      [ -n "$name" ] || { echo "$target: the merge kept an input that is no candidate: $file" >&2; exit 1; }
      mv "$file" "$kept/$name"
    fi
    echo "$name" >>"$work/$target.names"
  done
  {
    echo "# The seeds of the fuzz target $target: the candidates that the tests give"
    echo "# (vorlex_fuzz_seeds --all) which a coverage merge kept, and every regression input."
    echo "# Written by tests/fuzz/seeds/minimise_seeds.sh; one seed a line: NAME [CHOOSER] [regression] [optional]."
    awk 'NR == FNR { keep[$1] = 1; next } !/^#/ && keep[$1]' "$work/$target.names" "$work/all/$target.seeds"
  } >"$here/kept/$target.seeds"

  compare "$target" "$candidates" "$kept" || status=1
  if [ -n "$(ls "$work/installed/$target")" ]; then
    # And without them.
    mkdir -p "$work/kept-own/$target"
    for file in "$kept"/*; do
      [ ! -e "$work/own/$target/$(basename "$file")" ] || cp "$file" "$work/kept-own/$target/"
    done
    echo -n "  without the installed packages' inputs: "
    compare "$target" "$work/own/$target" "$work/kept-own/$target" || status=1
  fi
done
exit $status
