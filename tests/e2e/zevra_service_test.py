"""The Zevra service end to end: dwserver on trxsim's terminal, devices listed,
described, switched and asked for their status over REST, and a button pressed in
the simulated house arriving on a listener channel. Every wait is bounded."""
import json
import os
import select
import subprocess
import time

import hubtest
from hubtest import TempDirTest, request

DIMMER = "2A.10.02"


class ZevraServiceTest(TempDirTest):
    def sim_device(self, address):
        status, _, body = request(self.sim_port, "GET", "/devices")
        self.assertEqual(status, 200)
        for device in json.loads(body.decode())["devices"]:
            if device["address"] == address:
                return device
        self.fail("no %s in trxsim" % address)

    def test_devices_commands_status_and_listener(self):
        hub = self.start_hub(self.start_trxsim()[1])

        added = self.hub_json("POST", "/zevra/add?device=%s&devCat=1&subCat=0x20&firmwareVersion=0x45" % DIMMER)
        self.assertEqual(added["deviceType"], "Dimmer")

        listed = self.hub_json("GET", "/zevra/list")
        self.assertEqual(sorted(entry["device"] for entry in listed), ["11.22.33", DIMMER])
        described = self.hub_json("GET", "/zevra/describe?device=" + DIMMER)
        self.assertIn("On", [command["name"] for command in described["commands"]])
        self.assertIsInstance(self.hub_json("GET", "/zevra/describe"), list)

        reply = self.hub_json("GET", "/zevra/command?device=%s&key=On&OnLevel=200" % DIMMER)
        self.assertEqual((reply["device"], reply["command"]), (DIMMER, "On"))
        self.assertNotIn("error", reply)
        self.assertEqual(self.sim_device(DIMMER)["level"], 200)
        self.assertEqual(self.hub_json("GET", "/zevra/status?device=" + DIMMER), [{"OnLevel": 200, "device": DIMMER}])

        reply = self.hub_json("POST", "/zevra/command?device=%s&key=off" % DIMMER)
        self.assertEqual(reply["command"], "Off")
        self.assertEqual(self.sim_device(DIMMER)["level"], 0)
        self.assertEqual(self.hub_json("GET", "/zevra/status?device=" + DIMMER), [{"OnLevel": 0, "device": DIMMER}])

        channel = self.hub_json("POST", "/zevra/listen?device=%s&message=OnBroadcast&capacity=8" % DIMMER)
        self.assertEqual(channel, {"active": True, "channel": 2})
        status, _, body = request(self.sim_port, "POST", "/press?device=%s&button=1&action=on" % DIMMER)
        self.assertEqual(status, 200, body)
        pressed = time.time()
        messages = []
        while not messages and time.time() - pressed < 1.0:
            messages = self.hub_json("GET", "/zevra/listen?channel=2")["messages"]
            if not messages:
                time.sleep(0.05)
        self.assertTrue(messages, "no OnBroadcast within a second:\n" + self.log_text(hub))
        self.assertEqual((messages[0]["device"], messages[0]["message"]), (DIMMER, "OnBroadcast"))
        self.assertIsNone(hub.poll())

    def test_out_of_range_values_are_refused_and_hostile_names_keep_replies_json(self):
        self.start_hub(self.start_trxsim()[1])
        self.hub_json("POST", "/zevra/add?device=%s&devCat=1&subCat=0x20&firmwareVersion=0x45" % DIMMER)
        self.assertNotIn("error", self.hub_json("GET", "/zevra/command?device=%s&key=On&OnLevel=200" % DIMMER))

        # A level that does not fit its byte once reached the dimmer wrapped (300 as 44).
        # (0x100 is left to the unit tests: the default reply echoes it bare, no strict JSON.)
        for level in ("300", "-1", "256", "00.01.00"):
            reply = self.hub_json("GET", "/zevra/command?device=%s&key=On&OnLevel=%s" % (DIMMER, level))
            self.assertIn("is outside 0 to 255", reply.get("error", ""), level)
            self.assertEqual(self.sim_device(DIMMER)["level"], 200, level)

        refused = self.hub_json("POST", "/zevra/property?device=%s&Location=Hall%%01" % DIMMER)
        self.assertIn("control character", refused.get("error", ""))
        self.assertEqual(self.hub_json("POST", "/zevra/property?device=%s&Name=Plug%%5C" % DIMMER).get("error"), None)

        # Each reply is strict JSON here: the hostile texts are strings, not structure.
        listed = self.hub_json("GET", "/zevra/list")
        self.assertIn("Plug\\", [entry["name"] for entry in listed])
        self.assertEqual(self.hub_json("GET", "/zevra/describe?device=" + DIMMER)["location"], "")
        injected = self.hub_json("POST", "/zevra/sync?device=zz&x%22%3A%22injected%22%2C%22y=1")
        self.assertNotIn("injected", injected)
        self.assertIn('x":"injected","y', injected)
        self.assertIn("zz\\", self.hub_json("GET", "/zevra/describe?device=zz%5C")["error"])


if __name__ == "__main__":
    hubtest.main()
