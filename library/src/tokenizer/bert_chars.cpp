#include "tokenizer/bert_chars.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include <unicode/normalizer2.h>

#include "common/utf8.h"
#include "core/iter.h"
#include "unicode/unicode.h"

namespace vorix {

namespace {

constexpr unsigned kBlockShift = 8;
constexpr unsigned kBlocks = 0x110000 >> kBlockShift;

using Block = std::array<BertChar, 1u << kBlockShift>;

int kind_index(NormalizerKind kind) {
    switch (kind) {
        case NormalizerKind::BertLowercase:
            return 0;
        case NormalizerKind::BertClean:
            return 1;
        default:
            return 2;
    }
}

std::atomic<const Block*> g_blocks[3][kBlocks];

std::vector<std::string_view> bert_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for_each_piece(PreTokenizerKind::Bert, text, nullptr,
                   [&](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

// Whether the decomposition of `cp` holds a combining mark that decomposing text may move past
// another and that accent stripping keeps: then the character is not independent of its
// neighbours.
bool keeps_reorderable_mark(char32_t cp) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) return true;
    icu::UnicodeString decomposed;
    if (!nfd->getDecomposition(static_cast<UChar32>(cp), decomposed))
        decomposed = icu::UnicodeString(static_cast<UChar32>(cp));
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (nfd->getCombiningClass(c) != 0 &&
            unicode::general_category(static_cast<char32_t>(c)) != unicode::GeneralCategory::Mn &&
            !(c >= 0x300 && c <= 0x36F))
            return true;
    }
    return false;
}

BertChar compute(NormalizerKind kind, char32_t cp) {
    BertChar e{};
    e.cls = BertCharClass::Complex;
    if (cp >= 0xD800 && cp <= 0xDFFF) return e;
    if (kind == NormalizerKind::BertLowercase && keeps_reorderable_mark(cp)) return e;
    std::string one;
    append_utf8(one, cp);
    const NormalizedText normalized = apply_normalizer(kind, one);
    const std::string_view out = normalized.view();
    if (out.size() > sizeof e.bytes) return e;
    out.copy(e.bytes, out.size());
    e.len = static_cast<std::uint8_t>(out.size());
    if (out.empty()) {
        e.cls = BertCharClass::Word;
        return e;
    }
    // Its class is what the scanner does with it between two letters.
    const std::string framed = "a" + std::string(out) + "a";
    const std::vector<std::string_view> within = bert_pieces(framed);
    const std::vector<std::string_view> alone = bert_pieces(out);
    if (within.size() == 1 && within[0].size() == framed.size()) {
        e.cls = BertCharClass::Word;
    } else if (alone.empty() && within.size() == 2) {
        e.cls = BertCharClass::Space;
    } else if (alone.size() == 1 && alone[0] == out && within.size() == 3 && within[1] == out) {
        e.cls = BertCharClass::Alone;
    }
    return e;
}

const Block& block(NormalizerKind kind, unsigned index) {
    std::atomic<const Block*>& slot = g_blocks[kind_index(kind)][index];
    if (const Block* b = slot.load(std::memory_order_acquire)) return *b;
    auto fresh = std::make_unique<Block>();
    for (unsigned i = 0; i < fresh->size(); ++i)
        (*fresh)[i] = compute(kind, static_cast<char32_t>((index << kBlockShift) | i));
    const Block* expected = nullptr;
    // Another thread may have built the same block meanwhile: the first one stays.
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;
}

}  // namespace

bool encode_bert_by_chars(const WordPieceEncoder& wp, NormalizerKind kind, std::string_view text,
                          std::vector<TokenId>& out) {
    if (kind != NormalizerKind::BertLowercase && kind != NormalizerKind::BertClean &&
        kind != NormalizerKind::Identity)
        return false;
    thread_local std::string word;
    word.clear();
    const std::size_t mark = out.size();
    const auto flush = [&] {
        if (word.empty()) return;
        encode_wordpiece_into(wp, word, out);
        word.clear();
    };
    // The block of the last character: text of one script stays within a few blocks.
    unsigned last_index = ~0u;
    const Block* last = nullptr;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedChar c = decode_utf8(text, pos);
        pos += c.len;
        if (c.cp > 0x10FFFF) {
            out.resize(mark);
            return false;
        }
        const unsigned index = static_cast<unsigned>(c.cp >> kBlockShift);
        if (index != last_index) {
            last = &block(kind, index);
            last_index = index;
        }
        const BertChar& e = (*last)[c.cp & ((1u << kBlockShift) - 1)];
        switch (e.cls) {
            case BertCharClass::Word:
                word.append(e.bytes, e.len);
                break;
            case BertCharClass::Space:
                flush();
                break;
            case BertCharClass::Alone:
                flush();
                encode_wordpiece_into(wp, std::string_view(e.bytes, e.len), out);
                break;
            case BertCharClass::Complex:
                out.resize(mark);
                return false;
        }
    }
    flush();
    return true;
}

}  // namespace vorix
