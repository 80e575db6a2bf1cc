#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"
#include "shared/tests/userfilestest.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <string>

#include <sys/stat.h>

// What a scan could not read, as the report window names it. The scan runs in a child
// process of a user the permissions bind; it has a test program of its own, so that no
// thread an earlier test started is copied half-way into that child.

namespace {

std::string bytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

std::string statisticsEntry(int files, int checked, int suspicious, int deleted, int renamed)
{
    return "\r\nFiles to scan   : " + std::to_string(files) + "\r\nChecked files   : " + std::to_string(checked)
        + "\r\nSuspicious files: " + std::to_string(suspicious) + "\r\nDeleted files   : " + std::to_string(deleted)
        + "\r\nRenamed files   : " + std::to_string(renamed) + "\r\n";
}

} // namespace

class TestUnreadable : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    void scan(const QString& locality)
    {
        Settings.CurrentLocality = bytes(locality);
        StartScan();
    }

private Q_SLOTS:
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
        static int round = 0;
        m_folder = m_dir.filePath(QStringLiteral("scan%1").arg(++round));
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanup() { DestroyTestWindows(); }

    // A child can hide pictures from a parent's scan by closing a folder or a picture to others.
    // The scan names them in a line under the grid; counters, rows and log stay as they were.
    // Run as a user the permissions bind (as root every folder is open).
    void unreadableFoldersAndPicturesAreNamed_data()
    {
        QTest::addColumn<bool>("german");
        // One child process per test program: a second fork, after the first child's scan,
        // could copy a lock some thread of the first round still holds. CTest runs the
        // program once for each language.
        if (qEnvironmentVariable("KELDA_TEST_LANGUAGE") == QLatin1String("de"))
            QTest::newRow("German") << true;
        else
            QTest::newRow("English") << false;
    }

    void unreadableFoldersAndPicturesAreNamed()
    {
        QFETCH(bool, german);
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("open.bmp")), 4000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("closed.bmp")), 4000));
        QVERIFY(QDir().mkpath(path(QStringLiteral("hidden"))));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("hidden/inside.bmp")), 4000));
        for (const QString& folder : { m_dir.path(), m_folder })
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("closed.bmp"))).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("hidden"))).constData(), 0) == 0);
        if (german)
            LoadLanguageFileNamed(bytes(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")));
        Settings.StatisticsToLogFile = false;

        const std::optional<std::string> seen = RunAsOtherUserForText([&] {
            scan(m_folder);
            const QLabel* line = frmREPORT->lblNOT_READABLE;
            const QStringList parts { line->isVisibleTo(frmREPORT) ? QStringLiteral("shown") : QStringLiteral("hidden"),
                line->text(),
                line->toolTip(),
                frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(),
                QString::number(ScanCounters.Rows),
                QString::fromStdString(LogLines.back()) };
            return parts.join(QLatin1Char('|')).toStdString();
        });
        QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("hidden"))).constData(), 0700) == 0);
        QVERIFY(seen.has_value());
        const QStringList parts = QString::fromStdString(*seen).split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 6);
        QCOMPARE(parts[0], QStringLiteral("shown"));
        QCOMPARE(parts[1],
            german ? QStringLiteral("Nicht lesbar - Ordner: 1, Dateien: 1")
                   : QStringLiteral("Not readable - folders: 1, files: 1"));
        // The tool tip names them, the folder first.
        const QString list = parts[2];
        const qsizetype heading = list.indexOf(german ? QStringLiteral("Nicht geprüft, weil sie nicht gelesen werden konnten:")
                                                      : QStringLiteral("Not judged, because they could not be read:"));
        const qsizetype folder = list.indexOf(path(QStringLiteral("hidden/")));
        const qsizetype file = list.indexOf(path(QStringLiteral("closed.bmp")));
        QVERIFY2(heading >= 0 && folder > heading && file > folder, qPrintable(list));
        // The closed picture counts as checked, as before; nothing else changes.
        QCOMPARE(parts[3], QStringLiteral("1/2"));
        QCOMPARE(parts[4], QStringLiteral("1"));
        const std::string statistics = german
            ? "\r\nZu prüfende Dateien: 2\r\nGeprüfte Dateien   : 2\r\nVerdächtige Dateien: 1\r\n"
              "Gelöschte Dateien  : 0\r\nUmbenannte Dateien : 0\r\n"
            : statisticsEntry(2, 2, 1, 0, 0);
        QCOMPARE(parts[5].toStdString(), statistics);

        // A scan that reads everything shows no such line.
        ScanCounters = ScanCountersRecord {};
        scan(path(QStringLiteral("open.bmp")));
        QVERIFY(frmREPORT->lblNOT_READABLE->isHidden());
        QCOMPARE(frmREPORT->lblNOT_READABLE->text(), QString());
        SetBuiltInTexts();
    }
};

QTEST_MAIN(TestUnreadable)
#include "test_keldaw32unreadable.moc"
