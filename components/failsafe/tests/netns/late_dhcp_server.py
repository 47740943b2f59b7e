#!/usr/bin/env python3
"""A small DHCP server for tests that answers late, as servers do that test an address
(ping, ARP) before they offer it: every DISCOVER gets its OFFER DELAY seconds later; a
REQUEST for the address offered to that client is acknowledged at once. Each client is
given one address, counting up from FIRST_IP, for two minutes, in a /24. Replies are
broadcast on IFNAME with SERVER_IP as the server identifier. Prints "ready" once it
listens and one line for each reply.

Usage: late_dhcp_server.py IFNAME SERVER_IP FIRST_IP DELAY
"""
import socket
import struct
import sys
import threading

COOKIE = b"\x63\x82\x53\x63"
DISCOVER, OFFER, REQUEST, ACK = 1, 2, 3, 5


def options(msg):
    found, at = {}, 240
    while at < len(msg) and msg[at] != 255:
        if msg[at] == 0:
            at += 1
            continue
        if at + 1 >= len(msg):
            break
        size = msg[at + 1]
        found[msg[at]] = msg[at + 2:at + 2 + size]
        at += 2 + size
    return found


def reply(request, kind, yiaddr, server):
    out = bytearray(240)
    out[0:4] = bytes([2, 1, 6, 0])
    out[4:8] = request[4:8]  # xid
    out[10:12] = request[10:12]  # flags
    out[16:20] = yiaddr
    out[20:24] = server
    out[24:28] = request[24:28]  # giaddr
    out[28:44] = request[28:44]  # chaddr
    out[236:240] = COOKIE
    out += bytes([1, 4]) + socket.inet_aton("255.255.255.0")
    out += bytes([51, 4]) + struct.pack("!I", 120)
    out += bytes([53, 1, kind, 54, 4]) + server + bytes([255])
    return bytes(out)


def main():
    ifname, server, first, delay = sys.argv[1], socket.inet_aton(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, ifname.encode())
    s.bind(("0.0.0.0", 67))
    given = {}
    next_ip = struct.unpack("!I", socket.inet_aton(first))[0]
    lock = threading.Lock()

    def send(request, kind, yiaddr):
        with lock:
            s.sendto(reply(request, kind, yiaddr, server), ("255.255.255.255", 68))
            print(("OFFER " if kind == OFFER else "ACK ") + socket.inet_ntoa(yiaddr), flush=True)

    print("ready", flush=True)
    while True:
        msg, _ = s.recvfrom(2048)
        if len(msg) < 240 or msg[0] != 1 or msg[236:240] != COOKIE:
            continue
        opts = options(msg)
        kind = opts.get(53, b"\0")[0]
        chaddr = msg[28:34]
        if kind == DISCOVER:
            if chaddr not in given:
                given[chaddr] = struct.pack("!I", next_ip)
                next_ip += 1
            threading.Timer(delay, send, (msg, OFFER, given[chaddr])).start()
        elif kind == REQUEST and chaddr in given:
            asked = opts.get(50, msg[12:16])
            chosen = opts.get(54, server)
            if asked == given[chaddr] and chosen == server:
                send(msg, ACK, given[chaddr])


if __name__ == "__main__":
    main()
