#include "fenraw32/tests/fenraw32testsupport.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

template <typename T> T* control(QWidget* window, const char* name)
{
    auto* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QListWidget* listBox()
{
    return control<QListWidget>(frmBLACKLIST, "lbBLACKLIST");
}

QStringList shownEntries()
{
    QStringList entries;
    for (int row = 0; row < listBox()->count(); ++row)
        entries << listBox()->item(row)->text();
    return entries;
}

std::vector<std::string> numberedEntries(int count)
{
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back("site" + std::to_string(i) + ".example");
    return entries;
}

// Clicks a link label the way the mouse does: the label reacts on release.
void clickLabel(const char* name)
{
    QTest::mouseClick(control<QLabel>(frmBLACKLIST, name), Qt::LeftButton);
}

void addThroughDialog(const QString& text)
{
    clickLabel("lblADD_URL");
    auto* edit = control<QLineEdit>(frmURL_ADD, "edURL_ADD");
    edit->setText(text);
    control<QPushButton>(frmURL_ADD, "btnADD_URL")->click();
}

QStringList messageTexts()
{
    QStringList texts;
    for (const PlatFakeDialog& shown : PlatFakeDialogsShown())
        texts << shown.Text;
    return texts;
}

} // namespace

class Test_blacklist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void showFillsAtMostTenThousand_data();
    void showFillsAtMostTenThousand();
    void addDeleteAndSave();
    void emptyAddressIsRefused();
    void closeWithoutSavingDropsTheEdits();
    void saveKeepsTheEntriesNotShown();
    void saveKeepsEntryBytes();
    void veryLongEntryIsShownShortAndSavedWhole();
    void unwritableFolderKeepsTheEditedListInUse();
    void writeProtectedFileIsNotReplaced();
    void resizeLayout_data();
    void resizeLayout();
    void linkLabelsUnderlineOnHover();

private:
    QTemporaryDir* m_folder = nullptr;
};

void Test_blacklist::init()
{
    CreateTestWindows();
    SetBuiltInTexts();
    m_folder = new QTemporaryDir;
    QVERIFY(m_folder->isValid());
    ProgramFolder = m_folder->path().toStdString() + "/";
    ReplaceBlacklist({ "first.example", "second.example" });
    WaitForBlacklistBuild();
}

void Test_blacklist::cleanup()
{
    DestroyBlockerWindows();
    delete m_folder;
    m_folder = nullptr;
}

void Test_blacklist::showFillsAtMostTenThousand_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("message");
    QTest::newRow("exactly 10000: all, silently") << 10000 << QString();
    QTest::newRow("10001: a message, then the first 10000")
        << 10001
        << QStringLiteral("10001 records found in BLACKLIST, it's too large to display all (only 10000 records "
                          "will be displayed now). Use text editor instead to view the full list.");
}

void Test_blacklist::showFillsAtMostTenThousand()
{
    QFETCH(int, entries);
    QFETCH(QString, message);
    ReplaceBlacklist(numberedEntries(entries));
    frmBLACKLIST->show();

    QCOMPARE(listBox()->count(), 10000);
    QCOMPARE(listBox()->item(0)->text(), QStringLiteral("site0.example"));
    QCOMPARE(listBox()->item(9999)->text(), QStringLiteral("site9999.example"));
    if (message.isEmpty()) {
        QVERIFY(PlatFakeDialogsShown().empty());
    } else {
        QCOMPARE(PlatFakeDialogsShown().size(), size_t { 1 });
        QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageInformation });
        QCOMPARE(PlatFakeDialogsShown()[0].Text, message);
    }
}

void Test_blacklist::addDeleteAndSave()
{
    frmBLACKLIST->show();
    QCOMPARE(shownEntries(), QStringList({ "first.example", "second.example" }));

    clickLabel("lblADD_URL");
    QVERIFY(frmURL_ADD->isVisible());
    QVERIFY(!frmBLACKLIST->isEnabled());
    control<QLineEdit>(frmURL_ADD, "edURL_ADD")->setText(QStringLiteral("first.example"));
    control<QPushButton>(frmURL_ADD, "btnADD_URL")->click();
    QVERIFY(!frmURL_ADD->isVisible());
    QVERIFY(frmBLACKLIST->isEnabled());
    // The dialog keeps what was typed last.
    clickLabel("lblADD_URL");
    QCOMPARE(control<QLineEdit>(frmURL_ADD, "edURL_ADD")->text(), QStringLiteral("first.example"));
    control<QPushButton>(frmURL_ADD, "btnCANCEL")->click();
    QVERIFY(!frmURL_ADD->isVisible());
    QVERIFY(frmBLACKLIST->isEnabled());
    // Blanks are kept as typed; a duplicate is a second entry.
    addThroughDialog(QStringLiteral(" spaced.example "));
    QCOMPARE(shownEntries(), QStringList({ "first.example", "second.example", "first.example", " spaced.example " }));

    // With nothing selected "Delete ..." does nothing.
    listBox()->clearSelection();
    clickLabel("lblDELETE_URL");
    QCOMPARE(listBox()->count(), 4);
    listBox()->setCurrentRow(1);
    clickLabel("lblDELETE_URL");
    QCOMPARE(shownEntries(), QStringList({ "first.example", "first.example", " spaced.example " }));
    // Deleting leaves nothing selected, so a second click deletes nothing more.
    clickLabel("lblDELETE_URL");
    QCOMPARE(listBox()->count(), 3);
    QVERIFY(PlatFakeDialogsShown().empty());
    // Nothing reaches the blacklist before "Save".
    QVERIFY(MatchBlacklist("http://second.example/"));

    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();
    QCOMPARE(BlacklistEntries(), std::vector<std::string>({ "first.example", "first.example", " spaced.example " }));
    QVERIFY(!MatchBlacklist("http://second.example/"));
    QCOMPARE(ReadWholeFile(m_folder->filePath(QStringLiteral("blacklst.txt"))),
        QByteArray("first.example\r\nfirst.example\r\n spaced.example \r\n"));
    QCOMPARE(messageTexts(), QStringList({ "BLACKLIST file saved." }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageInformation });
    QVERIFY(frmBLACKLIST->isVisible());
}

void Test_blacklist::emptyAddressIsRefused()
{
    frmBLACKLIST->show();
    clickLabel("lblADD_URL");
    control<QLineEdit>(frmURL_ADD, "edURL_ADD")->clear();
    control<QPushButton>(frmURL_ADD, "btnADD_URL")->click();

    QCOMPARE(messageTexts(), QStringList({ "Entered URL string is empty" }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageWarning });
    QVERIFY(frmURL_ADD->isVisible());
    QVERIFY(!frmBLACKLIST->isEnabled());
    QCOMPARE(listBox()->count(), 2);

    // A line break cannot live inside one line of the file: each line becomes an entry.
    control<QLineEdit>(frmURL_ADD, "edURL_ADD")->setText(QStringLiteral("one.example\r\ntwo.example"));
    control<QPushButton>(frmURL_ADD, "btnADD_URL")->click();
    QCOMPARE(shownEntries(), QStringList({ "first.example", "second.example", "one.example", "two.example" }));

    // The dialog's close box is "Cancel".
    clickLabel("lblADD_URL");
    frmURL_ADD->close();
    QVERIFY(!frmURL_ADD->isVisible());
    QVERIFY(frmBLACKLIST->isEnabled());
    QCOMPARE(listBox()->count(), 4);
}

void Test_blacklist::closeWithoutSavingDropsTheEdits()
{
    frmMAIN->findChild<QAction*>(QStringLiteral("pmBLOCKED_URLs"))->trigger();
    addThroughDialog(QStringLiteral("added.example"));
    QCOMPARE(listBox()->count(), 3);

    control<QPushButton>(frmBLACKLIST, "btnCLOSE")->click();
    QVERIFY(!frmBLACKLIST->isVisible());
    QVERIFY(frmMAIN->isEnabled());
    QVERIFY(frmSETTINGS->isEnabled());
    QVERIFY(!MatchBlacklist("http://added.example/"));
    QCOMPARE(BlacklistEntries(), std::vector<std::string>({ "first.example", "second.example" }));
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("blacklst.txt"))));

    frmMAIN->findChild<QAction*>(QStringLiteral("pmBLOCKED_URLs"))->trigger();
    QCOMPARE(shownEntries(), QStringList({ "first.example", "second.example" }));

    // The close box does the same as "Close".
    frmBLACKLIST->close();
    QVERIFY(!frmBLACKLIST->isVisible());
    QVERIFY(frmMAIN->isEnabled());
}

void Test_blacklist::saveKeepsTheEntriesNotShown()
{
    std::vector<std::string> entries = numberedEntries(10005);
    ReplaceBlacklist(entries);
    frmBLACKLIST->show();
    listBox()->setCurrentRow(0);
    clickLabel("lblDELETE_URL");
    addThroughDialog(QStringLiteral("new.example"));
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();

    // The edited entries first, then the ones the window never showed.
    std::vector<std::string> expected(entries.begin() + 1, entries.begin() + 10000);
    expected.push_back("new.example");
    expected.insert(expected.end(), entries.begin() + 10000, entries.end());
    QCOMPARE(BlacklistEntries(), expected);
    WaitForBlacklistBuild();
    QVERIFY(MatchBlacklist("http://site10004.example/"));

    std::ifstream file(m_folder->filePath(QStringLiteral("blacklst.txt")).toStdString(), std::ios::binary);
    std::vector<std::string> written;
    for (std::string line; std::getline(file, line);) {
        QVERIFY2(!line.empty() && line.back() == '\r', line.c_str());
        line.pop_back();
        written.push_back(line);
    }
    QCOMPARE(written, expected);

    // Saving once more does not repeat the hidden entries.
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();
    QCOMPARE(BlacklistEntries().size(), expected.size());
}

void Test_blacklist::saveKeepsEntryBytes()
{
    // Entries that are not UTF-8 are written back byte for byte.
    const std::string latin1 = "caf\xe9.example";
    ReplaceBlacklist({ latin1, "" });
    frmBLACKLIST->show();
    QCOMPARE(listBox()->item(0)->text(), QString::fromUtf8("caf\u00e9.example"));
    addThroughDialog(QString::fromUtf8("\u00fcber.example"));
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();
    QCOMPARE(ReadWholeFile(m_folder->filePath(QStringLiteral("blacklst.txt"))),
        QByteArray("caf\xe9.example\r\n\r\n\xc3\xbc"
                   "ber.example\r\n"));
}

void Test_blacklist::veryLongEntryIsShownShortAndSavedWhole()
{
    // A line of millions of characters, not UTF-8 at its cut, between two ordinary ones.
    std::string huge = "long.example/" + std::string(4 * 1024 * 1024, 'a');
    huge.insert(999, "\xc3\xa9");
    ReplaceBlacklist({ "first.example", huge, "last.example" });
    WaitForBlacklistBuild();

    frmBLACKLIST->show();
    QCOMPARE(listBox()->count(), 3);
    const QString shown = listBox()->item(1)->text();
    QVERIFY(shown.size() < 1100);
    QVERIFY(shown.startsWith(QStringLiteral("long.example/aaa")));
    QVERIFY(shown.endsWith(QStringLiteral("(%1 bytes)").arg(huge.size())));
    QCOMPARE(listBox()->item(2)->text(), QStringLiteral("last.example"));

    addThroughDialog(QStringLiteral("added.example"));
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();
    const QByteArray expected
        = QByteArray("first.example\r\n") + QByteArray::fromStdString(huge) + "\r\nlast.example\r\nadded.example\r\n";
    QVERIFY(ReadWholeFile(m_folder->filePath(QStringLiteral("blacklst.txt"))) == expected);
    QCOMPARE(BlacklistEntries()[1], huge);

    // Edited and saved again in the same showing: still every byte.
    listBox()->setCurrentRow(0);
    clickLabel("lblDELETE_URL");
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();
    QVERIFY(ReadWholeFile(m_folder->filePath(QStringLiteral("blacklst.txt")))
        == expected.mid(qsizetype(std::string_view("first.example\r\n").size())));
}

void Test_blacklist::unwritableFolderKeepsTheEditedListInUse()
{
    // Not even root can create a file below a plain file.
    QFile plain(m_folder->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ProgramFolder = plain.fileName().toStdString() + "/";

    frmBLACKLIST->show();
    addThroughDialog(QStringLiteral("added.example"));
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();

    QCOMPARE(messageTexts(), QStringList({ "Unable to save BLACKLIST file!" }));
    QCOMPARE(PlatFakeDialogsShown()[0].MessageKind, int { PlatMessageError });
    QVERIFY(MatchBlacklist("http://added.example/"));
}

void Test_blacklist::writeProtectedFileIsNotReplaced()
{
    if (::geteuid() == 0)
        QSKIP("running as root: a write-protected file is still writable");
    const QString path = m_folder->filePath(QStringLiteral("blacklst.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("first.example\r\nsecond.example\r\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner));

    frmBLACKLIST->show();
    addThroughDialog(QStringLiteral("added.example"));
    control<QPushButton>(frmBLACKLIST, "btnSAVE")->click();

    QCOMPARE(messageTexts(), QStringList({ "Unable to save BLACKLIST file!" }));
    QCOMPARE(ReadWholeFile(path), QByteArray("first.example\r\nsecond.example\r\n"));
    QVERIFY(MatchBlacklist("http://added.example/"));
}

void Test_blacklist::resizeLayout_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<QPoint>("save");
    QTest::addColumn<QPoint>("close");
    QTest::newRow("initial size") << QSize(400, 303) << QSize(400, 303) << QRect(80, 16, 295, 213) << QPoint(220, 237)
                                  << QPoint(300, 237);
    QTest::newRow("larger") << QSize(640, 480) << QSize(640, 480) << QRect(80, 16, 535, 390) << QPoint(460, 414)
                            << QPoint(540, 414);
    QTest::newRow("below the minimum") << QSize(200, 100) << QSize(400, 300) << QRect(80, 16, 295, 210)
                                       << QPoint(220, 234) << QPoint(300, 234);
}

void Test_blacklist::resizeLayout()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, window);
    QFETCH(QRect, list);
    QFETCH(QPoint, save);
    QFETCH(QPoint, close);
    frmBLACKLIST->show();
    frmBLACKLIST->resize(requested);
    QTRY_COMPARE(frmBLACKLIST->size(), window);
    QCOMPARE(listBox()->geometry(), list);
    // "Close" keeps its right edge where the window's 75-pixel layout puts it.
    const QRect closeButton = control<QPushButton>(frmBLACKLIST, "btnCLOSE")->geometry();
    QCOMPARE(closeButton.y(), close.y());
    QCOMPARE(closeButton.right(), close.x() + 74);
    // "Save" sits left of "Close" at the same height, as wide as its text needs.
    const QRect saveButton = control<QPushButton>(frmBLACKLIST, "btnSAVE")->geometry();
    QCOMPARE(saveButton.y(), save.y());
    QVERIFY(saveButton.right() < closeButton.x() && closeButton.x() - saveButton.right() <= 12);
    QVERIFY(saveButton.width() >= 75);
}

void Test_blacklist::linkLabelsUnderlineOnHover()
{
    frmBLACKLIST->show();
    for (const char* name : { "lblADD_URL", "lblDELETE_URL" }) {
        auto* label = control<QLabel>(frmBLACKLIST, name);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(label, &enter);
        QVERIFY2(label->font().underline(), name);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
        QVERIFY2(!label->font().underline(), name);
    }
}

QTEST_MAIN(Test_blacklist)
#include "test_blacklist.moc"
