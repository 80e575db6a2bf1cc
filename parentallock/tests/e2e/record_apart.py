#!/usr/bin/python3
"""Checks that kelda-lock status keeps forged record entries apart.

    record_apart.py MARK STATUS_TEXT REAL_MESSAGES

STATUS_TEXT is what `kelda-lock status` printed; REAL_MESSAGES holds the
messages of the last entries the lock's own programs wrote, one a line. The
entries the child forged carry MARK in their text. Passes (exit 0) when every
forged entry is shown only after a line "Not from the lock", and every real
message before it; prints what it saw either way.
"""
import sys


def main():
    mark, status, real = sys.argv[1], sys.argv[2], [m for m in sys.argv[3].split("\n") if m]
    lines = status.split("\n")
    apart = next((i for i, line in enumerate(lines) if "not from the lock" in line.lower()), None)
    if apart is None:
        forged = sum(mark in line for line in lines)
        print(f"no part 'Not from the lock'; {forged} forged lines among the record's")
        return 1
    own, other = lines[:apart], lines[apart:]
    problems = []
    if any(mark in line for line in own):
        problems.append("forged entries among the lock's own")
    if not any(mark in line for line in other):
        problems.append("no forged entry under 'Not from the lock'")
    missing = [m for m in real if not any(m in line for line in own)]
    if missing:
        problems.append(f"{len(missing)} of the last {len(real)} real entries missing")
    if problems:
        print("; ".join(problems))
        return 1
    print(f"forged entries apart; the last {len(real)} real entries shown")
    return 0


if __name__ == "__main__":
    sys.exit(main())
