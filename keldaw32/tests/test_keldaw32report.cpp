/*
 * Drives the report window as a user would, with clicks, keys and menu actions, and checks the
 * grid, the files on disk and the counters afterwards. Most tests write small pictures with a
 * known share of skin, run a real scan over them and then work on the rows it lists. Dialogs and
 * calls to the desktop go to fakes that record them, and an answer to a question has to be set
 * before the action that asks it. Windows, Settings, counters and texts are globals, so init() and
 * cleanup() rebuild the windows around each test.
 */
#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

// Keeps the recorded dialogs of one kind, in the order they were shown. Messages and yes/no
// questions can so be counted apart, and the copies stay valid after the record is reset.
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
    // Report rows count from 1 and grid rows from 0, hence row - 1. The point lies 20 pixels into
    // the Path column, and half the height of the first row serves for any row, as the rows are
    // equally high.
    return QPoint(grid->columnViewportPosition(1) + 20, grid->rowViewportPosition(row - 1) + grid->rowHeight(0) / 2);
}

/// The rows of a test run once with the built-in texts and once with the German language file.
void addLanguageRows()
{
    // Called from a _data function; the test then fetches "german" and loads the language file
    // itself.
    QTest::addColumn<bool>("german");
    QTest::newRow("English") << false;
    QTest::newRow("German") << true;
}

// The point is in the coordinates of the widget given. For the grid and its header that has to be
// the viewport, since this is where a scroll area receives its mouse events.
void doubleClick(QWidget* where, QPoint at)
{
    QTest::mouseDClick(where, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// Rows are numbered from 1 in ReportCell and SelectedRow but from 0 in the QTableWidget, so many
// lines below shift by one. Grid columns 0 to 3 are Object, Path, Status and Action.
class TestReport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // A new folder for each test, inside the one temporary folder that they share.
    QString m_folder;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    /// Scans a folder of suspicious pictures named @p names; returns their paths in report order.
    QStringList fillReport(const QStringList& names)
    {
        // 5000 of the default 10000 pixels make every picture 50 % skin. The result is not checked
        // with QVERIFY, because that macro returns without a value and this function has to return
        // a list.
        for (const QString& name : names)
            WriteSkinBitmap(path(name), 5000);
        // The scan takes whatever lies in the folder, so a test can write its own pictures first
        // and pass an empty list of names.
        Settings.CurrentLocality = QFile::encodeName(m_folder).toStdString();
        StartScan();
        QStringList paths;
        for (int row = 1; row <= ScanCounters.Rows; ++row)
            paths << ReportCell(row, 1);
        return paths;
    }

private Q_SLOTS:
    // Runs before every test and every data row. The counter in the folder's name goes up each
    // time: pictures1, pictures2 and so on.
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
        static int round = 0;
        m_folder = m_dir.filePath(QStringLiteral("pictures%1").arg(++round));
        QVERIFY(QDir().mkpath(m_folder));
        // Keeps the statistics out of the log, so the tests see few lines besides those of the
        // rows. The data folder set below lies beside the picture folder and not in it, so a scan
        // does not come upon the marks.
        Settings.StatisticsToLogFile = false;
        // Harmless marks of this test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder + QStringLiteral("-data")));
    }

    void cleanup() { DestroyTestWindows(); }

    void windowAndGrid()
    {
        // The report belongs to the main window and is destroyed with it, yet it is a window of
        // its own and not a part of the main window's area.
        QCOMPARE(frmREPORT->parentWidget(), frmMAIN);
        QVERIFY(frmREPORT->isWindow());
        QVERIFY(!frmREPORT->windowIcon().isNull());
        QCOMPARE(frmREPORT->windowTitle(), QStringLiteral("KELDA report list"));
        QCOMPARE(frmREPORT->size(), QSize(553, 678));
        QCOMPARE(frmREPORT->minimumSize(), QSize(400, 200));
        QTableWidget* grid = frmREPORT->REPORT;
        QCOMPARE(grid->columnCount(), 4);
        // An empty report still counts 2 grid rows; clearHistoryButton expects the same number
        // after clearing.
        QCOMPARE(ReportGridRows(), 2);
        const QStringList headers { "Object", "Path", "Status", "Action" };
        // These are the widths before the window is first shown. The 380 of the Action column
        // holds only until then: after show() it shrinks to what its header needs.
        const int widths[] = { 45, 190, 253, 380 };
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(grid->horizontalHeaderItem(column)->text(), headers[column]);
            QCOMPARE(grid->columnWidth(column), widths[column]);
        }
        // The Action column is as wide as its header while it holds nothing, so the grid's far end shows rows.
        frmREPORT->show();
        QCOMPARE(grid->columnWidth(3), grid->horizontalHeader()->sectionSizeHint(3));
        QCOMPARE(grid->textElideMode(), Qt::ElideMiddle);
        // Tested with & because the alignment may carry a vertical flag as well.
        QVERIFY(grid->horizontalHeader()->defaultAlignment() & Qt::AlignLeft);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(grid->verticalHeader()->defaultSectionSize() >= 16);
        // A row must hold a line of the font in use, however large that is, and is at least 16
        // pixels high in any case.
        QVERIFY(grid->verticalHeader()->defaultSectionSize() >= grid->fontMetrics().height());
        // The objects are looked up by name, so a renamed or unnamed one fails here even if its
        // member still works.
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
        // Asks for less than the window's minimum of 400 by 200; the test expects the minimum
        // instead.
        QTest::newRow("too small") << QSize(100, 50) << false;
    }

    void layoutFollowsTheSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, german);
        // The texts are loaded before the window is shown and sized, so the layout is made with
        // the longer or shorter German words.
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        frmREPORT->show();
        frmREPORT->resize(size);
        // Layout changes are delivered as events, so the geometry is read only after they have
        // been handled.
        QCoreApplication::processEvents();
        const QSize actual = frmREPORT->size();
        // expandedTo takes the larger value in each direction: 100 by 50 becomes 400 by 200, while
        // 1000 by 500 stays as it is.
        QCOMPARE(actual, size.expandedTo(QSize(400, 200)));

        QWidget* grid = frmREPORT->REPORT;
        QWidget* bevel = frmREPORT->bevCURRENTLY_SCANNED_OBJECT;
        QWidget* bar = frmREPORT->SCAN_PROGRESS_BAR;
        QPushButton* buttons[] = { frmREPORT->btnCLEAR_HISTORY, frmREPORT->btnCLOSE, frmREPORT->btnSTOP };
        // Top to bottom: grid, bevel, bar, buttons; all as wide as the window allows.
        QCOMPARE(grid->geometry().topLeft(), QPoint(0, 0));
        // QRect::bottom() is the last pixel row inside the rectangle, so a strict "less than"
        // means that the two do not share even one row.
        QVERIFY(grid->geometry().bottom() < bevel->geometry().top());
        QVERIFY(bevel->geometry().bottom() < bar->geometry().top());
        QVERIFY(bar->geometry().bottom() < buttons[0]->geometry().top());
        QVERIFY(buttons[0]->geometry().bottom() < actual.height());
        // Up to 10 pixels may go to margins; bevel and bar must then have exactly the grid's
        // width.
        QVERIFY(grid->width() >= actual.width() - 10);
        QCOMPARE(bevel->width(), grid->width());
        QCOMPARE(bar->width(), grid->width());
        QVERIFY(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->geometry().left() >= 8);
        // Left to right at the bottom right, each at least 85 by 25 and wide enough for its text.
        for (int index = 0; index < 3; ++index) {
            // 85 by 25 is the least size, and a longer text makes its button wider. The German
            // rows at the smallest window size put the most strain on this.
            QVERIFY(buttons[index]->width() >= 85);
            QVERIFY(buttons[index]->height() >= 25);
            QVERIFY(buttons[index]->width() >= buttons[index]->sizeHint().width());
            // Clear history, Close and Stop stand in this order without overlapping; the first has
            // no left neighbour to be compared with.
            if (index > 0)
                QVERIFY(buttons[index - 1]->geometry().right() < buttons[index]->geometry().left());
        }
        // Stop, the last one, ends at most 12 pixels from the window's right edge and never beyond
        // it.
        QVERIFY(buttons[2]->geometry().right() >= actual.width() - 12);
        QVERIFY(buttons[2]->geometry().right() < actual.width());
        // The Action column is as wide as its header while it holds nothing.
        QCOMPARE(frmREPORT->REPORT->columnWidth(3), frmREPORT->REPORT->horizontalHeader()->sectionSizeHint(3));
        // Every header's words are in sight.
        for (int column = 0; column < 3; ++column) {
            QVERIFY(frmREPORT->REPORT->columnWidth(column)
                >= frmREPORT->REPORT->horizontalHeader()->sectionSizeHint(column));
        }
    }

    void rowMenuItems()
    {
        // The separators are actions too and are part of this list, so the places below count
        // them.
        const QList<QAction*> items = frmREPORT->pmACTION_ON_OBJECT->actions();
        // Names and texts run in parallel. A separator has an empty text here, which is not
        // compared.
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
            "OpenFolder1",
            "N5",
            "Harmless1",
            "PreviewPane1" };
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
            "Open the containing folder",
            "",
            "Mark as harmless",
            "Preview pane" };
        QCOMPARE(items.size(), names.size());
        for (int index = 0; index < items.size(); ++index) {
            QCOMPARE(items[index]->objectName(), names[index]);
            // A separator is named N and one digit. The length has to be tested too, because
            // "Noaction" also begins with N but is a real item.
            QCOMPARE(
                items[index]->isSeparator(), names[index].startsWith(QLatin1Char('N')) && names[index].size() == 2);
            if (!items[index]->isSeparator())
                QCOMPARE(items[index]->text(), texts[index]);
            // The two items for denying access are in the menu but disabled; every other entry is
            // enabled.
            QCOMPARE(items[index]->isEnabled(), !names[index].startsWith(QLatin1String("Denyaccess")));
        }
    }

    void rowMenuOnDoubleClick_data()
    {
        QTest::addColumn<QString>("where");
        // The value expected in SelectedRow afterwards: 0 stands for the header, -1 for the space
        // under the last row, and rows count from 1.
        QTest::addColumn<int>("selectedRow");
        QTest::addColumn<bool>("menu");
        QTest::newRow("report row") << "row2" << 2 << true;
        QTest::newRow("header") << "header" << 0 << false;
        QTest::newRow("below the last row") << "below" << -1 << false;
        QTest::newRow("blank row of an empty report") << "blank" << 1 << false;
        // The row is still selected, but a status that holds '>' brings up no menu.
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
        // The blank case clears the report but still clicks where row 1 is: the row becomes the
        // selected one, yet there is nothing to act on.
        if (where == QLatin1String("blank"))
            ClearHistory();
        // The mark is written straight into the grid's cell, since the scan of these pictures
        // would not produce it.
        if (where == QLatin1String("arrow"))
            grid->item(0, 2)->setText(QStringLiteral(" > ") + grid->item(0, 2)->text());

        QWidget* target = grid->viewport();
        QPoint at = rowPoint(where == QLatin1String("row2") ? 2 : 1);
        if (where == QLatin1String("header")) {
            target = grid->horizontalHeader()->viewport();
            at = QPoint(60, grid->horizontalHeader()->height() / 2);
        } else if (where == QLatin1String("below")) {
            // Three row heights under row 2, the last one, is past the end of the rows but still
            // inside the viewport.
            at = rowPoint(2) + QPoint(0, 3 * grid->rowHeight(0));
        }
        doubleClick(target, at);

        QCOMPARE(frmREPORT->SelectedRow, selectedRow);
        QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->isVisible(), menu);
        // The menu opens 10 pixels above and to the left of the mouse, so the pointer is already
        // over it.
        if (menu)
            QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->pos(), target->mapToGlobal(at) - QPoint(10, 10));
        // An open popup would take the mouse and the keys, so it is closed before the next data
        // row.
        frmREPORT->pmACTION_ON_OBJECT->hide();
    }

    void rowMenuFromTheKeyboardAndTheRightButton_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("emptyReport");
        // Each way of opening the menu is tried on a filled and on an empty report, which makes
        // ten data rows.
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
        // Row 2 on a filled report, so that a selection stuck at the first row would be noticed;
        // the blank row 1 on an empty one.
        const int row = emptyReport ? 1 : 2;
        grid->setCurrentCell(row - 1, 0);

        // The Enter key of the number pad is a key of its own and comes with the keypad modifier,
        // unlike Return.
        if (how == QLatin1String("Enter"))
            QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == QLatin1String("Return"))
            QTest::keyClick(grid, Qt::Key_Return);
        else if (how == QLatin1String("Menu"))
            QTest::keyClick(grid, Qt::Key_Menu);
        else if (how == QLatin1String("Shift+F10"))
            QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        else {
            // The current cell goes back to the first row, so for row 2 the row must come from the
            // click's position and not from the cell that was current before.
            grid->setCurrentCell(0, 0);
            const QPoint at = rowPoint(row);
            // The event is built by hand, with the position in the viewport and on the screen, and
            // sent straight to the viewport.
            QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &click);
        }

        // On an empty report the blank row is still taken as the selected one, but no menu is
        // shown.
        QCOMPARE(frmREPORT->SelectedRow, row);
        QCOMPARE(frmREPORT->pmACTION_ON_OBJECT->isVisible(), !emptyReport);
        if (!emptyReport) {
            // The actions work on the row the menu was opened for.
            frmREPORT->pmACTION_ON_OBJECT->hide();
            frmREPORT->Rename->trigger();
            // Row 2 is renamed and row 1 stays as it was, so the action followed the menu's row.
            QCOMPARE(ReportCell(2, 3), QStringLiteral("Renamed."));
            QCOMPARE(ReportCell(1, 3), QString());
        }
        frmREPORT->pmACTION_ON_OBJECT->hide();
        // Esc still asks a scan to stop, and opens nothing.
        StopRequested = false;
        // The flag has just been cleared, so only this key press can have set it again.
        QTest::keyClick(grid, Qt::Key_Escape);
        QVERIFY(StopRequested);
        QVERIFY(!frmREPORT->pmACTION_ON_OBJECT->isVisible());
    }

    void everyCellShowsItsWholeTextAsToolTip_data() { addLanguageRows(); }

    void everyCellShowsItsWholeTextAsToolTip()
    {
        QFETCH(bool, german);
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        // Deep enough for the path to be wider than its column, which makes the grid cut it.
        const QString deep = QStringLiteral("albums/2026 summer holidays/beach and dunes");
        QVERIFY(QDir(m_folder).mkpath(deep));
        // The file name holds & and <b>, which a tool tip would read as markup if they were passed
        // on as they are.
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
            // Sending the help event by hand replaces resting the mouse on the cell and waiting
            // for the tip.
            QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(grid->viewport(), &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QTextDocument shown;
            // The tip's text is read as HTML and turned back into plain text. An unescaped <b>
            // would vanish as a tag here, and the comparison with the cell would fail.
            shown.setHtml(QToolTip::text());
            QCOMPARE(shown.toPlainText(), ReportCell(1, column));
            // Hidden before the next column, so that the visible tip cannot be the one of the
            // column before.
            QToolTip::hideText();
        }
        // An empty cell has none.
        const QRect empty = grid->visualRect(grid->model()->index(0, 3));
        // The Action cell of a row that nothing was done to is empty, and so must give no tip.
        QHelpEvent help(QEvent::ToolTip, empty.center(), grid->viewport()->mapToGlobal(empty.center()));
        QApplication::sendEvent(grid->viewport(), &help);
        QTRY_VERIFY(!QToolTip::isVisible());
        // The texts are global to the process, so the built-in ones are put back for the tests
        // that follow.
        if (german)
            SetBuiltInTexts();
    }

    void pathColumnTakesTheWidthGivenToTheWindow()
    {
        frmREPORT->show();
        QTableWidget* grid = frmREPORT->REPORT;
        QCOMPARE(grid->columnWidth(1), 190);
        // Remembered now, because these two columns must come through all the resizing below
        // unchanged.
        const int objectWidth = grid->columnWidth(0);
        const int statusWidth = grid->columnWidth(2);
        frmREPORT->resize(1000, 678);
        QCoreApplication::processEvents();
        // The window grows from 553 to 1000 pixels and the Path column takes all of the 447: 190 +
        // 447 = 637.
        QCOMPARE(grid->columnWidth(1), 190 + 1000 - 553);
        // The user's own width for the column is the one that grows and shrinks.
        grid->setColumnWidth(1, 300);
        // From 1000 to 800 the window loses 200 pixels, and the column goes from the user's 300 to
        // 100.
        frmREPORT->resize(800, 678);
        QCoreApplication::processEvents();
        QCOMPARE(grid->columnWidth(1), 100);
        // Another 247 pixels less would take the column from 100 to below zero, so its lower limit
        // comes into play.
        frmREPORT->resize(553, 678);
        QCoreApplication::processEvents();
        // Never narrower than its header; the other columns keep their starting widths.
        QCOMPARE(grid->columnWidth(1), grid->horizontalHeader()->sectionSizeHint(1));
        QCOMPARE(grid->columnWidth(0), objectWidth);
        QCOMPARE(grid->columnWidth(2), statusWidth);
        QCOMPARE(grid->columnWidth(3), grid->horizontalHeader()->sectionSizeHint(3));
    }

    void columnsHoldTheirTexts_data() { addLanguageRows(); }

    void columnsHoldTheirTexts()
    {
        QFETCH(bool, german);
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        const QString deep = QStringLiteral("a folder with a rather long name/and another one below it/and one more");
        QVERIFY(QDir(m_folder).mkpath(deep));
        // The checks below count on the deep path being row 1 and b.bmp being row 2.
        fillReport({ deep + QStringLiteral("/the picture's own name.bmp"), QStringLiteral("b.bmp") });
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        // The whole Status text, percentage included, at the window's first size.
        for (int row = 1; row <= 2; ++row)
            QVERIFY(grid->fontMetrics().horizontalAdvance(ReportCell(row, 2)) < grid->columnWidth(2));
        // A path too long for its column keeps its file name in sight.
        QVERIFY(grid->fontMetrics().horizontalAdvance(ReportCell(1, 1)) > grid->columnWidth(1));
        QCOMPARE(grid->textElideMode(), Qt::ElideMiddle);
        // The Action column grows with what it holds, and no further.
        frmREPORT->SelectedRow = 2;
        // Renaming gives the Action column its first text, which makes it wider than its header
        // alone would.
        frmREPORT->Rename->trigger();
        const int action = grid->columnWidth(3);
        QVERIFY(grid->fontMetrics().horizontalAdvance(ReportCell(2, 3)) < action);
        // The column must fit its text and not fall back to something like the 380 it had before
        // the window was shown plus more; 400 is the upper bound.
        QVERIFY(action < 400);
        frmREPORT->resize(900, 600);
        QCoreApplication::processEvents();
        // A wider window does not stretch the Action column; the added width goes elsewhere.
        QCOMPARE(grid->columnWidth(3), action);
        // Scrolled to the far end, the rows are still in sight.
        grid->setFocus();
        // Ctrl+End makes the last cell current and scrolls the grid as far right as it goes.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // At that end either the Path or the Status cell of row 2 must still be partly visible, so
        // the user can tell which row the action belongs to.
        QVERIFY(grid->visualRect(grid->model()->index(1, 1)).intersects(grid->viewport()->rect())
            || grid->visualRect(grid->model()->index(1, 2)).intersects(grid->viewport()->rect()));
        if (german)
            SetBuiltInTexts();
    }

    void sortingByAColumnKeepsEachRowsFile()
    {
        // List order puts these in an order the file system chooses; each sort must give the same order.
        const struct
        {
            // Name is relative to the scanned folder, and Percent is the share of skin: times 100
            // it is the count of pixels out of 10000.
            const char* Name;
            int Percent;
        } pictures[] = { { "b/x.bmp", 20 }, { "a/z.bmp", 75 }, { "a/b/w.bmp", 50 }, { "a/b/v.bmp", 16 } };
        for (const auto& picture : pictures) {
            QVERIFY(QDir(m_folder).mkpath(QFileInfo(path(QLatin1String(picture.Name))).path()));
            QVERIFY(WriteSkinBitmap(path(QLatin1String(picture.Name)), picture.Percent * 100));
        }
        // No names are passed, because the pictures already lie in the folder.
        fillReport({});
        QCOMPARE(ScanCounters.Rows, 4);
        // Taken before any sorting; the end of the test compares it with the rows again.
        const QStringList listOrder { ReportCell(1, 1), ReportCell(2, 1), ReportCell(3, 1), ReportCell(4, 1) };
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QHeaderView* header = frmREPORT->REPORT->horizontalHeader();
        // Reads the rows from top to bottom as the user sees them. Only the last folder and the
        // file name are kept, so a/b/w.bmp becomes b/w.bmp.
        const auto shownNames = [] {
            QStringList names;
            for (int place = 1; place <= 4; ++place)
                names << ReportCell(frmREPORT->RowAtPlace(place), 1).section(QLatin1Char('/'), -2);
            return names;
        };
        // A real click at half the header's height, 5 pixels into the column, measured from where
        // the column now lies on the screen.
        const auto clickHeader = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        // By rising percentage: 16 for v, 20 for x, 50 for w and 75 for z. The numbers decide, not
        // the status text around them.
        const QStringList byPercent { "b/v.bmp", "b/x.bmp", "b/w.bmp", "a/z.bmp" };
        // By folder first and then by name: a, a/b, b. Plain string order would put a/b/v.bmp
        // before a/z.bmp; here the files of a folder come before those of its subfolders.
        const QStringList byFolder { "a/z.bmp", "b/v.bmp", "b/w.bmp", "b/x.bmp" };
        // Two clicks on the same header cover both directions. Which one comes first is read from
        // the indicator and not assumed.
        for (int click = 0; click < 2; ++click) {
            clickHeader(2);
            QCOMPARE(header->sortIndicatorSection(), 2);
            QStringList expected = byPercent;
            if (header->sortIndicatorOrder() == Qt::DescendingOrder)
                std::reverse(expected.begin(), expected.end());
            QCOMPARE(shownNames(), expected);
        }
        clickHeader(1);
        QStringList expected = byFolder;
        if (header->sortIndicatorOrder() == Qt::DescendingOrder)
            std::reverse(expected.begin(), expected.end());
        QCOMPARE(shownNames(), expected);
        // The row under the mouse is the one acted on; the log and report order stay the list's.
        const int first = frmREPORT->RowAtPlace(1);
        QTableWidget* grid = frmREPORT->REPORT;
        // Half a row height down in the viewport is the top row on the screen, whichever report
        // row that is.
        doubleClick(grid->viewport(), QPoint(grid->columnViewportPosition(1) + 20, grid->rowHeight(0) / 2));
        QCOMPARE(frmREPORT->SelectedRow, first);
        frmREPORT->pmACTION_ON_OBJECT->hide();
        frmREPORT->Rename->trigger();
        QCOMPARE(ReportCell(first, 3), QStringLiteral("Renamed."));
        // ReportCell goes by the report's own numbering, so sorting the screen leaves its answers
        // in the first order.
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(ReportCell(row, 1), listOrder[row - 1]);
        // Clearing the history forgets the order; a new scan lists in list order again.
        ClearHistory();
        // A section of -1 means that the header sorts by no column.
        QCOMPARE(header->sortIndicatorSection(), -1);
    }

    void longToolTipsAreWrappedToTheScreen()
    {
        // The runs of 60 and 300 equal letters offer no place to break, so the wrapping has to cut
        // inside a name as well.
        const QString path = QStringLiteral("/home/parent/Pictures/") + QString(60, QLatin1Char('x'))
            + QStringLiteral("/a very long folder name indeed/") + QString(300, QLatin1Char('y')) + QStringLiteral(".jpg");
        const QFontMetrics metrics(QToolTip::font());
        // The narrow width forces many breaks, the wide one few; the limit has to hold for every
        // line in both.
        for (const int width : { 300, 1300 }) {
            const QString wrapped = WrapToWidth(path, metrics, width);
            for (const QString& line : wrapped.split(QLatin1Char('\n')))
                QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
            // With the line breaks taken out, the path must be back unchanged: no letter is lost,
            // added or replaced by a hyphen.
            QCOMPARE(QString(wrapped).remove(QLatin1Char('\n')), path);
        }
        // A short one stays one line.
        QCOMPARE(WrapToWidth(QStringLiteral("/a/b.jpg"), metrics, 300), QStringLiteral("/a/b.jpg"));
    }

    void openTheContainingFolder()
    {
        QVERIFY(QDir(m_folder).mkpath(QStringLiteral("sub")));
        const QStringList paths = fillReport({ QStringLiteral("sub/a.bmp") });
        frmREPORT->show();
        frmREPORT->SelectedRow = 1;
        // The file manager is asked to show the picture itself, selected.
        frmREPORT->OpenFolder1->trigger();
        // The fake records each request to the desktop and opens nothing. The counts in this test
        // go on rising: 1 here, 2 for the attempt that fails, 3 for the folder alone.
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 1 });
        QVERIFY(PlatFakeShellCalls().back().ShowFile);
        QCOMPARE(PlatFakeShellCalls().back().Target, paths[0]);
        // Nothing could show it: the parent is told, with the folder's name.
        PlatFakeSetShowFileResult(PlatShowFileNothing);
        // The fake now answers that nothing could show the file, so the same menu item ends in a
        // message.
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(shownDialogs(PlatFakeDialog::Message).size(), size_t { 1 });
        // The text names the folder and not the picture, so the user can find the way there by
        // other means.
        QCOMPARE(shownDialogs(PlatFakeDialog::Message)[0].Text,
            QStringLiteral("Nothing on this computer can open folders. The folder is:\r\n") + m_folder
                + QStringLiteral("/sub"));
        // The fake works again and its dialogs are forgotten, so the next checks count messages
        // from zero.
        PlatFakeSetShowFileResult(PlatShowFileSelected);
        PlatFakeDialogsReset();
        // The folder is still there after the picture was deleted: it is opened.
        frmREPORT->Delete->trigger();
        frmREPORT->OpenFolder1->trigger();
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 3 });
        // With the picture gone there is nothing to select, so the request is for the folder
        // itself.
        QVERIFY(!PlatFakeShellCalls().back().ShowFile);
        QCOMPARE(PlatFakeShellCalls().back().Target, m_folder + QStringLiteral("/sub"));
        QVERIFY(!PlatFakeShellCalls().back().StartProgram);
        QVERIFY(shownDialogs(PlatFakeDialog::Message).empty());
        // A folder that is gone is told, not opened.
        QVERIFY(QDir(m_folder + QStringLiteral("/sub")).removeRecursively());
        frmREPORT->OpenFolder1->trigger();
        // Still 3: a folder that does not exist is noticed before the desktop is asked.
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 3 });
        const std::vector<PlatFakeDialog> warnings = shownDialogs(PlatFakeDialog::Message);
        QCOMPARE(warnings.size(), size_t { 1 });
        QCOMPARE(warnings[0].Text, QStringLiteral("File not found.\r\n") + m_folder + QStringLiteral("/sub\"."));
        // An empty row opens nothing.
        ClearHistory();
        frmREPORT->SelectedRow = 1;
        frmREPORT->OpenFolder1->trigger();
        // The row is blank after clearing, so the action ends without a request although
        // SelectedRow is 1.
        QCOMPARE(PlatFakeShellCalls().size(), size_t { 3 });
    }

    void oneRowActions()
    {
        const QStringList paths = fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        frmREPORT->show();
        frmREPORT->SelectedRow = 1;
        // The first renaming turns a.bmp into a.bm_. The second looks for a.bmp again, does not
        // find it and replaces the text in the Action cell.
        frmREPORT->Rename->trigger();
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Renamed."));
        frmREPORT->Rename->trigger();
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Unable to rename."));
        // The Path cell keeps the name from the scan, so later actions on this row still look for
        // the old file.
        QCOMPARE(ReportCell(1, 1), paths[0]);
        // Only the last letter changes: chopped(1) takes off the final p and an underscore takes
        // its place.
        QVERIFY(QFile::exists(paths[0].chopped(1) + QLatin1Char('_')));
        // Only the renaming that worked is counted, not the failed second try.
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
        // The picture stays open in the view while its file is deleted by the next step.
        QCOMPARE(frmVISUALIZATION->ShownPath(), paths[1]);
        frmREPORT->Delete->trigger();
        QCOMPARE(ReportCell(2, 3), QStringLiteral("Deleted."));
        QVERIFY(!QFile::exists(paths[1]));
        frmREPORT->Delete->trigger();
        // The second try finds no file, so the text changes but the counter stays at 1.
        QCOMPARE(ReportCell(2, 3), QStringLiteral("Unable to delete."));
        QCOMPARE(ScanCounters.Deleted, 1);
        // The actions on row 2 leave the text of row 1 alone.
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Unable to rename."));

        frmREPORT->Noaction->trigger();
        // "No action" changes nothing on the disk: b.bmp was deleted above, and a.bmp is left
        // under its new name.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList { QStringLiteral("a.bm_") });
    }

    void allRowsActions_data()
    {
        // Chooses between the two menu items; together with the answer this gives four cases.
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
        // Written after the scan, so it is not in the report. Its name looks like that of a
        // renamed picture, and neither action may touch it.
        QVERIFY(WriteTextFile(path(QStringLiteral("other.bm_"))));
        // The first row's file is already gone.
        QVERIFY(QFile::remove(paths[0]));
        // Has to be set before the action, because the fake gives this answer at the moment the
        // question is asked.
        PlatFakeSetNextAnswer(answer);

        (deleteAll ? frmREPORT->Deleteall1 : frmREPORT->Renameall1)->trigger();

        const std::vector<PlatFakeDialog> questions = shownDialogs(PlatFakeDialog::YesNo);
        // One question covers the whole list, however many rows it has.
        QCOMPARE(questions.size(), size_t { 1 });
        QCOMPARE(questions[0].Caption, QStringLiteral("Kelda"));
        QCOMPARE(questions[0].Text,
            deleteAll ? QStringLiteral("Delete all files in list? ") : QStringLiteral("Rename all files in list? "));
        const bool yes = answer == PlatAnswerYes;
        const QString done = deleteAll ? QStringLiteral("Deleted.") : QStringLiteral("Renamed.");
        const QString failed = deleteAll ? QStringLiteral("Unable to delete.") : QStringLiteral("Unable to rename.");
        // The first row's file is missing, so its action fails and says so, while the rows after
        // it are still worked through.
        QCOMPARE(ReportCell(1, 3), yes ? failed : QString());
        QCOMPARE(ReportCell(2, 3), yes ? done : QString());
        QCOMPARE(ReportCell(3, 3), yes ? done : QString());
        // Two of the three rows succeed, so the counter is 2 and not 3, and the counter of the
        // other action stays at 0.
        QCOMPARE(ScanCounters.Deleted, yes && deleteAll ? 2 : 0);
        QCOMPARE(ScanCounters.Renamed, yes && !deleteAll ? 2 : 0);
        // The unrelated file is expected in all cases. After a "No" the two pictures are there
        // unchanged, after renaming they end in an underscore, and after deleting they are gone.
        QStringList expectedFiles { QStringLiteral("other.bm_") };
        if (!yes)
            expectedFiles << paths[1].section(QLatin1Char('/'), -1) << paths[2].section(QLatin1Char('/'), -1);
        else if (!deleteAll)
            expectedFiles << paths[1].section(QLatin1Char('/'), -1).chopped(1) + QLatin1Char('_')
                          << paths[2].section(QLatin1Char('/'), -1).chopped(1) + QLatin1Char('_');
        // Rows may be in another order than the names, so both lists are compared sorted.
        expectedFiles.sort();
        QCOMPARE(QDir(m_folder).entryList(QDir::Files, QDir::Name), expectedFiles);
        // The content is checked as well, so a renamed picture cannot have taken the place of the
        // file.
        QCOMPARE(ReadWholeFile(path(QStringLiteral("other.bm_"))), QByteArray("x"));
    }

    void actionsOnTheSelectedRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::newRow("Delete item, Yes") << QStringLiteral("Delete") << int { PlatAnswerYes };
        QTest::newRow("Delete item, No") << QStringLiteral("Delete") << int { PlatAnswerNo };
        QTest::newRow("Rename item, Yes") << QStringLiteral("Rename") << int { PlatAnswerYes };
        // The Delete key must ask and act just as the menu's item does, without a menu being
        // opened.
        QTest::newRow("Delete key, Yes") << QStringLiteral("Delete key") << int { PlatAnswerYes };
    }

    void actionsOnTheSelectedRows()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        const QStringList paths = fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp"),
            QStringLiteral("c.bmp"), QStringLiteral("d.bmp"), QStringLiteral("e.bmp") });
        QCOMPARE(paths.size(), 5);
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        grid->setFocus();
        // Rows 2 to 4 by Shift, then row 3 taken out again by Ctrl, from the keyboard: 2 and 4 stay.
        grid->setCurrentCell(1, 0);
        // Two steps down with Shift stretch the selection from row 2 to row 4 and leave row 4
        // current.
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(frmREPORT->SelectedReportRows(), (std::vector<int> { 2, 3, 4 }));
        // With Ctrl the current row moves to 3 while the selection stays; Ctrl+Space then takes
        // row 3 out of it.
        QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(frmREPORT->SelectedReportRows(), (std::vector<int> { 2, 4 }));
        PlatFakeSetNextAnswer(answer);
        // Both the menu's item and the Delete key delete; only "Rename" does not.
        const bool deleting = how != QLatin1String("Rename");
        if (how == QLatin1String("Delete key")) {
            QTest::keyClick(grid, Qt::Key_Delete);
        } else {
            // The menu key opens the menu for the current row, which is 3 although that row is no
            // longer selected. The row is then set to 4, one of the selected, before the action is
            // triggered.
            QTest::keyClick(grid, Qt::Key_Menu);
            QVERIFY(frmREPORT->pmACTION_ON_OBJECT->isVisible());
            QCOMPARE(frmREPORT->SelectedRow, 3);
            // The menu's row is not one of the selected: only the selected are acted on when it is.
            frmREPORT->SelectedRow = 4;
            frmREPORT->pmACTION_ON_OBJECT->hide();
            (deleting ? frmREPORT->Delete : frmREPORT->Rename)->trigger();
        }
        const std::vector<PlatFakeDialog> questions = shownDialogs(PlatFakeDialog::YesNo);
        QCOMPARE(questions.size(), size_t { 1 });
        // The number in the question is that of the selected rows, 2, and not of the rows in the
        // report.
        QCOMPARE(questions[0].Text,
            deleting ? QStringLiteral("Delete the 2 selected files?") : QStringLiteral("Rename the 2 selected files?"));
        const bool yes = answer == PlatAnswerYes;
        const QString done = deleting ? QStringLiteral("Deleted.") : QStringLiteral("Renamed.");
        // Rows 1, 3 and 5 must keep an empty Action cell even after a "Yes", and all five after a
        // "No".
        for (int row = 1; row <= 5; ++row)
            QCOMPARE(ReportCell(row, 3), yes && (row == 2 || row == 4) ? done : QString());
        QCOMPARE(deleting ? ScanCounters.Deleted : ScanCounters.Renamed, yes ? 2 : 0);
        QCOMPARE(QFile::exists(paths[1]), !yes);
        QCOMPARE(QFile::exists(paths[3]), !yes);
        // Row 3 lies between the two chosen ones, so this shows that the selection is not treated
        // as an unbroken range.
        QVERIFY(QFile::exists(paths[2]));

        // One row, chosen alone, is acted on at once, without a question, as it always was.
        PlatFakeDialogsReset();
        // Grid row 4 is report row 5. Making it current without a modifier drops the earlier
        // selection.
        grid->setCurrentCell(4, 0);
        QCOMPARE(frmREPORT->SelectedReportRows(), (std::vector<int> { 5 }));
        frmREPORT->SelectedRow = 5;
        frmREPORT->Delete->trigger();
        QVERIFY(shownDialogs(PlatFakeDialog::YesNo).empty());
        QCOMPARE(ReportCell(5, 3), QStringLiteral("Deleted."));
        // Ctrl+A takes every row; the question names them all.
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        // Rows whose files were deleted above still count as selected, so the number is 5 whatever
        // has become of the files.
        QCOMPARE(frmREPORT->SelectedReportRows().size(), size_t { 5 });
        PlatFakeSetNextAnswer(PlatAnswerNo);
        // The answer is set to "No", so this asks the question and leaves the files alone.
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(shownDialogs(PlatFakeDialog::YesNo).back().Text, QStringLiteral("Delete the 5 selected files?"));
    }

    void germanQuestionForTheSelectedRows()
    {
        LoadLanguageFileNamed(QFile::encodeName(QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld")).toStdString());
        // The text carries a placeholder for the number; with 3 put in, the whole sentence is
        // compared, umlauts included, which also tests how the file's letters are decoded.
        QCOMPARE(Txt("DlgDeleteSelectedObjects").arg(3), QStringLiteral("Die 3 ausgewählten Dateien löschen?"));
        QCOMPARE(Txt("DlgRenameSelectedObjects").arg(3), QStringLiteral("Die 3 ausgewählten Dateien umbenennen?"));
        SetBuiltInTexts();
    }

    void steppingThroughThePicturesInTheView()
    {
        // A large picture between small ones: each is centred, wholly on the screen, title bar included.
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("a.bmp")), 5000));
        // 3000000 skin pixels out of 3000 by 2000 make 50 %, so the picture is reported; d.bmp has
        // 2000 out of 3600, about 55 %. The size is meant to go beyond what many screens can show.
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("b.bmp")), 3000 * 1000, 3000, 2000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("c.bmp")), 5000));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("d.bmp")), 2000, 60, 60));
        fillReport({});
        // The test speaks of rows by number and not by name, since the order of the pictures comes
        // from the scan.
        QCOMPARE(ScanCounters.Rows, 4);
        // The third row's file is gone: stepping passes it by.
        QVERIFY(QFile::remove(ReportCell(3, 1)));
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QTableWidget* grid = frmREPORT->REPORT;
        // Gives the grid a current row to start from; the view moves it along with each step.
        grid->setCurrentCell(0, 0);
        frmREPORT->SelectedRow = 1;
        frmREPORT->Picture1->trigger();
        TfrmVISUALIZATION* view = frmVISUALIZATION;
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // Checks the state after a step: the path is there at once, the picture once reading has
        // ended. The grid's current row must have followed, counted from 0.
        const auto checkShown = [&](int row) {
            QCOMPARE(view->ShownPath(), ReportCell(row, 1));
            QTRY_VERIFY(!view->Reading());
            QVERIFY(view->isVisible());
            QCOMPARE(grid->currentRow(), row - 1);
            const QRect free = view->screen()->availableGeometry();
            // The frame geometry includes the title bar, and the available area leaves out panels
            // and docks.
            QVERIFY(free.contains(view->frameGeometry()));
            // Halving odd sizes may move the centre by a pixel in each direction, hence the 2.
            QVERIFY((view->frameGeometry().center() - free.center()).manhattanLength() <= 2);
        };
        // Events still waiting after the key are handled here, so the next check sees the finished
        // step.
        const auto press = [view](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(view, key, modifiers);
            QCoreApplication::processEvents();
        };
        checkShown(1);
        press(Qt::Key_Right);
        checkShown(2);
        // A plain step also moves the selection: only the row now shown is selected.
        QCOMPARE(frmREPORT->SelectedReportRows(), std::vector<int> { 2 });
        press(Qt::Key_Right);
        // Row 3 has lost its file, so one press goes from 2 to 4.
        checkShown(4);
        // At the end it stays where it is.
        press(Qt::Key_Right);
        checkShown(4);
        press(Qt::Key_Left);
        checkShown(2);
        // Space steps forward as the right arrow does; from row 2 it passes over row 3 again.
        press(Qt::Key_Space);
        checkShown(4);
        press(Qt::Key_Left);
        // Ctrl steps without touching the selection; Ctrl+Space adds the shown row to it.
        press(Qt::Key_Left, Qt::ControlModifier);
        checkShown(1);
        // The view now shows row 1, but the selection is still row 2, which is what Ctrl is for.
        QCOMPARE(frmREPORT->SelectedReportRows(), std::vector<int> { 2 });
        press(Qt::Key_Space, Qt::ControlModifier);
        // The rows come back in rising order, not in the order in which they were added.
        QCOMPARE(frmREPORT->SelectedReportRows(), (std::vector<int> { 1, 2 }));
        // The row menu's actions now take the two rows.
        QCOMPARE(frmREPORT->ActionRows(), (std::vector<int> { 1, 2 }));
        // Esc closes the view in one press, even with several rows selected.
        press(Qt::Key_Escape);
        QVERIFY(!view->isVisible());
    }

    void harmlessMarksFollowTheContent_data()
    {
        QTest::addColumn<bool>("showHarmless");
        QTest::newRow("passed over") << false;
        QTest::newRow("shown with /HARMLESS-") << true;
    }

    void harmlessMarksFollowTheContent()
    {
        QFETCH(bool, showHarmless);
        // One picture at first; the copies come later, so the mark is made before they exist.
        fillReport({ QStringLiteral("beach.bmp") });
        frmREPORT->SelectedRow = 1;
        frmREPORT->Harmless1->trigger();
        QCOMPARE(ReportCell(1, 3), QStringLiteral("Marked harmless."));
        // init() has pointed XDG_DATA_HOME to this folder, so the marks of the person running the
        // test are left alone.
        const QString marks = m_folder + QStringLiteral("-data/kelda/harmless.txt");
        QVERIFY(ReadWholeFile(marks).contains(QFile::encodeName(path(QStringLiteral("beach.bmp")))));
        // A copy under another name and folder is the same picture; an edited copy is not.
        QVERIFY(QDir(m_folder).mkpath(QStringLiteral("moved")));
        QVERIFY(QFile::copy(path(QStringLiteral("beach.bmp")), path(QStringLiteral("moved/copy of beach.bmp"))));
        // One skin pixel more than the 5000 of the marked picture is enough to make it a different
        // one.
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("beach edited.bmp")), 5001));
        ClearHistory();
        // Clearing the history leaves the log lines standing, so they are dropped here to count
        // those of the next scan.
        LogLines.clear();
        Settings.PassOverHarmless = !showHarmless;
        StartScan();
        Settings.PassOverHarmless = true;
        // Passed-over pictures are still checked: the count is 3 in both cases.
        QCOMPARE(ScanCounters.Checked, 3);
        // Marked picture and exact copy are passed over, which leaves only the edited one; with
        // the marks switched off all three count.
        QCOMPARE(ScanCounters.Suspicious, showHarmless ? 3 : 1);
        QCOMPARE(ScanCounters.Rows, showHarmless ? 3 : 1);
        if (!showHarmless)
            QCOMPARE(ReportCell(1, 1), path(QStringLiteral("beach edited.bmp")));
        QCOMPARE(frmREPORT->lblHARMLESS->isHidden(), showHarmless);
        // The copy counts as well, so the line speaks of 2 pictures although only one mark was
        // made.
        if (!showHarmless)
            QVERIFY(frmREPORT->lblHARMLESS->text().startsWith(QStringLiteral("2 suspicious pictures marked harmless")));
        // The log names only the rows.
        QCOMPARE(LogLines.size(), size_t(showHarmless ? 5 : 3));
        // The settings window lists the mark and takes it back.
        frmSETTINGS->show();
        // One mark for one content, listed under the path it was made with, even though two files
        // match it.
        QCOMPARE(frmSETTINGS->lbHARMLESS->count(), 1);
        QCOMPARE(frmSETTINGS->lbHARMLESS->item(0)->text(), path(QStringLiteral("beach.bmp")));
        frmSETTINGS->lbHARMLESS->item(0)->setSelected(true);
        frmSETTINGS->btnREMOVE_HARMLESS->click();
        QCOMPARE(frmSETTINGS->lbHARMLESS->count(), 0);
        frmSETTINGS->hide();
        ClearHistory();
        StartScan();
        // With the mark gone, all three pictures are listed again and the line about harmless ones
        // disappears.
        QCOMPARE(ScanCounters.Rows, 3);
        QVERIFY(frmREPORT->lblHARMLESS->isHidden());
    }

    void previewPaneFollowsTheCurrentRowAndIsRemembered()
    {
        // 2000 * 250 skin pixels are half of a 2000 by 500 picture; small.bmp has 2000 of 2500,
        // which is 80 %. Both are reported, one far wider than the pane and one smaller.
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("wide.bmp")), 2000 * 250, 2000, 500));
        QVERIFY(WriteSkinBitmap(path(QStringLiteral("small.bmp")), 2000, 50, 50));
        fillReport({});
        QCOMPARE(ScanCounters.Rows, 2);
        // The pane's state is saved to keldaw32.ini in the program folder, so that folder is moved
        // to the test's own for a while.
        const std::string savedFolder = ProgramFolder;
        ProgramFolder = QFile::encodeName(m_folder + QLatin1Char('/')).toStdString();
        frmREPORT->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmREPORT));
        QVERIFY(!frmREPORT->PreviewShown());
        QTableWidget* grid = frmREPORT->REPORT;
        grid->setFocus();
        grid->setCurrentCell(0, 0);
        // The letter P in the grid turns the pane on.
        QTest::keyClick(grid, Qt::Key_P);
        QVERIFY(frmREPORT->PreviewShown());
        // Written as soon as the pane is switched, without the settings window.
        QVERIFY(ReadWholeFile(path(QStringLiteral("keldaw32.ini"))).contains("PreviewPane=Yes"));
        // The picture of @p row once it is read, scaled down to fit the pane, never up; empty on a timeout.
        const auto awaitRow = [&](int row) -> QSize {
            // The size without the screen's scaling factor, so that it can be compared with the
            // widget's size.
            const auto shown = [] { return frmREPORT->PreviewPicture().deviceIndependentSize().toSize(); };
            const auto fits = [&] {
                const QSize pane = frmREPORT->imgPREVIEW->size();
                return shown().width() <= pane.width() && shown().height() <= pane.height();
            };
            // The row, the picture and its fit are waited for together, because reading goes on in
            // the background and the pane may still change its size. An invalid QSize reports the
            // timeout to the caller.
            if (!QTest::qWaitFor([&] { return frmREPORT->PreviewRow() == row && !frmREPORT->PreviewPicture().isNull() && fits(); }))
                return {};
            return shown();
        };
        // Which picture is in row 1 depends on the order of the scan, so the checks below choose
        // by this flag.
        const bool wideFirst = ReportCell(1, 1).endsWith(QLatin1String("wide.bmp"));
        const QSize first = awaitRow(1);
        QTest::keyClick(grid, Qt::Key_Down);
        const QSize second = awaitRow(2);
        QVERIFY(first.isValid() && second.isValid());
        // The small picture keeps its 50 by 50 pixels in a larger pane.
        QCOMPARE(wideFirst ? second : first, QSize(50, 50));
        // The wide picture must keep its shape of four to one when scaled down. The 2 allows for
        // rounding: at 300 by 75 the check reads 300 > 298.
        QVERIFY((wideFirst ? first : second).width() > 4 * (wideFirst ? first : second).height() - 2);
        // A new window of a new run opens with the pane, until it is turned off again.
        auto* again = new TfrmREPORT(frmMAIN);
        // The second window reads the saved setting when it is built, as the window of a new run
        // would.
        QVERIFY(again->PreviewShown());
        again->SetPreviewShown(false);
        delete again;
        // Turning the pane off is saved too, as No, and the key stays in the file.
        QVERIFY(ReadWholeFile(path(QStringLiteral("keldaw32.ini"))).contains("PreviewPane=No"));
        ProgramFolder = savedFolder;
    }

    void escapeInTheGridRequestsAStop()
    {
        frmREPORT->show();
        frmREPORT->REPORT->setFocus();
        QTest::keyClick(frmREPORT->REPORT, Qt::Key_Escape);
        // Esc in the grid only sets the flag and leaves the window open.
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
        // Starts from a hidden main window, so its being visible at the end is the work of going
        // back.
        frmMAIN->hide();
        QVERIFY(frmREPORT->isVisible());
        // The main window is disabled while the report is up, and going back has to enable it
        // again.
        QVERIFY(!frmMAIN->isEnabled());

        if (closeBox)
            QVERIFY(frmREPORT->close());
        else
            QTest::mouseClick(frmREPORT->btnCLOSE, Qt::LeftButton);

        QVERIFY(!frmREPORT->isVisible());
        QVERIFY(frmMAIN->isEnabled());
        QVERIFY(frmMAIN->isVisible());
        // Only the close box asks a scan to stop; the Close button just leaves the window.
        QCOMPARE(StopRequested, closeBox);
        // The report survives being hidden: its rows are still there when it is opened again.
        QCOMPARE(ScanCounters.Rows, 1);
        QCOMPARE(ReportCell(1, 1), path(QStringLiteral("a.bmp")));
    }

    void currentObjectLabelKeepsUpWithFastEntries()
    {
        frmREPORT->show();
        QLabel* label = frmREPORT->lblCURRENTLY_SCANNED_OBJECT;
        // A fast scan names far more files than the screen can show. The label must take each text
        // at once, even while its painting is held back.
        for (int index = 0; index < 1000; ++index) {
            frmREPORT->ShowCurrentObject(QStringLiteral("/pictures/%1.bmp").arg(index));
            QCOMPARE(label->text(), QStringLiteral("/pictures/%1.bmp").arg(index));
        }
        // The last text is on the screen once the display frame is over.
        QTRY_VERIFY(label->updatesEnabled());
        // With true as the second argument the text is shown right away: updates are on again
        // immediately, with no wait.
        frmREPORT->ShowCurrentObject(QStringLiteral("2/57"), true);
        QVERIFY(label->updatesEnabled());
        QCOMPARE(label->text(), QStringLiteral("2/57"));
        // A long path never widens the window.
        const QSize size = frmREPORT->size();
        // 500 letters are wider than the window, so a label that asked for room for its text would
        // push the window wider.
        frmREPORT->ShowCurrentObject(QString(500, QLatin1Char('x')), true);
        QCoreApplication::processEvents();
        QCOMPARE(frmREPORT->size(), size);
        QVERIFY(label->geometry().right() < frmREPORT->bevCURRENTLY_SCANNED_OBJECT->width());
    }

    void clearHistoryButton()
    {
        fillReport({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") });
        // A copy from before the click, to show at the end that clearing the report leaves the log
        // alone.
        const std::vector<std::string> logLines = LogLines;
        QVERIFY(!logLines.empty());
        QTest::mouseClick(frmREPORT->btnCLEAR_HISTORY, Qt::LeftButton);
        QCOMPARE(ReportGridRows(), 2);
        QVERIFY(ReportCell(1, 0).isEmpty());
        QVERIFY(ReportCell(1, 1).isEmpty());
        // The first grid row becomes current again, though it is blank now.
        QCOMPARE(frmREPORT->REPORT->currentRow(), 0);
        QCOMPARE(ScanCounters.Rows, 0);
        QCOMPARE(ScanCounters.Checked, 0);
        QCOMPARE(ScanCounters.Suspicious, 0);
        QCOMPARE(LogLines, logLines);
    }
};

// Creates the QApplication that the windows need and runs the tests one after another in this one
// process, which is why the globals have to be put back between them.
QTEST_MAIN(TestReport)
#include "test_keldaw32report.moc"
