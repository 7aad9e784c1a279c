#include "common/csv.h"

#include "common/format.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ostrel {

namespace {

// "%Y-%m-%d %H:%M:%S" written by hand: strftime's %Y does not pad years below 1000.
std::string modified_text(double mtime) {
    if (!std::isfinite(mtime)) {
        throw std::runtime_error("modification time out of range");
    }
    // The fraction of a second is cut off towards the earlier second, as a clock would show it.
    double whole = std::floor(mtime);
    std::tm t{};
    if (whole < -9.2e18 || whole > 9.2e18 || !local_tm(static_cast<std::int64_t>(whole), t)) {
        throw std::runtime_error("modification time has no local form");
    }
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
        throw std::runtime_error("modification time out of range");
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

} // namespace

std::string csv_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string out;
    out.reserve(field.size() + 2);
    out += '"';
    for (char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_document(const std::vector<Group>& groups) {
    std::string out = "\xEF\xBB\xBF"
                      "group,path,size,modified\r\n";
    std::size_t number = 0;
    for (const Group& group : groups) {
        std::string prefix = std::to_string(++number) + ',';
        for (const FileInfo& member : group) {
            out += prefix;
            out += csv_field(path_utf8(member.path));
            out += ',';
            out += std::to_string(member.size);
            out += ',';
            out += modified_text(member.mtime);
            out += "\r\n";
        }
    }
    return out;
}

} // namespace ostrel
