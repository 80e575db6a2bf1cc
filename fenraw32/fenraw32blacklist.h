#pragma once

// The blacklist editor of the URL blocker. Created once at start-up, hidden,
// and shown from the main window. It edits a copy of the blacklist in its list
// box; only "Save" puts the edited list into use and into blacklst.txt.

#include <QWidget>

#include <QVariant>

#include <memory>
#include <string>
#include <vector>

class FragmentList;
class QLabel;

namespace Ui {
class TfrmBLACKLIST;
}

/// The list box shows at most this many entries; the rest are kept, not shown.
inline constexpr int BlacklistEditorMaxShown = 10000;

class TfrmBLACKLIST : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmBLACKLIST(QWidget* parent = nullptr);
    ~TfrmBLACKLIST() override;

    /**
     * Appends @p text, unchanged, to the end of the list being edited. A text
     * holding line breaks gives one entry per non-empty line, since an entry
     * cannot span lines in blacklst.txt.
     */
    void AddEntry(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void FormShow();
    void FormResize();
    void FormClose();
    void lblADD_URLClick();
    void lblDELETE_URLClick();
    void lblADD_URLMouseMove();
    void lblDELETE_URLMouseMove();
    void lblADD_URLMouseLeave();
    void lblDELETE_URLMouseLeave();
    void btnSAVEClick();
    void btnCLOSEClick();

private:
    void appendItem(const QString& text, const QVariant& entry);
    void showSystemEntries();

    std::unique_ptr<Ui::TfrmBLACKLIST> ui;
    // The blacklist as it was when the window was last shown. Items read from
    // it hold their place in it rather than a copy of their bytes, and the
    // entries beyond the ones the list box shows, which "Save" writes back
    // after the edited ones, are taken from it too.
    std::shared_ptr<const FragmentList> m_shownList;
    std::size_t m_shownCount = 0;
};
