// A parent's review of a large report, from the keyboard alone: view the first picture, step
// through all of them, pick the ones to delete, delete them, mark the rest harmless, scan again.
// It counts the key presses per row and measures the longest time the window did not answer.

#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRows = 300;
// Every sixth picture, the first among them, is to be deleted: 50 of 300.
bool toDelete(int row)
{
    return row % 6 == 1;
}

/**
 * Writes a JPEG photo of @p size whose content is its own (@p seed): a skin-toned gradient with
 * scattered shapes, so that it decodes with the work a real photo takes rather than a flat one's.
 */
bool writePhoto(const QString& path, QSize size, quint32 seed)
{
    QImage photo(size, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(220, 170, 130));
    gradient.setColorAt(1, QColor(120, 80, 60));
    painter.fillRect(photo.rect(), gradient);
    QRandomGenerator random(seed);
    for (int shape = 0; shape < 3000; ++shape) {
        painter.setBrush(QColor::fromRgb(random.generate() | 0xFF000000u));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()), 20 + random.bounded(200),
            20 + random.bounded(200));
    }
    painter.end();
    return photo.save(path, "JPEG", 90);
}

/// Measures the longest time the window's thread did not come back to its event loop, by a
/// timer that should fire every few milliseconds.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 LongestNs() const { return m_longestNs; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

} // namespace

class TestReview : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_keys = 0;
    qint64 m_longestNs = 0; // any key
    qint64 m_longestStepNs = 0; // the keys that move from row to row
    QString m_longestKey;

    /// One key press, as the parent gives it, and the time until the window has handled it.
    void press(QWidget* where, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool step = false)
    {
        ++m_keys;
        QElapsedTimer answered;
        answered.start();
        QTest::keyClick(where, key, modifiers);
        QCoreApplication::processEvents();
        const qint64 took = answered.nsecsElapsed();
        if (took > m_longestNs) {
            m_longestNs = took;
            m_longestKey = QKeySequence(key | modifiers).toString();
        }
        if (step)
            m_longestStepNs = std::max(m_longestStepNs, took);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The marks go to a data folder of this test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }

    void keyboardReviewOfThreeHundredRows()
    {
        CreateTestWindows();
        Settings.StatisticsToLogFile = false;
        const QString folder = m_dir.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(folder));
        // Each picture of its own content, every one suspicious (15 % to 84 %).
        for (int index = 0; index < kRows; ++index)
            QVERIFY(WriteSkinBitmap(folder + QStringLiteral("/p%1.bmp").arg(index, 3, 10, QLatin1Char('0')), 1500 + index * 20));
        Settings.CurrentLocality = QFile::encodeName(folder).toStdString();
        StartScan();
        QCOMPARE(ScanCounters.Rows, kRows);
        QCOMPARE(ScanCounters.Suspicious, kRows);
        TfrmREPORT* report = frmREPORT;
        QVERIFY(QTest::qWaitForWindowExposed(report));
        QTableWidget* grid = report->REPORT;
        grid->setFocus();

        press(grid, Qt::Key_P); // the preview pane
        QVERIFY(report->PreviewShown());
        press(grid, Qt::Key_Home); // the first row, selected
        QTRY_VERIFY(!report->PreviewPicture().isNull());
        QCOMPARE(report->PreviewRow(), 1);
        press(grid, Qt::Key_Space); // its picture
        TfrmVISUALIZATION* view = frmVISUALIZATION;
        QVERIFY(view->isVisible());
        QCOMPARE(view->ShownPath(), ReportCell(1, 1));
        // The first row is selected already; Ctrl+Right steps on and keeps the selection, Ctrl+Space picks.
        for (int row = 2; row <= kRows; ++row) {
            press(view, Qt::Key_Right, Qt::ControlModifier, true);
            QCOMPARE(view->ShownPath(), ReportCell(row, 1));
            if (toDelete(row))
                press(view, Qt::Key_Space, Qt::ControlModifier);
        }
        QVERIFY(view->isVisible());
        QCOMPARE(report->PreviewRow(), kRows);
        QTRY_VERIFY(!report->PreviewPicture().isNull());
        press(view, Qt::Key_Escape);
        QVERIFY(!view->isVisible());
        QCOMPARE(report->SelectedReportRows().size(), size_t { 50 });

        // Delete the picked ones: one question, answered with Yes (a key press).
        PlatFakeSetNextAnswer(PlatAnswerYes);
        press(grid, Qt::Key_Delete);
        ++m_keys;
        QCOMPARE(ScanCounters.Deleted, 50);
        // All rows, then H: the 250 pictures still there are marked harmless.
        press(grid, Qt::Key_A, Qt::ControlModifier);
        press(grid, Qt::Key_H);
        int marked = 0;
        for (int row = 1; row <= kRows; ++row) {
            const QString action = ReportCell(row, 3);
            QCOMPARE(action, toDelete(row) ? QStringLiteral("Deleted.") : QStringLiteral("Marked harmless."));
            marked += action == QLatin1String("Marked harmless.") ? 1 : 0;
        }
        QCOMPARE(marked, 250);

        // Scan again from a clear report: Close, Clear history and Scan locality in the main window (three presses).
        m_keys += 3;
        ReturnToMainWindow();
        ClearHistory();
        const size_t logLinesBefore = LogLines.size();
        StartScan();
        QCOMPARE(ScanCounters.Rows, 0);
        QCOMPARE(ScanCounters.Suspicious, 0);
        QCOMPARE(ScanCounters.Checked, 250);
        QVERIFY(report->lblHARMLESS->isVisible());
        QCOMPARE(report->lblHARMLESS->text(),
            QStringLiteral("250 suspicious pictures marked harmless were passed over. \"Show harmless pictures\" in the "
                           "File menu or /HARMLESS- shows them."));
        // The scan logged its separator and statistics, and no row.
        QCOMPARE(LogLines.size(), logLinesBefore + 2);
        QVERIFY(QString::fromStdString(LogLines.back()).contains(QStringLiteral("Suspicious files: 0")));
        // Shown again on request, with the scan's counters.
        frmMAIN->MenuShowHarmless->trigger();
        ClearHistory();
        StartScan();
        QCOMPARE(ScanCounters.Rows, 250);
        QVERIFY(report->lblHARMLESS->isHidden());
        Settings.PassOverHarmless = true;

        const double perRow = static_cast<double>(m_keys) / kRows;
        qInfo("BENCHMARK keyboard review of %d rows: %d key presses, %.3f per row (goal 1.2)", kRows, m_keys, perRow);
        qInfo("BENCHMARK longest time the window did not answer a step to the next row: %.1f ms (goal 50 ms)",
            static_cast<double>(m_longestStepNs) / 1e6);
        qInfo("BENCHMARK longest time the window did not answer any key: %.1f ms (%s)",
            static_cast<double>(m_longestNs) / 1e6,
            qPrintable(m_longestKey));
        QVERIFY(perRow <= 1.2);
        report->SetPreviewShown(false);
        DestroyTestWindows();
    }

    // The same steps over large photos, as cameras and phones take them (12 to 24 megapixels),
    // with the preview pane shown: first looking at each picture until it is there, then holding
    // the key down through all of them and back.
    void steppingThroughLargePhotos()
    {
        CreateTestWindows();
        const QString folder = m_dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(folder));
        const QSize sizes[] = { { 4000, 3000 }, { 4608, 3456 }, { 5472, 3648 }, { 6000, 4000 } };
        constexpr int kPhotos = 8;
        std::vector<QSize> photoSizes;
        TfrmREPORT* report = frmREPORT;
        for (int index = 0; index < kPhotos; ++index) {
            const QSize size = sizes[index % 4];
            const QString file = folder + QStringLiteral("/photo%1.jpg").arg(index);
            QVERIFY(writePhoto(file, size, static_cast<quint32>(index + 1)));
            report->WriteReportRow(index + 1, QStringLiteral("photo%1.jpg").arg(index), QFile::encodeName(file).toStdString(),
                Txt("DlgProbablyPornographicContent") + QStringLiteral("40") + Txt("DlgXSuspPixels"), 40);
            photoSizes.push_back(size);
        }
        ScanCounters.Rows = kPhotos;
        report->TrimRows();
        report->show();
        QVERIFY(QTest::qWaitForWindowExposed(report));
        QTableWidget* grid = report->REPORT;
        grid->setFocus();
        press(grid, Qt::Key_P);
        press(grid, Qt::Key_Home);
        press(grid, Qt::Key_Space);
        TfrmVISUALIZATION* view = frmVISUALIZATION;
        QVERIFY(view->isVisible());
        // A picture is there when the view holds it at its own size and the pane shows the row's.
        const auto shownAt = [&](int row) {
            return !view->Reading() && view->ShownPath() == ReportCell(row, 1)
                && view->imgPICTURE->size() == photoSizes[static_cast<size_t>(row - 1)] && report->PreviewRow() == row
                && !report->PreviewPicture().isNull();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownAt(1), 60000);

        m_longestStepNs = 0;
        StallProbe probe;
        qint64 longestArrivalNs = 0;
        qint64 allArrivalsNs = 0;
        for (int row = 2; row <= kPhotos; ++row) {
            QElapsedTimer arrival;
            arrival.start();
            press(view, Qt::Key_Right, Qt::NoModifier, true);
            QCOMPARE(view->ShownPath(), ReportCell(row, 1));
            QTRY_VERIFY_WITH_TIMEOUT(shownAt(row), 60000);
            longestArrivalNs = std::max(longestArrivalNs, arrival.nsecsElapsed());
            allArrivalsNs += arrival.nsecsElapsed();
        }
        const qint64 lookingStepNs = m_longestStepNs;
        const qint64 lookingStallNs = probe.LongestNs();

        // Held down: each step answers at once, and only the last picture asked for is shown.
        m_longestStepNs = 0;
        StallProbe heldProbe;
        for (int row = kPhotos - 1; row >= 1; --row)
            press(view, Qt::Key_Left, Qt::NoModifier, true);
        QCOMPARE(view->ShownPath(), ReportCell(1, 1));
        QTRY_VERIFY_WITH_TIMEOUT(shownAt(1), 60000);
        QCOMPARE(grid->currentRow(), 0);

        qInfo("BENCHMARK %d photos of 12 to 24 megapixels, preview pane shown, each looked at:", kPhotos);
        qInfo("BENCHMARK   longest time the window did not answer a step: %.1f ms (goal 50 ms)",
            static_cast<double>(lookingStepNs) / 1e6);
        qInfo("BENCHMARK   longest time the window's thread was busy, pictures arriving included: %.1f ms",
            static_cast<double>(lookingStallNs) / 1e6);
        qInfo("BENCHMARK   from the step to the picture and the preview shown: %.0f ms on average, %.0f ms at most",
            static_cast<double>(allArrivalsNs) / (kPhotos - 1) / 1e6,
            static_cast<double>(longestArrivalNs) / 1e6);
        qInfo("BENCHMARK key held through all %d and back: longest step %.1f ms, longest busy time %.1f ms", kPhotos,
            static_cast<double>(m_longestStepNs) / 1e6,
            static_cast<double>(heldProbe.LongestNs()) / 1e6);
        view->hide();
        report->SetPreviewShown(false);
        DestroyTestWindows();
    }
};

QTEST_MAIN(TestReview)
#include "test_keldaw32review.moc"
