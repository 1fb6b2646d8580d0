#include "QtOptions.h"

#include <array>
#include <string_view>

namespace {

// Qt's documented options of QGuiApplication and QApplication, and those the
// X11 platform takes; Qt reads them with one dash or two.
constexpr std::array<std::string_view, 15> kWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "name",          "title",   "visual"};
constexpr std::array<std::string_view, 6> kFlags = {"reverse", "widgetcount", "nograb",
                                                    "dograb",  "sync",        "testability"};

bool among(std::string_view name, const auto& names) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

int qtOptionArguments(int argc, char** argv, int i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') return 0;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (among(arg, kFlags)) return 1;
    if (const auto eq = arg.find('='); eq != std::string_view::npos)
        return among(arg.substr(0, eq), kWithValue) || arg.substr(0, eq) == "qmljsdebugger" ? 1 : 0;
    return among(arg, kWithValue) && i + 1 < argc ? 2 : 0;
}
