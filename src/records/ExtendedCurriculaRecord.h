#pragma once

#include "records/CurriculaRecord.h"
#include "records/Embedding.h"

#include <QByteArray>

namespace talvessa {

// A CV record with the vector of its PDF's text and the PDF's bytes.
struct ExtendedCurriculaRecord {
    CurriculaRecord record;
    Embedding embedding;
    QByteArray pdfData;
};

} // namespace talvessa
