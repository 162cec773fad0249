#!/usr/bin/env bash
# CI's format stage (scripts/format-check) in a copy of the tree without .git: it fails on a
# planted misformatted file and names it, passes on formatted sources only, and fails when it has
# nothing to check or, in a clone, when git is missing. Usage: format_check_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
expect() {  # expect pass|fail WHAT DIR [PATH]
    local want=$1 what=$2 dir=$3 status=0
    PATH=${4:-$PATH} "$dir/scripts/format-check" >"$tmp/out" 2>&1 || status=$?
    if { [ "$want" = pass ] && [ "$status" -eq 0 ]; } || { [ "$want" = fail ] && [ "$status" -ne 0 ]; }; then
        echo "ok: $what"
    else
        echo "FAILED: $what (exit $status):"
        sed 's/^/  /' "$tmp/out"
        failed=1
    fi
}

copy=$tmp/copy
mkdir -p "$copy/scripts" "$copy/config" "$copy/build/gen"
cp "$src/scripts/format-check" "$copy/scripts/"
cp "$src/.clang-format" "$copy/"
expect fail "no source to check" "$copy"

cp "$src/config/"*.h "$copy/config/"
printf 'int  broken( ){return 0 ;}\n' >"$copy/build/gen/generated.cpp"
expect pass "formatted sources (build folders left out)" "$copy"

printf 'int  planted( ){return 0 ;}\n' >"$copy/config/planted.cpp"
expect fail "a planted misformatted file" "$copy"
grep -q 'config/planted.cpp' "$tmp/out" || { echo "FAILED: the planted file is not named"; failed=1; }

# A clone (a .git) on a machine without git: the tracked files cannot be listed.
rm "$copy/config/planted.cpp"
mkdir "$copy/.git"
mkdir "$tmp/bin"
for tool in bash env dirname clang-format find mktemp rm sed sort cat; do
    ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
expect fail "a clone without git installed" "$copy" "$tmp/bin"
grep -q 'git is missing' "$tmp/out" || { echo "FAILED: no word about the missing git"; failed=1; }
exit "$failed"
