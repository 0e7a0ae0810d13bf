/*
 * Checks how setting names are looked up, how text typed for a setting becomes a stored value or a
 * refusal, and how lists of names are joined into a phrase. The settings table is walked directly,
 * while the parsing and joining tests take their rows from the matching _data slot, which QtTest
 * runs first. The parser answers with a variant holding either the value or the refusal sentence,
 * and both are compared in full, so changing a word of a refusal means changing its row here. No
 * row depends on another.
 */
#include "settings/SettingKeys.h"

#include <QSet>
#include <QTest>

using namespace talvessa;

// Lets the enum travel as a test data column. The macro specialises a Qt template, so it has to
// stand outside any namespace.
Q_DECLARE_METATYPE(talvessa::SettingKey)

// The text side of the settings table: what `talvessa config KEY VALUE`
// accepts, and the exact answer to what it refuses.
class SettingKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Looks every name up again and compares addresses, not contents: find and definition must
    // both hand out the one entry in the table, so a lookup that returned a copy would fail.
    void namesAreUniqueAndFound()
    {
        QSet<QString> names;
        for (const SettingDefinition& setting : settingkeys::all()) {
            QVERIFY2(!names.contains(setting.name), qPrintable(setting.name));
            names.insert(setting.name);
            QCOMPARE(settingkeys::find(setting.name), &settingkeys::definition(setting.key));
        }
        // A near miss of a real name must give null, not the closest match.
        QVERIFY(!settingkeys::find(QStringLiteral("mysql_hots")));
    }

    void parse_data()
    {
        // Each row streams its cells in the order of these columns. A row fills either value or
        // refusal, and leaves the other invalid or empty.
        QTest::addColumn<SettingKey>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value"); // invalid: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("text kept as typed")
            << SettingKey::mysqlHost << " db \t" << QVariant(QStringLiteral(" db \t")) << "";
        // QVariant(QString()) is a valid variant holding an empty string, so this row expects
        // acceptance. A plain QVariant() would turn it into an expected refusal.
        QTest::newRow("empty text")
            << SettingKey::ollamaSelectedModel << "" << QVariant(QString()) << "";
        // Blanks around a number are dropped, while the first row shows that free text keeps its
        // own.
        QTest::newRow("port with blanks")
            << SettingKey::ollamaPort << " 8080 " << QVariant(qint64(8080)) << "";
        QTest::newRow("lowest port") << SettingKey::mysqlPort << "1" << QVariant(qint64(1)) << "";
        QTest::newRow("highest port")
            << SettingKey::ollamaPort << "65535" << QVariant(qint64(65535)) << "";
        // Text that reads as a whole number but lies outside 1 to 65535 gets the range sentence.
        // Text that is no number at all gets another one, as the malformed and empty rows show.
        QTest::newRow("negative port")
            << SettingKey::mysqlPort << "-5" << QVariant()
            << "'-5' is not a port number; mysql_port takes a whole number from 1 to 65535.";
        QTest::newRow("port 0")
            << SettingKey::ollamaPort << "0" << QVariant()
            << "'0' is not a port number; ollama_port takes a whole number from 1 to 65535.";
        // 70000 does not fit in 16 bits: narrowed before the range check it would become 70000 -
        // 65536 = 4464 and pass as a port.
        QTest::newRow("port above the range")
            << SettingKey::mysqlPort << "70000" << QVariant()
            << "'70000' is not a port number; mysql_port takes a whole number from 1 to 65535.";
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
            << "'MariaDB' is not a vector dialect; use f32, mariadb, mysql, json or auto.";
        QTest::newRow("ollama host name") << SettingKey::ollamaHost << "gpu-box.lan"
                                          << QVariant(QStringLiteral("gpu-box.lan")) << "";
        QTest::newRow("ollama IPv4 address")
            << SettingKey::ollamaHost << "10.0.0.7" << QVariant(QStringLiteral("10.0.0.7")) << "";
        // The brackets are part of the stored value and are not stripped.
        QTest::newRow("ollama bracketed IPv6 address")
            << SettingKey::ollamaHost << "[fe80::1]" << QVariant(QStringLiteral("[fe80::1]")) << "";
        QTest::newRow("port in the host")
            << SettingKey::ollamaHost << "host:1234/path?" << QVariant()
            << "'host:1234/path?' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        QTest::newRow("path in the host")
            << SettingKey::ollamaHost << "gpu/api" << QVariant()
            << "'gpu/api' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        QTest::newRow("scheme in the host")
            << SettingKey::ollamaHost << "http://gpu" << QVariant()
            << "'http://gpu' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        // Without brackets the colons of an IPv6 address could not be told from the one before a
        // port.
        QTest::newRow("bare IPv6 address")
            << SettingKey::ollamaHost << "::1" << QVariant()
            << "'::1' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        // By its characters alone this could pass for a dotted host name, so it has to be refused
        // as an address whose first part exceeds 255.
        QTest::newRow("IPv4 out of range")
            << SettingKey::ollamaHost << "300.1.1.1" << QVariant()
            << "'300.1.1.1' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        QTest::newRow("blank in the host")
            << SettingKey::ollamaHost << "gpu box" << QVariant()
            << "'gpu box' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        QTest::newRow("bracketed non-address")
            << SettingKey::ollamaHost << "[gpu]" << QVariant()
            << "'[gpu]' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        QTest::newRow("user in the host")
            << SettingKey::ollamaHost << "me@gpu" << QVariant()
            << "'me@gpu' is not a host name, an IPv4 address or an IPv6 address "
               "in brackets such as [::1]; ollama_host takes the host alone "
               "(the port is ollama_port).";
        // The refusal must not repeat the typed text as the other refusals do, or the password
        // would end up on the screen.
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
        // The validity of the expected value picks the branch. The alternative is verified before
        // std::get, because a failed QVERIFY leaves the function, whereas std::get on the wrong
        // alternative would throw.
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
        // The joining word replaces the last comma, so it first appears with two names, and three
        // names have no comma before it.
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
