#!/usr/bin/env python3
"""A loopback stand-in for the problem-report web service, over TLS with the tests' own
authority. It answers the report paths, keeps uploaded crash-dump pieces per ticket, records
every request as one JSON line, and can be scripted per test. Other modes misbehave on purpose:
"silent" never answers, "close" drops the connection after the handshake, "raw" sends the bytes
of a file as its whole reply.

  report_service.py --cert C --key K --port-file P --log L [--host H] [--mode M]
                    [--script S] [--raw R]

A script is a JSON list of {"path", "status", "body", "times"}: the first entry for a path with
times left answers instead of the service (times -1 for ever)."""
import argparse
import base64
import http.server
import json
import os
import socket
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--port-file", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--mode", default="service")
parser.add_argument("--script")
parser.add_argument("--raw")
args = parser.parse_args()

script = json.load(open(args.script)) if args.script else []
lock = threading.Lock()
dumps = {}  # ticket -> bytearray of what was stored
sizes = {}  # ticket -> the dump size its report announced
RECEIPT = "ab" * 32


def record(entry):
    with lock, open(args.log, "a") as log:
        log.write(json.dumps(entry) + "\n")


def scripted(path):
    with lock:
        for entry in script:
            if entry["path"] == path and entry.get("times", -1) != 0:
                if entry.get("times", -1) > 0:
                    entry["times"] -= 1
                return entry["status"], entry.get("body", {})
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {"path": self.path, "sni": getattr(self.connection, "sni", None),
                 "headers": {k: v for k, v in self.headers.items()}}
        if self.headers.get("Content-Type") == "application/json":
            entry["json"] = json.loads(body.decode("utf-8"))
        else:
            entry["bytes"] = len(body)
            entry["head"] = base64.b64encode(body[:4]).decode()
        record(entry)
        answer = scripted(self.path) or self.service(self.path, body)
        status, reply = answer
        data = (reply if isinstance(reply, str) else json.dumps(reply)).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def service(self, path, body):
        if path == "/v1/incidents":
            report = json.loads(body)
            want = "expected" if "dump_file" in report else "none"
            sizes["DVH-0001"] = report.get("dump_bytes", 0)
            return 201, {"ticket": "DVH-0001", "receipt": RECEIPT, "submitted_at": 1700000000000,
                         "dump": want}
        if path == "/v1/incidents/dump/start":
            claim = json.loads(body)
            stored = len(dumps.setdefault(claim["ticket"], bytearray()))
            return 200, {"bytes": sizes.get(claim["ticket"], 0), "complete": False, "stored": stored}
        if path == "/v1/incidents/dump/chunk":
            ticket = self.headers["X-DVH-Ticket"]
            offset = int(self.headers["X-DVH-Dump-Offset"])
            store = dumps.setdefault(ticket, bytearray())
            if body[:4] != b"DI\x01\x01" or offset != len(store):
                return 400, {"error": "bad_request"}
            store.extend(body[4:])
            return 200, {}
        if path == "/v1/incidents/dump/end":
            return 200, {"stored": len(dumps.get(json.loads(body)["ticket"], b""))}
        if path == "/v1/incidents/status":
            claims = json.loads(body)["reports"]
            return 200, {"reports": [{"ticket": c["ticket"], "status": "investigating",
                                      "status_updated_at": 1700000000500, "fixed_version": "",
                                      "player_message": "Thanks, we are on it",
                                      "test_feedback": ""} for c in claims]}
        if path == "/v1/incidents/read":
            return 200, {"report": {"description": "It crashed at the gate", "log_file": "x.log",
                                    "log_text": "[boot] ok"}}
        if path == "/v1/incidents/feedback":
            answer = json.loads(body)
            return 200, {"test_feedback": answer["result"]}
        return 404, {"error": "not_found"}


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
names = {}


def remember_name(sock, name, _):
    names[id(sock)] = name


context.sni_callback = remember_name
family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
listener = socket.socket(family, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((args.host, 0))
listener.listen(16)
with open(args.port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(args.port_file + ".tmp", args.port_file)


def serve(conn):
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as error:
        record({"handshake_failed": str(error)})
        conn.close()
        return
    tls.sni = names.pop(id(tls), None)
    if args.mode == "silent":
        record({"silent": True, "sni": tls.sni})
        time.sleep(3600)
    elif args.mode == "close":
        record({"closed": True, "sni": tls.sni})
        tls.close()
    elif args.mode == "raw":
        tls.recv(65536)
        tls.sendall(open(args.raw, "rb").read())
        tls.close()
    else:
        Handler(tls, tls.getpeername(), None)
        try:
            tls.close()
        except OSError:
            pass


while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
