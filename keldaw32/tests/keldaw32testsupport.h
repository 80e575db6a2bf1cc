#pragma once

// Helpers shared by the picture scanner's window tests.

#include "keldaw32/tests/keldaw32windows.h"
#include "keldaw32/keldaw32dirselect.h"
#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32startup.h"
#include "keldaw32/keldaw32texts.h"
#include "keldaw32/keldaw32visual.h"
#include "shared/ShrdLibLog.h"
#include "shared/ShrdLibWINFileHandling.h"
#include "shared/platform/fake/PlatBootFake.h"
#include "shared/platform/fake/PlatDialogsFake.h"
#include "shared/platform/fake/PlatShellFake.h"

#include <QFile>
#include <QString>
#include <QTableWidget>

#include <string>

/// Creates every window as the start-up does (same order, same owner), over fresh records and counters.
inline void CreateTestWindows()
{
    Settings = ScannerDefaults(ScannerProgram::Windowed);
    ScanCounters = ScanCountersRecord {};
    StopRequested = false;
    PreviousLocality.clear();
    CreateLogLines();
    LogLines.clear();
    PlatFakeDialogsReset();
    PlatFakeShellReset();
    PlatFakeSetSafeModeBoot(false);
    SetEndRequested(false);
    SetBuiltInTexts();
    CreateWindowsInStartupOrder();
}

/// Deletes the windows CreateTestWindows made.
inline void DestroyTestWindows()
{
    DestroyScannerWindows();
}

/// The text of one cell of report row @p row (row 1 is the first under the header).
inline QString ReportCell(int row, int column)
{
    const QTableWidgetItem* item = frmREPORT->REPORT->item(row - 1, column);
    return item ? item->text() : QString();
}

/// Rows of the report grid including the header row, as the user sees them.
inline int ReportGridRows()
{
    return frmREPORT->REPORT->rowCount() + 1;
}

inline QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
