// Prints how many short texts per second the built-in lexical model embeds on
// one core, alone and with the JSON answer of POST api/embed around it.
// Usage: embedder_benchmark [FILE]   (FILE: one text per line, or JSON lines
// with a "question" member such as resources/QuoraData.json)

#include "embedder/LexicalEmbedder.h"
#include "serve/OllamaApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>

using namespace talvessa;

namespace {

// Reads the whole file and tries each line as JSON first. A line that isn't a JSON object gives an
// empty object without a "question" member, so it is taken as plain text.
QStringList textsFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QStringList texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString text = object.contains(QStringLiteral("question"))
                                 ? object.value(QStringLiteral("question")).toString()
                                 : QString::fromUtf8(line).trimmed();
        // The end of a file after its last newline gives one more, empty piece, which is dropped
        // here together with blank lines.
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// Questions of 6 to 14 words, the same on every run.
QStringList generatedTexts()
{
    const QStringList words =
        QStringLiteral("how what why when where is the a to do I you can best way "
                       "learn Python cook rice bread basil fastest window kitchen "
                       "type lunch video call stale fridge money save travel cheap "
                       "write better sleep longer run faster garden winter coffee")
            .split(u' ');
    // The fixed seed makes the same texts on each run, so that rates from different builds can be
    // compared.
    QRandomGenerator random(42);
    QStringList texts;
    for (int i = 0; i < 2000; ++i) {
        QStringList picked;
        // bounded(9) gives 0 to 8, hence 6 to 14 words.
        const int count = 6 + int(random.bounded(9));
        for (int k = 0; k < count; ++k)
            picked.append(words.at(random.bounded(int(words.size()))));
        texts.append(picked.join(u' ') + u'?');
    }
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList texts =
        argc > 1 ? textsFrom(QString::fromLocal8Bit(argv[1])) : generatedTexts();
    qsizetype characters = 0;
    for (const QString& text : texts)
        characters += text.size();
    std::printf("%lld texts, %.1f characters on average\n", static_cast<long long>(texts.size()),
                double(characters) / double(texts.size()));

    LexicalEmbedder embedder;
    LexicalEmbedder::Vector vector;
    float sink = 0;
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    // The clock is read only between passes over the whole list, so a run goes on past 3 seconds
    // until its pass ends. The rate therefore divides by the time really elapsed, not by 3000.
    while (timer.elapsed() < 3000) {
        for (const QString& text : texts) {
            embedder.embed(text, vector);
            // Using a value of each result keeps the embedding from being dropped as dead work;
            // sink is read again at the end.
            sink += vector[0];
        }
        done += texts.size();
    }
    std::printf("embedder alone:        %.0f texts/s\n", double(done) * 1000.0 / timer.elapsed());

    // Whole api/embed requests of 64 texts: JSON in, JSON out.
    OllamaApi api;
    QList<QByteArray> bodies;
    // The request bodies are built before the timer restarts, so only parsing, embedding and
    // answering are measured. The 2000 generated texts give 31 bodies of 64 and a last one of 16;
    // mid() shortens the last by itself.
    for (qsizetype at = 0; at < texts.size(); at += 64) {
        const QJsonArray batch = QJsonArray::fromStringList(texts.mid(at, 64));
        bodies.append(
            QJsonDocument(QJsonObject{{QStringLiteral("model"), QStringLiteral("talvessa-lexical")},
                                      {QStringLiteral("input"), batch}})
                .toJson(QJsonDocument::Compact));
    }
    HttpRequest request;
    request.method = "POST";
    request.target = "/api/embed";
    timer.restart();
    done = 0;
    while (timer.elapsed() < 3000) {
        for (const QByteArray& body : bodies) {
            request.body = body;
            if (api.handle(request).status != 200)
                qFatal("api/embed failed");
        }
        // Counts texts, not requests, so that this rate compares directly with the one above.
        done += texts.size();
    }
    std::printf("api/embed with JSON:   %.0f texts/s\n", double(done) * 1000.0 / timer.elapsed());
    return sink == 12345.0f ? 1 : 0; // keeps the work from being optimised away
}
