// The user's base folder as the launcher's start makes it, in scratch homes:
// modes of the folders made and kept, the links and the one-time copy, and
// the words for a folder that cannot be made.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <sys/stat.h>

#include "UserBase.h"

namespace {

// Gives 0 when stat fails, so a missing path fails the comparisons below like a wrong mode would.
// The mask drops the file type and keeps the permission and special bits: 040700 becomes 0700.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Replaces whatever the file held. A failed check here marks the test failed but returns only from
// this helper, so the caller runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An installed tree: the two programs and the sample database.
struct Installed {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    // The three 'x' megabytes and the non-ASCII bytes show up a copy that is cut short or
    // converted as text. Initialised before the constructor body, which writes it to disk.
    QByteArray sample = QByteArray("sample contacts \xF0\x9D\x84\x9E ") + QByteArray(3 << 20, 'x');
    Installed() {
        QDir(dir.path()).mkpath(QStringLiteral("Demos/4"));
        writeFile(path() + QStringLiteral("/Oskavo"), "catalogue");
        writeFile(path() + QStringLiteral("/Demos/4/Pendrell"), "contact book");
        writeFile(path() + QStringLiteral("/Demos/4/Database1.mdb"), sample);
    }
};

}  // namespace

class UserBaseTest : public QObject {
    Q_OBJECT
private slots:
    void madeFoldersAreTheUsersAlone_data() {
        // Parents come before children, because the test makes each folder with mkdir, which adds
        // a single level.
        QTest::addColumn<QStringList>("existing");  // folders below home, mode 0755
        QTest::newRow("a home with nothing") << QStringList{};
        QTest::newRow("the data folder exists") << QStringList{".local", ".local/share"};
        QTest::newRow("the base folder exists") << QStringList{".local", ".local/share", ".local/share/tuvrenna"};
    }

    void madeFoldersAreTheUsersAlone() {
        QFETCH(QStringList, existing);
        ::umask(022);
        Installed installed;
        QTemporaryDir home;
        // Mode 0751 differs from both 0755 and 0700, so any change made to the home folder itself
        // would show.
        QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ExeOther));
        for (const QString& folder : existing) {
            QVERIFY(QDir(home.path()).mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(home.path() + u'/' + folder).constData(), 0755) == 0);
        }
        const QString base = home.path() + QStringLiteral("/.local/share/tuvrenna");
        const auto error = prepareUserBase(installed.path(), base);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));

        QCOMPARE(modeOf(home.path()), mode_t(0751));
        // Folders that stood before keep 0755 and new ones get 0700. In the second row .local and
        // .local/share stay 0755, while tuvrenna, Demos and Demos/4 must be 0700.
        for (const QString& folder :
             {QStringLiteral(".local"), QStringLiteral(".local/share"), QStringLiteral(".local/share/tuvrenna"),
              QStringLiteral(".local/share/tuvrenna/Demos"), QStringLiteral(".local/share/tuvrenna/Demos/4")})
            QVERIFY2(modeOf(home.path() + u'/' + folder) == (existing.contains(folder) ? 0755 : 0700),
                     qPrintable(folder));

        const QString book = base + QStringLiteral("/Demos/4");
        QCOMPARE(QFile::symLinkTarget(base + QStringLiteral("/Oskavo")), installed.path() + QStringLiteral("/Oskavo"));
        QCOMPARE(QFile::symLinkTarget(book + QStringLiteral("/Pendrell")),
                 installed.path() + QStringLiteral("/Demos/4/Pendrell"));
        QFile copy(book + QStringLiteral("/Database1.mdb"));
        // The link check is needed because reading through a link would give the same bytes.
        QVERIFY(!QFileInfo(copy.fileName()).isSymLink() && copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), installed.sample);
        // The same QFile is opened again below, and open fails on a file that is already open.
        copy.close();
        // Hidden entries are listed too, so a leftover temporary file would fail this. The names
        // come sorted.
        QCOMPARE(QDir(book).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Database1.mdb", "Pendrell"}));

        // The next start keeps the user's contacts.
        writeFile(copy.fileName(), "the user's own contacts");
        QVERIFY(!prepareUserBase(installed.path(), base));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("the user's own contacts"));
    }

    // Root passes every permission, so a file stands where a folder must go.
    void aFolderThatCannotBeMadeIsNamed_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("~/.local is a file") << ".local";
        QTest::newRow("Demos is a file") << ".local/share/tuvrenna/Demos";
    }

    void aFolderThatCannotBeMadeIsNamed() {
        QFETCH(QString, file);
        Installed installed;
        QTemporaryDir home;
        // Makes only the parents of the blocking file. For ".local" the path is ".", the home
        // folder itself; for the second row it is ".local/share/tuvrenna".
        QVERIFY(QDir(home.path()).mkpath(QFileInfo(file).path()));
        writeFile(home.path() + u'/' + file, "in the way");
        const QString base = home.path() + QStringLiteral("/.local/share/tuvrenna");

        const auto error = prepareUserBase(installed.path(), base);
        QVERIFY(error);
        // The first path is the folder that failed, the last is always Demos/4 under the base. One
        // arg call fills all three places, so a percent sign in a path is not taken for a marker.
        QCOMPARE(*error,
                 QStringLiteral("Cannot make the folder '%1': %2.\nThe catalogue keeps your contacts in '%3' "
                                "and cannot start without it")
                     .arg(home.path() + u'/' + file, qt_error_string(ENOTDIR), base + QStringLiteral("/Demos/4")));
        // The failed start must leave the user's file in place, not replace it with a folder.
        QVERIFY(QFileInfo(home.path() + u'/' + file).isFile());
    }
};

QTEST_GUILESS_MAIN(UserBaseTest)
#include "test_user_base.moc"
