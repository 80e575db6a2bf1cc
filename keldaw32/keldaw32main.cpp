/*
 * Builds the main window and turns clicks, menu items and mouse movement into commands: scan,
 * settings, locality, report, help, about and exit. The constructor must create the widgets first,
 * then connect them, then fill in and measure the texts, which is repeated at each language
 * change. The other windows are reached through global pointers; opening settings, locality or
 * report disables this window until it is enabled again from outside. Scan options travel through
 * the shared Settings, and the ways to end the program meet in EndProgram.
 */
#include "keldaw32/keldaw32main.h"

#include "keldaw32/keldaw32dirselect.h"
#include "keldaw32/keldaw32report.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32settings.h"
#include "keldaw32/keldaw32startup.h"
#include "keldaw32/keldaw32texts.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibWINFileHandling.h"
#include "shared/platform/PlatDialogs.h"
#include "shared/platform/PlatShell.h"

#include <algorithm>

#include <QAction>
#include <QAudioDevice>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSoundEffect>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#ifndef KELDAW32_HOME_PAGE
// A build can define another address, but it has to be a string literal, because QStringLiteral
// accepts nothing else.
#define KELDAW32_HOME_PAGE "https://kelda.example.org/"
#endif

ScannerSettings Settings;
// File names are appended to it directly, so a folder stored here must end with a separator.
// FindAlertSound treats an empty value as unknown.
std::string ProgramFolder;

// The window pointers start as null, and the functions below test those of the other windows
// before using them.
TfrmMAIN* frmMAIN = nullptr;
TfrmLOCALITY_SELECT* frmLOCALITY_SELECT = nullptr;
TfrmVISUALIZATION* frmVISUALIZATION = nullptr;
TfrmREPORT* frmREPORT = nullptr;
TfrmSETTINGS* frmSETTINGS = nullptr;

namespace {

constexpr int kMinimumWidth = 550;
constexpr int kMinimumHeight = 410;
constexpr int kIconSize = 48;
constexpr int kSmallIconSize = 24;
constexpr int kCommandLabelPixels = 27;
constexpr int kSidePanelWidth = 140;
constexpr int kSidePanelMargin = 8;

// The about box's version line and credits; the words between them come from the text table.
constexpr char kAboutVersion[] = " ver.: 1.0.0 (01.04.2006)";
constexpr char kAuthorCredit[] = "The Kelda team";
constexpr char kThankedName[] = "the Kelda testers";

const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kLinkBlue(0x00, 0x00, 0xff);

QString artPath(const char* name)
{
    return QStringLiteral(":/keldaw32/") + QLatin1String(name);
}

// A band of artwork stretched over the whole widget, behind whatever the widget holds.
class ArtBand : public QWidget
{
public:
    // The artwork is read here, once, so loadArtwork must have run before. Each paint then scales
    // the same renderer to the widget's current size.
    ArtBand(const char* art, QWidget* parent)
        : QWidget(parent)
        , m_renderer(artPath(art))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_renderer.render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer m_renderer;
};

// Draws the artwork @p art into @p label at the label's device pixel ratio, so it stays sharp.
void showArt(QLabel* label, const char* art, int size)
{
    const qreal ratio = label->devicePixelRatioF();
    // At a ratio of 2 a 48-pixel icon is drawn into 96 x 96 device pixels; setting the ratio on
    // the image afterwards makes it count as 48 x 48 again.
    QImage image(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the artwork is transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(artPath(art)).render(&painter);
    // The painter has to let go of the image before the image is changed and converted.
    painter.end();
    image.setDevicePixelRatio(ratio);
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(size, size);
}

QLabel* artLabel(const char* name, const char* art, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    showArt(label, art, size);
    return label;
}

QLabel* textLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The hover checks below recognise labels by this name, so renaming a label means changing
    // their lists as well.
    label->setObjectName(QLatin1String(name));
    // Without this QLabel would guess the format and could read a text with tags in it as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The colour holds while the window can be used; a disabled window (another window of the
// program is in front) keeps the style's grey, so its links do not look clickable.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Hover feedback sets the style to exactly underline, and back to exactly none.
void setUnderlined(QLabel* label, bool underlined)
{
    // Starting from the label's own font keeps its family and size; only the style is replaced.
    QFont font = label->font();
    font.setBold(false);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(underlined);
    label->setFont(font);
}

bool isUnderlinedCommandLabel(const QObject* object)
{
    // The icons beside these labels run commands too, but are not listed and so show no underline.
    static const char* const kNames[] = { "lblSCAN", "lblAPP_SETTINGS", "lblLOCALITY", "lblREPORT", "lblAPP_HELP" };
    for (const char* name : kNames) {
        if (object->objectName() == QLatin1String(name))
            return true;
    }
    return false;
}

// These labels are underlined as soon as the mouse enters, the command labels only at the first
// movement over them; eventFilter keeps the two groups apart.
bool isLinkLabel(const QObject* object)
{
    return object->objectName() == QLatin1String("lblHOMEPAGE") || object->objectName() == QLatin1String("lblAPP_ABOUT")
        || object->objectName() == QLatin1String("lblAPP_UPDATE");
}

} // namespace

// The artwork lives in a static library, whose resources the linker would leave out unless asked for.
static void loadArtwork()
{
    // Q_INIT_RESOURCE declares a function and does not work inside a namespace, so this function
    // stands outside the unnamed one. The static variable makes the first call do the work and
    // later calls return at once.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(keldaw32art);
        return true;
    }();
    (void)loaded;
}

QIcon KeldaIcon()
{
    // Windows ask for the icon while they are being constructed, so this call makes sure the
    // resources are there in time.
    loadArtwork();
    return QIcon(QStringLiteral(":/keldaw32/icon.svg"));
}

QString KeldaCaption()
{
    return QStringLiteral("Kelda");
}

QString KeldaHomePage()
{
    return QStringLiteral(KELDAW32_HOME_PAGE);
}

TfrmMAIN::TfrmMAIN(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMAIN"));
    // System menu and minimise button, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(KeldaIcon()); // also loads the artwork the window is drawn with
    buildWindow();
    connectCommands();
    applyTexts();
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, &TfrmMAIN::applyTexts);
}

TfrmMAIN::~TfrmMAIN() = default;

// Creates the widgets and layouts once. Parents own them, so the member pointers must not be
// deleted by hand. Most texts stay empty here and are left to applyTexts; only wording that is the
// same in every language is set directly.
void TfrmMAIN::buildWindow()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMAIN"));
    // A plain child widget paints no background by default, so the white palette alone would have
    // no effect.
    central->setAutoFillBackground(true);
    QPalette white = central->palette();
    white.setColor(QPalette::Window, Qt::white);
    central->setPalette(white);
    setCentralWidget(central);

    auto* page = new QVBoxLayout(central);
    page->setContentsMargins(0, 0, 0, 8);
    page->setSpacing(8);

    // Header band: icon, product name, version and the slogan.
    auto* header = new ArtBand("header.svg", central);
    header->setObjectName(QStringLiteral("pnlHEADER"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 12);
    headerRow->setSpacing(10);
    headerRow->addWidget(artLabel("imgAPP_ICON", "icon.svg", kIconSize, header));
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(0);
    auto* product = textLabel("lblAPP_NAME", header);
    product->setText(QStringLiteral("Kelda"));
    QFont productFont = product->font();
    productFont.setPixelSize(34);
    productFont.setBold(true);
    product->setFont(productFont);
    setTextColour(product, Qt::white);
    auto* version = textLabel("lblAPP_VERSION", header);
    version->setText(QStringLiteral("Beta 01.04.2006 "));
    setTextColour(version, QColor(0xdb, 0xe8, 0xf7));
    nameColumn->addWidget(product);
    nameColumn->addWidget(version);
    headerRow->addLayout(nameColumn);
    headerRow->addStretch(1);
    lblAPP_MAIN_INFO0 = textLabel("lblAPP_MAIN_INFO0", header);
    lblAPP_MAIN_INFO0->setText(QStringLiteral("Ultimate "));
    lblAPP_MAIN_INFO1 = textLabel("lblAPP_MAIN_INFO1", header);
    lblAPP_MAIN_INFO1->setText(QStringLiteral(" Anti-Porn"));
    lblAPP_MAIN_INFO2 = textLabel("lblAPP_MAIN_INFO2", header);
    lblAPP_MAIN_INFO2->setText(QStringLiteral("detective ToolKit"));
    // "Ultimate  Anti-Porn" over "detective ToolKit", right-aligned.
    auto* slogan = new QVBoxLayout;
    slogan->setSpacing(0);
    auto* sloganTop = new QHBoxLayout;
    // With no spacing, the gap between the two parts comes from the blanks in their texts: one at
    // the end of the first, one at the start of the second.
    sloganTop->setSpacing(0);
    sloganTop->addStretch(1);
    for (QLabel* label : { lblAPP_MAIN_INFO0, lblAPP_MAIN_INFO1, lblAPP_MAIN_INFO2 }) {
        QFont font = label->font();
        font.setPixelSize(15);
        font.setItalic(true);
        label->setFont(font);
        setTextColour(label, label == lblAPP_MAIN_INFO1 ? QColor(0xf0, 0xa0, 0x30) : QColor(Qt::white));
    }
    sloganTop->addWidget(lblAPP_MAIN_INFO0);
    sloganTop->addWidget(lblAPP_MAIN_INFO1);
    slogan->addStretch(1);
    slogan->addLayout(sloganTop);
    slogan->addWidget(lblAPP_MAIN_INFO2, 0, Qt::AlignRight);
    headerRow->addLayout(slogan);
    page->addWidget(header);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 0, 12, 0);
    body->setSpacing(14);

    // Side panel: resources.
    auto* side = m_sidePanel = new QWidget(central);
    side->setObjectName(QStringLiteral("pnlRESOURCES"));
    side->setAutoFillBackground(true);
    QPalette sidePalette = side->palette();
    sidePalette.setColor(QPalette::Window, QColor(0xee, 0xf3, 0xfa));
    side->setPalette(sidePalette);
    // Only a starting width; applyTexts widens the panel when a word needs more room.
    side->setFixedWidth(kSidePanelWidth);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(kSidePanelMargin, 10, kSidePanelMargin, 10);
    sideColumn->addWidget(artLabel("imgRESOURCES", "resources.svg", kIconSize, side), 0, Qt::AlignHCenter);
    lblRESOURCES = textLabel("lblRESOURCES", side);
    QFont headingFont = lblRESOURCES->font();
    headingFont.setBold(true);
    lblRESOURCES->setFont(headingFont);
    lblRESOURCES->setWordWrap(true);
    sideColumn->addWidget(lblRESOURCES);
    lblAPP_UPDATE = textLabel("lblAPP_UPDATE", side);
    lblAPP_UPDATE->setWordWrap(true);
    setTextColour(lblAPP_UPDATE, kLinkBlue);
    sideColumn->addWidget(lblAPP_UPDATE);
    sideColumn->addStretch(1);
    body->addWidget(side);

    // Command rows: icon, band with the large white label, coloured description under it.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    // One line of the table below. Icon, Label and Info hold the addresses of member pointers,
    // because the labels do not exist yet when the table is filled; the loop creates them and
    // stores them through these addresses.
    struct Row
    {
        QLabel** Icon;
        const char* IconName;
        const char* Art;
        QLabel** Label;
        const char* LabelName;
        QLabel** Info;
        const char* InfoName;
        QColor InfoColour;
    };
    // The order here is the order on the screen. A new row also needs its entries in
    // connectCommands, in the list of underlined names and in ClearHoverUnderlines.
    const Row rowTable[] = {
        { &Image1, "Image1", "scan.svg", &lblSCAN, "lblSCAN", &lblSCAN_INFO, "lblSCAN_INFO", kMaroon },
        { &Image2,
            "Image2",
            "settings.svg",
            &lblAPP_SETTINGS,
            "lblAPP_SETTINGS",
            &lblAPP_SETTINGS_INFO,
            "lblAPP_SETTINGS_INFO",
            kTeal },
        { &Image3,
            "Image3",
            "locality.svg",
            &lblLOCALITY,
            "lblLOCALITY",
            &lblLOCALITY_INFO,
            "lblLOCALITY_INFO",
            kTeal },
        { &Image4, "Image4", "report.svg", &lblREPORT, "lblREPORT", &lblREPORT_INFO, "lblREPORT_INFO", kTeal },
        { &Image5, "Image5", "help.svg", &lblAPP_HELP, "lblAPP_HELP", &lblAPP_HELP_INFO, "lblAPP_HELP_INFO", kGreen },
    };
    for (const Row& row : rowTable) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        *row.Icon = artLabel(row.IconName, row.Art, kIconSize, central);
        line->addWidget(*row.Icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* band = new ArtBand("rowband.svg", central);
        auto* bandRow = new QHBoxLayout(band);
        bandRow->setContentsMargins(8, 0, 8, 3);
        *row.Label = textLabel(row.LabelName, band);
        QFont large(QStringLiteral("Arial"));
        // A size in pixels keeps the lettering in proportion to the 48-pixel icons, whatever font
        // resolution the desktop reports.
        large.setPixelSize(kCommandLabelPixels);
        (*row.Label)->setFont(large);
        setTextColour(*row.Label, Qt::white);
        (*row.Label)->setMouseTracking(true);
        bandRow->addWidget(*row.Label);
        bandRow->addStretch(1);
        texts->addWidget(band);
        *row.Info = textLabel(row.InfoName, central);
        setTextColour(*row.Info, row.InfoColour);
        texts->addWidget(*row.Info);
        line->addLayout(texts, 1);
        rows->addLayout(line);
    }
    // Takes up the spare height, so the rows stay together at the top when the window grows.
    rows->addStretch(1);
    body->addLayout(rows, 1);
    page->addLayout(body, 1);

    // Bottom links.
    auto* links = new QHBoxLayout;
    links->setContentsMargins(12, 0, 12, 0);
    links->setSpacing(6);
    Image10 = artLabel("Image10", "home.svg", kSmallIconSize, central);
    lblHOMEPAGE = textLabel("lblHOMEPAGE", central);
    // The link's word is the same in every language.
    lblHOMEPAGE->setText(QStringLiteral("HomePage"));
    setTextColour(lblHOMEPAGE, kLinkBlue);
    Image16 = artLabel("Image16", "about.svg", kSmallIconSize, central);
    lblAPP_ABOUT = textLabel("lblAPP_ABOUT", central);
    setTextColour(lblAPP_ABOUT, kLinkBlue);
    links->addStretch(1);
    links->addWidget(Image10);
    links->addWidget(lblHOMEPAGE);
    links->addSpacing(24);
    links->addWidget(Image16);
    links->addWidget(lblAPP_ABOUT);
    page->addLayout(links);

    // Menu bar with its fixed short cuts.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mmAPP_MENU"));
    MenuFile = bar->addMenu(QString());
    MenuFile->setObjectName(QStringLiteral("MenuFile"));
    MenuHelp = bar->addMenu(QString());
    MenuHelp->setObjectName(QStringLiteral("MenuHelp"));
    // Stores the new action in the member whose address is passed, so the member is valid for
    // connectCommands afterwards. The action starts without a text.
    const auto addItem = [this](QMenu* menu, QAction** item, const char* name, const QKeySequence& shortcut) {
        *item = menu->addAction(QString());
        (*item)->setObjectName(QLatin1String(name));
        (*item)->setShortcut(shortcut);
    };
    addItem(MenuFile, &MenuScanLocality, "MenuScanLocality", QKeySequence(Qt::CTRL | Qt::Key_F5));
    addItem(MenuFile, &MenuAppSettings, "MenuAppSettings", QKeySequence(Qt::CTRL | Qt::Key_S));
    addItem(MenuFile, &MenuLocality, "MenuLocality", QKeySequence(Qt::CTRL | Qt::Key_L));
    addItem(MenuFile, &MenuReportList, "MenuReportList", QKeySequence(Qt::CTRL | Qt::Key_R));
    addItem(MenuFile, &MenuClearHistory, "MenuClearHistory", QKeySequence(Qt::CTRL | Qt::Key_H));
    MenuShowHarmless = MenuFile->addAction(QString());
    MenuShowHarmless->setObjectName(QStringLiteral("MenuShowHarmless"));
    // A checkable action switches its own tick before it reports the click, so
    // MenuShowHarmlessClick receives the new state.
    MenuShowHarmless->setCheckable(true);
    // The switch /HARMLESS- may have turned it on before the menu is first opened.
    connect(MenuFile, &QMenu::aboutToShow, this, [this] { MenuShowHarmless->setChecked(!Settings.PassOverHarmless); });
    MenuFile->addSeparator();
    addItem(MenuFile, &MenuExitApplication, "MenuExitApplication", QKeySequence(Qt::CTRL | Qt::Key_E));
    addItem(MenuHelp, &MenuSubHelp, "MenuSubHelp", QKeySequence(Qt::Key_F1));
    addItem(MenuHelp, &MenuAboutProgram, "MenuAboutProgram", QKeySequence(Qt::CTRL | Qt::Key_P));
}

void TfrmMAIN::connectCommands()
{
    connect(MenuScanLocality, &QAction::triggered, this, &TfrmMAIN::MenuScanLocalityClick);
    connect(MenuAppSettings, &QAction::triggered, this, &TfrmMAIN::lblAPP_SETTINGSClick);
    connect(MenuLocality, &QAction::triggered, this, &TfrmMAIN::lblLOCALITYClick);
    connect(MenuReportList, &QAction::triggered, this, &TfrmMAIN::lblREPORTClick);
    connect(MenuClearHistory, &QAction::triggered, this, &TfrmMAIN::MenuClearHistoryClick);
    connect(MenuExitApplication, &QAction::triggered, this, &TfrmMAIN::MenuExitApplicationClick);
    connect(MenuShowHarmless, &QAction::triggered, this, &TfrmMAIN::MenuShowHarmlessClick);
    connect(MenuSubHelp, &QAction::triggered, this, &TfrmMAIN::MenuSubHelpClick);
    connect(MenuAboutProgram, &QAction::triggered, this, &TfrmMAIN::lblAPP_ABOUTClick);

    // Label and icon of a row share a command, except in the help row, where the icon opens a
    // different page from the label. Several menu items are connected to the same functions, so a
    // change to one of these affects both ways in.
    const std::pair<QLabel*, Command> clicks[] = {
        { lblSCAN, &TfrmMAIN::lblSCANClick },
        { Image1, &TfrmMAIN::lblSCANClick },
        { lblAPP_SETTINGS, &TfrmMAIN::lblAPP_SETTINGSClick },
        { Image2, &TfrmMAIN::lblAPP_SETTINGSClick },
        { lblLOCALITY, &TfrmMAIN::lblLOCALITYClick },
        { Image3, &TfrmMAIN::lblLOCALITYClick },
        { lblREPORT, &TfrmMAIN::lblREPORTClick },
        { Image4, &TfrmMAIN::lblREPORTClick },
        { lblAPP_HELP, &TfrmMAIN::lblAPP_HELPClick },
        { Image5, &TfrmMAIN::Image5Click },
        { lblHOMEPAGE, &TfrmMAIN::lblHOMEPAGEClick },
        { Image10, &TfrmMAIN::lblHOMEPAGEClick },
        { lblAPP_ABOUT, &TfrmMAIN::lblAPP_ABOUTClick },
        { Image16, &TfrmMAIN::lblAPP_ABOUTClick },
    };
    // QLabel has no click signal. The map tells eventFilter which function to run, and without the
    // installed filter the label's events would never get there.
    for (const auto& [label, command] : clicks) {
        m_clickCommands[label] = command;
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    // "Search for program updates" reacts to the mouse but runs nothing.
    lblAPP_UPDATE->installEventFilter(this);
}

// Runs once at construction and again whenever the text table reports new texts. The steps build
// on each other: the texts decide the panel's width, the panel's width decides the layout, and the
// layout decides the window's size.
void TfrmMAIN::applyTexts()
{
    ApplyWindowTexts(this, TextForm::Main);
    // The side panel wraps its texts, but a word (long in some languages) must fit whole.
    int widestWord = 0;
    // Word wrap breaks a text at blanks only, so the longest single word sets the narrowest usable
    // panel. Each label is measured in its own font, since the heading is bold and therefore
    // wider.
    for (const QLabel* label : { lblRESOURCES, lblAPP_UPDATE }) {
        const QFontMetrics metrics(label->font());
        for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
    }
    // The margins and a small reserve add 20 pixels. A word of 110 pixels needs 130 and the panel
    // stays at 140; a word of 150 widens it to 170.
    m_sidePanel->setFixedWidth(std::max(kSidePanelWidth, widestWord + 2 * kSidePanelMargin + 4));
    // Sized to its content, never below its least size, so any language's texts fit. The
    // layouts learn of the new texts only when they are activated, so that happens first.
    centralWidget()->layout()->activate();
    // The outer layout keeps its old size hints until it is invalidated. It comes after the
    // central one, whose new sizes it asks for.
    layout()->invalidate();
    layout()->activate();
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).expandedTo(minimumSizeHint()));
    // The window grows when needed but does not shrink: at 700 x 500 it keeps its size when the
    // texts need only 600 x 450.
    resize(size().expandedTo(sizeHint()).expandedTo(minimumSize()));
}

void TfrmMAIN::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first showing centres the window. It is shown again whenever another window hands
    // control back, and must then stay where the user moved it.
    if (!m_centred) {
        m_centred = true;
        if (const QScreen* desktop = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(desktop->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void TfrmMAIN::hideEvent(QHideEvent* event)
{
    // An underline still set at this moment would be there when the window is shown again without
    // the mouse over it.
    ClearHoverUnderlines();
    QMainWindow::hideEvent(event);
}

void TfrmMAIN::changeEvent(QEvent* event)
{
    // The event arrives after the state has changed, so isEnabled() already gives the new state
    // and enabling passes by this block.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // A disabled window gets no Leave event, so an underline set before a click would stick.
        ClearHoverUnderlines();
        // The other windows are owned by this one and Qt disables owned windows along with their
        // owner; they must stay usable while the main window waits for them (Stop during a scan).
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Panels and labels are no windows and stay disabled. WA_ForceDisabled marks a window
            // that was disabled by a call of its own rather than through its owner; that decision
            // is respected.
            if (child->isWindow() && !child->testAttribute(Qt::WA_ForceDisabled))
                child->setEnabled(true);
        }
    }
    QMainWindow::changeEvent(event);
}

void TfrmMAIN::ClearHoverUnderlines()
{
    for (QLabel* label :
        { lblSCAN, lblAPP_SETTINGS, lblLOCALITY, lblREPORT, lblAPP_HELP, lblHOMEPAGE, lblAPP_ABOUT, lblAPP_UPDATE }) {
        if (label && label->font().underline())
            setUnderlined(label, false);
    }
}

// Sees the events of the labels that connectCommands registered, before the labels do. Only a
// click that ran a command is swallowed; everything else goes on, so the labels keep their normal
// behaviour.
bool TfrmMAIN::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    if (!label)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    // Mouse tracking is on for the command labels, so moves arrive without a pressed button. The
    // test for an existing underline avoids setting the font again at each move.
    case QEvent::MouseMove:
        if (isUnderlinedCommandLabel(label) && !label->font().underline())
            setUnderlined(label, true);
        break;
    case QEvent::Enter:
        if (isLinkLabel(label))
            setUnderlined(label, true);
        break;
    case QEvent::Leave:
        if (isUnderlinedCommandLabel(label) || isLinkLabel(label))
            setUnderlined(label, false);
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // lblAPP_UPDATE has no entry in the map, so a click on it finds nothing and passes
        // through.
        const auto command = m_clickCommands.find(label);
        // Qt sends the release to the label where the press began, even when the mouse has left
        // it. The position test therefore lets the user cancel a click by dragging away before
        // letting go.
        if (mouse->button() == Qt::LeftButton && command != m_clickCommands.end()
            && label->rect().contains(mouse->position().toPoint())) {
            (this->*command->second)();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMAIN::closeEvent(QCloseEvent* event)
{
    // The close box ends the program.
    event->accept();
    // Accepting the event closes only this window; a running scan and open message boxes are ended
    // by this call.
    EndProgram();
}

void TfrmMAIN::OpenSettingsWindow()
{
    // Tested before the main window is disabled; the other way round, a missing settings window
    // would leave the user with nothing that takes input.
    if (!frmSETTINGS)
        return;
    setEnabled(false);
    // The window is kept between uses, so without this it would open on the page that was last in
    // front.
    if (frmSETTINGS->tnPAGES)
        frmSETTINGS->tnPAGES->setCurrentIndex(0);
    frmSETTINGS->show();
    frmSETTINGS->raise();
    frmSETTINGS->activateWindow();
}

void TfrmMAIN::OpenLocalityWindow()
{
    if (!frmLOCALITY_SELECT)
        return;
    // TfrmLOCALITY_SELECT enables this window again when it is left by Ok, Cancel or its close
    // box.
    setEnabled(false);
    // Showing it runs its FormShow, which saves the current locality and puts it into the edit
    // field.
    frmLOCALITY_SELECT->show();
    // A window that is already open may lie behind others, where show() alone would change
    // nothing.
    frmLOCALITY_SELECT->raise();
    frmLOCALITY_SELECT->activateWindow();
}

void TfrmMAIN::OpenReportWindow()
{
    if (!frmREPORT)
        return;
    frmREPORT->show();
    frmREPORT->raise();
    frmREPORT->activateWindow();
    // The report window is on screen by now, and changeEvent enables the owned windows again after
    // this call, so it can still be used.
    setEnabled(false);
}

void TfrmMAIN::OpenHelpFile(const char* helpName)
{
    // The help files are web pages beside the program: "name.hlp" is "name.html".
    QString page = QLatin1String(helpName);
    // The ending's 4 characters are cut off: "keldaw32.hlp" becomes "keldaw32.html". A name with
    // another ending is opened as it is.
    if (page.endsWith(QLatin1String(".hlp"), Qt::CaseInsensitive))
        page = page.left(page.size() - 4) + QStringLiteral(".html");
    // Whether a viewer could be started is not reported.
    (void)PlatShellOpen(DecodeAnsiText(ProgramFolder) + page);
}

void TfrmMAIN::ShowAboutBox()
{
    const QString text = Txt("DlgApplicationName") + QStringLiteral("\r\n\r\n") + QLatin1String(kAboutVersion)
        + QStringLiteral("\r\n\r\n") + QLatin1String(kAuthorCredit) + QLatin1Char(' ') + Txt("DlgSpecialThanks")
        + QLatin1String(kThankedName);
    // It blocks nothing: the main window's close box must still end the program while it is open.
    PlatShowMessage(PlatMessageInformation, KeldaCaption(), text);
}

void TfrmMAIN::EndProgram()
{
    // Both flags are set before exit(), so code that continues once its event loop has returned
    // already finds them and does not start on more work.
    SetEndRequested(true);
    // A running scan or listing stops between two files and returns to the event loop.
    StopRequested = true;
    // exit() leaves every running event loop (message boxes and scans included) without
    // asking any window to close, so no window can cancel the end.
    QCoreApplication::exit(0);
}

// True after OpenAlertSound has succeeded, until a later load error reaches soundFailed.
bool TfrmMAIN::SoundReady() const
{
    return m_soundReady;
}

// The current directory comes before the program's folder, so a sound file there takes precedence.
// The result is a relative name in the first case and an empty string when neither place has the
// file.
QString FindAlertSound(const std::string& programFolder)
{
    const QString name = QStringLiteral("alert.wav");
    if (QFileInfo(name).isFile())
        return name;
    const QString beside = DecodeAnsiText(programFolder) + name;
    // With an empty folder the second path would be the bare name that has just failed, so it is
    // not accepted.
    return !programFolder.empty() && QFileInfo(beside).isFile() ? beside : QString();
}

// True means that the sound was accepted, not that it can be played: loading may still be going
// on, and an error found later arrives through statusChanged. Any earlier readiness is dropped
// first, so a failed call leaves the sound off.
bool TfrmMAIN::OpenAlertSound(const QString& path)
{
    m_soundReady = false;
    const QFileInfo file(path);
    // An empty path, as FindAlertSound returns when it finds nothing, ends here as well.
    if (!file.isFile() || !file.isReadable())
        return false;
    // Without a sound output (a server without audio, a container) there is nothing to open.
    if (QMediaDevices::audioOutputs().isEmpty())
        return false;
    // The player is created once and used again for later files, so its signal is connected once
    // too; otherwise one error would call soundFailed several times.
    if (!MediaPlayer) {
        MediaPlayer = new QSoundEffect(this);
        MediaPlayer->setObjectName(QStringLiteral("MediaPlayer"));
        connect(MediaPlayer, &QSoundEffect::statusChanged, this, [this] {
            if (MediaPlayer->status() == QSoundEffect::Error)
                soundFailed();
        });
    }
    // The player takes a URL, which needs a full path, while FindAlertSound may return a bare file
    // name.
    MediaPlayer->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    // Set after setSource, because the status then belongs to the new file. An error reported
    // during that call gives false here as well.
    m_soundReady = MediaPlayer->status() != QSoundEffect::Error;
    return m_soundReady;
}

void TfrmMAIN::soundFailed()
{
    // The file exists but cannot be played: sounds stay off for the run, without a message.
    m_soundReady = false;
    Settings.PlaySounds = false;
    // The settings window may not exist yet; PlaySounds is already off by then, whatever its box
    // shows. Disabling the box keeps the user from switching on a sound that cannot be played.
    if (frmSETTINGS && frmSETTINGS->cbPLAY_SOUND) {
        frmSETTINGS->cbPLAY_SOUND->setChecked(false);
        frmSETTINGS->cbPLAY_SOUND->setEnabled(false);
    }
}

void TfrmMAIN::PlayAlertSound()
{
    // Counts requests, not sounds heard: the number also rises when no sound is ready. PlaySounds
    // is not consulted here.
    ++m_alertRequests;
    if (m_soundReady && MediaPlayer)
        MediaPlayer->play();
}

void TfrmMAIN::lblSCANClick()
{
    // The window still handles events during a scan, so a second click can arrive; it is ignored
    // rather than queued.
    if (!ScanRunning())
        StartScan();
}

void TfrmMAIN::lblAPP_SETTINGSClick()
{
    OpenSettingsWindow();
}

void TfrmMAIN::lblLOCALITYClick()
{
    OpenLocalityWindow();
}

void TfrmMAIN::lblREPORTClick()
{
    OpenReportWindow();
}

void TfrmMAIN::lblAPP_HELPClick()
{
    OpenHelpFile("keldaw32.hlp");
}

void TfrmMAIN::Image5Click()
{
    // Opens warden.html, while the label beside this icon and the F1 item open keldaw32.html.
    OpenHelpFile("warden.hlp");
}

void TfrmMAIN::lblHOMEPAGEClick()
{
    (void)PlatShellOpen(KeldaHomePage());
}

void TfrmMAIN::lblAPP_ABOUTClick()
{
    ShowAboutBox();
}

void TfrmMAIN::MenuScanLocalityClick()
{
    // The menu scans what the locality window's edit holds, even when that window was closed.
    if (frmLOCALITY_SELECT)
        Settings.CurrentLocality = frmLOCALITY_SELECT->EditLocality();
    // The close box of the locality window resets the setting but leaves the typed text. After
    // typing "/a" and closing, this menu item scans "/a", whereas the Scan label still scans the
    // old locality. Going through lblSCANClick keeps the check for a running scan.
    lblSCANClick();
}

void TfrmMAIN::MenuClearHistoryClick()
{
    ClearHistory();
}

// The menu speaks of showing and the setting of passing over, hence the reversal: a ticked item
// gives PassOverHarmless = false.
void TfrmMAIN::MenuShowHarmlessClick(bool show)
{
    Settings.PassOverHarmless = !show;
}

void TfrmMAIN::MenuExitApplicationClick()
{
    EndProgram();
}

void TfrmMAIN::MenuSubHelpClick()
{
    OpenHelpFile("keldaw32.hlp");
}
