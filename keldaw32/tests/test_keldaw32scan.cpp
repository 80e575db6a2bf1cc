/*
 * Runs real scans over folders of generated pictures and checks the report rows, counters, log
 * entries, log file and message boxes they leave behind. A test writes its files, sets the global
 * Settings and calls scan(), which returns when the scan has ended, so the globals can be compared
 * on the next line. Whatever must happen in the middle of a scan is arranged beforehand, either
 * through atProgress or as an event posted to a window. Windows, picture folder and log path are
 * renewed before each test and each of its data rows.
 */
#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"
#include "shared/ShrdLibWINDiskHandlingRoutines.h"

#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// File names go through QFile::encodeName because the locality and the log entries are held as
// bytes, in the encoding the platform uses for names. Text of other kinds that ends up in a log
// entry takes the same way, so that expected entries are built from one encoding.
std::string bytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// The leading space belongs to the report cell. A log entry puts " - " before the cell, so there
// two spaces follow the hyphen. Only %1 is replaced; the second percent sign has no digit after it
// and stays.
QString statusText(int percent)
{
    return QStringLiteral(" Probably pornographic content (%1 % of suspicious pixels)").arg(percent);
}

// The entry begins with a line end because the 78 dashes logged before it have none: its first two
// bytes finish the line of dashes. The arguments follow the order of the printed lines, so
// statisticsEntry(8, 5, 3, 0, 0) means 8 files listed, 5 judged, 3 suspicious, none deleted or
// renamed.
std::string statisticsEntry(int files, int checked, int suspicious, int deleted, int renamed)
{
    return "\r\nFiles to scan   : " + std::to_string(files) + "\r\nChecked files   : " + std::to_string(checked)
        + "\r\nSuspicious files: " + std::to_string(suspicious) + "\r\nDeleted files   : " + std::to_string(deleted)
        + "\r\nRenamed files   : " + std::to_string(renamed) + "\r\n";
}

// Keeps only the message boxes out of the dialogs the fake platform recorded, in the order shown,
// so dialogs of another kind do not disturb a test that expects none or exactly one.
std::vector<PlatFakeDialog> messages()
{
    std::vector<PlatFakeDialog> shown;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            shown.push_back(dialog);
    }
    return shown;
}

/// Report rows by path, so the tests do not depend on the order the folder is read in.
std::map<QString, QStringList> rowsByPath()
{
    // Report rows count from 1. The path is the key, so a file reported twice leaves one entry,
    // that of its later row; tests in which a path repeats must read the cells by row instead.
    std::map<QString, QStringList> rows;
    for (int row = 1; row <= ScanCounters.Rows; ++row)
        rows[ReportCell(row, 1)] = { ReportCell(row, 0), ReportCell(row, 2), ReportCell(row, 3) };
    return rows;
}

/// Points the settings window's log fields at @p fileName (append mode unless @p overwrite).
void useLogFile(const QString& fileName, bool overwrite = false, const QString& maxKb = QStringLiteral("1024"))
{
    QVERIFY(frmSETTINGS->rbAPPEND_LOG && frmSETTINGS->rbOVERWRITE_LOG);
    QVERIFY(frmSETTINGS->edLOG_FILE_NAME && frmSETTINGS->edMAX_LOG_LENGTH);
    (overwrite ? frmSETTINGS->rbOVERWRITE_LOG : frmSETTINGS->rbAPPEND_LOG)->setChecked(true);
    frmSETTINGS->edLOG_FILE_NAME->setText(fileName);
    // The limit is passed on as text, so that callers can also enter values that are no valid
    // limit, such as "12x" or "-5".
    frmSETTINGS->edMAX_LOG_LENGTH->setText(maxKb);
}

/// The log file's bytes after its four header lines.
QByteArray logBody(const QByteArray& file)
{
    // The offset moves past one line end per round. For "a", "b", "c", "d" and "body", each but
    // the last ended by CR LF, it becomes 3, 6, 9 and 12, and the rest from 12 is "body". A file
    // with fewer than four line ends, an empty one included, gives an empty result.
    int at = 0;
    for (int line = 0; line < 4; ++line) {
        at = file.indexOf("\r\n", at);
        if (at < 0)
            return {};
        // Steps over both bytes of the line end. Without this the next search would find the same
        // line end again and the header would stay in the result.
        at += 2;
    }
    return file.mid(at);
}

// Joins the entries without a separator, as they carry their own line ends. For a log file that
// was written by one scan, this is exactly what logBody must return.
QByteArray joinedLogLines()
{
    QByteArray all;
    for (const std::string& entry : LogLines)
        all += QByteArray::fromStdString(entry);
    return all;
}

/// Runs @p action the first time the scan's progress bar reaches @p position (entry @p position is next).
void atProgress(int position, std::function<void()> action)
{
    // The flag is shared through a pointer because the lambda outlives this call and cannot change
    // a plain captured copy. It makes the action run once even if the bar passes the position
    // again, for instance in a later scan.
    auto fired = std::make_shared<bool>(false);
    // The report window is the context object, so the connection ends with it. The slot runs
    // directly inside the bar's change of value, that is, within the scan's own call; an action
    // that should wait for the next round of events has to queue itself.
    QObject::connect(frmREPORT->SCAN_PROGRESS_BAR,
        &QProgressBar::valueChanged,
        frmREPORT,
        [position, action = std::move(action), fired](int value) {
            if (value == position && !*fired) {
                *fired = true;
                // The flag is already set here, so an action that leads back to the same position
                // does not start itself again.
                action();
            }
        });
}

} // namespace

// The temporary folder is shared by the whole class, while m_folder and m_log are set anew by
// init(). Test functions must therefore build their paths through path() and m_log, and cannot
// count on files from an earlier test.
class TestScan : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_log;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    // StartScan handles events while it works. Clicks and key presses queued before this call
    // therefore take effect inside it, and after it the scan is over, stopped or refused.
    void scan(const QString& locality)
    {
        Settings.CurrentLocality = bytes(locality);
        StartScan();
    }

private Q_SLOTS:
    // QtTest calls this before each test function and again before each of its data rows, but
    // after the matching _data function has run. Data rows can therefore not contain m_folder or
    // m_log and use placeholders for them.
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
        // The number lives on between calls, so each run gets a folder that was not there before:
        // scan1, scan2 and so on. Files left by an earlier run, renamed or not, cannot enter the
        // counts.
        static int round = 0;
        m_folder = m_dir.filePath(QStringLiteral("scan%1").arg(++round));
        QVERIFY(QDir().mkpath(m_folder));
        // The log lies beside the scanned folder, not inside it. In there it would be listed by a
        // later scan of the same test and raise the number of files to scan.
        m_log = m_dir.filePath(QStringLiteral("keldaw32-%1.log").arg(round));
        // Scans of tests that do not look at the log file write it beside their pictures.
        if (frmSETTINGS->edLOG_FILE_NAME)
            useLogFile(m_log);
    }

    // Called after failed tests too, so the next one starts with new windows and without the
    // connections atProgress made to the old ones.
    void cleanup() { DestroyTestWindows(); }

    // Covers the whole way of an undisturbed scan: listing with subfolders, judging, report rows,
    // log entries, log file, and the state of the windows afterwards.
    void scanOfAFolderReportsJudgesAndLogs()
    {
        // The second argument is the number of skin pixels, and 100 of them make one per cent:
        // 1500 gives 15 %, 8400 gives 84 %. Those are the edges of the reported range; the
        // pictures of 1400 and 8500 lie just outside it and must leave no row.
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("p15.bmp")), 1500));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("UPPER84.BMP")), 8400));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("p14.bmp")), 1400));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("p85.bmp")), 8500));
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub/deep"))));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("sub/deep/p37.bmp")), 3700));
        // Listed, counted among the files to scan, never judged.
        QImage skin(64, 64, QImage::Format_RGB32);
        skin.fill(QColor(200, 150, 100));
        QVERIFY(skin.save(path(QStringLiteral("skin.jpeg")), "JPEG"));
        QVERIFY(skin.save(path(QStringLiteral("skin.png")), "PNG"));
        QVERIFY(WriteTextFile(path(QStringLiteral("notes.txt"))));
        useLogFile(m_log);

        scan(m_folder);

        const std::map<QString, QStringList> expected {
            { path(QStringLiteral("p15.bmp")), { QStringLiteral("File"), statusText(15), QString() } },
            { path(QStringLiteral("UPPER84.BMP")), { QStringLiteral("File"), statusText(84), QString() } },
            { path(QStringLiteral("sub/deep/p37.bmp")), { QStringLiteral("File"), statusText(37), QString() } },
        };
        QCOMPARE(rowsByPath(), expected);
        // The grid counts one row more than the report has, here 3 + 1. It does not go below 2,
        // the value an empty report gives as well.
        QCOMPARE(ReportGridRows(), 4);
        // All five bitmaps were judged, also the two that were not reported. The label below shows
        // suspicious over checked, so 3/5.
        QCOMPARE(ScanCounters.Checked, 5);
        QCOMPARE(ScanCounters.Suspicious, 3);
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("3/5"));
        QCOMPARE(frmREPORT->SCAN_PROGRESS_BAR->value(), 0);
        QVERIFY(FoundFiles.empty());
        QVERIFY(messages().empty());

        // The rows, the 78 dashes without a line end, then the statistics block.
        QCOMPARE(LogLines.size(), size_t { 5 });
        // The log repeats the rows in report order. The action cell is empty here, which leaves a
        // single space before the line end.
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(QString::fromStdString(LogLines[static_cast<size_t>(row - 1)]),
                ReportCell(row, 1) + QStringLiteral(" - ") + ReportCell(row, 2) + QStringLiteral(" \r\n"));
        }
        QCOMPARE(LogLines[3], std::string(78, '-'));
        // Eight files were listed: five bitmaps, skin.jpeg, skin.png and notes.txt.
        QCOMPARE(LogLines[4], statisticsEntry(8, 5, 3, 0, 0));

        const QByteArray file = ReadWholeFile(m_log);
        QVERIFY(file.startsWith(QByteArray(78, '-') + "\r\nKelda for Windows 95-XP\r\n"));
        QCOMPARE(logBody(file), joinedLogLines());

        // Idle again: the report stays open over the disabled main window.
        QVERIFY(frmREPORT->isVisible());
        QVERIFY(!frmMAIN->isEnabled());
        QVERIFY(frmREPORT->btnCLOSE->isEnabled());
        QVERIFY(frmREPORT->btnCLEAR_HISTORY->isEnabled());
        QVERIFY(!frmREPORT->btnSTOP->isEnabled());
        QVERIFY(!ScanRunning());
    }

    void resultDecidesTheRow_data()
    {
        QTest::addColumn<int>("skinPixels"); // -1: the file is gone when its turn comes
        QTest::addColumn<bool>("reported");
        QTest::newRow("14") << 1400 << false;
        QTest::newRow("15") << 1500 << true;
        QTest::newRow("84") << 8400 << true;
        QTest::newRow("85") << 8500 << false;
        QTest::newRow("101 file not found") << -1 << false;
    }

    // Tries both sides of each edge of the reported range, and a file that vanishes between being
    // listed and being judged.
    void resultDecidesTheRow()
    {
        QFETCH(int, skinPixels);
        QFETCH(bool, reported);
        const QString picture = path(QStringLiteral("picture.bmp"));
        // For -1 an ordinary file without skin pixels is written all the same: it has to exist
        // while the folder is listed, or the scan would have nothing to do. It is removed at
        // position 1, just before its turn.
        QVERIFY(WriteSkinBitmap(picture, std::max(skinPixels, 0)));
        if (skinPixels < 0)
            atProgress(1, [picture] { QFile::remove(picture); });

        scan(m_folder);

        // The vanished file counts as checked too. It yields neither a row nor a message box.
        QCOMPARE(ScanCounters.Checked, 1);
        QCOMPARE(ScanCounters.Rows, reported ? 1 : 0);
        QCOMPARE(ReportGridRows(), 2);
        QCOMPARE(ReportCell(1, 1), reported ? picture : QString());
        QVERIFY(messages().empty());
        QCOMPARE(LogLines.back(), statisticsEntry(1, 1, reported ? 1 : 0, 0, 0));
    }

    void actionOnSuspiciousFile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("nameTaken");
        QTest::addColumn<QString>("actionCell");
        QTest::addColumn<QStringList>("filesAfter");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("renamed");
        const QStringList untouched { QStringLiteral("photo.bmp") };
        QTest::newRow("report") << "report" << false << "" << untouched << 0 << 0;
        QTest::newRow("access deny") << "deny" << false << "" << untouched << 0 << 0;
        QTest::newRow("rename") << "rename" << false << "Renamed." << QStringList { "photo.bm_" } << 0 << 1;
        // The new name is occupied beforehand, so the rename must fail: both files stay, the cell
        // says so and the counter remains 0. In the plain rename above, the last letter of the
        // extension becomes an underscore, photo.bmp to photo.bm_.
        QTest::newRow("rename, name taken")
            << "rename" << true << "Unable to rename." << QStringList { "photo.bm_", "photo.bmp" } << 0 << 0;
        QTest::newRow("delete") << "delete" << false << "Deleted." << QStringList {} << 1 << 0;
    }

    void actionOnSuspiciousFile()
    {
        QFETCH(QString, action);
        QFETCH(bool, nameTaken);
        QFETCH(QString, actionCell);
        QFETCH(QStringList, filesAfter);
        QFETCH(int, deleted);
        QFETCH(int, renamed);
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("photo.bmp")), 5000));
        if (nameTaken)
            QVERIFY(WriteTextFile(path(QStringLiteral("photo.bm_")), "taken"));
        // Each data row's word matches one comparison, so exactly one of the four actions is on.
        Settings.ActionReport = action == QLatin1String("report");
        Settings.ActionAccessDeny = action == QLatin1String("deny");
        Settings.ActionRename = action == QLatin1String("rename");
        Settings.ActionDelete = action == QLatin1String("delete");

        scan(m_folder);

        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportCell(1, 1), path(QStringLiteral("photo.bmp")));
        QCOMPARE(ReportCell(1, 3), actionCell);
        // The names come sorted, so the expected lists must be in that order as well: photo.bm_
        // before photo.bmp.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files, QDir::Name), filesAfter);
        QCOMPARE(ScanCounters.Deleted, deleted);
        QCOMPARE(ScanCounters.Renamed, renamed);
        // The text written before the scan must still be there, which shows that the rename did
        // not replace the other file.
        if (nameTaken)
            QCOMPARE(ReadWholeFile(path(QStringLiteral("photo.bm_"))), QByteArray("taken"));
        QCOMPARE(LogLines.front(),
            bytes(path(QStringLiteral("photo.bmp"))) + " - " + bytes(statusText(50)) + " " + bytes(actionCell)
                + "\r\n");
    }

    // One switch covers both spellings of the extension. The two files still count as files to
    // scan, but none is judged, so the entry reads 2, 0, 0 and the label 0/0.
    void disabledTypesAreListedButNotJudged()
    {
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("a.bmp")), 5000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("b.BMP")), 5000));
        Settings.TestType[keldalib::PictureBmp] = false;
        scan(m_folder);
        QCOMPARE(ScanCounters.Checked, 0);
        QCOMPARE(LogLines.back(), statisticsEntry(2, 0, 0, 0, 0));
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("0/0"));
    }

    // The locality may name a single file. The second picture in the same folder would be
    // suspicious too and must not show up in any count.
    void oneFileLocality()
    {
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("one.bmp")), 2000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("other.bmp")), 2000));
        scan(path(QStringLiteral("one.bmp")));
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportCell(1, 2), statusText(20));
        QCOMPARE(LogLines.back(), statisticsEntry(1, 1, 1, 0, 0));
    }

    // Rows, checked and suspicious add up from scan to scan until the history is cleared, while
    // the number of files to scan is that of the latest scan alone.
    void scansAccumulateUntilClearHistory()
    {
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("a.bmp")), 3000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("b.bmp")), 100));
        scan(m_folder);
        // The first scan checked 2 pictures and found 1; this one adds 1 and 1. That makes 2/3 on
        // the label and 1, 3, 2 in the second statistics entry.
        scan(path(QStringLiteral("a.bmp")));

        // Both scans' rows, and running totals except the files to scan.
        QCOMPARE(ScanCounters.Rows, 2);
        QCOMPARE(ReportGridRows(), 3);
        QCOMPARE(ReportCell(1, 1), path(QStringLiteral("a.bmp")));
        QCOMPARE(ReportCell(2, 1), path(QStringLiteral("a.bmp")));
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("2/3"));
        const std::string row = bytes(path(QStringLiteral("a.bmp"))) + " - " + bytes(statusText(30)) + " \r\n";
        const std::string dashes(78, '-');
        // Each scan logs all rows the report holds at its end, not just its own. The row of the
        // first scan therefore appears again in the second block.
        const std::vector<std::string> afterTwo {
            row, dashes, statisticsEntry(2, 2, 1, 0, 0), row, row, dashes, statisticsEntry(1, 3, 2, 0, 0)
        };
        QCOMPARE(LogLines, afterTwo);

        ClearHistory();
        QCOMPARE(ReportGridRows(), 2);
        // Clearing the history empties the report but leaves the log entries in memory. The next
        // scan adds three to them: its row, the dashes and the statistics.
        QCOMPARE(LogLines, afterTwo);
        scan(path(QStringLiteral("a.bmp")));
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportGridRows(), 2);
        QCOMPARE(ReportCell(1, 1), path(QStringLiteral("a.bmp")));
        QCOMPARE(LogLines.back(), statisticsEntry(1, 1, 1, 0, 0));
        QCOMPARE(LogLines.size(), afterTwo.size() + 3);
        // Only the end of the file is compared, since three scans have written to it by now.
        QCOMPARE(logBody(ReadWholeFile(m_log)).right(static_cast<int>(LogLines.back().size())),
            QByteArray::fromStdString(LogLines.back()));
    }

    void stopDuringAnalysis_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("threads");
        // Two thread counts times three ways to stop give six data rows.
        for (const int threads : { 1, 8 }) {
            QTest::addRow("Stop button, %d threads", threads) << "button" << threads;
            QTest::addRow("Esc in the grid, %d threads", threads) << "esc" << threads;
            QTest::addRow("close box, %d threads", threads) << "close" << threads;
        }
    }

    // All four pictures are alike and suspicious, so the counts do not depend on which one the
    // folder yields first.
    void stopDuringAnalysis()
    {
        QFETCH(QString, how);
        QFETCH(int, threads);
        Settings.Threads = threads;
        for (const char* name : { "a.bmp", "b.bmp", "c.bmp", "d.bmp" })
            QVERIFY(WriteSkinBitmap(path(QLatin1String(name)), 4000));
        // Queued after the first picture was judged, handled before the second.
        atProgress(2, [how] {
            // The click and the close are queued and the key press is posted, so none acts inside
            // the bar's signal. The scan meets them when it next handles events. The event queue
            // takes over the key event and deletes it.
            if (how == QLatin1String("button"))
                QMetaObject::invokeMethod(frmREPORT->btnSTOP, "click", Qt::QueuedConnection);
            else if (how == QLatin1String("esc"))
                QCoreApplication::postEvent(
                    frmREPORT->REPORT, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            else
                QMetaObject::invokeMethod(frmREPORT, "close", Qt::QueuedConnection);
        });

        scan(m_folder);

        // One picture with eight threads as well: work on the pictures after the first must not
        // reach the counters, the report or the log once the scan is stopped.
        QCOMPARE(ScanCounters.Checked, 1);
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportGridRows(), 2);
        QCOMPARE(LogLines.back(), statisticsEntry(4, 1, 1, 0, 0));
        QCOMPARE(logBody(ReadWholeFile(m_log)), joinedLogLines());
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("1/1"));
        QVERIFY(!frmREPORT->btnSTOP->isEnabled());
        // The close box also brings the main window back; the rows found stay.
        QCOMPARE(frmREPORT->isVisible(), how != QLatin1String("close"));
        // Stop and Esc leave the report open over the disabled main window; the close box hides
        // the report and enables the main window again.
        QCOMPARE(frmMAIN->isEnabled(), how == QLatin1String("close"));
    }

    // A scan on any number of threads shows, logs, renames and deletes exactly what a scan of one
    // picture at a time does: rows in the same order, the same counters and log entries.
    void scanOnSeveralThreadsMatchesOneThread_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("report") << "report";
        QTest::newRow("rename") << "rename";
        QTest::newRow("delete") << "delete";
    }

    void scanOnSeveralThreadsMatchesOneThread()
    {
        QFETCH(QString, action);
        Settings.ActionRename = action == QLatin1String("rename");
        Settings.ActionDelete = action == QLatin1String("delete");
        // Reporting is on just when neither of the other two is, so one action is chosen in each
        // data row.
        Settings.ActionReport = !Settings.ActionRename && !Settings.ActionDelete;
        QStringList expectedRows;
        std::vector<std::string> expectedLog;
        QStringList expectedFiles;
        // The run on one thread has to come first, because it supplies the rows, log and file list
        // the others are compared with. The tree is rebuilt for each run, as renaming and deleting
        // change it.
        for (const int threads : { 1, 2, 8 }) {
            // The same tree under the same name each time, written in the same order.
            QVERIFY(QDir(m_folder).removeRecursively());
            for (int set = 0; set < 3; ++set) {
                const QString folder = path(QStringLiteral("set%1").arg(set));
                QVERIFY(QDir().mkpath(folder));
                for (const QFileInfo& sample : QDir(QStringLiteral(KELDA_SAMPLES_DIR)).entryInfoList(QDir::Files))
                    QVERIFY(QFile::copy(sample.filePath(), folder + QLatin1Char('/') + sample.fileName()));
                for (const int skin : { 0, 1400, 1500, 5000, 8400, 8500 })
                    QVERIFY(WriteSkinBitmap(folder + QStringLiteral("/p%1.bmp").arg(skin), skin));
                // A file with a picture's extension but no picture in it, so that the runs also
                // have to agree on how a failed read is handled.
                QVERIFY(WriteTextFile(folder + QStringLiteral("/damaged.jpg"), "no picture"));
                QVERIFY(WriteTextFile(folder + QStringLiteral("/notes.txt")));
            }
            ClearHistory();
            // ClearHistory does not touch the log entries. Without this line the second run's log
            // would begin with that of the first and never match.
            LogLines.clear();
            Settings.Threads = threads;

            scan(m_folder);

            QStringList rows;
            // The rows are kept in report order and not sorted, since the order is part of what
            // must agree.
            for (int row = 1; row <= ScanCounters.Rows; ++row)
                rows << QStringList { ReportCell(row, 0), ReportCell(row, 1), ReportCell(row, 2), ReportCell(row, 3) }.join(
                    QLatin1Char('|'));
            QStringList files;
            for (QDirIterator it(m_folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                files << it.next();
            // The directory iterator promises no order, so the file names are sorted before they
            // are compared.
            files.sort();
            if (threads == 1) {
                // Guards against comparing empty lists with each other. The bitmaps of 1500, 5000
                // and 8400 skin pixels alone give nine rows over the three sets.
                QVERIFY2(ScanCounters.Rows > 3, "the tree holds suspicious pictures");
                expectedRows = rows;
                expectedLog = LogLines;
                expectedFiles = files;
                continue;
            }
            QCOMPARE(rows, expectedRows);
            QCOMPARE(LogLines, expectedLog);
            QCOMPARE(files, expectedFiles);
        }
    }

    // Pictures of the newer types are judged only when their type is on; a scan that passed some
    // over says so under the progress bar, in the language in use.
    void newTypesOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("german");
        QTest::newRow("English") << false;
        QTest::newRow("German") << true;
    }

    // Four pictures of the newer types and one bitmap are scanned twice, first with the types as
    // they start out, then with two of them switched on.
    void newTypesOnlyWhenEnabled()
    {
        QFETCH(bool, german);
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        const QString portraits = QStringLiteral(KELDA_SAMPLES_DIR "/../keldalib/tests/data/portrait/");
        for (const char* name : { "portrait.png", "portrait.heic", "portrait.tif", "portrait-lossy.webp" })
            QVERIFY(QFile::copy(portraits + QLatin1String(name), path(QLatin1String(name))));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("p.bmp")), 5000));

        scan(m_folder);
        QCOMPARE(ScanCounters.Checked, 1);
        // The statistics are as ever: the passed-over pictures count among the files to scan.
        if (!german)
            QCOMPARE(LogLines.back(), statisticsEntry(5, 1, 1, 0, 0));
        // isHidden asks about the label itself, whether or not the window around it is on the
        // screen.
        QVERIFY(!frmREPORT->lblNOT_JUDGED->isHidden());
        QCOMPARE(frmREPORT->lblNOT_JUDGED->text(),
            german ? QStringLiteral("4 Bilder in nicht gewählten Formaten wurden nicht geprüft: PNG 1, WEBP 1, HEIC 1, "
                                    "TIF 1. Wählen Sie sie im Einstellungsfenster oder mit /PNG /WEBP /HEIC /TIF.")
                   : QStringLiteral("4 pictures in formats not enabled were not judged: PNG 1, WEBP 1, HEIC 1, TIF 1. "
                                    "Enable them on the settings window or with /PNG /WEBP /HEIC /TIF."));

        ClearHistory();
        QVERIFY(frmREPORT->lblNOT_JUDGED->isHidden());
        Settings.TestType[4] = true; // PNG
        Settings.TestType[6] = true; // HEIC
        scan(m_folder);
        // The history was cleared, so this counts the second scan alone: the bitmap, the PNG and
        // the HEIC picture.
        QCOMPARE(ScanCounters.Checked, 3);
        const std::map<QString, QStringList> rows = rowsByPath();
        QVERIFY(rows.count(path(QStringLiteral("portrait.png"))) == 1);
        QVERIFY(rows.count(path(QStringLiteral("portrait.heic"))) == 1);
        // The colon directly before WEBP shows that the types now enabled have left the list.
        QVERIFY(frmREPORT->lblNOT_JUDGED->text().contains(QLatin1String(": WEBP 1, TIF 1.")));
        // The texts are global and are not tied to the windows, so German would otherwise stay in
        // use for the tests that follow, which compare English texts.
        if (german)
            SetBuiltInTexts();
    }

    void stopDuringListing_data()
    {
        QTest::addColumn<bool>("esc");
        QTest::newRow("Stop button") << false;
        QTest::newRow("Esc in the grid") << true;
    }

    void stopDuringListing()
    {
        QFETCH(bool, esc);
        for (int index = 0; index < 20; ++index)
            QVERIFY(WriteSkinBitmap(path(QStringLiteral("p%1.bmp").arg(index)), 4000));
        int ownHookCalls = 0;
        // Stands for a hook that someone else has installed. The scan uses the same variable for
        // its own event handling during the listing and must put this one back.
        ListingProcessEvents = [&ownHookCalls] { ++ownHookCalls; };
        // The first events are handled between two listed entries.
        if (esc)
            QCoreApplication::postEvent(
                frmREPORT->REPORT, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        else
            QMetaObject::invokeMethod(frmREPORT->btnSTOP, "click", Qt::QueuedConnection);
        // Counters of an earlier scan, which the stopped one leaves as they are.
        ScanCounters.Suspicious = 2;
        // Values no scan of this folder would produce by itself, so a reset by the stopped scan
        // would be noticed here and in the label's 2/5.
        ScanCounters.Checked = 5;

        scan(m_folder);

        QVERIFY(LogLines.empty());
        QVERIFY(FoundFiles.empty());
        QCOMPARE(ScanCounters.Checked, 5);
        QCOMPARE(ScanCounters.Rows, 0);
        QVERIFY(!QFile::exists(m_log));
        QVERIFY(messages().empty());
        // Idle, with the counter of what was judged: the window must not look busy for ever.
        QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QStringLiteral("2/5"));
        QVERIFY(!frmREPORT->btnSTOP->isEnabled());
        QVERIFY(frmREPORT->btnCLOSE->isEnabled());
        // The listing's own hook is back.
        QVERIFY(ListingProcessEvents);
        // The single call made here is also the only one counted, so the hook was not called while
        // the scan had its own in place.
        ListingProcessEvents();
        QCOMPARE(ownHookCalls, 1);
        // The hook refers to a local variable and must be gone before this function returns.
        ListingProcessEvents = nullptr;

        // The next scan clears the stop request at its start.
        scan(m_folder);
        // The 20 pictures are added to the 5 set above. The stopped scan contributed none.
        QCOMPARE(ScanCounters.Checked, 25);
    }


    void nothingToScan_data()
    {
        QTest::addColumn<QString>("locality");
        QTest::addColumn<QString>("warning");
        const QString noFiles = QStringLiteral("No file(s) found in selected locality.");
        // The names with @ are replaced in the test itself, because the folder does not exist yet
        // when the data rows are made.
        QTest::newRow("empty locality") << "" << noFiles;
        QTest::newRow("empty folder") << "@folder" << noFiles;
        QTest::newRow("missing folder") << "@missing" << noFiles;
        QTest::newRow("network drives") << "+" << QStringLiteral("No remote drive(s) found.");
    }

    void nothingToScan()
    {
        QFETCH(QString, locality);
        QFETCH(QString, warning);
        // The warning about remote drives can be expected only where there are none, so the row is
        // skipped on a machine that has one mounted.
        if (locality == QLatin1String("+")) {
            UpdatePresentDrives();
            for (const std::string& root : PresentDrives) {
                if (GetDriveKind(root) == DriveRemote)
                    QSKIP("this machine has a network filesystem mounted");
            }
        }
        if (locality == QLatin1String("@folder"))
            locality = m_folder;
        else if (locality == QLatin1String("@missing"))
            locality = path(QStringLiteral("missing"));
        // The main window is shown first, so that the check for its return after the warning has a
        // meaning.
        frmMAIN->show();

        scan(locality);

        const std::vector<PlatFakeDialog> shown = messages();
        QCOMPARE(shown.size(), size_t { 1 });
        // The kind is stored as an int and QCOMPARE wants both sides of the same type, hence the
        // conversion of the constant.
        QCOMPARE(shown[0].MessageKind, int { PlatMessageWarning });
        QCOMPARE(shown[0].Caption, QStringLiteral("Kelda"));
        QCOMPARE(shown[0].Text, warning);
        QVERIFY(!frmREPORT->isVisible());
        QVERIFY(frmMAIN->isEnabled());
        QVERIFY(frmMAIN->isVisible());
        QVERIFY(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text().isEmpty());
        QVERIFY(LogLines.empty());
        QCOMPARE(ScanCounters.Checked, 0);
        QVERIFY(!frmREPORT->btnSTOP->isEnabled());
    }

    // Puts entries in the folder that have a picture's name or lead to pictures, but must not be
    // scanned. Only real.bmp counts, plus inner.bmp where the closed folder can be read.
    void oddEntriesAreSkipped()
    {
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("real.bmp")), 2500));
        QVERIFY(QFile::link(path(QStringLiteral("gone-target.bmp")), path(QStringLiteral("broken.bmp"))));
        // A link to the folder that contains it. A listing that followed it would find real.bmp
        // again and again.
        QVERIFY(QFile::link(m_folder, path(QStringLiteral("loop"))));
        // A named pipe without a writer: opening it for reading would normally block, and the scan
        // would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.bmp"))).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(path(QStringLiteral("closed"))));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("closed/inner.bmp")), 2500));
        QFile::setPermissions(path(QStringLiteral("closed")), QFileDevice::Permissions {});
        // An account with full rights, such as root, reads the folder in spite of its permissions.
        // The expected number is therefore taken from what the system allows: 2 files if readable,
        // otherwise 1.
        const bool readable = ::access(QFile::encodeName(path(QStringLiteral("closed"))).constData(), R_OK) == 0;

        scan(m_folder);

        // The permissions are given back before the first comparison, because a failed one leaves
        // the function at once and the temporary folder could then not be removed completely.
        QFile::setPermissions(
            path(QStringLiteral("closed")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const int files = readable ? 2 : 1;
        QCOMPARE(ScanCounters.Checked, files);
        QCOMPARE(ScanCounters.Rows, files);
        QCOMPARE(LogLines.back(), statisticsEntry(files, files, files, 0, 0));
    }

    void noSecondScanWhileOneRuns()
    {
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("a.bmp")), 3000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("b.bmp")), 3000));
        bool runningInside = false;
        // Starts a second scan from within the first, before the first picture is judged. The
        // inner call must return without effect.
        atProgress(1, [&runningInside] {
            runningInside = ScanRunning();
            StartScan();
        });
        scan(m_folder);
        QVERIFY(runningInside);
        QVERIFY(!ScanRunning());
        QCOMPARE(ScanCounters.Checked, 2);
        // Two rows, the dashes and one statistics entry. A second scan would have added entries of
        // its own.
        QCOMPARE(LogLines.size(), size_t { 4 });
    }

    void logFileSettings_data()
    {
        QTest::addColumn<QString>("fileName"); // "@" is replaced by the test's log path
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("maxKb");
        QTest::addColumn<bool>("statistics");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("error"); // a part of the error box's text; empty: no box
        QTest::newRow("append") << "@" << false << "1024" << true << true << "";
        QTest::newRow("overwrite") << "@" << true << "1024" << true << true << "";
        // Switching the statistics off keeps the file from being written, but the entries in
        // memory are still made: the test expects three of them in every data row.
        QTest::newRow("statistics off") << "@" << false << "1024" << false << false << "";
        QTest::newRow("no file name") << "" << false << "1024" << true << false << "";
        QTest::newRow("limit not a number") << "@" << false << "12x" << true << false << "12x";
        QTest::newRow("limit below 0") << "@" << false << "-5" << true << false << "-5";
        // Becomes a path below the log file's name, where no folder exists, so the file cannot be
        // created.
        QTest::newRow("folder missing") << "@/missing/keldaw32.log" << false << "1024" << true << false
                                        << "missing/keldaw32.log";
    }

    void logFileSettings()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, overwrite);
        QFETCH(QString, maxKb);
        QFETCH(bool, statistics);
        QFETCH(bool, written);
        QFETCH(QString, error);
        // An empty name contains no placeholder and stays empty.
        fileName.replace(QLatin1Char('@'), m_log);
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("a.bmp")), 3000));
        useLogFile(fileName, overwrite, maxKb);
        Settings.StatisticsToLogFile = statistics;

        scan(m_folder);

        // Looks for the test's usual log path in each case, so it also notices a file written
        // there when the settings name another one or none.
        QCOMPARE(QFile::exists(m_log), written);
        if (written)
            QCOMPARE(logBody(ReadWholeFile(m_log)), joinedLogLines());
        const std::vector<PlatFakeDialog> shown = messages();
        // At most one box may appear, and its text must contain the part of the entry that was
        // refused.
        QCOMPARE(shown.size(), error.isEmpty() ? size_t { 0 } : size_t { 1 });
        if (!error.isEmpty()) {
            QCOMPARE(shown[0].MessageKind, int { PlatMessageError });
            QVERIFY2(shown[0].Text.contains(error), qPrintable(shown[0].Text));
        }
        // What the scan found stays, whatever became of the file.
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(LogLines.size(), size_t { 3 });
        QVERIFY(frmREPORT->btnCLOSE->isEnabled());
        QCOMPARE(frmREPORT->SCAN_PROGRESS_BAR->value(), 0);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The include
// after it is needed because the Q_OBJECT class is defined in a source file, so its generated code
// has to be compiled here.
QTEST_MAIN(TestScan)
#include "test_keldaw32scan.moc"
