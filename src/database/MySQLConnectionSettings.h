#pragma once

#include "database/VectorDialect.h"

#include <QString>

namespace talvessa {

// The values a MySQLUploader is built with, copied from MySQLSettings. Any
// difference, the vector dialect included, counts as changed settings.
struct MySQLConnectionSettings {
    QString host;
    qint64 port = 3306;
    QString database;
    QString username;
    QString password;
    VectorDialect vectorDialect = VectorDialect::f32;

    friend bool operator==(const MySQLConnectionSettings&,
                           const MySQLConnectionSettings&) = default;
};

} // namespace talvessa
