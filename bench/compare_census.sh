#!/usr/bin/env bash
# usage: bench/compare_census.sh COMMIT...
#        bench/compare_census.sh --base REVISION
#
# Shows that the given commits change no bus access: builds the census tool from the tree as
# it is (build-rel) and from a copy of HEAD with those commits' changes taken back out,
# runs every end-to-end case and every flash job through both, and compares the two census
# files line by line (exit status, access count and digest of every access, the machine's
# count, virtual duration, trace and output hashes). With --base, both builds run the
# end-to-end cases of that revision: the tree reads the case layouts of earlier revisions,
# but an earlier build cannot read cases laid out as they are today.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 COMMIT... | --base REVISION" >&2; exit 2; }
jobs=${CENSUS_JOBS:-$(nproc 2>/dev/null || echo 2)}
cases=tests/e2e/cases
before=$(mktemp -d /tmp/vorlex-census-before-XXXXXX)
if [ "$1" = "--base" ]; then
  # The "before" tree is the given revision as it stands (for example the branch a change
  # was made on): no reverse patches, which fail once later commits touched the same lines.
  [ $# -eq 2 ] || { echo "usage: $0 --base REVISION" >&2; exit 2; }
  git archive "$2" | tar -x -C "$before/"
  cases="$before/tests/e2e/cases"
else
  git archive HEAD | tar -x -C "$before/"
  # Newest first, so that each reverse patch meets the tree it was made against.
  for commit in $(git rev-list --no-walk --topo-order "$@"); do
    git diff "$commit^" "$commit" | patch -R -p1 -d "$before" >/dev/null
  done
fi
cmake -S "$before" -B "$before/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$before/build" -j "$jobs" --target vorlex_access_census >/dev/null 2>&1
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel -j "$jobs" --target vorlex_access_census >/dev/null 2>&1
"$before/build/bench/vorlex_access_census" --flash-jobs "$cases"/* > "$before/census-before.txt"
build-rel/bench/vorlex_access_census --flash-jobs "$cases"/* > "$before/census-after.txt"
if diff "$before/census-before.txt" "$before/census-after.txt"; then
  echo "identical: $(wc -l < "$before/census-after.txt") runs"
  rm -rf "$before"
else
  echo "the census differs (kept in $before)" >&2
  exit 1
fi
