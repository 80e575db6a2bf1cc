#pragma once

// The picture view: shows one reported picture at its natural size, drawn from
// the file itself; a click, Esc or the close box hides it.

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>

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

public Q_SLOTS:
    void FormPaint();
    void FormClick();
    void CloseWindow();

private:
    QString m_shownPath;
    QImage m_picture;
};
