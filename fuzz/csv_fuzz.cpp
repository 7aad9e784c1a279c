// CSV quoting: every field, whatever its bytes, reads back as itself under an RFC 4180 reader,
// alone and within a record; and a whole export reads back as its records.
#include "common/csv.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A strict RFC 4180 reader of records ending with CR LF. No value when the text is malformed.
std::optional<std::vector<std::vector<std::string>>> read_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        return std::nullopt; // unterminated quote
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += text[i++];
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') {
                        return std::nullopt; // a quote inside a bare field
                    }
                    field += text[i++];
                }
            }
            record.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.substr(i, 2) == "\r\n") {
                i += 2;
                break;
            }
            return std::nullopt; // a field must end with a comma or CR LF
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> fields;
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    for (int k = 0; k < count; ++k) {
        fields.push_back(in.ConsumeRandomLengthString(256));
    }

    const std::string quoted = ostrel::csv_field(fields[0]);
    const auto alone = read_csv(quoted + "\r\n");
    FUZZ_CHECK(alone && alone->size() == 1 && alone->front().size() == 1 &&
                   alone->front().front() == fields[0],
               "a quoted field reads back as itself");
    const bool special = fields[0].find_first_of(",\"\r\n") != std::string::npos;
    FUZZ_CHECK(special == (quoted != fields[0]), "only fields that need quotes get them");

    std::string record;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        record += (k ? "," : "") + ostrel::csv_field(fields[k]);
    }
    const auto read = read_csv(record + "\r\n");
    FUZZ_CHECK(read && read->size() == 1 && read->front() == fields, "a record reads back");

    // A whole export of one group made of the fuzzed paths.
    ostrel::Group group;
    for (const auto& f : fields) {
        group.push_back({f, in.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX),
                         in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                          : in.ConsumeFloatingPointInRange<double>(-1e10, 1e10)});
    }
    std::string document;
    try {
        document = ostrel::csv_document({group, group});
    } catch (const std::runtime_error&) {
        return 0; // a path that is not UTF-8 or a time with no local form: refused as documented
    }
    FUZZ_CHECK(document.starts_with("\xEF\xBB\xBF"), "the export begins with the BOM");
    const auto rows = read_csv(std::string_view(document).substr(3));
    FUZZ_CHECK(rows.has_value(), "the export is well-formed CSV");
    FUZZ_CHECK(rows->size() == 1 + 2 * group.size(), "one record per member");
    for (std::size_t r = 1; r < rows->size(); ++r) {
        const auto& row = (*rows)[r];
        const auto& member = group[(r - 1) % group.size()];
        FUZZ_CHECK(row.size() == 4, "four fields per record");
        FUZZ_CHECK(row[0] == (r <= group.size() ? "1" : "2"), "group numbers count from 1");
        FUZZ_CHECK(row[1] == member.path, "the path reads back");
        FUZZ_CHECK(row[2] == std::to_string(member.size), "the size reads back");
        FUZZ_CHECK(row[3].size() >= 19, "the time is written whole");
    }
    return 0;
}
