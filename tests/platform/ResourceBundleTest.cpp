/*
 * Checks which names a resource bundle resolves to a file directly inside its folder and which it
 * refuses. The folder is set up once, with a subfolder and an outside file placed as traps, and
 * each row asks a new bundle for one name. A hit must be the exact absolute path; everything else
 * must give no value.
 */
#include "platform/ResourceBundle.h"

#include "support/TestFolder.h"

#include <QDir>
#include <QTest>

using namespace talvessa;

class ResourceBundleTest : public QObject {
    Q_OBJECT

private:
    test::TestFolder m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // A folder named like a PDF, to show that existing under the right name is not enough.
        m_dir.folder(QStringLiteral("res/sub.pdf"));
        m_dir.write(QStringLiteral("res/QuoraData.json"), "x");
        m_dir.write(QStringLiteral("res/cv.pdf"), "x");
        // Lies beside res/ and really exists, so the rows that reach for it can't pass merely
        // because nothing is there.
        m_dir.write(QStringLiteral("outside.pdf"), "x");
    }

    void locate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("found"); // file name inside res/, empty for none
        QTest::newRow("name and extension") << "QuoraData"
                                            << "json"
                                            << "QuoraData.json";
        QTest::newRow("full name") << "cv.pdf"
                                   << ""
                                   << "cv.pdf";
        QTest::newRow("absent") << "RAGData"
                                << "json"
                                << "";
        // Must fail even on a file system that ignores case, where a plain existence check would
        // find cv.pdf.
        QTest::newRow("wrong case") << "CV.pdf"
                                    << ""
                                    << "";
        QTest::newRow("folder is no file") << "sub"
                                           << "pdf"
                                           << "";
        QTest::newRow("parent folder") << "../outside.pdf"
                                       << ""
                                       << "";
        // The parts look harmless apart from the dots in the name; joined they give
        // ../outside.pdf, so the extension form needs the same refusal.
        QTest::newRow("parent folder with extension") << "../outside"
                                                      << "pdf"
                                                      << "";
        // Qt Test runs initTestCase() before it asks for this data, so the path names an existing
        // file.
        QTest::newRow("absolute path") << m_dir.filePath(QStringLiteral("outside.pdf")) << ""
                                       << "";
        // A backslash separates folders on Windows, so it counts as a way out of the folder as
        // well.
        QTest::newRow("backslash") << "..\\outside.pdf"
                                   << ""
                                   << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("dot dot") << ".."
                                 << ""
                                 << "";
    }

    void locate()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, found);
        const ResourceBundle bundle(m_dir.filePath(QStringLiteral("res")));
        const std::optional<QString> path = bundle.locate(name, extension);
        if (found.isEmpty()) {
            // On failure the message shows the path that was found; value_or() keeps the
            // expression valid when there is none.
            QVERIFY2(!path.has_value(), qPrintable(path.value_or(QString())));
        } else {
            QVERIFY(path.has_value());
            QCOMPARE(*path, QDir(m_dir.filePath(QStringLiteral("res"))).absoluteFilePath(found));
        }
    }
};

QTEST_GUILESS_MAIN(ResourceBundleTest)
#include "ResourceBundleTest.moc"
