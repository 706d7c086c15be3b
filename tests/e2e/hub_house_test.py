"""The hub as a user meets it, on the simulated house: devices added and identified,
linked and unlinked with the simulated link memory checked, a scene created and
commanded, the settings surviving a restart, the protected pages, and a modem fault
answered with an error while the hub keeps serving. Every wait is bounded."""
import json
import os
import signal

import hubtest
from hubtest import TempDirTest, free_port, request

DIMMER = "2A.10.02"   # Hall dimmer
LAMP = "2A.10.03"     # Desk lamp, dimmable plug-in
SWITCH = "1A.2B.3C"   # Porch light
MODEM = "11.22.33"
ADMIN = ("admin", "#qwzkta7391")
# trxsim answers at once, so the faults below reach the same time-outs and retries as
# on the default timings in a fraction of their ten-second waits.
MESSAGE_TIMEOUT_MS = 1500
MESSAGE_RETRY_MS = 20


class HubHouseTest(TempDirTest):
    def start_hub(self):
        self.port = self.port if hasattr(self, "port") else free_port()
        hub = self.start([self.program("dwserver"), "-serial:" + self.tty, "-ServerAddress:127.0.0.1",
                          "-ServerPort:%d" % self.port, "-CommandLog:commands.log", "-NoRegister",
                          "-settings:Settings.xml", "-MessageTimeout:%d" % MESSAGE_TIMEOUT_MS,
                          "-MessageRetryTime:%d" % MESSAGE_RETRY_MS])
        self.wait_for_log(hub, "dwserver listening on 127.0.0.1:%d" % self.port, seconds=60)
        self.wait_for_log(hub, "factory reset", seconds=60)
        return hub

    def call(self, method, path, body=None, timeout=10):
        status, headers, data = request(self.port, method, path, body=body, timeout=timeout)
        self.assertEqual(status, 200, data)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        return json.loads(data.decode())

    def ok(self, method, path, body=None):
        reply = self.call(method, path, body)
        if isinstance(reply, dict):
            self.assertNotIn("error", reply, path)
        return reply

    def sim(self, address=None):
        status, _, data = request(self.sim_port, "GET", "/devices")
        self.assertEqual(status, 200)
        house = json.loads(data.decode())
        if address is None:
            return house
        if address == MODEM:
            return house["modem"]
        return next(d for d in house["devices"] if d["address"] == address)

    def sim_links(self, address):
        return {(l["type"], l["address"], l["group"]) for l in self.sim(address)["links"]}

    def test_house_round_trip(self):
        _, self.tty = self.start_trxsim()
        hub = self.start_hub()

        # Add with a known identity, and one device identified over the line.
        self.assertEqual(self.ok("POST", "/zevra/add?device=%s&devCat=1&subCat=0x20&firmwareVersion=0x45" % DIMMER)
                         ["deviceType"], "Dimmer")
        self.ok("POST", "/zevra/add?device=%s&devCat=1&subCat=0x0E&firmwareVersion=0x43" % LAMP)
        self.ok("POST", "/zevra/add?device=%s&devCat=2&subCat=0x2A&firmwareVersion=0x45" % SWITCH)
        self.ok("POST", "/zevra/identify?device=" + LAMP)
        listed = sorted(entry["device"] for entry in self.call("GET", "/zevra/list"))
        self.assertEqual(listed, sorted([MODEM, DIMMER, LAMP, SWITCH]))

        # On at a level, then one step dimmer: the level shows in the simulated device.
        self.ok("GET", "/zevra/command?device=%s&key=On&OnLevel=120" % LAMP)
        self.assertEqual(self.sim(LAMP)["level"], 120)
        self.ok("GET", "/zevra/command?device=%s&key=Dim" % LAMP)
        self.assertLess(self.sim(LAMP)["level"], 120)

        # Name and location are properties of the hub's own.
        self.ok("POST", "/zevra/property?device=%s&Name=Desk&Location=Study" % LAMP)
        self.assertEqual(self.call("GET", "/zevra/property?device=%s&key=Location" % LAMP),
                         [{"Location": '"Study"', "device": LAMP}])

        # Link the dimmer (controller) to the lamp (responder) in group 3.
        self.ok("POST", "/zevra/link?controller=%s&responder=%s&group=3&sync=true" % (DIMMER, LAMP))
        self.ok("POST", "/zevra/sync?device=*")
        self.assertIn(("controller", LAMP, 3), self.sim_links(DIMMER))
        self.assertIn(("responder", DIMMER, 3), self.sim_links(LAMP))

        # A scene of two members, commanded through the modem's group.
        group = self.ok("POST", "/zevra/group?sync=true",
                        json.dumps({"name": "Evening", "members": [{"device": LAMP}, {"device": SWITCH}]}))
        number = group["group"]
        self.assertIn({"count": 2, "group": number, "name": "Evening"}, self.call("GET", "/zevra/group_list"))
        self.ok("POST", "/zevra/sync?device=*")
        self.ok("GET", "/zevra/group_command?group=%s&command=GroupOff" % number)
        self.assertEqual(self.sim(LAMP)["level"], 0)
        self.assertEqual(self.sim(SWITCH)["level"], 0)

        # A device that stays silent: an error, and the hub goes on serving.
        status, _, _ = request(self.sim_port, "POST", "/fault?kind=silent&device=%s&count=3" % SWITCH)
        self.assertEqual(status, 200)
        # The hub waits out its message time-out and one restart of the command.
        reply = self.call("GET", "/zevra/command?device=%s&key=On" % SWITCH, timeout=60)
        self.assertEqual(reply.get("error"), "Device %s command 'On' failed." % SWITCH)
        request(self.sim_port, "DELETE", "/fault")
        self.assertEqual(self.ok("GET", "/zevra/command?device=%s&key=On" % SWITCH)["command"], "On")

        # A modem that refuses every frame: an error again, and the hub still serves.
        status, _, _ = request(self.sim_port, "POST", "/fault?kind=refuse&count=1000")
        self.assertEqual(status, 200)
        reply = self.call("GET", "/zevra/command?device=%s&key=Off" % SWITCH, timeout=60)
        self.assertIn("error", reply)
        request(self.sim_port, "DELETE", "/fault")
        self.assertEqual(self.ok("GET", "/zevra/command?device=%s&key=Off" % SWITCH)["command"], "Off")

        # The protected page wants credentials; the REST API does not.
        status, headers, _ = request(self.port, "GET", "/")
        self.assertEqual(status, 401)
        self.assertIn("Basic", headers.get("WWW-Authenticate", ""))
        status, _, page = request(self.port, "GET", "/", user=ADMIN[0], password=ADMIN[1])
        self.assertIn(status, (200, 404))  # the test dir has no wwwroot

        before = {
            "list": sorted(json.dumps(e, sort_keys=True) for e in self.call("GET", "/zevra/list")),
            "groups": json.dumps(self.call("GET", "/zevra/group_list"), sort_keys=True),
            "dimmer": json.dumps(self.call("GET", "/zevra/describe?device=" + DIMMER), sort_keys=True),
        }
        settings = os.path.join(self.dir, "Settings.xml")
        self.assertTrue(os.path.exists(settings))

        # Restart on the same settings file and the same house.
        hub.send_signal(signal.SIGKILL)
        hub.wait(10)
        self.start_hub()
        after = {
            "list": sorted(json.dumps(e, sort_keys=True) for e in self.call("GET", "/zevra/list")),
            "groups": json.dumps(self.call("GET", "/zevra/group_list"), sort_keys=True),
            "dimmer": json.dumps(self.call("GET", "/zevra/describe?device=" + DIMMER), sort_keys=True),
        }
        self.assertEqual(before, after)

        # Unlink, and the records leave the simulated link memory.
        self.ok("POST", "/zevra/unlink?controller=%s&responder=%s&group=3" % (DIMMER, LAMP))
        self.ok("POST", "/zevra/sync?device=*")
        self.assertNotIn(("controller", LAMP, 3), self.sim_links(DIMMER))
        self.assertNotIn(("responder", DIMMER, 3), self.sim_links(LAMP))

        with open(os.path.join(self.dir, "commands.log")) as f:
            self.assertNotIn("reboot", f.read())


if __name__ == "__main__":
    hubtest.main()
