#include "keldaw32/keldaw32startup.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("keldaw32"));

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!StartScanner(arguments)) {
        DestroyScannerWindows();
        return 0;
    }
    const int result = QApplication::exec();
    DestroyScannerWindows();
    return result;
}
