#!/usr/bin/env bash
# Streams more than 4 GiB of input through the simulator, generated on the
# fly into a named pipe (no disk needed), and checks that memory stays flat,
# that the row counts are exact and that a line number past 2^32 is
# reported right.
#
# Usage: bench/huge_input.sh [BUILD_DIR] [LINES]
#   LINES lines of "1," (each a record 1,0: 3 bytes), then on the next line
#   a field of 300 characters, which ends the run with a message. The
#   default, 4294967306, puts that line past 2^32 and the input at 12.9 GB.
set -euo pipefail

build=$(realpath "${1:-build/release}")
lines=${2:-4294967306}
simulator="$build/simulator"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkfifo input.csv outputX.csv outputZ.csv

# yes ends by SIGPIPE once head has its lines.
{ yes '1,' | head -n "$lines" || true; printf '%300s,5\n' x; } >input.csv &
wc -l <outputX.csv >x.count &
wc -l <outputZ.csv >z.count &
start=$(date +%s)
status=0
/usr/bin/time -f '%M' -o peak.txt "$simulator" 2>message.txt || status=$?
wait
seconds=$(($(date +%s) - start))

x_rows=$(($(cat x.count) + 1))
z_rows=$(($(cat z.count) + 1))
peak=$(tail -n 1 peak.txt)
message=$(head -n 1 message.txt)
expected="simulator: input.csv:$((lines + 1)): field longer than 255 characters"
input_bytes=$((lines * 3 + 304))

echo "input: $input_bytes bytes, $lines records then an overlong field ($seconds s)"
echo "exit status: $status (expected 1)"
echo "message: $message"
echo "rows: outputX.csv $x_rows, outputZ.csv $z_rows (expected $lines each)"
# 4 MiB, and 2 MiB more per worker thread: one per CPU the run may use.
limit=$((4096 + 2048 * $(nproc)))
echo "peak resident memory: $peak KiB (limit $limit)"

ok=1
[ "$status" -eq 1 ] || ok=0
[ "$message" = "$expected" ] || { echo "expected message: $expected"; ok=0; }
[ "$x_rows" -eq "$lines" ] && [ "$z_rows" -eq "$lines" ] || ok=0
[ "$peak" -le "$limit" ] || ok=0
if [ "$ok" -eq 1 ]; then echo "PASS"; else echo "FAIL"; exit 1; fi
