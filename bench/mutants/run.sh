#!/usr/bin/env bash
# Mutation run over the safety decisions: each mutant in bench/mutants/cases is one small
# change of the source (a text found exactly once in one file, and what it becomes), standing
# for a decision weakened or dropped. Each is applied in turn to a scratch copy of the tree,
# built in a build directory of its own, incrementally, and the whole test suite is run on
# it: a failing test kills the mutant; a mutant the suite passes survived, and names a
# decision no test holds. The working tree itself is never changed.
#
#   bench/mutants/run.sh [options] [MUTANT...]
#
#   MUTANT          a mutant's name (its file name without .mutant); all of them when none
#   --from FILE     the names in FILE too, one a line ('#' starts a comment)
#   --list          the mutants and what each stands for; nothing is built
#   --check         every mutant's text found exactly once in its file; nothing is built
#   -j, --jobs N    parallel build and test jobs (default 4)
#   --work DIR      the scratch copy, build and logs (default build-mutants/ in the tree)
#   --timeout S     the longest one test may take (default 300 s)
#   --no-baseline   no suite run of the unchanged tree first
#
# Status: 0 every mutant killed (or listed as equivalent); 1 a mutant not listed as
# equivalent survived; 2 a mutant could not be tried (its text is not found exactly once,
# or it did not build), a mutant listed as equivalent was killed, the unchanged tree failed
# its own suite, or the command line was wrong.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
cases="$here/cases"
work="$repo/build-mutants"
jobs=4
test_timeout=300
baseline=1
mode=run
names=()

usage() {
    sed -n '9,18p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while (($#)); do
    case $1 in
    --from)
        (($# >= 2)) || usage
        while IFS= read -r line || [[ -n $line ]]; do
            line=${line%%#*}
            line=${line//[[:space:]]/}
            [[ -n $line ]] && names+=("$line")
        done <"$2" || { echo "run.sh: cannot read $2" >&2; exit 2; }
        shift 2 ;;
    --list) mode=list; shift ;;
    --check) mode=check; shift ;;
    -j | --jobs)
        (($# >= 2)) && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
        jobs=$2; shift 2 ;;
    --work)
        (($# >= 2)) || usage
        work=$(mkdir -p "$2" && cd "$2" && pwd) || exit 2
        shift 2 ;;
    --timeout)
        (($# >= 2)) && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
        test_timeout=$2; shift 2 ;;
    --no-baseline) baseline=0; shift ;;
    -h | --help) usage ;;
    -*) echo "run.sh: unknown option $1" >&2; usage ;;
    *) names+=("$1"); shift ;;
    esac
done

tree="$work/tree"
build="$work/build"
logs="$work/logs"

# ---- the mutant files ----
#
#   what: the decision the mutant weakens, in one line
#   file: the source file, from the top of the tree
#   equivalent: why no test can tell it from the original (only for such a mutant)
#   --- find
#   the text to find, one or more lines (it must occur exactly once in the file)
#   --- replace
#   what it becomes, to the end of the file (nothing: the text is removed)
#
# Lines before "--- find" that begin with '#' are comments. The find and replace texts are
# the lines between the markers joined by line feeds, without a final one, so a text may be
# part of a line.

m_what="" m_file="" m_equivalent="" m_find="" m_replace="" problem=""

# Reads one mutant file into the m_ variables; fails, with what is wrong in problem, when
# the file does not keep the format.
load_mutant() {
    local path=$1 section=header line have_find=0 have_replace=0
    local -a find_lines=() replace_lines=()
    m_what="" m_file="" m_equivalent="" m_find="" m_replace=""
    while IFS= read -r line || [[ -n $line ]]; do
        case $section in
        header)
            case $line in
            "--- find") section=find; have_find=1 ;;
            what:*) m_what=${line#what:}; m_what=${m_what# } ;;
            file:*) m_file=${line#file:}; m_file=${m_file// /} ;;
            equivalent:*) m_equivalent=${line#equivalent:}; m_equivalent=${m_equivalent# } ;;
            "#"* | "") ;;
            *) problem="a line that is no header key: $line"; return 1 ;;
            esac ;;
        find)
            if [[ $line == "--- replace" ]]; then section=replace; have_replace=1
            else find_lines+=("$line"); fi ;;
        replace) replace_lines+=("$line") ;;
        esac
    done <"$path"
    ((have_find && have_replace)) || { problem="no '--- find' and '--- replace' sections"; return 1; }
    [[ -n $m_what ]] || { problem="no 'what:' line"; return 1; }
    [[ -n $m_file ]] || { problem="no 'file:' line"; return 1; }
    ((${#find_lines[@]})) || { problem="an empty find text"; return 1; }
    local IFS=$'\n'
    m_find="${find_lines[*]}"
    m_replace="${replace_lines[*]}"
    [[ $m_find != "$m_replace" ]] || { problem="the replacement is the text itself"; return 1; }
    return 0
}

# The whole of a file as one string, its final line feeds kept.
read_whole() {
    local text
    text=$(cat -- "$1" && printf x) || return 1
    printf '%s' "${text%x}"
}

occurrences() {
    local rest=$1 needle=$2 n=0
    while [[ $rest == *"$needle"* ]]; do
        n=$((n + 1))
        rest=${rest#*"$needle"}
    done
    echo "$n"
}

# Checks a loaded mutant against its file under directory $1; fails, with why in problem,
# when it cannot be applied.
applicable() {
    local root=$1 content n
    [[ -f $root/$m_file ]] || { problem="$m_file does not exist"; return 1; }
    content=$(read_whole "$root/$m_file") || { problem="$m_file cannot be read"; return 1; }
    n=$(occurrences "$content" "$m_find")
    ((n == 1)) || { problem="its text occurs $n times in $m_file, not once"; return 1; }
    return 0
}

all_names() {
    local f
    for f in "$cases"/*.mutant; do
        [[ -e $f ]] && basename "$f" .mutant
    done
}

if ((${#names[@]} == 0)); then
    mapfile -t names < <(all_names)
fi
((${#names[@]})) || { echo "run.sh: no mutants in $cases" >&2; exit 2; }
for name in "${names[@]}"; do
    [[ -f $cases/$name.mutant ]] || { echo "run.sh: no mutant named $name ($cases/$name.mutant)" >&2; exit 2; }
done

if [[ $mode == list ]]; then
    for name in "${names[@]}"; do
        if load_mutant "$cases/$name.mutant"; then
            printf '%-40s %s%s\n' "$name" "$m_what" "${m_equivalent:+ (equivalent: $m_equivalent)}"
        else
            printf '%-40s (malformed: %s)\n' "$name" "$problem"
        fi
    done
    exit 0
fi

if [[ $mode == check ]]; then
    bad=0
    for name in "${names[@]}"; do
        if ! load_mutant "$cases/$name.mutant" || ! applicable "$repo"; then
            echo "mutant $name: $problem"
            bad=1
        fi
    done
    ((bad == 0)) && echo "${#names[@]} mutants, each text found once in its file"
    exit $((bad ? 2 : 0))
fi

# ---- the scratch copy ----

# Copies every file of the tree (tracked, and new ones git does not ignore) that differs
# from the scratch copy, and removes what the tree no longer has. A copied file gets the
# time of the copy, so the build sees it as changed.
sync_tree() {
    local -A listed=()
    local f
    mkdir -p "$tree"
    while IFS= read -r -d '' f; do
        [[ -f $repo/$f ]] || continue  # deleted, not yet committed
        listed["$f"]=1
        if ! cmp -s -- "$repo/$f" "$tree/$f"; then
            mkdir -p -- "$(dirname -- "$tree/$f")"
            rm -f -- "$tree/$f"
            cp -- "$repo/$f" "$tree/$f" || return 1
        fi
    done < <(git -C "$repo" ls-files -z --cached --others --exclude-standard)
    while IFS= read -r -d '' f; do
        f=${f#"$tree"/}
        [[ -n ${listed["$f"]:-} ]] || rm -f -- "$tree/$f"
    done < <(find "$tree" -type f -print0)
}

applied=""  # the file of the tree copy that holds a mutant now

restore() {
    if [[ -n $applied ]]; then
        rm -f -- "$tree/$applied"
        cp -- "$repo/$applied" "$tree/$applied"
        applied=""
    fi
}
trap restore EXIT
trap 'restore; echo; echo "run.sh: interrupted; the scratch copy is as the tree again" >&2; exit 130' INT TERM

apply_mutant() {
    local content
    content=$(read_whole "$tree/$m_file") || return 1
    applied=$m_file
    rm -f -- "$tree/$m_file"
    printf '%s' "${content/"$m_find"/"$m_replace"}" >"$tree/$m_file"
}

configure() {
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DVORLEX_WERROR=ON \
        >"$logs/configure.log" 2>&1
}

build_tree() { cmake --build "$build" -j "$jobs" >"$1" 2>&1; }

# The whole suite but the check of the mutant list itself (the mutant applied is, of course,
# not found in its file). Stops at the first failure: one is enough to kill a mutant.
run_suite() {
    ctest --test-dir "$build" -j "$jobs" --stop-on-failure --timeout "$test_timeout" -E '^mutants\.' \
        >>"$1" 2>&1
}

first_failure() {
    local failed="$build/Testing/Temporary/LastTestsFailed.log"
    if [[ -s $failed ]]; then
        head -n 1 "$failed" | cut -d: -f2-
    else
        echo "(the suite failed; see the log)"
    fi
}

mkdir -p "$logs"
echo "mutation run: ${#names[@]} mutants, scratch copy and build in $work, $jobs jobs"
sync_tree || { echo "run.sh: cannot copy the tree to $tree" >&2; exit 2; }
configure || { echo "run.sh: the scratch copy does not configure; see $logs/configure.log" >&2; exit 2; }

if ((baseline)); then
    echo "baseline: the unchanged tree and its suite"
    if ! build_tree "$logs/baseline.log"; then
        echo "run.sh: the unchanged tree does not build; see $logs/baseline.log" >&2
        exit 2
    fi
    rm -f "$build/Testing/Temporary/LastTestsFailed.log"
    if ! run_suite "$logs/baseline.log"; then
        echo "run.sh: the unchanged tree fails its suite ($(first_failure)); see $logs/baseline.log" >&2
        exit 2
    fi
fi

results=()
killed=0 survived=0 equivalent=0 untried=0 wrong_equivalent=0
for name in "${names[@]}"; do
    log="$logs/$name.log"
    : >"$log"
    detail=""
    if ! load_mutant "$cases/$name.mutant"; then
        result="refused"; detail="malformed: $problem"
    elif ! applicable "$tree"; then
        result="refused"; detail=$problem
    else
        apply_mutant || { echo "run.sh: cannot write $tree/$m_file" >&2; exit 2; }
        printf '%s\n' "mutant $name: $m_what" "in $m_file" >>"$log"
        if ! build_tree "$log.build"; then
            result="did-not-build"; detail="see $log.build"
        else
            rm -f "$build/Testing/Temporary/LastTestsFailed.log"
            if run_suite "$log"; then
                if [[ -n $m_equivalent ]]; then result="survived"; detail="equivalent: $m_equivalent"
                else result="SURVIVED"; fi
            else
                result="killed"; detail="by $(first_failure)"
                [[ -n $m_equivalent ]] && detail="$detail, though listed as equivalent"
            fi
        fi
        restore
    fi
    case $result in
    killed) if [[ -n $m_equivalent ]]; then wrong_equivalent=$((wrong_equivalent + 1)); else killed=$((killed + 1)); fi ;;
    survived) equivalent=$((equivalent + 1)) ;;
    SURVIVED) survived=$((survived + 1)) ;;
    *) untried=$((untried + 1)) ;;
    esac
    line=$(printf '%-40s %-14s %s' "$name" "$result" "$detail")
    echo "$line"
    results+=("$line")
done

{
    echo
    printf '%-40s %-14s %s\n' "mutant" "result" "detail"
    printf '%s\n' "${results[@]}"
    echo
    echo "${#names[@]} mutants: $killed killed, $survived survived, $equivalent equivalent (survived)," \
        "$untried not tried (refused or did not build), $wrong_equivalent killed though listed as equivalent"
} | tee "$work/results.txt"

((survived)) && exit 1
((untried || wrong_equivalent)) && exit 2
exit 0
