#include "fenraw32/fenraw32blacklist.h"
#include "ui_fenraw32blacklist.h"

#include "fenraw32/fenraw32config.h"
#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32main.h"
#include "fenraw32/fenraw32settings.h"
#include "fenraw32/fenraw32texts.h"
#include "fenraw32/fenraw32urladd.h"
#include "fenraw32/fenraw32windows.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/platform/PlatDialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace {

constexpr int kInitialWidth = 400;
constexpr int kInitialHeight = 303;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 300;
constexpr int kIconSize = 32;
// Each item knows its entry's bytes, so an entry that is not UTF-8 is written
// back exactly as it came: an item read from the list holds its place there
// (a number), an added one the bytes typed (a byte array).
constexpr int kEntryRole = Qt::UserRole;
// An entry longer than this is shown cut short: laying out a line of millions
// of characters would keep the window from answering for seconds. The entry
// itself keeps every byte.
constexpr std::size_t kLongestShownEntry = 1000;

const std::vector<TextTarget> kTextTargets = {
    { "DlgApplicationBlackList", nullptr, "", TextWhen::Always },
    { "DlgForbiddenURLs", nullptr, "lblMONITORED_URLs", TextWhen::Always },
    { "DlgURLAdd", nullptr, "lblADD_URL", TextWhen::Always },
    { "DlgURLDelete", nullptr, "lblDELETE_URL", TextWhen::Always },
    { "DlgSave", nullptr, "btnSAVE", TextWhen::Always },
    { "DlgClose", nullptr, "btnCLOSE", TextWhen::LanguageFileOnly },
    // Going back to the built-in texts must not leave this button in the language of the last file.
    { nullptr, BuiltInBlacklistCloseText, "btnCLOSE", TextWhen::BuiltInOnly },
};

QString messageCaption()
{
    return QStringLiteral("Fenra");
}

/// What the list box shows for an entry: the entry, or its beginning when it is very long.
QString shownText(std::string_view entry)
{
    if (entry.size() <= kLongestShownEntry)
        return DecodeAnsiText(entry);
    QString start = DecodeAnsiText(entry.substr(0, kLongestShownEntry));
    // A cut through a multi-byte character decodes as a replacement mark; drop it.
    if (start.endsWith(QChar::ReplacementCharacter))
        start.chop(1);
    return start + QStringLiteral("… (%1 bytes)").arg(entry.size());
}

} // namespace

TfrmBLACKLIST::TfrmBLACKLIST(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TfrmBLACKLIST>())
{
    ui->setupUi(this);
    // A dialog to the desktop, so it is kept above the window that owns it.
    setWindowFlags(Qt::Dialog);
    setWindowIcon(FenraIcon());
    resize(kInitialWidth, kInitialHeight);
    ui->lbBLACKLIST->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->lbBLACKLIST->setSortingEnabled(false);
    // Thousands of entries of one height: let the view skip measuring each.
    ui->lbBLACKLIST->setUniformItemSizes(true);

    ui->imgADD_URL->setPixmap(FenraPicture("add", kIconSize));
    ui->imgDELETE_URL->setPixmap(FenraPicture("delete", kIconSize));
    for (QLabel* link : { ui->lblADD_URL, ui->lblDELETE_URL, ui->imgADD_URL, ui->imgDELETE_URL }) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    connect(ui->btnSAVE, &QPushButton::clicked, this, &TfrmBLACKLIST::btnSAVEClick);
    connect(ui->btnCLOSE, &QPushButton::clicked, this, &TfrmBLACKLIST::btnCLOSEClick);

    OnTextsApplied(this, [this] {
        ApplyTextTargets(this, kTextTargets);
        FitWindowToTexts(this, QSize(kMinimumWidth, kMinimumHeight));
    });
    ApplyTextTargets(this, kTextTargets);
    FitWindowToTexts(this, QSize(kMinimumWidth, kMinimumHeight));
}

void TfrmBLACKLIST::changeEvent(QEvent* event)
{
    // A disabled window gets no Leave event when the mouse goes: a link
    // underlined at that moment would stay so.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        lblADD_URLMouseLeave();
        lblDELETE_URLMouseLeave();
    }
    QWidget::changeEvent(event);
}

TfrmBLACKLIST::~TfrmBLACKLIST() = default;

void TfrmBLACKLIST::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not shown anew.
    if (!event->spontaneous())
        FormShow();
}

void TfrmBLACKLIST::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmBLACKLIST::closeEvent(QCloseEvent* event)
{
    if (BlockerEnding()) {
        event->accept();
        return;
    }
    // The window is kept for the whole run: closing only hides it.
    event->ignore();
    FormClose();
}

bool TfrmBLACKLIST::eventFilter(QObject* watched, QEvent* event)
{
    const bool addLink = watched == ui->lblADD_URL || watched == ui->imgADD_URL;
    const bool deleteLink = watched == ui->lblDELETE_URL || watched == ui->imgDELETE_URL;
    if (!addLink && !deleteLink)
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // Like a button: the command runs when the left button is let go over the link.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            if (addLink)
                lblADD_URLClick();
            else
                lblDELETE_URLClick();
            return true;
        }
        break;
    }
    case QEvent::Enter:
    case QEvent::MouseMove:
        // A disabled window still gets Enter events; its links do not answer then.
        if (!isEnabled())
            break;
        if (watched == ui->lblADD_URL)
            lblADD_URLMouseMove();
        else if (watched == ui->lblDELETE_URL)
            lblDELETE_URLMouseMove();
        break;
    case QEvent::Leave:
        if (watched == ui->lblADD_URL)
            lblADD_URLMouseLeave();
        else if (watched == ui->lblDELETE_URL)
            lblDELETE_URLMouseLeave();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmBLACKLIST::FormShow()
{
    // Edits that were not saved before the window was last closed are dropped here.
    ui->lbBLACKLIST->clear();
    m_shownList.reset();
    m_shownCount = 0;

    const std::size_t total = BlacklistEntries().size();
    if (total > static_cast<std::size_t>(BlacklistEditorMaxShown)) {
        PlatMessageBox(PlatMessageInformation,
            messageCaption(),
            QString::number(total) + QLatin1Char(' ') + Txt("DlgBlackListIsTooLargeToDisplayAll"));
    }

    // Taken after the box has been answered: nothing may keep a reference across it.
    m_shownList = BlacklistSnapshot();
    const FragmentList& entries = *m_shownList;
    m_shownCount = std::min(entries.size(), static_cast<std::size_t>(BlacklistEditorMaxShown));
    ui->lbBLACKLIST->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < m_shownCount; ++i)
        appendItem(shownText(entries[i]), QVariant::fromValue(static_cast<qulonglong>(i)));
    ui->lbBLACKLIST->setUpdatesEnabled(true);
    showSystemEntries();
}

void TfrmBLACKLIST::showSystemEntries()
{
    // The administrator's entries of a protected account: shown as such, below
    // the user's own, where no edit of the user's list reaches them.
    const std::vector<std::string>& entries = SystemBlacklistEntries();
    auto* group = findChild<QGroupBox*>(QStringLiteral("gbSYSTEM_BLACKLIST"));
    if (entries.empty()) {
        if (group)
            group->hide();
        return;
    }
    if (!group) {
        group = new QGroupBox(this);
        group->setObjectName(QStringLiteral("gbSYSTEM_BLACKLIST"));
        auto* list = new QListWidget(group);
        list->setObjectName(QStringLiteral("lbSYSTEM_BLACKLIST"));
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(group);
        layout->addWidget(list);
        if (auto* grid = qobject_cast<QGridLayout*>(this->layout()))
            grid->addWidget(group, 2, 1);
        OnTextsApplied(group, [group] { group->setTitle(Txt("DlgSetByAdministrator")); });
    }
    group->setTitle(Txt("DlgSetByAdministrator"));
    auto* list = group->findChild<QListWidget*>();
    list->clear();
    for (const std::string& entry : entries)
        list->addItem(DecodeAnsiText(entry));
    group->show();
}

void TfrmBLACKLIST::FormResize()
{
    // The layout places the list and the buttons.
}

void TfrmBLACKLIST::FormClose()
{
    btnCLOSEClick();
}

void TfrmBLACKLIST::appendItem(const QString& text, const QVariant& entry)
{
    auto* item = new QListWidgetItem(text);
    item->setData(kEntryRole, entry);
    ui->lbBLACKLIST->addItem(item);
}

void TfrmBLACKLIST::AddEntry(const QString& text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        appendItem(text, text.toUtf8());
    } else {
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
        for (const QString& line : text.split(lineBreak, Qt::SkipEmptyParts))
            appendItem(line, line.toUtf8());
    }
    ui->lbBLACKLIST->scrollToBottom();
}

void TfrmBLACKLIST::lblADD_URLClick()
{
    if (!frmURL_ADD)
        return;
    setEnabled(false);
    ShowOwnedWindow(frmURL_ADD, this);
}

void TfrmBLACKLIST::lblDELETE_URLClick()
{
    const QList<QListWidgetItem*> selected = ui->lbBLACKLIST->selectedItems();
    if (selected.isEmpty())
        return;
    delete selected.first();
    // As after any deletion, nothing is selected: a second click deletes nothing.
    ui->lbBLACKLIST->clearSelection();
}

void TfrmBLACKLIST::lblADD_URLMouseMove()
{
    SetLinkUnderlined(ui->lblADD_URL, true);
}

void TfrmBLACKLIST::lblDELETE_URLMouseMove()
{
    SetLinkUnderlined(ui->lblDELETE_URL, true);
}

void TfrmBLACKLIST::lblADD_URLMouseLeave()
{
    SetLinkUnderlined(ui->lblADD_URL, false);
}

void TfrmBLACKLIST::lblDELETE_URLMouseLeave()
{
    SetLinkUnderlined(ui->lblDELETE_URL, false);
}

void TfrmBLACKLIST::btnSAVEClick()
{
    const FragmentList none;
    const FragmentList& read = m_shownList ? *m_shownList : none;
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(ui->lbBLACKLIST->count()) + read.size() - m_shownCount);
    for (int row = 0; row < ui->lbBLACKLIST->count(); ++row) {
        const QVariant entry = ui->lbBLACKLIST->item(row)->data(kEntryRole);
        if (entry.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = entry.toByteArray();
            entries.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else {
            entries.emplace_back(read.at(static_cast<std::size_t>(entry.toULongLong())));
        }
    }
    entries.insert(entries.end(), read.begin() + static_cast<std::ptrdiff_t>(m_shownCount), read.end());
    // Detection uses the edited list from now on, whether or not the file can be written.
    ReplaceBlacklist(std::move(entries));
    // The items are the new list's first entries, in order: they refer to it
    // from now on, and the old list can go.
    m_shownList = BlacklistSnapshot();
    m_shownCount = static_cast<std::size_t>(ui->lbBLACKLIST->count());
    for (int row = 0; row < ui->lbBLACKLIST->count(); ++row)
        ui->lbBLACKLIST->item(row)->setData(kEntryRole, QVariant::fromValue(static_cast<qulonglong>(row)));

    // Saved as the user's own list: installed for everyone, the shipped list stays as it is.
    const std::string path = ConfigFilePath(ProgramFolder, BlacklistFileName);
    const QString folderProblem = DecodeAnsiText(PrepareUserFolderOf(path));
    if (!folderProblem.isEmpty())
        PlatMessageBox(PlatMessageWarning, messageCaption(), folderProblem);
    // The file is replaced by a new one rather than written in place; a file
    // the user has write-protected must still refuse the save.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        PlatMessageBox(PlatMessageError, messageCaption(), Txt("DlgUnableToSaveBlackListFile"));
        return;
    }
    std::string error;
    if (!SaveBlacklistFile(path, BlacklistEntries(), &error)) {
        // A file that cannot even be created gets the program's own text; a
        // failure while writing gets the system's reason.
        const bool notCreated = error.empty() || error.rfind("Cannot create", 0) == 0;
        PlatMessageBox(PlatMessageError,
            messageCaption(),
            notCreated ? Txt("DlgUnableToSaveBlackListFile") : DecodeAnsiText(error));
        return;
    }
    PlatMessageBox(PlatMessageInformation, messageCaption(), Txt("DlgBlackListFileSaved"));
}

void TfrmBLACKLIST::btnCLOSEClick()
{
    hide();
    // The next showing reads the blacklist afresh; an old list need not be held meanwhile.
    m_shownList.reset();
    m_shownCount = 0;
    if (frmSETTINGS)
        frmSETTINGS->setEnabled(true);
    if (frmMAIN)
        frmMAIN->ReturnFromChildWindow();
}
