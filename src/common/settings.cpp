#include "common/settings.h"

#include "common/atomic_file.h"
#include "common/settings_p.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// The folder beside the executable is used only when a file can really be written into it.
bool writable_folder(const fs::path& folder) {
    return platform::make_folders(folder) && probe_writable(folder.native());
}

// Shortest form that reads back to the same value, always with a digit after the point, and an
// exponent only outside 1e-4 <= |v| < 1e16 ("1e-07", "1e+16").
std::string format_double(double v) {
    if (!std::isfinite(v)) {
        return "null"; // JSON has no spelling for these
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, res.ptr - buf);
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exp = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    std::string out;
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else {
            const std::size_t whole = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, whole);
                out += '.';
                out.append(digits, whole);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    const int mag = exp < 0 ? -exp : exp;
    if (mag < 10) {
        out += '0';
    }
    out += std::to_string(mag);
    return out;
}

std::string scalar(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// nlohmann's own layout matches ours except for some fractional numbers ("1e+15" where
// "1000000000000000.0" is wanted), so the tree is walked here and only scalars go to the library.
void write_value(std::string& out, const json& v, int indent, std::string_view eol) {
    if (v.is_binary()) {
        if (v.get_binary().has_subtype() && v.get_binary().subtype() == WHOLE_NUMBER_TEXT) {
            out.append(v.get_binary().begin(), v.get_binary().end());
        } else {
            out += "null"; // nothing else puts bytes in the map
        }
        return;
    }
    if (v.is_number_float()) {
        out += format_double(v.get<double>());
        return;
    }
    if (!v.is_structured()) {
        out += scalar(v);
        return;
    }
    const bool object = v.is_object();
    if (v.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    out += object ? '{' : '[';
    out += eol;
    std::size_t left = v.size();
    const std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
    for (auto it = v.begin(); it != v.end(); ++it) {
        out += pad;
        if (object) {
            out += scalar(json(it.key()));
            out += ": ";
        }
        write_value(out, *it, indent + 2, eol);
        if (--left > 0) {
            out += ',';
        }
        out += eol;
    }
    out.append(static_cast<std::size_t>(indent), ' ');
    out += object ? '}' : ']';
}

// Readers never fail: a missing member reads like one of the wrong type.
const json& member(const json& map, const char* key) {
    static const json none;
    if (!map.is_object()) {
        return none;
    }
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// Whether the JSON text's brackets nest at most `limit` deep; brackets inside strings don't count.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The library's tree builder, except that a whole number beyond 64 bits keeps its text: the
// parser hands such a number over as a double, together with the text it read.
class Loader {
public:
    explicit Loader(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& text) {
        const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
        if (text.size() > digits &&
            text.find_first_not_of("0123456789", digits) == json::string_t::npos) {
            json::binary_t raw(std::vector<std::uint8_t>(text.begin(), text.end()),
                               WHOLE_NUMBER_TEXT);
            return dom_.binary(raw);
        }
        return dom_.number_float(v, text);
    }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool key(json::string_t& k) { return dom_.key(k); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t at, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return dom_.parse_error(at, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
};

} // namespace

json parse_settings(std::string_view bytes) {
    // The library's reader takes a NUL byte for the end of the text; here it is a character that
    // no JSON text may hold outside a string, nor inside one unescaped.
    if (bytes.find('\0') != std::string_view::npos) {
        return json(json::value_t::discarded);
    }
    json result;
    Loader loader(result);
    bool ok = false;
    try {
        ok = json::sax_parse(bytes, &loader);
    } catch (const std::exception&) {
        ok = false;
    }
    return ok ? result : json(json::value_t::discarded);
}

const json& DEFAULTS() {
    static const json defaults = [] {
        json d = json::object();
        d["language"] = "ar";
        d["theme"] = "dark";
        d["roots"] = json::array();
        d["min_mb"] = 1;
        return d;
    }();
    return defaults;
}

fs::path data_dir(const fs::path& base) {
    if (!base.empty()) {
        fs::path beside = base / "data";
        if (writable_folder(beside)) {
            return beside;
        }
    }
    fs::path root = platform::env_path("APPDATA");
    if (root.empty()) {
        root = platform::home_dir();
    }
    if (root.empty()) {
        return {};
    }
    fs::path fallback = root / "OstrelDiskCleaner";
    if (!platform::make_folders(fallback)) {
        return {};
    }
    return fallback;
}

fs::path data_dir() {
    return data_dir(base_dir());
}

Settings::Settings() : Settings(data_dir()) {}

Settings::Settings(const fs::path& folder) : map(DEFAULTS()) {
    if (folder.empty()) {
        return;
    }
    path = folder / "settings.json";
    // Only a regular file, never one behind a link, of a sane size: a pipe would hang the start,
    // a link to a device would read for ever.
    std::optional<std::string> bytes;
    try {
        bytes = read_regular_file(path.native(), SETTINGS_SIZE_LIMIT);
    } catch (const std::exception&) {
        return;
    }
    // Copying and writing a value recurse once per level, so a file nested absurdly deep would
    // overflow the stack at start-up; no file this program writes comes anywhere near the limit.
    if (!bytes) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(path, ec);
        oversized_ =
            !ec && fs::is_regular_file(st) && fs::file_size(path, ec) > SETTINGS_SIZE_LIMIT && !ec;
        return;
    }
    if (!nesting_within(*bytes, 256)) {
        return;
    }
    // The parser rejects ill-formed UTF-8 as well as bad syntax; either way the defaults stay.
    json loaded = parse_settings(*bytes);
    if (loaded.is_discarded() || !loaded.is_object()) {
        return;
    }
    // Moved, not copied: a list of a million folders is read once, not twice.
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        map[it.key()] = std::move(*it);
    }
}

Written Settings::save() const {
    if (path.empty()) {
        return Written::failed;
    }
    if (oversized_ && map == DEFAULTS()) {
        return Written::ok; // nothing of the user's to keep yet
    }
    try {
        const Written result = write_file_atomically(path.native(), dump_settings(map));
        if (result == Written::ok) {
            oversized_ = false;
        }
        return result;
    } catch (const std::exception&) {
        // A failed save changes nothing; the next one tries again.
        return Written::failed;
    }
}

std::string Settings::language() const {
    const json& v = member(map, "language");
    return v.is_string() ? v.get<std::string>() : "ar";
}

std::string Settings::theme() const {
    const json& v = member(map, "theme");
    return v.is_string() ? v.get<std::string>() : "dark";
}

std::vector<std::string> Settings::roots() const {
    std::vector<std::string> out;
    const json& v = member(map, "roots");
    if (!v.is_array()) {
        return out;
    }
    for (const json& item : v) {
        if (item.is_string()) {
            out.push_back(item.get<std::string>());
        }
    }
    return out;
}

double Settings::min_mb() const {
    const json& v = member(map, "min_mb");
    if (v.is_binary() && v.get_binary().has_subtype() &&
        v.get_binary().subtype() == WHOLE_NUMBER_TEXT) {
        const std::string text(v.get_binary().begin(), v.get_binary().end());
        return std::strtod(text.c_str(), nullptr);
    }
    return v.is_number() ? v.get<double>() : 1.0;
}

std::vector<std::string> Settings::folder_list(const std::string& key) const {
    std::vector<std::string> out;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_array()) {
        return out;
    }
    for (const json& item : *it) {
        if (item.is_string()) {
            out.push_back(item.get<std::string>());
        }
    }
    return out;
}

void Settings::set_folder_list(const std::string& key, const std::vector<std::string>& folders) {
    json list = json::array();
    for (const std::string& folder : folders) {
        list.push_back(folder);
    }
    if (map.contains(key)) {
        map[key] = std::move(list);
        return;
    }
    if (folders.empty()) {
        return;
    }
    const std::string after =
        key == "excluded" && map.contains("protected") ? "protected" : "min_mb";
    json reordered = json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        reordered[it.key()] = std::move(*it);
        if (it.key() == after) {
            reordered[key] = std::move(list);
        }
    }
    if (!reordered.contains(key)) {
        reordered[key] = std::move(list);
    }
    map = std::move(reordered);
}

bool Settings::use_cache() const {
    const auto it = map.find("cache");
    return it == map.end() || !it->is_boolean() || it->get<bool>();
}

void Settings::set_use_cache(bool on) {
    if (map.contains("cache")) {
        map["cache"] = on;
        return;
    }
    const char* after = nullptr;
    for (const char* key : {"excluded", "protected", "min_mb"}) {
        if (map.contains(key)) {
            after = key;
            break;
        }
    }
    json reordered = json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        reordered[it.key()] = std::move(*it);
        if (after != nullptr && it.key() == after) {
            reordered["cache"] = on;
        }
    }
    if (!reordered.contains("cache")) {
        reordered["cache"] = on;
    }
    map = std::move(reordered);
}

std::string dump_settings(const json& map) {
    return dump_settings(map, platform::EOL);
}

std::string dump_settings(const json& map, std::string_view eol) {
    std::string out;
    write_value(out, map, 0, eol);
    return out;
}

} // namespace ostrel
