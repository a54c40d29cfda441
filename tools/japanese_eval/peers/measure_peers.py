#!/usr/bin/env python3
"""Measures two peer converters on a Japanese set, beside Ravo, for comparison only.

Mozc: each reading typed as romaji into Debian's mozc_emacs_helper (S-expressions
on stdin/stdout), one Space, the whole first conversion (every segment) taken and
the Space timed; the conversion is then cancelled, never committed, so Mozc learns
nothing. libkkc: `kkc decoder` on the hiragana reading, its first sentence.

The cases are the typable ones of `ravo-japanese-eval --record FILE`, which lists
each reading with the romaji it typed, Ravo's first candidate and Ravo's Space in
microseconds; the answers come from the set itself. Scored as ravo-japanese-eval
scores: first candidate exact (also after NFKC), and the character error rate
(edits from the first candidate to the nearest answer over its characters).

mozc_server refuses to run as root: give --mozc-user, an unprivileged user with a
home, and the helper runs through setpriv as that user.

  measure_peers.py SET.tsv RECORD [--mozc-user NAME] [--no-mozc] [--no-kkc] [--out FILE]

A measuring tool: not run by the tests or CI. The peers' output is never data.
"""

import argparse
import os
import pwd
import re
import subprocess
import sys
import time
import unicodedata


def parse_set(path):
    cases = []
    weighted = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                if not cases and line.startswith("# weighted"):
                    weighted = True
                continue
            fields = line.split("\t")
            answers = [a for a in fields[1:] if a]
            if weighted:
                answers = answers[:-1]
            cases.append((fields[0], answers))
    return cases


def with_answers(rows, cases):
    """The record's rows, each with the answers of its line: the record lists
    the typable cases in the set's order."""
    out = []
    at = 0
    for r in rows:
        while at < len(cases) and cases[at][0] != r["reading"]:
            at += 1
        if at == len(cases):
            raise RuntimeError("the record does not follow the set: " + r["reading"])
        r["answers"] = cases[at][1]
        at += 1
        out.append(r)
    return out


def parse_record(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4:
                rows.append({"reading": fields[0], "romaji": fields[1], "ravo": fields[2],
                             "ravo_us": float(fields[3])})
    return rows


def distance(a, b):
    # Levenshtein over code points (the eval counts grapheme clusters; the sets
    # hold no combining sequences).
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
            diagonal = above
    return row[len(b)]


def score(rows, key):
    exact = nfkc = errors = characters = 0
    for r in rows:
        first = r.get(key)
        answers = r["answers"]
        if first is None:
            first = ""
        if first in answers:
            exact += 1
        norm = unicodedata.normalize("NFKC", first)
        if norm in [unicodedata.normalize("NFKC", a) for a in answers]:
            nfkc += 1
        best = min(answers, key=lambda a: distance(first, a))
        errors += distance(first, best)
        characters += len(best)
    n = max(len(rows), 1)
    return {"cases": len(rows), "top1": exact / n, "top1_nfkc": nfkc / n,
            "cer": errors / characters if characters else 0.0}


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    return values[min(len(values) - 1, len(values) * p // 100)]


class Mozc:
    """One session of mozc_emacs_helper, keys sent one at a time."""

    def __init__(self, user):
        entry = pwd.getpwnam(user)
        os.makedirs(os.path.join(entry.pw_dir, ".config"), exist_ok=True)
        os.chown(os.path.join(entry.pw_dir, ".config"), entry.pw_uid, entry.pw_gid)
        command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--init-groups",
                   "env", f"HOME={entry.pw_dir}", "mozc_emacs_helper"]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8", bufsize=1)
        self.process.stdout.readline()  # the greeting
        self.event = 0
        reply = self.call("CreateSession")
        found = re.search(r"\(emacs-session-id \. (\d+)\)", reply)
        if not found:
            raise RuntimeError("mozc: no session: " + reply)
        self.session = found.group(1)

    def call(self, *words):
        self.event += 1
        self.process.stdin.write(f"({self.event} {' '.join(words)})\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        if not reply:
            raise RuntimeError("mozc_emacs_helper ended")
        return reply

    def key(self, name):
        return self.call("SendKey", self.session, name)

    @staticmethod
    def preedit(reply):
        found = re.search(r"\(preedit \. \(\(cursor \. \d+\)(.*?)\)\((?:highlighted-position|is-toggleable|candidates|status) ", reply)
        if not found:
            return ""
        values = re.findall(r'\(value \. "((?:[^"\\]|\\.)*)"\)', found.group(1))
        return "".join(re.sub(r"\\(.)", r"\1", v) for v in values)

    def convert(self, romaji):
        for c in romaji:
            self.key(str(ord(c)))
        begin = time.perf_counter()
        reply = self.key("space")
        micros = (time.perf_counter() - begin) * 1e6
        text = self.preedit(reply)
        # Back to nothing composed, without committing.
        for _ in range(4):
            if not self.preedit(self.key("escape")):
                break
        return text, micros

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def kkc_first(readings):
    """The first sentence of `kkc decoder` for each reading, in one run."""
    process = subprocess.run(["kkc", "decoder"], input="".join(r + "\n" for r in readings),
                             capture_output=True, text=True, encoding="utf-8", timeout=3600)
    firsts = re.findall(r"^>> 0: (.*)$", process.stdout, re.MULTILINE)
    if len(firsts) != len(readings):
        raise RuntimeError(f"kkc: {len(firsts)} answers for {len(readings)} readings")
    return ["".join(m.group(1) for m in re.finditer(r"<([^<>]*?)/[^<>]*>", line)) for line in firsts]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("set")
    parser.add_argument("record")
    parser.add_argument("--mozc-user", default="mozcuser")
    parser.add_argument("--no-mozc", action="store_true")
    parser.add_argument("--no-kkc", action="store_true")
    parser.add_argument("--out", help="writes reading, Ravo, Mozc, kkc per case")
    args = parser.parse_args()

    cases = parse_set(args.set)
    rows = with_answers(parse_record(args.record), cases)
    if not args.no_mozc:
        mozc = Mozc(args.mozc_user)
        mozc.convert("a")  # the server loads its data on the first conversion
        for r in rows:
            r["mozc"], r["mozc_us"] = mozc.convert(r["romaji"])
        mozc.close()
    if not args.no_kkc:
        for r, first in zip(rows, kkc_first([r["reading"] for r in rows])):
            r["kkc"] = first

    report = [("ravo", score(rows, "ravo"))]
    if not args.no_mozc:
        report.append(("mozc", score(rows, "mozc")))
    if not args.no_kkc:
        report.append(("kkc", score(rows, "kkc")))
    for name, s in report:
        print(f"{name}\tcases {s['cases']}\ttop-1 {s['top1']:.4f}\ttop-1 after NFKC {s['top1_nfkc']:.4f}"
              f"\tcharacter error rate {s['cer']:.4f}")
    ravo_us = [r["ravo_us"] for r in rows]
    print(f"ravo space\tp50 {percentile(ravo_us, 50):.0f} us\tp99 {percentile(ravo_us, 99):.0f} us")
    if not args.no_mozc:
        mozc_us = [r["mozc_us"] for r in rows]
        print(f"mozc space\tp50 {percentile(mozc_us, 50):.0f} us\tp99 {percentile(mozc_us, 99):.0f} us")
        print(f"space p99 ravo/mozc\t{percentile(ravo_us, 99) / max(percentile(mozc_us, 99), 1e-9):.2f}")
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            for r in rows:
                f.write("\t".join([r["reading"], r["ravo"], r.get("mozc", ""), r.get("kkc", "")]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
