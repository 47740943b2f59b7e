#!/usr/bin/env python3
"""The C++ sources match the repository's .clang-format.

Runs clang-format over every .cc and .h file that git tracks below the project folder
(or, outside a checkout, every such file outside build folders and node_modules) and
prints the files whose formatting differs. The tree is formatted with one major
version of clang-format: another version may lay out the same code differently, so
a different major version is refused rather than read as a style fault.

Usage: check_format.py CLANG_FORMAT [ROOT]   (ROOT defaults to the project folder)
"""
import os
import re
import subprocess
import sys

SUFFIXES = (".cc", ".h")
MAJOR = 14
SKIPPED_DIRS = {"node_modules", ".git"}
VIOLATION = re.compile(r"^(.+?):\d+:\d+: error: code should be clang-formatted", re.M)


def sources(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cc", "*.h"],
                                check=True, capture_output=True).stdout
        return sorted(p for p in listed.decode().split("\0") if p.endswith(SUFFIXES))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
            found += [os.path.relpath(os.path.join(folder, f), root) for f in files if f.endswith(SUFFIXES)]
        return sorted(found)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tool = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    try:
        version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
    except OSError as error:
        print(f"{tool}: {error.strerror}; scripts/setup installs clang-format {MAJOR}", file=sys.stderr)
        return 1
    found = re.search(r"version (\d+)\.", version)
    if not found or int(found.group(1)) != MAJOR:
        print(f"{tool} is not clang-format {MAJOR}: {version.strip()}", file=sys.stderr)
        return 1
    files = sources(root)
    differing = set()
    # A few files a run: one process for the whole tree would need a long command line.
    for start in range(0, len(files), 100):
        run = subprocess.run([tool, "--style=file", "--dry-run", "-Werror", *files[start:start + 100]],
                             cwd=root, capture_output=True, text=True, errors="replace")
        differing |= set(VIOLATION.findall(run.stderr))
        if run.returncode != 0 and not differing:
            print(run.stderr.strip(), file=sys.stderr)
            return 1
    differing = sorted(differing)
    for path in differing:
        print(f"{path}: differs from clang-format {MAJOR}; run {tool} -i {path}")
    print(f"{len(files)} files checked, {len(differing)} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
