#pragma once

#include "records/Embedding.h"

#include <QByteArray>
#include <QStringView>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

U_NAMESPACE_BEGIN
class BreakIterator;
class Normalizer2;
class UnicodeString;
U_NAMESPACE_END

namespace talvessa {

// A deterministic lexical embedding model, not a neural network: texts that
// share words (or parts of words) get similar vectors, nothing more.
//
// The text is normalised with NFKC and case folding and cut into words at
// ICU word boundaries. Every word, and every character trigram of the word
// framed as "<word>", is a feature. Each feature is hashed (FNV-1a 64 over its
// UTF-8 bytes, then a 64-bit finaliser) to one of the dimensions, the top bit
// of the hash giving its sign. A feature seen n times weighs 1 + ln n. The sum
// is scaled to unit length; a text without words gives the zero vector.
//
// Only correctly rounded IEEE operations in a fixed order touch the values,
// so a text gets the same vector on every machine with the same Unicode data.
// One instance keeps its ICU iterator and buffers from text to text; it is
// not thread-safe, so use one per thread.
class LexicalEmbedder {
public:
    static constexpr qsizetype dimensions = 768;
    using Vector = std::array<float, dimensions>;

    LexicalEmbedder();
    ~LexicalEmbedder();
    LexicalEmbedder(const LexicalEmbedder&) = delete;
    LexicalEmbedder& operator=(const LexicalEmbedder&) = delete;

    // Writes the vector of `text` into `vector` and returns the number of
    // words the text held.
    qsizetype embed(QStringView text, Vector& vector);
    Embedding embed(QStringView text);

    // Everything that decides the vectors, as text: a new version of the
    // model must change it.
    static QByteArray definition();

private:
    void addWordFeatures(const char16_t* word, int32_t length);

    std::unique_ptr<icu::BreakIterator> m_words;
    const icu::Normalizer2* m_normalizer = nullptr;
    std::unique_ptr<icu::UnicodeString> m_normalized;
    std::string m_framedWord;              // "<word>" in UTF-8
    std::vector<uint32_t> m_codePointEnds; // byte offset after each code point of m_framedWord
    std::vector<uint64_t> m_features;      // one hash per occurrence
};

} // namespace talvessa
