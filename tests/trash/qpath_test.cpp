// Paths cross into QString for the views and come back for recycling; a name that changes on the
// way would make the program act on another file, or none.
#include "gui/qpath.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>

namespace {

using ostrel::from_qstring;
using ostrel::path_text;
using ostrel::to_qstring;

TEST(QPath, ValidUtf8BecomesItsCharacters) {
    for (const char* text : {"", "plain/path.txt", "/home/u/caf\xc3\xa9.txt", "/\xe2\x82\xac",
                             "/emoji \xf0\x9f\x98\x80", "/max \xf4\x8f\xbf\xbf"}) {
        SCOPED_TRACE(text);
        const QString converted = to_qstring(text);
        EXPECT_EQ(converted, QString::fromUtf8(text));
        EXPECT_EQ(from_qstring(converted), path_text(text));
    }
}

TEST(QPath, InvalidBytesTravelAsLoneSurrogates) {
    struct Case {
        path_text bytes;
        std::u16string expected;
    };
    const std::vector<Case> cases{
        {"\xff", u"\xdcff"},
        {"a\x80z", u"a\xdc80z"},
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                     // overlong '/'
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},           // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"}, // above U+10FFFF
        {"\xe2\x82", u"\xdce2\xdc82"},                     // cut short
        {"caf\xe9.txt", u"caf\xdce9.txt"},                 // Latin-1
        {"\xe2\x82\xac\xe2", u"\u20ac\xdce2"},
    };
    for (const Case& c : cases) {
        const QString converted = to_qstring(c.bytes);
        EXPECT_EQ(converted, QString::fromStdU16String(c.expected)) << c.bytes;
        EXPECT_EQ(from_qstring(converted), c.bytes);
    }
}

TEST(QPath, EveryByteStringSurvivesTheRoundTrip) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const path_text bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(from_qstring(to_qstring(bytes)), bytes) << a << " " << b;
        }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 24);
    for (int round = 0; round < 20000; ++round) {
        path_text bytes;
        for (int n = length(random); n > 0; --n) {
            // Bias towards the bytes that start and continue multi-byte sequences.
            const int value = byte(random);
            bytes += static_cast<char>(round % 2 ? value : 0x80 | (value & 0x7f));
        }
        ASSERT_EQ(from_qstring(to_qstring(bytes)), bytes);
    }
}

TEST(QPath, TextWithoutAByteFormBecomesReplacementCharacter) {
    const QString lone_high = QString::fromStdU16String(u"a\xd800z");
    EXPECT_EQ(from_qstring(lone_high), path_text("a\xef\xbf\xbdz"));
}

} // namespace
