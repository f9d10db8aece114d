/*
 * Tests how ArgumentList splits command-line arguments into option and value items, and how its
 * take calls consume them. takeOption and takeNextOption remove a matching option and set the
 * current position. takeValue, takeInt and takeDouble then read the item at that position and
 * remove it when they succeed. After each sequence of calls, describe() renders the remaining
 * items, so a test can compare what was consumed and what is left as one string list.
 */
#include "ArgumentList.h"
#include "ChildProcess.h"

#include <QtTest>

using Media::ArgumentList;

namespace {

// The items as text, each option marked with a leading "o:" and each value
// with "v:", so that a table row states kinds and texts at once.
QStringList describe(const ArgumentList &list)
{
    QStringList out;
    // items() and isOption() are read with the same index, so they cover the same items in
    // parallel: for example {"-c", "a.cfg"} becomes {"o:c", "v:a.cfg"}.
    for (int i = 0; i < list.items().size(); ++i)
        out << (list.isOption(i) ? QStringLiteral("o:") : QStringLiteral("v:"))
                        + list.items().at(i);
    return out;
}

} // namespace

class TestArgumentList : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void decodesArgvAsUtf8();
    void takeOptionAndValue_data();
    void takeOptionAndValue();
    void valuesAreTakenInOrderAtCurrent();
    void takeNumber_data();
    void takeNumber();
    void takeNumberWithoutValueLeavesItUntouched();
    void failedTakeOptionKeepsCurrent();
    void takeNextOptionLooksFromCurrentOn();
};

void TestArgumentList::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("items");
    // The lambda takes each list by value, so a table row can pass braced lists of string literals
    // that become QStringLists.
    const auto row = [](const char *name, QStringList arguments, QStringList items) {
        QTest::newRow(name) << arguments << items;
    };
    row("long with equals", { "--config=a.cfg" }, { "o:config", "v:a.cfg" });
    row("long then argument", { "--config", "a.cfg" }, { "o:config", "v:a.cfg" });
    row("short then argument", { "-c", "a.cfg" }, { "o:c", "v:a.cfg" });
    // With no "=" after a single dash, every following character is an option of its own, the dot
    // included.
    row("short options share a dash", { "-ca.cfg" }, { "o:c", "o:a", "o:.", "o:c", "o:f", "o:g" });
    // "=" ends the short options after "sv", and what follows it is split at commas into values.
    row("short options with values", { "-sv=1,2" }, { "o:s", "o:v", "v:1", "v:2" });
    row("values after equals split at commas", { "--config=a,b" }, { "o:config", "v:a", "v:b" });
    row("argument of its own is not split", { "--config", "a,b" }, { "o:config", "v:a,b" });
    row("empty value after equals", { "--name=" }, { "o:name", "v:" });
    row("empty value between commas", { "--name=a,,b" }, { "o:name", "v:a", "v:", "v:b" });
    row("trailing comma", { "--name=a," }, { "o:name", "v:a", "v:" });
    row("later equals signs belong to the value", { "--a=b=c" }, { "o:a", "v:b=c" });
    row("empty long name", { "--=x" }, { "o:", "v:x" });
    // Nothing between the dash and "=" gives no option item, only the value; "--=x" above gives an
    // empty-named option instead.
    row("short form without a name", { "-=x" }, { "v:x" });
    row("lone dash is a value", { "-" }, { "v:-" });
    row("empty argument is a value", { "" }, { "v:" });
    row("plain argument", { "a.cfg" }, { "v:a.cfg" });
    // A single dash before digits still makes an option, so a negative number must follow "=" to
    // be read as a value, as in the next row.
    row("negative number is an option", { "-5" }, { "o:5" });
    row("negative number after equals", { "--embed=-5" }, { "o:embed", "v:-5" });
    // Everything after the first "--", a later "--" included, is a value.
    row("lone double dash ends the options", { "-s", "--", "-x", "--y=1", "--" },
        { "o:s", "v:-x", "v:--y=1", "v:--" });
}

void TestArgumentList::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, items);
    QCOMPARE(describe(ArgumentList(arguments)), items);
}

void TestArgumentList::decodesArgvAsUtf8()
{
    QByteArray title = QStringLiteral("--wintitle=Grüße").toUtf8();
    QByteArray plain("x");
    // A null entry in argv still counts toward the three arguments; it becomes a value item
    // holding a null QString, which is item 2 after "wintitle" and "Grüße".
    char *argv[] = { title.data(), nullptr, plain.data() };
    const ArgumentList list(3, argv);
    QCOMPARE(describe(list), QStringList({ "o:wintitle", QStringLiteral("v:Grüße"), "v:", "v:x" }));
    QVERIFY(list.items().at(2).isNull());
}

void TestArgumentList::takeOptionAndValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value"); // null: takeValue fails
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("long with equals") << QStringList{ "-s", "--config=a.cfg", "x" } << "config"
                                      << false << true << "a.cfg" << QStringList{ "o:s", "v:x" };
    QTest::newRow("long then argument") << QStringList{ "--config", "a.cfg" } << "config" << false
                                        << true << "a.cfg" << QStringList{};
    QTest::newRow("short") << QStringList{ "-c", "a.cfg" } << "c" << true << true << "a.cfg"
                           << QStringList{};
    QTest::newRow("case-insensitive long") << QStringList{ "--CONFIG=a.cfg" } << "config" << false
                                           << true << "a.cfg" << QStringList{};
    QTest::newRow("case-sensitive short") << QStringList{ "-C", "a.cfg" } << "c" << true << false
                                          << QString() << QStringList{ "o:C", "v:a.cfg" };
    QTest::newRow("value is not an option") << QStringList{ "config" } << "config" << false << false
                                            << QString() << QStringList{ "v:config" };
    // takeOption takes the first "-c" and its value "1", and leaves the second pair in place.
    QTest::newRow("first of two") << QStringList{ "-c", "1", "-c", "2" } << "c" << true << true
                                  << "1" << QStringList{ "o:c", "v:2" };
    // The option itself is found and removed, but with nothing after it takeValue fails.
    QTest::newRow("option without value at the end")
            << QStringList{ "--config" } << "config" << false << true << QString() << QStringList{};
    // An option right after the one taken is not a value, so takeValue fails and "-s" stays.
    QTest::newRow("option followed by an option")
            << QStringList{ "--config", "-s" } << "config" << false << true << QString()
            << QStringList{ "o:s" };
}

void TestArgumentList::takeOptionAndValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QFETCH(QStringList, remaining);

    ArgumentList list(arguments);
    QCOMPARE(list.takeOption(name, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), found);
    if (found) {
        // The sentinel shows that a failed takeValue leaves its output string unwritten.
        QString taken = QStringLiteral("untouched");
        QCOMPARE(list.takeValue(taken), !value.isNull());
        QCOMPARE(taken, value.isNull() ? QStringLiteral("untouched") : value);
    }
    QCOMPARE(describe(list), remaining);
}

void TestArgumentList::valuesAreTakenInOrderAtCurrent()
{
    ArgumentList list({ "-s", "--config=a,b", "c", "-t" });
    QVERIFY(list.takeOption(QStringLiteral("config")));
    QStringList values;
    QString value;
    // The loop takes "a" and "b" from the "=" list, then the separate argument "c", and stops at
    // the option "-t".
    while (list.takeValue(value))
        values << value;
    QCOMPARE(values, QStringList({ "a", "b", "c" }));
    QCOMPARE(describe(list), QStringList({ "o:s", "o:t" }));
}

void TestArgumentList::takeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("expected");

    QTest::newRow("hexadecimal") << "0x1F" << true << true << 31.0;
    QTest::newRow("hexadecimal capital X") << "0X10" << true << true << 16.0;
    // A leading zero selects octal, which is why "08" below fails.
    QTest::newRow("octal") << "010" << true << true << 8.0;
    QTest::newRow("decimal") << "1234" << true << true << 1234.0;
    QTest::newRow("negative") << "-5" << true << true << -5.0;
    QTest::newRow("negative hexadecimal") << "-0x10" << true << true << -16.0;
    QTest::newRow("trailing letters") << "12abc" << true << false << 0.0;
    QTest::newRow("bad octal digit") << "08" << true << false << 0.0;
    // 2147483648 is one more than the largest 32-bit int, so takeInt refuses it.
    QTest::newRow("too large for int") << "2147483648" << true << false << 0.0;
    QTest::newRow("empty") << "" << true << false << 0.0;
    QTest::newRow("int refuses a fraction") << "1.5" << true << false << 0.0;
    QTest::newRow("double") << "1.5" << false << true << 1.5;
    QTest::newRow("double with exponent") << "-2.5e3" << false << true << -2500.0;
    QTest::newRow("double refuses two points") << "1.5.2" << false << false << 0.0;
    QTest::newRow("double refuses letters") << "abc" << false << false << 0.0;
}

void TestArgumentList::takeNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, isInt);
    QFETCH(bool, ok);
    QFETCH(double, expected);

    // "=" keeps the value whole and lets it start with a dash.
    ArgumentList list({ "--n=" + text, "next" });
    QVERIFY(list.takeOption(QStringLiteral("n")));
    // The starting value of 99 is never expected: a value that is present but fails to convert
    // ends as 0, both for takeInt and for takeDouble.
    double taken = 99;
    if (isInt) {
        int number = 99;
        QCOMPARE(list.takeInt(number), ok);
        // The int is widened to a double so that both kinds of row share one comparison against
        // expected.
        taken = number;
    } else {
        QCOMPARE(list.takeDouble(taken), ok);
    }
    QCOMPARE(taken, expected);
    // A value that converts is removed; one that does not stays at current.
    QString value;
    // If the number was taken, the next item is "next"; if not, the unconverted text is still at
    // the current position.
    QVERIFY(list.takeValue(value));
    QCOMPARE(value, ok ? QStringLiteral("next") : text);
}

void TestArgumentList::takeNumberWithoutValueLeavesItUntouched()
{
    // "-s" is an option, so after "embed" is taken there is no value at the current position.
    ArgumentList list({ "--embed", "-s" });
    QVERIFY(list.takeOption(QStringLiteral("embed")));
    int number = 42;
    double real = 4.5;
    QVERIFY(!list.takeInt(number));
    QVERIFY(!list.takeDouble(real));
    // With no value at all, unlike a bad value, both outputs keep their starting numbers.
    QCOMPARE(number, 42);
    QCOMPARE(real, 4.5);
    QVERIFY(list.takeOption(QStringLiteral("s")));
    // Taking "s", the last item, leaves the current position past the end of the list.
    QVERIFY(!list.takeInt(number)); // past the end
    QCOMPARE(number, 42);
}

void TestArgumentList::failedTakeOptionKeepsCurrent()
{
    ArgumentList list({ "--a", "x", "--b", "y" });
    QVERIFY(list.takeOption(QStringLiteral("b")));
    // The failed lookup must not move the current position away from just after "b".
    QVERIFY(!list.takeOption(QStringLiteral("missing")));
    QString value;
    QVERIFY(list.takeValue(value));
    QCOMPARE(value, QStringLiteral("y"));
}

void TestArgumentList::takeNextOptionLooksFromCurrentOn()
{
    // "-sv" splits into the options s and v; taking "v" sets the current position before "--b=1".
    ArgumentList list({ "--a", "-sv", "--b=1", "2" });
    QVERIFY(list.takeOption(QStringLiteral("v")));
    QString name;
    // takeNextOption returns the name of the option at the current position and removes it, so "1"
    // becomes the value at that position.
    QVERIFY(list.takeNextOption(name));
    QCOMPARE(name, QStringLiteral("b"));
    QString value;
    QVERIFY(list.takeValue(value));
    QCOMPARE(value, QStringLiteral("1"));
    // The options before current are not seen.
    QVERIFY(!list.takeNextOption(name));
    // After a failed takeNextOption the name still holds "b" from the earlier successful call.
    QCOMPARE(name, QStringLiteral("b"));
    QCOMPARE(describe(list), QStringList({ "o:a", "o:s", "v:2" }));
}

ORV_TEST_MAIN(TestArgumentList)
#include "tst_argumentlist.moc"
