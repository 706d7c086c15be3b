"""Rules on the simulated house, end to end: a button press that switches another
device, a time trigger and a duration seen in the simulator's state, a mail whose
values reach the mailer untouched, rules that survive a restart byte for byte, the
administrator's hold on changing rules, and the mail password kept out of listings
and logs. The rule examples of docs/rules.md are installed as they stand. Every wait
is bounded; the hub runs its alarm service, so time triggers really wake."""
import datetime
import json
import os
import re
import signal
import sys
import time

import hubtest
from hubtest import TempDirTest, request

ADMIN = ("admin", "rules-e2e-Admin-7")
REMOTE = "2A.10.0B"  # Sofa remote: its buttons talk to the modem only
LAMP = "2A.10.01"    # Window lamp, on/off plug-in
HALL = "2A.10.02"    # Hall dimmer
DOOR = "2A.10.08"    # Front door, open/close sensor
MAIL_PASSWORD = "s3cret-Mail-Pw!9"
MASK = "********"

# Writes its argument vector as one JSON line beside itself, so the test sees every
# argument exactly as the hub passed it.
FAKE_MAILER = """#!%s
import json, os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "mailer-argv.jsonl"), "a") as f:
    f.write(json.dumps(sys.argv) + "\\n")
"""


def mail_action(**values):
    action = {"type": "email", "from": "hub@example.com", "to": "me@example.com", "subject": "Front door opened",
              "message": "The front door sensor reported open.", "smtp": "smtp.example.com", "port": 587,
              "user": "hub@example.com", "password": MAIL_PASSWORD}
    action.update(values)
    return action


def documented_json():
    """The JSON blocks of docs/rules.md: (rules, scene bodies for zevra/group)."""
    with open(os.path.join(hubtest.ARGS.source, "docs", "rules.md")) as f:
        blocks = re.findall(r"```json\n(.*?)```", f.read(), re.S)
    rules, scenes = [], []
    for block in blocks:
        value = json.loads(block)
        for item in value if isinstance(value, list) else [value]:
            (scenes if "members" in item else rules).append(item)
    return rules, scenes


class RulesTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.mailer = os.path.join(self.dir, "fake-mailer")
        with open(self.mailer, "w") as f:
            f.write(FAKE_MAILER % sys.executable)
        os.chmod(self.mailer, 0o700)
        _, self.tty = self.start_trxsim(delay=0)
        self.hub = self.start_rules_hub()
        with open(os.path.join(hubtest.ARGS.source, "sim", "houses", "demo.json")) as f:
            house = json.load(f)
        for device in house["devices"]:
            self.call("POST", "/zevra/add?device=%s&devCat=0x%s&subCat=0x%s&firmwareVersion=0x%s" %
                      (device["address"], device["category"], device["subcategory"], device["firmware"]))

    def start_rules_hub(self):
        return self.start_hub(self.tty, "-AdminPassword:" + ADMIN[1], "-Mailer:" + self.mailer, "-RunMailer",
                              alarms=True)

    def call(self, method, path, body=None, auth=None):
        user, password = auth or (None, None)
        status, headers, data = request(self.port, method, path, body=body, user=user, password=password)
        self.assertEqual(status, 200, data)
        self.assertEqual(headers.get("Content-Type"), "application/json")
        return json.loads(data.decode())

    def set_rules(self, command, rules):
        """rules/<command> as the administrator; the id array it answers."""
        return self.call("POST", "/rules/" + command, json.dumps(rules), auth=ADMIN)

    def listing(self, ids="*"):
        status, _, data = request(self.port, "GET", "/rules/list?id=" + ids)
        self.assertEqual(status, 200, data)
        return data

    def level(self, address):
        status, _, data = request(self.sim_port, "GET", "/device?device=" + address)
        self.assertEqual(status, 200, data)
        return json.loads(data.decode())["level"]

    def press(self, address, action):
        status, _, data = request(self.sim_port, "POST", "/press?device=%s&button=1&action=%s" % (address, action))
        self.assertEqual(status, 200, data)

    def wait_until(self, what, predicate, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if predicate():
                return time.time()
            time.sleep(0.02)
        self.fail("not within %s s: %s\n%s" % (seconds, what, self.log_text(self.hub)))

    def mails(self):
        path = os.path.join(self.dir, "mailer-argv.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def assert_valid(self, ids="*"):
        for rule in json.loads(self.listing(ids).decode()):
            self.assertNotIn("error", rule, rule)
            for part in rule.get("triggers", []) + rule.get("actions", []):
                self.assertNotIn("error", part, rule)

    def stop_hub(self):
        self.hub.send_signal(signal.SIGTERM)
        self.assertEqual(self.hub.wait(20), 0, self.log_text(self.hub))

    # ---- device triggers ---------------------------------------------------------

    def test_a_button_press_switches_another_device(self):
        self.assertEqual(self.set_rules("reset", [{
            "name": "Sofa button lights the window",
            "triggers": {"type": "zevra/device", "device": REMOTE, "state": "On"},
            "actions": {"type": "zevra/device", "device": LAMP, "command": "On"}}]), [1])
        self.assert_valid()
        self.assertEqual(self.level(LAMP), 0)

        # The other button direction is another state: the rule does not run.
        self.press(REMOTE, "off")
        self.wait_for_log(self.hub, "OffCleanup", seconds=10)
        self.press(REMOTE, "on")
        self.wait_until("the lamp is on", lambda: self.level(LAMP) == 255, 10)
        self.assertEqual(self.log_text(self.hub).count("Rule #1 triggered"), 1)

    # ---- time triggers and deferred stages ----------------------------------------

    def test_a_datetime_trigger_runs_and_a_duration_switches_back(self):
        # Whole seconds, as the trigger reads them; the date too, in case midnight comes between.
        at = (datetime.datetime.now() + datetime.timedelta(seconds=3)).replace(microsecond=0)
        self.assertEqual(self.set_rules("reset", [{
            "name": "Hall light soon, for two seconds",
            "triggers": {"type": "datetime", "time": at.strftime("%H:%M:%S"), "year": at.year, "month": at.month,
                         "day": at.day},
            "actions": {"type": "zevra/device", "device": HALL, "command": "On", "OnLevel": 200,
                        "duration": 2}}]), [1])
        self.assert_valid()
        self.assertEqual(self.level(HALL), 0)

        on = self.wait_until("the hall light is on", lambda: self.level(HALL) == 200, 8)
        self.assertGreaterEqual(on, at.timestamp() - 0.05, "ran before its time")
        off = self.wait_until("the hall light is off again", lambda: self.level(HALL) == 0, 8)
        self.assertGreaterEqual(off - on, 1.8, "the duration ended early")
        self.wait_for_log(self.hub, "Rule #1 action #0 succeeded, context=Duration", seconds=5)
        # A trigger time that has passed stays unarmed: the rule ran once.
        self.assertEqual(self.log_text(self.hub).count("Rule #1 triggered"), 1)

    # ---- the mail action ----------------------------------------------------------

    def test_a_hostile_subject_reaches_the_mailer_as_one_argument(self):
        subject = "$(touch pwned) `touch pwned` \"quoted\" 'single'; touch pwned\nsecond line"
        message = "a | touch pwned && touch pwned > pwned"
        self.set_rules("reset", [{"name": "Door mail", "triggers": {"type": "zevra/device", "device": DOOR,
                                                                    "state": "On"},
                                  "actions": mail_action(subject=subject, message=message)}])
        self.assert_valid()
        self.press(DOOR, "on")  # the sensor opens
        self.wait_until("the mailer ran", lambda: len(self.mails()) == 1, 10)

        self.assertEqual(self.mails()[0], [
            self.mailer, "-to", "me@example.com", "-from", "hub@example.com", "-sub", subject, "-M", message,
            "-ssl", "-smtp", "smtp.example.com", "-port", "587", "-v", "+cc", "+bc",
            "-auth-login", "-user", "hub@example.com", "-pass", MAIL_PASSWORD])
        for root, dirs, files in os.walk(self.dir):
            self.assertFalse([name for name in dirs + files if "pwned" in name], root)

    def test_the_mail_password_is_masked_in_listings_and_never_logged(self):
        self.set_rules("reset", [{"id": 7, "name": "Door mail",
                                  "triggers": {"type": "zevra/device", "device": DOOR, "state": "On"},
                                  "actions": [mail_action()]}])
        for ids in ("*", "7"):
            listed = self.listing(ids)
            self.assertNotIn(MAIL_PASSWORD.encode(), listed)
            self.assertEqual(json.loads(listed.decode())[0]["actions"][0]["password"], MASK)

        # A client posts the listing back with another name: the mask keeps the stored password.
        rule = json.loads(self.listing("7").decode())[0]
        rule["name"] = "Front door mail"
        self.assertEqual(self.set_rules("replace", [rule]), [7])
        self.call("GET", "/rules/run?id=7", auth=ADMIN)
        self.wait_until("the mailer ran", lambda: len(self.mails()) == 1, 10)
        argv = self.mails()[0]
        self.assertEqual(argv[argv.index("-pass") + 1], MAIL_PASSWORD)

        self.wait_for_log(self.hub, "Sending mail:", seconds=5)
        self.stop_hub()  # every log line written
        logs = [name for name in os.listdir(self.dir)
                if name.startswith(("stderr-", "dwserver")) or name == "commands.log"]
        self.assertIn("commands.log", logs)
        self.assertIn("dwserver1.log", logs)
        for name in logs:
            with open(os.path.join(self.dir, name), "rb") as f:
                self.assertNotIn(MAIL_PASSWORD.encode(), f.read(), name)

    # ---- storage ------------------------------------------------------------------

    def test_documented_examples_install_valid_and_survive_a_restart_byte_for_byte(self):
        rules, scenes = documented_json()
        self.assertGreaterEqual(len(rules), 6)
        self.assertTrue({"datetime", "daylight", "zevra/device"} <=
                        {t["type"] for r in rules for t in [r["triggers"]]})
        # The scene of the morning example, made as the document says; its number is the one the rule names.
        self.assertEqual(len(scenes), 1)
        group = self.call("POST", "/zevra/group?sync=true", json.dumps(scenes[0]))["group"]
        self.assertIn(group, [a.get("group") for r in rules for a in
                              (r["actions"] if isinstance(r["actions"], list) else [r["actions"]])])

        self.assertEqual(self.set_rules("reset", rules), [r["id"] for r in rules])
        self.assert_valid()
        before = self.listing()
        summary = self.listing("default")
        self.assertNotIn(b"app-password", before)

        self.stop_hub()
        self.hub = self.start_rules_hub()
        self.assertEqual(self.listing(), before)
        self.assertEqual(self.listing("default"), summary)

        # Loaded rules are armed again: the documented hall button still works.
        self.assertEqual(self.level(HALL), 0)
        self.press(REMOTE, "on")
        self.wait_until("the hall light is on", lambda: self.level(HALL) > 0, 10)

    # ---- authorisation ------------------------------------------------------------

    def test_changing_or_running_rules_needs_the_administrator(self):
        self.set_rules("reset", [{"id": 1, "triggers": [],
                                  "actions": {"type": "zevra/device", "device": LAMP, "command": "On"}}])
        before = self.listing()
        requests = [("POST", "/rules/reset", "[]"), ("POST", "/rules/replace", '{"id": 1}'),
                    ("POST", "/rules/update", '{"id": 1, "active": false}'), ("GET", "/rules/run?id=1", None)]
        # Refused on the HTTP layer, as a protected page is: 401 and nothing else.
        for method, path, body in requests:
            for user, password in [(None, None), ("admin", "wrong"), ("nobody", ADMIN[1])]:
                status, _, data = request(self.port, method, path, body=body, user=user, password=password)
                self.assertEqual(status, 401, (path, user, password, data))
        self.assertEqual(self.listing(), before)
        self.assertEqual(self.level(LAMP), 0, "rules/run without credentials ran the rule")
        # The same as the administrator goes through.
        self.call("GET", "/rules/run?id=1", auth=ADMIN)
        self.assertEqual(self.level(LAMP), 255)
        self.assertEqual(self.set_rules("reset", []), [])
        self.assertEqual(json.loads(self.listing().decode()), [])


if __name__ == "__main__":
    hubtest.main()
