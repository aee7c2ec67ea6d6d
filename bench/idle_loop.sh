#!/usr/bin/env bash
# The sync loop with nothing to send: CPU time and resident memory of the real executable
# against the development service. Needs scripts/build first.
#   bench/idle_loop.sh [seconds] [files]
# The files are recorded in sent.json as sent already (only the two MetaTrader files are
# sent for real), so that a large folder needs no first sync. VELMORA_CHARTS_POLL=1 in the
# environment measures the once-a-second look instead of change notifications.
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
for symbol in EURUSD XAUUSD; do
  {
    printf '# VelmoraChartsLink 1 symbol=%s timeframe=M1 server=Demo offset=7200\r\n' "$symbol"
    printf 'time,open,high,low,close,tickvol,vol,spread\r\n'
    for minute in $(seq -w 10 59); do printf '2024.01.15 10:%s,1.1,1.2,1.0,1.15,5,0,1\r\n' "$minute"; done
  } >"$home/link/${symbol}_M1.csv"
done
touch -d '1 hour ago' "$home"/link/*.csv

export VELMORA_CHARTS_HOME="$home" VELMORA_MT5_DIR="$home/link" VELMORA_CHARTS_URL="$address" \
  VELMORA_CHARTS_TOKEN="$token" HOME="$home"
VELMORA_CHARTS_SYNC_ONCE=1 build/velmora-charts sync >"$work/first.out"
sent=$(grep -c '✓' "$work/first.out" || true)

# The CSV files, each with the record a sync that sent it would have left in sent.json.
csv='time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n2024-01-01 01:00,1,2,0.5,1.5\n'
size=$(printf "$csv" | wc -c)
for i in $(seq "$files"); do printf "$csv" >"$home/SYMBOL${i}_H1.csv"; done
find "$home" -maxdepth 1 -name '*.csv' -print0 | xargs -0 touch -d @1700000000
{
  sed '$d' "$home/settings/sent.json"
  seq "$files" | awk -v dir="$home" -v size="$size" '{
    printf ",\n \"%s/SYMBOL%d_H1.csv\": {\n  \"size\": %d,\n  \"mod\": 1700000000000000000,\n", dir, $1, size
    printf "  \"opts\": {\n   \"Name\": \"\",\n   \"Zone\": \"UTC\",\n   \"Session\": \"ny\",\n   \"Shift\": \"0\"\n  }\n }"
  }'
  printf '\n}\n'
} >"$work/sent.json"
mv "$work/sent.json" "$home/settings/sent.json"

build/velmora-charts sync >"$work/loop.out" 2>&1 &
loop_pid=$!
# CPU time of all its threads, in nanoseconds.
cpu() { cat /proc/$loop_pid/task/*/schedstat | awk '{sum += $1} END {printf "%.0f\n", sum}'; }
# The start (sent.json read, a first look at every file) is over once a second goes by
# with next to no CPU time, or (polling) costs about what the second before it did.
sleep 2
last=0
for _ in $(seq 120); do
  before=$(cpu)
  sleep 1
  spent=$(($(cpu) - before))
  [ "$spent" -lt 20000000 ] && break
  [ "$last" -gt 0 ] && [ $((spent * 10)) -lt $((last * 13)) ] && [ $((last * 10)) -lt $((spent * 13)) ] && break
  last=$spent
done
started=$(awk '/VmHWM/ {print $2}' "/proc/$loop_pid/status")
before=$(cpu)
sleep "$seconds"
after=$(cpu)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$loop_pid/status")
peak=$(awk '/VmHWM/ {print $2}' "/proc/$loop_pid/status")
if [ "$(awk '{print $3}' "/proc/$loop_pid/stat")" = Z ]; then
  echo "the loop ended early:"; cat "$work/loop.out"; exit 1
fi
kill -INT "$loop_pid"
wait "$loop_pid" || true
loop_pid=""
awk -v ns=$((after - before)) -v s="$seconds" -v rss="$rss" -v peak="$peak" -v started="$started" \
  -v sent="$sent" -v files="$files" -v mode="${VELMORA_CHARTS_POLL:+polling}" 'BEGIN {
    printf "%s, %d CSV files recorded as sent, %d MetaTrader files sent on the first pass\n",
      mode == "" ? "change notifications" : "polling once a second", files, sent
    printf "idle for %d s: CPU %.4f s = %.4f%% of one core\n", s, ns / 1e9, 100 * ns / 1e9 / s
    printf "resident memory: %.1f MB at the end, %.1f MB at most (%.1f MB at most by the end of the start)\n",
      rss / 1024, peak / 1024, started / 1024
  }'
if grep -q '✓\|✗' "$work/loop.out"; then echo "the idle loop sent something:"; cat "$work/loop.out"; exit 1; fi
