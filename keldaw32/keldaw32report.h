#pragma once

// The report list window: the path being judged, the progress bar, one grid row
// per suspicious file for the whole run, the row menu with its actions, and the
// buttons Clear history, Close and Stop.

#include <QDialog>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TfrmREPORT : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmREPORT(QWidget* parent = nullptr);
    ~TfrmREPORT() override;

    /// Busy: Stop enabled, Close and Clear history disabled; idle: the reverse.
    void SetBusy(bool busy);

    /// Sets the current-object label and repaints it (at most once per display frame).
    void ShowCurrentObject(const QString& text);

    /// Grid row of the last double click; the one-row actions work on it.
    int SelectedRow = 0;

    // The grid's header row is its horizontal header; report row N (from 1) is table row N - 1.
    QTableWidget* REPORT = nullptr;
    QFrame* bevCURRENTLY_SCANNED_OBJECT = nullptr;
    QLabel* lblCURRENTLY_SCANNED_OBJECT = nullptr;
    QProgressBar* SCAN_PROGRESS_BAR = nullptr;
    QPushButton* btnCLEAR_HISTORY = nullptr;
    QPushButton* btnCLOSE = nullptr;
    QPushButton* btnSTOP = nullptr;
    QMenu* pmACTION_ON_OBJECT = nullptr;
    QAction* Picture1 = nullptr;
    QAction* Delete = nullptr;
    QAction* Rename = nullptr;
    QAction* Denyaccess1 = nullptr;
    QAction* Deleteall1 = nullptr;
    QAction* Renameall1 = nullptr;
    QAction* Denyaccessall1 = nullptr;
    QAction* Noaction = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void btnSTOPClick();
    void btnCLOSEClick();
    void btnCLEAR_HISTORYClick();
    void FormClose();
    void FormResize();
    void REPORTDblClick();
    void Picture1Click();
    void DeleteClick();
    void RenameClick();
    void Deleteall1Click();
    void Renameall1Click();
    void NoactionClick();
};

/// Hides the report window, enables and shows the main window.
void ReturnToMainWindow();

/// Empties the report rows and zeroes the scan counters; the log lines stay.
void ClearHistory();
