"""Port mapping against a real UPnP gateway daemon (Debian's miniupnpd) in network
namespaces the test makes: the hub in one, with a veth named eth0 and the hub's own
defaults (broadcast search to port 1900); the gateway in the other, its WAN side a
veth pair of its own. Nothing of the host's network is touched, and nothing leaves
the two namespaces. Skipped where namespaces or the daemon are not available."""
import os
import shutil
import subprocess
import time
import unittest

import hubtest

MINIUPNPD = "/usr/sbin/miniupnpd"
HUB_ADDRESS = "10.77.0.2"
GATEWAY_ADDRESS = "10.77.0.1"
# miniupnpd refuses a reserved WAN address; this one never leaves the namespace.
WAN_ADDRESS = "5.5.5.2/24"

RULESET = """table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
"""

CONFIG = """ext_ifname=wan0
listening_ip=lan0
http_port=5000
enable_natpmp=no
enable_upnp=yes
secure_mode=yes
# The hub speaks WANIPConnection:1, as most home routers announce it.
force_igd_desc_v1=yes
system_uptime=yes
uuid=3a6e4b5c-1d2e-4f30-8a91-0b1c2d3e4f50
lease_file={lease}
allow 1024-65535 10.77.0.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
"""


def run(*args):
    return subprocess.run(list(args), check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=30).stdout.decode()


def namespaces_available():
    if os.geteuid() != 0 or not shutil.which("ip") or not shutil.which("nft") or not os.access(MINIUPNPD, os.X_OK):
        return False
    name = "upnpprobe%d" % os.getpid()
    try:
        run("ip", "netns", "add", name)
    except (subprocess.CalledProcessError, OSError):
        return False
    run("ip", "netns", "del", name)
    return True


@unittest.skipUnless(namespaces_available(), "needs root, network namespaces, nft and miniupnpd")
class GatewayNamespaceTest(hubtest.TempDirTest):
    def setUp(self):
        super().setUp()
        self.hub_ns = "upnph%d" % os.getpid()
        self.gateway_ns = "upnpg%d" % os.getpid()
        for name in (self.hub_ns, self.gateway_ns):
            run("ip", "netns", "add", name)
            self.addCleanup(run, "ip", "netns", "del", name)
        # Cleanups run last-first: the programs end before their namespaces go.
        self.addCleanup(self.stop_children)
        h, g = self.hub_ns, self.gateway_ns
        # Both ends are created inside the namespaces: the host never has them.
        run("ip", "link", "add", "eth0", "netns", h, "type", "veth", "peer", "name", "lan0", "netns", g)
        run("ip", "-n", h, "addr", "add", HUB_ADDRESS + "/24", "dev", "eth0")
        run("ip", "-n", h, "link", "set", "eth0", "up")
        run("ip", "-n", h, "link", "set", "lo", "up")
        # The limited broadcast of the search needs a route out of eth0.
        run("ip", "-n", h, "route", "add", "default", "via", GATEWAY_ADDRESS)
        run("ip", "-n", g, "addr", "add", GATEWAY_ADDRESS + "/24", "dev", "lan0")
        run("ip", "-n", g, "link", "set", "lan0", "up")
        run("ip", "-n", g, "link", "set", "lo", "up")
        run("ip", "-n", g, "link", "add", "wan0", "type", "veth", "peer", "name", "wanpeer")
        run("ip", "-n", g, "addr", "add", WAN_ADDRESS, "dev", "wan0")
        run("ip", "-n", g, "link", "set", "wan0", "up")
        run("ip", "-n", g, "link", "set", "wanpeer", "up")
        ruleset = os.path.join(self.dir, "gateway.nft")
        with open(ruleset, "w") as f:
            f.write(RULESET)
        run("ip", "netns", "exec", g, "nft", "-f", ruleset)
        config = os.path.join(self.dir, "miniupnpd.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(lease=os.path.join(self.dir, "leases")))
        self.gateway = self.start(["ip", "netns", "exec", g, MINIUPNPD, "-f", config, "-d",
                                   "-P", os.path.join(self.dir, "miniupnpd.pid")])
        self.wait_for_log(self.gateway, "HTTP listening on port 5000")

    def start_mapping_hub(self):
        """dwserver in the hub's namespace with the port mapping on and its defaults."""
        _, tty = self.start_trxsim()
        return self.start(["ip", "netns", "exec", self.hub_ns, self.program("dwserver"), "-serial:" + tty,
                           "-ServerAddress:127.0.0.1", "-ServerPort:%d" % hubtest.free_port(),
                           "-CommandLog:commands.log", "-NoRegister", "-NoAlarm", "-settings:Settings.xml",
                           "-PortMapping"])

    def test_real_gateway_forwards_the_port_to_the_hub(self):
        hub = self.start_mapping_hub()
        self.wait_for_log(hub, "Port 44140 is mapped to %s." % HUB_ADDRESS, seconds=60)
        rules = run("ip", "netns", "exec", self.gateway_ns, "nft", "list", "chain", "inet", "filter",
                    "prerouting_miniupnpd")
        # From the WAN side, TCP (IP protocol 6) to 44140 goes to the hub.
        self.assertRegex(rules, r'iif "wan0" .*0x6 th dport 44140 dnat ip to %s:44140' % HUB_ADDRESS.replace(".", r"\."))
        with open(os.path.join(self.dir, "leases")) as f:
            self.assertRegex(f.read().strip(), r"^TCP:44140:%s:44140:\d+:Brevia3$" % HUB_ADDRESS.replace(".", r"\."))

    def test_missing_route_is_logged_and_start_goes_on(self):
        run("ip", "-n", self.hub_ns, "route", "del", "default")
        hub = self.start_mapping_hub()
        self.wait_for_log(hub, "Port mapping failed failed. SSDP send failed: Network is unreachable")
        self.wait_for_log(hub, "dwserver listening on 127.0.0.1:")
        rules = run("ip", "netns", "exec", self.gateway_ns, "nft", "list", "chain", "inet", "filter",
                    "prerouting_miniupnpd")
        self.assertNotIn("dnat", rules)


if __name__ == "__main__":
    hubtest.main()
