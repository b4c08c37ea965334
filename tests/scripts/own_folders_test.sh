#!/bin/sh
# Every script and tool that is given a folder (an output folder, a build folder, a demo root) and
# given one of the user's — a folder of its own files, the checkout ".", its parent "..", the home —
# refuses it by name and removes nothing of it. The scripts run from a copy of scripts/ in a
# checkout of their own, so that "." and ".." are folders of this test.
#   own_folders_test.sh SOURCE_DIR MAKE_DEMO
set -u
source_dir=$1
make_demo=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/own-folders.XXXXXX") || { echo "FAIL: no temporary folder in ${TMPDIR:-/tmp}"; exit 1; }
trap 'rm -rf "$work"' EXIT
clone=$work/parent/clone
mkdir -p "$clone/.git" "$clone/src" "$work/home/Documents" "$work/user/sub"
cp -R "$source_dir/scripts" "$clone/scripts"
echo "ref: refs/heads/main" >"$clone/.git/HEAD"
echo "uncommitted work" >"$clone/src/work.cpp"
echo "beside the clone" >"$work/parent/notes.txt"
echo "a letter" >"$work/home/Documents/letter.txt"
echo "own" >"$work/user/report.xlsx"
echo "own" >"$work/user/sub/.hidden"
# print-demo meets its programs before it clears: stand-ins that do nothing, so that what it would
# do to the folder shows here without LibreOffice or a build.
mkdir "$work/stubs"
for p in soffice pdftoppm cmake; do printf '#!/bin/sh\nexit 0\n' >"$work/stubs/$p"; chmod +x "$work/stubs/$p"; done
HOME=$work/home
export HOME

# What was there, each file with its checksum (one cksum for them all); the demo roots the runs
# write (root-new, program-new) are left out: they are new, and a whole root is thousands of files.
snapshot() { (cd "$work" && find . \( -path ./root-new -o -path ./program-new \) -prune -o \
  -type f -exec cksum {} + -o -print | LC_ALL=C sort); }
status=0
# check LABEL COMMAND...: the command must fail, say why by name, and leave everything as it was.
# kept LABEL COMMAND...: the command may write beside what is there, but removes and changes nothing.
refused() {
  label=$1
  shift
  out=$(cd "$clone" && "$@" 2>&1) && { echo "FAIL: $label: accepted"; status=1; }
  case "$out" in *"$label_name"*) ;; *) echo "FAIL: $label: no reason naming the folder: $out"; status=1 ;; esac
}
kept() {
  label=$1
  shift
  before=$(snapshot)
  (cd "$clone" && "$@" >/dev/null 2>&1)
  after=$(snapshot)
  gone=$(printf '%s\n' "$before" | grep -vxF -e "$after" || true)
  if [ -n "$gone" ]; then
    echo "FAIL: $label: removed or changed:"
    echo "$gone"
    status=1
  fi
}
check() {
  before=$(snapshot)
  refused "$@"
  after=$(snapshot)
  gone=$(printf '%s\n' "$before" | grep -vxF -e "$after" || true)
  if [ -n "$gone" ]; then
    echo "FAIL: $1: removed or changed:"
    echo "$gone"
    status=1
  fi
}

for given in "$work/user" . .. "$HOME"; do
  case "$given" in .) label_name=$clone ;; ..) label_name=$work/parent ;; *) label_name=$given ;; esac
  check "print-demo $given" env PATH="$work/stubs:$PATH" scripts/print-demo "$given"
  case "$given" in .) label_name=. ;; ..) label_name=.. ;; esac
  check "coverage $given" env COVERAGE_BUILD_DIR="$given" scripts/coverage
  check "test $given" env BUILD_DIR="$given" scripts/test
  check "sanitize $given" env SANITIZE_BUILD_DIR="$given" scripts/sanitize
  check "users-build $given" env USERS_BUILD_DIR="$given" scripts/users-build
  check "fuzz $given" env FUZZ_BUILD_DIR="$given" scripts/fuzz table 1
  check "run $given" env BUILD_DIR="$given" scripts/run
  check "missing-tmpdir $given" env MISSING_TMPDIR_BUILD_DIR="$given" scripts/missing-tmpdir
  case "$given" in .) label_name=$clone ;; ..) label_name=$work/parent ;; esac
  check "make_demo root $given" "$make_demo" "$source_dir/demo" "$given" "$work/program-new"
  # The program folder takes the root's PUTI.DBF and nothing else; nothing there is cleared.
  kept "make_demo program $given" "$make_demo" "$source_dir/demo" "$work/root-new" "$given"
  rm -f "$work/user/PUTI.DBF" "$clone/PUTI.DBF" "$work/parent/PUTI.DBF" "$HOME/PUTI.DBF"
  rm -rf "$work/root-new" "$work/program-new"
done

# A build's own output folder that holds a file of the user's and no mark: refused as well.
mkdir -p "$work/build/Testing/missing-tmpdir"
: >"$work/build/CTestTestfile.cmake"
echo "mine" >"$work/build/Testing/missing-tmpdir/notes.txt"
label_name=$work/build/Testing/missing-tmpdir
check "missing-tmpdir output" env MISSING_TMPDIR_BUILD_DIR="$work/build" scripts/missing-tmpdir

# The helper's own cases: a new folder is made and marked, an empty one taken, a marked one taken
# again (a user's file in it stays, as print-demo clears only books/, pdf/ and png/), an earlier
# version's output holding only the names it writes taken, a link refused.
. "$source_dir/scripts/lib/own-folder.sh"
own_folder t "$work/new/out" .mark && [ -f "$work/new/out/.mark" ] || { echo "FAIL: a new folder not made and marked"; status=1; }
mkdir "$work/empty"
own_folder t "$work/empty" .mark && [ -f "$work/empty/.mark" ] || { echo "FAIL: an empty folder not taken"; status=1; }
echo "mine" >"$work/empty/mine.txt"
own_folder t "$work/empty" .mark || { echo "FAIL: a folder of its own not taken again"; status=1; }
own_folder other "$work/empty" .mark 2>/dev/null && { echo "FAIL: another script's folder taken"; status=1; }
mkdir -p "$work/old/xml"
own_folder t "$work/old" .mark xml ctest.log || { echo "FAIL: an earlier version's output not taken"; status=1; }
mkdir -p "$work/old2/xml" && echo x >"$work/old2/other"
own_folder t "$work/old2" .mark xml ctest.log 2>/dev/null && { echo "FAIL: a folder with another entry taken"; status=1; }
ln -s "$work/user" "$work/link"
own_folder t "$work/link" .mark 2>/dev/null && { echo "FAIL: a link taken"; status=1; }
[ -f "$work/user/.mark" ] && { echo "FAIL: a mark written through a link"; status=1; }
# print-demo given a relative folder makes it in the folder it is called from; run again over its
# own output it removes only the files it listed: the user's files in books/, pdf/ and png/ stay,
# and a user's file under a name it writes is kept, named.
fake=$work/fakebuild
mkdir -p "$fake/tools/make_demo" "$fake/tools/runaction" "$work/caller" "$work/pstubs"
printf '#!/bin/sh\nexit 0\n' >"$fake/tools/make_demo/make_demo"
printf '#!/bin/sh\necho book >"%s/book.xlsx"\necho "file: %s/book.xlsx"\n' "$work" "$work" >"$fake/tools/runaction/runaction"
printf '#!/bin/sh\nexit 0\n' >"$work/pstubs/cmake"
cat >"$work/pstubs/soffice" <<'STUB'
#!/bin/sh
out=.
while [ $# -gt 0 ]; do
  case "$1" in --outdir) out=$2; shift ;; *.xlsx) b=${1##*/}; echo pdf >"$out/${b%.xlsx}.pdf" ;; esac
  shift
done
STUB
printf '#!/bin/sh\nfor last; do :; done\necho png >"$last-1.png"\n' >"$work/pstubs/pdftoppm"
chmod +x "$fake/tools/make_demo/make_demo" "$fake/tools/runaction/runaction" "$work/pstubs/"*
print_demo() { (cd "$work/caller" && env PATH="$work/pstubs:$PATH" BUILD_DIR="$fake" "$clone/scripts/print-demo" out); }
print_demo >/dev/null 2>&1 || { echo "FAIL: print-demo into a new relative folder failed"; status=1; }
out=$work/caller/out
[ -e "$clone/out" ] && { echo "FAIL: print-demo took a relative folder against the checkout"; status=1; }
for f in books/demo-1.xlsx pdf/demo-1.pdf png/demo-1-1.png books/state-3-svod.xlsx; do
  [ -f "$out/$f" ] || { echo "FAIL: print-demo did not write $f"; status=1; }
done
for d in books pdf png; do echo "mine" >"$out/$d/mine.$d"; done
# A printout's name the user took for a file of their own: not in the list, so not the script's.
grep -vx 'pdf/demo-2.pdf' "$out/.tamrel-print-demo.files" >"$work/list" && cp "$work/list" "$out/.tamrel-print-demo.files"
echo "my pdf" >"$out/pdf/demo-2.pdf"
said=$(print_demo 2>&1) || { echo "FAIL: print-demo over its own folder failed: $said"; status=1; }
for d in books pdf png; do
  [ "$(cat "$out/$d/mine.$d" 2>/dev/null)" = "mine" ] || { echo "FAIL: print-demo removed the user's $d/mine.$d"; status=1; }
done
[ "$(cat "$out/pdf/demo-2.pdf")" = "my pdf" ] || { echo "FAIL: print-demo wrote over the user's pdf/demo-2.pdf"; status=1; }
case "$said" in *"$out/pdf/demo-2.pdf: not written by this script; kept"*) ;; *) echo "FAIL: the kept file not named: $said"; status=1 ;; esac
[ -f "$out/books/demo-1.xlsx" ] && [ -f "$out/png/demo-1-1.png" ] || { echo "FAIL: print-demo did not write its printouts again"; status=1; }
[ "$status" -eq 0 ] && echo "every folder of the user's refused, nothing removed"
exit $status
