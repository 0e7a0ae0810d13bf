#include "workflow/SettingKeys.h"

#include <QSet>
#include <QTest>

using namespace talvessa;

Q_DECLARE_METATYPE(talvessa::SettingKey)

// The text side of the settings table: what `talvessa config KEY VALUE`
// accepts, and the exact answer to what it refuses.
class SettingKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAreUniqueAndFound()
    {
        QSet<QString> names;
        for (const SettingDefinition& setting : settingkeys::all()) {
            QVERIFY2(!names.contains(setting.name), qPrintable(setting.name));
            names.insert(setting.name);
            QCOMPARE(settingkeys::find(setting.name), &settingkeys::definition(setting.key));
        }
        QVERIFY(!settingkeys::find(QStringLiteral("mysql_hots")));
    }

    void parse_data()
    {
        QTest::addColumn<SettingKey>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value"); // invalid: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("text kept as typed")
            << SettingKey::mysqlHost << " db \t" << QVariant(QStringLiteral(" db \t")) << "";
        QTest::newRow("empty text")
            << SettingKey::ollamaSelectedModel << "" << QVariant(QString()) << "";
        QTest::newRow("port with blanks")
            << SettingKey::ollamaPort << " 8080 " << QVariant(qint64(8080)) << "";
        QTest::newRow("negative port")
            << SettingKey::mysqlPort << "-5" << QVariant(qint64(-5)) << "";
        QTest::newRow("malformed port")
            << SettingKey::mysqlPort << "33o6" << QVariant()
            << "'33o6' is not a whole number; mysql_port takes a port number such as 3306.";
        QTest::newRow("empty port")
            << SettingKey::ollamaPort << "" << QVariant()
            << "'' is not a whole number; ollama_port takes a port number such as 3306.";
        QTest::newRow("dialect") << SettingKey::mysqlVectorDialect << "mariadb"
                                 << QVariant(QStringLiteral("mariadb")) << "";
        QTest::newRow("dialect is case sensitive")
            << SettingKey::mysqlVectorDialect << "MariaDB" << QVariant()
            << "'MariaDB' is not a vector dialect; use f32, mariadb, mysql or json.";
        QTest::newRow("password never taken as text")
            << SettingKey::mysqlPassword << "hunter2 %1" << QVariant()
            << "The password is read only from standard input: "
               "talvessa config mysql_password --stdin";
    }

    void parse()
    {
        QFETCH(SettingKey, key);
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(QString, refusal);
        const auto parsed = settingkeys::parse(settingkeys::definition(key), text);
        if (value.isValid()) {
            QVERIFY(std::holds_alternative<QVariant>(parsed));
            QCOMPARE(std::get<QVariant>(parsed), value);
        } else {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QCOMPARE(std::get<QString>(parsed), refusal);
        }
    }

    void inWords_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("words");
        QTest::newRow("none") << QStringList{} << "";
        QTest::newRow("one") << QStringList{"a"} << "a";
        QTest::newRow("two") << QStringList{"a", "b"} << "a and b";
        QTest::newRow("three") << QStringList{"a", "b", "c"} << "a, b and c";
    }

    void inWords()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, words);
        QCOMPARE(settingkeys::inWords(names, QStringLiteral("and")), words);
    }
};

QTEST_GUILESS_MAIN(SettingKeysTest)
#include "SettingKeysTest.moc"
