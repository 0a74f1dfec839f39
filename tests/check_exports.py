#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The exports read back by readers that are not ours.

Every --json, --csv and --binkd file that a run writes is read back with Python's json and
csv modules, and its records must equal what a plain reading of the extract's own lines,
written here, gives; binkd itself parses a binkd.conf that includes the node lines
(binkd -d), and its node table must be the IBN entries that give a host, each host and port
checked here too. Then the files' guard: a failed run leaves every previous file, a name
that is another file of the run is refused.

Usage: check_exports.py KRELNL FIXTURES SAMPLES [BINKD] (KRELNL may be "launcher binary").
"""
import csv
import io
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

KRELNL = shlex.split(sys.argv[1])
FIXTURES, SAMPLES = sys.argv[2], sys.argv[3]
BINKD = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


# A plain reading of an extract: its entries with the address the lines before them give.

KEYWORDS = [(b"Zone,", "Zone"), (b"Region,", "Region"), (b"Host,", "Host"), (b"Hub", "Hub"),
            (b"Pvt,", "Pvt"), (b"Hold,", "Hold"), (b"Down,", "Down"), (b",", "")]


def number(field):
    return int(field) if re.fullmatch(rb"[0-9]{1,9}", field) else None


def entries(extract, zone, region):
    """Each entry line of the extract as its fields; `zone` and `region` are the selection's,
    for a cut whose own Zone or Region line +Z or +R left out."""
    place = {"zone": zone, "region": region, "net": region if region is not None else zone}
    for line in extract.split(b"\r\n"):
        keyword = next((k for start, k in KEYWORDS if line.startswith(start)), None)
        if keyword is None:
            continue
        fields = line.split(b",")
        fields += [b""] * (7 - len(fields))
        value = number(fields[1])
        if keyword == "Zone":
            place = {"zone": value, "region": None, "net": value}
        elif keyword == "Region":
            place["region"] = place["net"] = value
        elif keyword == "Host":
            place["net"] = value
        node = 0 if keyword in ("Zone", "Region", "Host") else value
        flags = fields[7:]
        user = flags.index(b"U") if b"U" in flags else len(flags)
        yield {"place": dict(place, node=node), "keyword": keyword, "fields": fields,
               "flags": flags[:user], "user_flags": flags[user + 1:]}


def address(place):
    if None in (place["zone"], place["net"], place["node"]):
        return None
    return "%d:%d/%d" % (place["zone"], place["net"], place["node"])


def text(raw, blanks=False):
    return (raw.replace(b"_", b" ") if blanks else raw).decode("cp437")


def json_record(entry):
    place, f = entry["place"], entry["fields"]
    baud = int(f[6]) if re.fullmatch(rb"[0-9]{1,9}", f[6]) else text(f[6])
    pairs = [flag.split(b":", 1) for flag in entry["flags"]]
    return {"address": address(place), "zone": place["zone"], "region": place["region"],
            "net": place["net"], "node": place["node"], "keyword": entry["keyword"],
            "name": text(f[2], True), "location": text(f[3], True), "sysop": text(f[4], True),
            "phone": text(f[5]), "baud": baud,
            "flags": [[text(p[0]), text(p[1]) if len(p) > 1 else None] for p in pairs],
            "user_flags": [text(u) for u in entry["user_flags"]]}


CSV_HEADER = ["address", "zone", "region", "net", "node", "keyword", "name", "location",
              "sysop", "phone", "baud", "flags", "user_flags"]


def csv_row(entry):
    place, f = entry["place"], entry["fields"]
    shown = lambda v: "" if v is None else str(v)
    keep = lambda raw, blanks=False: (raw.replace(b"_", b" ") if blanks else raw).decode("latin-1")
    return [shown(address(place)), shown(place["zone"]), shown(place["region"]),
            shown(place["net"]), shown(place["node"]), entry["keyword"], keep(f[2], True),
            keep(f[3], True), keep(f[4], True), keep(f[5]), keep(f[6]),
            keep(b",".join(entry["flags"])), keep(b",".join(entry["user_flags"]))]


def is_host(host):
    if re.fullmatch(r"\[[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*\]", host):
        return True
    if re.fullmatch(r"\d{1,3}(\.\d{1,3}){3}", host):
        return all(int(part) <= 255 for part in host.split("."))
    labels = host[:-1].split(".") if host.endswith(".") else host.split(".")
    return (len(labels) >= 2 and len(host) <= 253 and not labels[-1].isdigit() and
            all(re.fullmatch(r"[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?", l) for l in labels))


def is_port(port):
    return re.fullmatch(r"[0-9]{1,5}", port) is not None and 1 <= int(port) <= 65535


def binkd_hosts(entry):
    """None for an entry without IBN, else its "host:port" list (empty: no host to call)."""
    flags = [flag.decode("latin-1").split(":", 1) for flag in entry["flags"]]
    ibn = [f[1] if len(f) > 1 else "" for f in flags if f[0] == "IBN"]
    if not ibn:
        return None
    ports, named = [], []
    for value in ibn:
        if value == "" or re.fullmatch(r"[0-9]+", value):
            if value == "" or is_port(value):
                ports.append(value or "24554")
            continue
        match = re.fullmatch(r"(\[[^\]]*\]|[^:]*)(?::(.*))?", value)
        host, port = match.group(1), match.group(2)
        if is_host(host) and (port is None or is_port(port)):
            named.append((host, [port] if port else None))
    ports = ports or ["24554"]
    hosts = named or [(f[1], None) for f in flags if f[0] == "INA" and len(f) > 1 and is_host(f[1])]
    name = entry["fields"][2].decode("latin-1")
    if not hosts and is_host(name) and not name.startswith("["):
        hosts = [(name, None)]
    pairs = []
    for host, own in hosts:
        for port in own or ports:
            pair = host + ":" + port
            if pair.lower() not in [p.lower() for p in pairs]:
                pairs.append(pair)
    return pairs


def binkd_lines(extract, zone, region, domain):
    lines, seen, left_out = [], set(), 0
    for entry in entries(extract, zone, region):
        hosts = binkd_hosts(entry)
        if hosts is None:
            continue
        node = address(entry["place"])
        if not hosts or node is None:
            left_out += 1
        elif node not in seen:
            seen.add(node)
            lines.append("node %s@%s %s -" % (node, domain, ";".join(hosts)))
    return lines, left_out


# Runs.

def run(words, cwd):
    done = subprocess.run(KRELNL + words, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def header_facts(header):
    year = re.search(rb", (\d{4}) -- Day number", header)
    crc = re.search(rb": (\d{5})\s*$", header)
    return int(year.group(1)) if year else None, int(crc.group(1)) if crc else None


def check_exports(work, words, zone, region, list_name=None, domain=None):
    """One cut with all three files, each checked against the extract's lines."""
    what = " ".join(words)
    out = os.path.join(work, "out")
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    words = words + ["-Iin", "-Oout", "--json=out/cut.json", "--csv=out/cut.csv",
                     "--binkd=out/cut.binkd", "-Lout"]
    code, stdout, stderr = run(words, work)
    if not check(code == 0, "%s: exit %d %s%s" % (what, code, stdout, stderr)):
        return None
    listed = [n for n in os.listdir(out) if not n.startswith("cut.") and n != "Krel.Log"]
    check(len(listed) == 1, "%s: the output holds %s" % (what, listed))
    extract = read(os.path.join(out, listed[0]))
    cut = list(entries(extract, zone, region))

    # JSON Lines: valid UTF-8, the list's record first, then one object an entry.
    raw = read(os.path.join(out, "cut.json"))
    lines = raw.decode("utf-8").split("\r\n")
    check(lines[-1] == "", what + ": the JSON file does not end with a line end")
    records = [json.loads(line, object_pairs_hook=list) for line in lines[:-1]]
    source = read(os.path.join(work, "in", listed[0])) if "-1" in words else extract
    year, crc = header_facts(source.split(b"\r\n", 1)[0])
    day = int(listed[0].rsplit(".", 1)[1])
    check(records[0] == [("list", listed[0]), ("day", day), ("year", year), ("crc", crc)],
          "%s: list record %s" % (what, records[0]))
    expected = [list(json_record(e).items()) for e in cut]
    check(records[1:] == expected, "%s: JSON records differ: %s" % (what, first_difference(
        records[1:], expected)))

    # CSV: the header row and a row an entry, CR LF, the bytes kept.
    raw = read(os.path.join(out, "cut.csv"))
    rows = list(csv.reader(io.StringIO(raw.decode("latin-1"), newline="")))
    wanted = [CSV_HEADER] + [csv_row(e) for e in cut]
    check(rows == wanted, "%s: CSV rows differ: %s" % (what, first_difference(rows, wanted)))
    written = io.StringIO(newline="")
    csv.writer(written, lineterminator="\r\n").writerows(wanted)
    check(raw == written.getvalue().encode("latin-1"), what + ": CSV bytes differ from csv.writer's")

    # binkd's node lines, and the log's count of those left out.
    lines, left_out = binkd_lines(extract, zone, region, domain or (list_name or "fidonet").lower())
    binkd = read(os.path.join(out, "cut.binkd")).decode("latin-1").split("\r\n")
    check(binkd[:-1] == lines and binkd[-1] == "", "%s: binkd lines differ: %s" % (
        what, first_difference(binkd[:-1], lines)))
    log = read(os.path.join(out, "Krel.Log")).decode("latin-1")
    count = re.search(r"binkd: \S+( \((\d+) nodes with IBN and no usable host left out\))?\n", log)
    check(count and int(count.group(2) or 0) == left_out,
          "%s: the log's binkd line is not %d left out: %s" % (what, left_out, log))
    for export in ("json", "csv"):
        check(re.search(r" %s: \S+/out/cut\.%s\n" % (export, export), log), what + ": log " + export)
    if BINKD:
        judge_with_binkd(work, lines, what)
    return {"node lines": sum(1 for l in extract.split(b"\r\n") if l and not l.startswith(b";")),
            "json records": len(records) - 1, "csv rows": len(rows) - 1, "binkd lines": len(lines),
            "IBN left out": left_out}


def first_difference(got, wanted):
    for i, (a, b) in enumerate(zip(got, wanted)):
        if a != b:
            return "at %d: %r != %r" % (i, a, b)
    return "%d records, %d wanted" % (len(got), len(wanted))


def judge_with_binkd(work, lines, what):
    """binkd parses the file within a minimal configuration, and its node table is ours."""
    domains = sorted({line.split()[1].split("@")[1] for line in lines}) or ["fidonet"]
    config = os.path.join(work, "binkd.conf")
    os.makedirs(os.path.join(work, "binkd-in"), exist_ok=True)
    with open(config, "w") as f:
        for i, domain in enumerate(domains):
            f.write("domain %s %s %d\n" % (domain, os.path.join(work, "binkd-out" + str(i)), i + 1))
        f.write("address 1:1/1@%s\nsysname x\nsysop x\nlocation x\nnodeinfo 300,CM\n" % domains[0])
        f.write("inbound %s\ninclude %s\n" % (os.path.join(work, "binkd-in"),
                                            os.path.join(work, "out", "cut.binkd")))
    done = subprocess.run([BINKD, "-d", config], capture_output=True, text=True, cwd=work)
    if not check(done.returncode == 0, "%s: binkd -d exit %d: %s" % (what, done.returncode,
                                                                     done.stdout + done.stderr)):
        return
    table = done.stdout.split("\nnode ", 1)[1].split("\n")[1:]
    parsed = []
    for row in table:
        if not row.startswith("    "):
            break
        node, hosts = row.split()[:2]
        parsed.append((node, hosts))
    ours = [(line.split()[1], line.split()[2]) for line in lines]
    check(sorted(parsed) == sorted(ours), "%s: binkd's node table differs: %s" % (
        what, first_difference(sorted(parsed), sorted(ours))))
    for node, hosts in parsed:
        for pair in hosts.split(";"):
            host, _, port = pair.rpartition(":")
            check(is_host(host) and is_port(port), "%s: %s has %r" % (what, node, pair))


def prepare(work, source):
    for folder in ("in", "out"):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
    name = os.path.basename(source)
    with open(os.path.join(work, "in", name), "wb") as f:
        f.write(read(source))


# The cuts: every option that changes the extract changes the records the same way.

def cuts():
    tally = {}
    with tempfile.TemporaryDirectory() as work:
        prepare(work, os.path.join(FIXTURES, "tqwnet.360"))
        for words, zone, region in [([], 1337, None), (["-H", "-D", "-P"], 1337, None),
                                    (["+Z"], 1337, None), (["-1"], 1337, None),
                                    (["--crc"], 1337, None), (["-R1337", "+R", "+Z"], 1337, 1337),
                                    (["-R1337", "-N1"], 1337, 1337),
                                    (["--out-name=TQW"], 1337, None)]:
            result = check_exports(work, ["-Z1337", "--list=tqwnet"] + words, zone, region,
                                   list_name="tqwnet")
            if words == [] and result:
                tally["tqwnet.360 -Z1337"] = result
        check_exports(work, ["-Z1337", "--list=tqwnet", "--domain=TQW"], 1337, None, "tqwnet", "tqw")
    for sample in sorted(os.listdir(SAMPLES)):
        with tempfile.TemporaryDirectory() as work:
            prepare(work, os.path.join(SAMPLES, sample))
            for words, zone, region in [(["-Z2"], 2, None), (["-Z2", "+Z", "-1"], 2, None),
                                        (["-Z1", "-R10", "-P", "+R"], 1, 10),
                                        (["-Z3", "-R30", "-H", "-D"], 3, 30),
                                        (["-Z2", "-R20", "-N200"], 2, 20)]:
                result = check_exports(work, words, zone, region)
                if words == ["-Z1", "-R10", "-P", "+R"] and result:
                    tally[sample + " " + " ".join(words)] = result
    return tally


def eight_bit_bytes():
    """Every byte but the line ends and Ctrl-Z through the texts of a list made here."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "in"))
        os.makedirs(os.path.join(work, "out"))
        body = [b"Zone,4,Z,L,S,-Unpublished-,300,CM"]
        texts = bytes(b for b in range(1, 256) if b not in b"\r\n\x1a,")
        for node, at in enumerate(range(0, len(texts), 20), 1):
            chunk = texts[at:at + 20]
            body.append(b",%d,%s,%s,%s,%s,%s,IBN:%s,U,%s" % (
                node, chunk, chunk[::-1], chunk[5:], chunk[:5], chunk[:3], chunk[2:9], chunk))
        with open(os.path.join(work, "in", "NODELIST.100"), "wb") as f:
            f.write(b";A Made for the test\r\n" + b"\r\n".join(body) + b"\r\n\x1a")
        check_exports(work, ["-Z4"], 4, None)


def odd_shapes():
    """Entries of plain bytes in every shape the fields and flags can take, and texts of each
    length across the 16 and 64 byte steps that lines are read and copied by."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "in"))
        os.makedirs(os.path.join(work, "out"))
        body = [b"Zone,4,Z,L,S,-Unpublished-,300,CM",
                b",1,N,L,S,-Unpublished-,300",
                b",2,N,L,S,-Unpublished-,300,",
                b",3,N,L,S,-Unpublished-,300,U",
                b",4,N,L,S,-Unpublished-,300,U,U,,x",
                b",5,N,L,S,-Unpublished-,300,,,IBN:,:x,A:b:c,U",
                b",6,N,L,S,-Unpublished-,0300,CM,UU,U,ENC",
                b",7,N,L,S,-Unpublished-,1234567890,XA",
                b",8,N_n,L_l",
                b",9",
                b"Hub,10,,,,,,,"]
        for node, size in enumerate(range(0, 140, 3), 11):
            word = (b"a_b-c.d:e" * 16)[:size]
            body.append(b",%d,%s,%s,%s,%s,%s,%s,U,%s" % (
                node, word, word[:size // 2], word[size // 3:], word[:17], word[:16],
                b",".join([word[:size % 20]] * (size % 7)), word[:size % 33]))
        with open(os.path.join(work, "in", "NODELIST.100"), "wb") as f:
            f.write(b";A Made for the test\r\n" + b"\r\n".join(body) + b"\r\n\x1a")
        check_exports(work, ["-Z4"], 4, None)


# The guard: a failed run leaves every previous file; no export is another file of the run.

def guard():
    with tempfile.TemporaryDirectory() as work:
        prepare(work, os.path.join(FIXTURES, "tqwnet.360"))
        exports = ["--json=out/a.json", "--csv=out/a.csv", "--binkd=out/a.binkd"]
        base = ["-Z1337", "--list=tqwnet", "-Iin", "-Oout"]
        check(run(base + exports, work)[0] == 0, "guard: the first run")
        before = {n: read(os.path.join(work, "out", n)) for n in os.listdir(os.path.join(work, "out"))}
        cases = [
            # Not found: exit 3 and nothing replaced.
            (["-Z9"] + base[1:] + exports, 3, None),
            # A later export that cannot be made fails the run: the earlier ones stay too.
            (base + exports[:2] + ["--binkd=nodir/a.binkd"], 3, "0009:0001"),
            # A name that is another file of the run, by name or through a link.
            (base + ["--json=out/tqwnet.360"], 5, "0007:0001"),
            (base + ["--json=in/tqwnet.360"], 5, "0007:0001"),
            (base + ["--json=out/a.json", "--csv=out/link.csv"], 5, "0008:0001"),
            (base + ["--json=out/a.json", "--csv=out/a.csv", "--binkd=out/a.json"], 5, "0009:0001"),
            (base + ["--csv=out/a.csv", "-Lout", "--binkd=out/Krel.Log"], 5, "0009:0001"),
        ]
        os.symlink("a.json", os.path.join(work, "out", "link.csv"))
        for words, code, where in cases:
            got, stdout, stderr = run(words, work)
            check(got == code, "guard %s: exit %d, not %d: %s%s" % (words, got, code, stdout, stderr))
            if where:
                check("Runtime error %03d at %s." % (code, where) in stdout,
                      "guard %s: %r" % (words, stdout))
            now = {n: read(os.path.join(work, "out", n)) for n in os.listdir(os.path.join(work, "out"))
                   if n not in ("link.csv", "Krel.Log")}
            check(now == before, "guard %s: the files changed: %s" % (words, sorted(now)))
        code, _, stderr = run(base + ["--domain=fsxnet"], work)
        check(code == 2 and "--domain= needs --binkd=" in stderr, "--domain alone: %d %s" % (code, stderr))
        code, _, stderr = run(base + ["--json="], work)
        check(code == 2 and "--json= needs a file name" in stderr, "--json=: %d %s" % (code, stderr))


tally = cuts()
eight_bit_bytes()
odd_shapes()
guard()
for what, counts in tally.items():
    print("%s: %s" % (what, counts))
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
