#!/usr/bin/env python3
"""Compares the forwarded controller records in a server's journal with the copies a
central collector received through systemd-journal-upload and systemd-journal-remote.

Usage: compare_shipped_events.py <marker> <hostname> <server.json> <collector.json> RECORD...

The JSON files hold `journalctl -o json` output. RECORD is a controller record as the
simulator lists it (without its Index field), each one carrying the marker. Prints
every difference found and exits 1 when there is one, 0 when the collector holds
exactly one faithful copy of each record's entry.
"""
import json
import sys

MESSAGE_ID_PREFIX = "5a1d6e2c9b7f4e03a8c1d2e3"
# What each severity letter becomes, written out here rather than taken from the
# program: event id, priority, type name and full 32-bit id.
BY_SEVERITY = {
    "E": ("300", "3", "error", "0xc000012c"),
    "W": ("200", "4", "warning", "0x800000c8"),
    "I": ("100", "6", "information", "0x40000064"),
}


def text(value):
    # journalctl gives a field that is not valid UTF-8 text as an array of bytes.
    if isinstance(value, list):
        return bytes(value).decode("utf-8", "replace")
    return value


def entries_with(path, marker):
    found = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if not line.startswith("{"):
                continue
            entry = {name: text(value) for name, value in json.loads(line).items()}
            if entry.get("SYSLOG_IDENTIFIER") == "Tidewatch" and marker in entry.get("MESSAGE", ""):
                found.append(entry)
    return found


def main(argv):
    marker, hostname, server_file, collector_file = argv[1:5]
    records = argv[5:]
    problems = []
    server = entries_with(server_file, marker)
    collector = entries_with(collector_file, marker)
    if len(server) != len(records):
        problems.append(f"the server's journal holds {len(server)} forwarded entries, not {len(records)}")
    if len(collector) != len(records):
        problems.append(f"the collector holds {len(collector)} entries, not {len(records)}")

    for record in records:
        date = record.split(",")[3]
        message = f"VornDate : {date}\n{record}"
        event_id, priority, type_name, full_id = BY_SEVERITY[record[0]]
        expected = {
            "MESSAGE": message,
            "SYSLOG_IDENTIFIER": "Tidewatch",
            "PRIORITY": priority,
            "MESSAGE_ID": MESSAGE_ID_PREFIX + full_id[2:],
            "TIDEWATCH_EVENT_ID": event_id,
            "TIDEWATCH_EVENT_ID_FULL": full_id,
            "TIDEWATCH_EVENT_TYPE": type_name,
            "TIDEWATCH_INSERT_A": message,
            "_HOSTNAME": hostname,
            "_SYSTEMD_UNIT": "tidewatch.service",
        }
        original = [e for e in server if e.get("MESSAGE") == message]
        copies = [e for e in collector if e.get("MESSAGE") == message]
        if len(original) != 1 or len(copies) != 1:
            problems.append(f"{record}: {len(original)} entries on the server, {len(copies)} at the collector")
            continue
        original, copy = original[0], copies[0]
        for name, value in expected.items():
            if copy.get(name) != value:
                problems.append(f"{record}: {name} at the collector is {copy.get(name)!r}, expected {value!r}")
        # Every field the server's journal holds travels, trusted ones (_PID, _BOOT_ID,
        # ...) included; only the journal's own addresses (__CURSOR, ...) are local.
        for name, value in original.items():
            if name.startswith("__"):
                continue
            if copy.get(name) != value:
                problems.append(f"{record}: {name} is {value!r} on the server, {copy.get(name)!r} at the collector")
        for name in copy.keys() - original.keys():
            if not name.startswith("__"):
                problems.append(f"{record}: the collector added {name}={copy[name]!r}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
