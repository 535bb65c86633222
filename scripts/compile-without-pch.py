#!/usr/bin/env python3
"""Compiles each test source of a build configured with -DVNSM_PCH=ON once more without its
precompiled header, syntax only, as scripts/bench.sh and a build without VNSM_PCH compile it.

The precompiled header puts the standard headers and GoogleTest ahead of every source: a source
that leaves out an #include, or brings in another library's macros (X11's None and Bool) before
GoogleTest's headers, compiles with it and fails without it.

Usage: scripts/compile-without-pch.py <build folder> [folder under the sources ...]
       (default folder: tests). VNSM_BUILD_JOBS caps the compiles at once (default: every core).
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def without_pch(args):
    """The compile's arguments without the precompiled header and its output, checking syntax only."""
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        # clang: -Xclang -include-pch -Xclang <pch> -Xclang -include -Xclang <cmake_pch.hxx>
        if a == "-Xclang" and i + 1 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        # gcc: -include <cmake_pch.hxx> (the .gch beside it is found by name)
        if a == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            i += 2
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if a in ("-c", "-Winvalid-pch", "-MD", "-MMD"):
            i += 1
            continue
        out.append(a)
        i += 1
    return out + ["-fsyntax-only"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = [os.path.join(source, f) + os.sep for f in (sys.argv[2:] or ["tests"])]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    jobs = []
    for e in entries:
        args = shlex.split(e["command"]) if "command" in e else e["arguments"]
        if not any(a.endswith("cmake_pch.hxx") for a in args):
            continue
        path = os.path.join(e["directory"], e["file"])
        if any(path.startswith(folder) for folder in folders):
            jobs.append((path, e["directory"], without_pch(args)))
    if not jobs:
        sys.exit(f"compile-without-pch: no source under {' '.join(folders)} uses a precompiled header in {build}")

    def check(job):
        path, directory, args = job
        r = subprocess.run(args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return path, r.returncode, r.stdout

    failed = []
    workers = int(os.environ.get("VNSM_BUILD_JOBS") or os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for path, rc, output in pool.map(check, jobs):
            if rc != 0:
                failed.append(path)
                sys.stdout.write(output)
    if failed:
        print(f"compile-without-pch: {len(failed)} of {len(jobs)} sources do not compile without the "
              "precompiled header:", *(os.path.relpath(p, source) for p in failed), sep="\n  ")
        sys.exit(1)
    print(f"compile-without-pch: {len(jobs)} sources compile without the precompiled header")


if __name__ == "__main__":
    main()
