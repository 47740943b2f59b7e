#!/usr/bin/env python3
"""Generates the card-maker table (oui_table.inc) from the registry copy of the npm
package oui-data, pinned in package.json beside this file (scripts/setup installs it).

Usage: gen_oui.py [node_modules/oui-data/index.json] > components/scan/oui_table.inc
       gen_oui.py --check components/scan/oui_table.inc   (exit 1 when it differs)

Each MA-L assignment (a key of six hex digits; the longer keys are MA-M and MA-S
blocks) whose organisation name, the first line of its entry, matches one of the
makers below is mapped to that maker's short name; everything else is left out. The
supplement adds assignments that the registry copy lacks.
"""
import io
import json
import os
import re
import sys

# (short name, pattern on the registered organisation name). The first match wins,
# so the more specific patterns (Cisco Meraki before Cisco) come first.
MAKERS = [
    ("Cisco Meraki", r"^cisco meraki"),
    ("Cisco-Linksys", r"^cisco-linksys"),
    ("Cisco", r"^cisco systems|^cisco spvtg|^cisco$"),
    ("Acer", r"^acer\b"),
    ("Actiontec", r"^actiontec"),
    ("Amazon", r"^amazon"),
    ("Amcrest", r"^amcrest"),
    ("Apple", r"^apple,? inc|^apple computer|^apple$"),
    ("Arris", r"^arris"),
    ("ASRock", r"^asrock"),
    ("ASUS", r"^asustek"),
    ("ATEN", r"^aten (international|technology)"),
    ("Audinate", r"^audinate"),
    ("Axis Communications", r"^axis communications"),
    ("Ayecom Technology", r"^ayecom"),
    ("Barco", r"^barco\b"),
    ("Barracuda Networks", r"^barracuda networks"),
    ("Belkin", r"^belkin"),
    ("Blackmagic Design", r"^blackmagic design"),
    ("Broadcom", r"^broadcom"),
    ("Brother", r"^brother industries"),
    ("Canon", r"^canon\b"),
    ("Check Point", r"^check point software"),
    ("Christie Digital", r"^christie digital"),
    ("Citrix", r"^citrix"),
    ("Crestron", r"^crestron"),
    ("Cubro", r"^cubro"),
    ("D-Link", r"^d-link"),
    ("Dahua", r"^zhejiang dahua"),
    ("Dell", r"^dell\b"),
    ("DJI", r"^sz dji|^dji\b"),
    ("Elitegroup", r"^elitegroup"),
    ("Espressif", r"^espressif"),
    ("Extreme Networks", r"^extreme networks"),
    ("Extron", r"^extron"),
    ("Fortinet", r"^fortinet"),
    ("Fujitsu", r"^fujitsu"),
    ("Garmin", r"^garmin"),
    ("GIGA-BYTE", r"^giga-byte"),
    ("Google", r"^google"),
    ("GoPro", r"^gopro"),
    ("Hazens Automotive", r"^hazens automotive"),
    ("HPE", r"^hewlett packard enterprise|^aruba, a hewlett packard enterprise"),
    ("Hewlett Packard", r"^hewlett[- ]packard|^hp inc"),
    ("Hikvision", r"^hangzhou hikvision"),
    ("HTC", r"^htc corporation"),
    ("Huawei", r"^huawei"),
    ("IBM", r"^ibm\b|^international business machines"),
    ("Intel", r"^intel corporat"),
    ("Juniper", r"^juniper networks"),
    ("Konica Minolta", r"^konica minolta"),
    ("Kyocera", r"^kyocera"),
    ("Lenovo", r"^lenovo"),
    ("Lexmark", r"^lexmark"),
    ("LG", r"^lg electronics"),
    ("Linksys", r"^linksys|^the linksys group"),
    ("Marvell", r"^marvell"),
    ("MediaTek", r"^mediatek"),
    ("Meross", r"^chengdu meross|^meross"),
    ("Microchip", r"^microchip technology"),
    ("Microsoft", r"^microsoft"),
    ("Motorola", r"^motorola"),
    ("NEC", r"^nec\b"),
    ("Nest", r"^nest labs"),
    ("Netgear", r"^netgear"),
    ("Nintendo", r"^nintendo"),
    ("Nokia", r"^nokia"),
    ("Nordic Semiconductor", r"^nordic semiconductor"),
    ("NVIDIA", r"^nvidia"),
    ("OnePlus", r"^oneplus"),
    ("Palo Alto Networks", r"^palo alto networks"),
    ("Panasonic", r"^panasonic"),
    ("Parallels", r"^parallels"),
    ("PCS Computer Systems GmbH", r"^pcs (systemtechnik|computer systems)"),
    ("Peplink", r"^peplink"),
    ("QNAP", r"^qnap"),
    ("QSC Audio", r"^qsc\b"),
    ("Qualcomm", r"^qualcomm"),
    ("Quectel", r"^quectel"),
    ("Raspberry Pi", r"^raspberry pi"),
    ("Realtek", r"^realtek"),
    ("Reolink", r"^reolink"),
    ("Ricoh", r"^ricoh"),
    ("Ring", r"^ring llc"),
    ("Roku", r"^roku"),
    ("Ruckus", r"^ruckus"),
    ("Sagemcom", r"^sagemcom"),
    ("Samsung", r"^samsung"),
    ("Seiko Epson", r"^seiko epson"),
    ("Sennheiser", r"^sennheiser"),
    ("Sharp", r"^sharp corporation"),
    ("Shure", r"^shure"),
    ("Sierra Wireless", r"^sierra wireless"),
    ("Silicon Labs", r"^silicon laboratories|^silicon labs"),
    ("SonicWall", r"^sonicwall"),
    ("Sonos", r"^sonos\b"),
    ("Sony", r"^sony\b"),
    ("StarTech", r"^startech"),
    ("Synology", r"^synology"),
    ("Taiyo Yuden", r"^taiyo yuden"),
    ("TCL", r"^tcl\b"),
    ("Technicolor", r"^technicolor"),
    ("Telit", r"^telit"),
    ("Teltonika", r"^teltonika|^uab \"?teltonika"),
    ("Tenda", r"^shenzhen tenda|^tenda technology"),
    ("Texas Instruments", r"^texas instruments"),
    ("Toshiba", r"^toshiba"),
    ("TP-Link", r"^tp-link"),
    ("Ubiquiti", r"^ubiquiti"),
    ("Vivotek", r"^vivotek"),
    ("VMware", r"^vmware"),
    ("Western Digital", r"^western digital"),
    ("Wibrain", r"^wibrain"),
    ("Wistron", r"^wistron"),
    ("Wyze", r"^wyze"),
    ("Xerox", r"^xerox"),
    ("Xiaomi", r"^xiaomi|^beijing xiaomi"),
    ("Yamaha", r"^yamaha"),
    ("Zebra Technologies", r"^zebra technologies"),
    ("ZTE", r"^zte\b"),
    ("Zyxel", r"^zyxel"),
]

# Only this one of the registration authority's own blocks gets its name: the others
# are sub-allocated to many small makers.
IEEE_RA = ("IEEE Registration Authority", 0x70B3D5)

# Assignments the registry copy lacks (none at present; a row here never replaces one
# of the copy's).
SUPPLEMENT = []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    check = None
    if args[:1] == ["--check"]:
        check, args = args[1], args[2:]
    path = args[0] if args else os.path.join(here, "node_modules", "oui-data", "index.json")
    if not os.path.exists(path):
        sys.exit(f"{path} is missing: scripts/setup installs the registry copy")
    compiled = [(name, re.compile(pat, re.IGNORECASE)) for name, pat in MAKERS]
    rows = {}
    with open(path, encoding="utf-8") as f:
        registry = json.load(f)
    for assignment, entry in registry.items():
        if len(assignment) != 6:
            continue
        key = int(assignment, 16)
        org = " ".join(entry.split("\n", 1)[0].split())
        for name, pat in compiled:
            if pat.search(org):
                rows[key] = name
                break
    rows[IEEE_RA[1]] = IEEE_RA[0]
    for key, name in SUPPLEMENT:
        rows.setdefault(key, name)

    names = sorted({n for n, _ in MAKERS} | {IEEE_RA[0]}, key=str.lower)
    used = set(rows.values())
    missing = [n for n in names if n not in used]
    if missing:
        sys.exit("no rows for: " + ", ".join(missing))
    index = {n: i for i, n in enumerate(names)}

    out = io.StringIO()
    out.write("// Generated by components/scan/tools/gen_oui.py from the oui-data package; do not edit.\n")
    out.write("// clang-format off\n")
    out.write(f"constexpr std::array<std::string_view, {len(names)}> kOuiNames{{{{\n")
    for n in names:
        out.write(f'    "{n}",\n')
    out.write("}};\n\n")
    out.write(f"constexpr std::array<OuiRow, {len(rows)}> kOuiRows{{{{\n")
    for key in sorted(rows):
        out.write(f"    {{0x{key:06X}, {index[rows[key]]}}},\n")
    out.write("}};\n")
    out.write("// clang-format on\n")
    if check:
        with open(check, encoding="utf-8", newline="") as f:
            if f.read() != out.getvalue():
                sys.exit(f"{check} is not what {os.path.basename(__file__)} makes of {path}: regenerate it")
        return
    sys.stdout.write(out.getvalue())
    for n in names:
        print(f"{sum(1 for v in rows.values() if v == n):5d} {n}", file=sys.stderr)


if __name__ == "__main__":
    main()
