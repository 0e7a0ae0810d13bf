/*
 * Searches the stored request anew on each call: the target /a?b?c gives the path /a, and headers
 * are scanned in list order.
 */
#include "serve/HttpRequest.h"

namespace talvessa {

QByteArray HttpRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace talvessa
