#!/usr/bin/env python3
"""kitserver start-up and memory with 100 devices.

A stand-in dwserver on 127.0.0.1 (standard library only) lists 100 devices (the modem,
switches, dimmers and fan controllers) and answers every status at once, or after
--line-ms to stand for the power line. For each run kitserver starts in a fresh
directory (cold: no status cache, every device is asked) and then again after a
device change made it save its cache (warm: only the fan levels are asked). Both
ways of serving are measured: the secure default (pairing and encrypted sessions;
serving counts from the first /accessories reply, which is the refusal of an
unpaired caller) and the insecure test mode. Printed: time from spawn to serving,
the number of hub requests of the start, and the resident memory once serving.
Neither announces itself over mDNS here (--no-advertise): no traffic leaves loopback.
With --modules (the node_modules of the interoperability test, e.g.
build/hapinterop-test/node_modules) the secure warm start is also measured with one
controller paired and an encrypted session open, every On subscribed
(bench/kitserver_paired.js).

  bench/kitserver_startup.py --bin build/bin [--runs 5] [--line-ms 0] [--mode secure|insecure|both]
                             [--modules DIR]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import http.client
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs


def devices():
    out = [{"device": "11.22.33", "deviceType": "Trx", "devCat": 3, "subCat": 21, "name": "", "removing": False,
            "commands": []}]
    for i in range(99):
        kind = i % 3
        devcat, subcat, type_ = [(2, 42, "OnOffSwitch"), (1, 32, "Dimmer"), (1, 46, "FanLightController")][kind]
        out.append({"device": "3B.00.%02X" % i, "deviceType": type_, "devCat": devcat, "subCat": subcat,
                    "name": "device %d" % i, "removing": False, "commands": ["On", "Off"],
                    "links": {"records": []}})
    return out


class Hub:
    def __init__(self, line_ms):
        self.line = line_ms / 1000.0
        self.requests = 0
        self.change = False
        self.lock = threading.Lock()
        hub = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                url = urlparse(self.path)
                query = parse_qs(url.query)
                if url.path == "/zevra/listen":
                    with hub.lock:
                        change, hub.change = hub.change, False
                    return self.reply({"messages": [{"message": "TrxDeleteLinkRecord", "device": "11.22.33"}]
                                       if change else []})
                with hub.lock:
                    hub.requests += 1
                if url.path == "/zevra/describe":
                    return self.reply(devices())
                time.sleep(hub.line)
                if url.path == "/zevra/status":
                    return self.reply([{"device": query["device"][0], "OnLevel": 0}])
                if query.get("key") == ["GetFanLevel"]:
                    return self.reply({"device": query["device"][0], "command": "GetFanLevel", "FanLevel": 0})
                return self.reply({"device": query.get("device", [""])[0]})

            def do_POST(self):
                self.reply({"channel": 0})

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def take_requests(self):
        with self.lock:
            n, self.requests = self.requests, 0
        return n


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start(binary, workdir, hap_port, secure=False):
    began = time.monotonic()
    mode = ["--hap-address", "127.0.0.1", "--no-advertise"] if secure else ["--insecure-test-mode"]
    child = subprocess.Popen([binary, "--workdir", workdir, "--config", "settings.json", "--hap-port", str(hap_port)]
                             + mode, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = began + 120
    while time.monotonic() < deadline:
        if child.poll() is not None:
            raise SystemExit("kitserver ended with %d" % child.returncode)
        try:
            conn = http.client.HTTPConnection("127.0.0.1", hap_port, timeout=5)
            conn.request("GET", "/accessories")
            reply = conn.getresponse()
            body = reply.read()
            conn.close()
            if reply.status == 200 and not secure:
                count = len(json.loads(body.decode())["accessories"])
                return child, time.monotonic() - began, count
            if reply.status == 470 and secure:
                return child, time.monotonic() - began, None
        except OSError:
            pass
        time.sleep(0.005)
    child.kill()
    raise SystemExit("kitserver did not serve")


SETUP_CODE = "482-19-306"


def paired_rss(pid, hap_port, modules):
    """RSS of kitserver with a controller paired and subscribed, in KiB."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kitserver_paired.js")
    controller = subprocess.Popen(["node", script, "--port", str(hap_port), "--code", SETUP_CODE],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, NODE_PATH=modules))
    try:
        line = controller.stdout.readline()
        if not line.startswith("ready"):
            raise SystemExit("the controller did not pair: %r" % line)
        time.sleep(0.5)
        return rss_kib(pid)
    finally:
        controller.stdin.close()
        try:
            controller.wait(10)
        except subprocess.TimeoutExpired:
            controller.kill()
            controller.wait()


def cold_and_warm(binary, hub, secure, modules=None):
    """Starts kitserver in a fresh directory (cold), then again with the cache the first
    run saved (warm); yields (start kind, (seconds, hub requests, RSS KiB, accessories)),
    and with modules also ("paired", (…, RSS with a controller paired, …)) from the warm
    start."""
    workdir = tempfile.mkdtemp(prefix="kitbench.")
    try:
        with open(os.path.join(workdir, "settings.json"), "w") as f:
            json.dump({"debug_filename": "x", "debug_level": 2, "dwserver_host": "127.0.0.1",
                       "portno": str(hub.port)}, f)
        subprocess.run([binary, "--workdir", workdir, "--setup-code", SETUP_CODE], check=True,
                       stdout=subprocess.DEVNULL)
        for kind in ("cold", "warm"):
            hub.take_requests()
            hap_port = free_port()
            child, seconds, count = start(binary, workdir, hap_port, secure)
            requests = hub.take_requests()
            time.sleep(0.2)
            rss = rss_kib(child.pid)
            if secure and modules and kind == "warm":
                yield "paired", (seconds, requests, paired_rss(child.pid, hap_port, modules), count)
            # A deleted modem link: kitserver saves its cache and ends with 0.
            hub.change = True
            child.wait(30)
            if child.returncode != 0:
                raise SystemExit("kitserver ended with %d" % child.returncode)
            yield kind, (seconds, requests, rss, count)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--line-ms", type=float, default=0)
    parser.add_argument("--mode", choices=["secure", "insecure", "both"], default="both")
    parser.add_argument("--modules", help="node_modules holding hap-controller: also measure a paired controller")
    args = parser.parse_args()
    binary = os.path.join(args.bin, "kitserver")
    hub = Hub(args.line_ms)
    modes = ["secure", "insecure"] if args.mode == "both" else [args.mode]
    results = {(m, s): [] for m in modes for s in ("cold", "warm") + (("paired",) if m == "secure" and args.modules else ())}
    for _ in range(args.runs):
        for serving in modes:
            for start_kind, row in cold_and_warm(binary, hub, serving == "secure", args.modules):
                results[(serving, start_kind)].append(row)
    print("%-9s %-5s %11s %14s %10s %12s" % ("serving", "start", "accessories", "to serving ms", "requests",
                                             "RSS KiB"))
    for (serving, mode), rows in results.items():
        count = "-" if rows[0][3] is None else str(rows[0][3])
        print("%-9s %-5s %11s %14.1f %10d %12d" % (serving, mode, count, statistics.median(r[0] for r in rows) * 1000,
                                                   rows[0][1], statistics.median(r[2] for r in rows)))


if __name__ == "__main__":
    main()
