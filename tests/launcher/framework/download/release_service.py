#!/usr/bin/env python3
"""A loopback stand-in for the release service over TLS with the tests' own authority, on three
origins (127.0.0.1 and 127.0.0.2, a port each, and a second port of 127.0.0.1), recording every
request as one JSON line.

  release_service.py --cert C --key K --port-file P --log L

Paths: /latest (a release description), /pkg (302 to the second origin's /asset), /pkg/port
(302 to /asset on 127.0.0.1's second port, the origin "127.0.0.1 second port"), /asset/N
(N bytes), /sha/N (the checksum file of /asset/N), /file (the
--serve file), /chain/N (N redirects in a row, then 200), /insecure (302 to plain http),
/rel/x (307 to the relative target asset/5), /status/N (that status), /stall (a few bytes, then
nothing), /cut (a length promised and not kept); with --package, an AppImage release:
/appimage/latest (its description, naming --package-name and its checksum file),
/appimage/package (the --package file from the second origin, --package-pace-ms between each
twentieth of it; with --package-hold, about half of it and nothing more until that file exists)
and /appimage/sha256 (its digest, or --package-digest in its place)."""
import argparse
import hashlib
import os
import http.server
import json
import socket
import ssl
import threading
import time
import warnings

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--serve", help="the file /file answers")
parser.add_argument("--package", help="the AppImage release's package")
parser.add_argument("--package-name", default="package.AppImage")
parser.add_argument("--package-digest", help="the digest the checksum file states (default: the package's)")
parser.add_argument("--package-pace-ms", type=int, default=0)
parser.add_argument("--package-hold", help="a file whose making lets the package's second half go")
parser.add_argument("--tls1-1-only", action="store_true",
                    help="offer TLS 1.1 and nothing else, with the old ciphers it needs")
args = parser.parse_args()
lock = threading.Lock()
ports = {}


def body_of(n):
    return bytes((i * 7) & 0xFF for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def record(self):
        with lock, open(args.log, "a") as log:
            log.write(json.dumps({"origin": self.server.origin, "path": self.path,
                                  "headers": {k: v for k, v in self.headers.items()}}) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        path = self.path
        if path == "/latest":
            release = {"tag_name": "v0.2.0", "html_url": "https://releases.example/v0.2.0",
                       "assets": [{"name": "pkg", "browser_download_url": "/pkg", "size": 3000}]}
            return self.answer(200, json.dumps(release).encode())
        if path == "/pkg":
            return self.answer(302, headers=[("Location", "https://127.0.0.2:%d/asset/3000" % ports["127.0.0.2"])])
        if path == "/pkg/port":
            port = ports["127.0.0.1 second port"]
            return self.answer(302, headers=[("Location", "https://127.0.0.1:%d/asset/3000" % port)])
        if path.startswith("/appimage/") and args.package:
            return self.appimage(path[len("/appimage/"):])
        if path == "/file" and args.serve:
            return self.answer(200, open(args.serve, "rb").read())
        if path.startswith("/sha/"):
            digest = hashlib.sha256(body_of(int(path[5:]))).hexdigest()
            return self.answer(200, (digest + "  pkg\n").encode())
        if path.startswith("/asset/"):
            return self.answer(200, body_of(int(path[7:])))
        if path.startswith("/chain/"):
            n = int(path[7:])
            if n == 0:
                return self.answer(200, b"end of the chain")
            return self.answer(302, headers=[("Location", "/chain/%d" % (n - 1))])
        if path == "/insecure":
            return self.answer(302, headers=[("Location", "http://127.0.0.1:%d/x" % ports["127.0.0.1"])])
        if path.startswith("/rel/asset/"):
            return self.answer(200, body_of(int(path[11:])))
        if path.startswith("/rel/"):
            return self.answer(307, headers=[("Location", "asset/5")])
        if path.startswith("/status/"):
            return self.answer(int(path[8:]), b"status body")
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"abc")
            self.wfile.flush()
            time.sleep(3600)
        if path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(body_of(10))
            self.wfile.flush()
            self.close_connection = True
            return
        return self.answer(404, b"no such thing")

    def appimage(self, what):
        package = open(args.package, "rb").read()
        digest = args.package_digest or hashlib.sha256(package).hexdigest()
        checksum = ("%s  %s\n" % (digest, args.package_name)).encode()
        if what == "latest":
            first, second = ports["127.0.0.1"], ports["127.0.0.2"]
            release = {"tag_name": "v0.2.0", "html_url": "https://127.0.0.1:%d/notes" % first, "assets": [
                {"name": args.package_name, "size": len(package),
                 "browser_download_url": "https://127.0.0.2:%d/appimage/package" % second},
                {"name": args.package_name + ".sha256", "size": len(checksum),
                 "browser_download_url": "https://127.0.0.1:%d/appimage/sha256" % first}]}
            return self.answer(200, json.dumps(release).encode())
        if what == "sha256":
            return self.answer(200, checksum)
        if what == "package":
            self.send_response(200)
            self.send_header("Content-Length", str(len(package)))
            self.end_headers()
            step = max(1, len(package) // 20)
            held = False
            for at in range(0, len(package), step):
                if args.package_hold and not held and at * 2 >= len(package):
                    held = True
                    # A test looks at the download about half done for as long as it needs,
                    # then lets it end; a test that never does is let go after ten minutes.
                    for _ in range(60000):
                        if os.path.exists(args.package_hold):
                            break
                        time.sleep(0.01)
                self.wfile.write(package[at:at + step])
                self.wfile.flush()
                time.sleep(args.package_pace_ms / 1000.0)
            return
        return self.answer(404, b"no such thing")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
if args.tls1_1_only:
    warnings.simplefilter("ignore", DeprecationWarning)
    context.minimum_version = ssl.TLSVersion.TLSv1_1
    context.maximum_version = ssl.TLSVersion.TLSv1_1
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
servers = []
for origin in ("127.0.0.1", "127.0.0.2", "127.0.0.1 second port"):
    server = Server((origin.split()[0], 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.origin = origin
    ports[origin] = server.server_address[1]
    servers.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(args.port_file + ".tmp", "w") as f:
    f.write("%d %d" % (ports["127.0.0.1"], ports["127.0.0.2"]))
os.rename(args.port_file + ".tmp", args.port_file)
threading.Event().wait()
