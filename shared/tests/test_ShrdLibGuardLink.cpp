/*
 * Checks the one-line text form of a GuardBeat and the paths in the run folder. FormatGuardBeat
 * and ParseGuardBeat must be exact opposites for printable text that fits, while the parser
 * refuses every line in the table of bad ones.
 */
#include "shared/ShrdLibGuardLink.h"

#include <gtest/gtest.h>

TEST(GuardLink, BeatRoundTripsWithBlanksInWhy)
{
    GuardBeat beat;
    // The largest 64-bit value, which a signed or narrower type on either side would spoil.
    beat.Ticks = 18446744073709551615ULL;
    beat.Browsers = 2;
    beat.Readable = 1;
    beat.Accessibility = GuardAccessibility::Off;
    beat.Blind = true;
    beat.Why = "Chromium (pid 42): address unreadable for 3 s";
    const std::string line = FormatGuardBeat(beat);
    EXPECT_EQ(line,
        "beat ticks=18446744073709551615 browsers=2 readable=1 a11y=off blind=1 "
        "why=Chromium (pid 42): address unreadable for 3 s");
    EXPECT_EQ(ParseGuardBeat(line), beat);
}

TEST(GuardLink, BeatKeepsWithinOneMessageAndPrintable)
{
    GuardBeat beat;
    // The text alone is far longer than a message. Only its end may be cut, so that the line is
    // exactly GuardMessageMax long and still parses.
    beat.Why = std::string(2000, 'x') + "\n\x01";
    const std::string line = FormatGuardBeat(beat);
    EXPECT_EQ(line.size(), GuardMessageMax);
    ASSERT_TRUE(ParseGuardBeat(line).has_value());
    beat.Why = "a\tb\xC3\xA9";
    // Replacement goes byte by byte: the tab gives one question mark and the two UTF-8 bytes of
    // the accented letter give two.
    EXPECT_EQ(ParseGuardBeat(FormatGuardBeat(beat))->Why, "a?b??");
}

TEST(GuardLink, AnythingElseIsNoBeat)
{
    const char* const bad[] = {
        "",
        "beat",
        "beat ticks=1 browsers=1 readable=1 a11y=on blind=0",
        "beat ticks=1 browsers=1 readable=2 a11y=on blind=0 why=", // more read than seen
        "beat ticks=-1 browsers=1 readable=1 a11y=on blind=0 why=",
        "beat ticks=1x browsers=1 readable=1 a11y=on blind=0 why=",
        "beat ticks=1 browsers=4294967296 readable=1 a11y=on blind=0 why=",
        "beat ticks=1 browsers=1 readable=1 a11y=maybe blind=0 why=",
        "beat ticks=1 browsers=1 readable=1 a11y=on blind=2 why=",
        "beat browsers=1 ticks=1 readable=1 a11y=on blind=0 why=",
        "Beat ticks=1 browsers=1 readable=1 a11y=on blind=0 why=",
        "beat ticks=1 browsers=1 readable=1 a11y=on blind=0 why=\n",
    };
    for (const char* message : bad)
        EXPECT_FALSE(ParseGuardBeat(message).has_value()) << message;
    // The fields are all valid here; the length alone makes it no beat.
    EXPECT_FALSE(ParseGuardBeat("beat ticks=1 browsers=1 readable=1 a11y=on blind=0 why=" + std::string(600, 'x')));
    EXPECT_TRUE(ParseGuardBeat("beat ticks=1 browsers=1 readable=1 a11y=gone blind=0 why="));
}

TEST(GuardLink, PathsInTheRunFolder)
{
    EXPECT_EQ(GuardSocketPath(), "/run/kelda/guard.sock");
    EXPECT_EQ(GuardInstanceLockPath(4711), "/run/kelda/instance-4711.lock");
    EXPECT_EQ(GuardInstanceLockPath(7, "/tmp/x"), "/tmp/x/instance-7.lock");
}
