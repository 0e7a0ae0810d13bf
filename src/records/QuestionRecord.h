#pragma once

#include <QJsonObject>
#include <QString>

namespace talvessa {

// One entry of the Quora data set.
struct QuestionRecord {
    QString question;

    QString id() const { return question; }
    static QuestionRecord fromJson(const QJsonObject& object);

    friend bool operator==(const QuestionRecord&, const QuestionRecord&) = default;
};

} // namespace talvessa
