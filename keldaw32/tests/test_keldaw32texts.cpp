/*
 * Checks where the program's texts come from: the built-in table, the defaults the language loader
 * uses for absent keys, or a language file. A load replaces the shared text table and the captions
 * of the open windows, so the tests look at Txt() and at widgets. Loads are started directly by
 * name, by typing into the language box, through its signal or through the file picker.
 * CreateTestWindows must come first, and cleanup() returns the table to the built-in texts so that
 * no test inherits another's language.
 */
#include "keldaw32/tests/keldaw32testsupport.h"

#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibLanguage.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <set>
#include <string>

namespace {

// The closing slash lets tests append a file name directly; with an empty name the path is the
// folder itself, which one damaged-file row relies on.
const QString kDataDir = QStringLiteral(TEST_DATA_DIR "/");
// The German texts ship beside the program; the test reads them from the sources.
const QString kGermanFile = QStringLiteral(TEST_DATA_DIR "/../../deutsch.kld");

// Keys whose loader default differs from the built-in text. A change to either default in the
// program's table has to be matched here, since the comparison is for exact equality.
const std::set<std::string> kDifferingKeys = { "DlgObjectDenyAccess",
    "DlgDeleteAllObjectsInList",
    "DlgRenameAllObjectsInList",
    "DlgDenyAccessAllObjectsInList",
    "DlgCannotOpenSoundDeviceWavFileMissing" };

// A null LoaderDefault means that both sets share one text, so BuiltIn is used instead.
QString loaderDefault(const ScannerTextEntry& entry)
{
    return QString::fromLatin1(entry.LoaderDefault ? entry.LoaderDefault : entry.BuiltIn);
}

// The action is looked up by object name. If it is absent, the empty string makes the comparison
// fail instead of crashing the test.
QString denyAccessMenuText()
{
    auto* item = frmREPORT->findChild<QAction*>(QStringLiteral("Denyaccess1"));
    return item ? item->text() : QString();
}

// Labels not found are left out, so callers must check for three; otherwise their loops could pass
// over an empty list.
QList<QLabel*> sloganLabels()
{
    QList<QLabel*> labels;
    for (const char* name : { "lblAPP_MAIN_INFO0", "lblAPP_MAIN_INFO1", "lblAPP_MAIN_INFO2" }) {
        if (auto* label = frmMAIN->findChild<QLabel*>(QLatin1String(name)))
            labels << label;
    }
    return labels;
}

// Sends real key events, because a text set by the program does not start a load. The Delete key
// counts as an edit as well, so the box passes through the empty name before the first letter
// arrives.
void typeIntoLanguageBox(const QString& text)
{
    QLineEdit* edit = frmSETTINGS->cbLANGUAGE_FILE_NAME->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class Test_keldaw32texts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void builtInAgainstLoaderDefaults();
    void sloganLabelsFollowTheTable();
    void typingReloadsOnEveryKeystroke();
    void programSetTextsDoNotCount();
    void languageFilePicker();
    void partialFile();
    void germanFileHasEveryKey();
    void damagedLanguageFiles_data();
    void damagedLanguageFiles();
    void oversizedFileReadsAsNoKeys_data();
    void oversizedFileReadsAsNoKeys();
    void textsReadAtTheMomentOfUse();
};

void Test_keldaw32texts::init()
{
    CreateTestWindows();
}

void Test_keldaw32texts::cleanup()
{
    DestroyTestWindows();
    SetBuiltInTexts();
}

void Test_keldaw32texts::builtInAgainstLoaderDefaults()
{
    // A file without any keys gives the loader defaults: the built-in texts but for five.
    LoadLanguageFileNamed(EncodeFileName(kDataDir + QStringLiteral("no_such_file.kld")));
    // Collects the keys that really differ. Comparing the sets catches both a new difference and
    // one that has gone, where a loop over the expected five would miss the new one.
    std::set<std::string> differing;
    for (const ScannerTextEntry& entry : ScannerTextEntries()) {
        QCOMPARE(Txt(entry.Key), loaderDefault(entry));
        if (loaderDefault(entry) != BuiltInText(entry.Key))
            differing.insert(entry.Key);
    }
    QCOMPARE(differing, kDifferingKeys);
    QCOMPARE(Txt("DlgCannotOpenSoundDeviceWavFileMissing"),
        QStringLiteral("Can not find file \"alert.wav\". Sound disabled."));
    // The loader default ends at the question mark, while the built-in text checked further down
    // has a blank after it. That blank is the whole difference for this key.
    QCOMPARE(Txt("DlgDeleteAllObjectsInList"), QStringLiteral("Delete all files in list?"));
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Access deny"));
    QCOMPARE(denyAccessMenuText(), QStringLiteral("Access deny"));

    SetBuiltInTexts();
    for (const ScannerTextEntry& entry : ScannerTextEntries())
        QCOMPARE(Txt(entry.Key), QString::fromLatin1(entry.BuiltIn));
    QCOMPARE(Txt("DlgDeleteAllObjectsInList"), QStringLiteral("Delete all files in list? "));
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Deny access"));
    QCOMPARE(denyAccessMenuText(), QStringLiteral("Deny access"));
    // An unknown key yields an empty string and no error, so a misspelt key in the program would
    // show as a missing caption.
    QCOMPARE(Txt("DlgNotAKey"), QString());
}

void Test_keldaw32texts::sloganLabelsFollowTheTable()
{
    const QList<QLabel*> labels = sloganLabels();
    QCOMPARE(labels.size(), 3);
    // A child widget reports itself invisible while its window is hidden, so the window must be
    // shown before the labels say anything.
    frmMAIN->show();
    for (QLabel* label : labels)
        QVERIFY(label->isVisible());
    // Hidden after any language file, even one that holds nothing.
    LoadLanguageFileNamed(std::string());
    for (QLabel* label : labels)
        QVERIFY(!label->isVisible());
    SetBuiltInTexts();
    for (QLabel* label : labels)
        QVERIFY(label->isVisible());
}

void Test_keldaw32texts::typingReloadsOnEveryKeystroke()
{
    const QString path = kDataDir + QStringLiteral("lang_partial.kld");
    // Leaves off the last letter, so the box ends in lang_partial.kl. Typing the missing d then
    // completes the name, and that single keystroke changes Set into Apply.
    typeIntoLanguageBox(path.left(path.size() - 1));
    // Not yet a file: the loader defaults.
    QVERIFY(LanguageFileInUse());
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Set"));
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Access deny"));
    QTest::keyClicks(frmSETTINGS->cbLANGUAGE_FILE_NAME->lineEdit(), path.right(1));
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Apply"));

    // Typing the built-in item letter by letter ends on the built-in texts.
    typeIntoLanguageBox(QStringLiteral("English (built in)"));
    // Set is the caption in both English sets, so it can't tell them apart. The radio button can:
    // Deny access is built in, Access deny is the loader's default.
    QVERIFY(!LanguageFileInUse());
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Set"));
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Deny access"));

    // Picking the list item counts as a change as well.
    LoadLanguageFileNamed(EncodeFileName(path));
    // A user's choice from the list makes the box send this signal, which is sent by hand here.
    // The load just before it puts a language file in use, so the switch back can be seen.
    Q_EMIT frmSETTINGS->cbLANGUAGE_FILE_NAME->textActivated(QStringLiteral("English (built in)"));
    QVERIFY(!LanguageFileInUse());
}

void Test_keldaw32texts::programSetTextsDoNotCount()
{
    frmSETTINGS->cbLANGUAGE_FILE_NAME->setEditText(kDataDir + QStringLiteral("lang_partial.kld"));
    // setEditText changes the box without loading anything. The explicit LoadLanguageFile() then
    // takes the name from the box.
    QVERIFY(!LanguageFileInUse());
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Set"));
    LoadLanguageFile();
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Apply"));
}

void Test_keldaw32texts::languageFilePicker()
{
    // Cancelled while the box names the built-in item: a file of that name does not exist.
    frmSETTINGS->cbLANGUAGE_FILE_NAME->setEditText(QStringLiteral("English (built in)"));
    frmSETTINGS->btnLOAD_LANGUAGE_FILE->click();
    // Cancelling still loads whatever name the box holds, and it is treated as a file even though
    // it is the built-in item. Hence the loader's Access deny, not the built-in Deny access.
    QVERIFY(LanguageFileInUse());
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->currentText(), QStringLiteral("English (built in)"));
    QCOMPARE(frmSETTINGS->rbFILE_ACCESS_DENY->text(), QStringLiteral("Access deny"));

    const QString path = kDataDir + QStringLiteral("lang_partial.kld");
    // Gives the fake picker an answer for the next click; the first click had none and so counted
    // as cancelled.
    PlatFakeSetNextFileName(path);
    frmSETTINGS->btnLOAD_LANGUAGE_FILE->click();
    QCOMPARE(frmSETTINGS->cbLANGUAGE_FILE_NAME->currentText(), path);
    QCOMPARE(frmSETTINGS->btnSET->text(), QStringLiteral("Apply"));

    // One dialog for each click, the cancelled one included.
    QCOMPARE(PlatFakeDialogsShown().size(), size_t(2));
    QCOMPARE(PlatFakeDialogsShown()[0].What, PlatFakeDialog::OpenFile);
    QCOMPARE(PlatFakeDialogsShown()[0].Text, QStringLiteral("Kelda language file *.kld (*.kld)"));
}

void Test_keldaw32texts::partialFile()
{
    LoadLanguageFileNamed(EncodeFileName(kDataDir + QStringLiteral("lang_partial.kld")));
    // Present keys win (any letter case, blanks and one pair of quotes removed), the rest take their defaults.
    QCOMPARE(Txt("DlgSaveSettings"), QString());
    // A key that is present with an empty value counts as set: the button loses its caption
    // instead of taking the default.
    QCOMPARE(frmSETTINGS->btnSAVE_SETTINGS->text(), QString());
    QCOMPARE(Txt("DlgSetSettings"), QStringLiteral("Apply"));
    // The two blanks at either end survive, although blanks around a plain value are removed;
    // quotes in the file are what protect them.
    QCOMPARE(frmSETTINGS->gbLOG_MODE->title(), QStringLiteral("  Mode of the log  "));
    QCOMPARE(Txt("DlgClose"), QStringLiteral("Shut"));
    QCOMPARE(Txt("DlgOk"), QStringLiteral("Fine"));
    QCOMPARE(Txt("DlgStop"), QStringLiteral("Stop"));
    // This key has different defaults, so it shows that gaps in a file are filled from the
    // loader's set and not from the built-in one.
    QCOMPARE(Txt("DlgObjectDenyAccess"), QStringLiteral("Access deny"));
}

void Test_keldaw32texts::germanFileHasEveryKey()
{
    QVERIFY(QFile::exists(kGermanFile));
    const std::string file = EncodeFileName(kGermanFile);
    LoadLanguageFileNamed(file);
    for (const ScannerTextEntry& entry : ScannerTextEntries()) {
        // Reads the raw value with a fallback that no real text would equal, because Txt() would
        // hide a missing key behind its default. The escape ends at the m; a word starting with a
        // digit or a letter from a to f would be taken into the hex number.
        const std::string raw = IniReadString(file, "Windows", entry.Key, "\x01missing");
        QVERIFY2(raw != "\x01missing", entry.Key);
        const QString text = Txt(entry.Key);
        QVERIFY2(!text.isEmpty(), entry.Key);
        // Catches keys left in English, whichever of the two English forms was copied. A
        // translation that happens to match the English word fails too.
        QVERIFY2(text != loaderDefault(entry), entry.Key);
        QVERIFY2(text != BuiltInText(entry.Key), entry.Key);
        // Blanks at either end are kept where the English has them.
        const QString english = BuiltInText(entry.Key);
        // Both sides are compared as yes or no, so a blank is demanded where the English has one
        // and refused where it has none.
        QVERIFY2(text.startsWith(QLatin1Char(' ')) == english.startsWith(QLatin1Char(' ')), entry.Key);
        QVERIFY2(text.endsWith(QLatin1Char(' ')) == english.endsWith(QLatin1Char(' ')), entry.Key);
    }
    QCOMPARE(frmSETTINGS->btnSAVE_SETTINGS->text(), QStringLiteral("Einstellungen speichern"));
    QCOMPARE(frmSETTINGS->btnLOAD_DEFAULT_SETTINGS->text(), QStringLiteral("Standardwerte laden"));

    // The statistics numbers line up, and the status cell keeps its parenthesis pair.
    const int width = static_cast<int>(Txt("DlgFilesToScan").size());
    for (const char* key : { "DlgCheckedFiles", "DlgSuspiciousFiles", "DlgDeletedFiles", "DlgRenamedFiles" }) {
        // The label for files to scan sets the width, and the other four must be padded to the
        // same length, ending in a colon and a blank.
        QCOMPARE(Txt(key).size(), width);
        QVERIFY(Txt(key).endsWith(QStringLiteral(": ")));
    }
    QVERIFY(Txt("DlgProbablyPornographicContent").endsWith(QLatin1Char('(')));
    QVERIFY(Txt("DlgXSuspPixels").endsWith(QLatin1Char(')')));
}

void Test_keldaw32texts::damagedLanguageFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("key"); // one key the file sets, or "" when every key takes its default
    QTest::addColumn<QString>("text");
    QTest::newRow("random bytes") << "lang_random.kld" << QString() << QString();
    QTest::newRow("no section Windows") << "lang_no_section.kld" << QString() << QString();
    QTest::newRow("no line end after the last key") << "lang_partial.kld"
                                                    << "DlgOk"
                                                    << "Fine";
    // The value is cut at the NUL byte, which leaves just the letter O.
    QTest::newRow("NUL ends a text") << "lang_odd_values.kld"
                                     << "DlgOk"
                                     << "O";
    // The expected text is 2047 characters long, one short of 2048; the rest of the value is
    // dropped without failing the load.
    QTest::newRow("huge value is cut") << "lang_odd_values.kld"
                                       << "DlgStop" << QString(2047, QLatin1Char('x'));
    QTest::newRow("8-bit text") << "lang_odd_values.kld"
                                << "DlgClose" << QStringLiteral("Schlie\u00dfen");
    // The empty fixture name makes the path the data folder itself. It exists but can't be read as
    // a file, so the defaults are expected.
    QTest::newRow("a folder") << "" << QString() << QString();
}

void Test_keldaw32texts::damagedLanguageFiles()
{
    QFETCH(QString, fixture);
    QFETCH(QString, key);
    QFETCH(QString, text);
    LoadLanguageFileNamed(EncodeFileName(kDataDir + fixture));
    QVERIFY(LanguageFileInUse());
    // With no key given, the whole table must hold loader defaults. With a key, only that entry is
    // compared and the others are left alone.
    for (const ScannerTextEntry& entry : ScannerTextEntries()) {
        if (key.isEmpty())
            QCOMPARE(Txt(entry.Key), loaderDefault(entry));
        else if (key == QLatin1String(entry.Key))
            QCOMPARE(Txt(entry.Key), text);
    }
}

void Test_keldaw32texts::oversizedFileReadsAsNoKeys_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("ok");
    // The two sizes, 204800 and 307200 bytes, lie on either side of the limit above which a file
    // is ignored. Moving that limit past either value breaks a row.
    QTest::newRow("long, but a language file") << 200 * 1024 << QStringLiteral("Fine");
    QTest::newRow("no language file") << 300 * 1024 << QStringLiteral("Ok");
}

void Test_keldaw32texts::oversizedFileReadsAsNoKeys()
{
    QFETCH(int, size);
    QFETCH(QString, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The key stands at the very start. If an oversized file were merely cut short, Fine would
    // still be read, so the default Ok proves that the file is ignored as a whole.
    QByteArray content = "[Windows]\r\nDlgOk=Fine\r\n";
    // Whole lines of 41 bytes are added, so the content may exceed the wanted size by up to 40
    // bytes.
    while (content.size() < size)
        content += "; a comment that only pads the file out\r\n";
    QFile file(dir.filePath(QStringLiteral("big.kld")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing writes out buffered data; without it the loader could read an incomplete file.
    file.close();

    LoadLanguageFileNamed(EncodeFileName(file.fileName()));
    QVERIFY(LanguageFileInUse());
    QCOMPARE(Txt("DlgOk"), ok);
}

void Test_keldaw32texts::textsReadAtTheMomentOfUse()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Points the program at a temporary folder, so that keldaw32.ini is saved there and not beside
    // the test. The slash is added because file names are appended directly.
    ProgramFolder = EncodeFileName(dir.path()) + "/";
    LoadLanguageFileNamed(EncodeFileName(kGermanFile));
    frmSETTINGS->btnSAVE_SETTINGSClick();
    // The German file was loaded after the windows were made, so a German message shows that the
    // text is looked up at the click and not stored earlier.
    QCOMPARE(PlatFakeDialogsShown().back().Text, QStringLiteral("Konfigurationsdatei keldaw32.ini gespeichert."));
}

QTEST_MAIN(Test_keldaw32texts)
#include "test_keldaw32texts.moc"
