/*
 * Runs the demo data sets through the steps that turn them into records: locate the file, load its
 * lines, decode each one. Every set must decode completely, have a fixed number of records and
 * give each record its own id. For the CV records the test goes on to find and read the PDF each
 * one names. The folder comes from an environment variable read once at the start, and all later
 * lookups depend on it.
 */
#include "platform/Error.h"
#include "platform/ResourceBundle.h"
#include "records/CurriculaRecord.h"
#include "records/CurriculumPDF.h"
#include "records/DataSetReader.h"
#include "records/DemoType.h"
#include "records/QuestionRecord.h"
#include "records/RAGRecord.h"
#include "records/RecordDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace talvessa;

// The demo data shipped in resources/, read from the copy the build places
// beside the executable, through the same reader the upload uses.
class DemoResourcesTest : public QObject {
    Q_OBJECT

private:
    // Set by initTestCase and only read afterwards.
    QString m_root;

    // Stops the whole run with qFatal when a data set is missing: the QVERIFY macros return
    // without a value, so they cannot be used in a function that returns a path.
    QString dataSetPath(DemoType type) const
    {
        const auto path =
            ResourceBundle(m_root).locate(dataSetResourceName(type), dataSetExtension);
        if (!path)
            qFatal("data set %s missing in %s", qPrintable(rawValue(type)), qPrintable(m_root));
        return *path;
    }

    // Decodes every line into `records`; returns what went wrong, or nothing.
    template <typename Record>
    QString decodeAll(DemoType type, bool repair, QList<Record>& records) const
    {
        // Counts the lines returned by the loader, starting at 1. Blank lines are already gone, so
        // this can be lower than the line number in the file.
        qsizetype position = 0;
        try {
            for (const QString& line : loadDataSetLines(dataSetPath(type), repair)) {
                // Raised before decoding, so the message names the line that failed. Position 0
                // therefore means that loading itself failed.
                ++position;
                records.append(decodeRecordLine<Record>(line));
            }
        } catch (const Error& error) {
            // The description is inserted last, so a percent sign followed by a digit in its text
            // cannot be taken for a placeholder.
            return QStringLiteral("%1 line %2: %3")
                .arg(rawValue(type))
                .arg(position)
                .arg(error.errorDescription());
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString binaryDir = qEnvironmentVariable("TALVESSA_TEST_BINARY_DIR");
        // A failure in initTestCase makes Qt Test skip the remaining tests, so none of them runs
        // with an empty root.
        QVERIFY2(!binaryDir.isEmpty(), "TALVESSA_TEST_BINARY_DIR is not set");
        m_root = QDir(binaryDir).filePath(QStringLiteral("share/talvessa"));
        QVERIFY2(QDir(m_root).exists(), qPrintable(m_root));
    }

    void quoraQuestions()
    {
        QList<QuestionRecord> records;
        // The repair is off, so this set has to be valid JSON as it stands.
        const QString failure = decodeAll(DemoType::quora, false, records);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(records.size(), 25);
        QSet<QString> ids;
        for (const QuestionRecord& record : records) {
            QVERIFY(!record.question.trimmed().isEmpty());
            ids.insert(record.id());
        }
        // Equal ids would collapse in the set and make it smaller than the list.
        QCOMPARE(ids.size(), records.size());
    }

    void curriculaRecordsAndTheirPDFs()
    {
        QList<CurriculaRecord> records;
        const QString failure = decodeAll(DemoType::curricula, false, records);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(records.size(), 5);
        const ResourceBundle resources(m_root);
        QSet<QString> ids;
        // Each flag stands for one way a stored file name can lead to its PDF, and is set when a
        // record uses it.
        bool exactName = false, withoutExtension = false, otherExtension = false;
        for (const CurriculaRecord& record : records) {
            ids.insert(record.id());
            QVERIFY2(record.email.endsWith(u"@example.org"), qPrintable(record.email));

            QJsonParseError parseError;
            const QJsonDocument cv =
                QJsonDocument::fromJson(record.jsonCVData.toUtf8(), &parseError);
            // A failed parse gives a null document, so this one check covers broken JSON as well
            // as JSON that is not an object.
            QVERIFY2(cv.isObject(),
                     qPrintable(record.name + QStringLiteral(": ") + parseError.errorString()));
            QVERIFY(cv.object().contains(u"skills"));
            QVERIFY(cv.object().contains(u"experience"));

            QString path;
            QString text;
            // Lookup and extraction share one handler, since either failure means that the record
            // has no readable PDF.
            try {
                path = locateCurriculumPDF(resources, record.filename);
                text = extractTextFromPDF(path);
            } catch (const Error& error) {
                QFAIL(
                    qPrintable(record.filename + QStringLiteral(": ") + error.errorDescription()));
            }
            QVERIFY2(!text.isEmpty(), qPrintable(record.filename));
            // The PDF belongs to the record's person.
            QVERIFY2(text.contains(record.name), qPrintable(record.filename));
            // The CVs are set with ligatures; the text must read without them.
            QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[\\x{FB00}-\\x{FB06}]"))));

            const QString fileName = QFileInfo(path).fileName();
            // Compares the stored name with the file found. If they differ, a name without a dot
            // got its extension added, while something like "x.docx" had its extension replaced to
            // reach "x.pdf".
            if (fileName == record.filename)
                exactName = true;
            else if (!record.filename.contains(u'.'))
                withoutExtension = true;
            else
                otherExtension = true;
        }
        QCOMPARE(ids.size(), records.size());
        // Every way of finding a PDF is used by the shipped data.
        QVERIFY(exactName);
        // Fails as soon as the data no longer holds a record of this kind, even if every PDF is
        // still found.
        QVERIFY(withoutExtension);
        QVERIFY(otherExtension);
    }

    void ragChunks()
    {
        // Read directly, because the point is to see the bytes before any repair. The pattern
        // needs a digit after the zero, so it matches 07 but neither 0 nor 10.
        QFile file(dataSetPath(DemoType::rag));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString raw = QString::fromUtf8(file.readAll());
        // The file keeps the leading zeros of the real data set, which only the repair makes valid.
        QVERIFY(raw.contains(QRegularExpression(QStringLiteral("\"chapter\": 0\\d"))));

        QList<RAGRecord> records;
        // The repair is on here, unlike for the other two sets.
        const QString failure = decodeAll(DemoType::rag, true, records);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(records.size(), 20);
        QSet<QString> ids;
        qsizetype withTime = 0;
        for (const RAGRecord& record : records) {
            QVERIFY(!record.chunkText.isEmpty());
            QVERIFY(!record.schunkText.isEmpty());
            // The shorter text must occur word for word in the longer one.
            QVERIFY(record.chunkText.contains(record.schunkText));
            ids.insert(record.id());
            // A repair that ignored strings would turn this into "at 10: 5 on", and the search
            // would no longer match.
            if (record.chunkText.contains(u"at 10:05 on"))
                ++withTime;
        }
        QCOMPARE(ids.size(), records.size());
        // A time inside a text survives the repair.
        QVERIFY(withTime > 0);
    }
};

QTEST_GUILESS_MAIN(DemoResourcesTest)
#include "DemoResourcesTest.moc"
