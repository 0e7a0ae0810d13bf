/*
 * Checks the status text of states built by the UploadState factories, and which states compare
 * equal, without starting an upload.
 */
#include "workflow/UploadState.h"

#include <QTest>

using namespace talvessa;

class UploadStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusMessage_data()
    {
        QTest::addColumn<UploadState>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("idle") << UploadState::idle() << "Ready to upload data";
        QTest::newRow("uploading") << UploadState::uploading(3, 10) << "Uploading 3 of 10...";
        // Large counts appear as plain digits, without group separators.
        QTest::newRow("uploading large")
            << UploadState::uploading(12345, 1000000) << "Uploading 12345 of 1000000...";
        // The noun stays plural for a count of one.
        QTest::newRow("completed one")
            << UploadState::completed(1) << "Successfully uploaded 1 records";
        QTest::newRow("negative") << UploadState::completed(-2)
                                  << "Successfully uploaded -2 records";
        QTest::newRow("error") << UploadState::error("boom") << "Error: boom";
        QTest::newRow("empty error") << UploadState::error("") << "Error: ";
        // Placeholders inside an error text must come through literally, not be filled in as
        // format arguments.
        QTest::newRow("error with placeholders")
            << UploadState::error("%1 and %2") << "Error: %1 and %2";
    }

    void statusMessage()
    {
        QFETCH(UploadState, state);
        QFETCH(QString, message);
        QCOMPARE(state.statusMessage(), message);
    }

    // Both the kind of state and its values count: completed(0) is not idle, and two errors with
    // different texts differ.
    void equality()
    {
        QCOMPARE(UploadState::uploading(1, 2), UploadState::uploading(1, 2));
        QVERIFY(!(UploadState::uploading(1, 2) == UploadState::uploading(2, 2)));
        QVERIFY(!(UploadState::completed(0) == UploadState::idle()));
        QVERIFY(!(UploadState::error("a") == UploadState::error("b")));
        // A default-constructed state needs no separate handling, as it equals idle.
        QCOMPARE(UploadState(), UploadState::idle());
    }
};

QTEST_GUILESS_MAIN(UploadStateTest)
#include "UploadStateTest.moc"
