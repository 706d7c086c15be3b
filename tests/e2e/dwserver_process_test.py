"""dwserver as a process: usage, start-up log, the HTTP thread and its failures."""
import json
import os
import signal
import subprocess
import threading
import time

import hubtest
from hubtest import TempDirTest, free_port, request


class DwserverProcessTest(TempDirTest):
    def run_hub(self, *args, port=None, house=None):
        """dwserver on its own simulated modem, on a loopback port."""
        port = port or free_port()
        _, tty_path = self.start_trxsim(house=house)
        hub = self.start([self.program("dwserver"), "-serial:" + tty_path, "-ServerAddress:127.0.0.1",
                          "-ServerPort:%d" % port, "-CommandLog:commands.log", "-NoRegister", *args])
        return hub, port

    def test_usage_line_and_status_255(self):
        result = subprocess.run([self.program("dwserver"), "-?"], cwd=self.dir, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stdout.decode(),
                         self.program("dwserver") + ": [-serial:port]|[-test:path] [-config:path] [-settings:path]\n")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "dwserver1.log")))

    def test_starts_in_an_empty_directory_and_serves(self):
        hub, port = self.run_hub("-settings:conf\\missing.xml")
        self.wait_for_log(hub, "dwserver listening on 127.0.0.1:%d" % port)
        log = self.log_text(hub)
        self.assertIn("WARNING: Specified settings file 'conf/missing.xml' does not exist", log)
        self.assertIn("ServerVersion: (none), ServerUpdate: (none), ConfigVersion: (none), ConfigUpdate: (none)", log)
        self.assertIn("Starting...", log)
        # The simulated modem has links: no factory-reset branch, the start-up script runs.
        self.wait_for_log(hub, "The TRX has not been factory reset, proceed normally")
        with open(os.path.join(self.dir, "commands.log")) as f:
            self.assertEqual(f.read(), "./initdw.sh\n")

        status, _, _ = request(port, "GET", "/nothing-here.txt")
        self.assertEqual(status, 404)
        # A malformed target is answered and the server keeps serving.
        status, _, _ = request(port, "GET", "/%")
        self.assertEqual(status, 400)
        status, _, _ = request(port, "GET", "/zevra/list?x")
        self.assertIn(status, (200, 400, 404))
        self.assertIsNone(hub.poll())
        with open(os.path.join(self.dir, "dwserver1.log")) as f:
            self.assertIn("dwserver listening on", f.read())

    def test_sigterm_stops_in_order_also_with_a_command_waiting_on_the_line(self):
        hub, port = self.run_hub("-settings:Settings.xml")
        self.wait_for_log(hub, "The TRX has not been factory reset, proceed normally")
        status, _, _ = request(port, "POST", "/zevra/add?device=2A.10.02&devCat=1&subCat=0x20&firmwareVersion=0x45")
        self.assertEqual(status, 200)
        status, _, _ = request(self.sim_port, "POST", "/fault?kind=silent&device=2A.10.02&count=10")
        self.assertEqual(status, 200)

        def waiting_command():
            try:
                request(port, "GET", "/zevra/command?device=2A.10.02&key=On", timeout=30)
            except OSError:
                pass  # the connection goes with the server
        waiting = threading.Thread(target=waiting_command)
        waiting.start()
        self.addCleanup(waiting.join, 30)
        self.wait_for_log(hub, "COMMAND 'On' sending message 1 of 1")

        started = time.monotonic()
        hub.send_signal(signal.SIGTERM)
        self.assertEqual(hub.wait(10), 0, self.log_text(hub))
        self.assertLess(time.monotonic() - started, 5)
        log = self.log_text(hub)
        stopping = log.index("Signal 15 received, stopping...")
        closing = log.index("Closing serial port...")
        ended = log.index("Normal end, exit code: 0")
        self.assertLess(stopping, closing)
        self.assertLess(closing, ended)

    def test_factory_reset_modem_takes_the_reset_branch_once(self):
        with open(os.path.join(hubtest.ARGS.source, "sim", "houses", "demo.json")) as f:
            house = json.load(f)
        house["modem"]["links"] = []
        path = os.path.join(self.dir, "reset-house.json")
        with open(path, "w") as f:
            json.dump(house, f)
        hub, _ = self.run_hub("-settings:", house=path)
        self.wait_for_log(hub, "COMMAND: ./initdw.sh")
        log = self.log_text(hub)
        self.assertEqual(log.count("The TRX has been factory reset, notify listeners and perform KITserver duties"), 1)
        self.assertIn("Re-Sync", log)
        # Recorded, never run.
        with open(os.path.join(self.dir, "commands.log")) as f:
            self.assertEqual(f.read(), "sh /home/ubuntu/dwserver/trxreset.sh\nsudo reboot\n./initdw.sh\n")
        status, _, body = request(self.sim_port, "GET", "/devices")
        links = json.loads(body.decode())["modem"]["links"]
        self.assertIn(("responder", "00.00.FF", 1), [(l["type"], l["address"], l["group"]) for l in links])

    def test_bind_failure_ends_in_order_with_255(self):
        hub, port = self.run_hub()
        self.wait_for_log(hub, "dwserver listening on")
        second, _ = self.run_hub("-settings:", port=port)
        self.assertEqual(second.wait(30), 255)
        log = self.log_text(second)
        self.assertIn("Normal end, exit code: 255", log)

    def test_bad_pause_value_ends_start_up(self):
        hub = self.start([self.program("dwserver"), "-pause:soon", "-settings:"])
        self.assertEqual(hub.wait(30), 255)
        log = self.log_text(hub)
        self.assertIn("ERROR: Value 'soon' is not a valid decimal number.", log)
        self.assertIn("Abnormal end, exit code: 255", log)

    def test_manifest_that_is_not_xml_ends_start_up(self):
        work = os.path.join(self.dir, "a", "b")
        os.makedirs(work)
        with open(os.path.join(self.dir, "a", "manifest.xml"), "w") as f:
            f.write("this is not xml <")
        hub = self.start([self.program("dwserver"), "-ServerAddress:127.0.0.1", "-ServerPort:0", "-settings:"],
                         cwd=work)
        self.assertEqual(hub.wait(30), 255)
        self.assertIn("ERROR: An XML error has occurred.", self.log_text(hub))


if __name__ == "__main__":
    hubtest.main()
