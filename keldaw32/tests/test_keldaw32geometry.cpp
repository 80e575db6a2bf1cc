// Every window of the picture scanner, on the screens a family's computer has: each must lie
// wholly inside the screen's free area, with every control inside the window, in English and
// German; the picture view on its first opening and again after a larger picture. CTest runs
// this once per screen (see CMakeLists.txt); the message boxes are the real ones.

#include "keldaw32/tests/keldaw32pictures.h"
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
#include "shared/platform/PlatDialogs.h"
#include "shared/platform/fake/PlatBootFake.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {

/// What is wrong with @p window's place on its screen; empty when it is wholly on the free area.
QString misplaced(const QWidget* window)
{
    const QRect free = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (!free.contains(frame)) {
        return QStringLiteral("%1 at %2,%3 %4x%5 is not inside %6x%7")
            .arg(window->objectName())
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(free.width())
            .arg(free.height());
    }
    const QRect inside = window->rect();
    const auto controls = window->findChildren<QWidget*>();
    for (const QWidget* control : controls) {
        const bool interactive = qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control);
        if (!interactive || !control->isVisibleTo(window) || control->window() != window)
            continue;
        const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!inside.contains(at))
            return QStringLiteral("%1 of %2 lies outside the window").arg(control->objectName(), window->objectName());
    }
    return {};
}

QString germanFile()
{
    return QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld");
}

} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_large;
    QString m_small;

    void setLanguage(bool german)
    {
        if (german)
            LoadLanguageFileNamed(QFile::encodeName(germanFile()).toStdString());
        else
            SetBuiltInTexts();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        if (screen.width() < 1280 || screen.height() < 720)
            QSKIP("run once for each screen by the test_keldaw32geometry_* entries");
        qInfo("screen %dx%d at scale %.1f",
            screen.width(),
            screen.height(),
            QGuiApplication::primaryScreen()->devicePixelRatio());
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        m_large = m_dir.filePath(QStringLiteral("a folder with a long name/large picture.bmp"));
        m_small = m_dir.filePath(QStringLiteral("small.bmp"));
        QVERIFY(QDir().mkpath(QFileInfo(m_large).path()));
        QVERIFY(WriteSkinBitmap(m_large, 2500 * 1000, 5000, 1000));
        QVERIFY(WriteSkinBitmap(m_small, 2000, 60, 40));
        // A few more rows, for the screenshots.
        for (int index = 0; index < 6; ++index)
            QVERIFY(WriteSkinBitmap(
                m_dir.filePath(QStringLiteral("a folder with a long name/holiday %1.bmp").arg(index)), 2000 + index * 900));
        Settings = ScannerDefaults(ScannerProgram::Windowed);
        Settings.StatisticsToLogFile = false;
        ScanCounters = ScanCountersRecord {};
        CreateLogLines();
        PlatFakeSetSafeModeBoot(false);
        SetBuiltInTexts();
        CreateWindowsInStartupOrder();
        // A report with a row whose path is long, as the report window shows it with its preview.
        Settings.CurrentLocality = QFile::encodeName(m_dir.path()).toStdString();
        StartScan();
        QCOMPARE(ScanCounters.Rows, 8);
        ReturnToMainWindow();
    }

    /// With KELDA_SHOTS=folder (under a real display): the report with its preview pane, a
    /// selection of several rows and the question before deleting them, in English and German.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("KELDA_SHOTS");
        if (folder.isEmpty())
            QSKIP("KELDA_SHOTS names no folder");
        QVERIFY(QDir().mkpath(folder));
        const QString scale = QString::number(qRound(QGuiApplication::primaryScreen()->devicePixelRatio()));
        for (const bool german : { false, true }) {
            setLanguage(german);
            const QString name = folder + QStringLiteral("/report-%1-scale%2").arg(german ? "de" : "en", scale);
            frmMAIN->OpenReportWindow();
            frmREPORT->move(frmREPORT->screen()->availableGeometry().topLeft());
            frmREPORT->resize(frmREPORT->screen()->availableGeometry().size() * 3 / 4);
            frmREPORT->SetPreviewShown(true);
            QTableWidget* grid = frmREPORT->REPORT;
            grid->setFocus();
            grid->setCurrentCell(1, 0);
            QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
            QTRY_VERIFY(!frmREPORT->PreviewPicture().isNull());
            QTest::qWait(300);
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral(".png")));
            // The one question before the selected rows are deleted; answered No.
            QTimer::singleShot(500, [name] {
                QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(name + QStringLiteral("-confirm.png")));
                if (QWidget* box = QApplication::activeModalWidget())
                    box->close();
            });
            frmREPORT->SelectedRow = frmREPORT->SelectedReportRows().front();
            frmREPORT->DeleteClick();
            frmREPORT->SetPreviewShown(false);
            ReturnToMainWindow();
        }
        SetBuiltInTexts();
    }

    void cleanupTestCase()
    {
        if (frmMAIN)
            DestroyScannerWindows();
    }

    void windowsStayOnTheScreen_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("window");
        for (const bool german : { false, true }) {
            for (const char* window : { "main",
                     "report with preview",
                     "settings",
                     "settings, harmless page",
                     "locality",
                     "picture view, first opening, large",
                     "picture view, small after large",
                     "about box",
                     "message box" })
                QTest::addRow("%s, %s", german ? "German" : "English", window) << german << QString::fromLatin1(window);
        }
    }

    void windowsStayOnTheScreen()
    {
        QFETCH(bool, german);
        QFETCH(QString, window);
        setLanguage(german);
        QWidget* shown = nullptr;
        if (window == QLatin1String("main")) {
            frmMAIN->show();
            shown = frmMAIN;
        } else if (window == QLatin1String("report with preview")) {
            frmMAIN->OpenReportWindow();
            frmREPORT->SetPreviewShown(true);
            shown = frmREPORT;
        } else if (window.startsWith(QLatin1String("settings"))) {
            frmMAIN->OpenSettingsWindow();
            if (window.contains(QLatin1String("harmless")))
                frmSETTINGS->tnPAGES->setCurrentIndex(4);
            shown = frmSETTINGS;
        } else if (window == QLatin1String("locality")) {
            frmMAIN->OpenLocalityWindow();
            shown = frmLOCALITY_SELECT;
        } else if (window.startsWith(QLatin1String("picture view"))) {
            // The first opening of the view in this process is the large picture's.
            const bool first = window.contains(QLatin1String("first"));
            if (!first) {
                frmVISUALIZATION->show();
                frmVISUALIZATION->ShowPicture(m_large);
                QTRY_VERIFY(!frmVISUALIZATION->Reading());
            }
            frmVISUALIZATION->show();
            frmVISUALIZATION->ShowPicture(first ? m_large : m_small);
            // The window is sized and placed for the picture once it has been read.
            QTRY_VERIFY(!frmVISUALIZATION->Reading());
            shown = frmVISUALIZATION;
        } else if (window == QLatin1String("about box")) {
            frmMAIN->show();
            frmMAIN->activateWindow();
            frmMAIN->ShowAboutBox();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox*>(top) && top->isVisible())
                    shown = top;
            }
        } else {
            // A modal box with a long path in it, looked at while it waits for its answer.
            QString problem = QStringLiteral("no box");
            QTimer::singleShot(0, [&problem] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box)
                    return;
                QVERIFY(QTest::qWaitForWindowExposed(box));
                problem = misplaced(box);
                box->close();
            });
            PlatMessageBox(PlatMessageWarning,
                KeldaCaption(),
                Txt("DlgFileNotFound") + QStringLiteral("\r\n") + m_large + QString(200, QLatin1Char('x'))
                    + QStringLiteral("\"."));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            return;
        }
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // Whatever the window does once it is framed happens first.
        QTest::qWait(20);
        const QString problem = misplaced(shown);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (window.contains(QLatin1String("small after large"))) {
            const QRect free = shown->screen()->availableGeometry();
            QVERIFY((shown->frameGeometry().center() - free.center()).manhattanLength() <= 2);
        }
        if (shown == frmREPORT) {
            frmREPORT->SetPreviewShown(false);
            ReturnToMainWindow();
        } else if (shown == frmSETTINGS) {
            frmSETTINGS->btnSETClick();
        } else if (shown == frmLOCALITY_SELECT) {
            frmLOCALITY_SELECT->close();
        } else if (shown != frmMAIN) {
            shown->close();
        }
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestGeometry)
#include "test_keldaw32geometry.moc"
