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
    QTRY_COMPARE(frmREPORT->size(), QSize(560, 644));
    auto* grid = frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"));
    QCOMPARE(grid->geometry(), QRect(0, 0, 550, 564));
    QCOMPARE(grid->columnWidth(3), 5000);
    QCOMPARE(frmREPORT->findChild<QPushButton*>(QStringLiteral("btnCLEAR_HISTORY"))->pos(), QPoint(375, 582));
    QCOMPARE(frmREPORT->findChild<QPushButton*>(QStringLiteral("btnCLOSE"))->pos(), QPoint(465, 582));

    frmREPORT->resize(100, 100);
    QTRY_COMPARE(frmREPORT->size(), QSize(400, 200));
    QCOMPARE(grid->geometry(), QRect(0, 0, 390, 120));
}

QTEST_MAIN(Test_fenraw32report)
#include "test_fenraw32report.moc"
