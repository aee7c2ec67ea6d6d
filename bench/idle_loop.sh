#!/usr/bin/env bash
# The sync loop with nothing to send, measured for 60 s: CPU time and resident memory of the
# real executable against the development service. Needs scripts/build first.
#   bench/idle_loop.sh [seconds] [files]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
files=${2:-100}
work=$(mktemp -d)
service_pid=""
loop_pid=""
cleanup() {
  [ -n "$loop_pid" ] && kill "$loop_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

build/velmora-devservice --port 0 --state "$work/service" --auto-approve >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 50); do grep -q 'http://' "$work/service.out" && break; sleep 0.1; done
address=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/service.out")
code=$(curl -s -X POST -H 'Content-Type: application/json' -d '{}' "$address/auth/device/start" |
  sed 's/.*"device_code":"\([0-9a-f]*\)".*/\1/')
token=$(curl -s -X POST -H 'Content-Type: application/json' -d "{\"device_code\":\"$code\"}" \
  "$address/auth/device/token" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')

curl -s -X POST -H 'Content-Type: application/json' -d '{"files": null}' "$address/dev/plan" >/dev/null

home="$work/home"
mkdir -p "$home/link" "$home/Downloads"
for i in $(seq "$files"); do
  printf 'time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n2024-01-01 01:00,1,2,0.5,1.5\n' >"$home/SYMBOL${i}_H1.csv"
done
for symbol in EURUSD XAUUSD; do
  {
    printf '# VelmoraChartsLink 1 symbol=%s timeframe=M1 server=Demo offset=7200\r\n' "$symbol"
    printf 'time,open,high,low,close,tickvol,vol,spread\r\n'
    for minute in $(seq -w 10 59); do printf '2024.01.15 10:%s,1.1,1.2,1.0,1.15,5,0,1\r\n' "$minute"; done
  } >"$home/link/${symbol}_M1.csv"
done
touch -d '1 hour ago' "$home"/*.csv "$home"/link/*.csv

export VELMORA_CHARTS_HOME="$home" VELMORA_MT5_DIR="$home/link" VELMORA_CHARTS_URL="$address" \
  VELMORA_CHARTS_TOKEN="$token" HOME="$home"
VELMORA_CHARTS_SYNC_ONCE=1 build/velmora-charts sync >"$work/first.out"
sent=$(grep -c '✓' "$work/first.out" || true)

build/velmora-charts sync >"$work/loop.out" &
loop_pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$loop_pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$loop_pid/status")
peak=$(awk '/VmHWM/ {print $2}' "/proc/$loop_pid/status")
kill -INT "$loop_pid"
wait "$loop_pid" || true
loop_pid=""
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v rss="$rss" -v peak="$peak" -v sent="$sent" \
  -v files="$files" 'BEGIN {
    printf "files sent on the first pass: %d (%d CSV + 2 MetaTrader)\n", sent, files
    printf "idle for %d s: CPU %.3f s = %.3f%% of one core\n", s, t / hz, 100 * t / hz / s
    printf "resident memory: %.1f MB now, %.1f MB at most\n", rss / 1024, peak / 1024
  }'
if grep -q '✓\|✗' "$work/loop.out"; then echo "the idle loop sent something:"; cat "$work/loop.out"; exit 1; fi
