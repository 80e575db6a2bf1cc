// PlatShellShowFile over a private session bus (CTest starts this under dbus-run-session): the
// file manager gets the file's address and shows it selected; without one, the folder is opened,
// and when nothing can open it the caller learns so.

#include "shared/platform/PlatShell.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

/// Stands in for a file manager: remembers what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList Shown;
    QString StartupId;
    int Calls = 0;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        ++Calls;
        Shown = uris;
        StartupId = startupId;
    }
};

class TestPlatShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheFileSelectedOrTellsThatNothingCould()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus: run under dbus-run-session");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("a folder/the picture #1.jpg"));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile picture(file);
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();

        FakeFileManager manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QCOMPARE(PlatShellShowFile(file), int { PlatShowFileSelected });
        QCOMPARE(manager.Calls, 1);
        QCOMPARE(manager.Shown, QStringList { QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) });
        QVERIFY(manager.Shown.front().contains(QLatin1String("%20folder/the%20picture%20%231.jpg")));
        QCOMPARE(manager.StartupId, QString());

        // No file manager, and nothing that opens folders either (no programs on the search path).
        QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()));
        QCOMPARE(PlatShellShowFile(file), int { PlatShowFileNothing });
        qputenv("PATH", path);
        QCOMPARE(manager.Calls, 1);
    }
};

QTEST_MAIN(TestPlatShell)
#include "test_PlatShell.moc"
