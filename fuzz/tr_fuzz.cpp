// Catalogue look-ups with arbitrary keys, languages and named values: no crash; a key the
// catalogue lacks comes back unchanged; placeholders are filled in one pass, so an inserted value
// is never searched for placeholders again.
#include "common/i18n.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

namespace {

const char* const NAMES[] = {"n", "d", "a", "b", "size", "g", "w", "p", "v"};

std::string text_of(const ostrel::TrValue& v) {
    if (const auto* n = std::get_if<long long>(&v)) {
        return std::to_string(*n);
    }
    return std::get<std::string>(v);
}

// The expected result, written independently: each {name} of the template that has a value is
// replaced by the first value given under that name; everything else is copied.
std::string filled(std::string_view text, const std::vector<std::string>& names,
                   const std::vector<ostrel::TrValue>& values) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            out += text[i++];
            continue;
        }
        out += text_of(values[static_cast<std::size_t>(it - names.begin())]);
        i = close + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    static const std::vector<std::string_view> keys = ostrel::catalogue_keys();

    const std::string code = in.ConsumeBool() ? std::string(in.PickValueInArray({"ar", "en", "fr"}))
                                              : in.ConsumeRandomLengthString(4);
    ostrel::set_lang(code);
    const std::string now = ostrel::lang();
    FUZZ_CHECK(now == (code == "en" || code == "fr" ? code : "ar"), "set_lang and lang agree");

    const std::string key =
        in.ConsumeBool()
            ? std::string(keys[in.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)])
            : in.ConsumeRandomLengthString(32);
    const bool known = std::find(keys.begin(), keys.end(), key) != keys.end();

    std::vector<std::string> names;
    std::vector<ostrel::TrValue> values;
    const int count = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < count; ++k) {
        names.push_back(in.ConsumeBool() ? std::string(in.PickValueInArray(NAMES))
                                         : in.ConsumeRandomLengthString(8));
        if (in.ConsumeBool()) {
            values.emplace_back(in.ConsumeIntegral<long long>());
        } else if (in.ConsumeBool()) {
            // A value that looks like a placeholder itself.
            values.emplace_back("{" + std::string(in.PickValueInArray(NAMES)) + "}");
        } else {
            values.emplace_back(in.ConsumeRandomLengthString(64));
        }
    }

    std::string got;
    switch (count) {
    case 0:
        got = ostrel::tr(key);
        break;
    case 1:
        got = ostrel::tr(key, {{names[0], values[0]}});
        break;
    case 2:
        got = ostrel::tr(key, {{names[0], values[0]}, {names[1], values[1]}});
        break;
    default:
        got =
            ostrel::tr(key, {{names[0], values[0]}, {names[1], values[1]}, {names[2], values[2]}});
        break;
    }
    if (!known) {
        FUZZ_CHECK(got == key, "a missing key comes back unchanged");
        return 0;
    }
    const std::string text = ostrel::tr(key);
    FUZZ_CHECK(!text.empty(), "every key has a text");
    FUZZ_CHECK(got == (count == 0 ? text : filled(text, names, values)),
               "placeholders are filled once, values taken literally");
    return 0;
}
