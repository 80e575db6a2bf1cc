// Plugin that shows the recognition library's about box with Qt Widgets. libkeldalib.so loads it
// only when a Qt application runs in the process or a display is available.

#include <QApplication>
#include <QMessageBox>
#include <QString>

extern "C" __attribute__((visibility("default"))) int KeldalibShowAboutBox(const char* text)
{
    const QString message = QString::fromLatin1(text);
    const auto show = [&message] {
        QMessageBox box(
            QMessageBox::Information, QStringLiteral("KeldA Recognition Library"), message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    if (QCoreApplication::instance() != nullptr) {
        // Widgets need a QApplication; a console-only Qt application gets the text on stderr.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return 0;
        show();
        return 1;
    }
    static int argc = 1;
    static char name[] = "keldalib";
    static char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    show();
    return 1;
}
