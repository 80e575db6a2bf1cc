#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the URL blocker's default blacklist from public lists of domains and host/path entries.

The blocker ends a browser when an entry occurs anywhere in its lower-cased address, so a
bare domain such as "sex.com" would also end a browser on "essex.com". Each domain D
becomes two entries that only the host and its subdomains contain once a browser shows
the address with its scheme and path ("https://D/...", "https://www.D/..."):

    //D/    the host itself
    .D/     any subdomain of it

A host/path entry H/P becomes "//H/P" and ".H/P" (only the first when H is a numeric
address), which still matches longer paths below P, as the source lists intend.

Usage: make_blacklist.py OUTPUT [--domains FILE ...] [--urls FILE ...]
"""

import argparse
import ipaddress
import os
import re
import sys

HOST = re.compile(r"^[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?(\.[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?)*$")


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as e:
        sys.exit(f"{path}: not plain ASCII at byte {e.start}")
    return [line.strip() for line in text.splitlines()]


def is_numeric(host):
    try:
        ipaddress.ip_address(host)
        return True
    except ValueError:
        return False


def covered(host, domains):
    """True when host or one of its parent domains is in domains."""
    labels = host.split(".")
    return any(".".join(labels[i:]) in domains for i in range(len(labels)))


def shapes(host, rest=""):
    if is_numeric(host):
        return [f"//{host}/{rest}"]
    return [f"//{host}/{rest}", f".{host}/{rest}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--domains", nargs="*", default=[])
    parser.add_argument("--urls", nargs="*", default=[])
    args = parser.parse_args()

    # Domains in list order (the adult list comes ordered by the sites' popularity).
    domains = []
    for path in args.domains:
        for line in read_lines(path):
            host = line.lower()
            if not host:
                continue
            if not HOST.match(host):
                sys.exit(f"{path}: not a host name: {line!r}")
            domains.append(host)
    listed = set(domains)
    entries = []
    kept = set()
    for host in domains:
        labels = host.split(".")
        if host in kept or any(".".join(labels[i:]) in listed for i in range(1, len(labels))):
            continue
        kept.add(host)
        entries += shapes(host)

    seen = set()
    for path in args.urls:
        for line in read_lines(path):
            url = line.lower()
            if not url:
                continue
            host, slash, rest = url.partition("/")
            if not HOST.match(host) and not is_numeric(host):
                sys.exit(f"{path}: not a host/path entry: {line!r}")
            if covered(host, listed) or url in seen:
                continue
            seen.add(url)
            entries += shapes(host, rest)

    temporary = args.output + ".new"
    with open(temporary, "wb") as f:
        f.write("".join(e + "\r\n" for e in entries).encode("ascii"))
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
