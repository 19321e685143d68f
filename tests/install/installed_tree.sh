#!/bin/sh
# An installed tree finds its own quendrix.cfg wherever it was installed (and after being
# moved), says so on standard error, and reads it as the one in the current directory would
# be read; a quendrix.cfg in the current directory comes first; the build tree's executable
# has none.
# usage: installed_tree.sh BUILD_DIR BUILD_TREE_VORLEX_SIM EXAMPLE_QUENDRIX_CFG
set -eu
build=$1
built_sim=$2
example_cfg=$3
work=$(mktemp -d /tmp/vorlex-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
sim="$work/moved/bin/vorlex-sim"
installed_cfg="$work/moved/share/vorlex/quendrix.cfg"
[ -f "$installed_cfg" ] || fail "no share/vorlex/quendrix.cfg in the installed tree"
cmp -s "$installed_cfg" "$example_cfg" || fail "the installed quendrix.cfg is not the example"

# The same listing from the installed copy as from a copy in the current directory.
mkdir "$work/empty" "$work/local"
cp "$example_cfg" "$work/local/quendrix.cfg"
status=0
(cd "$work/empty" && "$sim" --no-save -- -i >"$work/installed.out" 2>"$work/installed.err") || status=$?
[ "$status" -eq 0 ] || fail "-i with the installed quendrix.cfg ended with status $status"
(cd "$work/local" && "$built_sim" --no-save -- -i >"$work/local.out" 2>"$work/local.err") || fail "-i with a local quendrix.cfg failed"
grep -q '^adapter bn dn dID' "$work/installed.out" || fail "no adapter table with the installed quendrix.cfg"
cmp -s "$work/installed.out" "$work/local.out" || fail "standard output differs between the installed and the local quendrix.cfg"
printf 'vorlex: no quendrix.cfg in the current directory; using the installed %s\n' "$installed_cfg" >"$work/want.err"
cmp -s "$work/installed.err" "$work/want.err" || fail "standard error was: $(cat "$work/installed.err")"

# One in the current directory is read first, without a word.
(cd "$work/local" && "$sim" --no-save -- -i >"$work/first.out" 2>"$work/first.err") || fail "-i of the installed tree with a local quendrix.cfg failed"
[ ! -s "$work/first.err" ] || fail "a local quendrix.cfg still gave: $(cat "$work/first.err")"

# The build tree's executable has no installed copy: it behaves as before.
status=0
(cd "$work/empty" && "$built_sim" --no-save -- -i >"$work/build.out" 2>"$work/build.err") || status=$?
[ "$status" -eq 1 ] || fail "the build tree's executable without quendrix.cfg ended with status $status"
tail -n 1 "$work/build.out" | grep -qx 'Error opening quendrix.cfg' || fail "no \"Error opening quendrix.cfg\" from the build tree"
echo "installed tree: ok"
