// Values, record equality and the canonical JSON text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "helpers.hpp"
#include "sync/merge/record.hpp"

namespace trekmoor::sync {
namespace {

using testing::rec;

// Runs write_canonical_real into a fresh string, so each case compares only the text appended for
// one double.
std::string real_text(double d) {
    std::string out;
    write_canonical_real(out, d);
    return out;
}

// One table row: the double to write and the exact text it must produce.
struct RealCase {
    double value;
    const char* text;
};

TEST(CanonicalReal, Forms) {
    const RealCase cases[] = {
        {1.0, "1.0"},
        {120.0, "120.0"},
        {12.9716, "12.9716"},
        {0.00001234, "0.00001234"},
        {0.000001234, "1.234e-6"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {1.5e300, "1.5e300"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {-2.5, "-2.5"},
        {-0.000001234, "-1.234e-6"},
        {-1e16, "-1e16"},
        {0.30000000000000004, "0.30000000000000004"},
        {76.95, "76.95"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // The expected text is streamed into the failure message, so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

// Short output must still read back exactly: std::stod on each text must return the identical
// double, even for values with no short decimal form such as 1.0 / 3.
TEST(CanonicalReal, ReadsBackToTheSameValue) {
    const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e-7, 123456.789, 9007199254740993.0, 1e-300, 4.35};
    for (double v : values) {
        const std::string t = real_text(v);
        EXPECT_EQ(std::stod(t), v) << t;
    }
}

TEST(CanonicalString, Escapes) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"/ stays", R"("/ stays")"},
        {"\x7f", "\"\x7f\""},
        {"₹ 500 “quoted” − ok", "\"₹ 500 “quoted” − ok\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        std::string out;
        write_canonical_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(CanonicalRecord, MembersInByteOrderWithoutSpaces) {
    // Upper-case letters sort before lower-case ones and "_" (0x5F) between them; a prefix first.
    Record r = rec(R"({"b":1,"a_b":2.0,"a":"x","B":null,"ab":-3,"é":true})");
    EXPECT_EQ(testing::text(r), R"({"B":null,"a":"x","a_b":2.0,"ab":-3,"b":1,"é":true})");
}

// An unsigned value beyond the signed 64-bit range and the signed minimum keep their exact digits.
// Members of nested objects are sorted as well, while array elements keep their order.
TEST(CanonicalRecord, IntegersAndNestedValues) {
    Record r = rec(R"({"big":18446744073709551615,"min":-9223372036854775808,"list":[1,2.5,{"z":1,"a":[]}],"t":false})");
    EXPECT_EQ(testing::text(r),
              R"({"big":18446744073709551615,"list":[1,2.5,{"a":[],"z":1}],"min":-9223372036854775808,"t":false})");
}

// A record built from doubles rather than parsed text writes in the same canonical way: 1.0 keeps
// its point and 0.00001234 stays in plain form.
TEST(CanonicalRecord, StoredRealWeightReadsWithPoint) {
    NamePool pool;
    Record r(pool.intern({"id", "lat", "weight"}), {std::string("p1"), 0.00001234, 1.0});
    EXPECT_EQ(canonical_text(r), R"({"id":"p1","lat":0.00001234,"weight":1.0})");
}

// Equality follows the JSON kind as well as the value. 1 and 1.0 differ, and null differs from the
// empty string. Object member order doesn't matter, but an extra member does, even one that is
// null.
TEST(ValueEquality, JsonTypesMatter) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"1", "1", true},
        {"1", "1.0", false},
        {"1.0", "1.0", true},
        {"true", "1", false},
        {"null", "\"\"", false},
        {"\"a\"", "\"a\"", true},
        {"\"a\"", "\"A\"", false},
        {"[1,2]", "[1,2]", true},
        {"[1,2]", "[2,1]", false},
        {"[1]", "[1.0]", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":null})", false},
        {"18446744073709551615", "18446744073709551615", true},
        {"18446744073709551615", "-1", false},
        {"9223372036854775807", "9223372036854775807", true},
    };
    for (const auto& c : cases) {
        const Value a = value_from_json(Json::parse(c.a));
        const Value b = value_from_json(Json::parse(c.b));
        EXPECT_EQ(values_equal(a, b), c.equal) << c.a << " vs " << c.b;
        // Each pair is also checked in reverse order, so values_equal must give the same answer
        // whichever side comes first.
        EXPECT_EQ(values_equal(b, a), c.equal) << c.b << " vs " << c.a;
    }
}

// Records compare like JSON objects: member order is ignored, while a different number kind, an
// extra member or a different member name makes them unequal.
TEST(RecordEquality, MemberOrderIrrelevantTypesAndMembersMatter) {
    EXPECT_TRUE(records_equal(rec(R"({"a":1,"b":2})"), rec(R"({"b":2,"a":1})")));
    EXPECT_FALSE(records_equal(rec(R"({"a":1})"), rec(R"({"a":1.0})")));
    EXPECT_FALSE(records_equal(rec(R"({"a":1})"), rec(R"({"a":1,"b":null})")));
    EXPECT_FALSE(records_equal(rec(R"({"a":1})"), rec(R"({"b":1})")));
}

TEST(ValueConversion, JsonRoundTrip) {
    const char* texts[] = {"null", "0", "-5", "2.5", "\"t\"", "true", "[1,{\"a\":2}]", "18446744073709551615"};
    for (const char* t : texts) {
        const Json j = Json::parse(t);
        // Each text goes from JSON to Value and back again and must compare equal to the parsed
        // original.
        EXPECT_TRUE(json_equal(value_to_json(value_from_json(j)), j)) << t;
    }
    // A non-negative integer that fits 64 signed bits becomes an ordinary integer value.
    EXPECT_EQ(value_from_json(Json::parse("42")).index(), 1u);
    // 18446744073709551615 exceeds the signed 64-bit range, so it lands in alternative 4 of the
    // Value variant instead of alternative 1.
    EXPECT_EQ(value_from_json(Json::parse("18446744073709551615")).index(), 4u);
}

}  // namespace
}  // namespace trekmoor::sync
