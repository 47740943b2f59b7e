#!/usr/bin/env python3
"""A minimal multicast DNS responder for tests: answers the PTR question for one
address's reverse name with NAME, directly to the asking socket, with an A record
first (so readers must walk past it). Prints "ready" once it listens.

Usage: mdns_responder.py OWN_IP NAME [ANSWER_FOR_IP]
OWN_IP is the interface address that joins the group; the answered address is
ANSWER_FOR_IP when given, else OWN_IP.
"""
import socket
import struct
import sys


def encode(name):
    out = b""
    for label in name.split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def read_labels(msg, pos):
    labels = []
    while msg[pos] != 0:
        n = msg[pos]
        labels.append(msg[pos + 1:pos + 1 + n].decode(errors="replace"))
        pos += 1 + n
    return ".".join(labels), pos + 1


def main():
    own, name = sys.argv[1], sys.argv[2]
    answered = sys.argv[3] if len(sys.argv) > 3 else own
    reverse = ".".join(reversed(answered.split("."))) + ".in-addr.arpa"
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 5353))
    mreq = socket.inet_aton("224.0.0.251") + socket.inet_aton(own)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    print("ready", flush=True)
    while True:
        msg, peer = s.recvfrom(9000)
        if len(msg) < 12 or msg[2] & 0x80:
            continue
        qid, _, qd = struct.unpack("!HHH", msg[:6])
        if qd < 1:
            continue
        try:
            qname, end = read_labels(msg, 12)
        except IndexError:
            continue
        if qname.lower() != reverse:
            continue
        question = msg[12:end + 4]
        a_owner = encode(name)
        answers = a_owner + struct.pack("!HHIH", 1, 0x8001, 120, 4) + socket.inet_aton(answered)
        answers += b"\xc0\x0c" + struct.pack("!HHIH", 12, 0x8001, 120, len(a_owner)) + a_owner
        reply = struct.pack("!HHHHHH", qid, 0x8400, 1, 2, 0, 0) + question + answers
        s.sendto(reply, peer)


if __name__ == "__main__":
    main()
