#include "keldalib/picturedecode.h"
#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QCloseEvent>
#include <QImage>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

size_t errorBoxes()
{
    size_t count = 0;
    for (const PlatFakeDialog& dialog : PlatFakeDialogsShown())
        count += dialog.What == PlatFakeDialog::Message && dialog.MessageKind == PlatMessageError ? 1 : 0;
    return count;
}

/// Repaints the picture view as the window system would, and runs what the repaint queued.
void repaintView()
{
    // The window system draws a window once it has shown it.
    QVERIFY(QTest::qWaitForWindowExposed(frmVISUALIZATION));
    frmVISUALIZATION->imgPICTURE->repaint();
    QCoreApplication::processEvents();
    // A file that changed is read again off the window's thread; the window follows once it arrives.
    QTRY_VERIFY(!frmVISUALIZATION->Reading());
}

/// The colour of the window's pixel @p at (in its own coordinates) in @p shot, at any scale factor.
QColor colourIn(const QImage& shot, QPoint at)
{
    return shot.pixelColor((QPointF(at) * shot.devicePixelRatio()).toPoint());
}

QColor shownColour(QPoint at)
{
    return colourIn(frmVISUALIZATION->grab().toImage(), at);
}

QSize decodedSize(const QString& path, picture_decode::PictureFormat format)
{
    picture_decode::DecodedPicture picture;
    if (picture_decode::DecodePictureFile(QFile::encodeName(path).constData(), format, picture)
        != picture_decode::DecodeStatus::Ok)
        return {};
    return QSize(static_cast<int>(picture.width), static_cast<int>(picture.height));
}

} // namespace

class TestVisualization : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    /// Shows @p file as the report window does: the window first, then the picture.
    void show(const QString& file)
    {
        frmVISUALIZATION->show();
        frmVISUALIZATION->ShowPicture(file);
        QCoreApplication::processEvents();
        QTRY_VERIFY(!frmVISUALIZATION->Reading());
    }

private Q_SLOTS:
    void init()
    {
        CreateTestWindows();
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { DestroyTestWindows(); }

    void createdHidden()
    {
        QCOMPARE(frmVISUALIZATION->parentWidget(), frmMAIN);
        QVERIFY(frmVISUALIZATION->isWindow());
        QVERIFY(!frmVISUALIZATION->isVisible());
        QVERIFY(!frmVISUALIZATION->windowIcon().isNull());
        QCOMPARE(frmVISUALIZATION->windowTitle(), QStringLiteral("KELDA"));
        QCOMPARE(frmVISUALIZATION->size(), QSize(115, 103));
        QCOMPARE(frmVISUALIZATION->toolTip(), QStringLiteral("Click on image or press [ESC] for close."));
        // Before any picture, a repaint only sets the caption.
        frmVISUALIZATION->show();
        repaintView();
        QCOMPARE(frmVISUALIZATION->windowTitle(), QStringLiteral("KELDA - "));
        QCOMPARE(errorBoxes(), size_t { 0 });
    }

    void pictureAtItsNaturalSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("JPEG, upper case") << "photo.JPG" << QSize(160, 90);
        QTest::newRow(".jpeg") << "photo.jpeg" << QSize(64, 48);
        QTest::newRow("bitmap") << "photo.bmp" << QSize(120, 80);
        QTest::newRow("GIF") << "view_frame.gif" << QSize();
        QTest::newRow("metafile") << "view_halfskin.wmf" << QSize();
        // The newer formats, through the library's decoders.
        for (const char* name : { "portrait.png", "portrait-lossy.webp", "portrait.heic", "portrait.avif", "portrait.tif" })
            QTest::newRow(name) << name << QSize(128, 128);
    }

    void pictureAtItsNaturalSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QString file = path(name);
        const QColor skin(200, 150, 100);
        if (name.startsWith(QLatin1String("portrait"))) {
            file = QStringLiteral(KELDA_SAMPLES_DIR "/../keldalib/tests/data/portrait/") + name;
        } else if (name.endsWith(QLatin1String(".bmp"))) {
            QVERIFY(WriteSkinBitmap(file, size.width() * size.height(), size.width(), size.height()));
        } else if (size.isValid()) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(skin);
            QVERIFY(picture.save(file, "JPEG", 100));
        } else {
            file = QStringLiteral(TEST_DATA_DIR "/") + name;
            size = decodedSize(file,
                name.endsWith(QLatin1String(".gif")) ? picture_decode::PictureFormat::Gif
                                                     : picture_decode::PictureFormat::Metafile);
            QVERIFY(size.isValid());
        }

        show(file);

        QCOMPARE(frmVISUALIZATION->windowTitle(), QStringLiteral("KELDA - ") + file);
        QCOMPARE(frmVISUALIZATION->ShownPath(), file);
        // The whole picture is in sight: the window's inside has the picture's size.
        QCOMPARE(frmVISUALIZATION->size(), size);
        QCOMPARE(errorBoxes(), size_t { 0 });
        if (name.startsWith(QLatin1String("photo"))) {
            const QColor shown = shownColour(QPoint(size.width() / 2, size.height() / 2));
            QVERIFY2(qAbs(shown.red() - skin.red()) < 4 && qAbs(shown.green() - skin.green()) < 4
                    && qAbs(shown.blue() - skin.blue()) < 4,
                qPrintable(shown.name()));
        }
    }

    void otherTypesShowNothing()
    {
        const QString file = path(QStringLiteral("photo.xpm"));
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(file, "PNG"));
        show(file);
        QCOMPARE(frmVISUALIZATION->windowTitle(), QStringLiteral("KELDA - ") + file);
        QCOMPARE(frmVISUALIZATION->size(), QSize(115, 103));
        QCOMPARE(errorBoxes(), size_t { 0 });
    }

    void everyRepaintShowsTheFileAsItIsNow()
    {
        const QString file = path(QStringLiteral("changing.bmp"));
        QVERIFY(WriteSkinBitmap(file, 100 * 100));
        show(file);
        QCOMPARE(shownColour(QPoint(50, 50)), QColor(200, 150, 100));

        QVERIFY(WriteSkinBitmap(file, 0, 150, 120));
        repaintView();
        QCOMPARE(frmVISUALIZATION->size(), QSize(150, 120));
        QCOMPARE(shownColour(QPoint(50, 50)), QColor(100, 150, 200));
        QCOMPARE(errorBoxes(), size_t { 0 });
    }

    void aLoadFailureIsReportedOnce_data()
    {
        QTest::addColumn<bool>("damagedAtOnce");
        QTest::newRow("damaged file") << true;
        QTest::newRow("file deleted after it was shown") << false;
    }

    void aLoadFailureIsReportedOnce()
    {
        QFETCH(bool, damagedAtOnce);
        const QString file = path(QStringLiteral("picture.jpg"));
        if (damagedAtOnce) {
            QVERIFY(WriteTextFile(file, "not a picture at all"));
        } else {
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            QVERIFY(picture.save(file, "JPEG"));
        }
        show(file);
        if (!damagedAtOnce) {
            QCOMPARE(errorBoxes(), size_t { 0 });
            QVERIFY(QFile::remove(file));
        }
        for (int round = 0; round < 3; ++round)
            repaintView();

        QCOMPARE(errorBoxes(), size_t { 1 });
        const PlatFakeDialog& box = PlatFakeDialogsShown().back();
        QCOMPARE(box.Caption, QStringLiteral("Kelda"));
        QCOMPARE(box.Text, file + QStringLiteral(" file could not be read"));
        QCOMPARE(frmVISUALIZATION->windowTitle(), QStringLiteral("KELDA - ") + file);
    }

    // A photo larger than the screen's free area gets a window that lies wholly on it, title bar
    // included, shows the picture at its natural size with scroll bars, and fits it into the
    // window by the F key or a double-click. (Run at scale factors 1 and 2.)
    void staysOnTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("150x150") << QSize(150, 150);
        QTest::newRow("4000x3000, 12 Mpx") << QSize(4000, 3000);
        QTest::newRow("5120x2880") << QSize(5120, 2880);
    }

    void staysOnTheScreen()
    {
        QFETCH(QSize, size);
        const QString file = path(QStringLiteral("photo-%1x%2.jpg").arg(size.width()).arg(size.height()));
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 150, 100));
        // The far corner is blue, so scrolling can be seen to reach it.
        const QRect corner(size.width() - 100, size.height() - 100, 100, 100);
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x)
                picture.setPixelColor(x, y, QColor(0, 0, 255));
        }
        QVERIFY(picture.save(file, "JPEG", 90));
        show(file);
        QTest::qWait(20);

        TfrmVISUALIZATION* view = frmVISUALIZATION;
        const QRect free = view->screen()->availableGeometry();
        QVERIFY2(free.contains(view->frameGeometry()),
            qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                           .arg(view->frameGeometry().x())
                           .arg(view->frameGeometry().y())
                           .arg(view->frameGeometry().width())
                           .arg(view->frameGeometry().height())
                           .arg(free.width())
                           .arg(free.height())));
        const bool fits = size.width() + 64 <= free.width() && size.height() + 64 <= free.height();
        QCOMPARE(view->LargerThanWindow(), !fits);
        QCOMPARE(view->imgPICTURE->size(), size);
        QScrollBar* across = view->scrPICTURE->horizontalScrollBar();
        QScrollBar* down = view->scrPICTURE->verticalScrollBar();
        if (fits) {
            // Natural size, as before: the window's inside is the picture.
            QCOMPARE(view->size(), size);
            QVERIFY(!across->isVisible() && !down->isVisible());
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
            QVERIFY(!view->isVisible());
            return;
        }
        // As large as the free area allows, at the picture's natural size, scrollable.
        QVERIFY(view->width() >= free.width() - 64);
        QVERIFY(view->height() >= free.height() - 64);
        QVERIFY(across->isVisible() && down->isVisible());
        // The keys go where the keyboard does: Right steps to the next picture, it does not scroll.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        QSignalSpy steps(view, &TfrmVISUALIZATION::stepRequested);
        QWidget* keyboard = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        QTest::keyClick(keyboard, Qt::Key_Right);
        QCOMPARE(steps.count(), 1);
        QCOMPARE(across->value(), 0);
        across->setValue(across->maximum());
        down->setValue(down->maximum());
        const QWidget* viewport = view->scrPICTURE->viewport();
        const QPoint farCorner = viewport->mapTo(view, QPoint(viewport->width() - 10, viewport->height() - 10));
        const QColor far = shownColour(farCorner);
        QVERIFY2(far.blue() > 240 && far.red() < 16 && far.green() < 16, qPrintable(far.name()));

        // F fits the whole picture into the window, which keeps its size and place.
        const QRect before = view->frameGeometry();
        QTest::keyClick(view, Qt::Key_F);
        QVERIFY(view->FittedToWindow());
        QVERIFY(!across->isVisible() && !down->isVisible());
        QCOMPARE(view->imgPICTURE->size(), viewport->size());
        QCOMPARE(view->frameGeometry(), before);
        const QImage fitted = view->grab().toImage();
        // Scaled into the window with its proportions, the blue corner is in sight.
        QSize shown = size;
        shown.scale(viewport->size(), Qt::KeepAspectRatio);
        const QPoint origin((viewport->width() - shown.width()) / 2, (viewport->height() - shown.height()) / 2);
        const QPoint lastPixel = viewport->mapTo(view, origin + QPoint(shown.width() - 3, shown.height() - 3));
        QVERIFY(colourIn(fitted, lastPixel).blue() > 200);

        // A double-click goes back to the natural size, and does not close the window.
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QVERIFY(!view->FittedToWindow());
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(view->isVisible());
        QCOMPARE(view->imgPICTURE->size(), size);
        // A single click still closes it, once no second click came.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QTRY_VERIFY(!view->isVisible());
        // So does Esc, fitted or not.
        show(file);
        QTest::keyClick(view, Qt::Key_F);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!view->isVisible());
    }

    void goesAway_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("click") << "click" << true;
        QTest::newRow("Esc") << "esc" << true;
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("Enter") << "enter" << false;
    }

    void goesAway()
    {
        QFETCH(QString, how);
        QFETCH(bool, hidden);
        const QString file = path(QStringLiteral("shown.bmp"));
        QVERIFY(WriteSkinBitmap(file, 10));
        show(file);
        QVERIFY(frmVISUALIZATION->isVisible());

        if (how == QLatin1String("click"))
            QTest::mouseClick(frmVISUALIZATION, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        else if (how == QLatin1String("esc"))
            QTest::keyClick(frmVISUALIZATION, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(frmVISUALIZATION, Qt::Key_Return);
        else
            QVERIFY(frmVISUALIZATION->close());

        QCOMPARE(frmVISUALIZATION->isVisible(), !hidden);
        // The same window shows the next picture.
        show(file);
        QVERIFY(frmVISUALIZATION->isVisible());
        QCOMPARE(frmVISUALIZATION->size(), QSize(100, 100));
    }
};

QTEST_MAIN(TestVisualization)
#include "test_keldaw32visual.moc"
