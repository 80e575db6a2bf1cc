/*
 * Holds the texts the windows show and puts them on the controls. One table, built from kEntries
 * at its first use, is shared by every function here: the two loaders refill it, from a language
 * file or from the built-in wording, and then send textsChanged. Code that needs a single text
 * asks for it by key, while ApplyWindowTexts walks kTargets and sets the captions of one window
 * from the table's present content. A caption therefore follows a language change only when
 * ApplyWindowTexts runs again after the load.
 */
#include "keldaw32/keldaw32texts.h"

#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibTextTargets.h"
#include "shared/platform/PlatFiles.h"
#include "shared/platform/PlatProgram.h"

#include <QLabel>
#include <QWidget>

#include <cstdint>

namespace {

// Each row starts with the key that callers pass to Txt, then the English text; the last value is
// null except where a row carries a second wording, as "Access deny" beside "Deny access". Spaces
// at the ends are part of the text: " Probably pornographic content (" and " % of suspicious
// pixels)" leave room for a number between them, and the five counter labels from "Files to scan
// : " on are padded to 18 characters so that their colons line up in a fixed-width font. Markers
// such as %1 are still in the text here, because a lookup receives only a key and has no values to
// put in.
const std::vector<ScannerTextEntry> kEntries = {
    // Main window.
    { "DlgApplicationName", "KELDA anti-porn scanner for Windows 95-XP", nullptr },
    { "DlgScanLocality", "Scan locality", nullptr },
    { "DlgScanLocalityAdditionalInfo",
        "Scan selected area for image files, which may have pornographic content",
        nullptr },
    { "DlgProgramSettings", "Program settings", nullptr },
    { "DlgProgramSettingsAdditionalInfo", "Configure KELDA scanner", nullptr },
    { "DlgLocality", "Locality", nullptr },
    { "DlgLocalityAdditionalInfo", "Specify scan area", nullptr },
    { "DlgReportList", "Report list", nullptr },
    { "DlgReportListAdditionalInfo", "View scan result", nullptr },
    { "DlgClearHistory", "Clear history", nullptr },
    { "DlgApplicationExit", "Exit", nullptr },
    { "DlgHelp", "Help", nullptr },
    { "DlgHelpAdditionalInfo", "Display program help", nullptr },
    { "DlgFile", "File", nullptr },
    { "DlgApplicationAbout", "About program", nullptr },
    { "DlgResources", "Resources", nullptr },
    { "DlgSearchAppUpdates", "Search for program updates", nullptr },
    { "DlgSpecialThanks", ", special thanks to ", nullptr },
    // Settings window.
    { "DlgApplicationSettings", "KELDA program settings", nullptr },
    { "DlgLoadDefaultSettings", "Load default", nullptr },
    { "DlgSaveSettings", "Save settings", nullptr },
    { "DlgSetSettings", "Set", nullptr },
    { "DlgPageScan", "Scan", nullptr },
    { "DlgPageActions", "Actions", nullptr },
    { "DlgPageLogFile", "Log file", nullptr },
    { "DlgPageLanguage", "Language", nullptr },
    { "DlgFileTypes", " File types ", nullptr },
    { "DlgInfoActionOnSuspiciousFile", " Action on suspicious file ", nullptr },
    { "DlgObjectReport", "Report", nullptr },
    { "DlgObjectDelete", "Delete", nullptr },
    { "DlgObjectRename", "Rename", nullptr },
    { "DlgObjectDenyAccess", "Deny access", "Access deny" },
    { "DlgInfoOtherAction", " Other actions ", nullptr },
    { "DlgInfoPlaySoundIfSuspiciousFound", "Play sounds if suspicious file found", nullptr },
    { "DlgInfoWriteStatisticsToFile", "Write statistics to file", nullptr },
    { "DlgLogMode", " Log mode ", nullptr },
    { "DlgInfoLogModeAppend", "Append", nullptr },
    { "DlgInfoLogModeOverwrite", "Overwrite", nullptr },
    { "DlgLogSizeLimit", " Log size limit ", nullptr },
    { "DlgInfoMaxFileSize", "Max. length (KB)", nullptr },
    { "DlgInfoLanguageFile", "Language file", nullptr },
    { "DlgConfigurationFileSaved", "Configuration file keldaw32.ini saved.", nullptr },
    // Report list window and its menu.
    { "DlgApplicationReportList", "KELDA report list", nullptr },
    { "DlgObject", "Object", nullptr },
    { "DlgPath", "Path", nullptr },
    { "DlgStatus", "Status", nullptr },
    { "DlgAction", "Action", nullptr },
    { "DlgStop", "Stop", nullptr },
    { "DlgClose", "Close", nullptr },
    { "DlgObjectVisualization", "Picture visualization", nullptr },
    { "DlgDeleteAllObjects", "Delete all", nullptr },
    { "DlgRenameAllObjects", "Rename all", nullptr },
    { "DlgDenyAccessAllObjects", "Deny access all", nullptr },
    { "DlgObjectNoAction", "No action", nullptr },
    { "DlgDeleteAllObjectsInList", "Delete all files in list? ", "Delete all files in list?" },
    { "DlgRenameAllObjectsInList", "Rename all files in list? ", "Rename all files in list?" },
    { "DlgDenyAccessAllObjectsInList", "Deny access to all files in list? ", "Deny access to all files in list?" },
    { "DlgFileNotFound", "File not found.", nullptr },
    { "DlgDeleteSelectedObjects", "Delete the %1 selected files?", nullptr },
    { "DlgRenameSelectedObjects", "Rename the %1 selected files?", nullptr },
    { "DlgOpenContainingFolder", "Open the containing folder", nullptr },
    { "DlgMarkAsHarmless", "Mark as harmless", nullptr },
    { "DlgMarkedHarmless", "Marked harmless.", nullptr },
    { "DlgHarmlessNotKept", "The harmless marks could not be kept:", nullptr },
    { "DlgHarmlessPassedOver",
        "%1 suspicious pictures marked harmless were passed over. \"Show harmless pictures\" in the File menu or "
        "/HARMLESS- shows them.",
        nullptr },
    { "DlgShowHarmless", "Show harmless pictures", nullptr },
    { "DlgSecondOpinion", "Second opinion", nullptr },
    { "DlgSecondOpinionNone", "none", nullptr },
    { "DlgSecondOpinionInLog", "[second opinion: %1]", nullptr },
    { "DlgSecondOpinionNotLoaded", "The second opinion is not available; the scan goes on without it.", nullptr },
    { "DlgOpinionLeftOut",
        "%1 suspicious pictures were left out: the second opinion calls them Neutral or Drawing with at least %2.",
        nullptr },
    { "DlgInfoSecondOpinion",
        "Ask a published picture classifier for a second opinion on suspicious pictures",
        nullptr },
    { "DlgInfoOpinionLeaveOut",
        "Leave out pictures it calls Neutral or Drawing with a probability of at least",
        nullptr },
    { "DlgPageHarmless", "Harmless pictures", nullptr },
    { "DlgRemoveHarmless", "Remove mark", nullptr },
    { "DlgNoFolderOpener", "Nothing on this computer can open folders. The folder is:", nullptr },
    { "DlgPreviewPane", "Preview pane", nullptr },
    { "DlgNotReadable", "Not readable - folders: %1, files: %2", nullptr },
    { "DlgNotReadableList", "Not judged, because they could not be read:", nullptr },
    { "DlgNotReadableMore", "... and %1 more", nullptr },
    { "DlgNotJudged",
        "%1 pictures in formats not enabled were not judged: %2. Enable them on the settings window or with %3.",
        nullptr },
    // Locality window and picture view.
    { "DlgApplicationLocalitySelect", "Scan path and mask", nullptr },
    { "DlgScan", "Scan", nullptr },
    { "DlgCancel", "Cancel", nullptr },
    { "DlgOk", "Ok", nullptr },
    { "DlgInfoVisualizationClose", "Click on image or press [ESC] for close.", nullptr },
    { "DlgInfoVisualizationFit", "Double-click or press [F] to fit the picture to the window and back.", nullptr },
    // Scan and start-up.
    { "DlgCannotOpenSoundDeviceWavFileMissing",
        "Can not find file alert.wav file. Sound disabled.",
        "Can not find file \"alert.wav\". Sound disabled." },
    { "DlgWorkInProgress", "Scan in progress. Please wait . . .", nullptr },
    { "DlgNoRemoteDriveFound", "No remote drive(s) found.", nullptr },
    { "DlgNoLocalDriveFound", "No local drive(s) found.", nullptr },
    { "DlgNoFilesFoundInScanLocality", "No file(s) found in selected locality.", nullptr },
    { "DlgObjectFile", "File", nullptr },
    { "DlgErrorWhileReadingFile", " file could not be read", nullptr },
    { "DlgProbablyPornographicContent", " Probably pornographic content (", nullptr },
    { "DlgXSuspPixels", " % of suspicious pixels)", nullptr },
    { "DlgDeletedWithSuccess", "Deleted.", nullptr },
    { "DlgUnableToDelete", "Unable to delete.", nullptr },
    { "DlgRenamedWithSuccess", "Renamed.", nullptr },
    { "DlgUnableToRename", "Unable to rename.", nullptr },
    { "DlgFilesToScan", "Files to scan   : ", nullptr },
    { "DlgCheckedFiles", "Checked files   : ", nullptr },
    { "DlgSuspiciousFiles", "Suspicious files: ", nullptr },
    { "DlgDeletedFiles", "Deleted files   : ", nullptr },
    { "DlgRenamedFiles", "Renamed files   : ", nullptr },
};

// One caption to set: which text goes to which object of which window. A text used in several
// places takes one row for each, so the key may repeat while the pair of window and object should
// not; with two rows for the same pair, the later one would win, since the rows are applied in
// order.
struct Target
{
    // Must be spelled exactly as in kEntries. Both are plain strings, so the compiler does not
    // notice a key that is in one table and missing from the other.
    const char* Key;
    TextForm Window;
    const char* Object; // see SetControlCaption
};

// Connects keys to controls, for example "DlgObjectDelete" to rbFILE_DELETE in the settings window
// and to Delete in the report window. The names are matched at run time, so renaming an object in
// a window means changing its row here too. The #tab and #col names carry a position counted from
// 0: "#tab4" is the fifth page, and moving pages or columns about requires new numbers here. A key
// without a row, such as "DlgFileNotFound", is not set on any control by ApplyWindowTexts and has
// to be fetched with Txt where it is needed.
const Target kTargets[] = {
    { "DlgApplicationName", TextForm::Main, "" },
    { "DlgScanLocality", TextForm::Main, "lblSCAN" },
    { "DlgScanLocality", TextForm::Main, "MenuScanLocality" },
    { "DlgScanLocalityAdditionalInfo", TextForm::Main, "lblSCAN_INFO" },
    { "DlgProgramSettings", TextForm::Main, "lblAPP_SETTINGS" },
    { "DlgProgramSettings", TextForm::Main, "MenuAppSettings" },
    { "DlgProgramSettingsAdditionalInfo", TextForm::Main, "lblAPP_SETTINGS_INFO" },
    { "DlgLocality", TextForm::Main, "lblLOCALITY" },
    { "DlgLocality", TextForm::Main, "MenuLocality" },
    { "DlgLocalityAdditionalInfo", TextForm::Main, "lblLOCALITY_INFO" },
    { "DlgReportList", TextForm::Main, "lblREPORT" },
    { "DlgReportList", TextForm::Main, "MenuReportList" },
    { "DlgReportListAdditionalInfo", TextForm::Main, "lblREPORT_INFO" },
    { "DlgClearHistory", TextForm::Main, "MenuClearHistory" },
    { "DlgClearHistory", TextForm::Report, "btnCLEAR_HISTORY" },
    { "DlgApplicationExit", TextForm::Main, "MenuExitApplication" },
    { "DlgHelp", TextForm::Main, "lblAPP_HELP" },
    { "DlgHelp", TextForm::Main, "MenuHelp" },
    { "DlgHelp", TextForm::Main, "MenuSubHelp" },
    { "DlgHelpAdditionalInfo", TextForm::Main, "lblAPP_HELP_INFO" },
    { "DlgFile", TextForm::Main, "MenuFile" },
    { "DlgApplicationAbout", TextForm::Main, "MenuAboutProgram" },
    { "DlgApplicationAbout", TextForm::Main, "lblAPP_ABOUT" },
    { "DlgResources", TextForm::Main, "lblRESOURCES" },
    { "DlgSearchAppUpdates", TextForm::Main, "lblAPP_UPDATE" },

    { "DlgApplicationSettings", TextForm::Settings, "" },
    { "DlgLoadDefaultSettings", TextForm::Settings, "btnLOAD_DEFAULT_SETTINGS" },
    { "DlgSaveSettings", TextForm::Settings, "btnSAVE_SETTINGS" },
    { "DlgSetSettings", TextForm::Settings, "btnSET" },
    { "DlgPageScan", TextForm::Settings, "#tab0" },
    { "DlgPageActions", TextForm::Settings, "#tab1" },
    { "DlgPageLogFile", TextForm::Settings, "#tab2" },
    { "DlgPageLanguage", TextForm::Settings, "#tab3" },
    { "DlgFileTypes", TextForm::Settings, "gbFILE_TYPES" },
    { "DlgInfoActionOnSuspiciousFile", TextForm::Settings, "gbACTION_ON_SUSPICIOUS_FILE" },
    { "DlgObjectReport", TextForm::Settings, "rbFILE_REPORT" },
    { "DlgObjectDelete", TextForm::Settings, "rbFILE_DELETE" },
    { "DlgObjectDelete", TextForm::Report, "Delete" },
    { "DlgObjectRename", TextForm::Settings, "rbFILE_RENAME" },
    { "DlgObjectRename", TextForm::Report, "Rename" },
    { "DlgObjectDenyAccess", TextForm::Settings, "rbFILE_ACCESS_DENY" },
    { "DlgObjectDenyAccess", TextForm::Report, "Denyaccess1" },
    { "DlgInfoOtherAction", TextForm::Settings, "gbOTHER_ACTIONS" },
    { "DlgInfoPlaySoundIfSuspiciousFound", TextForm::Settings, "cbPLAY_SOUND" },
    { "DlgInfoWriteStatisticsToFile", TextForm::Settings, "cbWRITE_STATISTICS_TO_LOG_FILE" },
    { "DlgLogMode", TextForm::Settings, "gbLOG_MODE" },
    { "DlgInfoLogModeAppend", TextForm::Settings, "rbAPPEND_LOG" },
    { "DlgInfoLogModeOverwrite", TextForm::Settings, "rbOVERWRITE_LOG" },
    { "DlgLogSizeLimit", TextForm::Settings, "gbLOG_SIZE_LIMIT" },
    { "DlgInfoMaxFileSize", TextForm::Settings, "lblMAX_LOG_LENGTH" },
    { "DlgInfoLanguageFile", TextForm::Settings, "lblLANGUAGE_FILE" },
    { "DlgPageHarmless", TextForm::Settings, "#tab4" },
    { "DlgSecondOpinion", TextForm::Settings, "gbSECOND_OPINION" },
    { "DlgInfoSecondOpinion", TextForm::Settings, "cbSECOND_OPINION" },
    { "DlgInfoOpinionLeaveOut", TextForm::Settings, "cbOPINION_LEAVE_OUT" },
    { "DlgRemoveHarmless", TextForm::Settings, "btnREMOVE_HARMLESS" },

    { "DlgApplicationReportList", TextForm::Report, "" },
    { "DlgObject", TextForm::Report, "#col0" },
    { "DlgPath", TextForm::Report, "#col1" },
    { "DlgStatus", TextForm::Report, "#col2" },
    { "DlgAction", TextForm::Report, "#col3" },
    { "DlgStop", TextForm::Report, "btnSTOP" },
    { "DlgClose", TextForm::Report, "btnCLOSE" },
    { "DlgObjectVisualization", TextForm::Report, "Picture1" },
    { "DlgDeleteAllObjects", TextForm::Report, "Deleteall1" },
    { "DlgRenameAllObjects", TextForm::Report, "Renameall1" },
    { "DlgDenyAccessAllObjects", TextForm::Report, "Denyaccessall1" },
    { "DlgObjectNoAction", TextForm::Report, "Noaction" },
    { "DlgOpenContainingFolder", TextForm::Report, "OpenFolder1" },
    { "DlgMarkAsHarmless", TextForm::Report, "Harmless1" },
    { "DlgPreviewPane", TextForm::Report, "PreviewPane1" },
    { "DlgShowHarmless", TextForm::Main, "MenuShowHarmless" },

    { "DlgApplicationLocalitySelect", TextForm::Locality, "" },
    { "DlgScan", TextForm::Locality, "btnSCAN" },
    { "DlgCancel", TextForm::Locality, "btnCANCEL" },
    { "DlgOk", TextForm::Locality, "btnOK" },
    { "DlgInfoVisualizationClose", TextForm::Visualization, "#tooltip" },
};

// These labels have no key in kEntries and so cannot be translated through the table;
// ApplyWindowTexts shows or hides them instead of changing their text.
const char* const kSloganLabels[] = { "lblAPP_MAIN_INFO0", "lblAPP_MAIN_INFO1", "lblAPP_MAIN_INFO2" };

// A language file holds a few kilobytes. Anything far larger is no language
// file (a picture or a film typed into the language box): it is read as a file
// without keys instead of being read and searched once for every key.
constexpr int64_t kMaxLanguageFileSize = 256 * 1024;

// The single way to the shared table for the rest of this code. Loading and lookup must both go
// through it, or a lookup would not see what was loaded.
LanguageTextTable& texts()
{
    // Built at the first call and kept until the program ends. It takes kEntries, which is itself
    // filled while the program starts, so no initializer of a global object in another source file
    // should ask for a text: kEntries might not be filled yet.
    static LanguageTextTable table(kEntries);
    return table;
}

} // namespace

// Gives access to the rows in the order of kEntries. The result is a reference to the constant
// table itself, not a copy, and it does not change when a language file is loaded.
const std::vector<ScannerTextEntry>& ScannerTextEntries()
{
    return kEntries;
}

// Looks the key up in the table as it stands at the moment of the call. The result is a string of
// its own: a caller that keeps it still holds the old wording after a language change and has to
// ask again.
QString Txt(const char* key)
{
    return texts().Text(key);
}

// Asks the table for its built-in wording instead of the text now in use, for callers that need
// the former even while a language file is loaded.
QString BuiltInText(const char* key)
{
    return texts().BuiltIn(key);
}

// The one sender of textsChanged. Both loaders emit through this object, so a single connection to
// it hears of a loaded file as well as of a return to the built-in texts.
ScannerTextTable* ScannerTextTable::Instance()
{
    // A static object, created at the first call; callers share it and must not delete the pointer
    // they get.
    static ScannerTextTable table;
    return &table;
}

// Sets the captions of one window from the current texts. It remembers nothing between calls, so
// it can be run as often as the language changes, but the controls must already exist under the
// names in kTargets. The form has to match the window passed with it, as it alone decides which
// rows are used.
void ApplyWindowTexts(QWidget* window, TextForm form)
{
    // The whole table is searched for each window: for TextForm::Visualization just one row
    // matches, "#tooltip", while TextForm::Main takes rows from several places, down to
    // "MenuShowHarmless" among those of the report window. The grouping of the rows is therefore
    // only for the reader.
    for (const Target& target : kTargets) {
        if (target.Window == form)
            SetControlCaption(window, target.Object, Txt(target.Key));
    }
    // The three slogan labels are visible with the built-in texts and hidden while the texts come
    // from a file. Visibility is set in both directions, so going back to the built-in texts
    // brings them back. A label that is not found is passed over.
    if (form == TextForm::Main) {
        for (const char* name : kSloganLabels) {
            if (auto* label = window->findChild<QLabel*>(QLatin1String(name)))
                label->setVisible(!texts().FromFile());
        }
    }
}

// Tells where the table's present texts come from; the answer can change with each call of
// SetBuiltInTexts or LoadLanguageFileNamed.
bool LanguageFileInUse()
{
    return texts().FromFile();
}

// The counterpart of LoadLanguageFileNamed for the choice of no language file; the start-up calls
// it when the choice is the built-in marker.
void SetBuiltInTexts()
{
    // Comes before the signal, because directly connected slots run inside the emit and would
    // otherwise read the previous language.
    texts().AssignBuiltIn();
    Q_EMIT ScannerTextTable::Instance()->textsChanged();
}

void LoadLanguageFileNamed(const std::string& fileName)
{
    // Every entry is assigned below (its text or its default), so the windows are told once.
    // A name without a folder is looked for where the INI reader looks for it.
    const std::string path = fileName.find('/') == std::string::npos ? PlatProgramFolder() + fileName : fileName;
    // The path is built for this size check only; LoadFile below still gets the name as the caller
    // gave it. "german.lng" is measured in the program folder, whose name must end with a slash
    // since none is added, while "./german.lng" contains a slash and is taken as it is. A file of
    // exactly 262144 bytes is still read; one byte more and an empty name is passed on in its
    // place.
    const bool tooLarge = PlatFileSize(path) > kMaxLanguageFileSize;
    // Texts are zero-terminated: a NUL byte in the file ends the text there.
    texts().LoadFile(tooLarge ? std::string() : fileName, LanguageTextEnd::AtNul);
    // Sent for a file that was too large as well, since the table has been refilled in that case
    // too and the captions on screen would no longer agree with it.
    Q_EMIT ScannerTextTable::Instance()->textsChanged();
}
