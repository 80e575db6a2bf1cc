#pragma once

// The picture view: shows one reported picture at its natural size, drawn from
// the file itself; a click, Esc or the close box hides it. A picture larger than
// the screen gets a window as large as the screen's free area, with scroll bars,
// and a double-click or the F key fits it into the window and back.

#include "keldaw32/keldaw32picturereader.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QTimer>


class QScrollArea;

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

    /// Whether the shown file is still being read (off the window's thread); the window is sized
    /// and placed for it, and a failure reported, once it arrives.
    bool Reading() const { return m_reader.Reading(); }

    /// Whether the picture is drawn scaled into the window instead of at its natural size.
    bool FittedToWindow() const { return m_fitted; }
    /// Switches between the natural size (scrollable) and the picture fitted into the window.
    void ToggleFitToWindow();
    /// Whether the picture is larger than the window, so that it can be scrolled or fitted.
    bool LargerThanWindow() const;

    /// The scroll area that holds the picture.
    QScrollArea* scrPICTURE = nullptr;
    /// The picture itself, at its natural size or fitted into the scroll area.
    QWidget* imgPICTURE = nullptr;

    /// Draws the picture into @p painter over @p area (the picture widget's rectangle).
    void DrawPicture(QPainter& painter, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    /**
     * Asks for the picture of the report row @p delta places away (Left -1; Right and Space +1).
     * @p keepSelection (Ctrl held) leaves the report's selection as it is; Ctrl+Space without a
     * step (@p delta 0) adds the shown row to the selection or takes it out.
     */
    void stepRequested(int delta, bool keepSelection);

public Q_SLOTS:
    void FormPaint();
    void FormClick();
    void CloseWindow();

private:
    /// Asks for the shown file, read and scaled off this thread; @p newPicture centres the window
    /// on it when it arrives.
    void requestPicture(bool newPicture);
    void pictureRead(const ReadPicture& picture);
    void reportLoadFailure();
    /// Sizes the window for the picture and keeps it wholly on the screen's free area.
    void fitToPicture();
    /// The room the window's frame and title bar take around its inside.
    QSize frameExtra() const;
    /// Moves the window, frame included, into the screen's free area; centred when @p centre.
    void placeOnScreen(bool centre);
    void updatePictureWidget();

    QString m_shownPath;
    /// The picture at its natural size, and a copy already scaled to fit the window.
    QImage m_picture;
    QImage m_fittedPicture;
    PictureFileStamp m_stamp;
    bool m_stampValid = false;
    bool m_centreOnArrival = false;
    bool m_fitted = false;
    /// A click closes the window once it is clear that no double-click follows.
    QTimer m_clickClose;
    PictureReader m_reader;
};
