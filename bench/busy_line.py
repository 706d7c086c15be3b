#!/usr/bin/env python3
"""Clients for bench/busy_line.sh (standard library only).

  hold     keep device commands in flight until stopped or out of time
  commands device command round trips, sequential or from a few clients
  listen   press a button on trxsim, poll a listener channel until the event is there

Every request opens its own connection: the hub closes each one after its reply.
Each subcommand prints one line of name=value fields for the script's table.
"""
import argparse
import http.client
import json
import os
import signal
import sys
import threading
import time


def request(port, method, target, timeout):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request(method, target, headers={"Connection": "close"})
        reply = conn.getresponse()
        return reply.status, reply.read()
    finally:
        conn.close()


def percentile(values, p):
    """Nearest rank; None for no values."""
    if not values:
        return None
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def ms(seconds):
    return "-" if seconds is None else "%.2fms" % (seconds * 1000.0)


def command_failed(body):
    try:
        reply = json.loads(body)
    except ValueError:
        return True
    return isinstance(reply, dict) and "error" in reply


def hold(args):
    """Each client sends the command again as soon as the last one ended, so the
    hub always has some queued. Stopped by SIGTERM; prints what came back so far."""
    lock = threading.Lock()
    waits, failures, timeouts, waiting = [], [0], [0], [0]
    deadline = time.monotonic() + args.seconds
    target = "/zevra/command?device=%s&key=On" % args.device

    def client():
        for _ in range(args.max_commands):
            left = deadline - time.monotonic()
            if left <= 0:
                return
            start = time.monotonic()
            with lock:
                waiting[0] += 1
            try:
                _, body = request(args.port, "GET", target, min(args.timeout, left + 1))
                with lock:
                    waits.append(time.monotonic() - start)
                    failures[0] += command_failed(body)
            except OSError:
                with lock:
                    timeouts[0] += 1
            with lock:
                waiting[0] -= 1

    def report(*_):
        with lock:
            print("answered=%d failed=%d unanswered=%d waiting=%d wait_p50=%s wait_max=%s" % (
                len(waits), failures[0], timeouts[0], waiting[0], ms(percentile(waits, 50)),
                ms(max(waits) if waits else None)), flush=True)
        # Client threads may sit in a read for many seconds; do not wait for them.
        sys.stdout.flush()
        os._exit(0)

    signal.signal(signal.SIGTERM, report)
    threads = [threading.Thread(target=client, daemon=True) for _ in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.2)
    report()


def commands(args):
    """Alternates On and Off so that every command changes the device's state."""
    lock = threading.Lock()
    times, failures = [], [0]
    budget = [args.count]
    deadline = time.monotonic() + args.seconds

    def client(number):
        key_cycle = ("On", "Off")
        sent = 0
        while time.monotonic() < deadline:
            with lock:
                if budget[0] <= 0:
                    return
                budget[0] -= 1
            target = "/zevra/command?device=%s&key=%s" % (args.device, key_cycle[(sent + number) % 2])
            sent += 1
            start = time.monotonic()
            try:
                status, body = request(args.port, "GET", target, args.timeout)
                failed = status != 200 or command_failed(body)
            except OSError:
                failed = True
            with lock:
                times.append(time.monotonic() - start)
                failures[0] += failed

    started = time.monotonic()
    threads = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(args.seconds + args.timeout + 5)
    elapsed = time.monotonic() - started
    print("clients=%d commands=%d failed=%d seconds=%.1f rate=%.1f p50=%s p99=%s" % (
        args.clients, len(times), failures[0], elapsed, len(times) / elapsed,
        ms(percentile(times, 50)), ms(percentile(times, 99))))


def poll(args, channel):
    _, body = request(args.port, "GET", "/zevra/listen?channel=%d" % channel, args.timeout)
    return json.loads(body).get("messages", [])


def listen(args):
    """Press-to-entry time. The clock starts before the press request is sent, so
    the figure includes trxsim's control request and its line delay (0 in the
    script); a poll every poll_ms bounds the resolution."""
    _, body = request(args.port, "POST",
                      "/zevra/listen?device=%s&capacity=16" % args.device, args.timeout)
    channel = json.loads(body)["channel"]
    found, missed, polls, poll_times = [], 0, 0, []
    seen_names = set()
    for n in range(args.presses):
        action, prefix = (("on", "On"), ("off", "Off"))[n % 2]
        poll(args, channel)  # empty the channel of what the last press left behind
        start = time.monotonic()
        request(args.control, "POST", "/press?device=%s&button=1&action=%s" % (args.device, action),
                args.timeout)
        arrived = None
        give_up = start + args.wait
        while time.monotonic() < give_up:
            before = time.monotonic()
            messages = poll(args, channel)
            poll_times.append(time.monotonic() - before)
            polls += 1
            # Anything else is a late cleanup or report of the previous press.
            mine = [m for m in messages if m.get("message", "").startswith(prefix)]
            if mine:
                seen_names.add(mine[0].get("message"))
                arrived = time.monotonic() - start
                break
            time.sleep(args.poll_ms / 1000.0)
        if arrived is None:
            missed += 1
        else:
            found.append(arrived)
        # Let the press's cleanups and success report land before the next press.
        time.sleep(args.settle_ms / 1000.0)
    print("presses=%d seen=%d missed=%d p50=%s p99=%s max=%s polls=%d poll_p50=%s names=%s" % (
        args.presses, len(found), missed, ms(percentile(found, 50)), ms(percentile(found, 99)),
        ms(max(found) if found else None), polls, ms(percentile(poll_times, 50)),
        ",".join(sorted(seen_names)) or "-"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    h = sub.add_parser("hold")
    h.add_argument("--port", type=int, required=True)
    h.add_argument("--device", required=True)
    h.add_argument("--clients", type=int, default=4)
    h.add_argument("--seconds", type=float, required=True, help="start no command after this")
    h.add_argument("--timeout", type=float, default=60.0, help="per command")
    h.add_argument("--max-commands", type=int, default=100, help="per client")
    c = sub.add_parser("commands")
    c.add_argument("--port", type=int, required=True)
    c.add_argument("--device", required=True)
    c.add_argument("--clients", type=int, default=1)
    c.add_argument("--count", type=int, default=500, help="commands in all")
    c.add_argument("--seconds", type=float, default=20.0, help="start no command after this")
    c.add_argument("--timeout", type=float, default=30.0, help="per command")
    li = sub.add_parser("listen")
    li.add_argument("--port", type=int, required=True)
    li.add_argument("--control", type=int, required=True, help="trxsim control port")
    li.add_argument("--device", required=True)
    li.add_argument("--presses", type=int, default=50)
    li.add_argument("--poll-ms", type=float, default=1.0)
    li.add_argument("--settle-ms", type=float, default=100.0)
    li.add_argument("--wait", type=float, default=5.0, help="seconds to wait for one event")
    li.add_argument("--timeout", type=float, default=10.0, help="per request")
    args = parser.parse_args()
    {"hold": hold, "commands": commands, "listen": listen}[args.mode](args)


if __name__ == "__main__":
    main()
