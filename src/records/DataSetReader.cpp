#include "records/DataSetReader.h"

#include "platform/IcuRegex.h"
#include "platform/PlatformError.h"
#include "records/JSONReadError.h"

#include <QFile>
#include <QStringDecoder>

namespace talvessa {

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isBlankCharacter(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), isBlankCharacter);
}

// For each UTF-16 position: does it lie inside a JSON string literal? The
// state restarts at every line end, so one broken line cannot turn the
// strings of all later lines inside out.
QList<bool> stringLiteralMap(const QString& text)
{
    QList<bool> inside(text.size(), false);
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isLineEnd(c)) {
            inString = false;
            escaped = false;
            continue;
        }
        if (inString) {
            inside[i] = true;
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
            inside[i] = true;
        }
    }
    return inside;
}

} // namespace

QString repairLeadingZeros(const QString& text)
{
    static const std::optional<IcuRegex> leadingZeros = IcuRegex::compile(
        QStringLiteral(":") + IcuRegex::whiteSpaceClass + QStringLiteral("*0+(\\d+)"));
    if (!leadingZeros)
        return text;

    const QList<IcuRegex::Match> matches = leadingZeros->findAll(text);
    if (matches.isEmpty())
        return text;

    const QList<bool> insideString = stringLiteralMap(text);
    QString repaired;
    repaired.reserve(text.size());
    qsizetype copiedUpTo = 0;
    for (const IcuRegex::Match& match : matches) {
        // A match holds no quote, so its colon tells where all of it lies.
        if (insideString.at(match.start))
            continue;
        repaired.append(QStringView(text).mid(copiedUpTo, match.start - copiedUpTo));
        repaired.append(QStringLiteral(": ") + match.groups.value(0));
        copiedUpTo = match.start + match.length;
    }
    repaired.append(QStringView(text).mid(copiedUpTo));
    return repaired;
}

QStringList splitDataSetLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineEnd(text.at(i)))
            continue;
        const QStringView piece = QStringView(text).mid(start, i - start);
        if (!isBlank(piece))
            lines.append(piece.toString());
        start = i + 1;
    }
    return lines;
}

QStringList loadDataSetLines(const QString& filePath, bool repair)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(PlatformError::Kind::file, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(PlatformError::Kind::file, file.errorString());

    // The default flags drop a byte-order mark at the start.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw JSONReadError::invalidEncoding();

    if (repair)
        text = repairLeadingZeros(text);
    return splitDataSetLines(text);
}

} // namespace talvessa
