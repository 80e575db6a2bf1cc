#include "shared/platform/PlatShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool PlatShellOpen(const QString& fileOrUrl)
{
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
