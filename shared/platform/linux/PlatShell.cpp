/*
 * Opens files, addresses and folders through the desktop and starts detached programs. To show a
 * file, it first asks the file manager over the session bus to select it, and falls back to
 * opening the containing folder when the file is missing or that request fails.
 */
#include "shared/platform/PlatShell.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool PlatShellOpen(const QString& fileOrUrl)
{
    // An absolute path is turned into a file URL before any parsing, so a '%' or '#' in a file
    // name stays part of the name.
    const QUrl url
        = QFileInfo(fileOrUrl).isAbsolute() ? QUrl::fromLocalFile(fileOrUrl) : QUrl(fileOrUrl, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

bool PlatShellStartProgram(const QString& program, const QString& workingFolder)
{
    return QProcess::startDetached(program, {}, workingFolder);
}

namespace {

constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
// A file manager that takes longer than this to answer is given up for the folder itself.
constexpr int kFileManagerTimeoutMs = 3000;

bool askFileManager(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QLatin1String(kFileManagerService);
    // Running, or started by the bus on demand.
    const bool running = bus.interface()->isServiceRegistered(service).value();
    if (!running && !bus.interface()->activatableServiceNames().value().contains(service))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    // Blocks the calling thread until the answer or the time-out. An error or a time-out is not a
    // ReplyMessage, so both count as failure.
    const QDBusMessage answer = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

} // namespace

int PlatShellShowFile(const QString& path)
{
    if (QFileInfo(path).exists() && askFileManager(path))
        return PlatShowFileSelected;
    // For a missing /a/b.txt this opens /a.
    return PlatShellOpen(QFileInfo(path).absolutePath()) ? PlatShowFileFolderOpened : PlatShowFileNothing;
}
