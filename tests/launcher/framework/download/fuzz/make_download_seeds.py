#!/usr/bin/env python3
"""Writes the seeds of the download client's address fuzz target into OUT: the addresses of the
download tests (accepted and refused ones, each edge of the parser) and the redirect targets of
their loopback service, made whole as the client makes them. Deterministic.
Usage: make_download_seeds.py OUT"""
import os
import sys

out = os.path.join(sys.argv[1], "urls")
os.makedirs(out, exist_ok=True)

addresses = [
    "HTTPS://Example.ORG/a/b?q=1#frag", "https://host", "https://host?x", "https://host:", "https://host:65535/",
    "https://host:8443/", "http://host:443/", "https://[::1]:8443/x", "https://[::1]x/", "https://[::1/",
    "https://ho st/", "https://host\\x/", "https://h\xe9/", "ftp://host/", "https://user@host/", "https:///x",
    "https://host:0/", "https://host:65536/", "https://host:8a/", "https://host:+443/", "https://host:-443/",
    "https://host:00443/", "host/path", "https://127.0.0.1:1/notes", "https://127.0.0.2:40000/asset/3000",
    "http://127.0.0.1:40000/x", "https://127.0.0.1:40000/rel/asset/5", "https://127.0.0.1:40000//chain/1",
    "https://a:b:443/", "https://[a_b.c-d]/", "https://[::1]:/", "https://h/p#x#y", "https://h#f/x", "",
]
for i, address in enumerate(addresses):
    with open(os.path.join(out, "address%02d.txt" % i), "wb") as f:
        f.write(address.encode("utf-8"))
