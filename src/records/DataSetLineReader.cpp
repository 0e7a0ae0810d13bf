#include "records/DataSetLineReader.h"

#include "platform/PlatformError.h"
#include "records/JSONReadError.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>

namespace talvessa {

namespace {

// Bytes read at a time; a longer line is gathered over several reads.
constexpr qint64 pieceSize = 256 * 1024;

// Line ends are single bytes that never occur inside a multi-byte UTF-8
// sequence, so text cut right after one decodes on its own.
bool isLineEndByte(char byte)
{
    return byte >= 0x0A && byte <= 0x0D;
}

// The offset of the first byte that does not belong to well-formed UTF-8,
// or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        else
            return i;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
        else if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
        if (i + length > bytes.size())
            return i;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return i;
        for (qsizetype k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return i;
        }
        i += length;
    }
    return -1;
}

// The 1-based line of the file at byte `offset`, as an editor counts lines
// (CR, LF or CR LF). Read again only when a file fails, so that reading a
// sound one counts nothing.
qint64 lineAt(const QString& filePath, qint64 offset)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 line = 1;
    bool afterCarriageReturn = false;
    while (offset > 0) {
        const QByteArray bytes = file.read(std::min(offset, pieceSize));
        if (bytes.isEmpty())
            return 0; // the file changed meanwhile
        offset -= bytes.size();
        for (const char byte : bytes) {
            if (byte == '\r' || (byte == '\n' && !afterCarriageReturn))
                ++line;
            afterCarriageReturn = byte == '\r';
        }
    }
    return line;
}

PlatformError fileError(const QFile& file)
{
    return PlatformError(PlatformError::Kind::file, file.errorString());
}

} // namespace

DataSetLineReader::DataSetLineReader(const QString& filePath, bool repair)
    : m_filePath(filePath)
    , m_repair(repair)
{
    restart();
    qint64 count = 0;
    const auto countLine = [&count](QStringView) { ++count; };
    m_hash.emplace(QCryptographicHash::Sha256);
    while (readPiece(countLine)) {
    }
    m_sha256 = QString::fromLatin1(m_hash->result().toHex());
    m_hash.reset();
    m_count = count;
    restart();
}

void DataSetLineReader::restart()
{
    m_file.close();
    m_file.setFileName(m_filePath);
    if (!m_file.open(QIODevice::ReadOnly))
        throw fileError(m_file);
    m_atStart = true;
    m_ended = false;
    m_undecoded.clear();
    m_undecodedStart = 0;
    m_repairState = LeadingZeroRepair();
    m_splitter = KeptLineSplitter();
    m_ready.clear();
    m_taken = 0;
}

template <typename Keep>
bool DataSetLineReader::readPiece(Keep&& keep)
{
    if (m_ended)
        return false;
    const QByteArray bytes = m_file.read(pieceSize);
    if (m_file.error() != QFileDevice::NoError)
        throw fileError(m_file);
    if (m_hash)
        m_hash->addData(bytes);
    const bool atEnd = bytes.isEmpty();
    m_undecoded += bytes;
    if (m_atStart && (m_undecoded.size() >= 3 || atEnd)) {
        m_atStart = false;
        if (m_undecoded.startsWith("\xEF\xBB\xBF")) {
            m_undecoded.remove(0, 3);
            m_undecodedStart = 3;
        }
    }

    // Decode up to the last line end, or everything at the end of the file.
    qsizetype cut = m_undecoded.size();
    if (!atEnd) {
        while (cut > 0 && !isLineEndByte(m_undecoded.at(cut - 1)))
            --cut;
        if (cut == 0)
            return true; // no line end yet: read on
    }
    // A byte-order mark past the start is a character like any other.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                     | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(m_undecoded).first(cut));
    if (decoder.hasError()) {
        const qsizetype bad = firstInvalidUtf8(QByteArrayView(m_undecoded).first(cut));
        throw JSONReadError::invalidEncoding(bad < 0 ? 0
                                                     : lineAt(m_filePath, m_undecodedStart + bad));
    }
    m_undecodedStart += cut;
    m_undecoded.remove(0, cut);

    if (m_repair) {
        QString repaired;
        repaired.reserve(text.size());
        m_repairState.append(text, repaired);
        if (atEnd)
            m_repairState.finish(repaired);
        text = std::move(repaired);
    }
    m_splitter.append(text, keep);
    if (atEnd) {
        m_splitter.finish(keep);
        m_ended = true;
        m_file.close();
        return false;
    }
    return true;
}

std::optional<QString> DataSetLineReader::next()
{
    const auto queue = [this](QStringView line) { m_ready.push_back(line.toString()); };
    while (m_ready.empty() && readPiece(queue)) {
    }
    if (m_ready.empty())
        return std::nullopt;
    QString line = std::move(m_ready.front());
    m_ready.pop_front();
    ++m_taken;
    return line;
}

QString DataSetLineReader::nextCounted()
{
    const qint64 before = m_taken;
    std::optional<QString> line = next();
    if (!line)
        throw PlatformError(PlatformError::Kind::file,
                            QStringLiteral("The data-set file changed while it was read: it "
                                           "held %1 records when the upload started, and now "
                                           "ends after %2.")
                                .arg(m_count)
                                .arg(before));
    return std::move(*line);
}

} // namespace talvessa
