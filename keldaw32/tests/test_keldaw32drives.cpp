// Scans of all fixed ("*") and all network ("+") filesystems over a mount
// table the test chooses, and the alert sound of a scan.

#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"
#include "shared/platform/fake/PlatDrivesFake.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Settings and PlatMount hold paths as 8-bit strings, so a Qt path is encoded here the way the
// file system expects it.
std::string bytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// Keeps only plain message boxes, in the order shown; other kinds of dialog in the fake's record
// are passed over. The record starts empty because CreateTestWindows resets it.
QStringList messageTexts()
{
    QStringList texts;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            texts << dialog.Text;
    }
    return texts;
}

// Collects column 1 of each report row. Rows count from 1 here, and ReportCell subtracts one for
// the grid. Sorting frees the comparison from the order in which the scan met the files.
QStringList reportedPaths()
{
    QStringList paths;
    for (int row = 1; row <= ScanCounters.Rows; ++row)
        paths << ReportCell(row, 1);
    paths.sort();
    return paths;
}

} // namespace

// Each test picks a mount table or a folder, runs one scan through StartScan and then reads the
// outcome from the global counters, the report window and the recorded dialogs. The windows are
// rebuilt for every data row, while the picture folders stay for the whole run.
class Test_keldaw32drives : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString folder(const QString& name) const { return m_dir.filePath(name); }

    // The mount point is a real folder below the temporary one, so a scan finds actual files
    // there, while type and device are whatever the test claims.
    PlatMount mount(const QString& name, const char* fsType, const char* device) const
    {
        PlatMount entry;
        entry.mountPoint = bytes(folder(name));
        entry.fsType = fsType;
        entry.device = device;
        entry.root = "/";
        return entry;
    }

    // Callers check the results straight after this returns, without running an event loop.
    void scan(const char* locality)
    {
        Settings.CurrentLocality = locality;
        StartScan();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Each folder gets one picture with 4000 of its 10000 pixels skin-coloured, a result of
        // 40. What a scan reports therefore depends on the mount table alone.
        for (const char* name : { "disk", "share", "ram", "stick" }) {
            QVERIFY(QDir().mkpath(folder(QLatin1String(name))));
            QVERIFY(WriteSkinBitmap(folder(QLatin1String(name) + QStringLiteral("/p40.bmp")), 4000));
        }
    }

    void init()
    {
        CreateTestWindows();
        // The edit belongs to the windows just created, so the log path has to be set again each
        // time, and only after them.
        frmSETTINGS->edLOG_FILE_NAME->setText(m_dir.filePath(QStringLiteral("keldaw32.log")));
    }

    void cleanup() { DestroyTestWindows(); }

    void driveKindDecidesWhatIsScanned_data()
    {
        QTest::addColumn<QByteArray>("locality");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QString>("warning");
        QTest::newRow("* takes fixed disks only")
            << QByteArray("*") << QStringList { folder(QStringLiteral("disk/p40.bmp")) } << QString();
        QTest::newRow("+ takes network shares only")
            << QByteArray("+") << QStringList { folder(QStringLiteral("share/p40.bmp")) } << QString();
    }

    // All three mounts are present in both rows; only the locality differs. The tmpfs folder holds
    // a picture too, so scanning it by mistake would add a path to the report.
    void driveKindDecidesWhatIsScanned()
    {
        QFETCH(QByteArray, locality);
        QFETCH(QStringList, reported);
        PlatFakeSetMounts({ mount(QStringLiteral("disk"), "ext4", "8:1"),
            mount(QStringLiteral("share"), "nfs4", "0:50"),
            mount(QStringLiteral("ram"), "tmpfs", "0:51") });
        scan(locality.constData());
        QCOMPARE(reportedPaths(), reported);
        QVERIFY(messageTexts().isEmpty());
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("1/1"));
        QVERIFY(frmREPORT->isVisible());
    }

    void noDriveOfTheKindWarns_data()
    {
        QTest::addColumn<QByteArray>("locality");
        QTest::addColumn<QString>("warning");
        // These are the built-in texts, which CreateTestWindows puts in force.
        QTest::newRow("*") << QByteArray("*") << QStringLiteral("No local drive(s) found.");
        QTest::newRow("+") << QByteArray("+") << QStringLiteral("No remote drive(s) found.");
    }

    void noDriveOfTheKindWarns()
    {
        QFETCH(QByteArray, locality);
        QFETCH(QString, warning);
        // Memory and removable filesystems are neither fixed nor network drives.
        PlatMount stick = mount(QStringLiteral("stick"), "vfat", "8:17");
        stick.removable = true;
        PlatFakeSetMounts({ mount(QStringLiteral("ram"), "tmpfs", "0:51"), stick });
        scan(locality.constData());
        // Comparing the whole list also catches a second box.
        QCOMPARE(messageTexts(), QStringList { warning });
        QCOMPARE(ScanCounters.Checked, 0);
        QVERIFY(LogLines.empty());
        QVERIFY(!frmREPORT->isVisible());
        QVERIFY(frmMAIN->isEnabled());
        QVERIFY(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text().isEmpty());

        // Whether a drive is there is judged afresh at every scan.
        PlatFakeDialogsReset();
        // Both kinds are mounted now, so "*" finds the picture on the ext4 disk and "+" the one on
        // the cifs share: one suspicious file in either row.
        PlatFakeSetMounts(
            { mount(QStringLiteral("disk"), "ext4", "8:1"), mount(QStringLiteral("share"), "cifs", "0:52") });
        scan(locality.constData());
        QVERIFY(messageTexts().isEmpty());
        QCOMPARE(ScanCounters.Suspicious, 1);
    }

    void alertSoundOncePerSuspiciousFile_data()
    {
        QTest::addColumn<bool>("playSounds");
        QTest::addColumn<int>("requests");
        QTest::newRow("sounds on") << true << 2;
        QTest::newRow("sounds off") << false << 0;
    }

    // The locality is a plain folder, so no mount table is needed. The pictures score 40, 20 and
    // 1, and only the first two count as suspicious.
    void alertSoundOncePerSuspiciousFile()
    {
        QFETCH(bool, playSounds);
        QFETCH(int, requests);
        const QString pictures = folder(QStringLiteral("sound"));
        QVERIFY(QDir().mkpath(pictures));
        QVERIFY(WriteSkinBitmap(pictures + QStringLiteral("/a.bmp"), 4000));
        QVERIFY(WriteSkinBitmap(pictures + QStringLiteral("/b.bmp"), 2000));
        QVERIFY(WriteSkinBitmap(pictures + QStringLiteral("/clean.bmp"), 100));
        // Set after init, because CreateTestWindows puts all settings back to their defaults.
        Settings.PlaySounds = playSounds;
        Settings.CurrentLocality = bytes(pictures);
        StartScan();
        QCOMPARE(ScanCounters.Suspicious, 2);
        QCOMPARE(frmMAIN->AlertSoundRequests(), requests);
    }
};

QTEST_MAIN(Test_keldaw32drives)
#include "test_keldaw32drives.moc"
