#!/usr/bin/env bash
# Load benchmark of dwserver on the simulated house, loopback only: REST read, REST
# device command and static file, at 1, 16 and 64 connections. Prints throughput,
# latency percentiles, errors, and the hub's memory and open files before and after.
#   bench/load.sh              30 s per run (DURATION=10 bench/load.sh for a quick look)
# Needs a build (build/bin/dwserver, build/bin/trxsim); installs wrk when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${DURATION:-30}
command -v wrk >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null; }

work=$(mktemp -d /tmp/hubload.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
cp -r wwwroot "$work/wwwroot"
build/bin/trxsim --house sim/houses/demo.json --tty "$work/ttyTRX" --control 0 --delay 0 > "$work/trxsim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/trxsim.out" 2>/dev/null && break; sleep 0.1; done
(cd "$work" && DWSERVER_LOG_MODE=0 exec "$OLDPWD/build/bin/dwserver" -serial:"$work/ttyTRX" \
  -ServerAddress:127.0.0.1 -ServerPort:"$port" -settings:Settings.xml -CommandLog:commands.log -NoRegister) \
  > /dev/null 2>&1 &
hub=$!
pids+=($hub)
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$port/zevra/list" && break; sleep 0.1; done
curl -s -X POST "http://127.0.0.1:$port/zevra/add?device=2A.10.02&devCat=1&subCat=0x20&firmwareVersion=0x45" >/dev/null

usage() { echo "rss=$(awk '/VmRSS/ {print $2 " kB"}' /proc/$hub/status) fds=$(ls /proc/$hub/fd | wc -l)"; }
echo "hub before: $(usage)"
printf '%-14s %5s %10s %9s %9s %9s %8s\n' target conns req/s p50 p90 p99 errors
for target in "/zevra/list" "/zevra/command?device=2A.10.02&key=StatusRequest" "/style.css"; do
  for conns in 1 16 64; do
    out=$(wrk -t1 -c"$conns" -d"${duration}s" --latency --timeout 30s "http://127.0.0.1:$port$target" 2>&1)
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p50=$(awk '$1=="50%" {print $2}' <<<"$out"); p90=$(awk '$1=="90%" {print $2}' <<<"$out")
    p99=$(awk '$1=="99%" {print $2}' <<<"$out")
    errors=$(awk '/Non-2xx|Socket errors/ {sub(/^ +/, ""); printf "%s; ", $0}' <<<"$out")
    name=${target%%\?*}
    printf '%-14s %5s %10s %9s %9s %9s %8s\n' "${name:0:14}" "$conns" "$rps" "$p50" "$p90" "$p99" "${errors:-0}"
  done
done
echo "hub after:  $(usage)"
