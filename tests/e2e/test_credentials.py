"""Certificates as an administrator deals with them, beside a running Master and without one."""
import calendar
import contextlib
import json
import re
import shutil
import sqlite3
import stat
import subprocess
import time
import unittest

from farm import BIN, Farm, FarmTest

DAY = 24 * 60 * 60


class CredentialsTest(FarmTest):
    def master(self, *args, status=0):
        result = subprocess.run([BIN / "brenic-master", *map(str, args), "--data-dir", self.farm.data],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        return result.stdout if status == 0 else result.stderr

    def issue(self, name, *options, folder=None):
        folder = self.farm.folder / (folder or name)
        self.master("client", name, "--out", folder, *options)
        return folder / "brenic.conf"

    def clients(self):
        return {c["serial"]: c for c in map(json.loads, self.master("clients", "--json").splitlines())}

    def names(self, text):
        return [line.split()[0] for line in text.splitlines()]


class Clients(CredentialsTest):
    def test_lists_who_has_which_certificate_and_who_was_seen(self):
        conf = self.issue("node7", "--role", "administrator", "--days", "40")
        self.assertDone(self.farm.run("-Option", "a", "1", credentials=conf))
        self.farm.stop()  # what was seen is kept at the latest now
        entry = next(c for c in self.clients().values() if c["name"] == "node7")
        self.assertEqual(entry["role"], "administrator")
        self.assertIsNone(entry["revoked"])
        self.assertRegex(entry["lastSeen"]["program"], "^setwright")
        self.assertRegex(entry["lastSeen"]["version"], r"^\d+\.\d+\.\d+$")
        self.assertTrue(entry["lastSeen"]["address"].startswith("127.0.0.1:"))
        text = self.master("clients")
        self.assertEqual(self.names(text), ["admin", "node7"])
        self.assertRegex(text, "node7  administrator  [0-9a-f]{32}  issued .*, ends in (39|40) days; seen ")

    def test_an_empty_file_brings_no_key_and_takes_none_away(self):
        empty = self.farm.folder / "empty.pem"
        empty.touch()
        told = self.master("authority", "--import", empty, status=1)
        self.assertEqual(told, f"brenic-master: The file '{empty}' is empty\n")
        self.issue("node7", "--role", "component")

    def test_a_name_is_taken_once(self):
        self.issue("node7", "--role", "component")
        told = self.master("client", "node7", "--role", "component", "--out", self.farm.folder / "again", status=1)
        self.assertEqual(told, "brenic-master: There is already a client 'node7'; give it a new certificate with "
                               "--renew, or take another name\n")
        self.assertFalse((self.farm.folder / "again").exists())
        new = self.issue("node7", "--renew", "--overlap", "0", folder="new")
        old = self.farm.folder / "node7/brenic.conf"
        self.assertDone(self.farm.run("-Info", credentials=new))
        result = self.farm.run("-Info", credentials=old)
        self.assertDone(result, 3)
        self.assertOneLine(result.err, "The certificate of 'node7' ended on", "brenic-master client NAME --renew")

    def test_nothing_is_issued_that_could_not_be_written(self):
        file = self.farm.folder / "file"
        file.write_text("")
        told = self.master("client", "node7", "--role", "component", "--out", file / "out", status=1)
        self.assertOneLine(told, f"Cannot make the folder '{file}/out': Not a directory")
        self.assertEqual([c["name"] for c in self.clients().values()], ["admin"])
        self.issue("node7", "--role", "component")

    def test_the_address_is_the_masters_own_whatever_became_of_the_first_credentials(self):
        before = (self.farm.data / "clients/admin/brenic.conf").read_text()
        (self.farm.data / "clients/admin/brenic.conf").write_text("[Client]\nMaster = elsewhere\n")
        conf = self.issue("node7", "--role", "component")
        self.assertEqual(re.search("Master = .*", conf.read_text())[0], re.search("Master = .*", before)[0])
        (self.farm.data / "clients/admin/brenic.conf").unlink()
        self.issue("node8", "--role", "component")

    def test_each_change_is_recorded_with_who_made_it(self):
        self.issue("node7", "--role", "component")
        self.master("revoke", "node7")
        self.master("hosts", "--add", "farm.example")
        self.master("authority", "--renew")
        self.farm.stop()
        self.master("revoke", "admin")
        records = self.farm.audit()
        self.assertEqual([r["message"]["class"] for r in records],
                         ["IssueClientMsg", "RevokeClientMsg", "ChangeHostsMsg", "RenewAuthorityMsg",
                          "RevokeClientMsg"])
        self.assertEqual([r["sequence"] for r in records], [1, 2, 3, 4, 5])
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        self.assertEqual({(r["client"]["name"], r["result"]) for r in records}, {(user, "committed")})
        self.assertIn("Revoked the certificate of 'node7'", records[1]["reason"])
        database = b"".join(f.read_bytes() for f in self.farm.data.glob("master.db*"))
        key = (self.farm.folder / "node7/client.key").read_text().splitlines()[1]
        self.assertNotIn(key.encode(), database, "the client's key is only where it was made")


class DoubtfulClock(CredentialsTest):
    def doubt(self):
        """Makes a Master believe that the machine's clock, which is right, is 400 days ahead."""
        self.farm.stop()
        trusted = int((time.time() - 400 * DAY) * 1000)
        with contextlib.closing(sqlite3.connect(self.farm.data / "master.db", isolation_level=None)) as database:
            database.execute("INSERT OR REPLACE INTO clock VALUES (1, ?, NULL, NULL)", (trusted,))

    def told(self, *args):
        done = subprocess.run([BIN / "brenic-master", *args, "--data-dir", self.farm.data], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done)
        return done

    def test_certificates_are_judged_by_the_time_that_the_master_believes(self):
        self.issue("node7", "--role", "administrator", "--valid-days", "-10")
        self.assertIn("ended", self.told("clients").stdout)
        self.doubt()
        for serves in (False, True):
            if serves:
                self.farm.serve()
            clients = self.told("clients")
            self.assertRegex(clients.stdout, "node7  administrator .* until")
            self.assertNotIn("ended", clients.stdout)
            self.assertOneLine(clients.stderr, "The machine's clock says ", " and is in doubt; certificates are judged "
                                               "by the Master's time, ")
            authority = self.told("authority", "--json")
            self.assertEqual(json.loads(authority.stdout)["clients"], 2)
            self.assertOneLine(authority.stderr, " and is in doubt")

    def test_what_is_issued_is_valid_by_the_machines_clock_too(self):
        self.doubt()
        self.farm.serve()
        told = self.master("client", "node7", "--role", "component", "--days", "30", "--out", self.farm.folder / "n")
        self.assertIn("; the machine's clock is in doubt, so days are counted from ", told)
        ends = time.strptime(re.search("valid until ([-0-9]+)", told)[1], "%Y-%m-%d")
        self.assertGreater(calendar.timegm(ends), time.time() + 28 * DAY)


class Ending(CredentialsTest):
    def test_who_is_revoked_is_dropped_and_refused(self):
        conf = self.issue("thief", "--role", "administrator")
        self.assertDone(self.farm.run("-Option", "a", "1", credentials=conf))
        told = self.master("revoke", "thief")
        self.assertRegex(told, "^Revoked the certificate of 'thief', with the serial number [0-9a-f]{32}\n$")
        result = self.farm.run("-Option", "a", "2", credentials=conf)
        self.assertDone(result, 3)
        self.assertOneLine(result.err, "was revoked on", "ask the Master's administrator for new credentials")
        self.assertEqual(self.farm.state()["options"], {"a": "1"})
        self.assertIn("revoked already", self.master("revoke", "thief", status=1))
        self.assertIn("brenic-master clients lists them", self.master("revoke", "nobody", status=1))

    def test_without_a_running_master_it_is_the_same(self):
        conf = self.issue("thief", "--role", "administrator")
        self.farm.stop()
        serial = next(s for s, c in self.clients().items() if c["name"] == "thief")
        self.master("revoke", serial)
        self.farm.serve()
        self.assertDone(self.farm.run("-Info", credentials=conf), 3)


class Hosts(CredentialsTest):
    def test_are_listed_added_and_removed_while_the_master_serves(self):
        self.assertIn("localhost\n", self.master("hosts"))
        told = self.master("hosts", "--add", "farm.example", "--add", "10.1.2.3")
        self.assertIn("The Master's certificate is valid for farm.example, 10.1.2.3, ", told)
        self.assertIn("new credentials name farm.example", told)
        self.assertDone(self.farm.run("-Info"))
        hosts = json.loads(self.master("hosts", "--list", "--json"))
        self.assertEqual(hosts["hosts"][:2], ["farm.example", "10.1.2.3"])
        self.assertEqual(hosts["address"], "farm.example")
        self.master("hosts", "--remove", "127.0.0.1")
        result = self.farm.run("-Info", "-ConnectTimeout", "5")
        self.assertDone(result, 3)
        self.assertIn("is not valid for", self.master("hosts", "--remove", "127.0.0.1", status=1))
        self.assertEqual(self.master("hosts", "--add", "a b", status=1),
                         "brenic-master: 'a b' is no host name and no address\n")


    def test_a_hundred_of_them_are_taken_by_clients(self):
        have = len(self.master("hosts").splitlines()) - 1
        more = [f"host{number}.{'long' * 14}.example" for number in range(100 - have)]
        self.master("hosts", *(part for host in more for part in ("--add", host)))
        self.assertDone(self.farm.run("-Info"))
        self.assertEqual(self.master("hosts", "--add", "one.more", status=1),
                         "brenic-master: The Master's certificate is valid for at most 100 hosts\n")


class Authority(CredentialsTest):
    def test_is_rolled_over_without_a_stop(self):
        old = self.issue("old", "--role", "component")
        self.assertRegex(self.master("authority"), "^Authority 1, [0-9a-f]{32}: valid until .*, signs; 2 certificates")
        self.assertRegex(self.master("authority", "--renew"), "^Made a new authority, valid until .*renew all clients")
        new = self.issue("new", "--role", "component")
        self.assertEqual((new.parent / "ca.pem").read_text().count("BEGIN CERTIFICATE"), 2)
        for conf in (old, new, self.farm.credentials):
            self.assertDone(self.farm.run("-Info", credentials=conf))
        both = [json.loads(line) for line in self.master("authority", "--json").splitlines()]
        self.assertEqual([(a["number"], a["signs"], a["keyIsHere"], a["clients"]) for a in both],
                         [(1, False, True, 2), (2, True, True, 1)])
        self.assertIn("A new authority signs already", self.master("authority", "--renew", status=1))

    def test_its_key_moves(self):
        file = self.farm.folder / "authority.pem"
        told = self.master("authority", "--export", file, "--forget")
        self.assertIn("whoever has it can make credentials", told)
        self.assertEqual(stat.S_IMODE(file.stat().st_mode), 0o600)
        self.assertIn("does not hold the key of authority 1",
                      self.master("client", "x", "--role", "component", "--out", self.farm.folder / "x", status=1))
        self.assertIn("its key is not here", self.master("authority"))
        self.master("authority", "--import", file)
        self.issue("x", "--role", "component")
        key = [line for line in file.read_text().split("-----BEGIN PRIVATE KEY-----")[1].splitlines() if line][0]
        moved = [r for r in self.farm.audit() if r["message"]["class"] == "MoveAuthorityMsg"]
        self.assertEqual(len(moved), 2)
        self.assertNotIn(key, json.dumps(moved))
        self.assertNotEqual(self.master("authority", "--export", file, status=1), "", "an existing file stays")


class ManagementSocket(CredentialsTest):
    def test_is_closed_to_others_and_goes_with_the_master(self):
        path = self.farm.data / "manage.sock"
        self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600)
        self.farm.stop()
        self.assertFalse(path.exists())

    def test_a_subcommand_waits_for_a_master_that_begins(self):
        self.farm.stop()
        shutil.rmtree(self.farm.data / "log")
        other = self.farm.folder / "other"  # which it stores before it serves
        other.mkdir()
        held = sqlite3.connect(self.farm.data / "master.db", isolation_level=None)
        held.execute("BEGIN IMMEDIATE")
        self.addCleanup(held.close)
        self.farm.output = open(self.farm.folder / "master.out", "a+b")
        self.farm.master = subprocess.Popen(
            [BIN / "brenic-master", "serve", "--data-dir", self.farm.data, "--listen", "127.0.0.1:0", "--products",
             other], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.farm.output)
        while not (self.farm.data / "log/brenic-master.log").exists():  # behind the lock
            self.assertIsNone(self.farm.master.poll(), self.farm.log())
        client = subprocess.Popen([BIN / "brenic-master", "revoke", "admin", "--data-dir", self.farm.data],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertRegex(client.stderr.readline(), "waiting for the Master in '.*', which begins or ends just now")
        held.execute("ROLLBACK")
        out, err = client.communicate(timeout=60)
        self.assertEqual((client.returncode, err), (0, ""))
        self.assertIn("Revoked the certificate of 'admin'", out)
        self.assertIn(b"Serving on", self.farm.master.stdout.readline())

    def test_is_there_in_a_folder_with_a_long_name(self):
        farm = Farm(serve=False)
        self.addCleanup(farm.close)
        long = farm.folder / ("long" * 40)
        farm.data.rename(long)
        farm.data = long
        farm.serve()
        result = subprocess.run([BIN / "brenic-master", "revoke", "admin", "--data-dir", long], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
