// libFuzzer target: the rich-text markup parser and the layout of its runs.
#include "som_geometry.h"
#include "som_markup.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two bytes per UTF-16 unit, as the markup arrives on Windows.
    std::wstring markup;
    for (size_t i = 0; i + 1 < size; i += 2) markup.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    const std::vector<SomMarkupRun> runs = ParseSomMarkup(markup);
    std::vector<SomSize> sizes;
    size_t total = 0;
    for (const SomMarkupRun& run : runs) {
        if (run.strText.empty()) __builtin_trap();
        if (run.nFont < -1 || run.nFont > 15) __builtin_trap();
        total += run.strText.size();
        sizes.push_back({static_cast<int32_t>(run.strText.size()), static_cast<int32_t>(run.nFont + 2)});
        uint16_t command = 0;
        ParseSomButtonLink(run.strLink, command);
    }
    if (total > markup.size()) __builtin_trap();
    LayoutSomRuns(sizes);
    return 0;
}
