#include "keldalib/picturedecode.h"
#include "keldaw32/tests/keldaw32pictures.h"
#include "keldaw32/tests/keldaw32testsupport.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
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
    frmVISUALIZATION->repaint();
    QCoreApplication::processEvents();
}

QColor shownColour(QPoint at)
{
    return frmVISUALIZATION->grab().toImage().pixelColor(at);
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
        QTest::newRow("larger than the screen") << "huge.jpg" << QSize(2600, 1900);
    }

    void pictureAtItsNaturalSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QString file = path(name);
        const QColor skin(200, 150, 100);
        if (name.endsWith(QLatin1String(".bmp"))) {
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
        const QString file = path(QStringLiteral("photo.png"));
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
