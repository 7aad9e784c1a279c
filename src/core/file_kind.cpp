#include "core/file_kind.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

namespace ostrel {

namespace {

struct Entry {
    std::string_view extension;
    FileKind kind;
};

using enum FileKind;

// Sorted by extension, in lower case, for a binary search.
// clang-format off
constexpr Entry TABLE[] = {
    {"3g2", video}, {"3gp", video}, {"7z", archive}, {"aac", audio}, {"accdb", document},
    {"aif", audio}, {"aiff", audio}, {"ape", audio}, {"apk", program}, {"appimage", program},
    {"arw", image}, {"asf", video}, {"avi", video}, {"avif", image}, {"bat", program},
    {"bin", archive}, {"bmp", image}, {"bz2", archive}, {"cab", archive}, {"cmd", program},
    {"com", program}, {"cr2", image}, {"cr3", image}, {"csv", document}, {"cue", archive},
    {"deb", archive}, {"djvu", document}, {"dll", program}, {"dmg", archive}, {"dng", image},
    {"doc", document}, {"docx", document}, {"dylib", program}, {"elf", program},
    {"eml", document}, {"epub", document}, {"exe", program}, {"flac", audio}, {"flv", video},
    {"gif", image}, {"gz", archive}, {"heic", image}, {"heif", image}, {"htm", document},
    {"html", document}, {"ico", image}, {"img", archive}, {"iso", archive}, {"jar", program},
    {"jpeg", image}, {"jpg", image}, {"jxl", image}, {"key", document}, {"lz", archive},
    {"lz4", archive}, {"lzma", archive}, {"m2ts", video}, {"m4a", audio}, {"m4v", video},
    {"md", document}, {"mid", audio}, {"midi", audio}, {"mkv", video}, {"mobi", document},
    {"mov", video}, {"mp3", audio}, {"mp4", video}, {"mpeg", video}, {"mpg", video},
    {"msg", document}, {"msi", program}, {"mts", video}, {"nef", image}, {"numbers", document},
    {"odp", document}, {"ods", document}, {"odt", document}, {"oga", audio}, {"ogg", audio},
    {"ogv", video}, {"opus", audio}, {"orf", image}, {"pages", document}, {"pdf", document},
    {"png", image}, {"ppt", document}, {"pptx", document}, {"ps1", program}, {"psd", image},
    {"qcow2", archive}, {"rar", archive}, {"raw", image}, {"rpm", archive}, {"rtf", document},
    {"sh", program}, {"so", program}, {"svg", image}, {"sys", program}, {"tar", archive},
    {"tbz2", archive}, {"tex", document}, {"tgz", archive}, {"tif", image}, {"tiff", image},
    {"ts", video}, {"txt", document}, {"txz", archive}, {"vdi", archive}, {"vhd", archive},
    {"vhdx", archive}, {"vmdk", archive}, {"vob", video}, {"wav", audio}, {"webm", video},
    {"webp", image}, {"wim", archive}, {"wma", audio}, {"wmv", video}, {"xls", document},
    {"xlsx", document}, {"xz", archive}, {"zip", archive}, {"zst", archive},
};
// clang-format on

constexpr std::size_t LONGEST = 8;

constexpr bool sorted_and_unique() {
    for (std::size_t k = 1; k < std::size(TABLE); ++k) {
        if (!(TABLE[k - 1].extension < TABLE[k].extension)) {
            return false;
        }
    }
    for (const Entry& e : TABLE) {
        if (e.extension.size() > LONGEST) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_and_unique(), "the table is searched by halves");

constexpr bool is_separator(path_char c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

} // namespace

FileKind kind_of_extension(std::basic_string_view<path_char> extension) {
    if (extension.empty() || extension.size() > LONGEST) {
        return FileKind::other;
    }
    // Only ASCII letters fold: every listed extension is ASCII, and a name with any other letter
    // is no listed one in any case.
    std::array<char, LONGEST> folded{};
    for (std::size_t k = 0; k < extension.size(); ++k) {
        const auto c = static_cast<std::make_unsigned_t<path_char>>(extension[k]);
        if (c == 0 || c >= 0x80) {
            return FileKind::other;
        }
        folded[k] =
            (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    const std::string_view key(folded.data(), extension.size());
    const Entry* end = std::end(TABLE);
    const Entry* at =
        std::lower_bound(std::begin(TABLE), end, key,
                         [](const Entry& e, std::string_view k) { return e.extension < k; });
    return at != end && at->extension == key ? at->kind : FileKind::other;
}

FileKind kind_of(std::basic_string_view<path_char> path) {
    std::size_t name = path.size();
    while (name > 0 && !is_separator(path[name - 1])) {
        --name;
    }
    const std::size_t dot = path.rfind(path_char('.'));
    // A dot that starts the name begins a hidden name, not an extension.
    if (dot == std::basic_string_view<path_char>::npos || dot <= name) {
        return FileKind::other;
    }
    return kind_of_extension(path.substr(dot + 1));
}

} // namespace ostrel
