#pragma once

// The picture scanner's windows, made as its start-up makes them, for tests that choose their
// own platform services (keldaw32testsupport.h with the fakes, or the real message boxes).

#include "keldaw32/keldaw32dirselect.h"
#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32visual.h"

/// Creates every window in the start-up's order, with the same owner.
inline void CreateWindowsInStartupOrder()
{
    frmMAIN = new TfrmMAIN;
    frmLOCALITY_SELECT = new TfrmLOCALITY_SELECT(frmMAIN);
    frmVISUALIZATION = new TfrmVISUALIZATION(frmMAIN);
    frmREPORT = new TfrmREPORT(frmMAIN);
    frmSETTINGS = new TfrmSETTINGS(frmMAIN);
}
