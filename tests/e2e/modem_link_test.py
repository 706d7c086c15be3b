"""A modem that goes away and comes back, end to end: trxsim ends while the hub runs,
commands fail at once with a clear error and zevra/list shows the modem's link down;
a new trxsim on the same terminal path is found again within a few seconds, and
commands work again. Every wait is bounded."""
import json
import signal
import time

import hubtest
from hubtest import TempDirTest, request

DIMMER = "2A.10.02"
LINK_DOWN = "The TRX link is down"


class ModemLinkTest(TempDirTest):
    def modem_link(self):
        for entry in self.hub_json("GET", "/zevra/list"):
            if entry["device"] == "11.22.33":
                return entry.get("link")
        self.fail("no modem in zevra/list")

    def wait_for_link(self, state, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.modem_link() == state:
                return
            time.sleep(0.05)
        self.fail("the modem's link is not %s after %d s:\n%s" % (state, seconds, self.log_text(self.hub)))

    def switch_on(self, level):
        start = time.monotonic()
        reply = self.hub_json("GET", "/zevra/command?device=%s&key=On&OnLevel=%d" % (DIMMER, level))
        return reply, time.monotonic() - start

    def test_a_lost_modem_fails_commands_at_once_and_is_found_again(self):
        sim, tty = self.start_trxsim()
        # Short tries, so that the test need not wait for the 1 s .. 30 s of a real hub.
        self.hub = self.start_hub(tty, "-ReopenDelay:100", "-ReopenDelayMax:400")
        self.hub_json("POST", "/zevra/add?device=%s&devCat=1&subCat=0x20&firmwareVersion=0x45" % DIMMER)
        self.assertEqual(self.modem_link(), "up")
        reply, _ = self.switch_on(100)
        self.assertNotIn("error", reply)

        sim.send_signal(signal.SIGTERM)
        sim.wait(10)
        self.wait_for_link("down", 5)
        reply, took = self.switch_on(120)
        self.assertIn(LINK_DOWN, reply.get("error", ""), reply)
        self.assertLess(took, 2.0, "the command waited for a modem that is gone")
        # Tries keep failing while the terminal is away; the hub goes on answering.
        time.sleep(1.0)
        self.assertEqual(self.modem_link(), "down")
        self.assertIn("The TRX link is still down", self.log_text(self.hub))

        self.start_trxsim(tty_path=tty)
        self.wait_for_link("up", 5)
        self.wait_for_log(self.hub, "The TRX is back, checking it again")
        reply, _ = self.switch_on(140)
        self.assertNotIn("error", reply, self.log_text(self.hub))
        status, _, body = request(self.sim_port, "GET", "/device?device=" + DIMMER)
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body.decode())["level"], 140)
        self.assertIsNone(self.hub.poll())


if __name__ == "__main__":
    hubtest.main()
