/*
 * Checks the Ollama settings on top of a file-backed preference store: what they read when built,
 * what a setter writes and signals, and what follows from host, port and model. QtTest runs init
 * and cleanup around each test and each data row, so every run starts with an empty store in the
 * same temporary directory. Tests build the settings object from that store as a local, so it goes
 * away before the store does. Slots ending in _data fill the rows that the slot of the same name
 * fetches.
 */
#include "settings/OllamaSettings.h"

#include "platform/PreferenceStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace talvessa;

namespace {

// The keys are spelled out here as literals, so a key renamed in the settings, which would orphan
// values already stored, makes these tests fail.
const QString hostKey = QStringLiteral("ollama_host");
const QString portKey = QStringLiteral("ollama_port");
const QString modelKey = QStringLiteral("ollama_selected_model");

} // namespace

class OllamaSettingsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Held by pointer so a test can close the store midway and open the same file again, as
    // valuesSurviveRecreation does.
    std::unique_ptr<PreferenceStore> m_store;

    QString storePath() const { return m_dir.filePath(QStringLiteral("prefs.ini")); }

private Q_SLOTS:
    void init()
    {
        // A failure in init makes QtTest skip the test it was preparing, so no test runs against a
        // missing directory.
        QVERIFY(m_dir.isValid());
        // Values from the previous test or row would otherwise be read back. Before the first test
        // there is no file, and the false that remove then returns does not matter.
        QFile::remove(storePath());
        m_store = std::make_unique<PreferenceStore>(storePath());
    }

    // Also runs after a failed test, so the old store is closed before init deletes its file.
    void cleanup() { m_store.reset(); }

    void emptyStoreGivesDefaultsAndWritesNothing()
    {
        const OllamaSettings settings(*m_store);
        QCOMPARE(settings.host(), QStringLiteral("localhost"));
        QCOMPARE(settings.port(), 11434);
        QCOMPARE(settings.selectedModel(), QString());
        // Host and port have usable defaults but the model has none, so a fresh installation
        // counts as not configured.
        QVERIFY(!settings.isConfigured());
        QCOMPARE(settings.baseURL(), QUrl(QStringLiteral("http://localhost:11434")));
        // Reading a default must not store it; otherwise it could no longer be told from a value
        // the user chose.
        QVERIFY(!m_store->contains(hostKey));
        QVERIFY(!m_store->contains(portKey));
        QVERIFY(!m_store->contains(modelKey));
    }

    void readsStoredValues_data()
    {
        QTest::addColumn<QString>("storedPort"); // empty: not stored
        QTest::addColumn<qint64>("expectedPort");
        QTest::newRow("8080") << "8080" << qint64(8080);
        // Zero and text that is no number both end at 11434, while -5 comes through unchanged:
        // reading replaces an unusable number but does not check the range.
        QTest::newRow("zero reads as default") << "0" << qint64(11434);
        QTest::newRow("negative kept") << "-5" << qint64(-5);
        QTest::newRow("not a number reads as default") << "many" << qint64(11434);
    }

    void readsStoredValues()
    {
        QFETCH(QString, storedPort);
        QFETCH(qint64, expectedPort);
        // The blanks and capitals show that the host is returned as stored, neither trimmed nor
        // lowercased.
        m_store->setString(hostKey, QStringLiteral(" Ollama.Example "));
        // The port is written as text so that a row can hold something that is not a number.
        m_store->setString(portKey, storedPort);
        m_store->setString(modelKey, QStringLiteral("nomic-embed-text:latest"));

        const OllamaSettings settings(*m_store);
        QCOMPARE(settings.host(), QStringLiteral(" Ollama.Example "));
        QCOMPARE(settings.port(), expectedPort);
        QCOMPARE(settings.selectedModel(), QStringLiteral("nomic-embed-text:latest"));
    }

    void assignmentWritesAndNotifiesOnlyOnChange()
    {
        OllamaSettings settings(*m_store);
        QSignalSpy hostSpy(&settings, &OllamaSettings::hostChanged);
        QSignalSpy portSpy(&settings, &OllamaSettings::portChanged);
        QSignalSpy modelSpy(&settings, &OllamaSettings::selectedModelChanged);

        // All three values differ from what an empty store gives (localhost, 11434, no model), so
        // each setter has a change to report.
        settings.setHost(QStringLiteral("gpu-box"));
        settings.setPort(8080);
        settings.setSelectedModel(QStringLiteral("all-minilm"));
        QCOMPARE(hostSpy.count(), 1);
        QCOMPARE(portSpy.count(), 1);
        QCOMPARE(modelSpy.count(), 1);
        QCOMPARE(m_store->string(hostKey), QStringLiteral("gpu-box"));
        QCOMPARE(m_store->integer(portKey), 8080);
        QCOMPARE(m_store->string(modelKey), QStringLiteral("all-minilm"));

        // Equal values notify nobody but are still written.
        m_store->remove(hostKey);
        m_store->remove(portKey);
        m_store->remove(modelKey);
        // The settings object still holds these values while the store has lost them. The signal
        // counts must stay at 1, and the keys can only be back in the store if the setters wrote
        // them again.
        settings.setHost(QStringLiteral("gpu-box"));
        settings.setPort(8080);
        settings.setSelectedModel(QStringLiteral("all-minilm"));
        QCOMPARE(hostSpy.count(), 1);
        QCOMPARE(portSpy.count(), 1);
        QCOMPARE(modelSpy.count(), 1);
        QCOMPARE(m_store->string(hostKey), QStringLiteral("gpu-box"));
        QCOMPARE(m_store->integer(portKey), 8080);
        QCOMPARE(m_store->string(modelKey), QStringLiteral("all-minilm"));
    }

    void valuesSurviveRecreation()
    {
        {
            // The inner block ends this object before the store it was built on is destroyed.
            OllamaSettings settings(*m_store);
            settings.setHost(QStringLiteral("10.0.0.7"));
            settings.setPort(11500);
            settings.setSelectedModel(QStringLiteral("mxbai-embed-large"));
        }
        // Closing the first store before opening the second makes the values come from the file
        // rather than from memory. The reset in cleanup then finds an empty pointer and does
        // nothing.
        m_store.reset();
        PreferenceStore reopened(storePath());
        const OllamaSettings settings(reopened);
        QCOMPARE(settings.host(), QStringLiteral("10.0.0.7"));
        QCOMPARE(settings.port(), 11500);
        QCOMPARE(settings.selectedModel(), QStringLiteral("mxbai-embed-large"));
        QVERIFY(settings.isConfigured());
    }

    void portZeroIsStoredButReadBackAsDefault()
    {
        {
            OllamaSettings settings(*m_store);
            // With a model set and the default host in place, the zero port is the one thing left
            // that can make isConfigured false.
            settings.setSelectedModel(QStringLiteral("m"));
            settings.setPort(0);
            // The living object keeps the zero it was given; the default comes in when a new
            // object reads the store.
            QCOMPARE(settings.port(), 0);
            QVERIFY(!settings.isConfigured());
            QCOMPARE(m_store->string(portKey), QStringLiteral("0"));
        }
        // Built on the same store, which now holds "0", so this object starts at 11434 as after a
        // restart.
        const OllamaSettings restarted(*m_store);
        QCOMPARE(restarted.port(), 11434);
    }

    void derivedValues_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("baseURL"); // empty: none
        QTest::addColumn<bool>("configured");

        QTest::newRow("complete") << "localhost" << qint64(8080) << "m"
                                  << "http://localhost:8080" << true;
        QTest::newRow("no model") << "localhost" << qint64(8080) << ""
                                  << "http://localhost:8080" << false;
        QTest::newRow("address") << "192.168.1.20" << qint64(11434) << "m"
                                 << "http://192.168.1.20:11434" << true;
        // Zero still gives a URL, yet does not count as configured.
        QTest::newRow("port zero") << "localhost" << qint64(0) << "m"
                                   << "http://localhost:0" << false;
        QTest::newRow("negative port") << "localhost" << qint64(-1) << "m"
                                       << "" << false;
        // 70000 lies above the highest TCP port, 65535, so there is no URL, but isConfigured is
        // still true. A caller therefore has to check baseURL even when the settings are
        // configured.
        QTest::newRow("port beyond range") << "localhost" << qint64(70000) << "m"
                                           << "" << true;
        QTest::newRow("blank in host") << "my host" << qint64(11434) << "m"
                                       << "" << true;
        // The reverse case: a URL is present although the host is empty and the settings are not
        // configured.
        QTest::newRow("empty host") << "" << qint64(11434) << "m"
                                    << "http://:11434" << false;
    }

    void derivedValues()
    {
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, model);
        QFETCH(QString, baseURL);
        QFETCH(bool, configured);

        OllamaSettings settings(*m_store);
        // The values go in through the setters and are used from the same object, so a zero port
        // is not replaced by the default here.
        settings.setHost(host);
        settings.setPort(port);
        settings.setSelectedModel(model);
        const std::optional<QUrl> url = settings.baseURL();
        // An empty expected text stands for no URL. Presence is compared first, so a URL that is
        // unexpectedly missing fails here instead of slipping past the condition below.
        QCOMPARE(url.has_value(), !baseURL.isEmpty());
        if (url)
            QCOMPARE(url->toString(), baseURL);
        QCOMPARE(settings.isConfigured(), configured);
    }
};

QTEST_GUILESS_MAIN(OllamaSettingsTest)
#include "OllamaSettingsTest.moc"
