#!/usr/bin/env python3
"""Writes keldaw32/alert.wav, the picture scanner's alert sound.

Two short falling tones (880 Hz, then 660 Hz), 16-bit mono PCM at 22050 Hz,
with soft edges so they do not click. The result is deterministic, so running
the script again gives the same file.

    python3 scripts/make_alert_wav.py [output.wav]
"""

import math
import struct
import sys
import wave
from pathlib import Path

RATE = 22050
VOLUME = 0.45
FADE_SECONDS = 0.012
NOTES = [(880.0, 0.16), (0.0, 0.05), (660.0, 0.22)]  # (frequency, seconds); 0 Hz is a pause


def tone(frequency, seconds):
    count = int(RATE * seconds)
    fade = max(1, int(RATE * FADE_SECONDS))
    samples = []
    for i in range(count):
        if frequency == 0.0:
            samples.append(0)
            continue
        envelope = min(1.0, i / fade, (count - 1 - i) / fade)
        value = VOLUME * envelope * math.sin(2.0 * math.pi * frequency * i / RATE)
        samples.append(int(round(value * 32767)))
    return samples


def main():
    default = Path(__file__).resolve().parent.parent / "keldaw32" / "alert.wav"
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else default
    samples = []
    for frequency, seconds in NOTES:
        samples.extend(tone(frequency, seconds))
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))
    print("%s: %d samples, %.2f s" % (target, len(samples), len(samples) / RATE))


if __name__ == "__main__":
    main()
