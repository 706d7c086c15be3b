#!/usr/bin/env bash
# House-size sweep of dwserver on trxsim (line delay 0), loopback only. For each house
# size: zevra/list and zevra/describe throughput and p99 (wrk, Connection: close),
# the first full sync and a sync with nothing changed (time until the modem line is
# quiet, and the lines of trxsim's log: one per message either way), RSS after them, the time of a POST that changes nothing and
# of one that renames a device (both include the save) against a plain write, fsync and
# rename of the settings file's bytes, and the hub's wake-ups
# while idle. Prints one table.
#   bench/house_sweep.sh [BUILD_DIR]    BUILD_DIR holds bin/dwserver and bin/trxsim (default build/)
# TRXSIM (trxsim to use, default BUILD_DIR/bin/trxsim), SIZES ("13 50 100 200 256"), SECONDS_PER_RUN (wrk run per target, 5), IDLE_SECONDS (10).
# Installs wrk when missing. Everything runs in its own temporary directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
[[ -x $build/bin/dwserver && -x $build/bin/trxsim ]] || {
  echo "house_sweep: no bin/dwserver and bin/trxsim in '$build'" >&2; exit 2; }
build=$(cd "$build" && pwd)
trxsim=${TRXSIM:-$build/bin/trxsim}  # a newer trxsim takes larger houses
sizes=${SIZES:-13 50 100 200 256}
seconds=${SECONDS_PER_RUN:-5}
idle_seconds=${IDLE_SECONDS:-10}
command -v wrk >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null; }
source "$here/hub_run.sh"

echo "dwserver and trxsim from $build; loopback; wrk ${seconds}s per target, 1 thread, 16 connections, Connection: close"
printf '%5s %9s %9s %9s %9s %8s %8s %7s %7s %9s %9s %9s %8s\n' devices list/s list-p99 desc/s desc-p99 sync1-s sync2-s sync2-n rss-MB post=-ms rename-ms plain-ms idle-w/s
for n in $sizes; do
  start_house "$n"
  read -r lrps lp99 <<<"$(wrk_run /zevra/list "$seconds")"
  read -r drps dp99 <<<"$(wrk_run '/zevra/describe?device=*' "$seconds")"
  read -r sync1 _ <<<"$(sync_run)"; read -r sync2 sync2n <<<"$(sync_run)"
  # At rest after the syncs: the loop gives freed pages back a second after work.
  sleep 2
  rss=$(awk '/VmRSS/ {printf "%.1f", $2/1024}' /proc/$hub_pid/status)
  same=$(post_ms "Name=Device%200")
  renamed=$(post_ms "Name=Renamed" "Name=Device%200")
  plain=$(plain_save_ms "$work/house$n/Settings.xml")
  idle=$(idle_wakeups "$idle_seconds")
  printf '%5s %9s %9s %9s %9s %8s %8s %7s %7s %9s %9s %9s %8s\n' "$n" "$lrps" "$lp99" "$drps" "$dp99" "$sync1" "$sync2" "$sync2n" "$rss" "$same" "$renamed" "$plain" "$idle"
  stop_house
done
