#!/usr/bin/env python3
"""Builds the benchmarks and prints ours against the peer for each goal.

    python3 tools/run_benchmarks.py [--rounds N] [--skip-build] [--jobs N]

Configures and builds the "bench" preset, runs every bench/*_bench program
with JSON output (hash_bench twice more with OpenSSL's SHA and SIMD paths
masked, for the SHA-1 comparisons without SHA instructions), measures the
peak memory of loading the XML document in child runs, and prints one line
per goal:
ours, the peer, ours / peer and the goal. A benchmark that a program does not
have (or a program that was not built) shows as "n/a".

Every program runs once per round, each benchmark once in it, over several
rounds (--rounds). A shared machine has slow and fast spells that last
minutes, so a ratio is taken within each round, where ours and the peer ran
seconds apart, and the table shows the median of the rounds' ratios. The
times shown are the smallest of the rounds (CPU time; real time for the
benchmarks that measure it); read the ratios, not the times.
"""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from datetime import datetime, timezone

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")

# OpenSSL's capability masks (OPENSSL_ia32cap): the first word is CPUID(1)
# EDX:ECX, the second CPUID(7) EBX:ECX. The portable comparison masks SSSE3
# (bit 41) and AVX (bit 60), and AVX2 (bit 5) and SHA (bit 29) of the second,
# leaving OpenSSL its plain x86-64 code; the other masks only SHA.
MASK_PORTABLE = "~0x1000020000000000:~0x20000020"
MASK_SHA_ONLY = ":~0x20000000"

# The goals: (label, ours, peer, goal ratio or None, goal text). A side is
# (run, benchmark name) where run is a program name, optionally with
# "@portable" or "@sha-masked" for the runs of hash_bench with OpenSSL
# masked. A name matches exactly, or as the first benchmark "name/...".
GOALS = [
    ("Issue 18", None, None, None, None),
    ("XML parse, 10 MB document, against expat",
     ("xml_bench", "BM_ParseOurs"), ("xml_bench", "BM_ParseExpat"), 1.0, "<= 1.0x"),
    ("XML parse, against pugixml (stretch)",
     ("xml_bench", "BM_ParseOurs"), ("xml_bench", "BM_ParsePugixml"), 3.0, "<= 3x"),
    ("XML write, the same document, against pugixml",
     ("xml_bench", "BM_WriteOurs"), ("xml_bench", "BM_WritePugixml"), 2.0, "<= 2x"),
    ("NFormat, three arguments, against snprintf",
     ("format_bench", "BM_NFormat"), ("format_bench", "BM_Snprintf"), 1.0, "<= 1.0x"),
    ("NFormat, two formats in turn (each call parses its format)",
     ("format_bench", "BM_NFormatTwoFormats"), ("format_bench", "BM_SnprintfTwoFormats"), 1.0,
     "<= 1.0x"),
    ("MD5, 1 MiB, against OpenSSL",
     ("hash_bench", "BM_Ours<NMd5Stream>"), ("hash_bench", "BM_OpenSslMd5"), 1.1, "<= 1.1x"),
    ("SHA-1, 1 MiB, SHA instructions, against OpenSSL",
     ("hash_bench", "BM_Ours<NSha1Hash>"), ("hash_bench", "BM_OpenSslSha1"), 1.1, "<= 1.1x"),
    ("SHA-1, no SHA instructions, against OpenSSL's plain x86-64 code",
     ("hash_bench@portable", "BM_Sha1WithoutSha"), ("hash_bench@portable", "BM_OpenSslSha1"),
     1.1, "<= 1.1x"),
    ("SHA-1, no SHA instructions, against OpenSSL's AVX2 code (only SHA masked)",
     ("hash_bench@sha-masked", "BM_Sha1WithoutSha"), ("hash_bench@sha-masked", "BM_OpenSslSha1"),
     None, "(shown)"),
    ("SHA-1, plain C code, against OpenSSL's plain x86-64 code",
     ("hash_bench@portable", "BM_Sha1Portable"), ("hash_bench@portable", "BM_OpenSslSha1"),
     None, "(shown)"),
    ("RIPEMD-160, 1 MiB, against OpenSSL",
     ("hash_bench", "BM_Ours<NRipemd160Stream>"), ("hash_bench", "BM_OpenSslRipemd160"),
     1.1, "<= 1.1x"),
    ("NQuickSort, 1M ints, against std::sort (same comparison)",
     ("core_bench", "BM_NQuickSortInts"), ("core_bench", "BM_StdSortInts"), 1.1, "<= 1.1x"),
    ("NQuickSort, 100,000 texts, against std::sort (CompareNoCase)",
     ("core_bench", "BM_NQuickSortStrings"), ("core_bench", "BM_StdSortStrings"), 1.0, "<= 1.0x"),
    ("NString::Compare, ASCII, against std::u16string::compare",
     ("core_bench", "BM_NStringCompare"), ("core_bench", "BM_U16StringCompare"), 1.5, "<= 1.5x"),
    ("NString append, against std::u16string",
     ("core_bench", "BM_NStringAppend"), ("core_bench", "BM_U16StringAppend"), 1.2, "<= 1.2x"),
    ("Biquad, four-at-a-time path, per sample, against the plain loop",
     ("dsp_bench", "BM_BiquadProcess"), ("dsp_bench", "BM_BiquadPlainLoop"), None,
     "<= 1.0 ns/sample"),
    ("Issue 15", None, None, None, None),
    ("NMutex, uncontended, against std::recursive_mutex",
     ("lock_bench", "BM_NMutex"), ("lock_bench", "BM_StdRecursiveMutex"), 1.5, "<= 1.5x"),
    ("NCriticalSection, uncontended, against std::recursive_mutex",
     ("lock_bench", "BM_NCriticalSection"), ("lock_bench", "BM_StdRecursiveMutex"),
     1.5, "<= 1.5x"),
    ("NMutex, 8 threads on 8 separate locks, against std::mutex",
     ("lock_bench", "BM_NMutex_SeparateLocks"), ("lock_bench", "BM_StdMutex_SeparateLocks"),
     2.0, "<= 2x"),
    ("NReadWriteLock, read level uncontended, against std::shared_mutex",
     ("lock_bench", "BM_NReadWriteLock_Read"), ("lock_bench", "BM_StdSharedMutex_Read"),
     4.0, "<= 4x"),
    ("NReadWriteLock, 8 threads on one lock, against std::shared_mutex",
     ("lock_bench", "BM_NReadWriteLock_Contended"), ("lock_bench", "BM_StdSharedMutex_Contended"),
     8.0, "<= 8x"),
]

# Peak memory: xml_bench measures what one load of its 10 MiB document adds,
# in a child forked before any benchmark runs, and prints one line a load
# ("XmlPeakMemory/<load> <MiB> MiB <ratio>x the 10 MiB document").
# Goal: 3x the document for the plain parse.
MEMORY = [
    ("Peak memory, parsing the 10 MB document", "Parse", 3.0),
    ("Peak memory, loading it through the compressed path", "LoadCompressed", None),
]


def run(command, env=None, **kwargs):
    print("+ " + " ".join(command), file=sys.stderr, flush=True)
    return subprocess.run(command, cwd=ROOT, env=env, check=True, **kwargs)


def build(jobs):
    configure = ["cmake", "--preset", "bench"]
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    run(configure, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", BUILD, "-j%d" % jobs], stdout=subprocess.DEVNULL)


def programs():
    names = []
    for entry in sorted(os.listdir(os.path.join(ROOT, "bench"))):
        if entry.endswith("_bench.cpp"):
            name = entry[: -len(".cpp")]
            if os.access(os.path.join(BUILD, name), os.X_OK):
                names.append(name)
            else:
                print("%s was not built (a peer is missing?)" % name, file=sys.stderr)
    return names


def run_benchmarks(program, extra_env=None):
    """One run of a program, each benchmark once in a random order:
    {name: (seconds, counters)}."""
    env = dict(os.environ)
    env.update(extra_env or {})
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        run([os.path.join(BUILD, program), "--benchmark_format=json",
             "--benchmark_out=" + path, "--benchmark_out_format=json",
             "--benchmark_enable_random_interleaving=true"],
            env=env, stdout=subprocess.DEVNULL)
        with open(path) as f:
            data = json.load(f)
    finally:
        os.unlink(path)
    times = {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        key = "real_time" if "/real_time" in name else "cpu_time"
        times[name] = (b[key] * scale[b.get("time_unit", "ns")], b)
    return times


def find(table, name):
    """A benchmark of one run's table: the name exactly, or the first "name/..."."""
    if not table:
        return None
    if name in table:
        return table[name]
    for full in sorted(table):
        if full.startswith(name + "/"):
            return table[full]
    return None


def show_time(seconds):
    for unit, factor in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= factor:
            return "%.3g %s" % (seconds / factor, unit)
    return "%.3g ns" % (seconds / 1e-9)


def per_sample(entry):
    """Nanoseconds per item for a benchmark that counts items."""
    rate = entry[1].get("items_per_second")
    return 1e9 / rate if rate else None


def peak_memory():
    """{load: (MiB, ratio to the document)} as xml_bench reports them, or {}."""
    program = os.path.join(BUILD, "xml_bench")
    if not os.access(program, os.X_OK):
        return {}
    out = subprocess.run([program, "--benchmark_filter=^$"], cwd=ROOT, capture_output=True,
                         text=True).stdout
    found = {}
    for m in re.finditer(r"XmlPeakMemory/(\w+)\s+([\d.]+) MiB\s+([\d.]+)x", out):
        found[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    return found


def machine():
    model = platform.processor() or "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d processors (nproc %s)" % (
        model, os.cpu_count() or 0,
        subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--jobs", type=int, default=5)
    args = parser.parse_args()

    if not args.skip_build:
        build(args.jobs)
    # rounds[run] is one table a round for each run of a program.
    rounds = {}
    for _ in range(args.rounds):
        for program in programs():
            runs = [(program, None)]
            if program == "hash_bench":
                runs += [(program + "@portable", {"OPENSSL_ia32cap": MASK_PORTABLE}),
                         (program + "@sha-masked", {"OPENSSL_ia32cap": MASK_SHA_ONLY})]
            for key, env in runs:
                rounds.setdefault(key, []).append(run_benchmarks(program, env))

    def smallest(side):
        """A side's entry from the round where it took least time."""
        entries = [find(table, side[1]) for table in rounds.get(side[0], [])]
        entries = [e for e in entries if e]
        return min(entries, key=lambda e: e[0]) if entries else None

    def median_ratio(ours_side, peer_side):
        """The median over the rounds of ours / peer within each round."""
        ratios = []
        for ours_table, peer_table in zip(rounds.get(ours_side[0], []),
                                          rounds.get(peer_side[0], [])):
            ours, peer = find(ours_table, ours_side[1]), find(peer_table, peer_side[1])
            if ours and peer:
                ratios.append(ours[0] / peer[0])
        return statistics.median(ratios) if ratios else None

    print("Benchmarks of %s, %s" % (datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                                    machine()))
    print("Ratios: the median over %d rounds of ours / peer within a round; "
          "times: the smallest of the rounds." % args.rounds)
    print()
    width = max(len(g[0]) for g in GOALS + [(m[0],) for m in MEMORY]) + 2
    header = "%-*s %12s %12s %8s  %s" % (width, "", "ours", "peer", "ratio", "goal")
    print(header)
    for label, ours_side, peer_side, goal, goal_text in GOALS:
        if ours_side is None:
            print(label)
            continue
        ours, peer = smallest(ours_side), smallest(peer_side)
        middle = median_ratio(ours_side, peer_side)
        ratio = "%.2fx" % middle if middle is not None else "n/a"
        if label.startswith("Biquad"):
            a = per_sample(ours) if ours else None
            b = per_sample(peer) if peer else None
            cells = ["%.2f ns" % a if a else "n/a", "%.2f ns" % b if b else "n/a"]
            met = "" if a is None else ("  met" if a <= 1.0 else "  not met")
        else:
            cells = [show_time(ours[0]) if ours else "n/a", show_time(peer[0]) if peer else "n/a"]
            met = ""
            if middle is not None and goal is not None:
                met = "  met" if middle <= goal else "  not met"
        print("%-*s %12s %12s %8s  %s%s" % (width, "  " + label, cells[0], cells[1], ratio,
                                           goal_text, met))

    print("Memory")
    peaks = peak_memory()
    for label, name, goal in MEMORY:
        goal_text = "<= 3x the document" if goal else "(reported)"
        if name not in peaks:
            print("%-*s %12s %12s %8s  %s" % (width, "  " + label, "n/a", "", "", goal_text))
            continue
        mib, ratio = peaks[name]
        met = ("  met" if ratio <= goal else "  not met") if goal else ""
        print("%-*s %8.1f MiB %8.1f MiB %7.2fx  %s%s" % (width, "  " + label, mib, 10.0, ratio,
                                                       goal_text, met))
    print("  (what one load adds to the resident size, in a fresh child process, against the "
          "document's size)")


if __name__ == "__main__":
    main()
