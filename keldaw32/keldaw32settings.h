#pragma once

// The settings window: four pages (Scan, Actions, Log file, Language) and the
// buttons Load default, Save settings and Set. Every change takes effect at once
// in the run's settings; "Save settings" writes keldaw32.ini. The log file name,
// mode and size limit live only in this window for the run.

#include "keldalib/picturetypes.h"

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class QListWidget;

class TfrmSETTINGS : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSETTINGS(QWidget* parent = nullptr);
    ~TfrmSETTINGS() override;

    /// Sets the controls from the run's settings (start-up); each control's handler writes the same value back.
    void CopySettingsToControls();

    /// The maximum log length in kilobytes, or -1 when the field holds no whole number.
    int MaxLogLengthKb() const;

    QTabWidget* tnPAGES = nullptr;
    QGroupBox* gbFILE_TYPES = nullptr;
    QCheckBox* cbBMP = nullptr;
    QCheckBox* cbGIF = nullptr;
    QCheckBox* cbJPG = nullptr;
    QCheckBox* cbWMF = nullptr;
    /// One box per row of keldalib::PictureTypeTable: the four above, then the types added since
    /// (cbPNG, cbWEBP, ...), which are off unless the settings turn them on.
    std::array<QCheckBox*, keldalib::PictureTypeCount> cbTYPES {};
    /// The second opinion: asked for or not, and whether rows it calls harmless are left out.
    QGroupBox* gbSECOND_OPINION = nullptr;
    QCheckBox* cbSECOND_OPINION = nullptr;
    QCheckBox* cbOPINION_LEAVE_OUT = nullptr;
    QDoubleSpinBox* edOPINION_THRESHOLD = nullptr;
    QGroupBox* gbACTION_ON_SUSPICIOUS_FILE = nullptr;
    QRadioButton* rbFILE_REPORT = nullptr;
    QRadioButton* rbFILE_DELETE = nullptr;
    QRadioButton* rbFILE_RENAME = nullptr;
    QRadioButton* rbFILE_ACCESS_DENY = nullptr;
    QGroupBox* gbOTHER_ACTIONS = nullptr;
    QCheckBox* cbPLAY_SOUND = nullptr;
    QCheckBox* cbWRITE_STATISTICS_TO_LOG_FILE = nullptr;
    QLineEdit* edLOG_FILE_NAME = nullptr;
    QPushButton* btnLOAD_LOG_FILE_NAME = nullptr;
    QGroupBox* gbLOG_MODE = nullptr;
    QRadioButton* rbAPPEND_LOG = nullptr;
    QRadioButton* rbOVERWRITE_LOG = nullptr;
    QGroupBox* gbLOG_SIZE_LIMIT = nullptr;
    QLabel* lblMAX_LOG_LENGTH = nullptr;
    QLineEdit* edMAX_LOG_LENGTH = nullptr;
    QLabel* lblLANGUAGE_FILE = nullptr;
    QComboBox* cbLANGUAGE_FILE_NAME = nullptr;
    QPushButton* btnLOAD_LANGUAGE_FILE = nullptr;
    /// The pictures marked harmless, by the name each had when marked; read whenever the window opens.
    QListWidget* lbHARMLESS = nullptr;
    QPushButton* btnREMOVE_HARMLESS = nullptr;
    QPushButton* btnLOAD_DEFAULT_SETTINGS = nullptr;
    QPushButton* btnSAVE_SETTINGS = nullptr;
    QPushButton* btnSET = nullptr;

    /// The log file name the scan engine writes to; empty: no log.
    QString LogFileName() const;
    /// Whether the log is appended to (else overwritten).
    bool LogAppend() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// Esc leaves the window as "Set" does.
    void reject() override;

public Q_SLOTS:
    void cbBMPClick();
    void cbGIFClick();
    void cbJPGClick();
    void cbWMFClick();
    void rbFILE_REPORTClick();
    void rbFILE_RENAMEClick();
    void rbFILE_DELETEClick();
    void rbFILE_ACCESS_DENYClick();
    void cbPLAY_SOUNDClick();
    void cbSECOND_OPINIONClick();
    void cbOPINION_LEAVE_OUTClick();
    void edOPINION_THRESHOLDChange(double value);
    void cbWRITE_STATISTICS_TO_LOG_FILEClick();
    void btnLOAD_LOG_FILE_NAMEClick();
    void btnLOAD_LANGUAGE_FILEClick();
    void cbLANGUAGE_FILE_NAMEChange(const QString& text);
    void btnLOAD_DEFAULT_SETTINGSClick();
    void btnSAVE_SETTINGSClick();
    void btnSETClick();
    /// Removes the marks of the pictures selected in the harmless list, and keeps the rest.
    void btnREMOVE_HARMLESSClick();
    /// Reads the user's harmless marks into the list.
    void RefreshHarmlessList();

private:
    void buildWindow();
    void enableLogControls(bool enabled);
    void enableOpinionControls(bool enabled);
};

/**
 * Fills the text table from the language file named by the text of
 * cbLANGUAGE_FILE_NAME, unchanged (see LoadLanguageFileNamed).
 */
void LoadLanguageFile();
