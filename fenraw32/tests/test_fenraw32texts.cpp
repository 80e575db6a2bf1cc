/*
 * Checks where the windows' texts come from and whether the windows can hold them. A text is the
 * built-in English, a value from a language file, or a loader default where the file lacks the
 * key. Most cases load one source, which refreshes the windows already built, and read the
 * captions back by object name; the last ones show the windows to measure controls and to count
 * layout requests. init builds the windows without choosing a text source, so a case that reads
 * captions has to load one first.
 */
#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32texts.h"
#include "shared/ShrdLibLanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

#include <set>

namespace {

// Reads the visible text of a child, whatever its kind: an action, button or label has a text, a
// menu or group box a title. A name that is not found gives a null target, which every cast passes
// on as null, so the function ends at the "<no ...>" text. A comparison then fails with the
// object's name in the message instead of crashing.
QString caption(QWidget* window, const char* object)
{
    QObject* target = window->findChild<QObject*>(QLatin1String(object));
    if (auto* action = qobject_cast<QAction*>(target))
        return action->text();
    if (auto* menu = qobject_cast<QMenu*>(target))
        return menu->title();
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(target))
        return group->title();
    return QStringLiteral("<no %1>").arg(QLatin1String(object));
}

/// Counts the layout requests a window receives.
class LayoutRequestCounter : public QObject
{
public:
    // The window becomes the counter's parent and deletes it, so callers create it with new and
    // never free it.
    explicit LayoutRequestCounter(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // The base class returns false, so each event still reaches the window and counting
        // doesn't change what is counted.
        return QObject::eventFilter(watched, event);
    }
};

// The column needs a header item, as the item is used directly.
QString gridHeader(int column)
{
    return frmREPORT->findChild<QTableWidget*>(QStringLiteral("REPORT"))->horizontalHeaderItem(column)->text();
}

} // namespace

class Test_fenraw32texts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void tableHoldsEveryKeyOnceAndThreeLoaderDefaults();
    void builtInTextsFeedEveryWindow();
    void missingFileGivesLoaderDefaults();
    void languageFileWinsKeyByKey();
    void comboTextNamesTheFile();
    void trayCaptionsFollowTheState();
    void deliveredGermanFileHoldsEveryKey();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    void shownWindowComesToRest_data();
    void shownWindowComesToRest();
};

void Test_fenraw32texts::init()
{
    CreateTestWindows();
}

void Test_fenraw32texts::cleanup()
{
    DestroyBlockerWindows();
}

void Test_fenraw32texts::tableHoldsEveryKeyOnceAndThreeLoaderDefaults()
{
    const std::vector<BlockerTextEntry>& entries = BlockerTextEntries();
    // Eighty keys of old, fifteen of the parental lock (one of its network layer).
    QCOMPARE(entries.size(), size_t(80 + 15));
    std::set<std::string> keys;
    std::set<std::string> differing;
    for (const BlockerTextEntry& entry : entries) {
        QVERIFY2(std::string_view(entry.Key).starts_with("Dlg"), entry.Key);
        // insert reports false for a key that is already in the set, which is how a duplicate is
        // found.
        QVERIFY2(keys.insert(entry.Key).second, entry.Key);
        // The texts are compared by content, not by pointer. An entry whose LoaderDefault is null
        // counts as not differing.
        if (entry.LoaderDefault && std::string_view(entry.LoaderDefault) != entry.BuiltIn)
            differing.insert(entry.Key);
    }
    // A new entry whose two texts differ on purpose has to be added to this set.
    QCOMPARE(differing,
        (std::set<std::string> {
            "DlgBlockedURLsAdditionalInfo0", "DlgApplicationSettings", "DlgShowWarnWindowOnBlockedAccess" }));
}

void Test_fenraw32texts::builtInTextsFeedEveryWindow()
{
    // The German file goes first so that the built-in texts have something to replace. It blanks
    // pmHELP, for example, which must read "Help" again below.
    LoadLanguageFileNamed(TEST_DATA_DIR "/deutsch.fnd");
    SetBuiltInTexts();

    QCOMPARE(frmMAIN->windowTitle(), QStringLiteral("FENRA - Anti-Porn URL Access Blocker for Windows 95-XP"));
    QCOMPARE(caption(frmMAIN, "lblBLACKLIST"), QStringLiteral("Blocked URL's"));
    QCOMPARE(caption(frmMAIN, "pmBLOCKED_URLs"), QStringLiteral("Blocked URL's"));
    // The blank at the end belongs to the built-in text; the loader default has none.
    QCOMPARE(caption(frmMAIN, "lblBLOCKED_URL0"),
        QStringLiteral("View the list of blocked URL's. It is able to define own links with "));
    QCOMPARE(caption(frmMAIN, "pmHELP"), QStringLiteral("Help"));
    QCOMPARE(caption(frmMAIN, "pmAPP_END"), QStringLiteral("Exit"));
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("FENRA - Program settings"));
    QCOMPARE(frmSETTINGS->findChild<QTabWidget*>()->tabText(2), QStringLiteral("Language"));
    QCOMPARE(caption(frmSETTINGS, "gbLOG_MODE"), QStringLiteral(" Log mode "));
    QCOMPARE(caption(frmSETTINGS, "cbSHOW_WARN_DLG"),
        QStringLiteral("Show warning dialog when access denied/window closed/application terminated"));
    QCOMPARE(gridHeader(3), QStringLiteral("Detection technique"));
    QCOMPARE(caption(frmBLACKLIST, "btnCLOSE"), QStringLiteral("Close"));
    QCOMPARE(caption(frmURL_ADD, "btnADD_URL"), QStringLiteral("Add"));
    QCOMPARE(caption(frmURL_ADD, "lblADD_URL_INFO"), QStringLiteral("Add URL (without \"http://www.\" prefix):"));
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "btnWND_CLOSE"), QStringLiteral("&Close"));
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "lblBLOCKED_ACCESS"), QStringLiteral("Blocked access"));
    QCOMPARE(TrayHintText(), QStringLiteral("FENRA - Anti-Porn URL Access Blocker"));
    QCOMPARE(BlockedCountLabel(), QStringLiteral("Blocked URLs: "));
    // Captions no entry feeds keep their own text; the browser line names the browsers really watched.
    QCOMPARE(caption(frmMAIN, "lblBLOCKED_URL3"), QStringLiteral("Mozilla FireFox, Opera, Chromium"));
    QCOMPARE(caption(frmSETTINGS, "cbMONITOR_OPERA"), QStringLiteral("Opera"));
}

void Test_fenraw32texts::missingFileGivesLoaderDefaults()
{
    // The built-in texts go first, so the missing file has to replace them, not merely leave them
    // standing.
    SetBuiltInTexts();
    LoadLanguageFileNamed(TEST_DATA_DIR "/no-such-file.fnd");

    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
    QCOMPARE(caption(frmSETTINGS, "cbSHOW_WARN_DLG"),
        QStringLiteral("Show warning dialog when access denied/window closed"));
    QCOMPARE(caption(frmMAIN, "lblBLOCKED_URL0"),
        QStringLiteral("View the list of blocked URL's. It is able to define own links with"));
    // The three keys with a differing default in the table account for the title, the warning box
    // and lblBLOCKED_URL0 above. This button, the Add button, the tray hint and the count label
    // change as well, so their other wording doesn't come from a differing default there.
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "btnWND_CLOSE"), QStringLiteral("Close"));
    QCOMPARE(caption(frmURL_ADD, "btnADD_URL"), QStringLiteral("Add ..."));
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "lblBLOCKED_APP"), QStringLiteral("Application:"));
    QCOMPARE(TrayHintText(), QStringLiteral("FENRA - Anti-Porn URL Access Blocker for Windows 95-XP"));
    QCOMPARE(BlockedCountLabel(), QStringLiteral("Blocked URL's"));

    // An empty name reads as a file without keys too.
    SetBuiltInTexts();
    LoadLanguageFileNamed("");
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
}

void Test_fenraw32texts::languageFileWinsKeyByKey()
{
    LoadLanguageFileNamed(TEST_DATA_DIR "/deutsch.fnd");

    // The main window, the warning window and the tray hint all show the same text from the file.
    QCOMPARE(frmMAIN->windowTitle(), QStringLiteral("FENRA - Sperre"));
    QCOMPARE(frmBLOCKED_URL_DLG->windowTitle(), QStringLiteral("FENRA - Sperre"));
    QCOMPARE(TrayHintText(), QStringLiteral("FENRA - Sperre"));
    QCOMPARE(BlockedCountLabel(), QStringLiteral("Gesperrte URLs"));
    // The file is Windows-1252 text.
    QCOMPARE(caption(frmREPORT, "btnCLOSE"), QString::fromUtf8("Schließen"));
    QCOMPARE(caption(frmBLACKLIST, "btnCLOSE"), QString::fromUtf8("Schließen"));
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "btnWND_CLOSE"), QString::fromUtf8("Schließen"));
    QCOMPARE(caption(frmURL_ADD, "btnADD_URL"), QString::fromUtf8("Hinzufügen ..."));
    QCOMPARE(caption(frmBLOCKED_URL_DLG, "lblBLOCKED_APP"), QStringLiteral("Programm:"));
    // A key present with an empty value blanks its captions.
    QCOMPARE(caption(frmMAIN, "lblAPP_HELP"), QString());
    QCOMPARE(caption(frmMAIN, "pmHELP"), QString());
    // Keys the file lacks take their loader defaults.
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
    QCOMPARE(caption(frmMAIN, "lblREPORT"), QStringLiteral("Report list"));
}

void Test_fenraw32texts::comboTextNamesTheFile()
{
    auto* combo = frmSETTINGS->findChild<QComboBox*>(QStringLiteral("cbLANGUAGE_FILE_NAME"));
    // LoadLanguageFile takes the file name from the combo box's edit text, so the text has to be
    // set before the call.
    combo->setEditText(QStringLiteral(TEST_DATA_DIR "/deutsch.fnd"));
    LoadLanguageFile();
    QCOMPARE(Txt("DlgApplicationTerminated"), QStringLiteral("Anwendung beendet."));

    // The built-in item is a file name to the loader, and no such file exists.
    combo->setEditText(QStringLiteral("English (built in)"));
    LoadLanguageFile();
    QCOMPARE(frmSETTINGS->windowTitle(), QStringLiteral("Program settings"));
}

void Test_fenraw32texts::trayCaptionsFollowTheState()
{
    auto* show = frmMAIN->findChild<QAction*>(QStringLiteral("pmMAIN_WND_SHOW"));
    auto* pause = frmMAIN->findChild<QAction*>(QStringLiteral("pmSTOP_OR_ENABLE"));
    // The state has to be set before the texts are loaded, as loading picks the caption that fits
    // it. Captions name what a click will do: a shown window offers to close, and paused
    // monitoring offers to resume. The second half turns both values round and expects the German
    // counterparts.
    Settings.MainWindowShown = true;
    Settings.MonitoringActive = false;
    SetBuiltInTexts();
    QCOMPARE(show->text(), QStringLiteral("Main window close"));
    QCOMPARE(pause->text(), QStringLiteral("Resume"));

    Settings.MainWindowShown = false;
    Settings.MonitoringActive = true;
    LoadLanguageFileNamed(TEST_DATA_DIR "/deutsch.fnd");
    QCOMPARE(show->text(), QString::fromUtf8("Hauptfenster öffnen"));
    QCOMPARE(pause->text(), QStringLiteral("Anhalten"));
}

void Test_fenraw32texts::deliveredGermanFileHoldsEveryKey()
{
    // A default no text can equal shows every key that falls back to it.
    constexpr char missing[] = "\x01 missing";
    for (const BlockerTextEntry& entry : BlockerTextEntries()) {
        const QString text = ReadLanguageText(DELIVERED_LANGUAGE_FILE, entry.Key, missing);
        QVERIFY2(text != QLatin1String(missing), entry.Key);
        QVERIFY2(!text.isEmpty(), entry.Key);
        // A translation that equals the English text counts as not translated, so every key needs
        // a German wording that differs from the built-in one.
        QVERIFY2(text != QLatin1String(entry.BuiltIn), entry.Key);
        // Blanks at either end, which the file keeps in quotes, match the English text's.
        const QString english = QLatin1String(entry.BuiltIn);
        // Both texts must have the blank or both must lack it: " Log mode " goes with "
        // Protokollmodus ".
        QVERIFY2(text.startsWith(QLatin1Char(' ')) == english.startsWith(QLatin1Char(' ')), entry.Key);
        QVERIFY2(text.endsWith(QLatin1Char(' ')) == english.endsWith(QLatin1Char(' ')), entry.Key);
    }

    LoadLanguageFileNamed(DELIVERED_LANGUAGE_FILE);
    QCOMPARE(frmSETTINGS->windowTitle(), QString::fromUtf8("FENRA - Programmeinstellungen"));
    QCOMPARE(caption(frmSETTINGS, "gbLOG_MODE"), QStringLiteral(" Protokollmodus "));
    QCOMPARE(caption(frmMAIN, "pmAPP_END"), QStringLiteral("Beenden"));
    QCOMPARE(caption(frmURL_ADD, "btnADD_URL"), QString::fromUtf8("Hinzufügen ..."));
    QCOMPARE(gridHeader(3), QStringLiteral("Erkennungsverfahren"));
}

void Test_fenraw32texts::everyTextFitsItsControl_data()
{
    QTest::addColumn<QString>("languageFile");
    // A row without a file name stands for the built-in texts.
    QTest::newRow("built-in English") << QString();
    QTest::newRow("delivered German") << QStringLiteral(DELIVERED_LANGUAGE_FILE);
}

void Test_fenraw32texts::everyTextFitsItsControl()
{
    QFETCH(QString, languageFile);
    if (languageFile.isEmpty())
        SetBuiltInTexts();
    else
        LoadLanguageFileNamed(languageFile.toStdString());
    // Fills in an application and an address, so that the warning window is measured with content.
    frmBLOCKED_URL_DLG->ShowBlocked(QStringLiteral("Mozilla FireFox"), QStringLiteral("http://listed.example/"));

    int measured = 0;
    // Shows one window and checks its visible controls: each must lie inside the window, and those
    // whose size depends on their text must be large enough for it. A failed check leaves only
    // this lambda, so the remaining windows are still looked at and the test is marked as failed
    // all the same.
    const auto check = [&measured](QWidget* window) {
        window->show();
        // Pending events have to be handled first, or the geometry read below could date from
        // before the layout.
        QCoreApplication::processEvents();
        const QRect inside = window->rect();
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // Controls on a tab page that is not in front are not visible and are skipped here,
            // which is why the settings window is checked once for each page.
            if (!control->isVisible())
                continue;
            const QString name = window->objectName() + QLatin1Char('.') + control->objectName();
            // A control's own position is relative to its parent, so controls nested in groups or
            // pages are mapped to the window first.
            QVERIFY2(inside.contains(QRect(control->mapTo(window, QPoint(0, 0)), control->size())), qPrintable(name));
            // A default QSize is invalid. It stays so for controls of other kinds and for labels
            // that show a picture, wrap their text or ignore their width hint; for these only the
            // position is checked.
            QSize needed;
            if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull() && !label->wordWrap()
                && label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
                needed = label->sizeHint();
            else if (qobject_cast<QAbstractButton*>(control))
                needed = control->sizeHint();
            else if (qobject_cast<QGroupBox*>(control))
                needed = control->minimumSizeHint();
            if (needed.isValid()) {
                QVERIFY2(control->width() >= needed.width(), qPrintable(name));
                QVERIFY2(control->height() >= needed.height(), qPrintable(name));
                ++measured;
            }
        }
    };
    check(frmMAIN);
    auto* pages = frmSETTINGS->findChild<QTabWidget*>();
    // A control outside the pages that stays visible is measured again on each page and counts
    // each time.
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        check(frmSETTINGS);
    }
    for (QWidget* window : { static_cast<QWidget*>(frmREPORT),
             static_cast<QWidget*>(frmBLACKLIST),
             static_cast<QWidget*>(frmURL_ADD),
             static_cast<QWidget*>(frmBLOCKED_URL_DLG) })
        check(window);
    // The captions of every window were looked at, not just a few.
    QVERIFY2(measured >= 70, qPrintable(QString::number(measured)));
}

void Test_fenraw32texts::shownWindowComesToRest_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("hoveredLink");
    QTest::newRow("main") << QStringLiteral("frmMAIN") << QString();
    QTest::newRow("main, pointer on a link") << QStringLiteral("frmMAIN") << QStringLiteral("lblMS_LINK0");
    QTest::newRow("settings") << QStringLiteral("frmSETTINGS") << QString();
    QTest::newRow("report") << QStringLiteral("frmREPORT") << QString();
    QTest::newRow("blacklist") << QStringLiteral("frmBLACKLIST") << QString();
    QTest::newRow("add URL") << QStringLiteral("frmURL_ADD") << QString();
    QTest::newRow("blocked URL") << QStringLiteral("frmBLOCKED_URL_DLG") << QString();
}

void Test_fenraw32texts::shownWindowComesToRest()
{
    // Fitting a window to its texts must not ask for another layout pass each
    // time one is done: the window would be laid out over and over while shown.
    QFETCH(QString, window);
    QFETCH(QString, hoveredLink);
    QWidget* shown = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate->objectName() == window)
            shown = candidate;
    }
    // No top-level window of that name leaves the pointer null, and the case ends here.
    QVERIFY(shown);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    if (!hoveredLink.isEmpty()) {
        auto* link = shown->findChild<QLabel*>(hoveredLink);
        QVERIFY(link);
        // The event is sent straight to the label, so the real pointer's position doesn't matter.
        // The underline proves that the label reacted, and with a changed font, which can itself
        // call for a new layout.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(link, &enter);
        QVERIFY(link->font().underline());
    }
    // A text changed while shown gets one more pass, and then the window rests.
    LoadLanguageFileNamed(DELIVERED_LANGUAGE_FILE);
    // Gives the pass caused by the new texts time to finish before counting starts.
    QTest::qWait(100);

    auto* counter = new LayoutRequestCounter(shown);
    QTest::qWait(300);
    // Two late requests in 300 milliseconds are tolerated; a window that keeps asking for another
    // layout goes well beyond that.
    QVERIFY2(counter->count <= 2, qPrintable(QString::number(counter->count)));
}

QTEST_MAIN(Test_fenraw32texts)
#include "test_fenraw32texts.moc"
