#!/usr/bin/env python3
"""The include directions of the native tree.

common/ stands alone; platform/ builds on common/; a component builds on platform/ and
common/ and never on another component or the app; of the app's libraries, commands
build on the components, core on commands, context on common/ only, and shell on
commands, context and common/ (never on a component or the platform); main.cc wires
the app's libraries. Linux kernel headers appear only in platform/linux and the
platform's own tests; socket headers and raw socket calls only in platform/linux and in
tests, which play the peers, so platform/include stays free of either. The fakes shared
by all tests (tests/support) build on components, platform/ and common/, never on the
app; a component's tests take only the fakes of their own component's seams and of the
platform's. Every *_test.cc is named by a CMakeLists.txt (its path, or a file(GLOB)
pattern that matches it), so none is left unbuilt. Prints one line per offending
include, call or test file and exits 1.

Usage: check_layering.py [ROOT]   (ROOT defaults to the project folder)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cc", ".h")
CHECKED = ("common", "platform", "components", "apps/desktop/native", "tests/support")
APP = "apps/desktop/native/"
COMPONENTS = "components/"
SUPPORT = "tests/support/"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
KERNEL_HEADER = re.compile(r"^linux/")
SOCKET_HEADER = re.compile(
    r"^(sys/socket\.h|netinet/.*|arpa/inet\.h|net/if\.h|sys/un\.h|netpacket/.*|ifaddrs\.h|netdb\.h)$")
SOCKET_CALL = re.compile(
    r"(?<![\w.>:])::(socket|bind|connect|listen|accept4?|recv|recvfrom|recvmsg|send|sendto|sendmsg|"
    r"setsockopt|getsockopt|getsockname|getpeername|shutdown|ioctl)\s*\(")

# Who may include whom: a folder's own files plus these, by path prefix.
APP_LIBRARIES = {
    "commands": ["commands/", COMPONENTS, "platform/", "common/"],
    "core": ["core/", "commands/", COMPONENTS, "platform/", "common/"],
    "context": ["context/", "common/"],
    "shell": ["shell/", "commands/", "context/", "common/"],
}


def owner(path):
    """The unit a file belongs to, e.g. "components/dhcp", "platform", "app/core"."""
    if path.startswith(COMPONENTS):
        return "/".join(path.split("/")[:2])
    if path.startswith(APP):
        rest = path[len(APP):]
        return "app/" + rest.split("/")[0] if "/" in rest else "app/main"
    if path.startswith(SUPPORT):
        return SUPPORT.rstrip("/")
    return path.split("/")[0]


def is_test(path):
    return "/tests/" in path or path.startswith(SUPPORT)


def allowed_project_includes(unit):
    """Path prefixes a unit's files may include from the project."""
    if unit == "common":
        return ["common/"]
    if unit == "platform":
        return ["platform/", "common/"]
    if unit + "/" == SUPPORT:
        return [SUPPORT, COMPONENTS, "platform/", "common/"]
    if unit.startswith(COMPONENTS):
        return [unit + "/", "platform/", "common/"]
    if unit == "app/main":
        return [APP, "common/"]
    library = unit[len("app/"):]
    return [APP + p if not p.startswith((COMPONENTS, "platform/", "common/")) else p
            for p in APP_LIBRARIES.get(library, [library + "/"])]


def check_file(root, path):
    unit = owner(path)
    test = is_test(path)
    allowed = allowed_project_includes(unit)
    in_platform = path.startswith("platform/")
    # The interface headers of platform/include are shared by every platform's side.
    in_platform_side = in_platform and not path.startswith("platform/include/")
    problems = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            m = INCLUDE.match(line)
            if m:
                quote, header = m.groups()
                if quote == '"' and "/" in header:
                    # The platform's own headers are included as "platform/x.h" from
                    # platform/include; its Linux side is never included from outside.
                    target = header
                    if header.startswith("platform/linux/") and not in_platform:
                        problems.append(f"{where}: includes \"{header}\": the Linux side of the platform is "
                                        "reached only through platform/include")
                        continue
                    if test and header.startswith(SUPPORT) and unit.startswith(COMPONENTS):
                        for other in sorted(support_components(root, header) - {unit}):
                            problems.append(f"{where}: includes \"{header}\", a fake of {other}: the tests of "
                                            f"{unit} take only fakes of its own and the platform's seams")
                        continue
                    if test and header.startswith("tests/") and unit + "/" != SUPPORT:
                        continue
                    if test and header.startswith(unit_test_prefix(unit)):
                        continue
                    if not any(target.startswith(p) for p in allowed) and is_project_header(root, header):
                        problems.append(f"{where}: includes \"{header}\": {unit} may include only "
                                        + ", ".join(allowed))
                elif quote == "<":
                    if KERNEL_HEADER.match(header) and not in_platform_side:
                        problems.append(f"{where}: includes <{header}>: Linux kernel headers belong "
                                        "under platform/linux")
                    elif SOCKET_HEADER.match(header) and not in_platform_side and not test:
                        problems.append(f"{where}: includes <{header}>: sockets belong under platform/linux")
                continue
            if not in_platform_side and not test:
                code = line.split("//", 1)[0]
                call = SOCKET_CALL.search(code)
                if call:
                    problems.append(f"{where}: calls ::{call.group(1)}(): sockets belong under platform/linux")
    return problems


def unit_test_prefix(unit):
    if unit.startswith("app/"):
        return APP + unit[len("app/"):] + "/"
    return unit + "/"


def support_components(root, header):
    """The components whose headers a shared test fake includes."""
    found = set()
    try:
        with open(os.path.join(root, header), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and m.group(1) == '"' and m.group(2).startswith(COMPONENTS):
                    found.add(owner(m.group(2)))
    except OSError:
        pass
    return found


def is_project_header(root, header):
    top = header.split("/")[0]
    return top in ("common", "platform", "components", "apps", "tests") or os.path.exists(
        os.path.join(root, header))


def sources(root):
    for top in CHECKED:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "build"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


CMAKE_SOURCE = re.compile(r"[\w${}./*+-]+\.cc\b")
PROJECT_VARIABLES = ("${PROJECT_SOURCE_DIR}/", "${CMAKE_SOURCE_DIR}/")


def project_folders(root):
    """Each folder of the project with its files, build folders and node_modules left out."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d not in ("node_modules", "build")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        yield os.path.relpath(folder, root).replace(os.sep, "/"), sorted(files)


def cmake_sources(root):
    """The .cc paths and glob patterns that the CMakeLists.txt files name, as expressions
    over paths from the project folder; a glob's * stays within one folder, as CMake's."""
    patterns = []
    for folder, files in project_folders(root):
        if "CMakeLists.txt" not in files:
            continue
        here = "" if folder == "." else folder + "/"
        with open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = "\n".join(line.split("#", 1)[0] for line in f)
        for token in CMAKE_SOURCE.findall(text):
            if token.startswith("${CMAKE_CURRENT_SOURCE_DIR}/"):
                paths = [here + token[len("${CMAKE_CURRENT_SOURCE_DIR}/"):]]
            elif token.startswith(PROJECT_VARIABLES):
                paths = [token.split("/", 1)[1]]
            else:
                # SOURCES are from the calling folder; the fuzzers' from the project's.
                paths = [here + token, token]
            for path in paths:
                if "${" not in path:
                    path = os.path.normpath(path).replace(os.sep, "/")
                    patterns.append(re.compile(re.escape(path).replace(r"\*", "[^/]*") + "$"))
    return patterns


def unlisted_tests(root):
    """A line for each *_test.cc that no CMakeLists.txt names."""
    patterns = cmake_sources(root)
    problems = []
    for folder, files in project_folders(root):
        for name in files:
            path = name if folder == "." else f"{folder}/{name}"
            if name.endswith("_test.cc") and not any(p.match(path) for p in patterns):
                problems.append(f"{path}: no CMakeLists.txt names this test file, so it is never built")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    root = os.path.abspath(root)
    problems = [p for path in sources(root) for p in check_file(root, path)] + unlisted_tests(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
