#!/usr/bin/env bash
# Builds the hub and runs it with a demo house on this machine only (127.0.0.1).
#   scripts/run-demo.sh [port]     default port 8080
# Shell commands the hub would run (reboot, clock, network) are written to
# build/demo/commands.log instead of being run.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target dwserver

demo=build/demo
mkdir -p "$demo"
rm -rf "$demo/wwwroot"
cp -r wwwroot "$demo/wwwroot"
cd "$demo"

../bin/dwserver -ServerAddress:127.0.0.1 -ServerPort:"$port" -settings:Settings.xml \
  -CommandLog:commands.log -NoRegister &
hub=$!
# The hub keeps its service loop running when its HTTP server takes a signal, so
# the demo ends it by pid.
stop() { kill -TERM "$hub" 2>/dev/null; sleep 1; kill -KILL "$hub" 2>/dev/null || true; }
trap stop INT TERM EXIT

for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
cat <<MSG

The hub runs at http://127.0.0.1:$port/ (log in as admin; the password is the
AdminPassword parameter). Try:
  curl -s http://127.0.0.1:$port/zevra/list
  curl -s -u admin:'#qwzkta7391' http://127.0.0.1:$port/
Press Ctrl-C to stop.
MSG
wait "$hub"
