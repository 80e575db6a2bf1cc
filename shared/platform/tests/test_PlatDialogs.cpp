#include "shared/platform/PlatDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

// The message boxes of the windowed programs, as the desktop gets them.
class TestPlatDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A box that asks nothing blocks no window: while a modal box is open, the window
    // system's close box of every other window of the program does nothing.
    void aShownMessageBlocksNoWindow()
    {
        QWidget owner;
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));

        PlatShowMessage(PlatMessageInformation, QStringLiteral("Kelda"), QStringLiteral("About\r\nversion"));

        const QList<QMessageBox*> boxes = owner.findChildren<QMessageBox*>();
        QCOMPARE(boxes.size(), 1);
        QPointer<QMessageBox> box(boxes.front());
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("About\nversion"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Kelda"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(QGuiApplication::modalWindow(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // OK closes it and frees it.
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(box.isNull());

        // Its owner going away takes a box still open with it.
        auto* other = new QWidget;
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other));
        PlatShowMessage(PlatMessageWarning, QStringLiteral("Kelda"), QStringLiteral("second"));
        QPointer<QMessageBox> second(other->findChild<QMessageBox*>());
        QVERIFY(!second.isNull());
        QCOMPARE(second->icon(), QMessageBox::Warning);
        delete other;
        QVERIFY(second.isNull());
    }

    // The box that waits for its answer does block the others, which is why it is not used there.
    void aMessageBoxWaitsAndBlocks()
    {
        QWidget owner;
        owner.show();
        owner.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&owner));
        bool blocked = false;
        QTimer::singleShot(0, [&blocked] {
            blocked = QGuiApplication::modalWindow() != nullptr;
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QCOMPARE(PlatMessageBox(PlatMessageInformation, QStringLiteral("Kelda"), QStringLiteral("modal")), int(PlatAnswerOk));
        QVERIFY(blocked);
    }
};

QTEST_MAIN(TestPlatDialogs)
#include "test_PlatDialogs.moc"
