/*
 * Checks how the blocker's settings come out of an ini file and out of command line switches. Both
 * tests are driven by tables: a _data method adds the rows, and the method of the same name runs
 * once for each. The outcome is turned into one string holding every flag, so a row also catches a
 * flag that changed without being meant to. The ini rows pass through a real file or pipe in a
 * temporary folder, while the switch rows start from flags in the same notation.
 */
#include "fenraw32/tests/fenraw32testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flags in the order of BlockerConfigKeys(): IE, Firefox, Netscape, Opera,
// Chromium, blacklist, keywords, deny, run, warning, statistics.
QString flagString(const BlockerSettings& s)
{
    QString text;
    // The string follows the key table, so a key added or moved there shifts the positions in
    // every expected value below.
    for (const BlockerConfigKey& key : BlockerConfigKeys())
        text += (s.*key.Field) ? QLatin1Char('1') : QLatin1Char('0');
    // Two marks follow the eleven flags, each a dash when clear: "00000001000U-" is deny alone,
    // with no action chosen and no help asked for.
    text += s.NoActionChosen ? QLatin1Char('U') : QLatin1Char('-');
    text += s.HelpRequested ? QLatin1Char('?') : QLatin1Char('-');
    return text;
}

std::vector<std::string> splitArguments(const QString& line)
{
    std::vector<std::string> arguments;
    // Skipping empty parts makes an empty line give no arguments at all, not one empty argument.
    for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments.push_back(part.toStdString());
    return arguments;
}

} // namespace

class Test_fenraw32config : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsConfiguration_data();
    void readsConfiguration();
    void switchesOverrideInFixedOrder_data();
    void switchesOverrideInFixedOrder();
};

void Test_fenraw32config::readsConfiguration_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: no file at all
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("language");

    QTest::newRow("no file: all on, language empty") << QByteArray() << "11111111111--"
                                                     << "";
    // A lone line end is the smallest content here, because an empty array already stands for no
    // file.
    QTest::newRow("empty file: missing keys count as Yes, built-in texts") << QByteArray("\r\n") << "11111111111--"
                                                                           << "N/A";
    // Opera, Chromium, keywords and deny are places 4, 5, 7 and 8, which gives 11100100111.
    QTest::newRow("only 'no' in any case is off")
        << QByteArray("[Windows]\r\nURLDenyAccess=NO\r\nMonitorOpera=No\r\nMonitorChromium=nO\r\n"
                      "UseKeyWordDetection=no\r\nLanguage=English\r\n")
        << "11100100111--"
        << "N/A";
    QTest::newRow("0, false, empty and other words are on") << QByteArray(
        "[windows]\r\nurldenyaccess=0\r\nStatisticsToLogFile=false\r\nShowWarningOnBlockedURL=\r\n"
        "RunOnWindowsStart=nope\r\n") << "11111111111--"
                                                            << "N/A";
    QTest::newRow("blanks and quotes around the value are dropped")
        << QByteArray("[Windows]\r\nMonitorInternetExplorer =  \"no\"  \r\nLanguage = \"/opt/fenra/Deutsch.fnd\"\r\n")
        << "01111111111--"
        << "/opt/fenra/Deutsch.fnd";
    // A pipe nobody writes would hold the start-up forever: read as no file at all.
    QTest::newRow("named pipe in its place: as no file") << QByteArray("<pipe>") << "11111111111--"
                                                         << "";
    // The file was read although nothing in it counted, so the language is N/A and not empty.
    QTest::newRow("keys of another section do not count")
        << QByteArray("[Other]\r\nUseBlackListDetection=No\r\n") << "11111111111--"
        << "N/A";
}

void Test_fenraw32config::readsConfiguration()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, flags);
    QFETCH(QString, language);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("fenraw32.ini")).toStdString();
    const bool pipe = ini == "<pipe>";
    // The pipe gets no writer, so a plain blocking open for reading would wait. An ordinary file
    // is written by a temporary stream, which closes and flushes it before the read below.
    if (pipe)
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    else if (!ini.isEmpty())
        std::ofstream(path, std::ios::binary) << ini.toStdString();

    BlockerSettings settings;
    // Both marks start set while each row expects them clear, so the read must reset them even
    // when it finds no file.
    settings.NoActionChosen = true;
    settings.HelpRequested = true;
    // A read that waits ends the test by SIGALRM instead of holding it.
    ::alarm(10);
    const bool read = ReadBlockerConfiguration(path, settings);
    ::alarm(0);
    // The result only tells whether a file was read; the settings are filled with defaults either
    // way.
    QCOMPARE(read, !ini.isEmpty() && !pipe);
    QCOMPARE(flagString(settings), flags);
    QCOMPARE(QString::fromStdString(settings.Language), language);
}

void Test_fenraw32config::switchesOverrideInFixedOrder_data()
{
    QTest::addColumn<QString>("startFlags");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("flags");

    const QString allOn = QStringLiteral("11111111111--");
    const QString allOff = QStringLiteral("00000000000--");
    QTest::newRow("no switches change nothing") << allOff << "" << allOff;
    // Each pair is given in both orders with the same outcome, since a fixed order decides and not
    // the place on the line.
    QTest::newRow("BL- then BL: on wins") << allOn << "/BL- /BL" << allOn;
    QTest::newRow("BL then BL-: on still wins") << allOn << "/BL /BL-" << allOn;
    QTest::newRow("SW then SW-: off wins") << allOn << "/SW /SW-"
                                           << "11111111101--";
    QTest::newRow("SW- then SW: off still wins") << allOn << "/SW- /SW"
                                                 << "11111111101--";
    QTest::newRow("lower case works") << allOn << "/bl- /kW-"
                                      << "11111001111--";
    QTest::newRow("a dash or extra letters are no switch") << allOn << "-BL- /BLX- /BL-X BL-" << allOn;
    QTest::newRow("browsers off") << allOn << "/EXPLORER- /FIREFOX- /NETSCAPE- /OPERA- /CHROMIUM-"
                                  << "00000111111--";
    // Starting from all off makes the winning "on" visible as the single 1 in place 5.
    QTest::newRow("CHROMIUM pair: on wins") << allOff << "/CHROMIUM- /chromium"
                                            << "00001000000--";
    QTest::newRow("CHROMIUM- alone") << allOn << "/CHROMIUM-"
                                     << "11110111111--";
    QTest::newRow("UNA and UAD only set") << allOff << "/UNA /UAD"
                                          << "00000001000U-";
    // The two pairs come in opposite orders, yet both end on: place 11 for RP and place 9 for RUN.
    QTest::newRow("RP and RUN pairs") << allOff << "/RP /RP- /RUN- /RUN"
                                      << "00000000101--";
    QTest::newRow("help") << allOff << "/?"
                          << "00000000000-?";
}

void Test_fenraw32config::switchesOverrideInFixedOrder()
{
    QFETCH(QString, startFlags);
    QFETCH(QString, arguments);
    QFETCH(QString, flags);

    BlockerSettings settings;
    int index = 0;
    // Only the flags are taken from the row; its last two characters are not read, so both marks
    // keep their initial values.
    for (const BlockerConfigKey& key : BlockerConfigKeys())
        settings.*key.Field = startFlags.at(index++) == QLatin1Char('1');
    ApplyBlockerSwitches(splitArguments(arguments), settings);
    QCOMPARE(flagString(settings), flags);
}

// No windows are needed, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(Test_fenraw32config)
#include "test_fenraw32config.moc"
