// The page decoders on their own, many thousand pages a second: the input is
// one page (padded or cut to the page size) fed to every decoder, and what a
// decoder takes goes to its encoder too. The same bytes are read as a
// property list as well.
#include <algorithm>

#include "format/data_page.h"
#include "format/format.h"
#include "format/index_page.h"
#include "format/long_value.h"
#include "format/property_blob.h"
#include "format/table_def.h"
#include "format/text.h"
#include "fuzz/fuzz_support.h"

namespace {

template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const jet::Error&) {
    }
}

void asPage(std::span<const uint8_t> input, const jet::Format& fmt) {
    std::vector<uint8_t> page(input.begin(), input.begin() + std::min<size_t>(input.size(), fmt.pageSize));
    page.resize(fmt.pageSize);
    guarded([&] { jet::decodeIndexPage(page, jet::IndexPageLayout::forVersion(fmt.version)); });
    guarded([&] {
        jet::DataPage dp(page, fmt, 5);
        (void)dp.tdefPage();
        (void)dp.isLongValuePage();
        for (uint16_t i = 0; i < dp.rowCount(); ++i) {
            guarded([&] {
                jet::RowSlot s = dp.row(i);
                if (s.lookup) dp.lookupTarget(s);
                if (s.bytes.size() >= 12) jet::LongValueField::parse(s.bytes);
            });
        }
    });
    guarded([&] {
        jet::EditableDataPage w = jet::EditableDataPage::parse(page, fmt, 5);
        for (size_t i = 0; i < w.slotCount(); ++i) (void)w.slot(i).bytes.size();
        (void)w.freeForNewRow();
        w.image();
    });
    // A definition the decoder takes, the encoder must take too.
    static const jet::Charset charset;
    for (std::span<const uint8_t> definition : {std::span<const uint8_t>(page), input}) {
        guarded([&] {
            jet::TableDef def = jet::decodeTableDef(definition, fmt, charset);
            if (fmt.version == 4) jet::encodeTableDef(def, fmt);
        });
    }
}

// The input as a property list, and again behind the magic of each version so
// that the chunks are reached; a Jet 4 list decoded encodes to one that
// decodes alike.
void asProperties(std::span<const uint8_t> input) {
    static const jet::Charset charset;
    for (int version : {3, 4}) {
        std::vector<uint8_t> withMagic = version == 3 ? std::vector<uint8_t>{'K', 'K', 'D', 0}
                                                      : std::vector<uint8_t>{'M', 'R', '2', 0};
        withMagic.insert(withMagic.end(), input.begin(), input.end());
        for (std::span<const uint8_t> blob : {input, std::span<const uint8_t>(withMagic)}) {
            guarded([&] {
                const std::vector<jet::PropertyBlock> blocks = jet::decodeProperties(blob, version, charset);
                (void)jet::requiredColumns(blocks);
                if (version != 4) return;
                const std::vector<jet::PropertyBlock> again =
                    jet::decodeProperties(jet::encodeProperties(blocks), 4, charset);
                if (jet::requiredColumns(again) != jet::requiredColumns(blocks)) __builtin_trap();
            });
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    asPage(input, jet::Format::jet4());
    asPage(input, jet::Format::jet3());
    jet::decodeJet4Text(input);
    asProperties(input);
    return 0;
}
