#include "keldalib/picrecog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace keldalib {

namespace {

// The about box lives in a small plugin beside the library, so programs without a graphical
// toolkit (the console scanner) never load one.
constexpr char AboutPluginName[] = "libkeldalib_about.so";
constexpr char AboutPluginEntry[] = "KeldalibShowAboutBox";
// QCoreApplication::self: present and set when the process runs a Qt application.
constexpr char QtApplicationSymbol[] = "_ZN16QCoreApplication4selfE";
constexpr std::size_t AboutLineWidth = 57;

std::string Padded(const char* line)
{
    std::string text(line);
    if (text.size() < AboutLineWidth)
        text.append(AboutLineWidth - text.size(), ' ');
    return text;
}

bool QtApplicationRunning()
{
    void* symbol = ::dlsym(RTLD_DEFAULT, QtApplicationSymbol);
    return symbol != nullptr && *static_cast<void**>(symbol) != nullptr;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A new toolkit application ends the process when it cannot reach a display, so one is only
// started when the display's socket is there.
bool DisplayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return false; // nobody could see, or close, the box
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (wayland != nullptr && *wayland != '\0') {
        if (wayland[0] == '/' && PathExists(wayland))
            return true;
        if (runtime != nullptr && PathExists(std::string(runtime) + "/" + wayland))
            return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    if (display[0] != ':')
        return true; // a remote display; its socket cannot be checked here
    std::string number(display + 1);
    number = number.substr(0, number.find('.'));
    return PathExists("/tmp/.X11-unix/X" + number);
}

std::string PluginPath()
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&ShowAbout), &info) == 0 || info.dli_fname == nullptr)
        return AboutPluginName;
    std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(AboutPluginName) : path.substr(0, slash + 1) + AboutPluginName;
}

bool ShowWithToolkit(const std::string& text)
{
    if (!QtApplicationRunning() && !DisplayAvailable())
        return false;
    // Kept loaded: the toolkit does not support being unloaded once it has run.
    void* plugin = ::dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (plugin == nullptr)
        return false;
    using ShowFunction = int (*)(const char*);
    auto show = reinterpret_cast<ShowFunction>(::dlsym(plugin, AboutPluginEntry));
    return show != nullptr && show(text.c_str()) != 0;
}

} // namespace

std::string AboutText()
{
    const std::string lines[] = {
        "KeldA Recognition Library, version 1.0.0, 01.01.2006",
        "Kelda development team",
        "",
        Padded("Supported file types:"),
        "",
        "*.BMP - Bitmap ( only 24 bits per pixel, not compressed) ",
        "",
        Padded("*.JPG - JPG Graphics"),
        "",
        Padded("*.GIF"),
        "",
        Padded("*.WMF - Windows Meta File"),
    };
    std::string text = lines[0];
    for (std::size_t i = 1; i < std::size(lines); ++i)
        text += "\r\n" + lines[i];
    text += "\r\n\r\n\r\n";
    return text;
}

int ShowAbout()
{
    const std::string text = AboutText();
    if (!ShowWithToolkit(text)) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    return AboutBoxOk;
}

} // namespace keldalib
