#pragma once

#include "platform/Error.h"

namespace talvessa {

enum class PreflightErrorKind {
    vectorColumnsRefused, // the database refuses the chosen column type
    embeddingServer,      // the embedding server could not embed a test text
    vectorLength,         // the model's vectors do not fit the columns
};

struct PreflightErrorPayload {
    QString description;
};

// Why a run stopped before it changed anything; the text says which server,
// what failed and which setting to change.
class PreflightError : public ComponentError<PreflightErrorKind, PreflightErrorPayload> {
public:
    PreflightError(Kind kind, QString description)
        : ComponentError(kind, {std::move(description)})
    {}

    QString errorDescription() const override { return payload().description; }
};

} // namespace talvessa
