#!/usr/bin/env python3
"""Gives every member of the ar archives named (Debian packages) the mode
rw-r--r--, as dpkg-deb writes it. CPack takes each member's mode from the
file it packed, which the caller's umask made."""
import sys

HEADER = 60                 # bytes of a member's header
MODE = slice(40, 48)        # its mode, octal, padded with blanks

for path in sys.argv[1:]:
    with open(path, "r+b") as archive:
        data = bytearray(archive.read())
        if not data.startswith(b"!<arch>\n"):
            sys.exit(f"{path}: not an ar archive")
        offset = 8
        while offset + HEADER <= len(data):
            data[offset + MODE.start:offset + MODE.stop] = b"100644  "
            size = int(data[offset + 48:offset + 58])
            offset += HEADER + size + (size & 1)
        archive.seek(0)
        archive.write(data)
