#include "keldaw32/keldaw32report.h"

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32texts.h"
#include "keldaw32/keldaw32visual.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibWINFileHandling.h"
#include "shared/platform/PlatDialogs.h"
#include "shared/platform/PlatShell.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kColumns = 4;
constexpr int kActionColumn = 3;
constexpr int kPathColumn = 1;
constexpr int kInitialColumnWidths[kColumns] = { 45, 190, 253, 380 };
constexpr int kInitialWidth = 553;
constexpr int kInitialHeight = 678;
// The tool tip of the not-readable line names at most this many paths.
constexpr size_t kNotReadableListed = 30;
// The Action column is far wider than any window, so the grid scrolls sideways.
constexpr int kActionColumnWidth = 5000;
// A repaint per display frame is all the eye can follow.
constexpr int kLabelRepaintIntervalMs = 16;

QPushButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(85, 25);
    // Enter must not fire a button the user did not choose.
    button->setAutoDefault(false);
    return button;
}

QAction* makeItem(QMenu* menu, const char* name)
{
    QAction* action = menu->addAction(QString());
    action->setObjectName(QLatin1String(name));
    return action;
}

void makeSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

TfrmREPORT::TfrmREPORT(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    buildWindow();
    ApplyWindowTexts(this, TextForm::Report);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Report);
        widenColumnsToHeaders();
        updateNotReadableText();
        updateNotJudgedText();
    });
}

TfrmREPORT::~TfrmREPORT() = default;

void TfrmREPORT::buildWindow()
{
    setObjectName(QStringLiteral("frmREPORT"));
    setWindowIcon(KeldaIcon());
    setSizeGripEnabled(true);

    REPORT = new QTableWidget(1, kColumns, this);
    REPORT->setObjectName(QStringLiteral("REPORT"));
    for (int column = 0; column < kColumns; ++column)
        REPORT->setHorizontalHeaderItem(column, new QTableWidgetItem);
    REPORT->verticalHeader()->hide();
    QHeaderView* header = REPORT->horizontalHeader();
    // Left-aligned, so the Action header stays in sight at the start of its very wide column.
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    for (int column = 0; column < kColumns; ++column)
        REPORT->setColumnWidth(column, kInitialColumnWidths[column]);
    const int rowHeight = std::max(16, REPORT->fontMetrics().height() + 2);
    REPORT->verticalHeader()->setMinimumSectionSize(std::min(16, rowHeight));
    REPORT->verticalHeader()->setDefaultSectionSize(rowHeight);
    REPORT->setSelectionBehavior(QAbstractItemView::SelectRows);
    REPORT->setSelectionMode(QAbstractItemView::SingleSelection);
    REPORT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    REPORT->setWordWrap(false);
    REPORT->setShowGrid(true);
    REPORT->installEventFilter(this);
    REPORT->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);

    bevCURRENTLY_SCANNED_OBJECT = new QFrame(this);
    bevCURRENTLY_SCANNED_OBJECT->setObjectName(QStringLiteral("bevCURRENTLY_SCANNED_OBJECT"));
    bevCURRENTLY_SCANNED_OBJECT->setFrameShape(QFrame::Panel);
    bevCURRENTLY_SCANNED_OBJECT->setFrameShadow(QFrame::Sunken);
    bevCURRENTLY_SCANNED_OBJECT->setMinimumHeight(20);
    lblCURRENTLY_SCANNED_OBJECT = new QLabel(bevCURRENTLY_SCANNED_OBJECT);
    lblCURRENTLY_SCANNED_OBJECT->setObjectName(QStringLiteral("lblCURRENTLY_SCANNED_OBJECT"));
    lblCURRENTLY_SCANNED_OBJECT->setTextFormat(Qt::PlainText);
    // The label has a fixed size that follows the bevel (see eventFilter): a long path is cut
    // at its edge instead of widening the window, and a new text, set for every file of a
    // scan, never asks the window to lay itself out again.
    const int labelHeight = lblCURRENTLY_SCANNED_OBJECT->fontMetrics().height();
    bevCURRENTLY_SCANNED_OBJECT->setFixedHeight(std::max(20, labelHeight + 4));
    bevCURRENTLY_SCANNED_OBJECT->installEventFilter(this);
    m_labelFlush.setSingleShot(true);
    m_labelFlush.setInterval(kLabelRepaintIntervalMs);
    connect(&m_labelFlush, &QTimer::timeout, this, [this] {
        lblCURRENTLY_SCANNED_OBJECT->setUpdatesEnabled(true);
        m_lastLabelRepaint.start();
    });

    SCAN_PROGRESS_BAR = new QProgressBar(this);
    SCAN_PROGRESS_BAR->setObjectName(QStringLiteral("SCAN_PROGRESS_BAR"));
    SCAN_PROGRESS_BAR->setTextVisible(false);
    SCAN_PROGRESS_BAR->setFixedHeight(13);
    SCAN_PROGRESS_BAR->setRange(0, 100);
    SCAN_PROGRESS_BAR->setValue(0);

    btnCLEAR_HISTORY = makeButton(this, "btnCLEAR_HISTORY");
    btnCLOSE = makeButton(this, "btnCLOSE");
    btnSTOP = makeButton(this, "btnSTOP");
    connect(btnCLEAR_HISTORY, &QPushButton::clicked, this, &TfrmREPORT::btnCLEAR_HISTORYClick);
    connect(btnCLOSE, &QPushButton::clicked, this, &TfrmREPORT::btnCLOSEClick);
    connect(btnSTOP, &QPushButton::clicked, this, &TfrmREPORT::btnSTOPClick);

    lblNOT_READABLE = new QLabel(this);
    lblNOT_READABLE->setObjectName(QStringLiteral("lblNOT_READABLE"));
    lblNOT_READABLE->setTextFormat(Qt::PlainText);
    // It takes the room left of the buttons and never widens the window; the tool tip has it all.
    lblNOT_READABLE->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblNOT_READABLE->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold;"));
    lblNOT_READABLE->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    buttons->setContentsMargins(8, 0, 0, 0);
    buttons->addWidget(lblNOT_READABLE, 1);
    // Takes the room only while the line is hidden, so the buttons stay at the right.
    buttons->addStretch(0);
    buttons->addWidget(btnCLEAR_HISTORY);
    buttons->addWidget(btnCLOSE);
    buttons->addWidget(btnSTOP);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 6);
    layout->setSpacing(5);
    layout->addWidget(REPORT, 1);
    layout->addWidget(bevCURRENTLY_SCANNED_OBJECT);
    layout->addWidget(SCAN_PROGRESS_BAR);
    lblNOT_JUDGED = new QLabel(this);
    lblNOT_JUDGED->setObjectName(QStringLiteral("lblNOT_JUDGED"));
    lblNOT_JUDGED->setTextFormat(Qt::PlainText);
    lblNOT_JUDGED->setWordWrap(true);
    lblNOT_JUDGED->setContentsMargins(8, 0, 0, 0);
    lblNOT_JUDGED->hide();
    layout->addWidget(lblNOT_JUDGED);
    layout->addLayout(buttons);

    pmACTION_ON_OBJECT = new QMenu(this);
    pmACTION_ON_OBJECT->setObjectName(QStringLiteral("pmACTION_ON_OBJECT"));
    Picture1 = makeItem(pmACTION_ON_OBJECT, "Picture1");
    makeSeparator(pmACTION_ON_OBJECT, "N1");
    Delete = makeItem(pmACTION_ON_OBJECT, "Delete");
    Rename = makeItem(pmACTION_ON_OBJECT, "Rename");
    Denyaccess1 = makeItem(pmACTION_ON_OBJECT, "Denyaccess1");
    makeSeparator(pmACTION_ON_OBJECT, "N2");
    Deleteall1 = makeItem(pmACTION_ON_OBJECT, "Deleteall1");
    Renameall1 = makeItem(pmACTION_ON_OBJECT, "Renameall1");
    Denyaccessall1 = makeItem(pmACTION_ON_OBJECT, "Denyaccessall1");
    makeSeparator(pmACTION_ON_OBJECT, "N3");
    Noaction = makeItem(pmACTION_ON_OBJECT, "Noaction");
    // Added after the menu's items of old, so their positions stay as they are.
    makeSeparator(pmACTION_ON_OBJECT, "N4");
    OpenFolder1 = makeItem(pmACTION_ON_OBJECT, "OpenFolder1");
    Denyaccess1->setEnabled(false);
    Denyaccessall1->setEnabled(false);
    connect(Picture1, &QAction::triggered, this, &TfrmREPORT::Picture1Click);
    connect(Delete, &QAction::triggered, this, &TfrmREPORT::DeleteClick);
    connect(Rename, &QAction::triggered, this, &TfrmREPORT::RenameClick);
    connect(Deleteall1, &QAction::triggered, this, &TfrmREPORT::Deleteall1Click);
    connect(Renameall1, &QAction::triggered, this, &TfrmREPORT::Renameall1Click);
    connect(Noaction, &QAction::triggered, this, &TfrmREPORT::NoactionClick);
    connect(OpenFolder1, &QAction::triggered, this, &TfrmREPORT::OpenFolder1Click);

    setMinimumSize(400, 200);
    resize(kInitialWidth, kInitialHeight);
    m_lastWidth = kInitialWidth;
    SetBusy(false);
}

void TfrmREPORT::widenColumnsToHeaders()
{
    // A column is at least as wide as its header, so longer words of another language stay readable.
    QHeaderView* header = REPORT->horizontalHeader();
    for (int column = 0; column < kActionColumn; ++column) {
        if (REPORT->columnWidth(column) < header->sectionSizeHint(column))
            REPORT->setColumnWidth(column, header->sectionSizeHint(column));
    }
}

void TfrmREPORT::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The header's font is final only once the window is shown.
    widenColumnsToHeaders();
}

void TfrmREPORT::SetBusy(bool busy)
{
    btnCLOSE->setEnabled(!busy);
    btnCLEAR_HISTORY->setEnabled(!busy);
    btnSTOP->setEnabled(busy);
}

void TfrmREPORT::ShowCurrentObject(const QString& text, bool forceRepaint)
{
    QLabel* label = lblCURRENTLY_SCANNED_OBJECT;
    if (forceRepaint || !m_lastLabelRepaint.isValid() || m_lastLabelRepaint.elapsed() >= kLabelRepaintIntervalMs) {
        m_labelFlush.stop();
        label->setUpdatesEnabled(true);
        label->setText(text);
        label->repaint();
        m_lastLabelRepaint.start();
        return;
    }
    // Faster than the display refreshes: the text is set, and shown once the frame is over.
    label->setUpdatesEnabled(false);
    label->setText(text);
    if (!m_labelFlush.isActive())
        m_labelFlush.start();
}

void TfrmREPORT::WriteReportRow(int row, const QString& object, const std::string& path, const QString& status)
{
    // One more grid row per report row, as the list grows during a scan; TrimRows takes off the spare one.
    REPORT->setRowCount(std::max(REPORT->rowCount() + 1, row));
    auto* pathItem = new QTableWidgetItem(QFile::decodeName(QByteArray::fromStdString(path)));
    // The exact bytes, so that an action reaches this file even when its name is not valid text.
    pathItem->setData(Qt::UserRole, QByteArray::fromStdString(path));
    REPORT->setItem(row - 1, 0, new QTableWidgetItem(object));
    REPORT->setItem(row - 1, kPathColumn, pathItem);
    REPORT->setItem(row - 1, 2, new QTableWidgetItem(status));
    REPORT->setItem(row - 1, kActionColumn, new QTableWidgetItem);
}

void TfrmREPORT::SetActionCell(int row, const QString& text)
{
    if (row < 1 || row > REPORT->rowCount())
        return;
    if (QTableWidgetItem* item = REPORT->item(row - 1, kActionColumn))
        item->setText(text);
    else
        REPORT->setItem(row - 1, kActionColumn, new QTableWidgetItem(text));
}

QString TfrmREPORT::Cell(int row, int column) const
{
    const QTableWidgetItem* item = row >= 1 ? REPORT->item(row - 1, column) : nullptr;
    return item ? item->text() : QString();
}

std::string TfrmREPORT::RowPath(int row) const
{
    const QTableWidgetItem* item = row >= 1 ? REPORT->item(row - 1, kPathColumn) : nullptr;
    if (!item)
        return {};
    const QVariant bytes = item->data(Qt::UserRole);
    return bytes.isValid() ? bytes.toByteArray().toStdString() : EncodeFileName(item->text());
}

void TfrmREPORT::TrimRows()
{
    REPORT->setRowCount(std::max(ScanCounters.Rows, 1));
}

void TfrmREPORT::ShowNotReadable(const std::vector<std::string>& folders, const std::vector<std::string>& files)
{
    m_notReadableFolders = folders;
    m_notReadableFiles = files;
    updateNotReadableText();
}

void TfrmREPORT::ShowNotJudged(const PassedOverPictures& passedOver)
{
    m_notJudged = passedOver;
    updateNotJudgedText();
}

void TfrmREPORT::updateNotJudgedText()
{
    const size_t total = m_notJudged.Total();
    lblNOT_JUDGED->setVisible(total > 0);
    if (total == 0) {
        lblNOT_JUDGED->clear();
        return;
    }
    lblNOT_JUDGED->setText(Txt("DlgNotJudged").arg(QString::number(total),
        QString::fromStdString(m_notJudged.Summary()), QString::fromStdString(m_notJudged.Switches())));
}

void TfrmREPORT::updateNotReadableText()
{
    const size_t total = m_notReadableFolders.size() + m_notReadableFiles.size();
    lblNOT_READABLE->setVisible(total > 0);
    if (total == 0) {
        lblNOT_READABLE->clear();
        lblNOT_READABLE->setToolTip(QString());
        return;
    }
    lblNOT_READABLE->setText(Txt("DlgNotReadable")
                                 .arg(QString::number(m_notReadableFolders.size()),
                                     QString::number(m_notReadableFiles.size())));
    QStringList lines { Txt("DlgNotReadableList") };
    for (const std::vector<std::string>* list : { &m_notReadableFolders, &m_notReadableFiles }) {
        for (const std::string& path : *list) {
            if (static_cast<size_t>(lines.size()) > kNotReadableListed)
                break;
            lines.append(QFile::decodeName(QByteArray::fromStdString(path)));
        }
    }
    if (total > kNotReadableListed)
        lines.append(Txt("DlgNotReadableMore").arg(total - kNotReadableListed));
    // Plain text: a path is never read as markup.
    lblNOT_READABLE->setToolTip(QStringLiteral("<p style='white-space:pre'>") + lines.join(QLatin1Char('\n')).toHtmlEscaped()
        + QStringLiteral("</p>"));
}

bool TfrmREPORT::showCellToolTip(QHelpEvent* event)
{
    const QModelIndex index = REPORT->indexAt(event->pos());
    const QTableWidgetItem* item = index.isValid() ? REPORT->item(index.row(), index.column()) : nullptr;
    if (!item || item->text().isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The whole text of the cell, however narrow its column; plain, so a path is never read as markup.
    QToolTip::showText(event->globalPos(),
        QStringLiteral("<p style='white-space:pre'>") + item->text().toHtmlEscaped() + QStringLiteral("</p>"),
        REPORT->viewport(),
        REPORT->visualRect(index));
    return true;
}

void TfrmREPORT::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmREPORT::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmREPORT::reject() { }

bool TfrmREPORT::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == bevCURRENTLY_SCANNED_OBJECT && event->type() == QEvent::Resize) {
        const QSize bevel = static_cast<QResizeEvent*>(event)->size();
        const int height = lblCURRENTLY_SCANNED_OBJECT->fontMetrics().height();
        lblCURRENTLY_SCANNED_OBJECT->setFixedSize(std::max(0, bevel.width() - 10), height);
        lblCURRENTLY_SCANNED_OBJECT->move(8, (bevel.height() - height) / 2);
        return false;
    }
    if (watched == REPORT && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            StopRequested = true;
            return true;
        }
        // The row menu from the keyboard: Enter, the Menu key or Shift+F10.
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Menu || shiftF10) {
            openRowMenuAtCurrentRow();
            return true;
        }
    } else if (watched == REPORT->viewport() && event->type() == QEvent::ToolTip) {
        return showCellToolTip(static_cast<QHelpEvent*>(event));
    } else if ((watched == REPORT || watched == REPORT->viewport()) && event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        if (menu->reason() == QContextMenuEvent::Mouse) {
            const QPoint inGrid = REPORT->viewport()->mapFromGlobal(menu->globalPos());
            const int row = REPORT->rowAt(inGrid.y());
            const int column = REPORT->columnAt(inGrid.x());
            openRowMenu(row < 0 || column < 0 ? -1 : row + 1, menu->globalPos());
        } else {
            openRowMenuAtCurrentRow();
        }
        return true;
    } else if ((watched == REPORT->viewport() || watched == REPORT->horizontalHeader()->viewport())
        && event->type() == QEvent::MouseButtonDblClick) {
        m_doubleClickPos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        m_haveDoubleClickPos = true;
        REPORTDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmREPORT::btnSTOPClick()
{
    StopRequested = true;
}

void TfrmREPORT::btnCLOSEClick()
{
    ReturnToMainWindow();
}

void TfrmREPORT::btnCLEAR_HISTORYClick()
{
    ClearHistory();
}

void TfrmREPORT::FormClose()
{
    StopRequested = true;
    ReturnToMainWindow();
}

void TfrmREPORT::FormResize()
{
    // The Path column takes what the user adds to the window's width, and gives it back.
    const int width = this->width();
    if (width != m_lastWidth) {
        const int narrowest = REPORT->horizontalHeader()->sectionSizeHint(kPathColumn);
        REPORT->setColumnWidth(
            kPathColumn, std::max(narrowest, REPORT->columnWidth(kPathColumn) + width - m_lastWidth));
        m_lastWidth = width;
    }
    REPORT->setColumnWidth(kActionColumn, kActionColumnWidth);
}

void TfrmREPORT::REPORTDblClick()
{
    const QPoint cursor = m_haveDoubleClickPos ? m_doubleClickPos : QCursor::pos();
    m_haveDoubleClickPos = false;
    const QPoint inGrid = REPORT->viewport()->mapFromGlobal(cursor);
    if (inGrid.y() < 0) {
        SelectedRow = 0; // the header row
    } else {
        const int row = REPORT->rowAt(inGrid.y());
        const int column = REPORT->columnAt(inGrid.x());
        SelectedRow = row < 0 || column < 0 ? -1 : row + 1;
    }
    openRowMenu(SelectedRow, cursor);
}

void TfrmREPORT::openRowMenu(int row, QPoint at)
{
    SelectedRow = row;
    if (SelectedRow <= 0 || Cell(SelectedRow, 0).isEmpty())
        return;
    const QString status = Cell(SelectedRow, 2);
    if (status.size() > 1 && status.at(1) == QLatin1Char('>'))
        return;
    pmACTION_ON_OBJECT->popup(at - QPoint(10, 10));
}

void TfrmREPORT::openRowMenuAtCurrentRow()
{
    const int row = REPORT->currentRow();
    if (row < 0)
        return;
    // Beside the start of the row's Path cell, where the eye already is.
    const QRect cell = REPORT->visualRect(REPORT->model()->index(row, kPathColumn));
    const QPoint at = REPORT->viewport()->mapToGlobal(cell.topLeft() + QPoint(20, cell.height()));
    openRowMenu(row + 1, at + QPoint(10, 10));
}

void TfrmREPORT::Picture1Click()
{
    const std::string path = RowPath(SelectedRow);
    if (path.empty())
        return;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        frmVISUALIZATION->show();
        frmVISUALIZATION->raise();
        frmVISUALIZATION->ShowPicture(QFile::decodeName(QByteArray::fromStdString(path)));
    } else {
        PlatMessageBox(PlatMessageWarning,
            KeldaCaption(),
            Txt("DlgFileNotFound") + QStringLiteral("\r\n") + QFile::decodeName(QByteArray::fromStdString(path))
                + QStringLiteral("\"."));
    }
}

void TfrmREPORT::ActOnRow(int row, bool deleteFile)
{
    const std::string path = RowPath(row);
    if (deleteFile) {
        const bool deleted = DeleteFoundFile(path);
        if (deleted)
            ++ScanCounters.Deleted;
        SetActionCell(row, Txt(deleted ? "DlgDeletedWithSuccess" : "DlgUnableToDelete"));
    } else {
        const bool renamed = RenameFoundFile(path);
        if (renamed)
            ++ScanCounters.Renamed;
        SetActionCell(row, Txt(renamed ? "DlgRenamedWithSuccess" : "DlgUnableToRename"));
    }
}

void TfrmREPORT::actOnAllRows(bool deleteFile)
{
    const QString question = Txt(deleteFile ? "DlgDeleteAllObjectsInList" : "DlgRenameAllObjectsInList");
    if (PlatAskYesNo(KeldaCaption(), question) != PlatAnswerYes)
        return;
    // The report's rows only: the spare grid row of a running scan is no report row.
    const int rows = std::min(ScanCounters.Rows, REPORT->rowCount());
    for (int row = 1; row <= rows; ++row)
        ActOnRow(row, deleteFile);
}

void TfrmREPORT::DeleteClick()
{
    ActOnRow(SelectedRow, true);
}

void TfrmREPORT::RenameClick()
{
    ActOnRow(SelectedRow, false);
}

void TfrmREPORT::Deleteall1Click()
{
    actOnAllRows(true);
}

void TfrmREPORT::Renameall1Click()
{
    actOnAllRows(false);
}

void TfrmREPORT::NoactionClick() { }

void TfrmREPORT::OpenFolder1Click()
{
    const std::string path = RowPath(SelectedRow);
    if (path.empty())
        return;
    // The folder is there even when the picture was renamed or deleted since.
    const QString folder = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        PlatMessageBox(PlatMessageWarning,
            KeldaCaption(),
            Txt("DlgFileNotFound") + QStringLiteral("\r\n") + folder + QStringLiteral("\"."));
        return;
    }
    (void)PlatShellOpen(folder);
}

void ReturnToMainWindow()
{
    if (frmREPORT)
        frmREPORT->hide();
    if (frmMAIN) {
        frmMAIN->setEnabled(true);
        frmMAIN->show();
    }
}

void ClearHistory()
{
    if (frmREPORT) {
        QTableWidget* grid = frmREPORT->REPORT;
        grid->clearContents();
        grid->setRowCount(1);
        grid->selectRow(0);
        // The counter of the scans before is gone with them.
        frmREPORT->ShowCurrentObject(QString(), true);
        frmREPORT->ShowNotReadable({}, {});
        frmREPORT->ShowNotJudged({});
    }
    ScanCounters = ScanCountersRecord {};
}
