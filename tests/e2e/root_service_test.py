"""The root service on a real dwserver over the simulated modem, in a hub tree of
its own (the hub runs in server/1.0): settings and time read and changed, every
command recorded with -CommandLog and none run, and update and rollback ending the
process with the code its supervisor acts on."""
import json
import os
import time

import hubtest
from hubtest import TempDirTest, request

ADMIN = ("admin", "root-e2e-Admin-3")


class RootServiceTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.dir, "server", "1.0")
        os.makedirs(self.work)
        os.makedirs(os.path.join(self.dir, "config"))
        self.manifest("server/manifest.xml", "1.0")
        self.manifest("server/update.xml", "1.1")
        self.manifest("config/manifest.xml", "5")
        self.write("stunnel.config", "cert = hub.pem\nport=443\n")
        _, self.tty = self.start_trxsim(delay=0)
        self.hub = self.start_hub(self.tty, "-AdminPassword:" + ADMIN[1], alarms=True, cwd=self.work)

    def write(self, relative, text):
        with open(os.path.join(self.dir, relative), "w") as f:
            f.write(text)

    def read(self, relative):
        with open(os.path.join(self.dir, relative)) as f:
            return f.read()

    def manifest(self, relative, version):
        self.write(relative, '<?xml version="1.0"?>\n<Manifest Version="%s" />\n' % version)

    def commands(self):
        path = os.path.join(self.work, "commands.log")
        return self.read(path).splitlines() if os.path.exists(path) else []

    def call(self, method, path, body=None, auth=ADMIN):
        status, headers, data = request(self.port, method, path, body=body, user=auth[0], password=auth[1])
        self.assertEqual(status, 200, data)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        return json.loads(data.decode())

    def wait_exit(self, code):
        self.assertEqual(self.hub.wait(20), code, self.log_text(self.hub))

    def test_settings_and_time(self):
        settings = self.hub_json("GET", "/settings")
        self.assertEqual(settings["version"]["server"], {"version": "1.0", "update": "1.1", "rollback": ""})
        self.assertEqual(settings["version"]["config"], {"version": "5", "update": "", "rollback": ""})
        self.assertEqual(settings["network"]["port"], 443)
        self.assertIn("/sbin/ifconfig -a", self.commands())

        # Without the administrator nothing changes.
        body = json.dumps({"time": "01/02/2030 10:00:00", "network": {"port": 8443}})
        status, _, _ = request(self.port, "POST", "/settings", body=body)
        self.assertEqual(status, 401)
        self.assertNotIn("date -s '2030-01-02 10:00:00'", self.commands())

        reply = self.call("POST", "/settings", body)
        self.assertNotIn("error", reply)
        self.assertIn("date -s '2030-01-02 10:00:00'", self.commands())
        self.assertEqual(self.read("stunnel.config"), "cert = hub.pem\nport=8443\n")
        self.assertEqual(self.hub_json("GET", "/settings")["network"]["port"], 8443)

        # A hostile value is refused whole, before any command is recorded.
        before = self.commands()
        reply = self.call("POST", "/settings", json.dumps(
            {"time": "01/02/2030 10:00:00", "network": {"mode": "manual", "address": "10.0.0.2;reboot",
                                                       "mask": "255.0.0.0", "gateway": "10.0.0.1"}}))
        self.assertEqual(reply["error"],
                         "Unable to set network settings, the address '10.0.0.2;reboot' is not an IPv4 address")
        self.assertEqual(self.commands(), before)

        # The recorder answers every command with nothing, so no network service is found.
        reply = self.call("POST", "/settings", json.dumps({"network": {"mode": "DHCP"}}))
        self.assertEqual(reply["error"], "Unable to set network settings, the network service could not be found")
        self.assertEqual(self.commands()[-1], "/usr/lib/connman/test/get-services")

        reply = self.call("POST", "/time", json.dumps({"time": "12/31/2030 11:59:00 pm"}))
        self.assertEqual(reply["result"], "success")
        self.assertEqual(self.commands()[-1], "date -s '2030-12-31 23:59:00'")
        reply = self.call("POST", "/time", json.dumps({"time": "now; reboot"}))
        self.assertEqual(reply["error"], "Unable to set the time, 'now; reboot' is not a date and time.")
        self.assertIn("time", self.hub_json("GET", "/time"))
        self.assertIsNone(self.hub.poll())

    def test_server_update_runs_the_script_and_exits_with_1(self):
        os.makedirs(os.path.join(self.dir, "server", "1.1"))
        script = os.path.join(self.dir, "server", "1.1", "run_additional_updates.sh")
        marker = os.path.join(self.dir, "script-ran")
        self.write(script, "#!/bin/sh\ntouch %s\n" % marker)
        os.chmod(script, 0o700)
        status, _, _ = request(self.port, "POST", "/update", body="server")
        self.assertEqual(status, 401)
        self.assertIsNone(self.hub.poll())
        reply = self.call("POST", "/update", "SERVER")
        self.assertEqual(reply["command"], "update")
        self.wait_exit(1)
        self.assertIn("../1.1/run_additional_updates.sh", self.commands())
        self.assertFalse(os.path.exists(marker))  # recorded, not run

    def test_rollback_of_the_config_exits_with_6(self):
        self.call("POST", "/rollback", "Config")
        self.wait_exit(6)
        self.assertIn("Normal end, exit code: 6", self.log_text(self.hub))


if __name__ == "__main__":
    hubtest.main()
