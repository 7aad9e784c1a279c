// POSIX hands the command line over as the bytes the caller passed; they are the native text.
#include "app.h"

namespace ostrel {

std::vector<path_text> _command_words(int argc, char** argv) {
    std::vector<path_text> words;
    words.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) {
        words.emplace_back(argv[i] ? argv[i] : "");
    }
    return words;
}

void _attach_console() {}

} // namespace ostrel
