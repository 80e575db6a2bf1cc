#pragma once

// The locality window: one edit field for what the next scan covers ("*", "+",
// a folder or a file) and the buttons Scan, ". . .", Cancel and Ok.

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

/// Copy of the locality taken each time the locality window is shown; Cancel and the close box restore it.
extern std::string PreviousLocality;

class TfrmLOCALITY_SELECT : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLOCALITY_SELECT(QWidget* parent = nullptr);
    ~TfrmLOCALITY_SELECT() override;

    /// The locality the edit field names, as the file system spells it. A text the program put
    /// there and the user left alone keeps its original bytes, even where they are no valid UTF-8.
    std::string EditLocality() const;

    QLineEdit* edLOCALITY = nullptr;
    QPushButton* btnSCAN = nullptr;
    QPushButton* btnDIR_SELECT = nullptr;
    QPushButton* btnCANCEL = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public Q_SLOTS:
    void FormShow();
    void btnDIR_SELECTClick();
    void btnOKClick();
    void btnSCANClick();
    void btnCANCELClick();
    void FormClose();

private:
    void showLocality(const std::string& locality);

    std::string m_shownBytes; // the locality last put into the edit field
    QString m_shownText; // and how it was shown
};
