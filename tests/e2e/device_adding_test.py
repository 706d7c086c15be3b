"""Adding devices by linking them with the modem, end to end on trxsim: a set button
pressed on a device the hub already has, before an add, must not spoil that add or
any later one. Every wait is bounded."""
import json

import hubtest
from hubtest import TempDirTest, request

# A short line time, as on a real line: the modem's reports do not race the hub's
# next command onto the terminal.
LINE_DELAY_MS = 20
STRAY = "2A.10.01"       # plug-in module, added first, then its set button is pressed
ADDED = [("2A.10.02", "Dimmer"), ("2A.10.03", "DimmablePlugIn"), ("2A.10.04", "FanLightController"),
         ("1A.2B.3C", "OnOffSwitch")]


class DeviceAddingTest(TempDirTest):
    def sim_links_to(self, device, address):
        status, _, body = request(self.sim_port, "GET", "/device?device=" + device)
        self.assertEqual(status, 200, body)
        return [record for record in json.loads(body.decode())["links"]
                if record.get("address") == address and record.get("type") != "free"]

    def test_a_stray_set_button_press_does_not_spoil_later_adds(self):
        hub = self.start_hub(self.start_trxsim(delay=LINE_DELAY_MS)[1])
        first = self.hub_json("POST", "/zevra/add?device=" + STRAY)
        self.assertEqual(first.get("deviceType"), "OnOffPlugIn", first)

        status, _, body = request(self.sim_port, "POST", "/link?device=" + STRAY)
        self.assertEqual(status, 200, body)

        for address, kind in ADDED:
            added = self.hub_json("POST", "/zevra/add?device=" + address)
            self.assertNotIn("error", added, "%s:\n%s" % (address, self.log_text(hub)))
            self.assertEqual((added.get("device"), added.get("deviceType")), (address, kind))
            self.assertTrue(self.sim_links_to(address, "11.22.33"), address + " has no link to the modem")

        listed = {entry["device"]: entry["deviceType"] for entry in self.hub_json("GET", "/zevra/list")}
        self.assertEqual(sorted(listed), sorted(["11.22.33", STRAY] + [address for address, _ in ADDED]))
        self.assertNotIn("", listed.values(), listed)
        self.assertIn("Unexpected device joined", self.log_text(hub))

    def test_an_unknown_device_that_joins_instead_is_added_on_its_own(self):
        hub = self.start_hub(self.start_trxsim(delay=LINE_DELAY_MS)[1])
        # The dimmer's set button is held; then an add asks for the dimmable plug-in.
        status, _, body = request(self.sim_port, "POST", "/link?device=2A.10.02")
        self.assertEqual(status, 200, body)
        added = self.hub_json("POST", "/zevra/add?device=2A.10.03")
        self.assertEqual((added.get("device"), added.get("deviceType")), ("2A.10.03", "DimmablePlugIn"), added)

        listed = {entry["device"]: entry["deviceType"] for entry in self.hub_json("GET", "/zevra/list")}
        self.assertEqual(listed, {"11.22.33": "Trx", "2A.10.02": "Dimmer", "2A.10.03": "DimmablePlugIn"},
                         self.log_text(hub))
        self.assertTrue(self.sim_links_to("2A.10.02", "11.22.33"))
        self.assertIsNone(hub.poll())


if __name__ == "__main__":
    hubtest.main()
