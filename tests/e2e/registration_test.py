"""Registration against a loopback https server whose certificate the test makes with
openssl: the hub must verify it, send the exact query, log every failure path and set
its next hourly report either way."""
import http.server
import os
import ssl
import subprocess
import threading
import urllib.parse

import hubtest

SUCCESS = '{"error":null,"success":1}'


class RegistrationServer:
    """An https server on 127.0.0.1 that answers every request with one canned reply."""

    def __init__(self, directory, status=200, body=SUCCESS):
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append((self.path, {k.lower(): v for k, v in self.headers.items()}))
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.certificate = os.path.join(directory, "registration.pem")
        key = os.path.join(directory, "registration.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.certificate],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate, key)
        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.http.socket = context.wrap_socket(self.http.socket, server_side=True)
        self.host = "127.0.0.1:%d" % self.http.server_address[1]
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class RegistrationTest(hubtest.TempDirTest):
    def start_registering(self, host, *extra):
        _, tty = self.start_trxsim()
        return self.start_hub(tty, "-NoRegister:false", "-RegistrationHost:" + host, "-NetworkInterface:lo", *extra,
                              alarms=True)

    def serve(self, **options):
        server = RegistrationServer(self.dir, **options)
        self.addCleanup(server.close)
        return server

    def test_query_is_exact_and_next_report_is_set(self):
        server = self.serve()
        hub = self.start_registering(server.host, "-RegistrationCaFile:" + server.certificate)
        self.wait_for_log(hub, server.host + " registration succeeded.")
        self.wait_for_log(hub, "SetAlarm Registration, time: ")
        self.assertEqual(1, len(server.requests))
        path, headers = server.requests[0]
        target = urllib.parse.urlsplit(path)
        self.assertEqual("/HubService/SetInfo", target.path)
        # The keys in their order; values decoded, so percent-encoding is checked too.
        query = urllib.parse.parse_qsl(target.query, keep_blank_values=True, strict_parsing=True)
        modem = self.hub_json("GET", "/zevra/list")[0]["device"].replace(".", "")
        self.assertEqual([("PrI", "127.0.0.1"), ("PrP", str(self.port)), ("mac", "000000" + modem),
                          ("ut", "Palvo"), ("cat", "03"), ("sCat", "3A"), ("snm", "255.0.0.0"), ("gw", ""),
                          ("apv", "Palvo-V01"), ("fw", "s:|c:"), ("trxfw", "9D")], query)
        self.assertIn("fw=s%3A%7Cc%3A&", target.query)
        self.assertEqual("P", headers["user-agent"])
        self.assertEqual("close", headers["connection"])

    def test_thank_you_anywhere_counts_as_success(self):
        server = self.serve(body="<html>Registered. Thank you. Bye</html>")
        hub = self.start_registering(server.host, "-RegistrationCaFile:" + server.certificate)
        self.wait_for_log(hub, server.host + " registration succeeded.")

    def test_failures_are_logged_and_next_report_is_set(self):
        cases = [
            ("unexpected reply", dict(body="maybe"), True, "registration failed. Invalid response from server."),
            ("error status", dict(status=500, body="oops"), True,
             "registration failed. The server returned status code (500)"),
            # Without the test's CA the certificate is not trusted: nothing is sent.
            ("untrusted certificate", dict(), False, "registration failed. "),
        ]
        for name, options, trusted, message in cases:
            with self.subTest(name):
                server = self.serve(**options)
                extra = ["-RegistrationCaFile:" + server.certificate] if trusted else []
                hub = self.start_registering(server.host, *extra)
                self.wait_for_log(hub, server.host + " " + message)
                self.wait_for_log(hub, "SetAlarm Registration, time: ")
                self.assertNotIn("registration succeeded", self.log_text(hub))
                if not trusted:
                    self.assertEqual([], server.requests)
                self.stop_children()
                self.children = []

    def test_nothing_listening_is_logged(self):
        hub = self.start_registering("127.0.0.1:%d" % hubtest.free_port())
        self.wait_for_log(hub, "registration failed. ")
        self.wait_for_log(hub, "SetAlarm Registration, time: ")

    def test_hostile_host_sends_nothing(self):
        hub = self.start_registering("127.0.0.1/evil?x=")
        self.wait_for_log(hub, "registration failed. ")
        self.assertIn("Not a host name", self.log_text(hub))
        self.wait_for_log(hub, "SetAlarm Registration, time: ")

    def test_without_host_nothing_is_sent(self):
        _, tty = self.start_trxsim()
        hub = self.start_hub(tty, "-NoRegister:false", alarms=True)
        self.wait_for_log(hub, "Registration is not configured (RegistrationHost is empty); nothing is sent.")
        log = self.log_text(hub)
        self.assertNotIn("Performing", log)
        self.assertNotIn("SetAlarm Registration", log)


if __name__ == "__main__":
    hubtest.main()
