#include "keldaw32/keldaw32scan.h"

#include "keldalib/keldalib.h"
#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32texts.h"
#include "opinion/secondopinion.h"
#include "shared/ShrdLibHarmless.h"
#include "shared/ShrdLibJudging.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibLog.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/ShrdLibWINDiskHandlingRoutines.h"
#include "shared/ShrdLibWINFileHandling.h"
#include "shared/platform/PlatDialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

ScanCountersRecord ScanCounters;

namespace {

bool g_scanRunning = false;
// Read at the start of each scan: suspicious pictures the user marked harmless are passed over.
HarmlessFilter g_harmless;

void warn(const char* key)
{
    PlatMessageBox(PlatMessageWarning, KeldaCaption(), Txt(key));
}

/**
 * Lets the window handle its pending events between two entries. Asking the
 * system for events costs more than listing a small file, so within one display
 * frame only the first request is carried out, unless it is forced; the engine
 * forces it after every judged picture. Stop, Esc and the close box thus act
 * between two files, at most a frame or one picture after they were given.
 */
class EventPump
{
public:
    void Pump(bool force)
    {
        if (!force && m_last.isValid() && m_last.elapsed() < kMaxGapMs)
            return;
        QCoreApplication::processEvents();
        m_last.start();
    }

    /// The next request is carried out whenever it comes.
    void Reset() { m_last.invalidate(); }

private:
    static constexpr qint64 kMaxGapMs = 8;
    QElapsedTimer m_last;
};

EventPump g_pump;

/// Puts ListingProcessEvents back as it was, whichever way the scan ends.
class ListingHookScope
{
public:
    ListingHookScope()
        : m_saved(std::exchange(ListingProcessEvents, [] { g_pump.Pump(false); }))
    {
    }
    ~ListingHookScope() { ListingProcessEvents = std::move(m_saved); }
    ListingHookScope(const ListingHookScope&) = delete;
    ListingHookScope& operator=(const ListingHookScope&) = delete;

private:
    std::function<void()> m_saved;
};

/// Nothing to scan: the warning, an empty label, and back to the main window.
void endWithNothingToScan(TfrmREPORT* report, const char* warningKey)
{
    warn(warningKey);
    report->ShowCurrentObject(QString());
    ReturnToMainWindow();
}

/// Lists the current locality into FoundFiles. @return false when the scan is to end now.
bool listLocality(TfrmREPORT* report)
{
    ListingHookScope hook;
    FoundFiles.clear();
    const std::string& locality = Settings.CurrentLocality;
    if (locality == "*" || locality == "+") {
        const uint8_t kind = locality == "*" ? DriveFixed : DriveRemote;
        // ListDrivesOfKind reads the mount table afresh and marks the listing complete
        // once it has listed a drive of the kind, so the flag says whether one was found.
        ListingComplete = false;
        const bool stopped = ListDrivesOfKind(kind);
        const bool driveFound = ListingComplete;
        ListingComplete = false;
        if (stopped)
            return false;
        if (!driveFound) {
            endWithNothingToScan(report, kind == DriveFixed ? "DlgNoLocalDriveFound" : "DlgNoRemoteDriveFound");
            return false;
        }
    } else {
        const bool stopped = ListFiles(locality, false);
        ListingComplete = false;
        if (stopped)
            return false;
    }
    if (FoundFiles.empty()) {
        endWithNothingToScan(report, "DlgNoFilesFoundInScanLocality");
        return false;
    }
    return true;
}

/// The second opinion on one suspicious picture, as a worker thread formed it.
struct OpinionOutcome
{
    bool asked = false; ///< the picture was given to the second opinion
    std::optional<second_opinion::Opinion> opinion; ///< nothing when it could not be formed
};

/// Suspicious pictures the current scan left out on the second opinion's word.
size_t g_opinionLeftOut = 0;

/// Counts one judged file and reports it when it is suspicious.
void analyse(TfrmREPORT* report, const std::string& path, RecognitionResult result, const OpinionOutcome& outcome)
{
    NoteUnreadablePicture(path, result);
    ++ScanCounters.Checked;
    if (!IsSuspiciousResult(result))
        return;
    if (g_harmless.PassOver(path))
        return;
    // Left out only when asked for, and then neither reported nor acted on.
    if (Settings.OpinionLeaveOut && outcome.opinion
        && outcome.opinion->HarmlessAtLeast(static_cast<float>(Settings.OpinionThreshold))) {
        ++g_opinionLeftOut;
        return;
    }
    if (Settings.PlaySounds && frmMAIN)
        frmMAIN->PlayAlertSound();
    ++ScanCounters.Suspicious;
    ++ScanCounters.Rows;
    const QString status = Txt("DlgProbablyPornographicContent") + QString::number(result) + Txt("DlgXSuspPixels");
    report->WriteReportRow(ScanCounters.Rows, Txt("DlgObjectFile"), path, status, result);
    if (outcome.asked) {
        if (const auto& opinion = outcome.opinion) {
            const std::size_t top = opinion->TopClass();
            report->SetOpinionCell(ScanCounters.Rows,
                QString::fromLatin1(second_opinion::ClassNames[top].data()) + QLatin1Char(' ')
                    + QString::fromStdString(second_opinion::TwoDecimals(opinion->probabilities[top])),
                static_cast<double>(opinion->ExplicitShare()));
        } else {
            report->SetOpinionCell(ScanCounters.Rows, Txt("DlgSecondOpinionNone"), -1);
        }
    }
    // Report and AccessDeny leave the file alone.
    if (Settings.ActionRename)
        report->ActOnRow(ScanCounters.Rows, false);
    else if (Settings.ActionDelete)
        report->ActOnRow(ScanCounters.Rows, true);
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void addReportAndStatistics(TfrmREPORT* report, size_t filesToScan)
{
    for (int row = 1; row <= ScanCounters.Rows; ++row) {
        // The second opinion follows the verdict, as on the console scanner's lines.
        const QString opinion = report->OpinionColumnShown() ? report->Cell(row, 4) : QString();
        const std::string note
            = opinion.isEmpty() ? std::string() : " " + utf8(Txt("DlgSecondOpinionInLog").arg(opinion));
        LogLines.push_back(report->RowPath(row) + " - " + utf8(report->Cell(row, 2)) + note + " "
            + utf8(report->Cell(row, 3)) + "\r\n");
    }
    LogLines.push_back(std::string(78, '-'));
    std::string statistics = "\r\n";
    statistics += utf8(Txt("DlgFilesToScan")) + std::to_string(filesToScan) + "\r\n";
    statistics += utf8(Txt("DlgCheckedFiles")) + std::to_string(ScanCounters.Checked) + "\r\n";
    statistics += utf8(Txt("DlgSuspiciousFiles")) + std::to_string(ScanCounters.Suspicious) + "\r\n";
    statistics += utf8(Txt("DlgDeletedFiles")) + std::to_string(ScanCounters.Deleted) + "\r\n";
    statistics += utf8(Txt("DlgRenamedFiles")) + std::to_string(ScanCounters.Renamed) + "\r\n";
    LogLines.push_back(statistics);
}

/// Writes the log file when the settings window asks for one; a failure is shown, never hidden.
void writeLogFile()
{
    if (!frmSETTINGS || !frmSETTINGS->rbAPPEND_LOG || !frmSETTINGS->rbOVERWRITE_LOG || !frmSETTINGS->edLOG_FILE_NAME)
        return;
    int mode = -1;
    if (frmSETTINGS->rbAPPEND_LOG->isChecked())
        mode = LogModeAppend;
    else if (frmSETTINGS->rbOVERWRITE_LOG->isChecked())
        mode = LogModeOverwrite;
    const QString fileName = frmSETTINGS->edLOG_FILE_NAME->text();
    if (mode < 0 || fileName.isEmpty() || !Settings.StatisticsToLogFile)
        return;
    const int limitKb = frmSETTINGS->MaxLogLengthKb();
    if (limitKb < 0) {
        // No limit is guessed for the user: the entries stay in memory and the
        // next scan writes them all once the field holds a whole number.
        const QString field = frmSETTINGS->lblMAX_LOG_LENGTH ? frmSETTINGS->lblMAX_LOG_LENGTH->text()
                                                             : QStringLiteral("edMAX_LOG_LENGTH");
        const QString value = frmSETTINGS->edMAX_LOG_LENGTH ? frmSETTINGS->edMAX_LOG_LENGTH->text() : QString();
        PlatMessageBox(PlatMessageError,
            KeldaCaption(),
            QStringLiteral("%1: \"%2\" is not a size in whole kilobytes. The log file %3 was not written.")
                .arg(field, value, fileName));
        return;
    }
    // Installed for everyone, a log named without a folder goes to the user's own folder.
    const std::string path = LogFilePath(ProgramFolder, EncodeFileName(fileName));
    const QString folderProblem = DecodeAnsiText(PrepareUserFolderOf(path));
    if (!folderProblem.isEmpty())
        PlatMessageBox(PlatMessageWarning, KeldaCaption(), folderProblem);
    std::string error;
    if (!WriteLogFile(path, mode, LogProductKelda, limitKb, &error)) {
        const QString shown = path == EncodeFileName(fileName) ? fileName : DecodeAnsiText(path);
        const QString reason
            = error.empty() ? QStringLiteral("Unable to write to %1").arg(shown) : DecodeAnsiText(error);
        PlatMessageBox(PlatMessageError, KeldaCaption(), reason);
    }
}

QString countersText()
{
    return QStringLiteral("%1/%2").arg(ScanCounters.Suspicious).arg(ScanCounters.Checked);
}

/// The line under the grid that names what this scan could not read.
void showNotReadable(TfrmREPORT* report)
{
    if (report)
        report->ShowNotReadable(ListingUnreadable, UnreadableFiles);
}

void runScan(TfrmREPORT* reportWindow)
{
    QPointer<TfrmREPORT> report(reportWindow);
    StopRequested = false;
    g_pump.Reset();
    report->ShowCurrentObject(Txt("DlgWorkInProgress"));
    report->ShowNotReadable({}, {});
    report->ShowNotJudged({});
    report->ShowHarmlessPassedOver(0);
    report->ShowOpinionLeftOut(0, 0);
    g_harmless.Start(Settings.PassOverHarmless);
    g_opinionLeftOut = 0;

    if (!listLocality(report)) {
        // A stopped listing leaves part of a list behind; it is of no use any more.
        FoundFiles = {};
        // Stopped while listing: the window must not look busy any longer.
        if (report && StopRequested) {
            report->ShowCurrentObject(countersText(), true);
            showNotReadable(report);
        }
        return;
    }
    if (!report)
        return;
    // Taken out of FoundFiles so that nothing run between two entries can change the list under the loop.
    const FileList files = std::exchange(FoundFiles, {});

    QProgressBar* bar = report->SCAN_PROGRESS_BAR;
    // A bar whose maximum is 0 would show Qt's busy animation, so one entry fills a bar of 1.
    const int maximum = static_cast<int>(std::max<size_t>(files.size() - 1, 1));
    bar->setRange(0, maximum);
    bar->setValue(0);
    // A bar has fewer pixels than a long list has entries: it moves in steps no wider than a pixel.
    const size_t barStep = std::max<size_t>(files.size() / 2048, 1);

    // The pictures to judge, in list order. Worker threads judge them ahead; the loop below takes
    // each verdict in list order and does everything a verdict leads to, so rows, counters,
    // sounds, renames and deletes come out as if one picture were judged at a time.
    std::vector<size_t> pictures;
    for (size_t index = 0; index < files.size(); ++index) {
        if (JudgedPictureType(Settings, files[index]) < keldalib::PictureTypeCount)
            pictures.push_back(index);
    }
    const PictureFormats formats = EnabledPictureFormats(Settings);
    // The second opinion exists only when asked for, and loads its model with the first
    // suspicious picture: a scan without it never touches the model.
    std::optional<second_opinion::OpinionService> opinions;
    if (Settings.SecondOpinion) {
        opinions.emplace(ProgramFolder + std::string(second_opinion::ModelFileName));
        report->ShowOpinionColumn();
    }
    std::vector<OpinionOutcome> outcomes(pictures.size());
    JudgingPool pool(pictures.size(),
        JudgingThreads(Settings.Threads),
        [&files, &pictures, formats, &opinions, &outcomes](size_t picture) {
            std::string file;
            files.CopyPath(pictures[picture], file);
            const RecognitionResult result = PICRECOGEX(file.c_str(), formats);
            if (opinions && IsSuspiciousResult(result)) {
                OpinionOutcome& outcome = outcomes[picture];
                outcome.opinion = opinions->Judge(file.c_str());
                // Without a model no picture gets an opinion, and its cell stays empty.
                outcome.asked = outcome.opinion || !opinions->LoadFailed();
            }
            return result;
        });
    // While a verdict is awaited the window stays responsive, and a stop gives up the wait.
    const auto keepWaiting = [&report] {
        g_pump.Pump(false);
        return report && !StopRequested;
    };
    PassedOverPictures passedOver;
    size_t nextPicture = 0;
    bool judged = true;
    for (size_t index = 0; index < files.size(); ++index) {
        if ((index + 1) % barStep == 0)
            bar->setValue(static_cast<int>(std::min<size_t>(index + 1, static_cast<size_t>(maximum))));
        g_pump.Pump(judged);
        if (!report)
            return;
        if (StopRequested)
            break;
        const std::string path = files[index];
        report->ShowCurrentObject(QFile::decodeName(QByteArray::fromStdString(path)));
        judged = nextPicture < pictures.size() && pictures[nextPicture] == index;
        if (!judged) {
            passedOver.Count(Settings, path);
            continue;
        }
        const size_t picture = nextPicture++;
        const std::optional<RecognitionResult> result = pool.Take(picture, keepWaiting);
        if (!report)
            return;
        if (!result)
            break;
        if (opinions) {
            const std::string failure = opinions->TakeLoadFailure();
            if (!failure.empty())
                PlatMessageBox(PlatMessageWarning,
                    KeldaCaption(),
                    Txt("DlgSecondOpinionNotLoaded") + QLatin1Char('\n') + QString::fromStdString(failure));
            if (!report)
                return;
        }
        analyse(report, path, *result, outcomes[picture]);
    }
    // Pictures still being judged are not waited for here: their verdicts are dropped.
    pool.Stop();

    report->TrimRows();
    addReportAndStatistics(report, files.size());
    report->ShowCurrentObject(countersText(), true);
    showNotReadable(report);
    report->ShowNotJudged(passedOver);
    report->ShowHarmlessPassedOver(g_harmless.PassedOver());
    report->ShowOpinionLeftOut(g_opinionLeftOut, Settings.OpinionThreshold);
    writeLogFile();
    if (report)
        report->SCAN_PROGRESS_BAR->setValue(0);
}

} // namespace

bool ScanRunning()
{
    return g_scanRunning;
}

void StartScan()
{
    if (g_scanRunning || !frmMAIN || !frmREPORT)
        return;
    g_scanRunning = true;
    QPointer<TfrmREPORT> report(frmREPORT);
    frmMAIN->setEnabled(false);
    report->show();
    report->raise();
    report->activateWindow();
    report->SetBusy(true);
    runScan(report);
    if (report)
        report->SetBusy(false);
    g_scanRunning = false;
}
