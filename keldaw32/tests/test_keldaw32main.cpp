/*
 * Exercises the main window, the locality window and the program's ways of ending through QtTest,
 * against fake platform calls that record dialogs and shell requests instead of performing them. A
 * data function fills rows, and the test of the same name fetches one row, usually starts a
 * command through runCommand and then reads the window state, the global settings or the fakes'
 * records. Windows and the program folder are global, so init and cleanup build and drop them
 * around each row. The last two tests go further: one runs the application's event loop until the
 * end is requested, the other starts the built program as a separate process and signals it.
 */
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>

// The main window's commands, the locality window, and the ways the program ends.
class Test_keldaw32main : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds these slots by name: initTestCase runs once, while init and cleanup run around
    // each test function and each of its data rows. A slot ending in _data supplies the rows for
    // the slot without that ending, so a pair has to be renamed together.
    void initTestCase();
    void init();
    void cleanup();
    void mainWindowIsLaidOutAndOwnsTheOthers();
    void commandsOpenTheirWindow_data();
    void commandsOpenTheirWindow();
    void helpAndHomePageOpenTheRightPage_data();
    void helpAndHomePageOpenTheRightPage();
    void aboutBoxShowsVersionAndCredits_data();
    void aboutBoxShowsVersionAndCredits();
    void hoverUnderlinesLabels_data();
    void hoverUnderlinesLabels();
    void underlineDoesNotStickWhenAClickDisablesTheWindow();
    void updateLinkRunsNothing();
    void clearHistoryCommand();
    void helpPagesPromiseWhatTheProgramDoes();
    void localityWindowLeavingRules_data();
    void localityWindowLeavingRules();
    void localityWindowScanButtonScansTheTypedText();
    void localityKeepsBytesThatAreNoUtf8();
    void folderPicker_data();
    void folderPicker();
    void enterAndEscAreBoundToNoButton_data();
    void enterAndEscAreBoundToNoButton();
    void scanCommandsTakeTheirLocality_data();
    void scanCommandsTakeTheirLocality();
    void programEnds_data();
    void programEnds();
    void realProgramEndsOnSigterm_data();
    void realProgramEndsOnSigterm();

private:
    // Lives as long as the test object and is shared by all rows, so files made by one row are
    // still there for the next. The folder is deleted with the object.
    QTemporaryDir m_dir;
    // Must stay empty: tests that scan it expect the "nothing found" message. Other test files go
    // into sibling folders for that reason.
    QString m_emptyFolder;
};

namespace {

// Compared as a whole string, so a change of wording in the program has to be repeated here.
constexpr char kNothingFound[] = "No file(s) found in selected locality.";

// Joins the texts of the recorded message boxes with '|' and skips other dialogs, such as the
// folder picker. Comparing the result with a single text therefore also proves that just one
// message was shown, since a second would add "|...".
QString warningsShown()
{
    QStringList texts;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown()) {
        if (dialog.What == PlatFakeDialog::Message)
            texts << dialog.Text;
    }
    return texts.join(QLatin1Char('|'));
}

// Key presses and hover need an active window, so this waits until the window system has activated
// it. QVERIFY here leaves this helper rather than the calling test, which is why it is a void
// function.
void activateMainWindow()
{
    frmMAIN->show();
    frmMAIN->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmMAIN));
}

/// Runs a command the way the user would: "key:<sequence>" types it into the main
/// window; otherwise the name of a menu item (triggered) or of a label (clicked).
void runCommand(const QString& how)
{
    // The prefix is four characters long, so mid(4) turns "key:Ctrl+F5" into "Ctrl+F5".
    if (how.startsWith(QLatin1String("key:"))) {
        activateMainWindow();
        QTest::keySequence(frmMAIN, QKeySequence(how.mid(4)));
        return;
    }
    // Menu items are looked up before labels, both by object name. Triggering an action needs no
    // visible window, unlike the mouse click further down.
    if (auto* action = frmMAIN->findChild<QAction*>(how)) {
        action->trigger();
        return;
    }
    auto* label = frmMAIN->findChild<QLabel*>(how);
    // A name that is neither action nor label fails with that name in the message, so a typing
    // error in a data row is easy to spot.
    QVERIFY2(label, qPrintable(how));
    frmMAIN->show();
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
}

// Maps the names used in the data rows to the global window pointers. These are read at call time
// because the windows are created anew for each row. An unknown name gives null, and the caller
// dereferences the result, so a new name in the rows needs its branch here first.
QWidget* windowNamed(const QString& name)
{
    if (name == QLatin1String("settings"))
        return frmSETTINGS;
    if (name == QLatin1String("locality"))
        return frmLOCALITY_SELECT;
    if (name == QLatin1String("report"))
        return frmREPORT;
    return nullptr;
}

// The ways the main window lets the user end the program.
enum class EndWay {
    // The values travel through an int column of the data table and are cast back in programEnds.
    MenuExit,
    CtrlE,
    CloseBox,
    Sigterm,
};

// What is open when the end is asked for.
enum class OpenThing {
    Nothing,
    Settings,
    Locality,
    Report,
    // Opened on top of the report window, so two windows are open in that case.
    PictureView,
    MessageBox,
    RunningScan,
};

} // namespace

void Test_keldaw32main::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_emptyFolder = m_dir.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(m_emptyFolder));
    // As the program does: a logout or Ctrl+C ends the program.
    QVERIFY(RouteExitSignalsToEndProgram(this));
}

void Test_keldaw32main::init()
{
    CreateTestWindows();
    // The help rows expect their pages directly under this folder, for example
    // "/opt/kelda/keldaw32.html". Nothing has to exist there, as the shell call is only recorded.
    ProgramFolder = "/opt/kelda/";
}

void Test_keldaw32main::cleanup()
{
    // QtTest calls this after a failed row too, so a window left open by one failure does not
    // reach the next row.
    DestroyTestWindows();
    ProgramFolder.clear();
}

void Test_keldaw32main::mainWindowIsLaidOutAndOwnsTheOthers()
{
    frmMAIN->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMAIN));
    QCOMPARE(frmMAIN->windowTitle(), QStringLiteral("KELDA anti-porn scanner for Windows 95-XP"));
    // Lower bounds rather than exact sizes, so a layout that needs more room still passes.
    QVERIFY(frmMAIN->minimumWidth() >= 550);
    QVERIFY(frmMAIN->minimumHeight() >= 410);
    QVERIFY(frmMAIN->width() >= frmMAIN->minimumWidth());
    QVERIFY(!(frmMAIN->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frmMAIN->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!frmMAIN->windowIcon().isNull());
    QVERIFY(frmMAIN->findChild<QWidget*>(QStringLiteral("mmAPP_MENU")));
    for (QLabel* icon : { frmMAIN->Image1, frmMAIN->Image2, frmMAIN->Image3, frmMAIN->Image4, frmMAIN->Image5 })
        QCOMPARE(icon->size(), QSize(48, 48));
    QCOMPARE(frmMAIN->lblSCAN->font().pixelSize(), 27);
    QCOMPARE(frmMAIN->lblSCAN_INFO->text(),
        QStringLiteral("Scan selected area for image files, which may have pornographic content"));
    QCOMPARE(frmMAIN->lblHOMEPAGE->text(), QStringLiteral("HomePage"));
    QCOMPARE(frmMAIN->MenuScanLocality->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    QCOMPARE(frmMAIN->MenuAboutProgram->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));

    // Every other window is a separate window owned by the main one, with the program's icon.
    for (QWidget* window : { static_cast<QWidget*>(frmLOCALITY_SELECT),
             static_cast<QWidget*>(frmSETTINGS),
             static_cast<QWidget*>(frmREPORT),
             static_cast<QWidget*>(frmVISUALIZATION) }) {
        // A QWidget with a parent is embedded in it unless it has a window flag. Checking both
        // isWindow and the parent thus proves a separate window that is still destroyed together
        // with the main one.
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), frmMAIN);
        QVERIFY(!window->windowIcon().isNull());
    }
    QCOMPARE(frmLOCALITY_SELECT->windowTitle(), QStringLiteral("Scan path and mask"));
    QVERIFY(frmLOCALITY_SELECT->minimumWidth() >= 345);
    QCOMPARE(frmLOCALITY_SELECT->btnDIR_SELECT->text(), QStringLiteral(". . ."));
}

void Test_keldaw32main::commandsOpenTheirWindow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("window");
    // Each row pairs a command in runCommand's notation with a name windowNamed knows. The command
    // also serves as the row name, so it must be unique in this table.
    const char* const rows[][2] = {
        { "lblAPP_SETTINGS", "settings" },
        { "Image2", "settings" },
        { "MenuAppSettings", "settings" },
        { "key:Ctrl+S", "settings" },
        { "lblLOCALITY", "locality" },
        { "Image3", "locality" },
        { "key:Ctrl+L", "locality" },
        { "lblREPORT", "report" },
        { "Image4", "report" },
        { "key:Ctrl+R", "report" },
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void Test_keldaw32main::commandsOpenTheirWindow()
{
    QFETCH(QString, how);
    QFETCH(QString, window);
    // Moves the settings window off its first page beforehand. Otherwise the check for page 0 at
    // the end would hold even if opening the window did not reset the page.
    frmSETTINGS->tnPAGES->setCurrentIndex(2);
    runCommand(how);
    QWidget* opened = windowNamed(window);
    QVERIFY(opened->isVisible());
    // The main window is disabled while the opened one is up; this is how it is kept from taking
    // input.
    QVERIFY(!frmMAIN->isEnabled());
    // The window the main window waits for must itself stay usable.
    QVERIFY(opened->isEnabled());
    if (window == QLatin1String("settings"))
        QCOMPARE(frmSETTINGS->tnPAGES->currentIndex(), 0);
}

void Test_keldaw32main::helpAndHomePageOpenTheRightPage_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");
    QTest::newRow("help label") << "lblAPP_HELP"
                                << "/opt/kelda/keldaw32.html";
    QTest::newRow("help menu") << "MenuSubHelp"
                               << "/opt/kelda/keldaw32.html";
    QTest::newRow("F1") << "key:F1"
                        << "/opt/kelda/keldaw32.html";
    // The icon leads to a different page than the help label, menu item and F1 do.
    QTest::newRow("help icon") << "Image5"
                               << "/opt/kelda/warden.html";
    QTest::newRow("home page link") << "lblHOMEPAGE" << KeldaHomePage();
    QTest::newRow("home page icon") << "Image10" << KeldaHomePage();
}

void Test_keldaw32main::helpAndHomePageOpenTheRightPage()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    runCommand(how);
    // The size is checked before front() is used, because front() on an empty container is
    // undefined. It also proves that one command makes one request.
    QCOMPARE(PlatFakeShellCalls().size(), size_t { 1 });
    QCOMPARE(PlatFakeShellCalls().front().Target, target);
    // The page is to be opened as a document, not started as a program, and the main window stays
    // usable afterwards.
    QVERIFY(!PlatFakeShellCalls().front().StartProgram);
    QVERIFY(frmMAIN->isEnabled());
}

void Test_keldaw32main::aboutBoxShowsVersionAndCredits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("about link") << "lblAPP_ABOUT";
    // The link, icon, menu item and key must all lead to the same box, so the test compares the
    // full text for each.
    QTest::newRow("about icon") << "Image16";
    QTest::newRow("about menu") << "MenuAboutProgram";
    QTest::newRow("Ctrl+P") << "key:Ctrl+P";
}

void Test_keldaw32main::aboutBoxShowsVersionAndCredits()
{
    QFETCH(QString, how);
    runCommand(how);
    QCOMPARE(PlatFakeDialogsShown().size(), size_t { 1 });
    const PlatFakeDialog& box = PlatFakeDialogsShown().front();
    // The braces convert the enumerator to int, since QCOMPARE wants both sides to have the same
    // type.
    QCOMPARE(box.MessageKind, int { PlatMessageInformation });
    QCOMPARE(box.Caption, QStringLiteral("Kelda"));
    QCOMPARE(box.Text,
        QStringLiteral("KELDA anti-porn scanner for Windows 95-XP\r\n\r\n ver.: 1.0.0 (01.04.2006)\r\n\r\n"
                       "The Kelda team , special thanks to the Kelda testers"));
    // It blocks no window, so the main window's close box still ends the program.
    QVERIFY(!box.Blocks);
}

void Test_keldaw32main::hoverUnderlinesLabels_data()
{
    QTest::addColumn<QString>("label");
    for (const char* name :
        { "lblSCAN", "lblAPP_SETTINGS", "lblAPP_HELP", "lblHOMEPAGE", "lblAPP_ABOUT", "lblAPP_UPDATE" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void Test_keldaw32main::hoverUnderlinesLabels()
{
    QFETCH(QString, label);
    // Hover is tested on an active window, with the label shown to be plain before the pointer
    // arrives.
    activateMainWindow();
    auto* hovered = frmMAIN->findChild<QLabel*>(label);
    QVERIFY(!hovered->font().underline());
    QTest::mouseMove(hovered, hovered->rect().center());
    // Enter and leave events arrive through the event loop, so the font is polled until it changes
    // instead of being read once.
    QTRY_VERIFY(hovered->font().underline());
    // Exactly underline: nothing else of the style changes.
    QVERIFY(!hovered->font().bold());
    QVERIFY(!hovered->font().italic());
    // Moving onto another label makes the first one receive its leave event, which has to take the
    // underline away again.
    QTest::mouseMove(frmMAIN->lblRESOURCES, frmMAIN->lblRESOURCES->rect().center());
    QTRY_VERIFY(!hovered->font().underline());
}

void Test_keldaw32main::underlineDoesNotStickWhenAClickDisablesTheWindow()
{
    activateMainWindow();
    QTest::mouseMove(frmMAIN->lblLOCALITY, frmMAIN->lblLOCALITY->rect().center());
    QTRY_VERIFY(frmMAIN->lblLOCALITY->font().underline());
    // The click opens the locality window, which disables the main window while the pointer is
    // still over the label. No ordinary pointer movement away from the label takes place here.
    QTest::mouseClick(frmMAIN->lblLOCALITY, Qt::LeftButton, Qt::NoModifier, frmMAIN->lblLOCALITY->rect().center());
    QVERIFY(frmLOCALITY_SELECT->isVisible());
    // Checked without polling: the underline must already be gone when the click returns.
    QVERIFY(!frmMAIN->lblLOCALITY->font().underline());
    frmLOCALITY_SELECT->btnOK->click();
    QVERIFY(frmMAIN->isEnabled());
    // Enabling the main window again must not bring the underline back either.
    QVERIFY(!frmMAIN->lblLOCALITY->font().underline());
}

void Test_keldaw32main::updateLinkRunsNothing()
{
    runCommand(QStringLiteral("lblAPP_UPDATE"));
    // Neither a shell request nor a dialog may result, and the main window must not be left
    // disabled.
    QVERIFY(PlatFakeShellCalls().empty());
    QVERIFY(PlatFakeDialogsShown().empty());
    QVERIFY(frmMAIN->isEnabled());
}

void Test_keldaw32main::clearHistoryCommand()
{
    // The counters and the report labels get contents first, so that finding them empty afterwards
    // proves the command cleared them.
    ScanCounters.Checked = 7;
    ScanCounters.Suspicious = 2;
    frmREPORT->ShowCurrentObject(QStringLiteral("2/7"), true);
    frmREPORT->ShowNotReadable({ "/home/child/closed/" }, {});
    LogLines.push_back("kept");
    runCommand(QStringLiteral("key:Ctrl+H"));
    QCOMPARE(ScanCounters.Checked, 0);
    QCOMPARE(ScanCounters.Suspicious, 0);
    // The command clears counters, not the log: the one line added above must survive.
    QCOMPARE(LogLines.size(), size_t { 1 });
    // No counter of the cleared scans stays in sight.
    QCOMPARE(frmREPORT->lblCURRENTLY_SCANNED_OBJECT->text(), QString());
    // isHidden asks for the label's own hidden state. The report window is not opened in this
    // test, so isVisible would be false whether or not the label had been hidden.
    QVERIFY(frmREPORT->lblNOT_READABLE->isHidden());
}

void Test_keldaw32main::helpPagesPromiseWhatTheProgramDoes()
{
    const QString folder = QStringLiteral(TEST_DATA_DIR "/../../");
    const QString help = QString::fromUtf8(ReadWholeFile(folder + QStringLiteral("keldaw32.html")));
    QVERIFY(!help.isEmpty());

    // Every short cut the help names is the one of its menu item.
    const QRegularExpression row(QStringLiteral("<tr><td>([^<]+)</td><td>((?:Ctrl\\+)?F?\\w+)</td><td>(.*?)</td></tr>"),
        QRegularExpression::DotMatchesEverythingOption);
    // The expression captures the item text, the short cut and the description of a table row.
    // "Ctrl+F5", "Ctrl+P" and "F1" all fit its second cell. The dot also matches line breaks, so a
    // description may run over several lines of the page.
    int rows = 0;
    for (const QRegularExpressionMatch& match : row.globalMatch(help)) {
        QAction* item = nullptr;
        for (QAction* action : frmMAIN->findChildren<QAction*>()) {
            // Actions that carry a submenu are skipped, so a submenu title with the same text as
            // an item cannot be taken for it.
            if (action->text() == match.captured(1) && !action->menu())
                item = action;
        }
        QVERIFY2(item, qPrintable(match.captured(1)));
        QCOMPARE(item->shortcut(), QKeySequence(match.captured(2)));
        ++rows;
        // The main window takes no keys while a scan runs, so no key works "during a scan".
        QVERIFY2(!match.captured(3).contains(QLatin1String("also during a scan")), qPrintable(match.captured(1)));
    }
    // Guards the loop above: if the page's table markup changed so that the expression matched
    // nothing, the loop would check nothing and still pass. Adding or removing a documented short
    // cut means changing this number.
    QCOMPARE(rows, 8);

    // The JPG type takes the three-letter ending: ".jpeg" is only ever named as not judged, or as
    // judged once its own type is turned on.
    for (const char* page : { "keldaw32.html", "warden.html" }) {
        // simplified() turns line breaks and runs of blanks into single spaces, so a phrase split
        // across source lines is still found.
        const QString text = QString::fromUtf8(ReadWholeFile(folder + QLatin1String(page))).simplified();
        QVERIFY(!text.isEmpty());
        for (qsizetype at = text.indexOf(QLatin1String(".jpeg")); at >= 0;
             at = text.indexOf(QLatin1String(".jpeg"), at + 1)) {
            // Takes up to 120 characters, starting 60 before the match. For a match at 200 that is
            // 140 to 259; for one at 20 the start is clamped to 0. The explicit template type is
            // needed because 0 is an int and the other argument a qsizetype.
            const QString around = text.mid(std::max<qsizetype>(0, at - 60), 120);
            QVERIFY2(around.contains(QLatin1String("not")) || around.contains(QLatin1String("turn on")),
                qPrintable(around));
        }
        QVERIFY2(!text.contains(QLatin1String("BMP, GIF, JPEG and WMF")), page);
    }
}

void Test_keldaw32main::localityWindowLeavingRules_data()
{
    QTest::addColumn<QString>("leaveBy");
    QTest::addColumn<QString>("locality");
    QTest::addColumn<QString>("edit");
    // The two expected texts are given separately because the close box treats them differently:
    // it puts the stored locality back but leaves the typed text in the edit.
    QTest::newRow("Ok keeps the typed text") << "btnOK"
                                             << "/new/place"
                                             << "/new/place";
    QTest::newRow("Cancel restores both") << "btnCANCEL"
                                          << "/old/place"
                                          << "/old/place";
    QTest::newRow("close box restores the locality only") << "close"
                                                          << "/old/place"
                                                          << "/new/place";
}

void Test_keldaw32main::localityWindowLeavingRules()
{
    QFETCH(QString, leaveBy);
    QFETCH(QString, locality);
    QFETCH(QString, edit);
    Settings.CurrentLocality = "/old/place";
    runCommand(QStringLiteral("lblLOCALITY"));
    QCOMPARE(frmLOCALITY_SELECT->edLOCALITY->text(), QStringLiteral("/old/place"));
    // Opening the window stores the locality at that moment, which gives leaving by Cancel or the
    // close box a value to return to.
    QCOMPARE(PreviousLocality, std::string("/old/place"));
    frmLOCALITY_SELECT->edLOCALITY->clear();
    // Real key presses are sent, so the edit reports the change as typed by a user rather than set
    // by code.
    QTest::keyClicks(frmLOCALITY_SELECT->edLOCALITY, QStringLiteral("/new/place"));

    if (leaveBy == QLatin1String("close"))
        QVERIFY(frmLOCALITY_SELECT->close());
    else
        frmLOCALITY_SELECT->findChild<QPushButton*>(leaveBy)->click();

    QCOMPARE(QString::fromStdString(Settings.CurrentLocality), locality);
    QCOMPARE(frmLOCALITY_SELECT->edLOCALITY->text(), edit);
    QVERIFY(!frmLOCALITY_SELECT->isVisible());
    QVERIFY(frmMAIN->isEnabled());
    QVERIFY(frmMAIN->isVisible());
    QVERIFY(PlatFakeDialogsShown().empty());

    // The next opening shows the locality again, whatever the edit held.
    runCommand(QStringLiteral("MenuLocality"));
    // In the close box row the edit was left holding "/new/place" while the locality is
    // "/old/place"; opening again must show "/old/place".
    QCOMPARE(frmLOCALITY_SELECT->edLOCALITY->text(), locality);
}

void Test_keldaw32main::localityWindowScanButtonScansTheTypedText()
{
    Settings.CurrentLocality = "/old/place";
    runCommand(QStringLiteral("lblLOCALITY"));
    frmLOCALITY_SELECT->edLOCALITY->setText(m_emptyFolder);
    frmLOCALITY_SELECT->btnSCAN->click();
    // Read straight after the click, so the scan has to be over by the time click() returns. The
    // typed text must have replaced the old locality, and the window must have closed.
    QCOMPARE(QString::fromStdString(Settings.CurrentLocality), m_emptyFolder);
    QVERIFY(!frmLOCALITY_SELECT->isVisible());
    // The scan found nothing there, said so and gave the main window back.
    QCOMPARE(warningsShown(), QString::fromLatin1(kNothingFound));
    QVERIFY(frmMAIN->isEnabled());
}

void Test_keldaw32main::localityKeepsBytesThatAreNoUtf8()
{
    // A folder named on the command line in Latin-1 must still be found after Ok or Ctrl+F5.
    const std::string latin1 = "/photos/caf\xE9";
    // The byte E9 at the end is no valid UTF-8, so a plain round trip through the edit's QString
    // would not give it back. Leaving the text untouched must return the original bytes.
    Settings.CurrentLocality = latin1;
    runCommand(QStringLiteral("lblLOCALITY"));
    frmLOCALITY_SELECT->btnOK->click();
    QCOMPARE(Settings.CurrentLocality, latin1);
    QCOMPARE(frmLOCALITY_SELECT->EditLocality(), latin1);
    // A text the user typed is taken as typed.
    frmLOCALITY_SELECT->edLOCALITY->setText(QStringLiteral("/photos/th\u00E9"));
    // Typed text is encoded as UTF-8: the character U+00E9 becomes the two bytes C3 A9, not the
    // single byte E9 of the case above.
    QCOMPARE(frmLOCALITY_SELECT->EditLocality(), std::string("/photos/th\xC3\xA9"));
}

void Test_keldaw32main::folderPicker_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("edit");
    // A null string is what the fake picker hands back for a cancelled choice; the edit must then
    // keep its text.
    QTest::newRow("cancelled") << QString() << "/old/place";
    QTest::newRow("folder chosen") << "/media/photos"
                                   << "/media/photos";
}

void Test_keldaw32main::folderPicker()
{
    QFETCH(QString, chosen);
    QFETCH(QString, edit);
    Settings.CurrentLocality = "/old/place";
    runCommand(QStringLiteral("lblLOCALITY"));
    // Has to be set before the click, since the picker is opened and answered within it.
    PlatFakeSetNextFileName(chosen);
    frmLOCALITY_SELECT->btnDIR_SELECT->click();
    QCOMPARE(PlatFakeDialogsShown().size(), size_t { 1 });
    QCOMPARE(PlatFakeDialogsShown().front().What, PlatFakeDialog::BrowseFolder);
    QCOMPARE(frmLOCALITY_SELECT->edLOCALITY->text(), edit);
    // Picking a folder does not yet change the locality.
    QCOMPARE(Settings.CurrentLocality, std::string("/old/place"));
    QVERIFY(frmLOCALITY_SELECT->isVisible());
}

void Test_keldaw32main::enterAndEscAreBoundToNoButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int { Qt::Key_Escape };
    QTest::newRow("Enter") << int { Qt::Key_Return };
}

void Test_keldaw32main::enterAndEscAreBoundToNoButton()
{
    QFETCH(int, key);
    Settings.CurrentLocality = "/old/place";
    runCommand(QStringLiteral("lblLOCALITY"));
    // The edit is made to differ from the stored locality on purpose. A key bound to Ok or to the
    // scan button would change the locality or show a message, and one bound to Cancel would hide
    // the window.
    frmLOCALITY_SELECT->edLOCALITY->setText(m_emptyFolder);
    QTest::keyClick(frmLOCALITY_SELECT->edLOCALITY, static_cast<Qt::Key>(key));
    QVERIFY(frmLOCALITY_SELECT->isVisible());
    QCOMPARE(Settings.CurrentLocality, std::string("/old/place"));
    QVERIFY(PlatFakeDialogsShown().empty());
    QVERIFY(!frmMAIN->isEnabled());
}

void Test_keldaw32main::scanCommandsTakeTheirLocality_data()
{
    QTest::addColumn<QString>("how");
    // Tells which of the two places holds the folder that exists; the other gets a path that does
    // not.
    QTest::addColumn<bool>("fromEdit");
    QTest::newRow("Ctrl+F5 scans the edit text") << "key:Ctrl+F5" << true;
    QTest::newRow("menu item scans the edit text") << "MenuScanLocality" << true;
    QTest::newRow("scan label scans the locality") << "lblSCAN" << false;
    QTest::newRow("scan icon scans the locality") << "Image1" << false;
}

void Test_keldaw32main::scanCommandsTakeTheirLocality()
{
    QFETCH(QString, how);
    QFETCH(bool, fromEdit);
    // This path is never created, so scanning the wrong source would show up as a different
    // locality.
    const QString missing = m_dir.filePath(QStringLiteral("no such folder"));
    // The locality window was left with its close box: the edit holds a text the locality does not.
    Settings.CurrentLocality = (fromEdit ? missing : m_emptyFolder).toStdString();
    runCommand(QStringLiteral("lblLOCALITY"));
    frmLOCALITY_SELECT->edLOCALITY->setText(fromEdit ? m_emptyFolder : missing);
    // Leaving by the close box is what makes the two differ: the locality goes back to its old
    // value while the edit keeps the new text.
    QVERIFY(frmLOCALITY_SELECT->close());
    QCOMPARE(Settings.CurrentLocality, (fromEdit ? missing : m_emptyFolder).toStdString());

    runCommand(how);
    // For Ctrl+F5 the locality starts as the missing path and must be replaced by the edit's
    // folder. For the scan label it starts as the empty folder and must not be replaced by the
    // missing path in the edit. Both rows therefore end with the same value.
    QCOMPARE(QString::fromStdString(Settings.CurrentLocality), m_emptyFolder);
    QCOMPARE(warningsShown(), QString::fromLatin1(kNothingFound));
    QVERIFY(frmMAIN->isEnabled());
}

void Test_keldaw32main::programEnds_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("open");
    const std::pair<const char*, EndWay> ways[] = {
        { "menu Exit", EndWay::MenuExit },
        { "Ctrl+E", EndWay::CtrlE },
        { "close box", EndWay::CloseBox },
        { "SIGTERM", EndWay::Sigterm },
    };
    const std::pair<const char*, OpenThing> things[] = {
        { "nothing", OpenThing::Nothing },
        { "settings", OpenThing::Settings },
        { "locality", OpenThing::Locality },
        { "report", OpenThing::Report },
        { "picture view", OpenThing::PictureView },
        { "message box", OpenThing::MessageBox },
        { "running scan", OpenThing::RunningScan },
    };
    // Four ways times seven open things make 28 pairs; Ctrl+E is left out for the six where
    // something is open, which leaves 22 rows.
    for (const auto& [wayName, way] : ways) {
        for (const auto& [thingName, thing] : things) {
            // Keys reach only an enabled main window; with another window in front only
            // the close box and a signal can end the program.
            if (way == EndWay::CtrlE && thing != OpenThing::Nothing)
                continue;
            QTest::addRow("%s with %s open", wayName, thingName) << int(way) << int(thing);
        }
    }
}

void Test_keldaw32main::programEnds()
{
    QFETCH(int, way);
    QFETCH(int, open);
    const auto endWay = static_cast<EndWay>(way);
    const auto thing = static_cast<OpenThing>(open);

    // A scan long enough to be running when the end comes: many files of a judged type.
    const QString scanFolder = m_dir.filePath(QStringLiteral("many"));
    if (thing == OpenThing::RunningScan) {
        QVERIFY(QDir().mkpath(scanFolder));
        for (int i = 0; i < 400; ++i) {
            QFile file(QStringLiteral("%1/picture%2.bmp").arg(scanFolder).arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The name ending makes the file count as a picture, while the contents do not form a
            // readable one.
            file.write("BM not really a bitmap");
        }
        Settings.CurrentLocality = scanFolder.toStdString();
    }

    activateMainWindow();
    // Filled in by the end step and checked after the event loop has finished. It guards against a
    // row that passes although its window or scan was already gone when the end was requested.
    bool windowStillOpen = false;
    const auto end = [&] {
        // Has to be worked out before the switch below, because ending the program may close the
        // very window it looks at.
        windowStillOpen = thing == OpenThing::Nothing || (thing == OpenThing::Settings && frmSETTINGS->isVisible())
            || (thing == OpenThing::Locality && frmLOCALITY_SELECT->isVisible())
            || (thing == OpenThing::Report && frmREPORT->isVisible())
            || (thing == OpenThing::PictureView && frmVISUALIZATION->isVisible())
            || (thing == OpenThing::MessageBox && QApplication::activeModalWidget() != nullptr)
            || (thing == OpenThing::RunningScan && ScanRunning());
        switch (endWay) {
        case EndWay::MenuExit:
            frmMAIN->MenuExitApplication->trigger();
            break;
        case EndWay::CtrlE:
            QTest::keySequence(frmMAIN, QKeySequence(Qt::CTRL | Qt::Key_E));
            break;
        case EndWay::CloseBox:
            frmMAIN->close();
            break;
        case EndWay::Sigterm:
            ::raise(SIGTERM);
            break;
        }
    };

    // Runs once exec() below has started the event loop. The lambdas capture local variables by
    // reference, which holds because exec() returns before this function does.
    QTimer::singleShot(0, frmMAIN, [&] {
        switch (thing) {
        case OpenThing::Nothing:
            QTimer::singleShot(0, frmMAIN, end);
            break;
        case OpenThing::Settings:
            // The open functions return while their window stays up, so the end is queued after
            // them. The message box and the scan return only when they are finished, so there the
            // end has to be queued first.
            frmMAIN->OpenSettingsWindow();
            QTimer::singleShot(0, frmMAIN, end);
            break;
        case OpenThing::Locality:
            frmMAIN->OpenLocalityWindow();
            QTimer::singleShot(0, frmMAIN, end);
            break;
        case OpenThing::Report:
            frmMAIN->OpenReportWindow();
            QTimer::singleShot(0, frmMAIN, end);
            break;
        case OpenThing::PictureView:
            frmMAIN->OpenReportWindow();
            frmVISUALIZATION->show();
            QTimer::singleShot(0, frmMAIN, end);
            break;
        case OpenThing::MessageBox: {
            // A real modal box with its own event loop, as the program shows them.
            QMessageBox box(QMessageBox::Warning, KeldaCaption(), QStringLiteral("modal"), QMessageBox::Ok, frmMAIN);
            QTimer::singleShot(0, frmMAIN, end);
            // Blocks in a nested event loop, from which the queued end is run. The program must
            // get out of both loops.
            box.exec();
            break;
        }
        case OpenThing::RunningScan:
            // Fires between two files of the scan.
            QTimer::singleShot(0, frmMAIN, end);
            // Runs the whole scan inside this call, so the end can come only when the scan lets
            // events through.
            frmMAIN->lblSCANClick();
            break;
        }
    });
    // Should the end not come, the loop still ends, with a code the test rejects.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The value 99 differs from the 0 expected from exec(), so a program that does not end fails
    // the row after 20 seconds instead of hanging the test run.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);

    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(windowStillOpen);
    QVERIFY(EndRequested());
    if (thing == OpenThing::RunningScan) {
        QVERIFY(!ScanRunning());
        QVERIFY(StopRequested);
        // Fewer than the 400 files made above shows that the scan was cut short and did not simply
        // finish before the end took effect.
        QVERIFY(ScanCounters.Checked < 400);
    }
}

void Test_keldaw32main::realProgramEndsOnSigterm_data()
{
    QTest::addColumn<bool>("scan");
    // Without alert.wav in its folder the program waits in its start-up warning box.
    QTest::newRow("start-up warning box open") << false;
    QTest::newRow("start-up scan running") << true;
}

void Test_keldaw32main::realProgramEndsOnSigterm()
{
    QFETCH(bool, scan);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QStringList arguments { QStringLiteral("none") };
    if (scan) {
        // Opening for writing creates the file, empty. Its presence is enough to get past the
        // start-up warning, so the program goes on to scan the folder.
        QFile sound(work.filePath(QStringLiteral("alert.wav")));
        QVERIFY(sound.open(QIODevice::WriteOnly));
        const QString folder = work.filePath(QStringLiteral("pictures"));
        QVERIFY(QDir().mkpath(folder));
        // Enough files that the scan should still be busy after the wait further down; the check
        // for the running state would fail otherwise.
        for (int i = 0; i < 3000; ++i) {
            QFile file(QStringLiteral("%1/p%2.gif").arg(folder).arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("GIF89a broken");
        }
        arguments = { folder };
    }

    QProcess program;
    program.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KELDAW32_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());

    // Once the program catches SIGTERM, the signal means "end", not "die".
    const QString status = QStringLiteral("/proc/%1/status").arg(program.processId());
    // Returns false while the file cannot be read, so the polling below simply tries again.
    const auto catchesSigterm = [&] {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("SigCgt:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1U) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(), 20000);
    // The handler being in place does not yet mean the scan has begun or the warning box is open,
    // so the program gets some more time to reach that state.
    QTest::qWait(scan ? 300 : 1500);
    // A program that had already finished by itself would make the exit checks below meaningless.
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    // A process killed by the signal would be reported as CrashExit. NormalExit with code 0 shows
    // that the program handled the signal and left in its ordinary way.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Creates the application object the widgets need and runs the slots. The moc include below is
// required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(Test_keldaw32main)
#include "test_keldaw32main.moc"
