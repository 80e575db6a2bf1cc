/*
 * Checks the path of a language choice: it is resolved at startup from the configuration and the
 * command line, turned into the value to store, and used as the file that texts are read from.
 * Resolving is checked by a table, the other functions by plain tests. In that table an empty
 * result comes only where there is neither a configuration nor a usable switch, and N/A marks the
 * built-in English. Tests that need files make them in a QTemporaryDir, which deletes its folder
 * when the test ends.
 */
#include "shared/ShrdLibLanguage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <ostream>

namespace {

struct ResolveCase
{
    // Also becomes part of the gtest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Kept apart from configValue because an empty value in an existing configuration gives N/A,
    // while no configuration at all gives an empty result.
    bool configExists;
    std::string configValue;
    std::vector<std::string> arguments;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupLanguage : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(StartupLanguage, ResolvesChoice)
{
    const ResolveCase& c = GetParam();
    EXPECT_EQ(ResolveStartupLanguage(c.configExists, c.configValue, c.arguments), c.expected);
}

// The switch is matched in any letter case, needs the slash and the equals sign, and its value is
// taken as it stands: /lnf=english gives english, where the same word from the configuration gives
// N/A.
INSTANTIATE_TEST_SUITE_P(Cases,
    StartupLanguage,
    testing::Values(ResolveCase { "NoConfigNoSwitch", false, "", {}, "" },
        ResolveCase { "EnglishAnyCase", true, "eNGLISH", {}, "N/A" },
        ResolveCase { "BuiltInItemAnyCase", true, "english (BUILT IN)", {}, "N/A" },
        ResolveCase { "EmptyValue", true, "", {}, "N/A" },
        ResolveCase { "MarkerItself", true, "N/A", {}, "N/A" },
        ResolveCase { "MarkerLowerCaseIsAFileName", true, "n/a", {}, "n/a" },
        ResolveCase { "StoredPathKept", true, "/opt/fenra/German.fnd", {}, "/opt/fenra/German.fnd" },
        ResolveCase { "SwitchWinsOverConfig", true, "/a/one.fnd", { "/LNF=/b/two.fnd" }, "/b/two.fnd" },
        ResolveCase { "LastSwitchWins", false, "", { "/lnf=first.fnd", "/BL", "/lNf=second.fnd" }, "second.fnd" },
        ResolveCase { "SwitchNotComparedWithEnglish", true, "x.fnd", { "/lnf=english" }, "english" },
        ResolveCase { "EmptySwitchIgnored", true, "x.fnd", { "/lnf=" }, "x.fnd" },
        ResolveCase { "ShortArgumentsIgnored", false, "", { "/lnf", "/", "" }, "" },
        ResolveCase { "DashIsNoSwitch", false, "", { "-lnf=x.fnd", "/lnx=y.fnd", "/lnf:z.fnd" }, "" }),
    [](const testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

TEST(DecodeAnsiText, ValidUtf8StaysUtf8)
{
    // The literal is split before the e because a hex escape swallows every hex digit after it, so
    // \x9Fe would be read as one number.
    EXPECT_EQ(DecodeAnsiText("Gr\xC3\xBC\xC3\x9F"
                             "e"),
        QString::fromUtf8("Grüße"));
}

TEST(DecodeAnsiText, Other8BitTextIsWindows1252)
{
    // 0xFC is u-umlaut, 0x80 the euro sign and 0x93/0x94 curly quotes in Windows-1252.
    EXPECT_EQ(DecodeAnsiText("Gr\xFC\xDF"
                             "e \x80 \x93x\x94"),
        QString::fromUtf8("Grüße € “x”"));
}

TEST(LanguageValueToStore, BuiltInAndEmptyStoreEnglish)
{
    // The stored word is English, not N/A; ResolveStartupLanguage turns it into N/A at the next
    // start.
    EXPECT_EQ(LanguageValueToStore(QStringLiteral("English (built in)")), "English");
    EXPECT_EQ(LanguageValueToStore(QString()), "English");
}

TEST(LanguageValueToStore, ExistingFileStoresAbsolutePathMissingFileStoresEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("Deutsch.fnd")).toStdString();
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // looked up.
    std::ofstream(path) << "[Windows]\r\n";
    EXPECT_EQ(LanguageValueToStore(QString::fromStdString(path)), path);
    EXPECT_EQ(LanguageValueToStore(dir.filePath(QStringLiteral("gone.fnd"))), "");
    // A lower-case "english (built in)" is a file name, and no such file exists.
    EXPECT_EQ(LanguageValueToStore(QStringLiteral("english (built in)")), "");
}

TEST(ReadLanguageText, PresentMissingEmptyAndQuotedKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("t.fnd")).toStdString();
    // Section and key are found in any letter case, so DlgA matches dlga under [windows], and the
    // DlgA under [Other] must not be taken.
    std::ofstream(path, std::ios::binary) << "; comment\r\n[Other]\r\nDlgA=wrong section\r\n[windows]\r\n"
                                             "dlga = Erste\r\nDlgEmpty=\r\nDlgQuoted=\" Log mode \"\r\n"
                                             "DlgUmlaut=F\xFC"
                                             "r\r\n";
    EXPECT_EQ(ReadLanguageText(path, "DlgA", "first"), QStringLiteral("Erste"));
    EXPECT_EQ(ReadLanguageText(path, "DlgMissing", "fallback"), QStringLiteral("fallback"));
    // A key that is present with no value gives an empty text; the fallback is for missing keys
    // only.
    EXPECT_EQ(ReadLanguageText(path, "DlgEmpty", "fallback"), QString());
    EXPECT_EQ(ReadLanguageText(path, "DlgQuoted", ""), QStringLiteral(" Log mode "));
    EXPECT_EQ(ReadLanguageText(path, "DlgUmlaut", ""), QString::fromUtf8("Für"));
    EXPECT_EQ(ReadLanguageText("", "DlgA", "first"), QStringLiteral("first"));
    EXPECT_EQ(ReadLanguageText(dir.filePath(QStringLiteral("none.fnd")).toStdString(), "DlgA", "first"),
        QStringLiteral("first"));
}

} // namespace
