#!/usr/bin/env python3
"""A loopback HTTPS server for the update tests: serves files and misbehaves on request.

https_server.py --cert CERT --key KEY --root DIR [--port N] [--port-file FILE]

Listens on 127.0.0.1 (and on ::1 with the same port when the system has it),
port N or a free one. A second, plain TCP port takes connections and never says
a word (a TLS handshake there never ends). Once both accept connections,
"PORT SILENT_PORT" is written to FILE (and to stdout).
Every request is appended to DIR/requests.log as one line:
    <path and query> | <header name>: <value> | ...

Paths:
    /files/NAME            DIR/NAME with its length, or 404
    /zemvo/NAME            the same (the layout of the real update server)
    /status/CODE           that status with a short body
    /hang                  reads the request and never answers
    /cut/NAME              announces DIR/NAME's full length, sends half of it, closes
    /big/BYTES             BYTES bytes of "a", streamed
    /slow/SECONDS/NAME     DIR/NAME after SECONDS
    /trickle/NAME          announces DIR/NAME's length, then sends one byte every half second
    /redirect/NAME         302 to the same file on plain http
    /headers               a manifest offering 9.9.9 whose notes are the request's header lines

Each connection is served on a thread of its own; the TLS handshake runs there too,
so a client that stalls holds up nobody else. Runs until killed.
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stopping = threading.Event()
logLock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection, closed after the answer
    server_version = "ZemvoTestServer"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        root = self.server.root
        line = " | ".join([self.path] + [f"{k}: {v}" for k, v in self.headers.items()])
        with logLock:
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write(line + "\n")

        path = urllib.parse.urlsplit(self.path).path
        parts = [urllib.parse.unquote(p) for p in path.split("/")[1:]]
        kind, args = (parts[0], parts[1:]) if parts else ("", [])
        try:
            if kind in ("files", "zemvo") and len(args) == 1:
                self.sendFile(args[0])
            elif kind == "status" and len(args) == 1:
                self.sendBytes(int(args[0]), b"status\n")
            elif kind == "hang":
                stopping.wait()
            elif kind == "cut" and len(args) == 1:
                data = self.readFile(args[0])
                if data is None:
                    return self.sendBytes(404, b"")
                self.sendHead(200, len(data))
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif kind == "big" and len(args) == 1:
                total = int(args[0])
                self.sendHead(200, total)
                chunk = b"a" * 65536
                sent = 0
                while sent < total:
                    n = min(len(chunk), total - sent)
                    self.wfile.write(chunk[:n])
                    sent += n
            elif kind == "trickle" and len(args) == 1:
                data = self.readFile(args[0])
                if data is None:
                    return self.sendBytes(404, b"")
                self.sendHead(200, len(data))
                for i in range(len(data)):
                    if stopping.wait(0.5):
                        break
                    self.wfile.write(data[i : i + 1])
                    self.wfile.flush()
            elif kind == "slow" and len(args) == 2:
                if not stopping.wait(float(args[0])):
                    self.sendFile(args[1])
            elif kind == "redirect" and len(args) == 1:
                port = self.server.server_address[1]
                self.send_response(302)
                self.send_header("Location", f"http://localhost:{port}/files/{args[0]}")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "headers":
                notes = "\n".join(f"{k}: {v}" for k, v in self.headers.items())
                body = json.dumps({
                    "windows_version": "9.9.9",
                    "windows_release_notes": notes,
                    "win_amd64": "https://localhost/zemvo/Zemvo-Windows-amd64.exe",
                    "windows_sha256": {"Zemvo-Windows-amd64.exe": "0" * 64},
                }).encode()
                self.sendBytes(200, body)
            else:
                self.sendBytes(404, b"unknown\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True  # the client went away; nothing to answer

    def readFile(self, name):
        if "/" in name or "\\" in name or name.startswith("."):
            return None
        try:
            with open(os.path.join(self.server.root, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def sendHead(self, status, length):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def sendBytes(self, status, body):
        self.sendHead(status, len(body))
        self.wfile.write(body)

    def sendFile(self, name):
        data = self.readFile(name)
        if data is None:
            self.sendBytes(404, b"no such file\n")
        else:
            self.sendBytes(200, data)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, family, context, root):
        self.address_family = family
        self.context = context
        self.root = root
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # On the connection's own thread: a stalled handshake blocks only this client.
        try:
            request.settimeout(60)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def holdSilently(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never read from or written to


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    options = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)

    servers = [Server(("127.0.0.1", options.port), socket.AF_INET, context, options.root)]
    port = servers[0].server_address[1]
    if socket.has_ipv6:
        try:
            servers.append(Server(("::1", port), socket.AF_INET6, context, options.root))
        except OSError:
            pass  # no IPv6 loopback here: 127.0.0.1 alone
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    silent = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=holdSilently, args=(silent,), daemon=True).start()
    ports = f"{port} {silent.getsockname()[1]}"

    if options.port_file:
        with open(options.port_file + ".tmp", "w") as f:
            f.write(ports + "\n")
        os.replace(options.port_file + ".tmp", options.port_file)
    print(ports, flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()


if __name__ == "__main__":
    sys.exit(main())
