#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32texts.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <thread>
#include <vector>

// Every way of ending the program must end it, whatever window is open: the
// real event loop runs until the exit, and the log is written exactly once.
// Where the platform plugin ends the process itself after a lost display, the
// log must be complete by the time its message has been handled.
class Test_fenraw32exit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();
};

void Test_fenraw32exit::init()
{
    CreateTestWindows();
    SetBuiltInTexts();
}

void Test_fenraw32exit::cleanup()
{
    DestroyBlockerWindows();
}

void Test_fenraw32exit::exitEndsTheProgram_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("open");
    for (const char* way : { "tray Exit",
             "main menu Exit",
             "SIGTERM",
             "SIGINT",
             "SIGHUP",
             "session manager's end",
             "X11 connection lost",
             "Wayland connection lost, found by the reading thread" }) {
        for (const char* open :
            { "nothing", "main window", "settings", "editor", "report list", "warning dialog", "URL add dialog" })
            QTest::addRow("%s, %s open", way, open) << QString::fromLatin1(way) << QString::fromLatin1(open);
    }
}

void Test_fenraw32exit::exitEndsTheProgram()
{
    QFETCH(QString, way);
    QFETCH(QString, open);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("fenraw32.log"));
    frmSETTINGS->findChild<QLineEdit*>(QStringLiteral("edLOG_FILE_NAME"))->setText(log);

    const auto action = [](const char* name) { return frmMAIN->findChild<QAction*>(QLatin1String(name)); };
    if (open == QLatin1String("warning dialog")) {
        BlockInRunningBrowser("Opera", { "opera" }, "http://listed.example/", true, false);
        QVERIFY(frmBLOCKED_URL_DLG->isVisible());
    } else if (open != QLatin1String("nothing")) {
        QMetaObject::invokeMethod(frmMAIN, "TrayIconClick");
        if (open == QLatin1String("settings"))
            action("pmAPP_SETTINGS")->trigger();
        else if (open == QLatin1String("report list"))
            action("pmREPORT")->trigger();
        else if (open != QLatin1String("main window")) {
            action("pmBLOCKED_URLs")->trigger();
            if (open == QLatin1String("URL add dialog"))
                QMetaObject::invokeMethod(frmBLACKLIST, "lblADD_URLClick");
        }
    }

    // Acts once the loop runs; the second act is what a user or a session
    // might well add (another click, another signal) and must change nothing.
    std::vector<std::thread> readers;
    // The log as it stood when the platform plugin's message had been handled.
    QByteArray logAtLastWords;
    const auto act = [way, &action, &readers, &logAtLastWords, log] {
        if (way == QLatin1String("tray Exit")) {
            // As the user does it: through the tray icon's own menu.
            QMenu* menu = frmMAIN->TrayMenu();
            menu->popup(QPoint(10, 10));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action("pmAPP_END")).center());
        } else if (way == QLatin1String("main menu Exit")) {
            action("mmAPP_END")->trigger();
        } else if (way.startsWith(QLatin1String("SIG"))) {
            ::raise(way == QLatin1String("SIGTERM") ? SIGTERM : way == QLatin1String("SIGINT") ? SIGINT : SIGHUP);
        } else if (way == QLatin1String("session manager's end")) {
            // What Qt does when the session manager tells the program to die.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        } else if (way.startsWith(QLatin1String("X11"))) {
            // The platform plugin's last words on the windows' thread; exit(1) follows there.
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            logAtLastWords = ReadWholeFile(log);
        } else if (readers.empty()) {
            readers.emplace_back([&logAtLastWords, log] {
                qWarning("The Wayland connection broke. Did the Wayland compositor die?");
                logAtLastWords = ReadWholeFile(log);
            });
        }
    };
    QTimer::singleShot(100, frmMAIN, act);
    QTimer::singleShot(150, frmMAIN, act);
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(99);
    });
    watchdog.start(5000);

    const int result = RunBlockerEventLoop();
    for (std::thread& reader : readers)
        reader.join();
    QVERIFY2(!timedOut, "the program did not end");
    QCOMPARE(result, 0);
    QCOMPARE(ReadWholeFile(log).count("Blocked URLs: "), qsizetype(1));
    if (way.contains(QLatin1String("connection lost")))
        QCOMPARE(logAtLastWords.count("Blocked URLs: "), qsizetype(1));
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
    QVERIFY(!frmMAIN->findChild<QSystemTrayIcon*>()->isVisible());
}

QTEST_MAIN(Test_fenraw32exit)
#include "test_fenraw32exit.moc"
