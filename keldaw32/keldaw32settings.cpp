#include "keldaw32/keldaw32settings.h"

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32startup.h"
#include "keldaw32/keldaw32texts.h"
#include "shared/ShrdLibIni.h"
#include "shared/ShrdLibHarmless.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/ShrdLibUserFiles.h"
#include "shared/platform/PlatDialogs.h"
#include "shared/platform/PlatFiles.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QShowEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <string>

namespace {

constexpr char kDefaultLogFileName[] = "keldaw32.log";
constexpr char kDefaultMaxLogLength[] = "1024";
constexpr char kLogFilter[] = "Holt.Barrier Log *.log (*.log);;All files *.* (*)";
constexpr char kLogExtension[] = "log";
constexpr char kLanguageFilter[] = "Kelda language file *.kld (*.kld)";
constexpr char kLanguageExtension[] = "kld";
// Looked for in the current folder, where the main window opens it too.
constexpr char kAlertSoundFile[] = "alert.wav";

// The classic dialog's page area; the layout grows it when longer texts need more.
constexpr int kPagesWidth = 320;
constexpr int kPagesHeight = 190;

const char* yesNo(bool on)
{
    return on ? "Yes" : "No";
}

template <typename T> T* named(T* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

QPushButton* plainButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = named(new QPushButton(text, parent), name);
    // Enter in an edit field must not press a button of this window.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

/// A "..." button beside an edit field, no wider than its dots need.
QPushButton* browseButton(const char* name, QWidget* parent)
{
    auto* button = plainButton(QStringLiteral("..."), name, parent);
    const int width = button->fontMetrics().horizontalAdvance(button->text()) + 2 * button->fontMetrics().height();
    button->setMaximumWidth(width);
    return button;
}

} // namespace

TfrmSETTINGS::TfrmSETTINGS(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSETTINGS"));
    setWindowIcon(KeldaIcon());
    buildWindow();

    // A box's handler runs on every change of its state, also when the program
    // sets it, so a box and its setting never disagree.
    connect(cbBMP, &QCheckBox::toggled, this, &TfrmSETTINGS::cbBMPClick);
    connect(cbGIF, &QCheckBox::toggled, this, &TfrmSETTINGS::cbGIFClick);
    connect(cbJPG, &QCheckBox::toggled, this, &TfrmSETTINGS::cbJPGClick);
    connect(cbWMF, &QCheckBox::toggled, this, &TfrmSETTINGS::cbWMFClick);
    for (std::size_t row = keldalib::ClassicPictureTypes; row < keldalib::PictureTypeCount; ++row)
        connect(cbTYPES[row], &QCheckBox::toggled, this, [row](bool checked) { Settings.TestType[row] = checked; });
    connect(cbPLAY_SOUND, &QCheckBox::toggled, this, &TfrmSETTINGS::cbPLAY_SOUNDClick);
    connect(cbSECOND_OPINION, &QCheckBox::toggled, this, &TfrmSETTINGS::cbSECOND_OPINIONClick);
    connect(cbOPINION_LEAVE_OUT, &QCheckBox::toggled, this, &TfrmSETTINGS::cbOPINION_LEAVE_OUTClick);
    connect(edOPINION_THRESHOLD, &QDoubleSpinBox::valueChanged, this, &TfrmSETTINGS::edOPINION_THRESHOLDChange);
    connect(
        cbWRITE_STATISTICS_TO_LOG_FILE, &QCheckBox::toggled, this, &TfrmSETTINGS::cbWRITE_STATISTICS_TO_LOG_FILEClick);
    // An action button's handler runs whenever it becomes selected, by the user or by the program.
    const auto onSelected = [this](QRadioButton* button, void (TfrmSETTINGS::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool selected) {
            if (selected)
                (this->*handler)();
        });
    };
    onSelected(rbFILE_REPORT, &TfrmSETTINGS::rbFILE_REPORTClick);
    onSelected(rbFILE_DELETE, &TfrmSETTINGS::rbFILE_DELETEClick);
    onSelected(rbFILE_RENAME, &TfrmSETTINGS::rbFILE_RENAMEClick);
    onSelected(rbFILE_ACCESS_DENY, &TfrmSETTINGS::rbFILE_ACCESS_DENYClick);

    connect(btnLOAD_LOG_FILE_NAME, &QPushButton::clicked, this, &TfrmSETTINGS::btnLOAD_LOG_FILE_NAMEClick);
    connect(btnLOAD_LANGUAGE_FILE, &QPushButton::clicked, this, &TfrmSETTINGS::btnLOAD_LANGUAGE_FILEClick);
    // Only the user's own changes of the language name count: each keystroke,
    // or picking the list item. Texts the program puts there do not.
    connect(cbLANGUAGE_FILE_NAME->lineEdit(), &QLineEdit::textEdited, this, &TfrmSETTINGS::cbLANGUAGE_FILE_NAMEChange);
    connect(cbLANGUAGE_FILE_NAME, &QComboBox::textActivated, this, &TfrmSETTINGS::cbLANGUAGE_FILE_NAMEChange);
    connect(btnLOAD_DEFAULT_SETTINGS, &QPushButton::clicked, this, &TfrmSETTINGS::btnLOAD_DEFAULT_SETTINGSClick);
    connect(btnSAVE_SETTINGS, &QPushButton::clicked, this, &TfrmSETTINGS::btnSAVE_SETTINGSClick);
    connect(btnSET, &QPushButton::clicked, this, &TfrmSETTINGS::btnSETClick);
    connect(btnREMOVE_HARMLESS, &QPushButton::clicked, this, &TfrmSETTINGS::btnREMOVE_HARMLESSClick);

    ApplyWindowTexts(this, TextForm::Settings);
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, [this] {
        ApplyWindowTexts(this, TextForm::Settings);
    });
}

TfrmSETTINGS::~TfrmSETTINGS() = default;

void TfrmSETTINGS::buildWindow()
{
    tnPAGES = named(new QTabWidget(this), "tnPAGES");
    tnPAGES->setMinimumSize(kPagesWidth, kPagesHeight);

    // "Scan": the picture types.
    auto* pageScan = named(new QWidget, "tsSCAN");
    gbFILE_TYPES = named(new QGroupBox(pageScan), "gbFILE_TYPES");
    cbBMP = named(new QCheckBox(QStringLiteral("*.bmp"), gbFILE_TYPES), "cbBMP");
    cbGIF = named(new QCheckBox(QStringLiteral("*.gif"), gbFILE_TYPES), "cbGIF");
    cbJPG = named(new QCheckBox(QStringLiteral("*.jpg"), gbFILE_TYPES), "cbJPG");
    cbWMF = named(new QCheckBox(QStringLiteral("*.wmf"), gbFILE_TYPES), "cbWMF");
    cbTYPES = { cbBMP, cbGIF, cbJPG, cbWMF };
    for (std::size_t row = keldalib::ClassicPictureTypes; row < keldalib::PictureTypeCount; ++row) {
        const keldalib::PictureTypeRow& type = keldalib::PictureTypeTable[row];
        cbTYPES[row] = new QCheckBox(QString::fromLatin1(type.caption.data(), static_cast<int>(type.caption.size())),
            gbFILE_TYPES);
        cbTYPES[row]->setObjectName(QStringLiteral("cb") + QLatin1String(type.name.data(), static_cast<int>(type.name.size())));
    }
    auto* typesLayout = new QVBoxLayout(gbFILE_TYPES);
    for (QCheckBox* box : cbTYPES)
        typesLayout->addWidget(box);
    gbSECOND_OPINION = named(new QGroupBox(pageScan), "gbSECOND_OPINION");
    cbSECOND_OPINION = named(new QCheckBox(gbSECOND_OPINION), "cbSECOND_OPINION");
    cbOPINION_LEAVE_OUT = named(new QCheckBox(gbSECOND_OPINION), "cbOPINION_LEAVE_OUT");
    edOPINION_THRESHOLD = named(new QDoubleSpinBox(gbSECOND_OPINION), "edOPINION_THRESHOLD");
    edOPINION_THRESHOLD->setRange(0.5, 1.0);
    edOPINION_THRESHOLD->setSingleStep(0.05);
    edOPINION_THRESHOLD->setDecimals(2);
    edOPINION_THRESHOLD->setValue(DefaultOpinionThreshold);
    // The number the configuration file keeps, whatever the language's decimal sign.
    edOPINION_THRESHOLD->setLocale(QLocale::c());
    auto* leaveOutRow = new QHBoxLayout;
    leaveOutRow->addWidget(cbOPINION_LEAVE_OUT);
    leaveOutRow->addWidget(edOPINION_THRESHOLD);
    leaveOutRow->addStretch();
    auto* opinionLayout = new QVBoxLayout(gbSECOND_OPINION);
    opinionLayout->addWidget(cbSECOND_OPINION);
    opinionLayout->addLayout(leaveOutRow);
    enableOpinionControls(false);
    auto* scanLayout = new QVBoxLayout(pageScan);
    scanLayout->addWidget(gbFILE_TYPES);
    scanLayout->addWidget(gbSECOND_OPINION);
    scanLayout->addStretch();
    for (QCheckBox* box : { cbBMP, cbGIF, cbJPG, cbWMF })
        box->setChecked(true);

    // "Actions": what happens to a suspicious file, and the sound.
    auto* pageActions = named(new QWidget, "tsACTIONS");
    gbACTION_ON_SUSPICIOUS_FILE = named(new QGroupBox(pageActions), "gbACTION_ON_SUSPICIOUS_FILE");
    rbFILE_REPORT = named(new QRadioButton(gbACTION_ON_SUSPICIOUS_FILE), "rbFILE_REPORT");
    rbFILE_DELETE = named(new QRadioButton(gbACTION_ON_SUSPICIOUS_FILE), "rbFILE_DELETE");
    rbFILE_RENAME = named(new QRadioButton(gbACTION_ON_SUSPICIOUS_FILE), "rbFILE_RENAME");
    rbFILE_ACCESS_DENY = named(new QRadioButton(gbACTION_ON_SUSPICIOUS_FILE), "rbFILE_ACCESS_DENY");
    // Denying access to a file is not offered; the button only shows a stored choice.
    rbFILE_ACCESS_DENY->setEnabled(false);
    rbFILE_REPORT->setChecked(true);
    auto* actionLayout = new QVBoxLayout(gbACTION_ON_SUSPICIOUS_FILE);
    for (QRadioButton* button : { rbFILE_REPORT, rbFILE_DELETE, rbFILE_RENAME, rbFILE_ACCESS_DENY })
        actionLayout->addWidget(button);
    gbOTHER_ACTIONS = named(new QGroupBox(pageActions), "gbOTHER_ACTIONS");
    cbPLAY_SOUND = named(new QCheckBox(gbOTHER_ACTIONS), "cbPLAY_SOUND");
    auto* otherLayout = new QVBoxLayout(gbOTHER_ACTIONS);
    otherLayout->addWidget(cbPLAY_SOUND);
    auto* actionsLayout = new QVBoxLayout(pageActions);
    actionsLayout->addWidget(gbACTION_ON_SUSPICIOUS_FILE);
    actionsLayout->addWidget(gbOTHER_ACTIONS);
    actionsLayout->addStretch();

    // "Log file": values of this run only.
    auto* pageLog = named(new QWidget, "tsLOG_FILE");
    cbWRITE_STATISTICS_TO_LOG_FILE = named(new QCheckBox(pageLog), "cbWRITE_STATISTICS_TO_LOG_FILE");
    cbWRITE_STATISTICS_TO_LOG_FILE->setChecked(true);
    edLOG_FILE_NAME = named(new QLineEdit(QLatin1String(kDefaultLogFileName), pageLog), "edLOG_FILE_NAME");
    btnLOAD_LOG_FILE_NAME = browseButton("btnLOAD_LOG_FILE_NAME", pageLog);
    gbLOG_MODE = named(new QGroupBox(pageLog), "gbLOG_MODE");
    rbAPPEND_LOG = named(new QRadioButton(gbLOG_MODE), "rbAPPEND_LOG");
    rbOVERWRITE_LOG = named(new QRadioButton(gbLOG_MODE), "rbOVERWRITE_LOG");
    rbAPPEND_LOG->setChecked(true);
    auto* modeLayout = new QVBoxLayout(gbLOG_MODE);
    modeLayout->addWidget(rbAPPEND_LOG);
    modeLayout->addWidget(rbOVERWRITE_LOG);
    modeLayout->addStretch();
    gbLOG_SIZE_LIMIT = named(new QGroupBox(pageLog), "gbLOG_SIZE_LIMIT");
    lblMAX_LOG_LENGTH = named(new QLabel(gbLOG_SIZE_LIMIT), "lblMAX_LOG_LENGTH");
    edMAX_LOG_LENGTH = named(new QLineEdit(QLatin1String(kDefaultMaxLogLength), gbLOG_SIZE_LIMIT), "edMAX_LOG_LENGTH");
    lblMAX_LOG_LENGTH->setBuddy(edMAX_LOG_LENGTH);
    auto* limitLayout = new QVBoxLayout(gbLOG_SIZE_LIMIT);
    limitLayout->addWidget(lblMAX_LOG_LENGTH);
    limitLayout->addWidget(edMAX_LOG_LENGTH);
    limitLayout->addStretch();
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edLOG_FILE_NAME, 1);
    fileRow->addWidget(btnLOAD_LOG_FILE_NAME);
    auto* groupsRow = new QHBoxLayout;
    groupsRow->addWidget(gbLOG_MODE, 1);
    groupsRow->addWidget(gbLOG_SIZE_LIMIT, 1);
    auto* logLayout = new QVBoxLayout(pageLog);
    logLayout->addWidget(cbWRITE_STATISTICS_TO_LOG_FILE);
    logLayout->addLayout(fileRow);
    logLayout->addLayout(groupsRow);
    logLayout->addStretch();

    // "Language": the built-in item, or any language file typed or picked.
    auto* pageLanguage = named(new QWidget, "tsLANGUAGE");
    lblLANGUAGE_FILE = named(new QLabel(pageLanguage), "lblLANGUAGE_FILE");
    cbLANGUAGE_FILE_NAME = named(new QComboBox(pageLanguage), "cbLANGUAGE_FILE_NAME");
    cbLANGUAGE_FILE_NAME->setEditable(true);
    // The list holds the built-in item only: typed names are not added to it,
    // and nothing completes a name while it is typed, so every keystroke is
    // judged on exactly what the user has typed so far.
    cbLANGUAGE_FILE_NAME->setInsertPolicy(QComboBox::NoInsert);
    cbLANGUAGE_FILE_NAME->setCompleter(nullptr);
    cbLANGUAGE_FILE_NAME->addItem(QLatin1String(LanguageBuiltInItem));
    // A long path must not widen the window.
    cbLANGUAGE_FILE_NAME->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbLANGUAGE_FILE_NAME->setMinimumContentsLength(16);
    lblLANGUAGE_FILE->setBuddy(cbLANGUAGE_FILE_NAME);
    btnLOAD_LANGUAGE_FILE = browseButton("btnLOAD_LANGUAGE_FILE", pageLanguage);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(cbLANGUAGE_FILE_NAME, 1);
    languageRow->addWidget(btnLOAD_LANGUAGE_FILE);
    auto* languageLayout = new QVBoxLayout(pageLanguage);
    languageLayout->addWidget(lblLANGUAGE_FILE);
    languageLayout->addLayout(languageRow);
    languageLayout->addStretch();

    // "Harmless pictures": the marks the user made on the report, to take back.
    auto* pageHarmless = named(new QWidget, "tsHARMLESS");
    lbHARMLESS = named(new QListWidget(pageHarmless), "lbHARMLESS");
    lbHARMLESS->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbHARMLESS->setTextElideMode(Qt::ElideMiddle);
    // Long names must not widen the window.
    lbHARMLESS->setMinimumWidth(0);
    lbHARMLESS->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    btnREMOVE_HARMLESS = plainButton(QString(), "btnREMOVE_HARMLESS", pageHarmless);
    auto* harmlessRow = new QHBoxLayout;
    harmlessRow->addStretch();
    harmlessRow->addWidget(btnREMOVE_HARMLESS);
    auto* harmlessLayout = new QVBoxLayout(pageHarmless);
    harmlessLayout->addWidget(lbHARMLESS, 1);
    harmlessLayout->addLayout(harmlessRow);

    // Titles come from the text table.
    tnPAGES->addTab(pageScan, QString());
    tnPAGES->addTab(pageActions, QString());
    tnPAGES->addTab(pageLog, QString());
    tnPAGES->addTab(pageLanguage, QString());
    tnPAGES->addTab(pageHarmless, QString());

    btnLOAD_DEFAULT_SETTINGS = plainButton(QString(), "btnLOAD_DEFAULT_SETTINGS", this);
    btnSAVE_SETTINGS = plainButton(QString(), "btnSAVE_SETTINGS", this);
    btnSET = plainButton(QString(), "btnSET", this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnLOAD_DEFAULT_SETTINGS);
    buttonRow->addWidget(btnSAVE_SETTINGS);
    buttonRow->addStretch();
    buttonRow->addWidget(btnSET);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tnPAGES);
    layout->addLayout(buttonRow);
    // The user cannot resize the window; it takes the size its texts need,
    // never less than the classic dialog, and follows a change of language.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmSETTINGS::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    RefreshHarmlessList();
}

void TfrmSETTINGS::RefreshHarmlessList()
{
    lbHARMLESS->clear();
    HarmlessMarks marks;
    (void)marks.Load(HarmlessMarksPath());
    for (const HarmlessMark& mark : marks.Marks()) {
        auto* item = new QListWidgetItem(mark.Name.empty() ? QString::fromStdString(mark.Digest)
                                                           : QFile::decodeName(QByteArray::fromStdString(mark.Name)));
        item->setData(Qt::UserRole, QString::fromStdString(mark.Digest));
        item->setToolTip(item->text());
        lbHARMLESS->addItem(item);
    }
    btnREMOVE_HARMLESS->setEnabled(lbHARMLESS->count() > 0);
}

void TfrmSETTINGS::btnREMOVE_HARMLESSClick()
{
    const QList<QListWidgetItem*> chosen = lbHARMLESS->selectedItems();
    if (chosen.isEmpty())
        return;
    HarmlessMarks marks;
    const std::string store = HarmlessMarksPath();
    std::string problem;
    if (!marks.Load(store)) {
        problem = "cannot read " + store;
    } else {
        for (const QListWidgetItem* item : chosen)
            (void)marks.Remove(item->data(Qt::UserRole).toString().toStdString());
        problem = marks.Save(store);
    }
    if (!problem.empty())
        PlatMessageBox(PlatMessageError, KeldaCaption(), Txt("DlgHarmlessNotKept") + QStringLiteral("\r\n") + DecodeAnsiText(problem));
    RefreshHarmlessList();
}

void TfrmSETTINGS::CopySettingsToControls()
{
    // A control that changes runs its handler, which writes the same value
    // back; one already in that state leaves its setting as it is.
    cbBMP->setChecked(Settings.TestType[keldalib::PictureBmp]);
    cbGIF->setChecked(Settings.TestType[keldalib::PictureGif]);
    cbJPG->setChecked(Settings.TestType[keldalib::PictureJpg]);
    cbWMF->setChecked(Settings.TestType[keldalib::PictureWmf]);
    for (std::size_t row = keldalib::ClassicPictureTypes; row < keldalib::PictureTypeCount; ++row)
        cbTYPES[row]->setChecked(Settings.TestType[row]);

    // The window keeps exactly one action: the first one set, in the order
    // "Save settings" writes them. Its handler clears the others.
    if (Settings.ActionReport || !(Settings.ActionRename || Settings.ActionDelete || Settings.ActionAccessDeny)) {
        rbFILE_REPORT->setChecked(true);
        rbFILE_REPORTClick();
    } else if (Settings.ActionRename) {
        rbFILE_RENAME->setChecked(true);
        rbFILE_RENAMEClick();
    } else if (Settings.ActionDelete) {
        rbFILE_DELETE->setChecked(true);
        rbFILE_DELETEClick();
    } else {
        rbFILE_ACCESS_DENY->setChecked(true);
        rbFILE_ACCESS_DENYClick();
    }

    cbWRITE_STATISTICS_TO_LOG_FILE->setChecked(Settings.StatisticsToLogFile);
    enableLogControls(Settings.StatisticsToLogFile);
    cbPLAY_SOUND->setChecked(Settings.PlaySounds);
    // The threshold first: the boxes' handlers must not see it change afterwards.
    const double threshold = Settings.OpinionThreshold;
    edOPINION_THRESHOLD->setValue(threshold);
    Settings.OpinionThreshold = threshold;
    cbOPINION_LEAVE_OUT->setChecked(Settings.OpinionLeaveOut);
    cbSECOND_OPINION->setChecked(Settings.SecondOpinion);
    enableOpinionControls(Settings.SecondOpinion);
}

int TfrmSETTINGS::MaxLogLengthKb() const
{
    bool ok = false;
    const int value = edMAX_LOG_LENGTH->text().trimmed().toInt(&ok);
    return ok && value >= 0 ? value : -1;
}

QString TfrmSETTINGS::LogFileName() const
{
    return edLOG_FILE_NAME->text();
}

bool TfrmSETTINGS::LogAppend() const
{
    return rbAPPEND_LOG->isChecked();
}

void TfrmSETTINGS::closeEvent(QCloseEvent* event)
{
    // The window may always close: the program's end must never be held up
    // here. A main window that is already gone (the program ends) is not
    // brought back.
    event->accept();
    if (!frmMAIN)
        return;
    frmMAIN->setEnabled(true);
    if (!EndRequested() && frmMAIN->isVisible())
        frmMAIN->show();
}

void TfrmSETTINGS::reject()
{
    btnSETClick();
}

void TfrmSETTINGS::cbBMPClick()
{
    Settings.TestType[keldalib::PictureBmp] = cbBMP->isChecked();
}

void TfrmSETTINGS::cbGIFClick()
{
    Settings.TestType[keldalib::PictureGif] = cbGIF->isChecked();
}

void TfrmSETTINGS::cbJPGClick()
{
    Settings.TestType[keldalib::PictureJpg] = cbJPG->isChecked();
}

void TfrmSETTINGS::cbWMFClick()
{
    Settings.TestType[keldalib::PictureWmf] = cbWMF->isChecked();
}

void TfrmSETTINGS::rbFILE_REPORTClick()
{
    Settings.ActionReport = true;
    Settings.ActionRename = false;
    Settings.ActionDelete = false;
    Settings.ActionAccessDeny = false;
}

void TfrmSETTINGS::rbFILE_RENAMEClick()
{
    Settings.ActionReport = false;
    Settings.ActionRename = true;
    Settings.ActionDelete = false;
    Settings.ActionAccessDeny = false;
}

void TfrmSETTINGS::rbFILE_DELETEClick()
{
    Settings.ActionReport = false;
    Settings.ActionRename = false;
    Settings.ActionDelete = true;
    Settings.ActionAccessDeny = false;
}

void TfrmSETTINGS::rbFILE_ACCESS_DENYClick()
{
    Settings.ActionReport = false;
    Settings.ActionRename = false;
    Settings.ActionDelete = false;
    Settings.ActionAccessDeny = true;
}

void TfrmSETTINGS::cbPLAY_SOUNDClick()
{
    Settings.PlaySounds = cbPLAY_SOUND->isChecked();
}

void TfrmSETTINGS::cbSECOND_OPINIONClick()
{
    Settings.SecondOpinion = cbSECOND_OPINION->isChecked();
    enableOpinionControls(Settings.SecondOpinion);
}

void TfrmSETTINGS::cbOPINION_LEAVE_OUTClick()
{
    Settings.OpinionLeaveOut = cbOPINION_LEAVE_OUT->isChecked();
}

void TfrmSETTINGS::edOPINION_THRESHOLDChange(double value)
{
    Settings.OpinionThreshold = value;
}

void TfrmSETTINGS::enableOpinionControls(bool enabled)
{
    // Leaving out means nothing without the second opinion; the boxes keep their state.
    cbOPINION_LEAVE_OUT->setEnabled(enabled);
    edOPINION_THRESHOLD->setEnabled(enabled);
}

void TfrmSETTINGS::cbWRITE_STATISTICS_TO_LOG_FILEClick()
{
    Settings.StatisticsToLogFile = cbWRITE_STATISTICS_TO_LOG_FILE->isChecked();
    enableLogControls(Settings.StatisticsToLogFile);
}

void TfrmSETTINGS::enableLogControls(bool enabled)
{
    // Disabled controls keep their contents.
    const std::initializer_list<QWidget*> controls = { rbAPPEND_LOG,
        rbOVERWRITE_LOG,
        lblMAX_LOG_LENGTH,
        edMAX_LOG_LENGTH,
        edLOG_FILE_NAME,
        btnLOAD_LOG_FILE_NAME,
        gbLOG_MODE,
        gbLOG_SIZE_LIMIT };
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

void TfrmSETTINGS::btnLOAD_LOG_FILE_NAMEClick()
{
    QString fileName;
    if (PlatOpenFileDialog(
            QString(), QLatin1String(kLogFilter), QLatin1String(kLogExtension), &fileName, PlatPickAnyFile))
        edLOG_FILE_NAME->setText(fileName);
}

void TfrmSETTINGS::btnLOAD_LANGUAGE_FILEClick()
{
    QString fileName;
    if (PlatOpenFileDialog(QString(), QLatin1String(kLanguageFilter), QLatin1String(kLanguageExtension), &fileName))
        cbLANGUAGE_FILE_NAME->setEditText(fileName);
    // Confirmed or cancelled, the texts are loaded from whatever the box names now.
    LoadLanguageFile();
}

void TfrmSETTINGS::cbLANGUAGE_FILE_NAMEChange(const QString& text)
{
    if (text == QLatin1String(LanguageBuiltInItem))
        SetBuiltInTexts();
    else
        LoadLanguageFile();
}

void TfrmSETTINGS::btnLOAD_DEFAULT_SETTINGSClick()
{
    // Each field is set here as well as through its control: a control already
    // in that state sends no change.
    const auto turn = [](QCheckBox* box, bool& field, bool on) {
        field = on;
        box->setChecked(on);
    };
    turn(cbBMP, Settings.TestType[keldalib::PictureBmp], true);
    turn(cbGIF, Settings.TestType[keldalib::PictureGif], true);
    turn(cbJPG, Settings.TestType[keldalib::PictureJpg], true);
    turn(cbWMF, Settings.TestType[keldalib::PictureWmf], true);
    for (std::size_t row = keldalib::ClassicPictureTypes; row < keldalib::PictureTypeCount; ++row)
        turn(cbTYPES[row], Settings.TestType[row], keldalib::PictureTypeTable[row].onByDefault);

    rbFILE_REPORT->setChecked(true);
    rbFILE_REPORTClick();

    turn(cbWRITE_STATISTICS_TO_LOG_FILE, Settings.StatisticsToLogFile, true);
    enableLogControls(true);
    rbAPPEND_LOG->setChecked(true);
    edMAX_LOG_LENGTH->setText(QLatin1String(kDefaultMaxLogLength));
    edLOG_FILE_NAME->setText(QLatin1String(kDefaultLogFileName));

    turn(cbPLAY_SOUND, Settings.PlaySounds, false);
    turn(cbSECOND_OPINION, Settings.SecondOpinion, false);
    turn(cbOPINION_LEAVE_OUT, Settings.OpinionLeaveOut, false);
    edOPINION_THRESHOLD->setValue(DefaultOpinionThreshold);
    Settings.OpinionThreshold = DefaultOpinionThreshold;
    enableOpinionControls(false);
    // Without the sound file there is nothing to play; a box disabled before stays so.
    if (!PlatFileExists(kAlertSoundFile))
        cbPLAY_SOUND->setEnabled(false);

    cbLANGUAGE_FILE_NAME->setEditText(QLatin1String(LanguageBuiltInItem));
    SetBuiltInTexts();

    Settings.CurrentLocality.clear();
}

void TfrmSETTINGS::btnSAVE_SETTINGSClick()
{
    const std::string iniFile = ConfigFilePath(ProgramFolder, ScannerSettingsFileName);
    const QString folderProblem = DecodeAnsiText(PrepareUserFolderOf(iniFile));
    if (!folderProblem.isEmpty())
        PlatMessageBox(PlatMessageWarning, KeldaCaption(), folderProblem);
    const auto write = [&iniFile](const char* key, const std::string& value) {
        return IniWriteString(iniFile, LanguageSection, key, value);
    };

    // Keys written before a failure stay written; the rest of the save is skipped.
    bool ok = write("*.BMP", yesNo(Settings.TestType[keldalib::PictureBmp])) && write("*.GIF", yesNo(Settings.TestType[keldalib::PictureGif]))
        && write("*.JPG", yesNo(Settings.TestType[keldalib::PictureJpg])) && write("*.WMF", yesNo(Settings.TestType[keldalib::PictureWmf]));
    if (ok && Settings.ActionReport)
        ok = write("ActionOnSuspiciousFile", "Report");
    if (ok && Settings.ActionRename)
        ok = write("ActionOnSuspiciousFile", "Rename");
    if (ok && Settings.ActionDelete)
        ok = write("ActionOnSuspiciousFile", "Delete");
    if (ok && Settings.ActionAccessDeny)
        ok = write("ActionOnSuspiciousFile", "AccessDeny");
    ok = ok && write("StatisticsToLogFile", yesNo(Settings.StatisticsToLogFile))
        && write("PlaySounds", yesNo(Settings.PlaySounds))
        && write("Language", LanguageValueToStore(cbLANGUAGE_FILE_NAME->currentText()));
    // The types added since are written when on, or when the file already names them, so that
    // a file saved with them all off is the same as before they were known.
    std::string stored;
    IniReadText(iniFile, stored);
    for (std::size_t row = keldalib::ClassicPictureTypes; ok && row < keldalib::PictureTypeCount; ++row) {
        const std::string key(keldalib::PictureTypeTable[row].iniKey);
        const bool named = IniFindStrings(stored, LanguageSection, { key }).front().has_value();
        if (Settings.TestType[row] || named)
            ok = write(key.c_str(), yesNo(Settings.TestType[row]));
    }
    // The second opinion's keys likewise: written when they differ from the defaults or the file
    // already names them.
    const auto isNamed
        = [&stored](const char* key) { return IniFindStrings(stored, LanguageSection, { key }).front().has_value(); };
    if (ok && (Settings.SecondOpinion || isNamed(SecondOpinionKey)))
        ok = write(SecondOpinionKey, yesNo(Settings.SecondOpinion));
    if (ok && (Settings.OpinionLeaveOut || isNamed(OpinionLeaveOutKey)))
        ok = write(OpinionLeaveOutKey, yesNo(Settings.OpinionLeaveOut));
    if (ok
        && (OpinionThresholdText(Settings.OpinionThreshold) != OpinionThresholdText(DefaultOpinionThreshold)
            || isNamed(OpinionThresholdKey)))
        ok = write(OpinionThresholdKey, OpinionThresholdText(Settings.OpinionThreshold));
    ok = ok && IniFlush(iniFile);

    if (!ok) {
        PlatMessageBox(
            PlatMessageError, KeldaCaption(), QStringLiteral("Unable to write to %1").arg(DecodeAnsiText(iniFile)));
        return;
    }
    PlatMessageBox(PlatMessageInformation, KeldaCaption(), Txt("DlgConfigurationFileSaved"));
}

void TfrmSETTINGS::btnSETClick()
{
    hide();
    if (frmMAIN) {
        frmMAIN->setEnabled(true);
        frmMAIN->show();
    }
}

void LoadLanguageFile()
{
    const QString name = frmSETTINGS ? frmSETTINGS->cbLANGUAGE_FILE_NAME->currentText() : QString();
    LoadLanguageFileNamed(EncodeFileName(name));
}
