#pragma once

#include "database/VectorDialect.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvessa {

class AppSettings;

// Where a running demo's services answer: what `talvessa --demo check`
// reports and what the demo's settings are filled with. The password
// travels only in memory; between processes it is read from the password
// file of the demo folder.
struct DemoConnection {
    QString host;
    quint16 port = 0;
    QString database;
    QString user;
    QString passwordFile;
    VectorDialect vectorDialect = VectorDialect::json;
    QString embedderHost;
    quint16 embedderPort = 0;
    QString model;
    // For example "Demo: MariaDB 10.11 on 127.0.0.1:41234, built-in lexical embedder".
    QString summary;
    // Never written to JSON.
    QString password;

    QJsonObject toJson() const;
    // Nothing when a value is missing or malformed.
    static std::optional<DemoConnection> fromJson(const QJsonObject& object);

    // Reads the password from passwordFile; false when it holds none.
    bool readPasswordFile();

    // Fills demo settings (AppSettings::forDemo) with these services; the
    // password is kept for this run only.
    void applyTo(AppSettings& settings) const;
};

} // namespace talvessa
