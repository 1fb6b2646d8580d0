// Journeys through the contact book's real windows over a real file, checked
// against a model after every step: fixed journeys that once broke, and
// seeded random ones.
//
// A random journey is replayed exactly by its seed and step count:
//   JOURNEY_SEED=7 JOURNEY_STEPS=500 tst_contact_book_Journey randomJourneys
#include <QDir>
#include <QFile>
#include <QtTest>
#include <vector>

#include "ContactBookTesting.h"
#include "JourneyRunner.h"
#include "Unit1.h"

// Lets QtTest carry a list of steps in a data column and fetch it again. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::vector<Step>)

namespace {

using Box = std::optional<QString>;
// Differs from an empty QString, which is a new text and clears the box.
const Box keep = std::nullopt;

// New texts of the four boxes; `keep` leaves a box as it is.
std::array<Box, 4> boxes(Box first, Box last, Box address, Box phone) {
    return {std::move(first), std::move(last), std::move(address), std::move(phone)};
}

// Prints the seed and the steps taken; all of them go to a file when many.
QString replayReport(const QString& title, const QStringList& steps, const QString& failure) {
    // The failing step is already in the list, so the list's size is its number counted from 1.
    QString report = title + QStringLiteral("\nfailed at step %1: %2\n").arg(steps.size()).arg(failure);
    // Up to 60 steps are printed whole. With 1000, shownFrom is 940: steps 941 to 1000 are printed
    // under their own numbers, and the full list goes to the file.
    const qsizetype shownFrom = std::max<qsizetype>(0, steps.size() - 60);
    if (shownFrom > 0) {
        // The process id in the name keeps test processes running side by side from overwriting
        // each other's list.
        QFile file(
            QDir::temp().filePath(QStringLiteral("journey-steps-%1.txt").arg(QCoreApplication::applicationPid())));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(steps.join(QLatin1Char('\n')).toUtf8() + '\n');
        report += QStringLiteral("all steps: %1; the last ones:\n").arg(file.fileName());
    }
    for (qsizetype i = shownFrom; i < steps.size(); ++i)
        report += QStringLiteral("  %1. %2\n").arg(i + 1).arg(steps[i]);
    return report;
}

// Runs the steps in a fresh session; the failure report, or nothing.
QString runJourney(const QString& title, const std::function<std::optional<Step>(const JourneyModel&)>& next) {
    // The awkward rows are added to the file behind the open table's back, so it is closed and
    // opened again to read them. The runner is made after that, when window and file show the same
    // rows.
    ContactBookSession session;
    addAwkwardRows(session.databasePath());
    Form1->ADOTable1.Close();
    Form1->ADOTable1.Open();
    JourneyRunner runner(session);
    QStringList steps;
    // The callback sees the model as the last step left it, so it can choose a step that fits the
    // present state. An empty result ends the journey.
    while (const std::optional<Step> step = next(runner.model())) {
        // Noted before it runs, so that a report ends with the step that failed.
        steps << step->describe();
        if (!runner.run(*step)) return replayReport(title, steps, runner.failure());
    }
    return {};
}

QString runSteps(const QString& title, const std::vector<Step>& steps) {
    std::size_t i = 0;
    // Hands out the fixed steps one by one and ignores the model. The counter is captured by
    // reference and so moves on between calls.
    return runJourney(
        title, [&](const JourneyModel&) { return i < steps.size() ? std::optional<Step>(steps[i++]) : std::nullopt; });
}

// The fallback is used when the variable is unset and also when its value is not a whole number.
int envNumber(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

class JourneyTest : public QObject {
    Q_OBJECT
private slots:
    // Journeys that broke once; each stands for a family of random ones.
    void fixedJourneys_data() {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::newRow("delete the only match of a search")
            << std::vector<Step>{Step::search("Nowak"), Step::remove(), Step::remove(), Step::report(false)};
        QTest::newRow("delete the last of several matches, then the rest") << std::vector<Step>{
            Step::search("ll"), Step::click(1), Step::remove(), Step::remove(), Step::search("", Step::Typing::Paste)};
        // Both the edit and the insert write names that do not match "Mia". Those rows have to
        // stay in reach for the removes that follow, until the next search drops them.
        QTest::newRow("rows written under a search stay until it changes")
            << std::vector<Step>{Step::search("Mia"),
                                 Step::edit(boxes(QString("Nobody"), QString("Else"), keep, keep)),
                                 Step::insert(boxes(QString("not"), QString("matching"), QString(), QString())),
                                 Step::remove(),
                                 Step::click(0),
                                 Step::remove(),
                                 Step::search("Mi"),
                                 Step::search("no match")};
        // Only fields other than the awkward one get new text, so an edit that rewrote the whole
        // row from the boxes would damage the kept one and be noticed.
        QTest::newRow("a long text and bytes that are not UTF-8 survive editing the other fields")
            << std::vector<Step>{Step::search("Address"), Step::edit(boxes(QString("Short"), keep, keep, QString("2"))),
                                 Step::search("Bytes"),   Step::edit(boxes(keep, QString("Bytes!"), keep, keep)),
                                 Step::search("Lines"),   Step::edit(boxes(QString("Three"), keep, keep, keep)),
                                 Step::search("Inside"),  Step::edit(boxes(QString("NUL"), keep, keep, keep))};
        // A QLineEdit holds 32767 characters by default, and each long text here is beyond that.
        // The 40000 "ß" are also 80000 bytes in UTF-8, so a length counted in the wrong unit would
        // show.
        QTest::newRow("texts past the line edit limit go in and out whole") << std::vector<Step>{
            Step::insert(boxes(QString(100000, QChar('x')), QString(40000, QChar(u'ß')), QString("a"), QString())),
            Step::edit(boxes(keep, keep, QString(70000, QChar('y')), keep)), Step::report(false), Step::remove()};
        QTest::newRow("wildcards at the ends are taken, inside refused")
            << std::vector<Step>{Step::search("%off"), Step::search("50%"), Step::search("5%f"), Step::search("*"),
                                 Step::search("", Step::Typing::Paste)};
        std::vector<Step> emptyAll;
        // The search is cleared first so that the removes reach the whole table and not just some
        // matches.
        emptyAll.push_back(Step::search("", Step::Typing::Paste));
        for (int i = 0; i < 14; ++i) emptyAll.push_back(Step::remove());
        for (bool all : {true, false}) emptyAll.push_back(Step::report(all));
        // An edit and a remove with no row to act on, then an insert that has to work from the
        // empty table.
        emptyAll.push_back(Step::edit(boxes(QString("x"), keep, keep, keep)));
        emptyAll.push_back(Step::remove());
        emptyAll.push_back(Step::insert(boxes(QString("Solo"), keep, keep, keep)));
        QTest::newRow("delete every row, then work on the empty table") << emptyAll;
    }

    void fixedJourneys() {
        QFETCH(std::vector<Step>, steps);
        // The row's name becomes the title of the report, so a failure names its journey.
        const QString failure = runSteps(QString::fromUtf8(QTest::currentDataTag()), steps);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Seeds 1..3 by default; JOURNEY_SEED picks one, JOURNEY_STEPS the length.
    void randomJourneys() {
        const int steps = envNumber("JOURNEY_STEPS", 1000);
        std::vector<int> seeds = {1, 2, 3};
        // A given seed replaces the three defaults, so a replay runs that one journey alone.
        if (qEnvironmentVariableIsSet("JOURNEY_SEED")) seeds = {envNumber("JOURNEY_SEED", 1)};
        for (int seed : seeds) {
            // Each seed gets a new generator and each journey a new session, so a failure under
            // seed 3 can be replayed without running seeds 1 and 2 first.
            Rng rng{std::uint64_t(seed)};
            int taken = 0;
            // The title is the command that repeats the journey, and it heads the failure report.
            const QString title =
                QStringLiteral("replay: JOURNEY_SEED=%1 JOURNEY_STEPS=%2 tst_contact_book_Journey randomJourneys")
                    .arg(seed)
                    .arg(steps);
            const QString failure = runJourney(title, [&](const JourneyModel& model) -> std::optional<Step> {
                // Compares the count before raising it: with 3 steps the calls see 0, 1 and 2 and
                // give a step, and the fourth sees 3 and ends the journey.
                if (taken++ == steps) return std::nullopt;
                // A sign of life for long runs; the default of 1000 steps prints nothing.
                if (taken % 10000 == 0) qInfo("seed %d: %d steps", seed, taken);
                return randomStep(rng, model);
            });
            // The first failing seed ends the test, and the seeds after it are not run.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }
};

int main(int argc, char** argv) { return runContactBookTests<JourneyTest>(argc, argv); }

#include "tst_Journey.moc"
