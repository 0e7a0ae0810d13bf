#pragma once

#include "platform/Error.h"

namespace talvessa {

// A JSON text that does not have the expected shape.
class DecodingError : public Error {
public:
    explicit DecodingError(QString description)
        : m_description(std::move(description))
    {}

    QString errorDescription() const override { return m_description; }

private:
    QString m_description;
};

} // namespace talvessa
