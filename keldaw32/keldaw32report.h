#pragma once

// The report list window: the path being judged, the progress bar, one grid row
// per suspicious file for the whole run, the row menu with its actions, and the
// buttons Clear history, Close and Stop.

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>

#include "keldaw32c/keldaw32csettings.h"

#include <string>
#include <vector>

class QAction;
class QFrame;
class QHelpEvent;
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

    /// Deletes or renames the file of report row @p row, counts a success and writes the outcome
    /// into the row's Action cell; the scan's automatic action and the row menu both use it.
    void ActOnRow(int row, bool deleteFile);

    /**
     * Sets the current-object label and repaints it at once; while entries
     * arrive faster than the display refreshes, at most once per frame unless
     * @p forceRepaint.
     */
    void ShowCurrentObject(const QString& text, bool forceRepaint = false);

    /// Fills report row @p row (from 1) with Object, Path and Status, adding grid rows as needed; Action stays empty.
    void WriteReportRow(int row, const QString& object, const std::string& path, const QString& status);
    /// Sets the Action cell of report row @p row.
    void SetActionCell(int row, const QString& text);
    /// The text of one cell of report row @p row; empty for a row or cell the grid does not hold.
    QString Cell(int row, int column) const;
    /// The file path of report row @p row, as the file system spells it; empty for an empty row.
    std::string RowPath(int row) const;
    /// Cuts the grid to the report's rows, keeping one blank row when there is none.
    void TrimRows();

    /**
     * Shows, under the grid, how many folders and files the last scan could not read,
     * with their paths as the line's tool tip; hides the line when there were none.
     */
    void ShowNotReadable(const std::vector<std::string>& folders, const std::vector<std::string>& files);

    /// Shows, under the progress bar, how many pictures of types that are not enabled the last
    /// scan met, per type, and how to enable them; hides the line when there were none.
    void ShowNotJudged(const PassedOverPictures& passedOver);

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
    QAction* OpenFolder1 = nullptr;
    /// What the last scan could not read; hidden when it read everything.
    QLabel* lblNOT_READABLE = nullptr;
    /// The pictures the last scan passed over for their type; hidden when there were none.
    QLabel* lblNOT_JUDGED = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Esc outside the grid does nothing: the window goes away only through ReturnToMainWindow.
    void reject() override;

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
    void OpenFolder1Click();

private:
    void buildWindow();
    void widenColumnsToHeaders();
    void actOnAllRows(bool deleteFile);
    /// Opens the row menu for report row @p row at @p at (screen coordinates), unless the row holds no report.
    void openRowMenu(int row, QPoint at);
    /// Opens the row menu for the grid's current row, beside its Path cell (for the keyboard).
    void openRowMenuAtCurrentRow();
    bool showCellToolTip(QHelpEvent* event);
    void updateNotReadableText();
    void updateNotJudgedText();

    QElapsedTimer m_lastLabelRepaint;
    QTimer m_labelFlush;
    QPoint m_doubleClickPos;
    bool m_haveDoubleClickPos = false;
    int m_lastWidth = 0; // the window width the Path column last followed
    std::vector<std::string> m_notReadableFolders;
    std::vector<std::string> m_notReadableFiles;
    PassedOverPictures m_notJudged;
};

/// Hides the report window, enables and shows the main window.
void ReturnToMainWindow();

/// Empties the report rows and zeroes the scan counters; the log lines stay.
void ClearHistory();
