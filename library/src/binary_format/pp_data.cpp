/*
 * Encodes and decodes the post-processor section for the variants chosen by header type 0 to 3:
 * none, ClsSep, Bos and Template. A Template is six lists, each preceded by a u32 count, in the
 * order template_list gives. Reader and writer share that order. The reader checks bounds before
 * every load and sets its output only on success. The writer sizes the Template first and refuses
 * any count that does not fit a u32.
 */
#include "binary_format/pp_data.h"

#include "binary_format/byte_io.h"

namespace vorix {

namespace {

// The Template's lists in file order.
std::vector<TokenId>* template_list(Template& t, int i) {
    // The index must be 0 to 5, since the array is not bounds-checked; every caller loops over
    // exactly that range.
    std::vector<TokenId>* lists[] = {&t.single_prefix,      &t.single_suffix,
                                     &t.pair_first_prefix,  &t.pair_first_suffix,
                                     &t.pair_second_prefix, &t.pair_second_suffix};
    return lists[i];
}

const std::vector<TokenId>* template_list(const Template& t, int i) {
    // Reuses the non-const overload; the pointer it returns is const, so nothing is written
    // through it.
    return template_list(const_cast<Template&>(t), i);
}

}  // namespace

bool read_pp_data(std::uint32_t post_processor_type, std::span<const std::uint8_t> bytes,
                  PostProcessor& out) {
    switch (post_processor_type) {
        case 0:
            // Type 0 reads no bytes, so any section content is ignored.
            out = NoPostProcessor{};
            return true;
        case 1:
            // ClsSep needs cls then sep, which is 8 bytes.
            if (bytes.size() < 8) return false;
            out = ClsSep{load_u32(bytes.data()), load_u32(bytes.data() + 4)};
            return true;
        case 2:
            if (bytes.size() < 4) return false;
            out = Bos{load_u32(bytes.data())};
            return true;
        case 3: {
            Template t;
            std::size_t at = 0;
            for (int i = 0; i < 6; ++i) {
                // at only ever advances past bytes already checked, so it never exceeds size and
                // this subtraction cannot wrap.
                if (bytes.size() - at < 4) return false;
                const std::uint64_t count = load_u32(bytes.data() + at);
                at += 4;
                // In 64 bits: a count near 2^32 must not wrap past the check.
                if ((bytes.size() - at) / 4 < count) return false;
                std::vector<TokenId>& list = *template_list(t, i);
                // The resize comes only after the count passed the size check, so a huge count in
                // a short section allocates nothing. For example, six empty lists take 24 bytes of
                // zero counts.
                list.resize(count);
                for (std::uint64_t k = 0; k < count; ++k, at += 4)
                    list[k] = load_u32(bytes.data() + at);
            }
            // Assigned only once all six lists are read, so a failure leaves out unchanged.
            out = std::move(t);
            return true;
        }
        default:
            return false;
    }
}

std::expected<std::vector<std::uint8_t>, BinaryFormatError> write_pp_data(
    const PostProcessor& post_processor) {
    std::vector<std::uint8_t> out;
    ByteWriter w{out};
    // NoPostProcessor matches none of the branches and yields an empty vector.
    if (const auto* cs = std::get_if<ClsSep>(&post_processor)) {
        w.u32(cs->cls);
        w.u32(cs->sep);
    } else if (const auto* b = std::get_if<Bos>(&post_processor)) {
        w.u32(b->bos);
    } else if (const auto* t = std::get_if<Template>(&post_processor)) {
        std::size_t size = 0;
        for (int i = 0; i < 6; ++i) {
            const std::size_t n = template_list(*t, i)->size();
            // Checked before any byte is written, so a refusal leaves no partial output.
            if (n > 0xFFFFFFFFu) return std::unexpected(invalid_data(kTooLargeForFormat));
            // Each list costs a 4-byte count plus 4 bytes per id. For example, two ids take 12
            // bytes.
            size += 4 + 4 * n;
        }
        out.reserve(size);
        for (int i = 0; i < 6; ++i) {
            const std::vector<TokenId>& list = *template_list(*t, i);
            w.u32(static_cast<std::uint32_t>(list.size()));
            for (const TokenId id : list) w.u32(id);
        }
    }
    return out;
}

}  // namespace vorix
