#include "keldaw32/keldaw32startup.h"

#include "keldaw32/keldaw32dirselect.h"
#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32visual.h"

bool StartScanner(const std::vector<std::string>&)
{
    frmMAIN = new TfrmMAIN;
    frmLOCALITY_SELECT = new TfrmLOCALITY_SELECT(frmMAIN);
    frmVISUALIZATION = new TfrmVISUALIZATION(frmMAIN);
    frmREPORT = new TfrmREPORT(frmMAIN);
    frmSETTINGS = new TfrmSETTINGS(frmMAIN);
    return true;
}

void DestroyScannerWindows()
{
    delete frmMAIN;
    frmMAIN = nullptr;
    frmLOCALITY_SELECT = nullptr;
    frmVISUALIZATION = nullptr;
    frmREPORT = nullptr;
    frmSETTINGS = nullptr;
}

bool EndRequested()
{
    return false;
}
