/*
 * Holds the fixed table of examples and turns its rows into paths on disk. The catalogue window
 * walks the table once to create its buttons and again to order their tab stops, and each launch
 * button keeps a reference to its row. On a click the window derives the base folder from the
 * program's own path, and the row's folder and executable name are appended to that. Nothing here
 * checks that the result exists. The strings are joined as they are, so the slashes at the end of
 * the base and of each folder hold the paths together.
 */
#include "LaunchTable.h"

#include "ShellOpen.h"

namespace {
// Column by column, top to bottom. Positions are the designer's, quirks
// included (column 1 row 6 sits a pixel low; the Source button beside
// "Invoices example" is level with it).
constexpr LaunchEntry Table[] = {
    // caption, icon, folder, executable, left, top, Source left, top, tab, Source tab
    {"PNG splash screen", 0, "Demos/19/", "PngSplash", 8, 68, 207, 69, 0, 55},
    {"Access database", 1, "Demos/1/", "AccessDatabase", 8, 101, 207, 102, 1, 56},
    {"FastReport print preview", 37, "Demos/35/", "ReportPreview", 8, 134, 207, 135, 2, 57},
    {"Database printing", 3, "Demos/3/", "DatabasePrinting", 8, 167, 207, 168, 3, 58},
    {"Download a file", 11, "Demos/10/", "DownloadFile", 8, 200, 207, 201, 4, 59},
    {"Binary files and lists", 42, "Demos/13/", "BinaryFiles", 8, 234, 207, 235, 5, 60},
    {"FastReport parameters", 37, "Demos/36/", "ReportParameters", 8, 266, 207, 267, 6, 61},
    {"Create PDF by code", 7, "Demos/7/", "CreatePdf", 8, 299, 207, 300, 7, 62},
    {"Components - button", 23, "Demos/Components/1/", "ComponentButton", 8, 332, 207, 333, 8, 63},
    {"Components - progress bar", 23, "Demos/Components/2/", "ComponentProgressBar", 8, 365, 207, 366, 9, 64},
    {"Edits examples", 9, "Demos/8/", "Edits", 8, 398, 207, 399, 10, 65},
    {"Database all in one", 4, "Demos/4/", "Pendrell", 8, 431, 207, 432, 11, 66},
    {"Upload file to server", 12, "Demos/11/", "UploadFile", 8, 464, 207, 465, 12, 67},
    {"Remote desktop example", 19, "Demos/20/", "RemoteDesktop", 8, 497, 207, 498, 13, 68},
    {"Indy TCP example - threads", 29, "Demos/27/", "TcpThreads", 290, 68, 489, 69, 14, 69},
    {"Indy TCP example - timer", 29, "Demos/28/", "TcpTimer", 290, 101, 489, 102, 15, 70},
    {"Indy sending files", 29, "Demos/30/", "SendFiles", 290, 134, 489, 135, 16, 71},
    {"Indy UDP example", 29, "Demos/34/", "Udp", 290, 167, 489, 168, 17, 72},
    {"Firemonkey\u2122 - 2D drawing", 20, "Demos/FM/1/", "Drawing2D", 290, 200, 489, 201, 18, 73},
    {"Firemonkey\u2122 - 2D selecting", 20, "Demos/FM/2/", "Selecting2D", 290, 233, 489, 234, 19, 74},
    {"Firemonkey\u2122 - 2D plane in 3D", 20, "Demos/FM/6/", "PlaneIn3D", 290, 266, 489, 267, 20, 75},
    {"Firemonkey\u2122 - database", 20, "Demos/FM/4/", "FormDatabase", 290, 299, 489, 300, 21, 76},
    {"Firemonkey\u2122 - camera rotation", 20, "Demos/FM/5/", "CameraRotation", 290, 332, 489, 333, 22, 77},
    {"Dialogs in Delphi", 21, "Demos/21/", "Dialogs", 290, 365, 489, 366, 23, 78},
    {"Searching for files", 8, "Demos/12/", "FileSearch", 290, 398, 489, 399, 24, 79},
    {"Invoices example", 16, "Demos/15/", "Invoices", 290, 431, 489, 431, 25, 80},
    {"PNG transparent form", 18, "Demos/18/", "TransparentForm", 290, 464, 489, 465, 26, 81},
    {"Threads example", 30, "Demos/29/", "Threads", 290, 497, 489, 498, 27, 82},
    {"OpenGL 2D - line drawing", 22, "Demos/OpenGL/1/", "GlLines", 573, 68, 772, 69, 28, 83},
    {"OpenGL 2D - text", 22, "Demos/OpenGL/2/", "GlText", 573, 101, 772, 102, 29, 84},
    {"OpenGL 2D - rectangle lines", 22, "Demos/OpenGL/4/", "GlRectangles", 573, 134, 772, 135, 30, 85},
    {"OpenGL 2D - triangles", 22, "Demos/OpenGL/5/", "GlTriangles", 573, 167, 772, 168, 31, 86},
    {"OpenGL 2D - angle", 22, "Demos/OpenGL/3/", "GlAngle", 573, 200, 772, 201, 32, 87},
    {"OpenGL 2D - graphs", 22, "Demos/OpenGL/5.5/", "GlGraphs", 573, 233, 772, 234, 33, 88},
    {"OpenGL 3D - objects", 22, "Demos/OpenGL/6/", "GlObjects3D", 573, 266, 772, 267, 34, 89},
    {"Binary reader", 40, "Demos/39/", "BinaryReader", 573, 299, 772, 300, 35, 111},
    {"Delphi DLL example", 31, "Demos/31/", "LibraryDemo", 573, 332, 772, 333, 36, 90},
    {"Online currency converter", 36, "Demos/33/", "CurrencyConverter", 573, 365, 772, 366, 37, 91},
    {"Rave print preview ", 5, "Demos/5/", "PrintPreview", 573, 398, 772, 399, 38, 92},
    {"Status Bar example", 14, "Demos/14/", "StatusBar", 573, 431, 772, 432, 39, 93},
    {"Calculated fields", 15, "Demos/16/", "CalculatedFields", 573, 464, 772, 465, 40, 94},
    {"Rave report parameters", 6, "Demos/6/", "ReportParams", 573, 497, 772, 498, 41, 95},
    {"Arrays, records", 28, "Demos/32/", "ArraysRecords", 856, 68, 1055, 69, 42, 96},
    {"Objects - Encapsulation", 28, "Demos/22/", "Encapsulation", 856, 101, 1055, 102, 43, 97},
    {"Objects - Inheritance", 28, "Demos/23/", "Inheritance", 856, 134, 1055, 135, 44, 98},
    {"Objects - Polymorphism", 28, "Demos/24/", "Polymorphism", 856, 167, 1055, 168, 45, 99},
    {"Objects - Polymorphism 2", 28, "Demos/25/", "Polymorphism2", 856, 200, 1055, 201, 46, 100},
    {"Objects - Properties", 28, "Demos/26/", "Properties", 856, 233, 1055, 234, 47, 101},
    {"Password generator", 17, "Demos/41/", "PasswordGenerator", 856, 266, 1055, 267, 48, 102},
    {"Listview example", 38, "Demos/37/", "ListView", 856, 299, 1055, 300, 49, 103},
    {"Generic TList example", 39, "Demos/38/", "GenericList", 856, 332, 1055, 333, 50, 104},
    {"Database filtering", 2, "Demos/2/", "DatabaseFilter", 856, 365, 1055, 366, 51, 105},
    {"Direct2D intro", 41, "Demos/40/", "Direct2DIntro", 856, 398, 1055, 399, 52, 106},
    {"Direct2D drawing", 41, "Demos/9/", "Direct2DDrawing", 856, 431, 1055, 432, 53, 107},
    {"Drag folder to ZIP", 43, "Demos/17/", "FolderToZip", 856, 464, 1055, 465, 54, 108},
};
}  // namespace

// The table has static storage, so a reference to a row stays good for the whole run; the window's
// click handlers rely on that. Row order sets the numbers in the buttons' object names and the
// positions in the window's button lists. The two tab columns, with About at 109 and Exit at 110,
// must use each number from 0 to 111 once: 55 rows give 2 * 55 + 2 = 112 places. A repeated number
// leaves another place null, and one above 111 makes the window's order.at throw. One more row
// would have to fill 112 and 113.
std::span<const LaunchEntry> launchTable() { return Table; }

// Keeps everything up to and including the last '/': "/opt/set/Oskavo" has it at index 8, so the
// first 9 characters, "/opt/set/", remain. Without a '/' lastIndexOf gives -1, the length becomes
// 0 and the result is empty.
QString baseFolder(const QString& exeName) { return exeName.left(exeName.lastIndexOf(QLatin1Char('/')) + 1); }

// Plain joining: "/opt/set/" and "Demos/19/" give "/opt/set/Demos/19/". A base without its final
// '/' would run into the folder name.
QString launchDirectory(const QString& base, const LaunchEntry& entry) {
    return base + QString::fromUtf8(entry.folder);
}

QString launchFile(const QString& base, const LaunchEntry& entry) {
    // The directory already ends in '/', so the name follows directly; executableName supplies the
    // platform's form of it.
    return launchDirectory(base, entry) + executableName(QString::fromUtf8(entry.exeBase));
}
