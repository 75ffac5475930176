#!/usr/bin/env python3
"""Writes the seeds of the release and address fuzz targets into OUT: release answers as the
updater's tests shape them (assets with and without digests, flags, a refused size), the
checksum files published beside them, and the addresses of the host, prefix and report-service
checks. Deterministic. Usage: make_update_seeds.py OUT"""
import hashlib
import json
import os
import sys

out = sys.argv[1]
for sub in ("release", "urls"):
    os.makedirs(os.path.join(out, sub), exist_ok=True)


def write(sub, name, data):
    with open(os.path.join(out, sub, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def asset(name, url, size, digest=None):
    a = {"name": name, "browser_download_url": url, "size": size}
    if digest is not None:
        a["digest"] = digest
    return a


package = b"the package bytes"
hexdigest = hashlib.sha256(package).hexdigest()
base = "https://releases.example/dravenholt/releases/download/v0.2.0/"
releases = {
    "latest": {"tag_name": "v0.2.0", "html_url": "https://releases.example/notes", "draft": False, "prerelease": False,
               "assets": [asset("dravenholt_vozeva-x86_64.AppImage", base + "dravenholt_vozeva-x86_64.AppImage",
                                len(package), "sha256:" + hexdigest.upper()),
                          asset("dravenholt_vozeva-x86_64.AppImage.sha256",
                                base + "dravenholt_vozeva-x86_64.AppImage.sha256", 83)]},
    "prerelease": {"tag_name": "v0.3.0-rc.1+b.7", "prerelease": True, "assets": []},
    "draft": {"tag_name": "0.2.1", "draft": True},
    "twice": {"tag_name": "v1.2.0+b.1", "html_url": 5,
              "assets": [asset("pkg", "u1", 0, "sha256:" + hexdigest), asset("pkg", "u2", 2, 7), asset("pkg.sha256", "u3", 3)]},
    "bad_size": {"tag_name": "v1.0.0", "assets": [asset("a", "u", -1)]},
    "no_tag": {"assets": []},
}
for name, value in releases.items():
    write("release", name + ".json", json.dumps(value, separators=(",", ":")))
write("release", "checksum.sha256", "%s  dravenholt_vozeva-x86_64.AppImage\n" % hexdigest)
write("release", "checksum_upper.sha256", "  %s\tpkg\r\n" % hexdigest.upper())
write("release", "digest.txt", "SHA256:" + hexdigest)

addresses = [
    base + "pkg", "https://releases.example:443/x", "HTTPS://API.RELEASES.EXAMPLE/repos/latest",
    "https://releases.example?x", "https://releases.example#x", "https://releases.example:8443/x",
    "https://user@releases.example/x", "https://releases.example\\x", "https://sub.releases.example/x",
    "https://releases.example./x", "https://[::1]:8443", "https://127.0.0.1:1/v1", "  https://reports.example/// ",
    "https://reports.example/v1", "http://reports.example", "",
]
for i, address in enumerate(addresses):
    write("urls", "address%02d.txt" % i, address)
