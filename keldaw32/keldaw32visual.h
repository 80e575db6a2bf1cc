#pragma once

// The picture view: shows one reported picture at its natural size, drawn from
// the file itself; a click, Esc or the close box hides it.

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>

class TfrmVISUALIZATION : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmVISUALIZATION(QWidget* parent = nullptr);
    ~TfrmVISUALIZATION() override;

    /// Shows the picture file @p path (which the caller found to exist) in this window.
    void ShowPicture(const QString& path);

    /// The file last given to ShowPicture; empty before the first.
    QString ShownPath() const { return m_shownPath; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public Q_SLOTS:
    void FormPaint();
    void FormClick();
    void CloseWindow();

private:
    /// What the file looked like when it was last read; a change means it is read again.
    struct FileStamp
    {
        bool Exists = false;
        std::uintmax_t Size = 0;
        std::filesystem::file_time_type Modified {};
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);

    /// Reads the shown file again when it changed since it was last read.
    /// @return false when it could not be read (reported once per state of the file).
    bool refreshPicture(bool force);
    void reportLoadFailure();
    void fitToPicture();

    QString m_shownPath;
    QImage m_picture;
    FileStamp m_stamp;
    bool m_stampValid = false;
    bool m_lastLoadFailed = false;
};
