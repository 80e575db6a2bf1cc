#include "keldaw32/keldaw32report.h"

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32texts.h"
#include "keldaw32/keldaw32visual.h"
#include "shared/ShrdLibHarmless.h"
#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibUserFiles.h"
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
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QPainter>
#include <QSplitter>
#include <QScreen>
#include <QSignalBlocker>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr int kColumns = 4;
constexpr int kActionColumn = 3;
constexpr int kPathColumn = 1;
constexpr int kStatusColumn = 2;
// Only while the second opinion is in use; shown between Path and Status, where it stays in
// sight beside the file it speaks of (Status and Action reach past the window's edge).
constexpr int kOpinionColumn = 4;
constexpr int kOpinionColumnWidth = 110;
// Room a cell leaves around its text.
constexpr int kCellPadding = 12;
// What the Status cell holds for the widest percentage a picture can give.
constexpr int kWidestPercent = 199;
// A tool tip keeps this far from the screen's edges.
constexpr int kToolTipScreenMargin = 16;
constexpr int kInitialColumnWidths[kColumns] = { 45, 190, 253, 380 };
constexpr int kInitialWidth = 553;
constexpr int kInitialHeight = 678;
// The tool tip of the not-readable line names at most this many paths.
constexpr size_t kNotReadableListed = 30;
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

/// A line of plain text under the progress bar about the last scan, hidden until it has something to say.
QLabel* makeNoteLine(QWidget* parent, const char* name)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QLatin1String(name));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setContentsMargins(8, 0, 0, 0);
    line->hide();
    return line;
}

void makeSeparator(QMenu* menu, const char* name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

// The preview is remembered under this key of keldaw32.ini, written only when the user turns it on or off.
constexpr char kPreviewKey[] = "PreviewPane";
constexpr int kPreviewResizeDelayMs = 100;

/// Draws one picture, already scaled, in the middle of its area.
class PreviewCanvas : public QWidget
{
public:
    explicit PreviewCanvas(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("imgPREVIEW"));
        setMinimumWidth(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void SetPicture(const QImage& picture)
    {
        m_picture = picture;
        update();
    }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().dark());
        if (m_picture.isNull())
            return;
        // Read for the pane's size when it was asked for; until the next one arrives it is fitted here.
        QSize shown = m_picture.deviceIndependentSize().toSize();
        if (shown.width() > width() || shown.height() > height())
            shown.scale(size(), Qt::KeepAspectRatio);
        const QRect at(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.drawImage(at, m_picture);
    }

private:
    QImage m_picture;
};

/// Where sorting by the Path column puts a path: by its folder first, then by its name.
std::pair<QString, QString> folderAndName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return { path.left(slash + 1), path.mid(slash + 1) };
}

} // namespace

/**
 * Breaks @p text into lines no wider than @p width in @p metrics, after a path separator where
 * one is near, so that a tip of a long path stays on a narrow screen. Lines are joined by "\n".
 */
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width)
{
    if (width <= 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    QStringList lines;
    QString line;
    qsizetype lastBreak = -1; // in line: just after the last separator
    for (const QChar character : text) {
        line.append(character);
        if (character == QLatin1Char('/') || character == QLatin1Char(' '))
            lastBreak = line.size();
        if (metrics.horizontalAdvance(line) <= width || line.size() == 1)
            continue;
        const qsizetype cut = lastBreak > 0 && lastBreak < line.size() ? lastBreak : line.size() - 1;
        lines.append(line.left(cut));
        line = line.mid(cut);
        lastBreak = -1;
    }
    lines.append(line);
    return lines.join(QLatin1Char('\n'));
}

namespace {

/// A plain text as a tool tip: never read as markup, and no wider than the screen it is shown on.
QString plainToolTip(const QString& text, const QPoint& at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 2 * kToolTipScreenMargin : 0;
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.append(WrapToWidth(line, QFontMetrics(QToolTip::font()), room));
    return QStringLiteral("<p style='white-space:pre'>") + lines.join(QLatin1Char('\n')).toHtmlEscaped()
        + QStringLiteral("</p>");
}

} // namespace

TfrmREPORT::TfrmREPORT(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    buildWindow();
    ApplyWindowTexts(this, TextForm::Report);
    if (!ProgramFolder.empty()) {
        const std::string remembered
            = IniReadString(ConfigFilePath(ProgramFolder, ScannerSettingsFileName), "Windows", kPreviewKey, "No");
        if (QString::fromStdString(remembered).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0) {
            imgPREVIEW->show();
            PreviewPane1->setChecked(true);
        }
    }
    if (frmVISUALIZATION)
        connect(frmVISUALIZATION, &TfrmVISUALIZATION::stepRequested, this, &TfrmREPORT::StepPicture);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Report);
        widenColumnsToHeaders();
        updateNotReadableText();
        updateNotJudgedText();
        ShowHarmlessPassedOver(m_harmlessPassedOver);
        ShowOpinionLeftOut(m_opinionLeftOut, m_opinionThreshold);
        if (OpinionColumnShown())
            REPORT->horizontalHeaderItem(kOpinionColumn)->setText(Txt("DlgSecondOpinion"));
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
    // Ctrl and Shift pick several rows, Ctrl+A all of them, for Delete and Rename at once.
    REPORT->setSelectionMode(QAbstractItemView::ExtendedSelection);
    REPORT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    REPORT->setWordWrap(false);
    // A long path keeps its file name in sight: it is cut in its middle.
    REPORT->setTextElideMode(Qt::ElideMiddle);
    REPORT->setShowGrid(true);
    // A click on a header sorts by that column; a second click turns the order round.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &TfrmREPORT::SortRows);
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

    // The preview pane beside the grid, hidden until the user asks for it.
    splREPORT = new QSplitter(Qt::Horizontal, this);
    splREPORT->setObjectName(QStringLiteral("splREPORT"));
    splREPORT->setChildrenCollapsible(false);
    splREPORT->addWidget(REPORT);
    imgPREVIEW = new PreviewCanvas(splREPORT);
    splREPORT->addWidget(imgPREVIEW);
    splREPORT->setStretchFactor(0, 2);
    splREPORT->setStretchFactor(1, 1);
    imgPREVIEW->hide();
    imgPREVIEW->installEventFilter(this);
    connect(&m_previewReader, &PictureReader::pictureRead, this, [this](const ReadPicture& picture) {
        static_cast<PreviewCanvas*>(imgPREVIEW)->SetPicture(picture.Fitted);
    });
    m_previewResize.setSingleShot(true);
    m_previewResize.setInterval(kPreviewResizeDelayMs);
    connect(&m_previewResize, &QTimer::timeout, this, [this] {
        m_previewRow = 0;
        requestPreview();
    });
    connect(REPORT->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { requestPreview(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 6);
    layout->setSpacing(5);
    layout->addWidget(splREPORT, 1);
    layout->addWidget(bevCURRENTLY_SCANNED_OBJECT);
    layout->addWidget(SCAN_PROGRESS_BAR);
    lblNOT_JUDGED = makeNoteLine(this, "lblNOT_JUDGED");
    layout->addWidget(lblNOT_JUDGED);
    lblHARMLESS = makeNoteLine(this, "lblHARMLESS");
    layout->addWidget(lblHARMLESS);
    lblOPINION_LEFT_OUT = makeNoteLine(this, "lblOPINION_LEFT_OUT");
    layout->addWidget(lblOPINION_LEFT_OUT);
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
    makeSeparator(pmACTION_ON_OBJECT, "N5");
    Harmless1 = makeItem(pmACTION_ON_OBJECT, "Harmless1");
    Harmless1->setShortcut(QKeySequence(Qt::Key_H));
    Harmless1->setShortcutVisibleInContextMenu(true);
    PreviewPane1 = makeItem(pmACTION_ON_OBJECT, "PreviewPane1");
    PreviewPane1->setCheckable(true);
    PreviewPane1->setShortcut(QKeySequence(Qt::Key_P));
    PreviewPane1->setShortcutVisibleInContextMenu(true);
    connect(PreviewPane1, &QAction::triggered, this, &TfrmREPORT::SetPreviewShown);
    Denyaccess1->setEnabled(false);
    Denyaccessall1->setEnabled(false);
    connect(Picture1, &QAction::triggered, this, &TfrmREPORT::Picture1Click);
    connect(Delete, &QAction::triggered, this, &TfrmREPORT::DeleteClick);
    connect(Rename, &QAction::triggered, this, &TfrmREPORT::RenameClick);
    connect(Deleteall1, &QAction::triggered, this, &TfrmREPORT::Deleteall1Click);
    connect(Renameall1, &QAction::triggered, this, &TfrmREPORT::Renameall1Click);
    connect(Noaction, &QAction::triggered, this, &TfrmREPORT::NoactionClick);
    connect(OpenFolder1, &QAction::triggered, this, &TfrmREPORT::OpenFolder1Click);
    connect(Harmless1, &QAction::triggered, this, &TfrmREPORT::Harmless1Click);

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
    // The Status column holds its whole text, percentage and all, in the language shown.
    const QString widest = Txt("DlgProbablyPornographicContent") + QString::number(kWidestPercent) + Txt("DlgXSuspPixels");
    const int status = REPORT->fontMetrics().horizontalAdvance(widest) + kCellPadding;
    if (REPORT->columnWidth(kStatusColumn) < status)
        REPORT->setColumnWidth(kStatusColumn, status);
    m_actionWidth = header->sectionSizeHint(kActionColumn);
    for (int row = 0; row < REPORT->rowCount(); ++row) {
        if (const QTableWidgetItem* item = REPORT->item(row, kActionColumn))
            m_actionWidth = std::max(m_actionWidth, REPORT->fontMetrics().horizontalAdvance(item->text()) + kCellPadding);
    }
    REPORT->setColumnWidth(kActionColumn, m_actionWidth);
}

void TfrmREPORT::fitActionColumn(const QString& text)
{
    const int wanted = std::max(
        REPORT->horizontalHeader()->sectionSizeHint(kActionColumn), REPORT->fontMetrics().horizontalAdvance(text) + kCellPadding);
    if (wanted <= m_actionWidth && REPORT->columnWidth(kActionColumn) >= wanted)
        return;
    m_actionWidth = std::max(m_actionWidth, wanted);
    REPORT->setColumnWidth(kActionColumn, m_actionWidth);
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

void TfrmREPORT::WriteReportRow(
    int row, const QString& object, const std::string& path, const QString& status, int percent)
{
    // One more grid row per report row, as the list grows during a scan; TrimRows takes off the spare one.
    REPORT->setRowCount(std::max(REPORT->rowCount() + 1, row));
    auto* pathItem = new QTableWidgetItem(QFile::decodeName(QByteArray::fromStdString(path)));
    // The exact bytes, so that an action reaches this file even when its name is not valid text.
    pathItem->setData(Qt::UserRole, QByteArray::fromStdString(path));
    REPORT->setItem(row - 1, 0, new QTableWidgetItem(object));
    REPORT->setItem(row - 1, kPathColumn, pathItem);
    auto* statusItem = new QTableWidgetItem(status);
    if (percent >= 0)
        statusItem->setData(Qt::UserRole, percent);
    REPORT->setItem(row - 1, kStatusColumn, statusItem);
    REPORT->setItem(row - 1, kActionColumn, new QTableWidgetItem);
}

void TfrmREPORT::SetActionCell(int row, const QString& text)
{
    if (row < 1 || row > REPORT->rowCount())
        return;
    fitActionColumn(text);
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
    const QHeaderView* header = REPORT->horizontalHeader();
    if (header->sortIndicatorSection() >= 0)
        SortRows(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

void TfrmREPORT::SortRows(int column, Qt::SortOrder order)
{
    QHeaderView* places = REPORT->verticalHeader();
    const int rows = std::min(ScanCounters.Rows, REPORT->rowCount());
    std::vector<int> shown(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row)
        shown[static_cast<size_t>(row)] = row;
    if (column >= 0 && column < REPORT->columnCount()) {
        const auto text = [this, column](int row) {
            const QTableWidgetItem* item = REPORT->item(row, column);
            return item ? item->text() : QString();
        };
        const auto less = [&](int a, int b) {
            if (column == kStatusColumn || column == kOpinionColumn) {
                // The percentage, or the second opinion's Porn + Hentai + Sexy; rows without one first.
                const QTableWidgetItem* first = REPORT->item(a, column);
                const QTableWidgetItem* second = REPORT->item(b, column);
                const QVariant none(-1);
                const double x = (first ? first->data(Qt::UserRole) : none).toDouble();
                const double y = (second ? second->data(Qt::UserRole) : none).toDouble();
                if (x != y)
                    return x < y;
            }
            if (column == kPathColumn) {
                const auto [folderA, nameA] = folderAndName(text(a));
                const auto [folderB, nameB] = folderAndName(text(b));
                if (const int byFolder = folderA.compare(folderB, Qt::CaseInsensitive); byFolder != 0)
                    return byFolder < 0;
                return nameA.compare(nameB, Qt::CaseInsensitive) < 0;
            }
            return text(a).compare(text(b), Qt::CaseInsensitive) < 0;
        };
        // Stable, so rows that sort alike keep their list order, whichever way round.
        if (order == Qt::AscendingOrder)
            std::stable_sort(shown.begin(), shown.end(), less);
        else
            std::stable_sort(shown.begin(), shown.end(), [&less](int a, int b) { return less(b, a); });
    }
    // The rows stay where they are in the grid's model; only their places on screen move.
    const QSignalBlocker quiet(places);
    for (int place = 0; place < rows; ++place) {
        const int from = places->visualIndex(shown[static_cast<size_t>(place)]);
        if (from != place)
            places->moveSection(from, place);
    }
    if (column < 0 && REPORT->horizontalHeader()->sortIndicatorSection() >= 0) {
        const QSignalBlocker quietHeader(REPORT->horizontalHeader());
        REPORT->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    REPORT->viewport()->update();
}

int TfrmREPORT::PlaceOfRow(int row) const
{
    if (row < 1 || row > REPORT->rowCount())
        return 0;
    return REPORT->verticalHeader()->visualIndex(row - 1) + 1;
}

bool TfrmREPORT::holdsReport(int row) const
{
    if (row <= 0 || Cell(row, 0).isEmpty())
        return false;
    const QString status = Cell(row, kStatusColumn);
    return !(status.size() > 1 && status.at(1) == QLatin1Char('>'));
}

std::vector<int> TfrmREPORT::SelectedReportRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : REPORT->selectionModel()->selectedRows()) {
        if (holdsReport(index.row() + 1))
            rows.push_back(index.row() + 1);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> TfrmREPORT::ActionRows() const
{
    std::vector<int> selected = SelectedReportRows();
    if (selected.size() > 1 && std::binary_search(selected.begin(), selected.end(), SelectedRow))
        return selected;
    return { SelectedRow };
}

int TfrmREPORT::RowAtPlace(int place) const
{
    if (place < 1 || place > REPORT->rowCount())
        return 0;
    return REPORT->verticalHeader()->logicalIndex(place - 1) + 1;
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

bool TfrmREPORT::PreviewShown() const
{
    return !imgPREVIEW->isHidden();
}

QImage TfrmREPORT::PreviewPicture() const
{
    return static_cast<const PreviewCanvas*>(imgPREVIEW)->Picture();
}

void TfrmREPORT::SetPreviewShown(bool shown)
{
    PreviewPane1->setChecked(shown);
    if (shown == PreviewShown())
        return;
    imgPREVIEW->setVisible(shown);
    if (shown) {
        // A third of the grid's room, however wide the window is; the Path column gives it.
        const int total = splREPORT->width();
        splREPORT->setSizes({ total - total / 3, total / 3 });
        m_paneTakes = total / 3 + splREPORT->handleWidth();
        narrowPathColumn(m_paneTakes);
        m_previewRow = 0;
        requestPreview();
    } else {
        narrowPathColumn(-m_paneTakes);
        m_paneTakes = 0;
    }
    if (!ProgramFolder.empty()) {
        const std::string ini = ConfigFilePath(ProgramFolder, ScannerSettingsFileName);
        if (!IniWriteString(ini, "Windows", kPreviewKey, shown ? "Yes" : "No") || !IniFlush(ini))
            PlatMessageBox(PlatMessageError, KeldaCaption(), QStringLiteral("Unable to write to %1").arg(DecodeAnsiText(ini)));
    }
}

void TfrmREPORT::requestPreview()
{
    if (!PreviewShown())
        return;
    const int row = REPORT->currentRow() + 1;
    if (row == m_previewRow)
        return;
    m_previewRow = row;
    auto* canvas = static_cast<PreviewCanvas*>(imgPREVIEW);
    canvas->SetPicture(QImage());
    const std::string path = holdsReport(row) ? RowPath(row) : std::string();
    if (path.empty()) {
        m_previewReader.Cancel();
        return;
    }
    const qreal ratio = canvas->devicePixelRatioF();
    const QSize room = canvas->size() * ratio;
    const auto fit = [room](QSize natural) { return room.isEmpty() ? QSize() : natural.scaled(room, Qt::KeepAspectRatio); };
    // Read reduced to a few times the pane's pixels, which spares most of the work on large photos
    // and still leaves enough for a smooth scaling into the pane.
    const std::uint64_t readPixels
        = std::max<std::uint64_t>(std::uint64_t { 4 } * static_cast<std::uint64_t>(room.width()) * room.height(), 1u << 16);
    m_previewReader.Request(QFile::decodeName(QByteArray::fromStdString(path)), fit, readPixels, ratio);
}

void TfrmREPORT::ShowHarmlessPassedOver(size_t count)
{
    m_harmlessPassedOver = count;
    lblHARMLESS->setVisible(count > 0);
    lblHARMLESS->setText(count > 0 ? Txt("DlgHarmlessPassedOver").arg(count) : QString());
}

void TfrmREPORT::ShowOpinionColumn()
{
    if (OpinionColumnShown())
        return;
    REPORT->setColumnCount(kOpinionColumn + 1);
    REPORT->setHorizontalHeaderItem(kOpinionColumn, new QTableWidgetItem(Txt("DlgSecondOpinion")));
    QHeaderView* header = REPORT->horizontalHeader();
    header->moveSection(header->visualIndex(kOpinionColumn), header->visualIndex(kStatusColumn));
    const int width = std::max(kOpinionColumnWidth, header->sectionSizeHint(kOpinionColumn));
    REPORT->setColumnWidth(kOpinionColumn, width);
    // The Path column makes room for it, as it does when the window narrows.
    narrowPathColumn(width);
}

void TfrmREPORT::HideOpinionColumn()
{
    if (!OpinionColumnShown())
        return;
    QHeaderView* header = REPORT->horizontalHeader();
    if (header->sortIndicatorSection() == kOpinionColumn)
        SortRows(-1, Qt::AscendingOrder);
    const int width = REPORT->columnWidth(kOpinionColumn);
    REPORT->setColumnCount(kColumns);
    narrowPathColumn(-width);
}

bool TfrmREPORT::OpinionColumnShown() const
{
    return REPORT->columnCount() > kOpinionColumn;
}

void TfrmREPORT::SetOpinionCell(int row, const QString& text, double explicitShare)
{
    if (row < 1 || row > REPORT->rowCount() || !OpinionColumnShown())
        return;
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, explicitShare);
    REPORT->setItem(row - 1, kOpinionColumn, item);
}

void TfrmREPORT::ShowOpinionLeftOut(size_t count, double threshold)
{
    m_opinionLeftOut = count;
    m_opinionThreshold = threshold;
    lblOPINION_LEFT_OUT->setVisible(count > 0);
    lblOPINION_LEFT_OUT->setText(count > 0
            ? Txt("DlgOpinionLeftOut").arg(QString::number(count), QString::number(threshold, 'f', 2))
            : QString());
}

int TfrmREPORT::MarkRowsHarmless(const std::vector<int>& rows)
{
    HarmlessMarks marks;
    const std::string store = HarmlessMarksPath();
    if (!marks.Load(store)) {
        PlatMessageBox(PlatMessageError, KeldaCaption(), Txt("DlgHarmlessNotKept") + QStringLiteral("\r\n") + QFile::decodeName(QByteArray::fromStdString(store)));
        return 0;
    }
    std::vector<int> marked;
    for (const int row : rows) {
        const std::string path = RowPath(row);
        const std::string digest = path.empty() ? std::string() : FileContentDigest(path);
        if (digest.empty())
            continue;
        marks.Add(digest, path);
        marked.push_back(row);
    }
    if (marked.empty())
        return 0;
    if (const std::string problem = marks.Save(store); !problem.empty()) {
        PlatMessageBox(PlatMessageError, KeldaCaption(), Txt("DlgHarmlessNotKept") + QStringLiteral("\r\n") + DecodeAnsiText(problem));
        return 0;
    }
    for (const int row : marked)
        SetActionCell(row, Txt("DlgMarkedHarmless"));
    return static_cast<int>(marked.size());
}

void TfrmREPORT::Harmless1Click()
{
    (void)MarkRowsHarmless(ActionRows());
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
    lblNOT_READABLE->setToolTip(plainToolTip(lines.join(QLatin1Char('\n')), lblNOT_READABLE->mapToGlobal(QPoint())));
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
        plainToolTip(item->text(), event->globalPos()),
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
    if (watched == imgPREVIEW && event->type() == QEvent::Resize) {
        m_previewResize.start();
        return false;
    }
    if (watched == REPORT && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            StopRequested = true;
            return true;
        }
        // Space shows the current row's picture; in the picture view it steps on.
        if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const int row = REPORT->currentRow() + 1;
            if (holdsReport(row)) {
                // The row viewed is the one chosen, unless it is among rows chosen already.
                if (!REPORT->selectionModel()->isRowSelected(row - 1, QModelIndex()))
                    REPORT->selectRow(row - 1);
                SelectedRow = row;
                Picture1Click();
            }
            return true;
        }
        // P shows or hides the preview pane.
        if (key->key() == Qt::Key_P && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            SetPreviewShown(!PreviewShown());
            return true;
        }
        // H marks the selected rows harmless.
        if (key->key() == Qt::Key_H && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            std::vector<int> rows = SelectedReportRows();
            if (rows.empty() && holdsReport(REPORT->currentRow() + 1))
                rows.push_back(REPORT->currentRow() + 1);
            (void)MarkRowsHarmless(rows);
            return true;
        }
        // Delete: the row menu's Delete, on the selected rows (the current one when none is).
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            std::vector<int> rows = SelectedReportRows();
            if (rows.empty() && holdsReport(REPORT->currentRow() + 1))
                rows.push_back(REPORT->currentRow() + 1);
            if (!rows.empty()) {
                SelectedRow = rows.front();
                actOnRows(rows, true);
            }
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
        narrowPathColumn(m_lastWidth - width);
        m_lastWidth = width;
    }
    // The Action column is as wide as what it holds, so the grid's far end still shows rows.
    REPORT->setColumnWidth(kActionColumn, std::max(m_actionWidth, REPORT->horizontalHeader()->sectionSizeHint(kActionColumn)));
}

void TfrmREPORT::narrowPathColumn(int by)
{
    const int narrowest = REPORT->horizontalHeader()->sectionSizeHint(kPathColumn);
    REPORT->setColumnWidth(kPathColumn, std::max(narrowest, REPORT->columnWidth(kPathColumn) - by));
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
    if (!holdsReport(SelectedRow))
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
        m_viewedRow = SelectedRow;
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

void TfrmREPORT::StepPicture(int delta, bool keepSelection)
{
    if (!frmVISUALIZATION || !holdsReport(m_viewedRow))
        return;
    QItemSelectionModel* selection = REPORT->selectionModel();
    if (delta == 0) {
        selection->select(REPORT->model()->index(m_viewedRow - 1, 0),
            QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        return;
    }
    const int places = std::min(ScanCounters.Rows, REPORT->rowCount());
    for (int place = PlaceOfRow(m_viewedRow) + delta; place >= 1 && place <= places; place += delta) {
        const int row = RowAtPlace(place);
        const std::string path = RowPath(row);
        std::error_code error;
        if (!holdsReport(row) || path.empty() || !std::filesystem::is_regular_file(path, error))
            continue;
        m_viewedRow = row;
        SelectedRow = row;
        const QModelIndex index = REPORT->model()->index(row - 1, std::max(REPORT->currentColumn(), 0));
        selection->setCurrentIndex(index,
            keepSelection ? QItemSelectionModel::NoUpdate
                          : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        REPORT->scrollTo(index);
        frmVISUALIZATION->ShowPicture(QFile::decodeName(QByteArray::fromStdString(path)));
        return;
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

void TfrmREPORT::actOnRows(const std::vector<int>& rows, bool deleteFile)
{
    // One row is acted on at once, as it always was; several only after one question naming how many.
    if (rows.size() > 1) {
        const QString question
            = Txt(deleteFile ? "DlgDeleteSelectedObjects" : "DlgRenameSelectedObjects").arg(rows.size());
        if (PlatAskYesNo(KeldaCaption(), question) != PlatAnswerYes)
            return;
    }
    for (const int row : rows)
        ActOnRow(row, deleteFile);
}

void TfrmREPORT::DeleteClick()
{
    actOnRows(ActionRows(), true);
}

void TfrmREPORT::RenameClick()
{
    actOnRows(ActionRows(), false);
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
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    // The folder is there even when the picture was renamed or deleted since.
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        PlatMessageBox(PlatMessageWarning,
            KeldaCaption(),
            Txt("DlgFileNotFound") + QStringLiteral("\r\n") + folder + QStringLiteral("\"."));
        return;
    }
    // The file manager shows the picture selected; without one, or without the picture, its folder opens.
    std::error_code error;
    const int shown = std::filesystem::is_regular_file(path, error)
        ? PlatShellShowFile(file)
        : (PlatShellOpen(folder) ? PlatShowFileFolderOpened : PlatShowFileNothing);
    if (shown == PlatShowFileNothing)
        PlatMessageBox(PlatMessageWarning, KeldaCaption(), Txt("DlgNoFolderOpener") + QStringLiteral("\r\n") + folder);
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
        frmREPORT->SortRows(-1, Qt::AscendingOrder);
        grid->selectRow(0);
        // The counter of the scans before is gone with them.
        frmREPORT->ShowCurrentObject(QString(), true);
        frmREPORT->ShowNotReadable({}, {});
        frmREPORT->ShowNotJudged({});
        frmREPORT->ShowHarmlessPassedOver(0);
        frmREPORT->ShowOpinionLeftOut(0, 0);
        // The column comes back with the next scan that asks for the second opinion.
        frmREPORT->HideOpinionColumn();
    }
    ScanCounters = ScanCountersRecord {};
}
