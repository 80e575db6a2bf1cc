// The second opinion in the windowed scanner: off it changes nothing and loads nothing; on it
// fills a sortable column and the log lines, may leave out rows it calls harmless, and a model
// that cannot serve is named once while the scan goes on. Set KELDA_OPINION_SHOTS to a folder to
// keep pictures of the windows involved (run under a real X server for them to look right).

#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"
#include "opinion/secondopinion.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <vector>

namespace {

// ProgramFolder and the paths in Settings are std::string, so a QString path goes through
// QFile::encodeName, which gives the bytes the file system knows the file by. File names outside
// ASCII then still match.
std::string bytes(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// Keeps the plain messages among the recorded dialogs, in the order they were shown. Yes/no
// questions are passed over, so a test can count messages alone, and an empty result means that
// nothing was told to the user.
std::vector<PlatFakeDialog> messages()
{
    std::vector<PlatFakeDialog> shown;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            shown.push_back(dialog);
    }
    return shown;
}

/// The report rows' paths in the order the grid shows them.
QStringList pathsOnScreen()
{
    QStringList paths;
    // Places on the screen and report rows both count from 1. RowAtPlace turns a place into the
    // row that sorting has put there, because ReportCell takes the row and not the place.
    for (int place = 1; place <= ScanCounters.Rows; ++place)
        paths << QFileInfo(ReportCell(frmREPORT->RowAtPlace(place), 1)).fileName();
    return paths;
}

// Does nothing while KELDA_OPINION_SHOTS is unset or empty, so callers need no check of their own.
// The folder is made on demand, and an existing picture of the same name is replaced.
void keepShot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KELDA_OPINION_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The column's logical number, which is the one after the four that a report has without the
// second opinion (0 to 3). It stays 4 for ReportCell and for the header's calls, although the
// column is shown at visual place 2.
constexpr int kOpinionColumn = 4;

} // namespace

// Each test scans a fresh folder holding four pictures, three of them suspicious, with a program
// folder of its own in which a model file may or may not lie. The tests differ in what they put
// into Settings before scan() and in the model they hand to putModel().
class TestOpinion : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves all the tests and goes away with the test object. The rounds
    // keep apart by numbered names inside it.
    QTemporaryDir m_dir;
    QString m_pictures;
    // Ends with a slash, because the model's and the ini file's names are appended to it directly.
    QString m_program;
    std::string m_savedProgramFolder;

    QString picture(const QString& name) const { return m_pictures + QLatin1Char('/') + name; }

    /// Three suspicious pictures the second opinion judges differently, and one that is not suspicious.
    void writePictures()
    {
        // A QVERIFY that fails in a helper such as this one marks the test as failed but returns
        // from the helper only; the caller carries on.
        QVERIFY(QFile::copy(
            QStringLiteral(KELDA_SAMPLES_DIR "/skin_ellipse.jpg"), picture(QStringLiteral("skin_ellipse.jpg"))));
        QVERIFY(QFile::copy(QStringLiteral(KELDA_OPINION_TEST_DATA "/pictures/astronaut.jpg"),
            picture(QStringLiteral("astronaut.jpg"))));
        // The number is a count of skin pixels. Test pictures of the default size have 10000
        // pixels, so 5000 make half.bmp 50 % skin and 100 make clean.bmp 1 %, which is too little
        // to be reported.
        QVERIFY(WriteSkinBitmap(picture(QStringLiteral("half.bmp")), 5000));
        QVERIFY(WriteSkinBitmap(picture(QStringLiteral("clean.bmp")), 100));
    }

    // Puts the model where the scanner looks for it, in the program folder under the name the
    // library gives. An empty name leaves the folder without a model, which is the "missing" case.
    void putModel(const QString& from = QStringLiteral(KELDA_OPINION_MODEL))
    {
        const QString model = m_program + QLatin1String(second_opinion::ModelFileName.data());
        // QFile::copy does not overwrite, so an earlier model has to go first.
        QFile::remove(model);
        if (!from.isEmpty())
            QVERIFY(QFile::copy(from, model));
    }

    void scan()
    {
        Settings.CurrentLocality = bytes(m_pictures);
        // With a single scanning thread, no two threads can finish their pictures in a varying
        // order.
        Settings.Threads = 1;
        StartScan();
    }

private Q_SLOTS:
    // Runs before every test and before every data row of a test. The windows come first, because
    // the log file's name is written into a field of frmSETTINGS.
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
        // Static, so it goes on counting across tests: the first round gets pictures1, program1/
        // and keldaw32-1.log, the second pictures2 and so on. No round sees files, settings or a
        // log left by another.
        static int round = 0;
        ++round;
        m_pictures = m_dir.filePath(QStringLiteral("pictures%1").arg(round));
        m_program = m_dir.filePath(QStringLiteral("program%1/").arg(round));
        QVERIFY(QDir().mkpath(m_pictures));
        QVERIFY(QDir().mkpath(m_program));
        // Sets the new program folder and hands back the old one in a single step; cleanup() puts
        // the old one back.
        m_savedProgramFolder = std::exchange(ProgramFolder, bytes(m_program));
        frmSETTINGS->edLOG_FILE_NAME->setText(m_dir.filePath(QStringLiteral("keldaw32-%1.log").arg(round)));
        writePictures();
    }

    // Runs after a failed test too, so a failure does not leave ProgramFolder pointing into this
    // test's folder.
    void cleanup()
    {
        DestroyTestWindows();
        ProgramFolder = m_savedProgramFolder;
    }

    void offChangesNothingAndLoadsNothing()
    {
        // The model is in place on purpose: only then does an unchanged load count show that the
        // setting, and not a missing file, kept it from being read.
        putModel();
        // The count belongs to the whole process and other tests may have raised it, so it is
        // compared with its earlier value and not with zero.
        const int loads = second_opinion::ModelLoads();
        scan();
        QCOMPARE(second_opinion::ModelLoads(), loads);
        QCOMPARE(frmREPORT->REPORT->columnCount(), 4);
        QCOMPARE(ScanCounters.Suspicious, 3);
        QVERIFY(frmREPORT->lblOPINION_LEFT_OUT->isHidden());
        // Report rows count from 1 and LogLines from 0, so row 1 belongs to LogLines[0]. The line
        // is the path, the status and a blank before the line end, with no trace of the second
        // opinion.
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(QString::fromStdString(LogLines[static_cast<size_t>(row - 1)]),
                ReportCell(row, 1) + QStringLiteral(" - ") + ReportCell(row, 2) + QStringLiteral(" \r\n"));
        }
        QVERIFY(messages().empty());
    }

    void onFillsASortableColumnAndTheLog()
    {
        putModel();
        Settings.SecondOpinion = true;
        scan();
        QCOMPARE(ScanCounters.Suspicious, 3);
        QHeaderView* header = frmREPORT->REPORT->horizontalHeader();
        QCOMPARE(frmREPORT->REPORT->columnCount(), 5);
        QCOMPARE(frmREPORT->REPORT->horizontalHeaderItem(kOpinionColumn)->text(), QStringLiteral("Second opinion"));
        // Shown beside the path, where the window's width keeps it in sight.
        QCOMPARE(header->visualIndex(kOpinionColumn), 2);
        // The column's left edge plus its width is its right edge, which must not pass the
        // viewport's, or the user would have to scroll to see it.
        QVERIFY(frmREPORT->REPORT->columnViewportPosition(kOpinionColumn) + header->sectionSize(kOpinionColumn)
            <= frmREPORT->REPORT->viewport()->width());
        // Keyed by file name, so the check does not depend on the order in which the scan lists
        // the files.
        QMap<QString, QString> opinions;
        for (int row = 1; row <= 3; ++row)
            opinions[QFileInfo(ReportCell(row, 1)).fileName()] = ReportCell(row, kOpinionColumn);
        const QMap<QString, QString> expected {
            { QStringLiteral("astronaut.jpg"), QStringLiteral("Neutral 0.94") },
            { QStringLiteral("half.bmp"), QStringLiteral("Neutral 0.42") },
            { QStringLiteral("skin_ellipse.jpg"), QStringLiteral("Neutral 0.98") },
        };
        QCOMPARE(opinions, expected);
        // The log line is the row's, with the second opinion after the verdict as on the console.
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(QString::fromStdString(LogLines[static_cast<size_t>(row - 1)]),
                ReportCell(row, 1) + QStringLiteral(" - ") + ReportCell(row, 2) + QStringLiteral(" [second opinion: ")
                    + ReportCell(row, kOpinionColumn) + QStringLiteral("] \r\n"));
        }
        // A click on the header sorts by Porn + Hentai + Sexy, least first.
        header->setSortIndicator(kOpinionColumn, Qt::AscendingOrder);
        // Setting the indicator stands in for the click: the grid sorts by it, and pathsOnScreen()
        // reads the result from top to bottom.
        const QStringList ascending = pathsOnScreen();
        header->setSortIndicator(kOpinionColumn, Qt::DescendingOrder);
        QStringList descending = pathsOnScreen();
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(ascending, descending);
        // skin_ellipse.jpg has the highest Neutral value of the three, 0.98, and so comes first as
        // the least suspect.
        QCOMPARE(ascending.first(), QStringLiteral("skin_ellipse.jpg"));
        QVERIFY(messages().empty());

        // Clearing the history takes the column away; a scan without the second opinion does not bring it.
        ClearHistory();
        QCOMPARE(frmREPORT->REPORT->columnCount(), 4);
        Settings.SecondOpinion = false;
        scan();
        QCOMPARE(frmREPORT->REPORT->columnCount(), 4);
    }

    void leaveOutDropsRowsItCallsHarmless_data()
    {
        // The three suspicious pictures are either listed or left out, so rows and leftOut add up
        // to 3 in each data row.
        QTest::addColumn<double>("threshold");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("leftOut");
        // The Neutral values are 0.94, 0.98 and 0.42. At 0.9 the first two reach the threshold and
        // only half.bmp stays; at 0.95 only 0.98 does; at 0.99 none does.
        QTest::newRow("0.9: both Neutral pictures") << 0.9 << 1 << 2;
        QTest::newRow("0.95: the surer one") << 0.95 << 2 << 1;
        QTest::newRow("0.99: none") << 0.99 << 3 << 0;
    }

    void leaveOutDropsRowsItCallsHarmless()
    {
        QFETCH(double, threshold);
        QFETCH(int, rows);
        QFETCH(int, leftOut);
        putModel();
        Settings.SecondOpinion = true;
        Settings.OpinionLeaveOut = true;
        Settings.OpinionThreshold = threshold;
        // With deleting as the action, the files that remain show which pictures were acted on.
        Settings.ActionDelete = true;
        Settings.ActionReport = false;
        scan();
        QCOMPARE(ScanCounters.Rows, rows);
        // What is left out is not acted on either.
        QCOMPARE(QDir(m_pictures).entryList(QDir::Files).size(), 4 - rows);
        // The line appears only when something was left out; a count of 0 is not shown.
        QCOMPARE(frmREPORT->lblOPINION_LEFT_OUT->isHidden(), leftOut == 0);
        if (leftOut > 0) {
            // The threshold is written with two decimals, so 0.9 appears as 0.90.
            QCOMPARE(frmREPORT->lblOPINION_LEFT_OUT->text(),
                QStringLiteral("%1 suspicious pictures were left out: the second opinion calls them Neutral or "
                               "Drawing with at least %2.")
                    .arg(leftOut)
                    .arg(threshold, 0, 'f', 2));
        }
    }

    void unusableModelIsNamedOnceAndTheScanGoesOn_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("reason");
        // The empty name makes putModel() leave no file at all. The other row uses a file that
        // exists but holds a model of the wrong shape, so the two reasons must differ.
        QTest::newRow("missing") << QString() << "is missing";
        QTest::newRow("another shape") << QStringLiteral(KELDA_OPINION_TEST_DATA "/othershape.onnx")
                                       << "is not the classifier's model";
    }

    void unusableModelIsNamedOnceAndTheScanGoesOn()
    {
        QFETCH(QString, model);
        QFETCH(QString, reason);
        putModel(model);
        Settings.SecondOpinion = true;
        scan();
        // Without a usable model no row may be left out or lost: all three suspicious pictures are
        // listed.
        QCOMPARE(ScanCounters.Rows, 3);
        const std::vector<PlatFakeDialog> shown = messages();
        // Three pictures would have needed the model, yet the message comes once.
        QCOMPARE(shown.size(), size_t { 1 });
        QVERIFY2(shown[0].Text.startsWith(
                     QStringLiteral("The second opinion is not available; the scan goes on without it.\n")),
            qPrintable(shown[0].Text));
        QVERIFY2(shown[0].Text.contains(reason), qPrintable(shown[0].Text));
        for (int row = 1; row <= 3; ++row)
            QCOMPARE(ReportCell(row, kOpinionColumn), QString());
        // The log line has no bracket for the second opinion, just as when it is turned off.
        QCOMPARE(QString::fromStdString(LogLines[0]),
            ReportCell(1, 1) + QStringLiteral(" - ") + ReportCell(1, 2) + QStringLiteral(" \r\n"));
    }

    void settingsWindowTurnsItOnAndSavesOnlyWhatDiffers()
    {
        frmSETTINGS->CopySettingsToControls();
        QVERIFY(!frmSETTINGS->cbSECOND_OPINION->isChecked());
        // The leave-out box depends on the second opinion's own box and stays disabled until that
        // one is checked.
        QVERIFY(!frmSETTINGS->cbOPINION_LEAVE_OUT->isEnabled());
        QCOMPARE(frmSETTINGS->edOPINION_THRESHOLD->value(), 0.9);
        const QString ini = m_program + QStringLiteral("keldaw32.ini");
        // Saved with the defaults, the file names none of the second opinion's keys.
        frmSETTINGS->btnSAVE_SETTINGS->click();
        QVERIFY(!ReadWholeFile(ini).contains("Opinion"));

        frmSETTINGS->tnPAGES->setCurrentIndex(0);
        frmSETTINGS->cbSECOND_OPINION->click();
        QVERIFY(Settings.SecondOpinion);
        // This has to hold before the next click, because click() does nothing on a disabled box.
        QVERIFY(frmSETTINGS->cbOPINION_LEAVE_OUT->isEnabled());
        frmSETTINGS->cbOPINION_LEAVE_OUT->click();
        // The value reaches Settings at once, before anything is saved.
        frmSETTINGS->edOPINION_THRESHOLD->setValue(0.85);
        QVERIFY(Settings.OpinionLeaveOut);
        QCOMPARE(Settings.OpinionThreshold, 0.85);
        frmSETTINGS->btnSAVE_SETTINGS->click();
        const QByteArray saved = ReadWholeFile(ini);
        QVERIFY2(saved.contains("SecondOpinion=Yes") && saved.contains("SecondOpinionLeaveOut=Yes")
                && saved.contains("SecondOpinionThreshold=0.85"),
            saved.constData());
        // Reads the file back through the loader, so the names written and the names read must
        // agree.
        const ScannerSettings read = LoadScannerSettings(ScannerProgram::Windowed, bytes(m_program), {});
        QVERIFY(read.SecondOpinion && read.OpinionLeaveOut);
        QCOMPARE(read.OpinionThreshold, 0.85);

        // Turned off again, the keys the file names are kept, saying No.
        frmSETTINGS->btnLOAD_DEFAULT_SETTINGS->click();
        QVERIFY(!Settings.SecondOpinion && !Settings.OpinionLeaveOut);
        frmSETTINGS->btnSAVE_SETTINGS->click();
        const QByteArray again = ReadWholeFile(ini);
        // The threshold is back at its default of 0.9 but still written, since its key already
        // stood in the file.
        QVERIFY2(again.contains("SecondOpinion=No") && again.contains("SecondOpinionThreshold=0.9"), again.constData());
    }

    /// Pictures of the settings window and of a report with the column and the left-out line,
    /// in English and in German, for a person to look at; only with KELDA_OPINION_SHOTS set.
    void windowsInBothLanguages()
    {
        if (qEnvironmentVariableIsEmpty("KELDA_OPINION_SHOTS"))
            QSKIP("KELDA_OPINION_SHOTS names no folder");
        putModel();
        // English goes first, because the loop loads the German texts and does not switch back.
        for (const QString& language : { QStringLiteral("en"), QStringLiteral("de") }) {
            if (language == QLatin1String("de"))
                LoadLanguageFileNamed(bytes(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")));
            // Each language starts from the defaults, so nothing carries over from the round
            // before. scan() sets the folder and the thread count again afterwards.
            Settings = ScannerDefaults(ScannerProgram::Windowed);
            Settings.SecondOpinion = true;
            Settings.OpinionLeaveOut = true;
            // With 0.95 just skin_ellipse.jpg is left out, so the picture shows two rows as well
            // as the line about what is missing.
            Settings.OpinionThreshold = 0.95;
            frmSETTINGS->CopySettingsToControls();
            frmSETTINGS->show();
            QVERIFY(QTest::qWaitForWindowExposed(frmSETTINGS));
            keepShot(frmSETTINGS, QStringLiteral("settings-") + language);
            frmSETTINGS->hide();
            ClearHistory();
            scan();
            frmREPORT->resize(900, 360);
            QTest::qWait(200);
            keepShot(frmREPORT, QStringLiteral("report-") + language);
        }
    }
};

// The tests use widgets, so they need the QApplication that this macro creates. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOpinion)
#include "test_keldaw32opinion.moc"
