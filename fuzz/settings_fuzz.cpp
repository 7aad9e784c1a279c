// The settings loader over arbitrary file contents: loading never throws past its caller, never
// touches the file, always yields the four standard keys first and in their order, and the
// readers and the writer cope with whatever was loaded.
#include "common/settings.h"
#include "fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path f = [] {
        char pattern[] = "/tmp/ostrel-settings-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return f;
}

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
    }
} cleanup;

bool all_finite(const ostrel::json& v) {
    if (v.is_number_float()) {
        return std::isfinite(v.get<double>());
    }
    if (v.is_structured()) {
        for (const auto& item : v) {
            if (!all_finite(item)) {
                return false;
            }
        }
    }
    return true;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = folder() / "settings.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::optional<ostrel::Settings> s;
    try {
        s.emplace(folder());
    } catch (...) {
        FUZZ_CHECK(false, "loading never throws");
    }
    FUZZ_CHECK(read_file(file) == bytes, "loading leaves the file as it was");
    FUZZ_CHECK(s->path == file, "the path is the folder's settings.json");
    FUZZ_CHECK(s->map.is_object() && s->map.size() >= 4, "the map holds the standard keys");
    const char* const standard[] = {"language", "theme", "roots", "min_mb"};
    auto it = s->map.begin();
    for (const char* key : standard) {
        FUZZ_CHECK(it.key() == key, "the standard keys come first, in their order");
        ++it;
    }
    try {
        (void)s->language();
        (void)s->theme();
        (void)s->roots();
        (void)s->min_mb();
    } catch (...) {
        FUZZ_CHECK(false, "the readers never throw");
    }

    // What a save would write reads back as the same map.
    std::string written;
    try {
        written = ostrel::dump_settings(s->map);
    } catch (...) {
        FUZZ_CHECK(false, "writing never throws");
    }
    const ostrel::json back = ostrel::parse_settings(written);
    FUZZ_CHECK(!back.is_discarded(), "the writer gives valid JSON");
    if (all_finite(s->map)) {
        FUZZ_CHECK(back == s->map, "the written map reads back equal");
    }
    return 0;
}
