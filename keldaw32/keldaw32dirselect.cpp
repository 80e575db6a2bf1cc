/*
 * Lets the user edit what the next scan covers and stores it in the shared
 * Settings.CurrentLocality. Each opening saves the old value in PreviousLocality; Ok and Scan
 * store the field's content, while Cancel and the close box put the saved value back. The main
 * window is disabled while this one is open, so Ok, Cancel and the close box all end in
 * returnToMainWindow.
 */
#include "keldaw32/keldaw32dirselect.h"

#include "keldaw32/keldaw32main.h"
#include "keldaw32/keldaw32scan.h"
#include "keldaw32/keldaw32texts.h"
#include "shared/ShrdLibLanguage.h"
#include "shared/platform/PlatDialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::string PreviousLocality;

namespace {

constexpr int kClientWidth = 345;
constexpr int kClientHeight = 80;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QPushButton* makeButton(const char* name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(kButtonWidth, kButtonHeight);
    // No button answers the Enter key.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Enabling comes first, since show() alone would bring back a window that takes no input.
void returnToMainWindow()
{
    if (frmMAIN) {
        frmMAIN->setEnabled(true);
        frmMAIN->show();
    }
}

} // namespace

TfrmLOCALITY_SELECT::TfrmLOCALITY_SELECT(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmLOCALITY_SELECT"));
    setWindowIcon(KeldaIcon());
    // Other windows are held back by TfrmMAIN::OpenLocalityWindow disabling the main window, not
    // by modality.
    setModal(false);

    edLOCALITY = new QLineEdit(this);
    edLOCALITY->setObjectName(QStringLiteral("edLOCALITY"));
    btnSCAN = makeButton("btnSCAN", this);
    btnDIR_SELECT = makeButton("btnDIR_SELECT", this);
    btnDIR_SELECT->setText(QStringLiteral(". . ."));
    btnCANCEL = makeButton("btnCANCEL", this);
    btnOK = makeButton("btnOK", this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(edLOCALITY);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : { btnSCAN, btnDIR_SELECT, btnCANCEL, btnOK })
        buttons->addWidget(button);
    column->addLayout(buttons);

    connect(btnSCAN, &QPushButton::clicked, this, &TfrmLOCALITY_SELECT::btnSCANClick);
    connect(btnDIR_SELECT, &QPushButton::clicked, this, &TfrmLOCALITY_SELECT::btnDIR_SELECTClick);
    connect(btnCANCEL, &QPushButton::clicked, this, &TfrmLOCALITY_SELECT::btnCANCELClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmLOCALITY_SELECT::btnOKClick);

    // Runs now and again at each language change. With a minimum hint of 400 x 70 the window
    // becomes 400 x 80: the larger value counts in each direction.
    const auto applyTexts = [this] {
        ApplyWindowTexts(this, TextForm::Locality);
        // A dialog frame the user cannot resize, but wide enough for any language's button texts.
        setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(minimumSizeHint()));
    };
    applyTexts();
    connect(ScannerTextTable::Instance(), &ScannerTextTable::textsChanged, this, applyTexts);
}

TfrmLOCALITY_SELECT::~TfrmLOCALITY_SELECT() = default;

void TfrmLOCALITY_SELECT::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window. Handling those would overwrite typed text and the saved locality.
    if (!event->spontaneous()) {
        // Centred on the main window each time it opens.
        if (frmMAIN) {
            QRect frame = frameGeometry();
            frame.moveCenter(frmMAIN->frameGeometry().center());
            move(frame.topLeft());
        }
        FormShow();
    }
}

void TfrmLOCALITY_SELECT::closeEvent(QCloseEvent* event)
{
    // hide() sends no close event, so Ok does not come through here and its new locality is not
    // undone.
    event->accept();
    FormClose();
}

void TfrmLOCALITY_SELECT::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Esc is bound to a button; QDialog would otherwise reject on Esc
    // and press a default button on Enter.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        // Goes past QDialog's own handler on purpose; the other keys get plain widget treatment.
        QWidget::keyPressEvent(event);
    }
}

void TfrmLOCALITY_SELECT::FormShow()
{
    PreviousLocality = Settings.CurrentLocality;
    showLocality(Settings.CurrentLocality);
}

// Bytes, shown text and field must change together, because EditLocality compares the field with
// the remembered text.
void TfrmLOCALITY_SELECT::showLocality(const std::string& locality)
{
    m_shownBytes = locality;
    m_shownText = DecodeAnsiText(locality);
    edLOCALITY->setText(m_shownText);
}

std::string TfrmLOCALITY_SELECT::EditLocality() const
{
    const QString text = edLOCALITY->text();
    // Decoding may lose bytes, so an unchanged text returns the stored ones. Typing a change and
    // taking it back counts as unchanged.
    return text == m_shownText ? m_shownBytes : EncodeFileName(text);
}

void TfrmLOCALITY_SELECT::btnDIR_SELECTClick()
{
    QString folder;
    // Cancelling the folder dialog leaves the field alone. A chosen folder is treated like typed
    // text, so m_shownBytes and m_shownText stay as they are.
    if (PlatBrowseForFolder(QString(), &folder))
        edLOCALITY->setText(folder);
}

void TfrmLOCALITY_SELECT::btnOKClick()
{
    Settings.CurrentLocality = EditLocality();
    hide();
    returnToMainWindow();
}

void TfrmLOCALITY_SELECT::btnSCANClick()
{
    // Stores the field and frees the main window before the scan starts. With a scan already
    // running the new locality is kept, but no second scan begins.
    btnOKClick();
    if (!ScanRunning())
        StartScan();
}

void TfrmLOCALITY_SELECT::btnCANCELClick()
{
    Settings.CurrentLocality = PreviousLocality;
    // Unlike the close box, Cancel also throws away the typed text.
    showLocality(PreviousLocality);
    hide();
    returnToMainWindow();
}

void TfrmLOCALITY_SELECT::FormClose()
{
    // The edit keeps what was typed; only the locality goes back.
    Settings.CurrentLocality = PreviousLocality;
    returnToMainWindow();
}
