#!/usr/bin/env python3
"""Mutant sweep of the import road: finds damaged files a reader turns silently into
an empty or smaller scene.

Each seed file is mutated as the fuzz targets do (bytes changed, the file cut, a block
deleted or repeated, a number changed), each mutant is read by `scenebridge` into a
scene text with every import option on, under a time limit, and the runs that end with
status 0, say nothing on standard error the seed's run does not say, and give fewer
nodes than the seed (or no polygon where the seed had some) are listed. The mutants
are reproducible from the seed file, the number and --seed.

    scripts/mutantsweep.py BUILD/scenebridge [--count 300] [--seed 1] [--keep DIR] FILE...

Prints per seed the runs that were silent (and keeps those mutants in --keep when
given), then one line per seed: mutants, crashes or time-outs, silent runs.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ARGS = ["2.5", "binary", "DEZ202000", "Other", "True", "True", "False", "False", "True", "True", "True",
        "True", "DIVIVA", "False", "0", "Unity"]
NUMBERS = [b"0", b"-1", b"1", b"2", b"3", b"255", b"65536", b"2147483647", b"4294967295", b"-2147483648",
           b"99999999999999999999", b"1e308", b"nan", b""]


def is_text(data):
    return b"\0" not in data[:4096]


def block(rng, data, text):
    """A random range of `data`, on line boundaries for text half the time."""
    start = rng.randrange(len(data))
    length = rng.randint(1, max(1, len(data) // 8))
    end = min(len(data), start + length)
    if text and rng.random() < 0.5:
        start = data.rfind(b"\n", 0, start) + 1
        stop = data.find(b"\n", end)
        end = len(data) if stop < 0 else stop + 1
    return start, end


def mutate(data, rng):
    """One mutant of `data` and the name of what was done to it."""
    text = is_text(data)
    kind = rng.choice(["bytes", "cut", "delete", "repeat", "number"] if text else
                      ["bytes", "bytes", "cut", "delete", "repeat", "number"])
    out = bytearray(data)
    if kind == "bytes":
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(len(out))
            out[at] = rng.randrange(256) if rng.random() < 0.5 else out[at] ^ (1 << rng.randrange(8))
    elif kind == "cut":
        out = out[:rng.randrange(1, len(out))]
    elif kind == "delete":
        start, end = block(rng, data, text)
        del out[start:end]
    elif kind == "repeat":
        start, end = block(rng, data, text)
        at = start if rng.random() < 0.5 else rng.randrange(len(out))
        out[at:at] = data[start:end]
    else:
        if text:
            spans = [m.span() for m in re.finditer(rb"-?\d+(\.\d+)?", data)]
            if spans:
                start, end = rng.choice(spans)
                out[start:end] = rng.choice(NUMBERS[:-1] + [str(rng.randint(-10, 1000)).encode()])
        else:
            # A little-endian 16- or 32-bit number set to an edge value.
            width = rng.choice([2, 4])
            at = rng.randrange(max(1, len(out) - width))
            value = rng.choice([0, 1, 0x7fff, 0xffff, 0x7fffffff, 0xffffffff, 0x10000, len(data)])
            out[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
    return bytes(out), kind


def nodes(text_path):
    """(nodes, polygons) of a scene text; (-1, -1) when there is none."""
    try:
        with open(text_path, "rb") as f:
            lines = f.read().split(b"\n")
    except OSError:
        return -1, -1
    return (sum(1 for line in lines if line.startswith(b"[Hierarchy,")),
            sum(1 for line in lines if line.startswith(b"[Polygon,")))


def run(binary, path, timeout):
    """(status, stderr, nodes) of reading `path`; status None on a time-out."""
    folder = tempfile.mkdtemp(prefix="sweep")
    try:
        name = os.path.basename(path)
        shutil.copy(path, os.path.join(folder, name))
        out = os.path.join(folder, "out.txt")
        try:
            r = subprocess.run([binary, name, "out.txt"] + ARGS, cwd=folder, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, b"", (-1, -1)
        # The notes name the file: the same note of a mutant and of its seed compare equal.
        return r.returncode, r.stderr.replace(name.encode(), b"FILE"), nodes(out)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def one(binary, seed_path, data, index, seed, timeout, scratch):
    rng = random.Random(f"{seed}:{os.path.basename(seed_path)}:{index}")
    mutant, kind = mutate(data, rng)
    path = os.path.join(scratch, f"m{index:04d}" + os.path.splitext(seed_path)[1])
    with open(path, "wb") as f:
        f.write(mutant)
    status, errors, count = run(binary, path, timeout)
    return index, kind, path, status, errors, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--keep", help="folder the silent mutants are copied to")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    summary = []
    for seed_path in options.files:
        with open(seed_path, "rb") as f:
            data = f.read()
        status, errors, expected = run(binary, seed_path, options.timeout)
        seed_notes = set(errors.splitlines())
        if status != 0 or expected[0] <= 0:
            print(f"{seed_path}: the seed itself gives status {status}, {expected} nodes; skipped")
            continue
        scratch = tempfile.mkdtemp(prefix="sweepmutants")
        silent = failed = 0
        try:
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                runs = [pool.submit(one, binary, seed_path, data, i, options.seed, options.timeout, scratch)
                        for i in range(options.count)]
                for done in runs:
                    index, kind, path, status, errors, count = done.result()
                    if status is None or status < 0 or status not in (0, 255):
                        failed += 1
                        print(f"{seed_path} #{index} ({kind}): status {status}")
                    elif status == 0 and set(errors.splitlines()) <= seed_notes and (count[0] < expected[0] or
                                                                 (count[1] == 0 and expected[1] > 0)):
                        silent += 1
                        print(f"{seed_path} #{index} ({kind}): silent, {count[0]} of {expected[0]} nodes, "
                              f"{count[1]} of {expected[1]} polygons")
                        if options.keep:
                            os.makedirs(options.keep, exist_ok=True)
                            base = os.path.basename(seed_path).replace(".", "_")
                            shutil.copy(path, os.path.join(options.keep, f"{base}_{index:04d}"
                                                           + os.path.splitext(seed_path)[1]))
                    os.unlink(path)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        summary.append(f"{seed_path}: {options.count} mutants, {failed} crashed or timed out, {silent} silent")
    print("\n".join(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
