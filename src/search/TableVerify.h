#pragma once

#include "embedding/EmbeddingService.h"
#include "platform/ResourceBundle.h"
#include "records/DemoType.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace talvessa {

class MySQLUploader;

struct VerifyRequest {
    DemoType type = DemoType::quora;
    // How many rows, spread over the table, are embedded again and searched for.
    int sample = 20;
    // Where the data set's file is, to count its records.
    ResourceBundle resources;
};

// One check's verdict, with the numbers that led to it and the rows that failed.
struct VerifyCheck {
    QString name; // "rows", "vectors", "model", "search"
    bool passed = false;
    QString summary;
    QStringList failures; // each names a row by its identifying text
};

struct VerifyReport {
    QString tableName;
    QString model;
    QList<VerifyCheck> checks;

    bool passed() const;
    int failedChecks() const;
};

// The least cosine similarity between a stored vector and its text
// embedded again for the two to count as made by the same model.
inline constexpr double sameModelSimilarity = 0.999;

// Checks that a table serves search: its row count against the data set's
// records; every vector reads, has the model's length, is finite and not
// all zeros; a sample of rows embedded again with the service's model gives
// the stored vectors; each sampled row is found first with its own text.
// Changes nothing. Throws SearchError for a missing table, PreflightError
// when the embedding server fails, the database's errors and CancelledError.
QCoro::Task<VerifyReport> verifyTable(std::shared_ptr<MySQLUploader> uploader,
                                      EmbeddingService embeddings, VerifyRequest request);

} // namespace talvessa
