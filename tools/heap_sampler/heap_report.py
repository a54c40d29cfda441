#!/usr/bin/env python3
"""Live heap by holder from heap_sampler's files.

heap_report.py FOLDER/PID-N.samples [--top 40] [--depth 10]

Prints the estimated live bytes by the first frame of our own code (or, for
stacks with none, of the first library above the allocator), by library, by
function counted once per stack (inclusive), and the largest stacks. Addresses
are placed with the .maps file beside the samples and named with addr2line.
"""
import argparse
import bisect
import collections
import os
import re
import subprocess

ALLOCATOR = re.compile(r"^(operator new|malloc|calloc|realloc|__libc_|memalign|posix_memalign|aligned_alloc|"
                       r"std::__new_allocator|__gnu_cxx::new_allocator|std::allocator|g_malloc|g_realloc|g_slice|"
                       r"g_try_malloc|g_memdup|g_strdup|g_strndup|\(anonymous namespace\)::record)")
OURS = re.compile(r"^(ravo::|kanakanji::|platform::|\(anonymous namespace\)::[A-Za-z]|main$)")
SYSTEM = ("libc.so", "libstdc++", "ld-linux", "libgcc_s", "heap_sampler")


def mappings(path):
    rows = []
    for line in open(path):
        parts = line.split(None, 5)
        if len(parts) < 6:
            continue
        start, end = (int(x, 16) for x in parts[0].split("-"))
        rows.append((start, end, int(parts[2], 16), parts[5].strip()))
    rows.sort()
    return rows


def segments(obj, cache={}):
    if obj not in cache:
        loads = []
        try:
            out = subprocess.run(["readelf", "-lW", obj], capture_output=True, text=True).stdout
            for line in out.splitlines():
                f = line.split()
                if f and f[0] == "LOAD":
                    loads.append((int(f[1], 16), int(f[2], 16), int(f[4], 16)))
        except OSError:
            pass
        cache[obj] = loads
    return cache[obj]


def anonymous(path, tables):
    """Resident anonymous mappings, the profiler's own tables left out."""
    if not os.path.exists(path):
        return
    rows, current = [], None
    for line in open(path):
        f = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            start, end = (int(x, 16) for x in f[0].split("-"))
            current = [start, end, f[5] if len(f) > 5 else "", 0, 0]
            rows.append(current)
        elif f and f[0] == "Rss:":
            current[3] = int(f[1])
        elif f and f[0] == "Anonymous:":
            current[4] = int(f[1])
    mine = [r for r in rows if r[0] in tables]
    rest = [r for r in rows if r[0] not in tables and r[4] > 0]
    print("anonymous resident %.2f MB (the profiler's tables %.2f MB more)" %
          (sum(r[4] for r in rest) / 1024, sum(r[4] for r in mine) / 1024))
    for start, end, name, rss, anon in sorted(rest, key=lambda r: -r[4])[:16]:
        print("%8.2f MB of %8.2f  %x %s" % (anon / 1024, (end - start) / 1048576, start, name))
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("samples")
    ap.add_argument("--top", type=int, default=40)
    ap.add_argument("--depth", type=int, default=10)
    args = ap.parse_args()
    maps = mappings(re.sub(r"\.samples$", ".maps", args.samples))
    starts = [m[0] for m in maps]
    stacks = []
    tables = set()
    for line in open(args.samples):
        if line.startswith("# tables"):
            tables = {int(a, 16) for a in line.split()[2:]}
            continue
        f = line.split()
        stacks.append((float(f[0]), int(f[1]), [int(a, 16) for a in f[2:]]))
    # address -> (object, address inside the object's file)
    where = {}
    wanted = collections.defaultdict(set)
    for _, _, frames in stacks:
        for a in frames:
            if a in where:
                continue
            i = bisect.bisect_right(starts, a) - 1
            if i < 0 or a >= maps[i][1] or not maps[i][3].startswith("/"):
                where[a] = ("?", 0)
                continue
            start, _, offset, obj = maps[i]
            fileoff = a - 1 - start + offset
            vaddr = fileoff
            for off, va, size in segments(obj):
                if off <= fileoff < off + size:
                    vaddr = fileoff - off + va
            where[a] = (obj, vaddr)
            wanted[obj].add(vaddr)
    names = {}
    for obj, addrs in wanted.items():
        addrs = sorted(addrs)
        out = subprocess.run(["addr2line", "-f", "-C", "-e", obj], input="\n".join("%x" % a for a in addrs),
                             capture_output=True, text=True).stdout.splitlines()
        for k, a in enumerate(addrs):
            name = out[2 * k] if 2 * k < len(out) else "??"
            names[(obj, a)] = name if name != "??" else "%s+%x" % (os.path.basename(obj), a)

    def frame(a):
        obj, va = where[a]
        return (os.path.basename(obj), names.get((obj, va), "?"))

    total = sum(s[0] for s in stacks)
    by_owner = collections.Counter()
    by_library = collections.Counter()
    inclusive = collections.Counter()
    top = []
    for weight, count, raw in stacks:
        frames = [frame(a) for a in raw]
        while frames and (frames[0][0].startswith("heap_sampler") or ALLOCATOR.match(frames[0][1])):
            frames.pop(0)
        owner = next((f for f in frames if OURS.match(f[1])), None)
        if owner is None:
            owner = next((f for f in frames if not any(s in f[0] for s in SYSTEM)), frames[0] if frames else ("?", "?"))
        by_owner[owner[1]] += weight
        lib = next((f[0] for f in frames if not any(s in f[0] for s in SYSTEM)), frames[0][0] if frames else "?")
        by_library[lib] += weight
        for name in {f[1] for f in frames}:
            inclusive[name] += weight
        top.append((weight, count, frames))

    mb = lambda b: b / 1048576
    anonymous(re.sub(r"\.samples$", ".smaps", args.samples), tables)
    print("estimated live heap %.2f MB in %d stacks" % (mb(total), len(stacks)))
    print("\n== by first library above the allocator")
    for name, w in by_library.most_common(args.top):
        print("%8.2f  %s" % (mb(w), name))
    print("\n== by first frame of our code (else of the first library)")
    for name, w in by_owner.most_common(args.top):
        print("%8.2f  %s" % (mb(w), name[:160]))
    print("\n== inclusive, by function")
    for name, w in inclusive.most_common(args.top * 2):
        print("%8.2f  %s" % (mb(w), name[:160]))
    print("\n== largest stacks")
    for weight, count, frames in sorted(top, key=lambda t: -t[0])[: args.top]:
        print("%8.2f MB  %d sampled" % (mb(weight), count))
        for lib, name in frames[: args.depth]:
            print("            %-22s %s" % (lib[:22], name[:150]))


if __name__ == "__main__":
    main()
