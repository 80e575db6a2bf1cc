#!/usr/bin/env python3
"""Asks one DNS server for a name's A record and prints what came back.

    dns_ask.py SERVER NAME [tcp|udp] [--until SECONDS]
        (SERVER: an IPv4 or IPv6 address, port 53, or ADDRESS#PORT)
Prints "NOERROR 1.2.3.4", "NXDOMAIN", "REFUSED" ..., or "no answer" (exit 1)
after 2 seconds. With --until (UDP only), for a server still starting: asks
again every 10 ms, each try given 50 ms, until it answers or SECONDS pass.
"""
import random
import socket
import struct
import sys
import time

args = sys.argv[1:]
until = None
if "--until" in args:
    at = args.index("--until")
    until = float(args[at + 1])
    del args[at:at + 2]
server, _, port = args[0].partition("#")
port = int(port or 53)
name = args[1]
use_tcp = len(args) > 2 and args[2] == "tcp"
ident = random.randrange(65536)
query = struct.pack(">HHHHHH", ident, 0x0100, 1, 0, 0, 0)
query += b"".join(bytes([len(l)]) + l.encode() for l in name.split(".")) + b"\0" + struct.pack(">HH", 1, 1)
family = socket.AF_INET6 if ":" in server else socket.AF_INET
try:
    if use_tcp:
        with socket.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect((server, port))
            s.sendall(struct.pack(">H", len(query)) + query)
            size = struct.unpack(">H", s.recv(2))[0]
            reply = b""
            while len(reply) < size:
                reply += s.recv(size - len(reply))
    elif until is None:
        with socket.socket(family, socket.SOCK_DGRAM) as s:
            s.settimeout(2)
            s.sendto(query, (server, port))
            reply = s.recv(4096)
    else:
        deadline = time.monotonic() + until
        with socket.socket(family, socket.SOCK_DGRAM) as s:
            s.settimeout(0.05)
            while True:
                try:
                    s.sendto(query, (server, port))
                    reply = s.recv(4096)
                    break
                except OSError:
                    if time.monotonic() >= deadline:
                        raise
                    time.sleep(0.01)
except OSError as e:
    print("no answer (%s)" % (e.strerror or type(e).__name__))
    sys.exit(1)
codes = {0: "NOERROR", 2: "SERVFAIL", 3: "NXDOMAIN", 5: "REFUSED"}
rcode = reply[3] & 15
text = codes.get(rcode, "RCODE%d" % rcode)
ancount = struct.unpack(">H", reply[6:8])[0]
if rcode == 0 and ancount and reply[-6:-4] == b"\x00\x04":
    text += " " + socket.inet_ntoa(reply[-4:])
print(text)
