#pragma once

#include "database/TlsPolicy.h"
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
    TlsPolicy tls = {};
    // Why the password is not known: the credential store's failure to read
    // it. Empty when the password was read, typed or given.
    QString passwordReadFailure = {};

    friend bool operator==(const MySQLConnectionSettings&,
                           const MySQLConnectionSettings&) = default;
};

} // namespace talvessa
