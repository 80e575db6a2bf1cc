#include "keldaw32/keldaw32scan.h"

ScanCountersRecord ScanCounters;

bool ScanRunning()
{
    return false;
}

void StartScan() { }
