#pragma once

// Helpers shared by the blocker's window tests.

#include "fenraw32/fenraw32blacklist.h"
#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32iscreen.h"
#include "fenraw32/fenraw32main.h"
#include "fenraw32/fenraw32report.h"
#include "fenraw32/fenraw32settings.h"
#include "fenraw32/fenraw32startup.h"
#include "fenraw32/fenraw32urladd.h"
#include "fenraw32/fenraw32urlblockeddlg.h"
#include "shared/ShrdLibLog.h"
#include "shared/platform/fake/PlatDialogsFake.h"
#include "shared/platform/fake/PlatShellFake.h"
#include "shared/platform/fake/PlatProcessFake.h"
#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32texts.h"

#include <QFile>
#include <QString>
#include <QTableWidget>

#include <string>

/// Creates every window as the start-up does, over a fresh settings record and counters.
inline void CreateTestWindows()
{
    Settings = BlockerSettings {};
    ReportEntryCount = 0;
    BlockedCount = 0;
    CreateLogLines();
    LogLines.clear();
    PlatFakeDialogsReset();
    PlatFakeShellReset();
    frmAPP_INIT = new TfrmAPP_INIT;
    frmBLOCKED_URL_DLG = new TfrmBLOCKED_URL_DLG;
    frmMAIN = new TfrmMAIN;
    frmSETTINGS = new TfrmSETTINGS;
    frmREPORT = new TfrmREPORT;
    frmBLACKLIST = new TfrmBLACKLIST;
    frmURL_ADD = new TfrmURL_ADD;
}

/// What every start-up test starts from: fresh settings, no dialog or shell call yet, exactly
/// one running blocker (this one), an empty blacklist and the built-in texts.
inline void ResetStartUpState()
{
    Settings = BlockerSettings {};
    PlatFakeDialogsReset();
    PlatFakeShellReset();
    PlatProcessFakeReset();
    PlatProcessFakeAdd(4242, "/opt/fenra/fenraw32");
    ReplaceBlacklist({});
    SetBuiltInTexts();
}

/// The text of one record cell of the report grid (record 1 is the first under the header).
/// A detection in a browser that runs (a process of its first file name) and ends when told to.
inline void BlockInRunningBrowser(const std::string& displayName,
    const std::vector<std::string>& exeNames,
    const std::string& address,
    bool blacklistHit,
    bool keywordHit)
{
    static uint32_t nextId = 50000;
    PlatProcessFakeAdd(nextId++, "/usr/lib/browser/" + exeNames.front());
    BlockDetectedAccess(displayName, exeNames, address, blacklistHit, keywordHit);
}

inline QString ReportCell(int record, int column)
{
    auto* grid = frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"));
    const QTableWidgetItem* item = grid->item(record - 1, column);
    return item ? item->text() : QString();
}

/// Rows of the report grid including the header row, as the user sees them.
inline int ReportGridRows()
{
    return frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"))->rowCount() + 1;
}

inline QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
