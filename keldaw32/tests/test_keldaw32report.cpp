#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

std::vector<PlatFakeDialog> shownDialogs(PlatFakeDialog::Kind kind)
{
    std::vector<PlatFakeDialog> shown;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == kind)
            shown.push_back(dialog);
    }
    return shown;
}

/// The point in the middle of report row @p row, in the grid viewport's coordinates.
QPoint rowPoint(int row)
{
    QTableWidget* grid = frmREPORT->REPORT;
    return QPoint(grid->columnViewportPosition(1) + 20, grid->rowViewportPosition(row - 1) + grid->rowHeight(0) / 2);
}

void doubleClick(QWidget* where, QPoint at)
{
    QTest::mouseDClick(where, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    /// Scans a folder of suspicious pictures named @p names; returns their paths in report order.
    QStringList fillReport(const QStringList& names)
    {
        for (const QString& name : names)
            WriteSkinBitmap(path(name), 5000);
        Settings.CurrentLocality = QFile::encodeName(m_folder).toStdString();
        StartScan();
        QStringList paths;
        for (int row = 1; row <= ScanCounters.Rows; ++row)
            paths << ReportCell(row, 1);
        return paths;
    }

private Q_SLOTS:
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
        static int round = 0;
        m_folder = m_dir.filePath(QStringLiteral("pictures%1").arg(++round));
        QVERIFY(QDir().mkpath(m_folder));
        Settings.StatisticsToLogFile = false;
    }

    void cleanup() { DestroyTestWindows(); }

    void windowAndGrid()
    {
        QCOMPARE(frmREPORT->parentWidget(), frmMAIN);
        QVERIFY(frmREPORT->isWindow());
        QVERIFY(!frmREPORT->windowIcon().isNull());
        QCOMPARE(frmREPORT->windowTitle(), QStringLiteral("KELDA report list"));
        QCOMPARE(frmREPORT->size(), QSize(553, 678));
        QCOMPARE(frmREPORT->minimumSize(), QSize(400, 200));
        QTableWidget* grid = frmREPORT->REPORT;
        QCOMPARE(grid->columnCount(), 4);
        QCOMPARE(ReportGridRows(), 2);
        const QStringList headers { "Object", "Path", "Status", "Action" };
        const int widths[] = { 45, 190, 253, 380 };
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(grid->horizontalHeaderItem(column)->text(), headers[column]);
            QCOMPARE(grid->columnWidth(column), widths[column]);
        }
        // Every resize, the first showing included, widens the Action column so the grid scrolls sideways.
        frmREPORT->show();
        QCOMPARE(grid->columnWidth(3), 5000);
        QVERIFY(grid->horizontalHeader()->defaultAlignment() & Qt::AlignLeft);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(grid->verticalHeader()->defaultSectionSize() >= 16);
        QVERIFY(grid->verticalHeader()->defaultSectionSize() >= grid->fontMetrics().height());
        for (const char* name : { "REPORT",
                 "bevCURRENTLY_SCANNED_OBJECT",
                 "lblCURRENTLY_SCANNED_OBJECT",
                 "SCAN_PROGRESS_BAR",
                 "btnCLEAR_HISTORY",
                 "btnCLOSE",
                 "btnSTOP",
                 "pmACTION_ON_OBJECT" })
            QVERIFY2(frmREPORT->findChild<QObject*>(QLatin1String(name)), name);
        // Idle after start-up: only Stop is disabled.
        QVERIFY(frmREPORT->btnCLOSE->isEnabled());
        QVERIFY(!frmREPORT->btnSTOP->isEnabled());
    }

    void layoutFollowsTheSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("german");
        QTest::newRow("initial") << QSize(553, 678) << false;
        QTest::newRow("smallest") << QSize(400, 200) << false;
        QTest::newRow("smallest, German") << QSize(400, 200) << true;
        QTest::newRow("wide, German") << QSize(1000, 500) << true;
        QTest::newRow("too small") << QSize(100, 50) << false;
    }

    void layoutFollowsTheSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, german);
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        frmREPORT->show();
        frmREPORT->resize(size);
        QCoreApplication::processEvents();
        const QSize actual = frmREPORT->size();
        QCOMPARE(actual, size.expandedTo(QSize(400, 200)));

        QWidget* grid = frmREPORT->REPORT;
        QWidget* bevel = frmREPORT->bevCURRENTLY_SCANNED_OBJECT;
        QWidget* bar = frmREPORT->SCAN_PROGRESS_BAR;
        QPushButton* buttons[] = { frmREPORT->btnCLEAR_HISTORY, frmREPORT->btnCLOSE, frmREPORT->btnSTOP };
        // Top to bottom: grid, bevel, bar, buttons; all as wide as the window allows.
        QCOMPARE(grid->geometry().topLeft(), QPoint(0, 0));
        QVERIFY(grid->geometry().bottom() < bevel->geometry().top());
        QVERIFY(bevel->geometry().bottom() < bar->geometry().top());
        QVERIFY(bar->geometry().bottom() < buttons[0]->geometry().top());
        QVERIFY(buttons[0]->geometry().bottom() < actual.height());
        QVERIFY(grid->width() >= actual.width() - 10);
        QCOMPARE(bevel->width(), grid->width());
        QCOMPARE(bar->width(), grid->width());
        QVERIFY(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->geometry().left() >= 8);
        // Left to right at the bottom right, each at least 85 by 25 and wide enough for its text.
        for (int index = 0; index < 3; ++index) {
            QVERIFY(buttons[index]->width() >= 85);
            QVERIFY(buttons[index]->height() >= 25);
            QVERIFY(buttons[index]->width() >= buttons[index]->sizeHint().width());
            if (index > 0)
                QVERIFY(buttons[index - 1]->geometry().right() < buttons[index]->geometry().left());
        }
        QVERIFY(buttons[2]->geometry().right() >= actual.width() - 12);
        QVERIFY(buttons[2]->geometry().right() < actual.width());
        QCOMPARE(frmREPORT->REPORT->columnWidth(3), 5000);
        // Every header's words are in sight.
        for (int column = 0; column < 3; ++column) {
            QVERIFY(frmREPORT->REPORT->columnWidth(column)
                >= frmREPORT->REPORT->horizontalHeader()->sectionSizeHint(column));
        }
    }

    void rowMenuItems()
    {
        const QList<QAction*> items = frmREPORT->pmACTION_ON_OBJECT->actions();
        const QStringList names { "Picture1",
            "N1",
            "Delete",
            "Rename",
            "Denyaccess1",
            "N2",
            "Deleteall1",
            "Renameall1",
            "Denyaccessall1",
            "N3",
            "Noaction",
            "N4",
            "OpenFolder1" };
        const QStringList texts { "Picture visualization",
            "",
            "Delete",
            "Rename",
            "Deny access",
            "",
            "Delete all",
            "Rename all",
            "Deny access all",
            "",
            "No action",
            "",
            "Open the containing folder" };
        QCOMPARE(items.size(), names.size());
        for (int index = 0; index < items.size(); ++index) {
            QCOMPARE(items[index]->objectName(), names[index]);
            QCOMPARE(
                items[index]->isSeparator(), names[index].startsWith(QLatin1Char('N')) && names[index].size() == 2);
            if (!items[index]->isSeparator())
                QCOMPARE(items[index]->text(), texts[index]);
            QCOMPARE(items[index]->isEnabled(), !names[index].startsWith(QLatin1String("Denyaccess")));
        }
    }

    void rowMenuOnDoubleClick_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<bool>("menu");
        QTest::newRow("report row") << "row2" << 2 << true;
        QTest::newRow("header") << "header" << 0 << false;
        QTest::newRow("below the last row") << "below" << -1 << false;
        QTest::newRow("blank row of an empty report") << "blank" << 1 << false;
        QTest::newRow("status with '>'") << "arrow" << 1 << false;
    }

    void rowMenuOnDoubleClick()
    {
        QFETCH(QString, where);
        QFETCH(int, selectedRow);
        QFETCH(bool, menu);
        fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        frmREPORT->move(0, 0);
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        if (where == QLatin1String("blank"))
            ClearHistory();
        if (where == QLatin1String("arrow"))
            grid->item(0, 2)->setText(QStringLiteral(" > ") + grid->item(0, 2)->text());

        QWidget* target = grid->viewport();
        QPoint at = rowPoint(where == QLatin1String("row2") ? 2 : 1);
        if (where == QLatin1String("header")) {
            target = grid->horizontalHeader()->viewport();
            at = QPoint(60, grid->horizontalHeader()->height() / 2);
        } else if (where == QLatin1String("below")) {
            at = rowPoint(2) + QPoint(0, 3 * grid->rowHeight(0));
        }
        doubleClick(target, at);

        QCOMPARE(frmREPORT->SelectedRow, selectedRow);
        QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->isVisible(), menu);
        if (menu)
            QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->pos(), target->mapToGlobal(at) - QPoint(10, 10));
        frmREPORT->pmACTION_ON_OBJECT->hide();
    }

    void rowMenuFromTheKeyboardAndTheRightButton_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("emptyReport");
        for (const char* how : { "Enter", "Return", "Menu", "Shift+F10", "right button" }) {
            QTest::addRow("%s", how) << QString::fromLatin1(how) << false;
            QTest::addRow("%s on an empty report", how) << QString::fromLatin1(how) << true;
        }
    }

    void rowMenuFromTheKeyboardAndTheRightButton()
    {
        QFETCH(QString, how);
        QFETCH(bool, emptyReport);
        fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        if (emptyReport)
            ClearHistory();
        frmREPORT->move(0, 0);
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        grid->setFocus();
        const int row = emptyReport ? 1 : 2;
        grid->setCurrentCell(row - 1, 0);

        if (how == QLatin1String("Enter"))
            QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == QLatin1String("Return"))
            QTest::keyClick(grid, Qt::Key_Return);
        else if (how == QLatin1String("Menu"))
            QTest::keyClick(grid, Qt::Key_Menu);
        else if (how == QLatin1String("Shift+F10"))
            QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        else {
            grid->setCurrentCell(0, 0);
            const QPoint at = rowPoint(row);
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &click);
        }

        QCOMPARE(frmREPORT->SelectedRow, row);
        QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->isVisible(), !emptyReport);
        if (!emptyReport) {
            // The actions work on the row the menu was opened for.
            frmREPORT->pmACTION_ON_OBJECT->hide();
            frmREPORT->Rename->trigger();
            QCOMPARE(ReportCell(2, 3), QStringLiteral("Renamed."));
            QCOMPARE(ReportCell(1, 3), QString());
        }
        frmREPORT->pmACTION_ON_OBJECT->hide();
        // Esc still asks a scan to stop, and opens nothing.
        StopRequested = false;
        QTest::keyClick(grid, Qt::Key_Escape);
        QVERIFY(StopRequested);
        QVERIFY(!frmREPORT->pmACTION_ON_OBJECT->isVisible());
    }

    void everyCellShowsItsWholeTextAsToolTip_data()
    {
        QTest::addColumn<bool>("german");
        QTest::newRow("English") << false;
        QTest::newRow("German") << true;
    }

    void everyCellShowsItsWholeTextAsToolTip()
    {
        QFETCH(bool, german);
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        const QString deep = QStringLiteral("albums/2026 summer holidays/beach and dunes");
        QVERIFY(QDir(m_folder).mkpath(deep));
        const QStringList paths = fillReport({ deep + QStringLiteral("/a & <b>.bmp") });
        QCOMPARE(paths.size(), 1);
        frmREPORT->move(0, 0);
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        // The path is cut in its column; its tool tip has all of it.
        QVERIFY(grid->fontMetrics().horizontalAdvance(paths[0]) > grid->columnWidth(1));
        for (int column = 0; column < 3; ++column) {
            const QRect cell = grid->visualRect(grid->model()->index(0, column));
            QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(grid->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QTextDocument shown;
            shown.setHtml(QToolTip::text());
            QCOMPARE(shown.toPlainText(), ReportCell(1, column));
            QToolTip::hideText();
        }
        // An empty cell has none.
        const QRect empty = grid->visualRect(grid->model()->index(0, 3));
        QHelpEvent help(QEvent::ToolTip, empty.center(), grid->viewport()->mapToGlobal(empty.center()));
        QApplication::sendEvent(grid->viewport(), &help);
        QTRY_VERIFY(!QToolTip::isVisible());
        if (german)
            SetBuiltInTexts();
    }

    void pathColumnTakesTheWidthGivenToTheWindow()
    {
        frmREPORT->show();
        QTableWidget* grid = frmREPORT->REPORT;
        QCOMPARE(grid->columnWidth(1), 190);
        const int objectWidth = grid->columnWidth(0);
        const int statusWidth = grid->columnWidth(2);
        frmREPORT->resize(1000, 678);
        QCoreApplication::processEvents();
        QCOMPARE(grid->columnWidth(1), 190 + 1000 - 553);
        // The user's own width for the column is the one that grows and shrinks.
        grid->setColumnWidth(1, 300);
        frmREPORT->resize(800, 678);
        QCoreApplication::processEvents();
        QCOMPARE(grid->columnWidth(1), 100);
        frmREPORT->resize(553, 678);
        QCoreApplication::processEvents();
        // Never narrower than its header; the other columns keep their starting widths.
        QCOMPARE(grid->columnWidth(1), grid->horizontalHeader()->sectionSizeHint(1));
        QCOMPARE(grid->columnWidth(0), objectWidth);
        QCOMPARE(grid->columnWidth(2), statusWidth);
        QCOMPARE(grid->columnWidth(3), 5000);
    }

    void openTheContainingFolder()
    {
        QVERIFY(QDir(m_folder).mkpath(QStringLiteral("sub")));
        const QStringList paths = fillReport({ QStringLiteral("sub/a.bmp") });
        frmREPORT->show();
        frmREPORT->SelectedRow = 1;
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 1 });
        QCOMPARE(PlatFakeShellCalls().back().Target, m_folder + QStringLiteral("/sub"));
        QVERIFY(!PlatFakeShellCalls().back().StartProgram);
        // The folder is still there after the picture was deleted.
        frmREPORT->Delete->trigger();
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 2 });
        QCOMPARE(PlatFakeShellCalls().back().Target, m_folder + QStringLiteral("/sub"));
        // A folder that is gone is told, not opened.
        QVERIFY(QDir(m_folder + QStringLiteral("/sub")).removeRecursively());
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 2 });
        const std::vector<PlatFakeDialog> warnings = shownDialogs(PlatFakeDialog::Message);
        QCOMPARE(warnings.size(), size_t { 1 });
        QCOMPARE(warnings[0].Text, QStringLiteral("File not found.\r\n") + m_folder + QStringLiteral("/sub\"."));
        // An empty row opens nothing.
        ClearHistory();
        frmREPORT->SelectedRow = 1;
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 2 });
        QCOMPARE(paths.size(), 1);
    }

    void oneRowActions()
    {
        const QStringList paths = fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        frmREPORT->show();
        frmREPORT->SelectedRow = 1;
        frmREPORT->Rename->trigger();
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Renamed."));
        frmREPORT->Rename->trigger();
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Unable to rename."));
        QCOMPARE(ReportCell(1, 1), paths[0]);
        QVERIFY(QFile::exists(paths[0].chopped(1) + QLatin1Char('_')));
        QCOMPARE(ScanCounters.Renamed, 1);

        // The renamed file is not found any more; the picture view stays hidden.
        frmREPORT->Picture1->trigger();
        const std::vector<PlatFakeDialog> warnings = shownDialogs(PlatFakeDialog::Message);
        QCOMPARE(warnings.size(), size_t { 1 });
        QCOMPARE(warnings[0].MessageKind, int { PlatMessageWarning });
        QCOMPARE(warnings[0].Text, QStringLiteral("File not found.\r\n") + paths[0] + QStringLiteral("\"."));
        QVERIFY(!frmVISUALIZATION->isVisible());

        frmREPORT->SelectedRow = 2;
        frmREPORT->Picture1->trigger();
        QVERIFY(frmVISUALIZATION->isVisible());
        QCOMPARE(frmVISUALIZATION->ShownPath(), paths[1]);
        frmREPORT->Delete->trigger();
        QCOMPARE(ReportCell(2, 3), QStringLiteral("Deleted."));
        QVERIFY(!QFile::exists(paths[1]));
        frmREPORT->Delete->trigger();
        QCOMPARE(ReportCell(2, 3), QStringLiteral("Unable to delete."));
        QCOMPARE(ScanCounters.Deleted, 1);
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Unable to rename."));

        frmREPORT->Noaction->trigger();
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList { QStringLiteral("a.bm_") });
    }

    void allRowsActions_data()
    {
        QTest::addColumn<bool>("deleteAll");
        QTest::addColumn<int>("answer");
        QTest::newRow("Delete all, No") << true << int { PlatAnswerNo };
        QTest::newRow("Delete all, Yes") << true << int { PlatAnswerYes };
        QTest::newRow("Rename all, No") << false << int { PlatAnswerNo };
        QTest::newRow("Rename all, Yes") << false << int { PlatAnswerYes };
    }

    void allRowsActions()
    {
        QFETCH(bool, deleteAll);
        QFETCH(int, answer);
        const QStringList paths
            = fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("c.bmp") });
        QVERIFY(WriteTextFile(path(QStringLiteral("other.bm_"))));
        // The first row's file is already gone.
        QVERIFY(QFile::remove(paths[0]));
        PlatFakeSetNextAnswer(answer);

        (deleteAll ? frmREPORT->Deleteall1 : frmREPORT->Renameall1)->trigger();

        const std::vector<PlatFakeDialog> questions = shownDialogs(PlatFakeDialog::YesNo);
        QCOMPARE(questions.size(), size_t { 1 });
        QCOMPARE(questions[0].Caption, QStringLiteral("Kelda"));
        QCOMPARE(questions[0].Text,
            deleteAll ? QStringLiteral("Delete all files in list? ") : QStringLiteral("Rename all files in list? "));
        const bool yes = answer == PlatAnswerYes;
        const QString done = deleteAll ? QStringLiteral("Deleted.") : QStringLiteral("Renamed.");
        const QString failed = deleteAll ? QStringLiteral("Unable to delete.") : QStringLiteral("Unable to rename.");
        QCOMPARE(ReportCell(1, 3), yes ? failed : QString());
        QCOMPARE(ReportCell(2, 3), yes ? done : QString());
        QCOMPARE(ReportCell(3, 3), yes ? done : QString());
        QCOMPARE(ScanCounters.Deleted, yes && deleteAll ? 2 : 0);
        QCOMPARE(ScanCounters.Renamed, yes && !deleteAll ? 2 : 0);
        QStringList expectedFiles { QStringLiteral("other.bm_") };
        if (!yes)
            expectedFiles << paths[1].section(QLatin1Char('/'), -1) << paths[2].section(QLatin1Char('/'), -1);
        else if (!deleteAll)
            expectedFiles << paths[1].section(QLatin1Char('/'), -1).chopped(1) + QLatin1Char('_')
                          << paths[2].section(QLatin1Char('/'), -1).chopped(1) + QLatin1Char('_');
        expectedFiles.sort();
        QCOMPARE(QDir(m_folder).entryList(QDir::Files, QDir::Name), expectedFiles);
        QCOMPARE(ReadWholeFile(path(QStringLiteral("other.bm_"))), QByteArray("x"));
    }

    void escapeInTheGridRequestsAStop()
    {
        frmREPORT->show();
        frmREPORT->REPORT->setFocus();
        QTest::keyClick(frmREPORT->REPORT, Qt::Key_Escape);
        QVERIFY(StopRequested);
        QVERIFY(frmREPORT->isVisible());
        // Esc elsewhere in the window does not hide it either: it goes only through ReturnToMainWindow.
        QTest::keyClick(frmREPORT->btnCLOSE, Qt::Key_Escape);
        QVERIFY(frmREPORT->isVisible());
    }

    void goingBackToTheMainWindow_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Close button") << false;
        QTest::newRow("close box") << true;
    }

    void goingBackToTheMainWindow()
    {
        QFETCH(bool, closeBox);
        fillReport({ QStringLiteral("a.bmp") });
        frmMAIN->hide();
        QVERIFY(frmREPORT->isVisible());
        QVERIFY(!frmMAIN->isEnabled());

        if (closeBox)
            QVERIFY(frmREPORT->close());
        else
            QTest::mouseClick(frmREPORT->btnCLOSE, Qt::LeftButton);

        QVERIFY(!frmREPORT->isVisible());
        QVERIFY(frmMAIN->isEnabled());
        QVERIFY(frmMAIN->isVisible());
        QCOMPARE(StopRequested, closeBox);
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportCell(1, 1), path(QStringLiteral("a.bmp")));
    }

    void currentObjectLabelKeepsUpWithFastEntries()
    {
        frmREPORT->show();
        QLabel* label = frmREPORT->lblCURRENTLY_SCANNED_OBJECT;
        for (int index = 0; index < 1000; ++index) {
            frmREPORT->ShowCurrentObject(QStringLiteral("/pictures/%1.bmp").arg(index));
            QCOMPARE(label->text(), QStringLiteral("/pictures/%1.bmp").arg(index));
        }
        // The last text is on the screen once the display frame is over.
        QTRY_VERIFY(label->updatesEnabled());
        frmREPORT->ShowCurrentObject(QStringLiteral("2/57"), true);
        QVERIFY(label->updatesEnabled());
        QCOMPARE(label->text(), QStringLiteral("2/57"));
        // A long path never widens the window.
        const QSize size = frmREPORT->size();
        frmREPORT->ShowCurrentObject(QString(500, QLatin1Char('x')), true);
        QCoreApplication::processEvents();
        QCOMPARE(frmREPORT->size(), size);
        QVERIFY(label->geometry().right() < frmREPORT->bevCURRENTLY_SCANNED_OBJECT->width());
    }

    void clearHistoryButton()
    {
        fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        const std::vector<std::string> logLines = LogLines;
        QVERIFY(!logLines.empty());
        QTest::mouseClick(frmREPORT->btnCLEAR_HISTORY, Qt::LeftButton);
        QCOMPARE(ReportGridRows(), 2);
        QVERIFY(ReportCell(1, 0).isEmpty());
        QVERIFY(ReportCell(1, 1).isEmpty());
        QCOMPARE(frmREPORT->REPORT->currentRow(), 0);
        QCOMPARE(ScanCounters.Rows, 0);
        QCOMPARE(ScanCounters.Checked, 0);
        QCOMPARE(ScanCounters.Suspicious, 0);
        QCOMPARE(LogLines, logLines);
    }
};

QTEST_MAIN(TestReport)
#include "test_keldaw32report.moc"
