"""A busy power line, end to end: while a command to a silent device waits out its
time-outs on trxsim's ordinary line delay, the hub still answers the device list and
listener polls at once and passes on a button press, and a command to another device
waits for the line and then gets the same reply as on an idle hub. Every wait is
bounded."""
import json
import threading
import time

import hubtest
from hubtest import TempDirTest, request

SILENT = "2A.10.02"     # Hall dimmer, made silent
KEYPAD = "2A.10.05"     # Kitchen keypad: answers; its button 3 drives no load of its own
MESSAGE_TIMEOUT_MS = 3000
QUICK_S = 0.1           # what "at once" means for a reply that needs no power line
SAMPLES = 5


class CommandInFlight(threading.Thread):
    """One device command on its own connection; keeps the reply and when it came."""

    def __init__(self, port, device, key):
        super().__init__(daemon=True)
        self.port, self.path = port, "/zevra/command?device=%s&key=%s" % (device, key)
        self.reply = None
        self.ended = None
        self.error = None

    def run(self):
        try:
            self.reply = request(self.port, "GET", self.path, timeout=60)
        except Exception as e:  # reported by the test, not lost in the thread
            self.error = e
        self.ended = time.monotonic()


class BusyLineTest(TempDirTest):
    def sim_level(self, address):
        status, _, body = request(self.sim_port, "GET", "/device?device=" + address)
        self.assertEqual(status, 200, body)
        return json.loads(body.decode())["level"]

    def silence(self):
        # Replaces any silent fault left on the device, so the count starts afresh.
        status, _, body = request(self.sim_port, "POST", "/fault?kind=silent&device=%s&count=10" % SILENT)
        self.assertEqual(status, 200, body)

    def command(self, device, key):
        """A command on an idle hub: its reply, parsed."""
        call = CommandInFlight(self.port, device, key)
        call.start()
        return self.finished(call)

    def finished(self, call):
        call.join(60)
        self.assertFalse(call.is_alive(), call.path + " got no reply within 60 s")
        self.assertIsNone(call.error, call.path)
        status, headers, body = call.reply
        self.assertEqual(status, 200, body)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        return json.loads(body.decode())

    def quick(self, method, path):
        """A request that must not wait for the line: its reply and how long it took."""
        start = time.monotonic()
        reply = self.hub_json(method, path)
        return reply, time.monotonic() - start

    def test_requests_go_on_while_a_silent_device_holds_the_line(self):
        hub = self.start_hub(self.start_trxsim(delay=None)[1], "-MessageTimeout:%d" % MESSAGE_TIMEOUT_MS)
        self.hub_json("POST", "/zevra/add?device=%s&devCat=1&subCat=0x20&firmwareVersion=0x45" % SILENT)
        self.hub_json("POST", "/zevra/add?device=%s&devCat=1&subCat=0x41&firmwareVersion=0x44" % KEYPAD)

        # The replies on an idle hub are the measure for the busy one.
        self.silence()
        failed_alone = self.command(SILENT, "On")
        self.assertEqual(failed_alone.get("error"), "Device %s command 'On' failed." % SILENT)
        switched_alone = self.command(KEYPAD, "On")
        self.assertEqual(switched_alone, {"device": KEYPAD, "command": "On", "OnLevel": 255})
        self.assertNotIn("error", self.command(KEYPAD, "Off"))
        self.assertEqual(self.sim_level(KEYPAD), 0)

        channel = self.hub_json("POST", "/zevra/listen?device=%s&capacity=16" % KEYPAD)["channel"]
        self.hub_json("GET", "/zevra/listen?channel=%d" % channel)

        self.silence()
        sent_before = self.log_text(hub).count("TX: 02 62 2A 10 02")
        silent = CommandInFlight(self.port, SILENT, "On")
        silent.start()
        deadline = time.monotonic() + 10
        while self.log_text(hub).count("TX: 02 62 2A 10 02") == sent_before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertLess(time.monotonic(), deadline, "the silent device's command was never sent:\n" + self.log_text(hub))
        responsive = CommandInFlight(self.port, KEYPAD, "On")
        responsive.start()

        # Neither command holds up requests that do not need the line.
        for _ in range(SAMPLES):
            listed, took = self.quick("GET", "/zevra/list")
            self.assertEqual(sorted(entry["device"] for entry in listed), sorted(["11.22.33", SILENT, KEYPAD]))
            self.assertLess(took, QUICK_S, "zevra/list while the line is busy")
            polled, took = self.quick("GET", "/zevra/listen?channel=%d" % channel)
            self.assertEqual(polled["messages"], [])
            self.assertLess(took, QUICK_S, "zevra/listen while the line is busy")
        self.assertTrue(silent.is_alive(), "the silent command ended before the requests were measured")
        self.assertTrue(responsive.is_alive(), "the second command did not wait for the line")

        # A button pressed meanwhile reaches the listener before the silent command gives up.
        status, _, body = request(self.sim_port, "POST", "/press?device=%s&button=3&action=on" % KEYPAD)
        self.assertEqual(status, 200, body)
        pressed = time.monotonic()
        messages = []
        while not messages and time.monotonic() - pressed < 2.0:
            messages = self.hub_json("GET", "/zevra/listen?channel=%d" % channel)["messages"]
            if not messages:
                time.sleep(0.02)
        self.assertTrue(silent.is_alive(), "the press was heard only after the silent command ended")
        self.assertTrue(messages, "no message of the press within 2 s:\n" + self.log_text(hub))
        self.assertEqual((messages[0]["device"], messages[0]["message"]), (KEYPAD, "OnBroadcast"))

        # The second command takes the line when the first has ended, and both get
        # the replies an idle hub gives.
        self.assertEqual(self.finished(silent), failed_alone)
        self.assertEqual(self.finished(responsive), switched_alone)
        self.assertGreater(responsive.ended, silent.ended)
        self.assertEqual(self.sim_level(KEYPAD), 255)
        self.assertEqual(self.sim_level(SILENT), 0)
        self.assertIsNone(hub.poll())


if __name__ == "__main__":
    hubtest.main()
