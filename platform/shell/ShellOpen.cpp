/*
 * Sends a target either to the desktop's URL handler or to a detached process, depending on
 * whether it begins with a scheme. A program is checked before it is started, so that the message
 * can name the reason. Failures on either route end in an error box; the caller gets no result.
 */
#include "ShellOpen.h"

#include "Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A scheme of two or more letters, so a drive letter ("C:") is not a URL.
bool looksLikeUrl(const QString& target) {
    // "https:" and "mailto:" match; "C:" does not, as the + asks for at least one more character
    // before the colon.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

QString cannotStart(const QString& path, const QString& reason) {
    // Both values go in with one arg() call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("Cannot start the program '%1'. %2").arg(path, reason);
}

// Why the file cannot be started, or an empty string when it looks startable.
QString obstacle(const QFileInfo& file, const QString& directory) {
    // Existence comes first, since a missing file would also fail the executable test and give a
    // misleading reason.
    if (!file.exists()) return QStringLiteral("The file does not exist.");
    if (file.isDir()) return QStringLiteral("It is a folder, not a program.");
    if (!file.isExecutable()) return QStringLiteral("The file is not executable.");
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return QStringLiteral("The folder '%1' does not exist.").arg(directory);
    return {};
}

void startProgram(const QString& target, const QString& directory) {
    const QFileInfo file(target);
    // A relative target is resolved against this process's current directory, not against the
    // directory argument.
    const QString path = file.absoluteFilePath();
    QString reason = obstacle(file, directory);
    if (reason.isEmpty()) {
        QProcess process;
        process.setProgram(path);
        process.setArguments({});
        process.setWorkingDirectory(directory);
        if (process.startDetached()) return;
        reason = QStringLiteral("The system could not start it.");
    }
    ShowErrorBox(cannotStart(path, reason));
}

}  // namespace

void ShellOpen(QWidget* /*owner*/, const QString& target, const QString& directory) {
    if (looksLikeUrl(target)) {
        if (!QDesktopServices::openUrl(QUrl(target))) ShowErrorBox(QStringLiteral("Cannot open '%1'.").arg(target));
        return;
    }
    startProgram(target, directory);
}

QString executableName(const QString& baseName) {
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}
