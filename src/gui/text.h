// Short forms for the window's code. Inside MainWindow an unqualified tr() is QObject::tr, so
// catalogue texts are fetched through T() instead.
#pragma once

#include "common/format.h"
#include "common/i18n.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace ostrel {

// The catalogue text of `key` in the current language, placeholders filled.
inline QString T(std::string_view key, std::initializer_list<TrArg> values = {}) {
    return QString::fromStdString(ostrel::tr(key, values));
}

// human() as a QString.
inline QString H(std::int64_t bytes) {
    return QString::fromStdString(human(bytes));
}

} // namespace ostrel
