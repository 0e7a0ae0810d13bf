/*
 * Pins the wording of the errors for malformed answers and the way optional members are read. A
 * body goes through parseObject and the resulting object through a typed accessor; a DecodingError
 * thrown on the way carries the text that is compared.
 */
#include "embedding/ResponseJson.h"

#include "platform/DecodingError.h"

#include <QTest>

using namespace talvessa;

// The texts a user sees when the server's answer has the wrong shape.
class ResponseJsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        // The body is 12 bytes long, so byte 13 is the place just after its end, where the array
        // should have gone on.
        QTest::newRow("not JSON")
            << QByteArray("{\"models\": [")
            << "The server's answer is not valid JSON (unterminated array at byte 13).";
        QTest::newRow("not an object")
            << QByteArray("[]") << "The server's answer is not a JSON object.";
        QTest::newRow("member missing")
            << QByteArray("{}") << "The server's answer lacks the member \"models\".";
        // A null member is reported with the same text as a missing one.
        QTest::newRow("member null") << QByteArray("{\"models\": null}")
                                     << "The server's answer lacks the member \"models\".";
        QTest::newRow("wrong type") << QByteArray("{\"models\": {}}")
                                    << "In the server's answer, \"models\" is not an array.";
    }

    void failures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        // Stays empty if nothing is thrown, so a body accepted by mistake fails the comparison
        // below.
        QString actual;
        try {
            responseJson().requireArray(responseJson().parseObject(body), QStringLiteral("models"));
        } catch (const DecodingError& error) {
            actual = error.errorDescription();
        }
        QCOMPARE(actual, description);
    }

    void optionalMembers()
    {
        const QJsonObject object =
            responseJson().parseObject(R"({"modified_at": null, "size": 3e0, "name": 7})");
        QVERIFY(!responseJson().optionalString(object, QStringLiteral("modified_at")));
        // 3e0 is a whole number in exponent form and has to be read as 3.
        QCOMPARE(responseJson().optionalInt64(object, QStringLiteral("size")), qint64(3));
        // The object has no such member, which gives no value rather than an error.
        QVERIFY(!responseJson().optionalInt64(object, QStringLiteral("digest")));
        // Optional covers absent and null, not a wrong type: the number 7 has to throw.
        try {
            responseJson().optionalString(object, QStringLiteral("name"));
            QFAIL("a number was read as a string");
        } catch (const DecodingError& error) {
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("In the server's answer, \"name\" is not a string."));
        }
    }
};

QTEST_GUILESS_MAIN(ResponseJsonTest)
#include "ResponseJsonTest.moc"
