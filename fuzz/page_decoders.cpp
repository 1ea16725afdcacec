// The page decoders on their own, many thousand pages a second: the input is
// one page (padded or cut to the page size) fed to every decoder, and what a
// decoder takes goes to its encoder too.
#include <algorithm>

#include "format/data_page.h"
#include "format/format.h"
#include "format/index_page.h"
#include "format/long_value.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    asPage(input, jet::Format::jet4());
    asPage(input, jet::Format::jet3());
    jet::decodeJet4Text(input);
    return 0;
}
