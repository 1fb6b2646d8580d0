/*
 * Prepares a per-user folder tree that mixes links into the installed tree with a private copy of
 * the sample database. prepareUserBase makes the folders first, because the links and the copy go
 * inside them, and stops at the first error. Each step leaves finished work alone, so the whole
 * can run at every start, and allows for a second start working at the same time.
 */
#include "UserBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// stat follows links, so a link to a folder counts as one.
bool isFolder(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<QString> makeFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (isFolder(native)) return std::nullopt;
    // EEXIST on a folder: another start made it meanwhile.
    if (::mkdir(native.constData(), 0700) == 0 || (errno == EEXIST && isFolder(native))) return std::nullopt;
    // EEXIST here means that something other than a folder holds the name, so the message says it
    // is not a directory.
    const int error = errno == EEXIST ? ENOTDIR : errno;
    return QStringLiteral("Cannot make the folder '%1': %2").arg(path, qt_error_string(error));
}

// Renews the link only when it points elsewhere, by a rename, so a second
// start never finds it missing.
std::optional<QString> linkTo(const QString& target, const QString& link) {
    if (QFile::symLinkTarget(link) == target) return std::nullopt;
    // The process id keeps two simultaneous starts from using the same temporary name.
    const QByteArray fresh = QFile::encodeName(link + QStringLiteral(".new-%1").arg(::getpid()));
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) == 0 &&
        ::rename(fresh.constData(), QFile::encodeName(link).constData()) == 0)
        return std::nullopt;
    // Saved at once, since the unlink below can overwrite errno.
    const int error = errno;
    ::unlink(fresh.constData());
    return QStringLiteral("Cannot make the link '%1' to '%2': %3").arg(link, target, qt_error_string(error));
}

// The copy takes its name by a hard link, which fails rather than overwrite
// a database another start made meanwhile.
std::optional<QString> copyOnce(const QString& from, const QString& to) {
    if (QFileInfo::exists(to)) return std::nullopt;
    const auto failed = [&](const QString& reason) {
        return QStringLiteral("Cannot copy the sample contacts '%1' to '%2': %3").arg(from, to, reason);
    };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return failed(source.errorString());
    // Made in the target's own folder because a hard link cannot cross file systems. The temporary
    // name is removed when copy goes out of scope; the linked one stays.
    QTemporaryFile copy(QFileInfo(to).path() + QStringLiteral("/.Database1.mdb.XXXXXX"));
    if (!copy.open()) return failed(copy.errorString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (source.error() != QFileDevice::NoError) return failed(source.errorString());
        if (copy.write(chunk) != chunk.size()) return failed(copy.errorString());
    }
    // Buffered bytes must be in the file before it gets its final name, or another start could
    // open a short database.
    if (!copy.flush()) return failed(copy.errorString());
    if (::link(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(to).constData()) != 0 &&
        errno != EEXIST)
        return failed(qt_error_string(errno));
    return std::nullopt;
}

}  // namespace

std::optional<QString> makePrivateFolders(const QString& folder) {
    // From the top down, so that each folder made gets the mode.
    QString path;
    // For "/srv/u/x" this tries "/srv", "/srv/u" and "/srv/u/x" in turn.
    for (const QString& part : QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (auto error = makeFolder(path)) return error;
    }
    return std::nullopt;
}

std::optional<QString> prepareUserBase(const QString& installed, const QString& base) {
    const QString book = base + QStringLiteral("/Demos/4");
    if (auto error = makePrivateFolders(book))
        return *error +
               QStringLiteral(".\nThe catalogue keeps your contacts in '%1' and cannot start without it").arg(book);
    if (auto error = linkTo(installed + QStringLiteral("/Oskavo"), base + QStringLiteral("/Oskavo"))) return error;
    if (auto error = linkTo(installed + QStringLiteral("/Demos/4/Pendrell"), book + QStringLiteral("/Pendrell")))
        return error;
    return copyOnce(installed + QStringLiteral("/Demos/4/Database1.mdb"), book + QStringLiteral("/Database1.mdb"));
}
