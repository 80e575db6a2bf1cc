#include "keldaw32/keldaw32startup.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("keldaw32"));

    // Installed first, so a logout also ends the scan the start-up may run before the event loop.
    RouteExitSignalsToEndProgram(&app);

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    int result = 0;
    // An end asked for before the event loop runs cannot reach the loop, so it is checked here.
    if (StartScanner(arguments) && !EndRequested())
        result = QApplication::exec();
    DestroyScannerWindows();
    return result;
}
