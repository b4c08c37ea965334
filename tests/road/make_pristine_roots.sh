#!/bin/sh
# Makes the demo roots the road's tests start from, once per test run: the main sources' and the
# state-owned ones', each a root beside its program folder (OUT/main, OUT/state). Each test copies
# the pair it needs (make_demo writes nothing else, and PUTI.DBF names the root relative to the
# program folder, so a copy is the same data root); make_demo takes many times longer than a
# copy, above all under the sanitizers.
#   make_pristine_roots.sh MAKE_DEMO SOURCES OUT
set -u
make_demo=$1 sources=$2 out=$3
mark=.tamrel-road-pristine
# Only a folder this script made is cleared: one without its mark is refused.
if [ -e "$out" ] && [ ! -f "$out/$mark" ]; then
  echo "FAIL: $out exists and is not the road's (no $mark): left as it is"
  exit 1
fi
rm -rf "$out" && mkdir -p "$out" && : >"$out/$mark" || { echo "FAIL: $out not made"; exit 1; }
for pair in "main:$sources" "state:$sources/state"; do
  name=${pair%%:*} from=${pair#*:}
  "$make_demo" "$from" "$out/$name/root" "$out/$name/program" || { echo "FAIL: make_demo $from"; exit 1; }
done
echo "the road's demo roots made in $out"
