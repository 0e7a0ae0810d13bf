// Writes data sets of made-up but realistic texts for scripts/bench.
//
//   talvessa-bench-data quora COUNT MIN_CHARS MAX_CHARS SEED > QuoraData.json
//   talvessa-bench-data rag COUNT SEED > RAGData.json
//
// Questions are sentences of everyday words with a few accented words and
// an emoji now and then, of a length drawn between MIN_CHARS and MAX_CHARS;
// RAG records carry a paragraph of about 1 KB and a sentence or two out of
// it, with integers sometimes written with leading zeros as the RAG file
// does.

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

const QStringList openers{"How do I",    "What is the best way to",
                          "Why does",    "Is it possible to",
                          "Can you",     "What happens if I",
                          "Which",       "When should I",
                          "Where can I", "Should I"};
// The accented words take more bytes in UTF-8 than characters in a QString, and "São Paulo" brings
// a space of its own. "train" stands here twice, so it is drawn twice as often as the others.
const QStringList words{
    "learn",   "keep",    "basil",    "alive",     "kitchen",   "windowsill", "bread",
    "stale",   "fridge",  "lunch",    "desk",      "video",     "call",       "fastest",
    "type",    "guitar",  "chords",   "practice",  "every",     "day",        "morning",
    "evening", "coffee",  "tea",      "garden",    "tomatoes",  "winter",     "summer",
    "bicycle", "commute", "city",     "rain",      "umbrella",  "library",    "novel",
    "history", "Roman",   "empire",   "bridge",    "engineer",  "software",   "database",
    "vector",  "search",  "language", "model",     "grammar",   "French",     "German",
    "Spanish", "travel",  "budget",   "train",     "ticket",    "mountain",   "lake",
    "swim",    "safely",  "children", "school",    "teacher",   "exam",       "stress",
    "sleep",   "better",  "healthy",  "recipe",    "soup",      "spices",     "market",
    "price",   "house",   "rent",     "neighbour", "noise",     "music",      "piano",
    "violin",  "concert", "festival", "weekend",   "friends",   "family",     "dog",
    "cat",     "walk",    "train",    "puppy",     "quickly",   "without",    "losing",
    "money",   "time",    "energy",   "job",       "interview", "salary",     "manager",
    "career",  "change",  "Zürich",   "café",      "naïve",     "crème",      "São Paulo",
    "Kraków",  "fjord",   "résumé",   "über",      "Ørsted",    "smørrebrød", "piñata"};
const QStringList emoji{"😀", "👍", "🌍", "👩‍💻", "🇵🇹"};

QString sentence(QRandomGenerator& random, qsizetype minChars, qsizetype maxChars)
{
    // Both ends are included: 40 and 160 give 40 + (0 to 120). Lengths count UTF-16 units, so an
    // emoji counts as two or more.
    const qsizetype target = minChars + random.bounded(int(maxChars - minChars + 1));
    QString text = openers.at(random.bounded(openers.size()));
    // Whole words are added until the target is reached, so the text can run past it by the last
    // word and emoji, and then by the question mark.
    while (text.size() < target) {
        text += u' ';
        text += words.at(random.bounded(words.size()));
        if (random.bounded(40) == 0)
            text += u' ' + emoji.at(random.bounded(emoji.size()));
        // The margin of 20 keeps a joiner from ending the sentence: the longer one adds 7
        // characters, which leaves the text below the target, so another word follows.
        if (text.size() < target - 20 && random.bounded(14) == 0)
            text += random.bounded(2) ? QStringLiteral(", and") : QStringLiteral(". Also,");
    }
    return text + u'?';
}

QString paragraph(QRandomGenerator& random, qsizetype chars)
{
    QString text;
    while (text.size() < chars) {
        QString part = sentence(random, 40, 160);
        // Drops the question mark, so that the sentence can end in a full stop.
        part.chop(1);
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + part + u'.';
    }
    return text;
}

QByteArray jsonString(const QString& text)
{
    // QJsonDocument writes only objects and arrays, so the text is wrapped in an object to get
    // Qt's escaping and then cut out with its quotes. For the text a, {"t":"a"} has 9 bytes, and
    // the 3 bytes from offset 5 are "a".
    const QByteArray wrapped =
        QJsonDocument(QJsonObject{{QStringLiteral("t"), text}}).toJson(QJsonDocument::Compact);
    return wrapped.mid(5, wrapped.size() - 6); // {"t": ... }
}

// About one number in five is padded to three digits, 7 to 007; longer numbers are never cut. JSON
// has no such form, which is why the RAG lines are put together by hand.
QByteArray integer(QRandomGenerator& random, int value)
{
    // The RAG file writes some numbers with leading zeros.
    return random.bounded(5) == 0 ? QByteArray::number(value).rightJustified(3, '0')
                                  : QByteArray::number(value);
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray kind = argc > 1 ? argv[1] : "";
    if (kind == "quora" && argc == 6) {
        const long count = std::atol(argv[2]);
        // The seed fixes the sequence of draws, so the same arguments give the same records again.
        QRandomGenerator random(quint32(std::atol(argv[5])));
        for (long i = 0; i < count; ++i) {
            const QByteArray line =
                "{\"question\": "
                + jsonString(sentence(random, std::atol(argv[3]), std::atol(argv[4]))) + "}\n";
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
        return 0;
    }
    if (kind == "rag" && argc == 4) {
        const long count = std::atol(argv[2]);
        QRandomGenerator random(quint32(std::atol(argv[3])));
        for (long i = 0; i < count; ++i) {
            const QString chunk = paragraph(random, 700 + random.bounded(700));
            // The short text runs to the first full stop at or after a random offset from 150 to
            // 349. That can also be the one inside ". Also,".
            const qsizetype cut = chunk.indexOf(u'.', 150 + random.bounded(200));
            const QString schunk = cut > 0 ? chunk.left(cut + 1) : chunk;
            // Numbers follow from the record's index: 400 records to a chapter, 4 to a chunk.
            // Record 405 gets chapter 2, chunk 1 (5 / 4) and schunk 1. Records with the same chunk
            // number still have different chunk texts.
            const QByteArray line =
                "{\"chapter\": " + integer(random, int(i / 400) + 1) + ", \"chunk\": "
                + integer(random, int(i % 400 / 4)) + ", \"chunkText\": " + jsonString(chunk)
                + ", \"language\": " + integer(random, 1) + ", \"schunk\": "
                + integer(random, int(i % 4)) + ", \"schunkText\": " + jsonString(schunk) + "}\n";
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s quora COUNT MIN_CHARS MAX_CHARS SEED | rag COUNT SEED\n",
                 argv[0]);
    return 2;
}
