/*
 * Checks the report window: the grid's headers, the layout after a resize and the side on which
 * the header titles stand. Qt Test runs init before and cleanup after each test slot, so every
 * slot gets freshly built windows with the built-in texts, reached through the shared frmREPORT
 * pointer. Grid and buttons are looked up by object name, so renaming one of them shows up here at
 * run time, not at compile time.
 */
#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32texts.h"

#include <QHeaderView>
#include <QPushButton>
#include <QtTest>

class Test_fenraw32report : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startsWithHeadersAndOneEmptyRow();
    void laysOutOnResize();
    void headersStayInSight();
};

void Test_fenraw32report::init()
{
    CreateTestWindows();
    SetBuiltInTexts();
}

void Test_fenraw32report::cleanup()
{
    DestroyBlockerWindows();
}

void Test_fenraw32report::startsWithHeadersAndOneEmptyRow()
{
    auto* grid = frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"));
    QCOMPARE(ReportGridRows(), 2);
    QStringList headers;
    for (int column = 0; column < grid->columnCount(); ++column)
        headers << grid->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList { "Application", "URL", "Action", "Detection technique" }));
    QCOMPARE(frmREPORT->windowTitle(), QStringLiteral("FENRA report list"));
    QCOMPARE(grid->columnWidth(0), 101);
    QCOMPARE(grid->columnWidth(1), 144);
    QCOMPARE(grid->columnWidth(2), 158);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
}

void Test_fenraw32report::laysOutOnResize()
{
    frmREPORT->show();
    frmREPORT->resize(560, 644);
    // The window system may deliver a resize late, so the size is polled, not compared once.
    QTRY_COMPARE(frmREPORT->size(), QSize(560, 644));
    auto* grid = frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"));
    // The grid leaves 10 pixels free at the right and 80 below: 560 - 10 = 550 and 644 - 80 = 564.
    QCOMPARE(grid->geometry(), QRect(0, 0, 550, 564));
    QCOMPARE(grid->columnWidth(3), 5000);
    // The buttons are as wide as their texts need; "Close" ends where the window's 85-pixel layout puts it.
    const QRect clear = frmREPORT->findChild<QPushButton*>(QStringLiteral("btnCLEAR_HISTORY"))->geometry();
    const QRect close = frmREPORT->findChild<QPushButton*>(QStringLiteral("btnCLOSE"))->geometry();
    // QRect counts its right edge as left + width - 1, hence 84 for a width of 85.
    QCOMPARE(close.topRight(), QPoint(465 + 84, 582));
    QCOMPARE(clear.top(), 582);
    QVERIFY(clear.right() < close.left());

    frmREPORT->resize(100, 100);
    // The window stops shrinking at 400 by 200, and the same margins then give 390 by 120.
    QTRY_COMPARE(frmREPORT->size(), QSize(400, 200));
    QCOMPARE(grid->geometry(), QRect(0, 0, 390, 120));
}

void Test_fenraw32report::headersStayInSight()
{
    // The last column is 5000 pixels wide: a centred title would sit far out of sight.
    auto* grid = frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"));
    frmREPORT->show();
    frmREPORT->resize(560, 644);
    QTRY_COMPARE(grid->columnWidth(3), 5000);
    for (const bool german : { false, true }) {
        if (german)
            LoadLanguageFileNamed(TEST_DATA_DIR "/../../deutsch.fnd");
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* header = grid->horizontalHeaderItem(column);
            // An item without an alignment of its own is drawn with the header view's default, so
            // that is read instead.
            const int alignment = header->data(Qt::TextAlignmentRole).isValid()
                ? header->textAlignment()
                : int(grid->horizontalHeader()->defaultAlignment());
            QVERIFY(alignment & Qt::AlignLeft);
        }
    }
    // Proves that the second round really ran with German headers.
    QCOMPARE(grid->horizontalHeaderItem(3)->text(), QStringLiteral("Erkennungsverfahren"));
}

QTEST_MAIN(Test_fenraw32report)
#include "test_fenraw32report.moc"
