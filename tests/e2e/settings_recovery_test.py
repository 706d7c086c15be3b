"""dwserver on a settings file that does not parse, and its log across restarts."""
import os
import signal

import hubtest
from hubtest import TempDirTest, free_port, request

GOOD = ('<?xml version="1.0"?>\n<Settings><Zevra><Devices>'
        '<Device Address="2A.10.02" Name="Porch lamp" /></Devices></Zevra></Settings>\n')
BROKEN = '<?xml version="1.0"?>\n<Settings>\n<Zevra>\n<Devices Name=oops>\n</Settings>\n'


class SettingsRecoveryTest(TempDirTest):
    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def run_hub(self, *args):
        _, tty_path = self.start_trxsim()
        self.port = free_port()
        return self.start([self.program("dwserver"), "-serial:" + tty_path, "-ServerAddress:127.0.0.1",
                           "-ServerPort:%d" % self.port, "-CommandLog:commands.log", "-NoRegister", "-NoAlarm",
                           "-settings:Settings.xml", *args])

    def stop(self, hub):
        hub.send_signal(signal.SIGTERM)
        self.assertEqual(hub.wait(30), 0)

    def test_broken_settings_start_from_the_newest_backup(self):
        self.write("Backup/Settings.000", GOOD.replace("Porch lamp", "Older lamp"))
        self.write("Backup/Settings.001", GOOD)
        self.write("Backup/Settings.002", "<Settings><Zevra>")  # newest, broken too
        self.write("Settings.xml", BROKEN)
        hub = self.run_hub()
        self.wait_for_log(hub, "The TRX has not been factory reset", seconds=60)
        log = self.log_text(hub)
        self.assertIn("ERROR: Settings file 'Settings.xml' does not load, line 4: ", log)
        self.assertIn("WARNING: Settings file 'Settings.xml' kept as 'Settings.xml.bad-", log)
        self.assertIn("starting from backup 'Backup/Settings.001'", log)
        status, _, body = request(self.port, "GET", "/zevra/list")
        self.assertEqual(status, 200)
        self.assertIn("Porch lamp", body.decode())
        self.assertNotIn("Older lamp", body.decode())
        aside = [name for name in os.listdir(self.dir) if name.startswith("Settings.xml.bad-")]
        self.assertEqual(len(aside), 1)
        self.assertEqual(self.read(aside[0]), BROKEN)
        self.assertEqual(self.read("Settings.xml"), GOOD)

    def test_broken_settings_without_a_loadable_backup_stop_the_hub(self):
        self.write("Backup/Settings.000", "<Settings")
        self.write("Settings.xml", BROKEN)
        hub = self.run_hub()
        self.assertEqual(hub.wait(60), 255)
        log = self.log_text(hub)
        self.assertIn("FATAL ERROR: An XML error has occurred in file 'Settings.xml'. Line 4: ", log)
        self.assertIn("Abnormal end, exit code: 255", log)
        self.assertEqual(self.read("Settings.xml"), BROKEN)
        self.assertFalse([name for name in os.listdir(self.dir) if name.startswith("Settings.xml.bad-")])

    def test_log_continues_across_restarts_and_traces_only_with_trace(self):
        hub = self.run_hub()
        self.wait_for_log(hub, "The TRX has not been factory reset", seconds=60)
        self.stop(hub)
        first = self.read("dwserver1.log")
        self.assertNotIn("Checking trx bridge buffer data byte", first)
        self.assertNotIn("Serial port read complete", first)
        self.assertIn("RX: ", first)
        self.assertNotIn("Cant read env var DWSERVER_LOG_MODE", self.log_text(hub))

        hub = self.run_hub("-Trace")
        self.wait_for_log(hub, "The TRX has not been factory reset", seconds=60)
        self.stop(hub)
        both = self.read("dwserver1.log")
        self.assertTrue(both.startswith(first))
        self.assertEqual(both.count("Starting..."), 2)
        # The per-byte framing traces show only when a reply comes in pieces; every
        # read is traced.
        self.assertIn("Serial port read complete", both[len(first):])
        self.assertIn("Data Available", both[len(first):])


if __name__ == "__main__":
    hubtest.main()
