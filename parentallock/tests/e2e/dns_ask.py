#!/usr/bin/env python3
"""Asks one DNS server for a name's A record and prints what came back.

    dns_ask.py SERVER NAME [tcp]    (SERVER: an IPv4 or IPv6 address, port 53, or ADDRESS#PORT)
Prints "NOERROR 1.2.3.4", "NXDOMAIN", "REFUSED" ..., or "no answer" (exit 1)
after 2 seconds.
"""
import random
import socket
import struct
import sys

server, _, port = sys.argv[1].partition("#")
port = int(port or 53)
name = sys.argv[2]
use_tcp = len(sys.argv) > 3 and sys.argv[3] == "tcp"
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
    else:
        with socket.socket(family, socket.SOCK_DGRAM) as s:
            s.settimeout(2)
            s.sendto(query, (server, port))
            reply = s.recv(4096)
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
