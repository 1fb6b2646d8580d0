// The catalogue launches from base folders whose names a shell would
// misread: each example must start as exactly its own file, in its own
// folder, with no arguments.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <set>

#include "LaunchTable.h"
#include "Messages.h"
#include "ShellOpen.h"

namespace {

// Takes over as the message sink for its lifetime and then puts back the one before it, so nested
// sinks must end in the reverse order of their creation. Kind and title are dropped; the tests
// check that no text arrived.
struct CollectingSink final : MessageSink {
    CollectingSink() { previous = setMessageSink(this); }
    ~CollectingSink() override { setMessageSink(previous); }
    void show(MessageKind, const QString&, const QString& text) override { texts << text; }
    QStringList texts;
    MessageSink* previous;
};

// Base folder names that break anything that joins a command line.
const QString kBaseNames[] = {
    QStringLiteral("Tuvrenna \"quoted\" 'single' $HOME; rm -rf x & `id` | cat"),
    QStringLiteral("-leading dash $(echo no) %PATH% !x"),
    QStringLiteral("Ünïcødé 日本語 Ελληνικά back\\slash * ? [a]"),
};

void placeProbe(const QString& file) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(QStringLiteral(LAUNCH_PROBE), file)) << file.toStdString();
    QFile(file).setPermissions(QFile::permissions(QStringLiteral(LAUNCH_PROBE)));
}

// The started program's report: argc, arguments, working directory, executable.
QStringList reportIn(const QString& folder) {
    // The folder must already end in a slash, since the name is simply appended.
    QFile report(folder + QStringLiteral("launch-probe.txt"));
    QDeadlineTimer deadline(20000);
    // Polls every 5 ms for up to 20 seconds, handling Qt events meanwhile. If no report turns up,
    // the open below fails and the empty list trips the caller's size check.
    while (!report.exists() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    if (!report.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(report.readAll()).split(u'\n');
    // A final newline makes split add an empty last part, which would turn four lines into five.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

void expectStartedAsItself(const QString& file, const QString& folder) {
    const QStringList report = reportIn(folder);
    ASSERT_EQ(report.size(), 4) << "no report in " << folder.toStdString();
    // An argc of 1 is the program name alone.
    EXPECT_EQ(report[0], QStringLiteral("1")) << "arguments were passed";
    // Both sides are made canonical, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(QFileInfo(report[1]).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    EXPECT_EQ(report[2], QDir(folder).canonicalPath());
    EXPECT_EQ(report[3], QFileInfo(file).canonicalFilePath());
}

// The working directory plays no part in finding the examples.
struct ElsewhereDir {
    // Initialised before the constructor body runs, so it holds the folder that was current before
    // the switch.
    QString previous = QDir::currentPath();
    explicit ElsewhereDir(const QString& dir) { QDir::setCurrent(dir); }
    ~ElsewhereDir() { QDir::setCurrent(previous); }
};

const LaunchEntry& contactBookEntry() {
    for (const auto& e : launchTable())
        if (QString::fromUtf8(e.caption) == QStringLiteral("Database all in one")) return e;
    throw std::runtime_error("no contact book entry");
}

TEST(CatalogueLaunch, ContactBookStartsFromAwkwardBaseFolders) {
    for (const QString& name : kBaseNames) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // baseFolder gets the path of a program and has to return its folder with a closing slash:
        // Oskavo is dropped and the awkward name comes last.
        const QString base = baseFolder(root.path() + u'/' + name + QStringLiteral("/Oskavo"));
        ASSERT_TRUE(base.endsWith(name + u'/'));
        const LaunchEntry& entry = contactBookEntry();
        const QString file = launchFile(base, entry), folder = launchDirectory(base, entry);
        EXPECT_EQ(file, base + QStringLiteral("Demos/4/") + executableName(QStringLiteral("Pendrell")));
        placeProbe(file);
        CollectingSink sink;
        {
            // The launch happens from root, so a program that merely inherited the working
            // directory would report root instead of its own folder.
            ElsewhereDir away(root.path());
            ShellOpen(nullptr, file, folder);
        }
        expectStartedAsItself(file, folder);
        EXPECT_TRUE(sink.texts.isEmpty()) << sink.texts.join(u'\n').toStdString();
    }
}

TEST(CatalogueLaunch, EveryExampleStartsItsOwnFileInItsOwnFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = baseFolder(root.path() + u'/' + kBaseNames[0] + QStringLiteral("/Oskavo"));
    std::set<QString> files;
    for (const auto& entry : launchTable()) {
        const QString file = launchFile(base, entry);
        // insert gives false for a path already in the set, so two entries that share a file are
        // caught before anything starts.
        EXPECT_TRUE(files.insert(file).second) << "two examples share " << file.toStdString();
        placeProbe(file);
    }
    CollectingSink sink;
    {
        ElsewhereDir away(root.path());
        // All examples are started before the first report is awaited, so none can rely on another
        // having finished.
        for (const auto& entry : launchTable())
            ShellOpen(nullptr, launchFile(base, entry), launchDirectory(base, entry));
    }
    for (const auto& entry : launchTable()) {
        SCOPED_TRACE(entry.caption);
        expectStartedAsItself(launchFile(base, entry), launchDirectory(base, entry));
    }
    EXPECT_TRUE(sink.texts.isEmpty()) << sink.texts.join(u'\n').toStdString();
}

}  // namespace
