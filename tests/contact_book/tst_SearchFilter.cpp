// The search box's filter text, built from what the user typed.
#include <QTest>

#include "SearchFilter.h"

namespace {
// The four conditions around one already-escaped needle.
QString fourConditions(const QString& escaped) {
    QString text = QStringLiteral(
        "(firstname LIKE '%@') OR (lastname LIKE '%@') OR (address LIKE '%@') OR "
        "(phone LIKE '%@')");
    return text.replace(QStringLiteral("@"), escaped + QLatin1Char('%'));
}
}  // namespace

class SearchFilterTest : public QObject {
    Q_OBJECT
private slots:
    void filterText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("worked example")
            << "ab"
            << "(firstname LIKE '%ab%') OR (lastname LIKE '%ab%') OR (address LIKE '%ab%') OR (phone LIKE '%ab%')";
        QTest::newRow("blanks are kept") << "  " << fourConditions("  ");
        QTest::newRow("one quote") << "O'Neil" << fourConditions("O''Neil");
        QTest::newRow("only a quote") << "'" << fourConditions("''");
        QTest::newRow("several quotes") << "'a''b'" << fourConditions("''a''''b''");
        QTest::newRow("injection stays inside the pattern") << "x') OR ('1'='1" << fourConditions("x'') OR (''1''=''1");
        QTest::newRow("percent first") << "%ab" << fourConditions("%ab");
        QTest::newRow("percent inside") << "a%b" << fourConditions("a%b");
        QTest::newRow("percent last") << "ab%" << fourConditions("ab%");
        QTest::newRow("star first") << "*ab" << fourConditions("*ab");
        QTest::newRow("star inside") << "a*b" << fourConditions("a*b");
        QTest::newRow("star last") << "ab*" << fourConditions("ab*");
        QTest::newRow("other pattern characters") << "_?#[]" << fourConditions("_?#[]");
        QTest::newRow("non-ASCII") << "Müller Łukasz" << fourConditions("Müller Łukasz");
        const QString longText = QString(5000, QLatin1Char('x')) + "'" + QString(5000, QChar(0x00E9));
        QTest::newRow("very long") << longText << fourConditions(QString(longText).replace("'", "''"));
    }

    void filterText() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(searchFilterText(typed), expected);
    }

    void firstConditionOfQuotedName() {
        QVERIFY(searchFilterText("O'Neil").startsWith("(firstname LIKE '%O''Neil%') OR "));
    }
};

QTEST_GUILESS_MAIN(SearchFilterTest)
#include "tst_SearchFilter.moc"
