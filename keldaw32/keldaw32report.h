#pragma once

// The report list window: the path being judged, the progress bar, one grid row
// per suspicious file for the whole run, the row menu with its actions, and the
// buttons Clear history, Close and Stop.

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>

#include "keldaw32/keldaw32picturereader.h"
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
class QSplitter;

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
    /// @p percent, the result the Status text names, is what the Status column sorts by.
    void WriteReportRow(
        int row, const QString& object, const std::string& path, const QString& status, int percent = -1);
    /// Sets the Action cell of report row @p row.
    void SetActionCell(int row, const QString& text);
    /// The text of one cell of report row @p row; empty for a row or cell the grid does not hold.
    QString Cell(int row, int column) const;
    /// The file path of report row @p row, as the file system spells it; empty for an empty row.
    std::string RowPath(int row) const;
    /// Cuts the grid to the report's rows, keeping one blank row when there is none; rows a
    /// scan added under a sorted column take their places in that order.
    void TrimRows();

    /// Shows the report rows ordered by @p column (the Path column by folder, then name; the
    /// Status column by the percentage as a number). Only the order on screen changes: report row
    /// N stays grid row N for the actions, the log and the counters. @p column -1 shows list order.
    void SortRows(int column, Qt::SortOrder order);
    /// The report row shown at place @p place (from 1) of the grid, top to bottom.
    int RowAtPlace(int place) const;
    /// The place on screen (from 1) of report row @p row.
    int PlaceOfRow(int row) const;

    /// The report rows selected in the grid that hold a report, in list order.
    std::vector<int> SelectedReportRows() const;
    /**
     * What the row menu's Delete and Rename act on: every selected row when the menu's row is one
     * of several selected, else the menu's row alone.
     */
    std::vector<int> ActionRows() const;

    /**
     * Shows, under the grid, how many folders and files the last scan could not read,
     * with their paths as the line's tool tip; hides the line when there were none.
     */
    void ShowNotReadable(const std::vector<std::string>& folders, const std::vector<std::string>& files);

    /// Shows, under the progress bar, how many pictures of types that are not enabled the last
    /// scan met, per type, and how to enable them; hides the line when there were none.
    void ShowNotJudged(const PassedOverPictures& passedOver);

    /// Shows how many suspicious pictures marked harmless the last scan passed over; hides the
    /// line when there were none.
    void ShowHarmlessPassedOver(size_t count);

    /// Adds the "Second opinion" column, shown before Status, once a scan asks for the second
    /// opinion; it stays while there are rows and goes with ClearHistory.
    void ShowOpinionColumn();
    /// Removes the "Second opinion" column with its cells.
    void HideOpinionColumn();
    /// Whether the grid has the "Second opinion" column.
    bool OpinionColumnShown() const;
    /// Sets report row @p row's second opinion ("Porn 0.93"; "none" when it could not be formed);
    /// the column sorts by @p explicitShare, the probability of Porn + Hentai + Sexy (-1 for none).
    void SetOpinionCell(int row, const QString& text, double explicitShare);
    /// Shows how many suspicious pictures the last scan left out because the second opinion
    /// called them Neutral or Drawing with at least @p threshold; hides the line when none were.
    void ShowOpinionLeftOut(size_t count, double threshold);

    /**
     * Marks the pictures of @p rows harmless for this user, by their content; rows whose file is
     * gone are left out. The Action cells say so only once the marks are kept on disk.
     * @return how many rows were marked.
     */
    int MarkRowsHarmless(const std::vector<int>& rows);

    /// Shows or hides the preview pane beside the grid, and remembers the choice in keldaw32.ini.
    void SetPreviewShown(bool shown);
    /// Whether the preview pane is shown.
    bool PreviewShown() const;
    /// The report row whose picture the preview pane shows (or is reading); 0 for none.
    int PreviewRow() const { return m_previewRow; }
    /// The picture in the preview pane, scaled to fit it; null while it is read or for none.
    QImage PreviewPicture() const;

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
    QAction* Harmless1 = nullptr;
    /// Checked: the preview pane is shown beside the grid.
    QAction* PreviewPane1 = nullptr;
    /// The grid and the preview pane side by side.
    QSplitter* splREPORT = nullptr;
    /// The current row's picture, scaled to fit; read on a worker thread.
    QWidget* imgPREVIEW = nullptr;
    /// How many pictures marked harmless the last scan passed over; hidden when none.
    QLabel* lblHARMLESS = nullptr;
    /// What the last scan could not read; hidden when it read everything.
    QLabel* lblNOT_READABLE = nullptr;
    /// The pictures the last scan passed over for their type; hidden when there were none.
    QLabel* lblNOT_JUDGED = nullptr;
    /// How many pictures the last scan left out on the second opinion's word; hidden when none.
    QLabel* lblOPINION_LEFT_OUT = nullptr;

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
    void Harmless1Click();
    /// Shows the picture of the report row @p delta places from the one viewed, skipping rows
    /// whose file is gone; the grid's current row follows, and its selection unless @p keepSelection.
    void StepPicture(int delta, bool keepSelection);

private:
    void buildWindow();
    void widenColumnsToHeaders();
    /// Narrows the Path column by @p by pixels (widens it when negative), never below its header.
    void narrowPathColumn(int by);
    /// Widens the Action column to hold @p text, and keeps that width at the next resize.
    void fitActionColumn(const QString& text);
    void actOnAllRows(bool deleteFile);
    /// Deletes or renames the files of @p rows, after one question when there is more than one.
    void actOnRows(const std::vector<int>& rows, bool deleteFile);
    /// Whether report row @p row holds a report the row menu may act on.
    bool holdsReport(int row) const;
    /// Asks for the current row's picture in the preview pane; it is read and scaled off this thread.
    void requestPreview();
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
    int m_paneTakes = 0; // what the preview pane took from the Path column
    int m_viewedRow = 0; // the report row whose picture the view shows
    int m_actionWidth = 0; // what the Action column needs for its header and its texts
    std::vector<std::string> m_notReadableFolders;
    std::vector<std::string> m_notReadableFiles;
    PassedOverPictures m_notJudged;
    size_t m_harmlessPassedOver = 0;
    size_t m_opinionLeftOut = 0;
    double m_opinionThreshold = 0;
    int m_previewRow = 0;
    QTimer m_previewResize;
    // Last: destroyed first, so a picture still being read is waited for while the window is whole.
    PictureReader m_previewReader;
};

class QFontMetrics;
/// Breaks @p text into lines no wider than @p width, after a "/" or blank where there is one.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width);

/// Hides the report window, enables and shows the main window.
void ReturnToMainWindow();

/// Empties the report rows and zeroes the scan counters; the log lines stay.
void ClearHistory();
