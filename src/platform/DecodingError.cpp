/*
 * Stores the description it is given and hands it back unchanged.
 */
#include "platform/DecodingError.h"

namespace talvessa {

DecodingError::DecodingError(QString description)
    : m_description(std::move(description))
{}

} // namespace talvessa
