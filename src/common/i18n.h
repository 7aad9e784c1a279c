// The three-language message catalogue. Texts are UTF-8.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

using TrValue = std::variant<long long, std::string>;
using TrArg = std::pair<std::string_view, TrValue>;

void set_lang(std::string_view code);
std::string lang();

// The key's text in the current language with its {name} placeholders filled in one pass.
std::string tr(std::string_view key, std::initializer_list<TrArg> values = {});

// Every key of the catalogue, in its order.
std::vector<std::string_view> catalogue_keys();

} // namespace ostrel
