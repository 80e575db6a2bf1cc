/*
 * Feeds kernel command lines to PlatKernelCommandLineIsSafeMode and compares its answer with the
 * one the table gives. Each row of kCases runs as a test of its own.
 */
#include "shared/platform/PlatBoot.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BootCase
{
    const char* Name;
    const char* CommandLine;
    bool SafeMode;
};

// The rescue_target row ends in a line break, as the text of /proc/cmdline does, so the last word
// has to be recognised with the break behind it.
const BootCase kCases[] = {
    { "normal", "BOOT_IMAGE=/vmlinuz-6.1.0 root=UUID=1234 ro quiet", false },
    { "empty", "", false },
    { "single", "BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro single", true },
    { "runlevel_s", "root=/dev/sda1 ro S", true },
    { "runlevel_1", "root=/dev/sda1 ro 1", true },
    { "emergency_word", "root=/dev/sda1 emergency", true },
    { "rescue_target", "root=/dev/sda1 systemd.unit=rescue.target\n", true },
    { "emergency_initrd", "root=/dev/sda1 rd.systemd.unit=emergency.target", true },
    { "graphical_target", "root=/dev/sda1 systemd.unit=graphical.target", false },
    // Words that only contain a safe word are no request for a safe mode.
    { "inside_other_words", "root=/dev/sda1 singleuser=0 console=ttyS1 rescue_mode=no", false },
};

class PlatBootTest : public ::testing::TestWithParam<BootCase>
{
};

TEST_P(PlatBootTest, ReadsTheKernelCommandLine)
{
    EXPECT_EQ(PlatKernelCommandLineIsSafeMode(GetParam().CommandLine), GetParam().SafeMode);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PlatBootTest, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<BootCase>& info) {
        // Becomes part of the test's name, so it must be unique and hold only letters, digits and
        // underscores.
        return std::string(info.param.Name);
    });

} // namespace
