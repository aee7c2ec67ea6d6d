#!/usr/bin/env bash
# Resident memory of the real sync loop per file that sent.json knows: a data folder of
# `files` small CSV files, all recorded in sent.json already, and the loop left running
# `seconds` with nothing to send; against the same loop over an empty folder. Needs
# scripts/build first.
#   bench/loop_memory.sh [files] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
seconds=${2:-10}
work=$(mktemp -d)
loop_pid=""
cleanup() {
  [ -n "$loop_pid" ] && kill "$loop_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Resident KB of `velmora-charts sync` over the home $1 after $seconds of passes.
resident() {
  VELMORA_CHARTS_HOME="$1" VELMORA_MT5_DIR= VELMORA_CHARTS_URL=http://127.0.0.1:1 \
    VELMORA_CHARTS_TOKEN=bench HOME="$1" build/velmora-charts sync >"$1/loop.out" 2>&1 &
  loop_pid=$!
  sleep "$seconds"
  awk '/VmRSS/ {print $2}' "/proc/$loop_pid/status"
  kill -INT "$loop_pid"
  wait "$loop_pid" || true
  loop_pid=""
  if grep -q '✓\|✗' "$1/loop.out"; then echo "the loop sent something" >&2; exit 1; fi
}

mkdir -p "$work/empty/Downloads" "$work/full/Downloads" "$work/full/settings"
python3 - "$work/full" "$files" <<'PY'
import json, os, sys
home, count = sys.argv[1], int(sys.argv[2])
text = b"time,open,high,low,close\n2024-01-01 00:00,1,2,0.5,1.5\n"
sent = {}
for i in range(count):
    path = os.path.join(home, f"SYMBOL{i}_H1.csv")
    with open(path, "wb") as f:
        f.write(text)
    os.utime(path, ns=(1700000000_000000000, 1700000000_000000000))
    sent[path] = {"size": len(text), "mod": 1700000000_000000000,
                  "opts": {"Name": "", "Zone": "UTC", "Session": "ny", "Shift": "0"}}
with open(os.path.join(home, "settings", "sent.json"), "w") as f:
    json.dump(dict(sorted(sent.items())), f, indent=1, ensure_ascii=False)
PY
base=$(resident "$work/empty")
full=$(resident "$work/full")
echo "files=$files empty_loop_kb=$base loop_kb=$full bytes_per_file=$(( (full - base) * 1024 / files ))"
