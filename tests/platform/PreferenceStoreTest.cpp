/*
 * Checks that strings and integers written by one store are read back unchanged by another store
 * opened on the same path. The file is removed before each test and each data row, so no row sees
 * an earlier value. Absent and non-numeric entries are covered at the end.
 */
#include "platform/PreferenceStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace talvessa;

class PreferenceStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("prefs.ini")); }

private Q_SLOTS:
    // Qt Test calls this before every row too. Removing a file that doesn't exist merely returns
    // false.
    void init() { QFile::remove(path()); }

    void stringsSurviveReopening_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "localhost";
        QTest::newRow("empty") << "";
        // The blanks and the line break at the ends must come back untrimmed.
        QTest::newRow("blanks around") << "  db.example.org \n";
        QTest::newRow("comma and semicolon") << "a,b;c";
        QTest::newRow("quotes and backslash") << "say \"hi\" \\ there";
        QTest::newRow("equals and hash") << "key=value #not a comment";
        QTest::newRow("non-Latin and emoji") << QString::fromUtf8("Zoë 東京 \xF0\x9F\x98\x80");
        QTest::newRow("looks like a number") << "3306";
    }

    void stringsSurviveReopening()
    {
        QFETCH(QString, value);
        // The writing store is a temporary and is destroyed at the end of this statement, before
        // the next line opens the path again.
        PreferenceStore(path()).setString(QStringLiteral("k"), value);
        const std::optional<QString> read = PreferenceStore(path()).string(QStringLiteral("k"));
        // Separates a stored empty string from an absent one, which the comparison alone would not
        // state.
        QVERIFY(read.has_value());
        QCOMPARE(*read, value);
    }

    void integers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-1);
        // Too large for a double to hold exactly, so a detour through floating point would show.
        QTest::newRow("large") << std::numeric_limits<qint64>::max();
    }

    void integers()
    {
        QFETCH(qint64, value);
        PreferenceStore(path()).setInteger(QStringLiteral("n"), value);
        QCOMPARE(PreferenceStore(path()).integer(QStringLiteral("n")), value);
    }

    void absentAndNonNumericValues()
    {
        PreferenceStore store(path());
        QVERIFY(!store.string(QStringLiteral("missing")).has_value());
        // An absent key and a word like "eleven" both read as 0, so a caller who must tell them
        // from a stored zero has to ask another way.
        QCOMPARE(store.integer(QStringLiteral("missing")), 0);
        store.setString(QStringLiteral("word"), QStringLiteral("eleven"));
        QCOMPARE(store.integer(QStringLiteral("word")), 0);
        store.remove(QStringLiteral("word"));
        // Asked through a second store while the first is still open, so the removal must already
        // be visible outside the store that made it.
        QVERIFY(!PreferenceStore(path()).contains(QStringLiteral("word")));
    }
};

QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "PreferenceStoreTest.moc"
