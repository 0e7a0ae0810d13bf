#include "embedder/LexicalEmbedder.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvessa {

namespace {

constexpr uint8_t wordTag = 'w';
constexpr uint8_t trigramTag = 't';
constexpr uint64_t signBit = uint64_t(1) << 63;

// FNV-1a 64 over a tag byte and then `bytes`, fixed on every platform.
uint64_t fnv1a(uint8_t tag, const char* bytes, size_t length)
{
    constexpr uint64_t prime = 0x100000001b3ULL;
    uint64_t hash = 0xcbf29ce484222325ULL;
    hash = (hash ^ tag) * prime;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<uint8_t>(bytes[i])) * prime;
    return hash;
}

// FNV-1a leaves its low bits poorly mixed (bit 0 is a parity of the input),
// and the dimension is taken from them: spread every bit over all the others.
uint64_t finalise(uint64_t hash)
{
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 33;
    return hash;
}

uint64_t featureHash(uint8_t tag, const char* bytes, size_t length)
{
    return finalise(fnv1a(tag, bytes, length));
}

// 1 + ln n, rounded to float. Rounding the double to float hides the last-bit
// differences that libm implementations may have.
float sublinearWeight(size_t count)
{
    static const auto table = [] {
        std::array<float, 64> weights{};
        for (size_t n = 1; n < weights.size(); ++n)
            weights[n] = static_cast<float>(1.0 + std::log(static_cast<double>(n)));
        return weights;
    }();
    if (count < table.size())
        return table[count];
    return static_cast<float>(1.0 + std::log(static_cast<double>(count)));
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

LexicalEmbedder::LexicalEmbedder()
    : m_normalized(std::make_unique<icu::UnicodeString>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status) || !m_normalizer)
        throw std::runtime_error(std::string("ICU normaliser unavailable: ") + u_errorName(status));
    m_words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !m_words)
        throw std::runtime_error(std::string("ICU word breaker unavailable: ")
                                 + u_errorName(status));
    m_framedWord.reserve(64);
    m_codePointEnds.reserve(64);
    m_features.reserve(256);
}

LexicalEmbedder::~LexicalEmbedder() = default;

QByteArray LexicalEmbedder::definition()
{
    return QByteArrayLiteral(
        "talvessa-lexical 1: lexical feature hashing, not a neural network. "
        "Text: Unicode NFKC with case folding (ICU NFKC_Casefold), words at ICU word boundaries "
        "(rule status from 100 on). Features: each word, and each character trigram of the word "
        "framed as <word>. Hash: FNV-1a 64 over a tag byte ('w' word, 't' trigram) and the UTF-8 "
        "bytes, then the MurmurHash3 64-bit finaliser; dimension = (hash without bit 63) mod 768, "
        "negative when bit 63 is set. Weight: 1 + ln(count). Vector: 768 float32, L2-normalised; a "
        "text "
        "without words gives zeros.");
}

Embedding LexicalEmbedder::embed(QStringView text)
{
    Vector vector;
    embed(text, vector);
    return Embedding(vector.begin(), vector.end());
}

qsizetype LexicalEmbedder::embed(QStringView text, Vector& vector)
{
    vector.fill(0.0f);
    m_features.clear();

    // A read-only alias: the text is not copied on its way in.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    m_normalizer->normalize(input, *m_normalized, status);
    if (U_FAILURE(status))
        return 0;

    qsizetype wordCount = 0;
    const char16_t* units = m_normalized->getBuffer();
    m_words->setText(*m_normalized);
    int32_t start = m_words->first();
    for (int32_t end = m_words->next(); end != icu::BreakIterator::DONE;
         start = end, end = m_words->next()) {
        // Spaces and punctuation have a status below UBRK_WORD_NONE_LIMIT.
        if (m_words->getRuleStatus() < UBRK_WORD_NONE_LIMIT)
            continue;
        addWordFeatures(units + start, end - start);
        ++wordCount;
    }
    if (m_features.empty())
        return wordCount;

    // Sorted, equal features are neighbours, and the sums run in an order
    // that does not depend on the machine.
    std::sort(m_features.begin(), m_features.end());
    for (size_t i = 0; i < m_features.size();) {
        const uint64_t feature = m_features[i];
        size_t next = i + 1;
        while (next < m_features.size() && m_features[next] == feature)
            ++next;
        const float weight = sublinearWeight(next - i);
        float& slot = vector[(feature & ~signBit) % dimensions];
        slot += (feature & signBit) ? -weight : weight;
        i = next;
    }

    // Squares of floats are exact in double, so a fused multiply-add cannot
    // change the sum.
    double sumOfSquares = 0.0;
    for (const float value : vector)
        sumOfSquares += static_cast<double>(value) * static_cast<double>(value);
    if (sumOfSquares == 0.0)
        return wordCount; // every feature cancelled out: stay at zero, never NaN
    const double scale = 1.0 / std::sqrt(sumOfSquares);
    for (float& value : vector)
        value = static_cast<float>(static_cast<double>(value) * scale);
    return wordCount;
}

void LexicalEmbedder::addWordFeatures(const char16_t* word, int32_t length)
{
    m_framedWord.clear();
    m_codePointEnds.clear();
    m_framedWord.push_back('<');
    m_codePointEnds.push_back(1);
    for (int32_t i = 0; i < length; ++i) {
        char32_t codePoint = word[i];
        if (U16_IS_LEAD(codePoint) && i + 1 < length && U16_IS_TRAIL(word[i + 1])) {
            codePoint = U16_GET_SUPPLEMENTARY(codePoint, word[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(codePoint)) {
            codePoint = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        appendUtf8(m_framedWord, codePoint);
        m_codePointEnds.push_back(static_cast<uint32_t>(m_framedWord.size()));
    }
    m_framedWord.push_back('>');
    m_codePointEnds.push_back(static_cast<uint32_t>(m_framedWord.size()));

    const char* bytes = m_framedWord.data();
    const size_t wordEnd = m_framedWord.size() - 1;
    m_features.push_back(featureHash(wordTag, bytes + 1, wordEnd - 1));
    // Trigram k spans code points k .. k+2 of "<word>".
    for (size_t k = 0; k + 2 < m_codePointEnds.size(); ++k) {
        const uint32_t from = k == 0 ? 0 : m_codePointEnds[k - 1];
        m_features.push_back(featureHash(trigramTag, bytes + from, m_codePointEnds[k + 2] - from));
    }
}

} // namespace talvessa
