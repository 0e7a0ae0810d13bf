/*
 * Connects to a plain or a TLS server under varying TLS modes, CA files and system trust, and
 * checks the exact error text or whether a cipher is in use. One unrelated certificate authority
 * is generated for the whole run, while the database is made anew for each data row. The row's
 * words are turned into real settings and files first, then a single connection attempt decides
 * the outcome. SSL_CERT_FILE belongs to the whole process, so it is cleared before and after each
 * row, or one row's trust would leak into the next.
 */
#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestProcess.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace talvessa;
using test::outcomeOf;

// The TLS mode and the extra CA file of the database settings, against the
// plain and the TLS test server.
class MySQLTlsPolicyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestDatabase> m_db;
    // Shared by all rows: the generated CA and the files that policy() writes live here under
    // fixed names, and the directory is removed with the test object.
    QTemporaryDir m_dir;
    QString m_otherCa;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A certificate authority that signed nothing the test servers use.
        m_otherCa = m_dir.filePath(QStringLiteral("other-ca.pem"));
        // The key gets no passphrase (-nodes), so openssl does not stop to ask for one. Only the
        // certificate is used afterwards.
        const auto made = test::TestProcess::run(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", "/CN=Unrelated Test CA", "-keyout",
             m_dir.filePath(QStringLiteral("other-ca-key.pem")), "-out", m_otherCa},
            QProcessEnvironment::systemEnvironment(), {}, std::chrono::seconds(30));
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }

    void init()
    {
        QString problem;
        m_db = test::TestDatabase::create(problem);
        // A failed check in init() makes Qt Test skip the row, which is why policy() can use m_db
        // without testing it.
        QVERIFY2(m_db, qPrintable(problem));
        // A value inherited from the shell would add trusted CAs to rows whose trust column is
        // empty.
        qunsetenv("SSL_CERT_FILE");
    }

    void cleanup()
    {
        m_db.reset();
        qunsetenv("SSL_CERT_FILE");
    }

    void policy_data()
    {
        QTest::addColumn<bool>("tlsServer");
        QTest::addColumn<QString>("mode");
        // "environment": the test CA stands in the system store (SSL_CERT_FILE).
        QTest::addColumn<QString>("trust");
        // The mysql_tls_ca file: "test" (the test CA), "other" (an unrelated
        // CA), "damaged", "missing" (no such file), "fifo", "device" or ""
        // (none).
        QTest::addColumn<QString>("caSetting");
        // A %1 in the text stands for the CA file's path, which is known only once policy() has
        // chosen the file.
        QTest::addColumn<QString>("failure"); // empty: connects
        // Looked at only when the connection is expected to succeed; in failing rows the value has
        // no effect.
        QTest::addColumn<bool>("usesTls");

        // The first two rows differ only in the mode: "required" must fail where "preferred" goes
        // on without TLS.
        QTest::newRow("required, plain server")
            << false << "required"
            << ""
            << ""
            << "The server does not offer TLS connections" << false;
        QTest::newRow("preferred, plain server") << false << "preferred"
                                                 << ""
                                                 << ""
                                                 << "" << false;
        QTest::newRow("required, TLS server, CA from the setting") << true << "required"
                                                                   << ""
                                                                   << "test"
                                                                   << "" << true;
        QTest::newRow("preferred, TLS server, CA from the setting") << true << "preferred"
                                                                    << ""
                                                                    << "test"
                                                                    << "" << true;
        // The file names the unrelated CA, so this connection can succeed only through the system
        // store. The setting therefore adds to the system's CAs and does not replace them.
        QTest::newRow("system store still trusted besides the setting's CA") << true << "required"
                                                                             << "environment"
                                                                             << "other"
                                                                             << "" << true;
        // "preferred" tolerates a server without TLS, not a certificate that fails the check: the
        // attempt ends in an error and does not fall back to a plain connection.
        QTest::newRow("an unrelated CA alone does not do")
            << true << "preferred"
            << ""
            << "other"
            << "TLS/SSL error: self-signed certificate in certificate chain. If the server's "
               "certificate comes from a CA of your own, choose its file as \"CA Certificates\" "
               "in the database settings"
            << false;
        QTest::newRow("CA file missing")
            << true << "preferred"
            << ""
            << "missing"
            << "Cannot use the CA file '%1': No such file or directory" << false;
        // Certificates are counted from 1, and the first one in the file is intact. One bad entry
        // is enough to refuse the whole file.
        QTest::newRow("CA file with a damaged certificate")
            << true << "preferred"
            << ""
            << "damaged"
            << "Cannot use the CA file '%1': certificate 2 in it cannot be read" << false;
        // Opening a FIFO would wait for a writer, and a device never ends.
        QTest::newRow("CA setting names a FIFO")
            << true << "preferred"
            << ""
            << "fifo"
            << "Cannot use the CA file '%1': it is not a regular file" << false;
        QTest::newRow("CA setting names a device")
            << true << "preferred"
            << ""
            << "device"
            << "Cannot use the CA file '%1': it is not a regular file" << false;
    }

    void policy()
    {
        QFETCH(bool, tlsServer);
        QFETCH(QString, mode);
        QFETCH(QString, trust);
        QFETCH(QString, caSetting);
        QFETCH(QString, failure);
        QFETCH(bool, usesTls);

        MySQLConnectionSettings settings = m_db->connectionSettings();
        if (tlsServer) {
            settings.host = QStringLiteral("localhost"); // the name in its certificate
            settings.port = m_db->servers().tlsPort;
            settings.database = QString(); // the TLS server has no test database
        }
        // The mode column has to hold a name that tlsModeFromName knows, as the result is
        // dereferenced at once.
        settings.tls.mode = *tlsModeFromName(mode);
        if (trust == u"environment")
            qputenv("SSL_CERT_FILE", m_db->servers().caFile.toUtf8());
        if (caSetting == u"test")
            settings.tls.caFile = m_db->servers().caFile;
        else if (caSetting == u"other")
            settings.tls.caFile = m_otherCa;
        else if (caSetting == u"missing")
            settings.tls.caFile = m_dir.filePath(QStringLiteral("absent.pem"));
        else if (caSetting == u"damaged") {
            // The test CA, then a copy of it with its body cut short.
            QFile ca(m_db->servers().caFile);
            QVERIFY(ca.open(QIODevice::ReadOnly));
            const QByteArray pem = ca.readAll();
            // Index of the first character after the first line. With a 27-character BEGIN line
            // the newline is at 27 and bodyStart is 28, so the copy below keeps 28 + 40 = 68
            // characters: the line and the start of the body.
            const qsizetype bodyStart = pem.indexOf('\n') + 1;
            settings.tls.caFile = m_dir.filePath(QStringLiteral("damaged.pem"));
            QFile damaged(settings.tls.caFile);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            // The END line closes the shortened block, so it still looks like a certificate and
            // fails only when its content is read. The file object goes out of scope with this
            // branch, which flushes and closes the file before the connection needs it.
            damaged.write(pem + pem.left(bodyStart + 40) + "\n-----END CERTIFICATE-----\n");
        } else if (caSetting == u"fifo") {
            settings.tls.caFile = m_dir.filePath(QStringLiteral("ca.fifo"));
            // mkfifo fails if the name already exists, so a leftover has to go first.
            QFile::remove(settings.tls.caFile);
            QVERIFY(::mkfifo(QFile::encodeName(settings.tls.caFile).constData(), 0600) == 0);
        } else if (caSetting == u"device")
            settings.tls.caFile = QStringLiteral("/dev/zero");

        const auto uploader = MySQLUploader::create(settings);
        const auto outcome = outcomeOf(uploader->getConnection());
        if (failure.isEmpty()) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE((*outcome.value)->tlsCipher().isEmpty(), !usesTls);
        } else {
            // The path is filled in only where the text has a placeholder, because QString::arg
            // warns when there is none. The failure text goes in last, so no later arg() call can
            // replace anything inside it.
            QCOMPARE(outcome.errorText(),
                     QStringLiteral("Failed to connect to MySQL: Could not connect to %1:%2 - %3")
                         .arg(settings.host)
                         .arg(settings.port)
                         .arg(failure.contains(u'%') ? failure.arg(settings.tls.caFile) : failure));
        }
    }
};

QTEST_GUILESS_MAIN(MySQLTlsPolicyTest)
#include "MySQLTlsPolicyTest.moc"
