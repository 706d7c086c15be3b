"""trxsim as a process: the terminal the hub opens, raw frames from the wire-protocol
document, the control API, and a clean stop on SIGTERM. Every wait is bounded."""
import json
import os
import select
import signal
import socket
import subprocess
import time
import tty

import hubtest
from hubtest import TempDirTest, request


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


class TrxsimTest(TempDirTest):
    def start_simulator(self, delay=0):
        self.log_path = os.path.join(self.dir, "exchange.txt")
        child, self.tty_path = self.start_trxsim(delay, self.log_path)
        self.port = self.sim_port
        self.fd = os.open(self.tty_path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.fd)
        tty.setraw(self.fd)
        return child

    def read(self, count, seconds=5):
        """Exactly count bytes, or fails when they do not come in time."""
        data = b""
        deadline = time.time() + seconds
        while len(data) < count and time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                data += os.read(self.fd, count - len(data))
        self.assertEqual(len(data), count, "got only %s" % data.hex(" "))
        return data

    def assert_quiet(self, seconds=0.2):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        self.assertFalse(ready, "unexpected bytes: %s" % (os.read(self.fd, 100).hex(" ") if ready else ""))

    def write_as_hub(self, frame):
        """As the hub's serial driver does: each byte waits for its echo."""
        for byte in frame:
            os.write(self.fd, bytes([byte]))
            self.assertEqual(self.read(1), bytes([byte]))

    def stop(self, child):
        child.send_signal(signal.SIGTERM)
        self.assertEqual(child.wait(10), 0, self.log_text(child))

    def test_frames_control_api_and_clean_stop(self):
        child = self.start_simulator()

        self.write_as_hub(hexbytes("02 60"))
        self.assertEqual(self.read(7), hexbytes("11 22 33 03 15 9B 06"))
        self.write_as_hub(hexbytes("02 73"))
        self.assertEqual(self.read(4), hexbytes("00 05 00 06"))

        # On, then a status request: echo, status byte, then the device's ACK.
        self.write_as_hub(hexbytes("02 62 1A 2B 3C 0F 11 FF"))
        self.assertEqual(self.read(1 + 11), hexbytes("06 02 50 1A 2B 3C 11 22 33 2B 11 FF"))
        self.write_as_hub(hexbytes("02 62 1A 2B 3C 0F 19 00"))
        self.assertEqual(self.read(1 + 11), hexbytes("06 02 50 1A 2B 3C 11 22 33 2B 01 FF"))

        # The first record of the modem's link memory.
        self.write_as_hub(hexbytes("02 75 3F F8"))
        self.assertEqual(self.read(1 + 12), hexbytes("06 02 59 3F F8 E2 01 1A 2B 3C 01 00 00"))
        self.assert_quiet()

        # A user turns the switch off: broadcast, cleanup to the modem, success report.
        status, headers, body = request(self.port, "POST", "/press?device=1A.2B.3C&button=1&action=off")
        self.assertEqual(status, 200, body)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        self.assertEqual(self.read(33), hexbytes("02 50 1A 2B 3C 00 00 01 CB 13 00"
                                                 " 02 50 1A 2B 3C 11 22 33 4B 13 01"
                                                 " 02 50 1A 2B 3C 00 00 01 CB 06 13"))

        status, _, body = request(self.port, "GET", "/devices")
        self.assertEqual(status, 200)
        house = json.loads(body)
        porch = [d for d in house["devices"] if d["address"] == "1A.2B.3C"][0]
        self.assertEqual(porch["level"], 0)
        self.assertEqual(porch["links"][0]["memory"], "0FFF")
        self.assertEqual(house["modem"]["address"], "11.22.33")

        for method, target in (("GET", "/%zz"), ("POST", "/press?device=zz&action=on"), ("GET", "/devices?x")):
            status, headers, body = request(self.port, method, target)
            self.assertEqual(status, 400, target)
            self.assertIn("error", json.loads(body), target)
        status, _, _ = request(self.port, "GET", "/nothing")
        self.assertEqual(status, 404)
        # Not HTTP at all: refused, and the server goes on.
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as raw:
            raw.sendall(b"\x00\x01 nonsense\r\n\r\n")
            self.assertTrue(raw.recv(100).startswith(b"HTTP/1.0 400"))
        self.assertEqual(request(self.port, "GET", "/faults")[0], 200)

        self.stop(child)
        self.assertFalse(os.path.lexists(self.tty_path))
        with open(self.log_path) as f:
            log = f.read()
        self.assertIn("TX: 02 60\nRX: 02 60 11 22 33 03 15 9B 06\n", log)
        self.assertIn("ID: press 1A.2B.3C button 1 off\n", log)

    def test_faults_through_the_control_api(self):
        child = self.start_simulator()
        status, _, body = request(self.port, "POST", "/fault?kind=busy&count=1")
        self.assertEqual(status, 200, body)
        os.write(self.fd, hexbytes("02"))
        self.assertEqual(self.read(1), hexbytes("15"))
        time.sleep(0.1)
        self.write_as_hub(hexbytes("02 77"))
        self.assertEqual(self.read(1), hexbytes("06"))

        request(self.port, "POST", "/fault?kind=nak&device=1A.2B.3C&code=FD")
        self.write_as_hub(hexbytes("02 62 1A 2B 3C 0F 11 FF"))
        self.assertEqual(self.read(12), hexbytes("06 02 50 1A 2B 3C 11 22 33 AB 11 FD"))

        request(self.port, "POST", "/fault?kind=silent&device=1A.2B.3C")
        self.write_as_hub(hexbytes("02 62 1A 2B 3C 0F 11 FF"))
        self.assertEqual(self.read(1), hexbytes("06"))
        self.assert_quiet()

        status, _, body = request(self.port, "DELETE", "/fault")
        self.assertEqual(json.loads(body), {"faults": []})
        self.stop(child)

    def test_devices_answer_after_the_line_delay(self):
        child = self.start_simulator(delay=200)
        # The line time starts after the last byte, so it cannot have passed before
        # the write began.
        started = time.monotonic()
        self.write_as_hub(hexbytes("02 62 1A 2B 3C 0F 13 00"))
        self.assertEqual(self.read(1), hexbytes("06"))
        self.assertEqual(self.read(11), hexbytes("02 50 1A 2B 3C 11 22 33 2B 13 00"))
        self.assertGreaterEqual(time.monotonic() - started, 0.2)
        self.stop(child)


if __name__ == "__main__":
    hubtest.main()
