#pragma once

// The URL blocker's settings record, one instance for the whole run.

#include <string>

struct BlockerSettings
{
    // Stored in fenraw32.ini as Yes/No; on when there is no configuration file.
    bool MonitorInternetExplorer = true;
    bool MonitorMozillaFireFox = true;
    bool MonitorNetscapeNavigator = true;
    bool MonitorOpera = true;
    bool MonitorChromium = true;
    bool UseBlackListDetection = true;
    bool UseKeyWordDetection = true;
    bool URLDenyAccess = true;
    bool ShowWarningOnBlockedURL = true;
    bool RunOnWindowsStart = true;
    bool StatisticsToLogFile = true;

    // Not stored.
    bool NoActionChosen = false;
    bool HelpRequested = false;
    bool MonitoringActive = true;
    bool MainWindowShown = false;

    /// "N/A" for the built-in English texts, a language file name, or empty.
    std::string Language;
};

extern BlockerSettings Settings;
