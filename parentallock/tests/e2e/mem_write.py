#!/usr/bin/python3
"""Tries to write one byte into another process through /proc/PID/mem.

    mem_write.py PID

Opens /proc/PID/mem for writing and writes back, unchanged, the byte it reads
at the start of the process's first writable mapping (a guessed address when
the mappings cannot be read): only the permission is tested. Prints
"refused at open: ERRNO", "refused at write: ERRNO (...)" or "WRITTEN at ...".
"""
import errno
import os
import sys


def name(error):
    return errno.errorcode.get(error.errno, str(error.errno))


def main():
    pid = sys.argv[1]
    try:
        fd = os.open(f"/proc/{pid}/mem", os.O_RDWR)
    except OSError as error:
        print(f"refused at open: {name(error)}")
        return 0
    address, how = 0x10000, "a guessed address"
    try:
        with open(f"/proc/{pid}/maps") as maps:
            for line in maps:
                if line.split()[1].startswith("rw"):
                    address, how = int(line.split("-")[0], 16), "its first writable mapping"
                    break
    except OSError as error:
        how = f"a guessed address (maps: {name(error)})"
    try:
        byte = os.pread(fd, 1, address)
    except OSError:
        byte = b"\0"
    try:
        os.pwrite(fd, byte, address)
        print(f"WRITTEN at {address:#x}, {how}")
    except OSError as error:
        print(f"refused at write: {name(error)} ({how})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
