/*
 * Builds a model record from one element of the server's list, and holds the rules for reading its
 * time and comparing model names. fromJson leaves the type checks to responseJson() and hands the
 * time text to parseInternetDateTime, so an unreadable time costs one field while a missing name
 * stops the read.
 */
#include "embedding/OllamaModel.h"

#include "embedding/ResponseJson.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace talvessa {

OllamaModel OllamaModel::fromJson(const QJsonObject& object)
{
    const JsonReader& json = responseJson();
    OllamaModel model;
    model.name = json.requireString(object, QStringLiteral("name"));
    if (const auto text = json.optionalString(object, QStringLiteral("modified_at")))
        model.modifiedAt = parseInternetDateTime(*text);
    model.size = json.optionalInt64(object, QStringLiteral("size"));
    model.digest = json.optionalString(object, QStringLiteral("digest")).value_or(QString());
    return model;
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]{1,9})"
        "(?:Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };

    const QDate date(number(1), number(2), number(3));
    // Only milliseconds survive; the digits after the third are dropped.
    const int milliseconds = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    // The padding turns the fraction "5" into "500", so ".5" is 500 ms and not 5.
    const QTime time(number(4), number(5), number(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    if (match.hasCaptured(8)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.capturedView(8) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    // UTC is the written time minus its offset: 10:22:33+02:00 has 7200 seconds and becomes
    // 08:22:33. With "Z" the offset stays 0.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

bool isSameModel(const QString& name, const QString& other)
{
    const auto withTag = [](const QString& model) {
        // A tag follows the last colon after the last slash (a registry host
        // may carry a port: "host:5000/model").
        const qsizetype slash = model.lastIndexOf(u'/');
        // "host:5000/model" has no colon after its slash, so it gains ":latest". Without a slash,
        // lastIndexOf gives -1 and the search starts at 0.
        return model.indexOf(u':', slash + 1) >= 0 ? model : model + QStringLiteral(":latest");
    };
    return !name.isEmpty() && withTag(name) == withTag(other);
}

} // namespace talvessa
