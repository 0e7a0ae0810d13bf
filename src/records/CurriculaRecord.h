#pragma once

#include <QJsonObject>
#include <QString>

namespace talvessa {

// One entry of the curricula (CV) data set.
struct CurriculaRecord {
    QString name;
    QString profession;
    QString email;
    QString summarizedText;
    QString invitationMail;
    QString jsonCVData; // JSON text, kept as the file gives it
    QString filename;   // only used to find the PDF, never stored

    QString id() const { return email; }
    static CurriculaRecord fromJson(const QJsonObject& object);

    friend bool operator==(const CurriculaRecord&, const CurriculaRecord&) = default;
};

} // namespace talvessa
