#!/usr/bin/env python3
"""A stub upstream DNS server for the network layer's end-to-end test.

Answers every A query with one address (NOERROR and no record for other types),
over UDP and TCP, on the address and port given, and logs each name asked.
    dns_stub.py ADDRESS PORT ANSWER LOG
"""
import socket
import socketserver
import struct
import sys
import threading

ADDRESS, PORT, ANSWER, LOG = sys.argv[1], int(sys.argv[2]), socket.inet_aton(sys.argv[3]), sys.argv[4]
lock = threading.Lock()


def answer(query):
    if len(query) < 12:
        return None
    ident, flags, qdcount = struct.unpack(">HHH", query[:6])
    if qdcount != 1:
        return None
    pos, labels = 12, []
    while pos < len(query) and query[pos] != 0:
        length = query[pos]
        labels.append(query[pos + 1:pos + 1 + length].decode("ascii", "replace"))
        pos += 1 + length
    question_end = pos + 5
    if question_end > len(query):
        return None
    qtype = struct.unpack(">H", query[pos + 1:pos + 3])[0]
    with lock, open(LOG, "a") as log:
        log.write(".".join(labels).lower() + "\n")
    header = struct.pack(">HHHHHH", ident, 0x8180 | (flags & 0x0100), 1, 1 if qtype == 1 else 0, 0, 0)
    reply = header + query[12:question_end]
    if qtype == 1:
        reply += b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + ANSWER
    return reply


class Udp(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        reply = answer(data)
        if reply:
            sock.sendto(reply, self.client_address)


class Tcp(socketserver.BaseRequestHandler):
    def handle(self):
        size = self.request.recv(2)
        if len(size) < 2:
            return
        data = b""
        want = struct.unpack(">H", size)[0]
        while len(data) < want:
            chunk = self.request.recv(want - len(data))
            if not chunk:
                return
            data += chunk
        reply = answer(data)
        if reply:
            self.request.sendall(struct.pack(">H", len(reply)) + reply)


socketserver.ThreadingUDPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer.allow_reuse_address = True
udp = socketserver.ThreadingUDPServer((ADDRESS, PORT), Udp)
tcp = socketserver.ThreadingTCPServer((ADDRESS, PORT), Tcp)
threading.Thread(target=udp.serve_forever, daemon=True).start()
tcp.serve_forever()
