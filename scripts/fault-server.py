#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 that misbehaves on request, for the
download tests: what nginx will not do on demand.

GET /data/SIZE[?options] serves SIZE bytes in which byte i is i % 251,
honouring "Range: bytes=N-" with 206 (416 when N >= SIZE) unless told
otherwise. Options (query parameters):
  cut=K           send only K body bytes, then close the connection
  reset=1         with cut: close with a reset instead of a clean close
  stall_after=K   send K body bytes, then send nothing more
  stall=1         read the request and never answer
  nolength=1      send no Content-Length (the body ends at the close)
  ignore_range=1  answer 200 with the whole body even when a range is asked
  status=CODE     answer CODE with a small body, whatever was asked
  expect_range=N  answer 400 unless the request carries "Range: bytes=N-"
                  exactly (N=none: unless it carries no Range at all)
  agent=TEXT      answer 400 unless the User-Agent is exactly TEXT
A connection is never kept for a second request.

GET /file/PATH[?wait_for=GATE] serves the file STATE/www/PATH whole (200,
no ranges). With wait_for, it first creates STATE/www/PATH.requested and
holds the answer until a file named GATE appears beside the served file, so
a test can keep a client inside its download for as long as it needs.

Record mode, for clients that send data (apart from the above):
ANY /record/FOLDER/NAME[?status=CODE] writes the method, the Content-Type
header and the request body (one line each for the first two, then the body
bytes) to STATE/www/FOLDER/NAME, where STATE is the folder of PORT_FILE and
FOLDER must already exist. It then answers GET with 200 and a fixed metrics
summary, any other method with 204 and no body, or CODE when given.

Usage: fault-server.py PORT_FILE PID_FILE   (binds a free port and writes
it and its own process id there)
"""
import os
import re
import signal
import socket
import socketserver
import struct
import sys
import time
import urllib.parse

PATTERN = bytes(range(251)) * 1045  # 262,295 bytes; every slice start fits
HOLD_SECONDS = 120
SAFE_NAME = re.compile(r"^[A-Za-z0-9_.-]+$")
RECORD_SUMMARY = (b'{"setupDownloads":11,"uniqueInstallations":7,"localAccounts":5,'
                  b'"installationsLast24Hours":3,"accountsLast24Hours":2,"launcherUpdateChecks":13,'
                  b'"generatedAt":"2026-01-02T03:04:05Z"}')


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        self.connection.settimeout(HOLD_SECONDS)
        try:
            self.serve_one()
        except (OSError, ValueError):
            pass  # the client went away, or sent nonsense: nothing to tell it

    def read_request(self):
        line = self.rfile.readline(65537).decode("latin-1")
        headers = {}
        while True:
            header = self.rfile.readline(65537).decode("latin-1")
            if header in ("\r\n", "\n", ""):
                break
            name, _, value = header.partition(":")
            headers[name.strip().lower()] = value.strip()
        method, target, _ = line.split(" ", 2)
        return method, urllib.parse.urlsplit(target), headers

    def send_head(self, status, headers):
        reason = {200: "OK", 204: "No Content", 206: "Partial Content", 400: "Bad Request", 404: "Not Found",
                  416: "Range Not Satisfiable"}.get(status, "Status")
        lines = [f"HTTP/1.1 {status} {reason}"] + [f"{k}: {v}" for k, v in headers] + ["", ""]
        self.wfile.write("\r\n".join(lines).encode("latin-1"))

    def send_small(self, status, text):
        body = text.encode()
        self.send_head(status, [("Content-Type", "text/plain"), ("Content-Length", str(len(body))),
                                ("Connection", "close")])
        self.wfile.write(body)

    def hold(self):
        """Keeps the connection open without sending, until the client leaves."""
        deadline = time.monotonic() + HOLD_SECONDS
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(4096):
                    return
            except socket.timeout:
                return

    def send_pattern(self, start, count):
        while count > 0:
            offset = start % 251
            piece = PATTERN[offset:offset + min(count, 262144)]
            self.wfile.write(piece)
            start += len(piece)
            count -= len(piece)

    def record(self, method, folder, name, options, headers):
        """Record mode: see the module's description."""
        if not SAFE_NAME.match(folder) or not SAFE_NAME.match(name) or ".." in (folder, name):
            self.send_small(400, "bad record name")
            return
        folder_path = os.path.join(self.server.www, folder)
        if not os.path.isdir(folder_path):
            self.send_small(404, "no such folder")
            return
        body = self.rfile.read(int(headers.get("content-length", "0")))
        with open(os.path.join(folder_path, name), "wb") as stream:
            stream.write(("%s\n%s\n" % (method, headers.get("content-type", ""))).encode("latin-1") + body)
        if "status" in options:
            self.send_small(int(options["status"]), "forced status")
        elif method == "GET":
            self.send_head(200, [("Content-Type", "application/json"),
                                 ("Content-Length", str(len(RECORD_SUMMARY))), ("Connection", "close")])
            self.wfile.write(RECORD_SUMMARY)
        else:
            self.send_head(204, [("Connection", "close")])

    def serve_file(self, parts, options):
        """File mode: see the module's description."""
        names = parts + ([options["wait_for"]] if "wait_for" in options else [])
        if not all(SAFE_NAME.match(name) and name not in (".", "..") for name in names):
            self.send_small(400, "bad file name")
            return
        path = os.path.join(self.server.www, *parts)
        if "wait_for" in options:
            open(path + ".requested", "wb").close()
            gate = os.path.join(os.path.dirname(path), options["wait_for"])
            deadline = time.monotonic() + HOLD_SECONDS
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.05)
        try:
            with open(path, "rb") as stream:
                size = os.fstat(stream.fileno()).st_size
                self.send_head(200, [("Content-Type", "application/octet-stream"),
                                     ("Content-Length", str(size)), ("Connection", "close")])
                while True:
                    piece = stream.read(262144)
                    if not piece:
                        break
                    self.wfile.write(piece)
        except FileNotFoundError:
            self.send_small(404, "no such file")

    def serve_one(self):
        method, url, headers = self.read_request()
        options = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        if len(parts) == 3 and parts[0] == "record":
            self.record(method, parts[1], parts[2], options, headers)
            return
        if len(parts) >= 2 and parts[0] == "file" and method == "GET":
            self.serve_file(parts[1:], options)
            return
        if method != "GET" or len(parts) != 2 or parts[0] != "data" or not parts[1].isdigit():
            self.send_small(404, "not found")
            return
        size = int(parts[1])
        if "stall" in options:
            self.hold()
            return
        if "agent" in options and headers.get("user-agent") != options["agent"]:
            self.send_small(400, "unexpected user agent: %s" % headers.get("user-agent"))
            return
        asked = headers.get("range")
        if "expect_range" in options:
            wanted = None if options["expect_range"] == "none" else "bytes=%s-" % options["expect_range"]
            if asked != wanted:
                self.send_small(400, "unexpected range: %s" % asked)
                return
        if "status" in options:
            self.send_small(int(options["status"]), "forced status")
            return

        status, start = 200, 0
        if asked and "ignore_range" not in options:
            if not (asked.startswith("bytes=") and asked.endswith("-") and asked[6:-1].isdigit()):
                self.send_small(400, "range form not supported here")
                return
            start = int(asked[6:-1])
            if start >= size:
                self.send_small(416, "range not satisfiable")
                return
            status = 206
        length = size - start
        head = [("Content-Type", "application/octet-stream"), ("Connection", "close")]
        if "nolength" not in options:
            head.append(("Content-Length", str(length)))
        if status == 206:
            head.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
        self.send_head(status, head)

        if "stall_after" in options:
            self.send_pattern(start, min(length, int(options["stall_after"])))
            self.wfile.flush()
            self.hold()
            return
        if "cut" in options:
            self.send_pattern(start, min(length, int(options["cut"])))
            self.wfile.flush()
            if "reset" in options:
                # A reset makes the client's system drop whatever it has not
                # read yet, the answer's headers included: give the client a
                # moment to read what was sent, so the reset cuts the body.
                time.sleep(1.0)
                # Linger 0 and a close before any shutdown: the client gets
                # a reset, not a clean end.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
            return
        self.send_pattern(start, length)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port_file, pid_file = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    server.www = os.path.join(os.path.dirname(os.path.abspath(port_file)), "www")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(pid_file, "w") as stream:
        stream.write(str(os.getpid()))
    with open(port_file + ".tmp", "w") as stream:
        stream.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
