// Times a scan by the picture scanner against the console scanner on the same
// data: a folder of large photo-like JPEGs and a tree of 100,000 small files
// that are no pictures. The picture scanner is timed twice: in this process
// (StartScan over the real windows, offscreen) and as the real program started
// with the folder, until its log file is complete. Prints figures; checks nothing.
//
// Usage: bench_keldaw32scan [work folder [jpegs|tree]]   (default: a temporary folder, both)

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Also the test for a finished folder: makeJpegFolder accepts existing data by this count alone.
constexpr int kJpegCount = 24;
constexpr int kJpegWidth = 4000;
constexpr int kJpegHeight = 3000;
constexpr int kTreeFolders = 1000;
constexpr int kFilesPerFolder = 100;
// An odd number, so the median is one of the measured times.
constexpr int kRounds = 3;

/// A smooth colour field with grain, which compresses and decodes like a photograph.
QImage photoLikePicture()
{
    QImage picture(kJpegWidth, kJpegHeight, QImage::Format_RGB32);
    // The fixed seed gives the same grain, and so the same picture, in each run.
    QRandomGenerator noise(2006);
    for (int y = 0; y < kJpegHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < kJpegWidth; ++x) {
            const int grain = static_cast<int>(noise.bounded(24)) - 12;
            // The grain lies between -12 and 11. At x = 2000 red is 120 + 55 = 175 before the
            // grain, and over the full width it stays between 108 and 240.
            const int red = std::clamp(120 + x * 110 / kJpegWidth + grain, 0, 255);
            const int green = std::clamp(90 + y * 80 / kJpegHeight + grain, 0, 255);
            const int blue = std::clamp(60 + (x + y) * 60 / (kJpegWidth + kJpegHeight) + grain, 0, 255);
            row[x] = qRgb(red, green, blue);
        }
    }
    return picture;
}

bool makeJpegFolder(const QString& folder)
{
    // Only the number of files is compared. After a change to the picture's size or quality the
    // old folder has to be deleted by hand, or the old pictures are timed.
    if (QDir(folder).entryList(QDir::Files).size() == kJpegCount)
        return true;
    QDir().mkpath(folder);
    const QImage picture = photoLikePicture();
    // Leftovers of a broken run go first, so that the folder ends up with exactly the expected
    // count.
    for (const QString& old : QDir(folder).entryList(QDir::Files))
        QFile::remove(folder + QLatin1Char('/') + old);
    for (int index = 0; index < kJpegCount; ++index) {
        if (!picture.save(folder + QStringLiteral("/photo%1.jpg").arg(index, 2, 10, QLatin1Char('0')), "JPEG", 90))
            return false;
    }
    return true;
}

bool makeSmallFileTree(const QString& folder)
{
    // The marker is written last, so a tree whose creation was interrupted is written again.
    const QString marker = folder + QStringLiteral("/complete");
    if (QFile::exists(marker))
        return true;
    for (int sub = 0; sub < kTreeFolders; ++sub) {
        const QString subFolder = folder + QStringLiteral("/d%1").arg(sub);
        QDir().mkpath(subFolder);
        for (int index = 0; index < kFilesPerFolder; ++index) {
            QFile file(subFolder + QStringLiteral("/f%1.txt").arg(index));
            // The text is 11 bytes long; a shorter write, as on a full disk, counts as a failure.
            if (!file.open(QIODevice::WriteOnly) || file.write("small file\n") != 11)
                return false;
        }
    }
    QFile done(marker);
    return done.open(QIODevice::WriteOnly);
}

// The time includes starting the process. The result is -1 when the program could not be started;
// its exit code is not looked at.
double consoleScan(const QString& folder, const QString& workFolder)
{
    QProcess console;
    console.setWorkingDirectory(workFolder);
    console.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    console.start(QStringLiteral(KELDAW32C_PROGRAM), { folder });
    // A program that reads its standard input gets end of file instead of waiting for a key.
    console.closeWriteChannel();
    if (!console.waitForFinished(-1))
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double windowedScanInProcess(const QString& folder)
{
    // StartScan takes no argument; the folder reaches it through the shared settings, in the file
    // system's own encoding.
    Settings.CurrentLocality = QFile::encodeName(folder).toStdString();
    QElapsedTimer timer;
    timer.start();
    StartScan();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double windowedProgram(const QString& folder, const QString& workFolder)
{
    const QString log = workFolder + QStringLiteral("/keldaw32.log");
    // The log of the round before already holds the closing line and would end the wait at once.
    QFile::remove(log);
    QProcess program;
    program.setWorkingDirectory(workFolder);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(KELDAW32_PROGRAM), { folder });
    double seconds = -1;
    // If the program ends before the closing line is seen, the loop stops too and -1 is returned.
    while (program.state() != QProcess::NotRunning) {
        QFile file(log);
        // This text, blanks included, is taken as the sign of a complete log, so it must match
        // what the program writes.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Renamed files   : ")) {
            seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            break;
        }
        // The pause keeps the polling cheap and limits the precision of the figure to roughly 5
        // ms.
        QThread::msleep(5);
    }
    // The window stays open after its scan, so the program is asked to end, and the wait keeps it
    // from running into the next round.
    program.terminate();
    program.waitForFinished(-1);
    return seconds;
}

// Sorts its own copy, so the caller's order stays. Of 1.2, 0.9 and 1.0 it returns 1.0; the list
// must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(const char* what, const QString& folder, const QString& workFolder, double goal)
{
    std::vector<double> console;
    std::vector<double> inProcess;
    std::vector<double> program;
    // The three ways take turns within a round, so a slow change in the machine's load touches
    // them all alike.
    for (int round = 0; round < kRounds; ++round) {
        console.push_back(consoleScan(folder, workFolder));
        inProcess.push_back(windowedScanInProcess(folder));
        program.push_back(windowedProgram(folder, workFolder));
    }
    const double base = median(console);
    std::printf("%s (median of %d rounds)\n", what, kRounds);
    std::printf("  keldaw32c                      %8.3f s\n", base);
    std::printf("  keldaw32, StartScan in process %8.3f s  %.2fx\n", median(inProcess), median(inProcess) / base);
    std::printf("  keldaw32, program until log    %8.3f s  %.2fx\n", median(program), median(program) / base);
    std::printf("  goal: within %.1fx of keldaw32c\n", goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // QApplication chooses its platform plug-in when it is constructed, so the variable must be
    // set before that. A value from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Removed with its contents when main returns; a folder named on the command line stays, and
    // its data is used again.
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString jpegs = work + QStringLiteral("/jpegs");
    const QString tree = work + QStringLiteral("/tree");
    const QString run = work + QStringLiteral("/run");
    QDir().mkpath(run);
    std::printf("Preparing data in %s ...\n", qPrintable(work));
    std::fflush(stdout);
    if (!makeJpegFolder(jpegs) || !makeSmallFileTree(tree)) {
        std::fprintf(stderr, "cannot write the data\n");
        return 1;
    }
    // Temporary bitmaps and log files go to the run folder; without the alert sound there the
    // start-up would wait on its warning box.
    const QString sound = QFileInfo(QStringLiteral(KELDAW32_PROGRAM)).dir().filePath(QStringLiteral("alert.wav"));
    // QFile::copy refuses to overwrite, so a copy from an earlier run would make it fail.
    QFile::remove(run + QStringLiteral("/alert.wav"));
    if (!QFile::copy(sound, run + QStringLiteral("/alert.wav"))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(sound));
        return 1;
    }
    QDir::setCurrent(run);
    if (!StartScanner({})) {
        std::fprintf(stderr, "the picture scanner did not start\n");
        return 1;
    }

    // A word other than the two known ones runs neither comparison.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("jpegs"))
        compare("24 JPEGs of 4000x3000, judged on every core", jpegs, run, 1.1);
    if (only.isEmpty() || only == QLatin1String("tree"))
        compare("100,000 small files in 1000 folders", tree, run, 2.0);

    // Widgets must not outlive the QApplication, which goes away when main returns.
    DestroyScannerWindows();
    return 0;
}
