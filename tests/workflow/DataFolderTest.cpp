/*
 * Checks which folders are refused as a data folder, and how an accepted choice outlives the
 * object that made it. The folders are written once into a temporary directory before the tests
 * run. Later tests hand the same store to one object after another, or hand over none, which
 * separates what the store remembers from what a single object holds.
 */
#include "workflow/DataFolder.h"

#include "platform/PreferenceStore.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The window's choice between the built-in data and a folder of the user's
// own, kept in the preference store.
class DataFolderTest : public QObject {
    Q_OBJECT

private:
    TestFolder m_dir;

    QString folder(const QString& name) { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // One known file is enough: this folder lacks the other two names listed in the refusal
        // text and is still accepted.
        m_dir.write(QStringLiteral("own/RAGData.json"), "{}\n");
        m_dir.folder(QStringLiteral("empty"));
        m_dir.write(QStringLiteral("wrongNames/quoradata.json"), "{}\n");
        m_dir.write(QStringLiteral("plain.txt"), "x");
    }

    void refusal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        QTest::newRow("one data-set file") << "own"
                                           << "";
        QTest::newRow("empty folder")
            << "empty"
            << "holds none of the data-set files QuoraData.json, CurriculaData.json, RAGData.json.";
        QTest::newRow("names differ in case")
            << "wrongNames"
            << "holds none of the data-set files QuoraData.json, CurriculaData.json, RAGData.json.";
        QTest::newRow("a file") << "plain.txt"
                                << "is not a folder.";
        QTest::newRow("missing") << "missing"
                                 << "is not a folder.";
    }

    void refusal()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const std::optional<QString> refused = DataFolder::refusal(folder(name));
        // Presence is compared first. For "own" the expected text is empty, so both sides are
        // false and the block below is skipped.
        QCOMPARE(refused.has_value(), !refusal.isEmpty());
        if (refused) {
            QVERIFY2(refused->endsWith(refusal), qPrintable(*refused));
            QVERIFY2(refused->contains(QDir::toNativeSeparators(folder(name))),
                     qPrintable(*refused));
        }
    }

    void choiceIsRememberedUntilBuiltInReturns()
    {
        PreferenceStore store(folder(QStringLiteral("prefs.ini")));
        const ResourceBundle builtIn(folder(QStringLiteral("builtIn")));
        {
            // The inner scope destroys this object before the next one is made, so the second can
            // learn of the folder only through the store.
            DataFolder data(&store, builtIn);
            QVERIFY(!data.ownFolder());
            QCOMPARE(data.resources().rootPath(), builtIn.rootPath());
            // A refused folder must leave both the current choice and the store as they were,
            // hence the two checks that follow.
            QVERIFY(data.useOwnFolder(folder(QStringLiteral("empty"))).has_value());
            QVERIFY(!data.ownFolder());
            QVERIFY(!store.contains(DataFolder::preferenceKey));
            QCOMPARE(data.useOwnFolder(folder(QStringLiteral("own"))), std::nullopt);
            QCOMPARE(data.ownFolder(), folder(QStringLiteral("own")));
        }
        DataFolder again(&store, builtIn);
        QCOMPARE(again.ownFolder(), folder(QStringLiteral("own")));
        QVERIFY(again.resources().locate(QStringLiteral("RAGData"), QStringLiteral("json")));
        again.useBuiltIn();
        QVERIFY(!again.ownFolder());
        QCOMPARE(again.resources().rootPath(), builtIn.rootPath());
        // A third object shows that going back to the built-in data also reached the store, not
        // just the object it was called on.
        QVERIFY(!DataFolder(&store, builtIn).ownFolder());
    }

    void withoutAStoreNothingIsKept()
    {
        DataFolder data(nullptr, ResourceBundle(folder(QStringLiteral("builtIn"))));
        QCOMPARE(data.useOwnFolder(folder(QStringLiteral("own"))), std::nullopt);
        QCOMPARE(data.resources().rootPath(), folder(QStringLiteral("own")));
    }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "DataFolderTest.moc"
