#pragma once

#include "records/Embedding.h"

#include <QString>

namespace talvessa {

// A question together with its vector, ready to be stored.
struct ExtendedQuestionRecord {
    QString question;
    Embedding embedding;
};

} // namespace talvessa
