// The picture scanner started as a user starts it, with a folder to scan, judged
// against the console scanner on the same folder.

#include "keldaw32/tests/keldaw32pictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

/// Verdict lines ("path|percent") found by @p pattern, whose groups 1 and 2 are the path and the percentage.
QStringList verdicts(const QByteArray& text, const QRegularExpression& pattern)
{
    // Both programs' outputs go through here. A line that does not match is skipped, so statistics
    // and headings do no harm, and a match becomes for instance "/pictures/p15.bmp|15".
    QStringList found;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        // The log ends its lines with CR LF. A CR left in place would stand before the pattern's $
        // and keep the line from matching.
        if (line.endsWith('\r'))
            line.chop(1);
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(line));
        if (match.hasMatch())
            found << match.captured(1) + QLatin1Char('|') + match.captured(2);
    }
    return found;
}

// Gives empty bytes when the file cannot be opened, so the log can be polled before the program
// has created it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs the two real programs as processes of their own and compares what they report, instead of
// calling scanner functions inside the test.
class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scansTheFolderOfItsCommandLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("program"));
        const QString pictures = dir.filePath(QStringLiteral("pictures"));
        const QString windowedRun = dir.filePath(QStringLiteral("windowed"));
        const QString consoleRun = dir.filePath(QStringLiteral("console"));
        // mkpath makes the parents too, so pictures/sub also brings pictures into being.
        for (const QString& folder : { program, pictures + QStringLiteral("/sub"), windowedRun, consoleRun })
            QVERIFY(QDir().mkpath(folder));

        // A program folder of its own, so that its keldaw32.ini is the test's.
        for (const char* file : { KELDAW32_PROGRAM, KELDAW32C_PROGRAM, KELDALIB_FILE, KELDALIB_ABOUT_FILE }) {
            const QString source = QString::fromUtf8(file);
            QVERIFY2(QFile::copy(source, program + QLatin1Char('/') + QFileInfo(source).fileName()), file);
        }
        // The statistics must go to the log, because the wait below looks for one of their lines.
        // The action is only to report, so the console scanner later finds the same files
        // unchanged.
        QVERIFY(WriteTextFile(program + QStringLiteral("/keldaw32.ini"),
            "[Windows]\r\nStatisticsToLogFile=Yes\r\nActionOnSuspiciousFile=Report\r\nPlaySounds=No\r\n"));
        QVERIFY(
            QFile::copy(QStringLiteral(TEST_DATA_DIR "/../../alert.wav"), windowedRun + QStringLiteral("/alert.wav")));

        // The count is out of 10000 pixels: 1500 gives p15.bmp with 15 %. The checks below expect
        // 15 to be reported and 85 not to be, so there is an upper limit as well as a lower one.
        for (int skin : { 1400, 1500, 3700, 8400, 8500 })
            QVERIFY(WriteSkinBitmap(pictures + QStringLiteral("/p%1.bmp").arg(skin / 100), skin));
        QVERIFY(WriteSkinBitmap(pictures + QStringLiteral("/sub/UPPER.BMP"), 6000));
        QImage photo(80, 60, QImage::Format_RGB32);
        photo.fill(QColor(200, 150, 100));
        // The same picture under both spellings of the extension.
        QVERIFY(photo.save(pictures + QStringLiteral("/sub/photo.jpg"), "JPEG", 95));
        QVERIFY(photo.save(pictures + QStringLiteral("/sub/photo.jpeg"), "JPEG", 95));
        QVERIFY(QFile::copy(QStringLiteral(TEST_DATA_DIR "/view_frame.gif"), pictures + QStringLiteral("/frame.gif")));
        QVERIFY(QFile::copy(
            QStringLiteral(TEST_DATA_DIR "/view_halfskin.wmf"), pictures + QStringLiteral("/halfskin.wmf")));
        QVERIFY(WriteTextFile(pictures + QStringLiteral("/notes.txt")));

        QProcess windowed;
        windowed.setWorkingDirectory(windowedRun);
        // Errors of the program appear in the test's own output, while its standard output stays
        // readable through the process object.
        windowed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowed.start(program + QStringLiteral("/keldaw32"), { pictures });
        QVERIFY(windowed.waitForStarted());
        const QString logFile = windowedRun + QStringLiteral("/keldaw32.log");
        QElapsedTimer waited;
        waited.start();
        // The windowed program stays open after its scan, so the log has to tell when it is done.
        // The wait polls every 50 ms and gives up after 60 seconds; the checks of the log then
        // fail.
        while (!readFile(logFile).contains("Renamed files   : ") && waited.elapsed() < 60000)
            QThread::msleep(50);
        QCOMPARE(windowed.state(), QProcess::Running);
        // Only asks the program to end; it must then leave by itself with code 0 within 20
        // seconds.
        windowed.terminate();
        QVERIFY(windowed.waitForFinished(20000));
        QCOMPARE(windowed.exitStatus(), QProcess::NormalExit);
        QCOMPARE(windowed.exitCode(), 0);

        QProcess console;
        console.setWorkingDirectory(consoleRun);
        console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        console.start(program + QStringLiteral("/keldaw32c"), { pictures });
        QVERIFY(console.waitForStarted());
        // Closing its input means that the console scanner cannot wait for a key: a read meets the
        // end of the input.
        console.closeWriteChannel();
        QVERIFY(console.waitForFinished(60000));
        QCOMPARE(console.exitCode(), 0);

        const QByteArray log = readFile(logFile);
        // The two programs word the verdict differently, and the log line keeps a blank at its
        // end. Both patterns put the path in group 1 and the percentage in group 2, so the lists
        // can be compared directly.
        const QStringList windowedVerdicts = verdicts(log,
            QRegularExpression(
                QStringLiteral("^(.*) -  Probably pornographic content \\((\\d+) % of suspicious pixels\\) $")));
        const QStringList consoleVerdicts = verdicts(console.readAllStandardOutput(),
            QRegularExpression(
                QStringLiteral("^(.*) probably pornographic content \\((\\d+) % of suspicious pixels\\)$")));
        QVERIFY(windowedVerdicts.contains(pictures + QStringLiteral("/p15.bmp|15")));
        QVERIFY(windowedVerdicts.contains(pictures + QStringLiteral("/sub/UPPER.BMP|60")));
        QVERIFY(!windowedVerdicts.contains(pictures + QStringLiteral("/p85.bmp|85")));
        // Compares the order as well as the content: both programs must list the files in the same
        // sequence.
        QCOMPARE(windowedVerdicts, consoleVerdicts);
        QVERIFY(log.contains("\r\nKelda for Windows 95-XP\r\n"));
        // Five p*.bmp, UPPER.BMP, photo.jpg, photo.jpeg, frame.gif and halfskin.wmf make 10;
        // notes.txt is the eleventh, so the number counts files and not just pictures.
        QVERIFY(log.contains("\r\nFiles to scan   : 11\r\n"));
    }
};

// The test starts processes and draws into a QImage, which needs no window system, so a plain core
// application is enough.
QTEST_GUILESS_MAIN(TestProgram)
#include "test_keldaw32program.moc"
