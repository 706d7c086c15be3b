# Shared by the bench scripts: a generated house on trxsim (delay 0) with dwserver on
# it, in a temporary directory, loopback only; processes are stopped by pid.
# Needs $build and $here set by the caller.
work=$(mktemp -d /tmp/hubbench.XXXXXX)
pids=()
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A house of $1 devices, all added to the hub; sets hub_pid, hub_port, first_device.
start_house() {
  local dir=$work/house$1 address cat sub fw
  mkdir -p "$dir"
  python3 "$here/make_house.py" "$1" "$dir/house.json" > "$dir/devices.txt"
  "$trxsim" --house "$dir/house.json" --tty "$dir/ttyTRX" --control 0 --delay 0 \
    > "$dir/trxsim.out" 2> "$dir/trxsim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do grep -q '^ready' "$dir/trxsim.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^ready' "$dir/trxsim.out" || { echo "trxsim did not start" >&2; exit 1; }
  hub_port=$(free_port)
  (cd "$dir" && DWSERVER_LOG_MODE=0 exec "$build/bin/dwserver" -serial:"$dir/ttyTRX" \
    -ServerAddress:127.0.0.1 -ServerPort:"$hub_port" -settings:Settings.xml -CommandLog:commands.log \
    -NoRegister -NoAlarm) > /dev/null 2>&1 &
  hub_pid=$!
  pids+=("$hub_pid")
  for _ in $(seq 300); do curl -s -m 2 -o /dev/null "http://127.0.0.1:$hub_port/zevra/list" && break; sleep 0.1; done
  curl -sf -m 10 -o /dev/null "http://127.0.0.1:$hub_port/zevra/list" || { echo "dwserver did not start" >&2; exit 1; }
  first_device=$(awk 'NR==1 {print $1}' "$dir/devices.txt")
  sim_log=$dir/trxsim.err
  while read -r address cat sub fw; do
    curl -s -m 30 -o /dev/null -X POST \
      "http://127.0.0.1:$hub_port/zevra/add?device=$address&devCat=0x$cat&subCat=0x$sub&firmwareVersion=0x$fw"
  done < "$dir/devices.txt"
}
stop_house() {
  local kept=() pid
  stop_pid "$hub_pid"; stop_pid "$sim_pid"
  for pid in "${pids[@]}"; do [[ $pid == "$hub_pid" || $pid == "$sim_pid" ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

# wrk on path $1 for $2 seconds; prints "req/s p99".
wrk_run() {
  local out
  out=$(timeout -k 5 $(($2 + 60)) wrk -t1 -c16 -d"${2}s" --latency --timeout 10s -H 'Connection: close' \
    "http://127.0.0.1:$hub_port$1" 2>&1)
  awk '$1=="99%" {p99=$2} /Requests\/sec/ {rps=$2} END {print rps, p99}' <<<"$out"
}

# A full sync: prints "seconds lines", the time until trxsim's log (one line per
# message either way) stayed still for a second, and the lines it grew by.
sync_run() {
  local start last lines now count
  lines=$(wc -l < "$sim_log")
  start=$(date +%s.%N); last=$start; count=$lines
  curl -s -m 600 -o /dev/null -X POST "http://127.0.0.1:$hub_port/zevra/sync?device=*"
  for _ in $(seq 6000); do
    sleep 0.1
    now=$(wc -l < "$sim_log")
    if [[ $now != "$count" ]]; then count=$now; last=$(date +%s.%N)
    elif awk -v a="$last" -v b="$(date +%s.%N)" 'BEGIN {exit !(b - a > 1)}'; then break; fi
  done
  awk -v a="$start" -v b="$last" -v n=$((count - lines)) 'BEGIN {printf "%.2f %d", b - a, n}'
}

# Median milliseconds of 21 POSTs to zevra/property of the first device, taking the
# given parameter sets in turn.
post_ms() {
  local sets=("$@") i
  for i in $(seq 0 20); do
    curl -s -m 30 -o /dev/null -w '%{time_total}\n' -X POST \
      "http://127.0.0.1:$hub_port/zevra/property?device=$first_device&${sets[i % ${#sets[@]}]}"
  done | sort -n | awk '{t[NR]=$1} END {printf "%.2f", t[int((NR+1)/2)]*1000}'
}

# Median milliseconds of 21 plain saves of the bytes of file $1 beside it: write,
# fsync, rename; what a save that changes something is held against.
plain_save_ms() {
  python3 - "$1" <<'PY'
import os, statistics, sys, time
path = sys.argv[1]
data = open(path, "rb").read()
times = []
for _ in range(21):
    start = time.perf_counter()
    with open(path + ".bench", "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(path + ".bench", path + ".copy")
    times.append((time.perf_counter() - start) * 1000)
os.remove(path + ".copy")
print("%.2f" % statistics.median(times))
PY
}

# Voluntary context switches of all the hub's threads per second over $1 idle seconds,
# from 2 s after the last request on: the loop's one wake-up to give freed memory back
# comes a second after work.
idle_wakeups() {
  local before after
  switches() { cat /proc/$hub_pid/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {s+=$2} END {print s}'; }
  sleep 2
  before=$(switches); sleep "$1"; after=$(switches)
  awk -v a="$before" -v b="$after" -v s="$1" 'BEGIN {printf "%.1f", (b - a) / s}'
}
