// Lexical path normalisation in both styles, over arbitrary bytes and wide characters: it never
// crashes, gives a non-empty path, and a normal form normalises to itself.
#include "core/paths.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <class C> void check(std::basic_string_view<C> path, ostrel::PathStyle style) {
    using ostrel::normalise;
    const std::basic_string<C> once = normalise<C>(path, style);
    FUZZ_CHECK(!once.empty(), "the normal form is never empty");
    const std::basic_string<C> twice = normalise<C>(once, style);
    FUZZ_CHECK(twice == once, "normalising twice changes nothing");
    FUZZ_CHECK(ostrel::is_absolute<C>(once, style) == ostrel::is_absolute<C>(twice, style),
               "a normal form keeps its kind");
    // Made absolute against an absolute folder, a path is absolute and already normal.
    const std::basic_string<C> cwd = style == ostrel::PathStyle::windows
                                         ? std::basic_string<C>{C('C'), C(':'), C('\\'), C('w')}
                                         : std::basic_string<C>{C('/'), C('w')};
    const std::basic_string<C> absolute = ostrel::make_absolute<C>(path, cwd, style);
    FUZZ_CHECK(normalise<C>(absolute, style) == absolute, "make_absolute gives a normal form");
    const std::basic_string<C> joined =
        ostrel::join_path<C>(once, std::basic_string<C>{C('x')}, style);
    FUZZ_CHECK(joined.size() >= once.size() + 1, "join_path keeps the folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check<char>(bytes, ostrel::PathStyle::posix);
    check<char>(bytes, ostrel::PathStyle::windows);
    // The same input read as wide characters, two bytes each (Windows paths are UTF-16).
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wide.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
    check<wchar_t>(wide, ostrel::PathStyle::windows);
    check<wchar_t>(wide, ostrel::PathStyle::posix);
    return 0;
}
