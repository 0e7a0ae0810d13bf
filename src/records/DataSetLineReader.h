#pragma once

#include "records/KeptLineSplitter.h"
#include "records/LeadingZeroRepair.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <deque>
#include <optional>

namespace talvessa {

// Reads the kept lines of a JSON Lines data-set file one at a time, holding
// no more than a piece of the file in memory. Creating it reads the whole
// file once to check it and to count the kept lines; next() then reads it
// again from the start. The lines are those loadDataSetLines returns.
class DataSetLineReader {
public:
    // Throws PlatformError(file) when the file cannot be read and
    // JSONReadError::invalidEncoding when it is not UTF-8 (a byte-order mark
    // at its start is dropped). With `repair` the leading-zero repair runs
    // over the text before it is split.
    DataSetLineReader(const QString& filePath, bool repair);

    // The number of kept lines.
    qint64 count() const { return m_count; }
    // The SHA-256 of the file's bytes as read when counting, in hex.
    const QString& sha256() const { return m_sha256; }
    // The kept lines handed out so far.
    qint64 taken() const { return m_taken; }

    // The next kept line in file order, or nothing after the last one.
    // Throws as the constructor does should the file have changed since.
    std::optional<QString> next();
    // The next of the count() kept lines. Throws PlatformError(file) when the
    // file ended before them: it changed while it was read, and what is left
    // of it is not the data set that was counted.
    QString nextCounted();

private:
    void restart();
    // Reads, decodes and splits the next piece of the file, passing each
    // kept line it completes to keep(QStringView). False at the end.
    template <typename Keep>
    bool readPiece(Keep&& keep);

    const QString m_filePath;
    const bool m_repair;
    qint64 m_count = 0;
    qint64 m_taken = 0;
    QString m_sha256;
    std::optional<QCryptographicHash> m_hash; // while counting

    QFile m_file;
    bool m_atStart = true;
    bool m_ended = false;
    QByteArray m_undecoded;      // bytes after the last line end read so far
    qint64 m_undecodedStart = 0; // the file offset of m_undecoded's first byte
    LeadingZeroRepair m_repairState;
    KeptLineSplitter m_splitter;
    std::deque<QString> m_ready;
};

} // namespace talvessa
