#!/bin/sh
# scripts/print-demo over an output folder of its own that holds a user's files beside its
# printouts: names near the ones it writes, a user's file under a name it writes, a printout the
# user replaced by a link or a folder, lines added to its list that point elsewhere. Run whole,
# and killed (SIGKILL) midway through its removal of the earlier run's files, then run again: every
# user's file stays byte for byte, and what lies in books/, pdf/ and png/ beside them is exactly
# what its list names. Stand-ins write the workbooks, PDF files and PNG pages as the real programs
# would (pdftoppm one picture per page, "-1", "-2").
#   print_demo_clutter_test.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/print-demo-clutter.XXXXXX") || { echo "FAIL: no temporary folder in ${TMPDIR:-/tmp}"; exit 1; }
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

fake=$work/build
stubs=$work/stubs
mkdir -p "$fake/tools/make_demo" "$fake/tools/runaction" "$stubs" "$work/saved" "$work/elsewhere"
printf '#!/bin/sh\nexit 0\n' >"$fake/tools/make_demo/make_demo"
# runaction saves the workbook it printed and names it.
cat >"$fake/tools/runaction/runaction" <<STUB
#!/bin/sh
n=\$(ls "$work/saved" | wc -l)
f="$work/saved/book\$n.xlsx"
echo "PK workbook \$*" >"\$f"
echo "file: \$f"
STUB
printf '#!/bin/sh\nexit 0\n' >"$stubs/cmake"
cat >"$stubs/soffice" <<'STUB'
#!/bin/sh
out=.
while [ $# -gt 0 ]; do
  case "$1" in --outdir) out=$2; shift ;; *.xlsx) b=${1##*/}; printf '%%PDF-1.4 %s\n' "$b" >"$out/${b%.xlsx}.pdf" ;; esac
  shift
done
STUB
cat >"$stubs/pdftoppm" <<'STUB'
#!/bin/sh
for last; do :; done
for page in 1 2; do printf '\211PNG page %s\n' "$page" >"$last-$page.png"; done
STUB
# rm killing the script (its parent) before the removal numbered PRINT_DEMO_KILL_AT_RM.
cat >"$stubs/rm" <<STUB
#!/bin/sh
if [ -n "\${PRINT_DEMO_KILL_AT_RM:-}" ]; then
  n=\$((\$(cat "$work/rm-count" 2>/dev/null || echo 0) + 1))
  echo \$n >"$work/rm-count"
  if [ \$n -eq "\$PRINT_DEMO_KILL_AT_RM" ]; then kill -9 \$PPID; exit 1; fi
fi
exec /bin/rm "\$@"
STUB
chmod +x "$fake/tools/make_demo/make_demo" "$fake/tools/runaction/runaction" "$stubs/"*

out=$work/out
print_demo() { env PATH="$stubs:$PATH" BUILD_DIR="$fake" "$@" "$source_dir/scripts/print-demo" "$out" 2>&1; }
said=$(print_demo) || fail "the first run into a new folder: $said"
list=$out/.tamrel-print-demo.files
[ -f "$out/pdf/demo-1.pdf" ] && [ -f "$out/png/demo-1-2.png" ] && [ -f "$out/books/state-3-svod.xlsx" ] ||
  { fail "the first run wrote no printouts: $said"; exit 1; }

# The user's files: names near the printouts' in each folder, a folder of their own there, a file
# under a name the script writes (taken out of its list), a listed printout replaced by a link to a
# file of the user's elsewhere and another by a folder, files beside the list at the top.
plant() { mkdir -p "$(dirname "$1")" && printf 'the user'"'"'s own %s\n' "$1" >"$1"; }
for near in books/demo-1.xlsx pdf/demo-1.pdf png/demo-1-1.png; do
  dir=${near%/*} name=${near##*/} stem=${near##*/}
  stem=${stem%.*} ext=${name##*.}
  upper=$(printf '%s' "$name" | tr a-z A-Z)
  for n in "$name.backup" "$name~" "$name.orig" "$name.part" "копия $name" "$stem (копия).$ext" "$upper" \
    "$stem.copy01.$ext" "saved/$name" "$stem.2026Q3.$ext" ".$name"; do
    plant "$out/$dir/$n"
  done
done
plant "$out/pdf/demo-2.pdf"
grep -vx 'pdf/demo-2.pdf' "$list" >"$work/list" && cp "$work/list" "$list"
plant "$work/elsewhere/mine.pdf"
rm -f "$out/pdf/demo-3.pdf" && ln -s "$work/elsewhere/mine.pdf" "$out/pdf/demo-3.pdf"
rm -f "$out/png/demo-4-1.png" && plant "$out/png/demo-4-1.png/kept.txt"
# The printouts the script writes every run: the first run's list without those now the user's.
grep -vx -e 'pdf/demo-3.pdf' -e 'png/demo-4-1.png' "$list" >"$work/ours"
plant "$out/notes.txt"
plant "$out/.tamrel-print-demo.files.backup"
plant "$out/books.txt"
plant "$work/elsewhere/beside.txt"
# Lines no run of the script writes: outside its folders, climbing out, into a folder of the user's.
for rel in notes.txt books/../notes.txt "pdf/saved/demo-1.pdf" "$work/elsewhere/beside.txt" "png/../../elsewhere/beside.txt" \
  "books/./demo-1.xlsx.backup" "pdf/"; do
  printf '%s\n' "$rel" >>"$list"
done

# Each user's file (and link) with its bytes; and what of books/, pdf/ and png/ is not theirs.
users() { (cd "$work" && find out/books out/pdf out/png out/notes.txt out/books.txt out/.tamrel-print-demo.files.backup \
  elsewhere \( -type f -o -type l \) | LC_ALL=C sort | while IFS= read -r f; do
    case "$f" in out/*) grep -qxF "${f#out/}" "$work/ours" && continue ;; esac
    if [ -L "$f" ]; then echo "link $f -> $(readlink "$f")"; else echo "$(cksum <"$f") $f"; fi
  done); }
written() { (cd "$out" && find books pdf png -type f ! -path '*/saved/*' ! -path 'png/demo-4-1.png/*' | LC_ALL=C sort); }
before=$(users)
differ() { printf '%s\n' "$before" >"$work/before"; printf '%s\n' "$now" >"$work/now"; diff "$work/before" "$work/now"; }
check() {  # LABEL: every user's file as it was; the folders hold the user's and what the list names
  now=$(users)
  [ "$now" = "$before" ] || { fail "$1: a user's file changed or gone:"; differ; }
  written >"$work/written"
  { LC_ALL=C sort "$list"; printf '%s\n' "$before" | sed -n 's|^[0-9]* [0-9]* out/||p'; } | LC_ALL=C sort >"$work/known"
  stray=$(LC_ALL=C comm -23 "$work/written" "$work/known")
  [ -z "$stray" ] || fail "$1: neither listed nor the user's: $stray"
  while IFS= read -r rel; do
    [ -f "$out/$rel" ] && [ ! -L "$out/$rel" ] || fail "$1: the list names $rel, which is not a printout there"
  done <"$list"
}

said=$(print_demo) || fail "the run over the clutter: $said"
check "whole"
for kept in pdf/demo-2.pdf pdf/demo-3.pdf png/demo-4-1.png; do
  case "$said" in *"$out/$kept: not written by this script; kept"*) ;; *) fail "$kept kept but not named: $said" ;; esac
done
listed=$(wc -l <"$list")
[ "$listed" -gt 100 ] || fail "the list names $listed files only"
before=$(users)
# Killed at the first removal, midway and at the last, each followed by the run again.
for at in 1 $((listed / 2)) "$listed"; do
  rm -f "$work/rm-count"
  said=$(print_demo PRINT_DEMO_KILL_AT_RM="$at") && fail "killed at removal $at: not killed: $said"
  [ "$(cat "$work/rm-count")" -eq "$at" ] || fail "killed at removal $at: it made $(cat "$work/rm-count") removals"
  now=$(users)
  [ "$now" = "$before" ] || { fail "killed at removal $at: a user's file changed or gone"; differ; }
  said=$(print_demo) || fail "again after the kill at removal $at: $said"
  check "again after the kill at removal $at"
  [ -f "$out/pdf/demo-1.pdf" ] && [ -f "$out/png/state-3-svod-2.png" ] || fail "again after the kill at removal $at: no printouts"
done
[ "$status" -eq 0 ] && echo "print-demo over a user's files, whole and killed midway through its removal: every file of the user's kept"
exit $status
