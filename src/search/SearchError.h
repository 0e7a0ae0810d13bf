#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class SearchErrorKind {
    emptyQuery,     // nothing to search for
    missingTable,   // the data set was never uploaded into this database
    emptyTable,     // the table holds no rows
    lengthMismatch, // no stored vector has the query's length
    noUsableVector, // rows there are, but none has a vector that can be scored
    noDataSetFile,  // verify: the data set's file is not where it is looked for
};

struct SearchErrorPayload {
    QString description;
};

// Why a search or a verify could not give an answer; the text says what to do.
class SearchError : public ComponentError<SearchErrorKind, SearchErrorPayload> {
public:
    SearchError(Kind kind, QString description)
        : ComponentError(kind, {std::move(description)})
    {}

    QString errorDescription() const override { return payload().description; }
};

} // namespace talvessa
