// The pure rules of the backups folder, as tables of cases.
#include "backup/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trekmoor::backup {
namespace {

// The cases pin the rule: the lowercase prefix of a known kind and one dash, then letters, digits,
// dashes, underscores or single dots, then a lowercase ".db". An empty stamp passes. An unknown
// kind, an underscore in place of the dash, a space, a slash or backslash, a non-ASCII byte, a
// doubled dot or anything after ".db" fails.
TEST(BackupNames, WhichNamesAreBackups) {
    struct Case {
        std::string name;
        bool expected;
    };
    // The zero-byte case gives its length, 29: 25 characters, the zero, then ".db". Built from the
    // literal alone, the string would stop at the zero and test a different name.
    const std::vector<Case> cases = {
        {"trekmoor-daily-2026-03-14.db", true},
        {"trekmoor-weekly-2026-W11.db", true},
        {"trekmoor-presync-001773480000123.db", true},
        {"trekmoor-prerestore-001773480000.db", true},
        {"trekmoor-imported-001773480000.db", true},
        {"trekmoor-export-001773480000.db", true},
        // Only the characters and the prefix matter, not the stamp's shape.
        {"trekmoor-daily-x.db", true},
        {"trekmoor-daily-.db", true},
        {"trekmoor-daily-_A.b-c.db", true},
        {"trekmoor-daily_A.db", false},
        {"trekmoor-daily-2026-03-14.DB", false},
        {"trekmoor-daily-2026-03-14.db.tmp", false},
        {"trekmoor-daily-2026-03-14.db.restoring", false},
        {"trekmoor-daily-2026 03-14.db", false},
        {"trekmoor-daily-x..db", false},
        {"trekmoor-daily..x.db", false},
        {"../travel.db", false},
        {"travel.db", false},
        {"trekmoor-monthly-2026-03.db", false},
        {"Trekmoor-daily-2026-03-14.db", false},
        {"trekmoor-daily", false},
        {"trekmoor-daily-2026/03-14.db", false},
        {"trekmoor-daily-2026\\03-14.db", false},
        {"trekmoor-daily-2026-03-14\xC3\xA9.db", false},
        {std::string("trekmoor-daily-2026-03-14\0.db", 29), false},
        {"", false},
        {".db", false},
    };
    // Each failing case prints its own name.
    for (const auto& c : cases) EXPECT_EQ(is_backup_name(c.name), c.expected) << c.name;
}

// Only shape is checked. A day stamp is four digits, dash, two digits, dash, two digits; a week
// stamp is four digits, "-W", two digits. An out-of-range month or week passes, while a lowercase
// w, a one- or three-digit week, a trailing space or a full-width digit fails. No case is both
// kinds.
TEST(BackupNames, StampShapes) {
    struct Case {
        std::string text;
        bool day;
        bool week;
    };
    const std::vector<Case> cases = {
        {"2026-03-14", true, false},
        {"2026-13-45", true, false},  // only the shape is checked
        {"0000-00-00", true, false},
        {"2026-3-14", false, false},
        {"2026-03-14 ", false, false},
        {"2026/03/14", false, false},
        {"2026-03-1a", false, false},
        {"２026-03-14", false, false},  // a full-width digit is not ASCII
        {"2026-W11", false, true},
        {"2026-W99", false, true},
        {"2026-11", false, false},
        {"2026-w11", false, false},
        {"2026-W1", false, false},
        {"2026-W111", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_day_stamp(c.text), c.day) << c.text;
        EXPECT_EQ(is_week_stamp(c.text), c.week) << c.text;
    }
}

// millis_stamp pads to 15 digits and seconds_stamp to 12, and negative times become all zeros.
TEST(BackupNames, TimeStampsHaveFixedWidths) {
    EXPECT_EQ(millis_stamp(1773480000123), "001773480000123");
    EXPECT_EQ(millis_stamp(0), "000000000000000");
    EXPECT_EQ(millis_stamp(-5), "000000000000000");
    EXPECT_EQ(seconds_stamp(1773480000), "001773480000");
    EXPECT_EQ(seconds_stamp(-1), "000000000000");

    EXPECT_EQ(daily_name("2026-03-14"), "trekmoor-daily-2026-03-14.db");
    EXPECT_EQ(weekly_name("2026-W11"), "trekmoor-weekly-2026-W11.db");
    EXPECT_EQ(presync_name(1773480000123), "trekmoor-presync-001773480000123.db");
    // The prerestore, imported and export names use seconds. For example, 1773480000999 ms loses
    // its last three digits to give 1773480000, padded to 001773480000, so the fraction is cut
    // off, not rounded. Presync keeps milliseconds.
    EXPECT_EQ(prerestore_name(1773480000999), "trekmoor-prerestore-001773480000.db");
    EXPECT_EQ(imported_name(1773480000000), "trekmoor-imported-001773480000.db");
    EXPECT_EQ(export_name(1773480001500), "trekmoor-export-001773480001.db");
    // A clock before 1970 gives all zeros, also within the last second before it.
    EXPECT_EQ(prerestore_name(-1), "trekmoor-prerestore-000000000000.db");
    // The same clamp applies in the wider field, giving fifteen zeros.
    EXPECT_EQ(presync_name(-1), "trekmoor-presync-000000000000000.db");
    // Small stamps, padded with zeros, still give names that is_backup_name accepts.
    for (const auto& n : {presync_name(5), prerestore_name(5), imported_name(5), export_name(5)})
        EXPECT_TRUE(is_backup_name(n)) << n;
}

// A leftover is a backup name followed by exactly one ".tmp" or ".restoring". Other suffixes, a
// doubled suffix, or a base that is not itself a backup name do not count.
TEST(BackupNames, LeftoversAreWorkingFilesOfBackupNames) {
    struct Case {
        std::string name;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"trekmoor-daily-2026-03-14.db.tmp", true},
        {"trekmoor-daily-2026-03-14.db.restoring", true},
        {"trekmoor-weekly-2026-W11.db.tmp", true},
        {"trekmoor-imported-001773480000.db.tmp", true},
        {"notes.tmp", false},
        {"trekmoor-daily-x..db.tmp", false},
        {"trekmoor-daily-2026-03-14.db", false},
        {"trekmoor-daily-2026-03-14.db.encrypting", false},
        {"trekmoor-daily-2026-03-14.db.tmp.tmp", false},
        {"trekmoor-daily-2026-03-14.DB.tmp", false},
        {"travel.db.tmp", false},
        {".tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_leftover_name(c.name), c.expected) << c.name;
    // Both helpers append their suffix to the whole name, ".db" included.
    EXPECT_EQ(working_name("trekmoor-daily-2026-03-14.db"), "trekmoor-daily-2026-03-14.db.tmp");
    EXPECT_EQ(restoring_name("trekmoor-daily-2026-03-14.db"), "trekmoor-daily-2026-03-14.db.restoring");
}

// Zero-padding the day keeps name order equal to day order, so day 10 sorts after day 09. The
// 40-byte buffer has room for the 28 characters and the terminator.
std::vector<std::string> days(int first, int last) {
    std::vector<std::string> out;
    for (int d = first; d <= last; ++d) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "trekmoor-daily-2026-03-%02d.db", d);
        out.push_back(buf);
    }
    return out;
}

// The cases show that names_to_prune counts only valid backup names with the given prefix, keeps
// the `keep` highest by name, and answers the rest from highest to lowest.
TEST(BackupNames, RotationDeletesTheLowestNamesOfOneKind) {
    struct Case {
        std::string what;
        std::vector<std::string> names;
        std::string prefix;
        std::size_t keep;
        std::vector<std::string> expected;
    };
    auto eight = days(1, 8);
    // The extras include a working file and an upper-case ".DB" name that would sort below the
    // daily names. They are not counted, so eight valid names with keep 7 still give one excess.
    auto with_others = eight;
    with_others.insert(with_others.end(), {"trekmoor-weekly-2026-W01.db", "trekmoor-imported-000000000001.db",
                                           "trekmoor-daily-2026-03-00.db.tmp", "trekmoor-daily-2026-02-01.DB",
                                           "trekmoor-daily-x..db", "notes.txt"});
    // Seven names for days 10 to 16 plus one later-year name make eight. Order is by name, so day
    // 10 goes and the later-year copy stays.
    auto future = days(10, 16);
    future.push_back("trekmoor-daily-2027-01-01.db");  // dated in the future: sorts highest
    // In the weekly case, the earlier-year week is listed last but still sorts lowest, so input
    // order does not matter. With keep zero, every name is returned, highest first.
    const std::vector<Case> cases = {
        {"seven days: nothing", days(1, 7), "trekmoor-daily-", 7, {}},
        {"eighth day: the lowest", eight, "trekmoor-daily-", 7, {"trekmoor-daily-2026-03-01.db"}},
        {"other kinds and working files untouched", with_others, "trekmoor-daily-", 7,
         {"trekmoor-daily-2026-03-01.db"}},
        {"future copy outlives a real day", future, "trekmoor-daily-", 7, {"trekmoor-daily-2026-03-10.db"}},
        {"deleted greatest first", days(1, 10), "trekmoor-daily-", 7,
         {"trekmoor-daily-2026-03-03.db", "trekmoor-daily-2026-03-02.db", "trekmoor-daily-2026-03-01.db"}},
        {"weekly keeps four",
         {"trekmoor-weekly-2026-W09.db", "trekmoor-weekly-2026-W10.db", "trekmoor-weekly-2026-W11.db",
          "trekmoor-weekly-2026-W12.db", "trekmoor-weekly-2025-W52.db"},
         "trekmoor-weekly-",
         4,
         {"trekmoor-weekly-2025-W52.db"}},
        {"keep zero deletes all", {"trekmoor-presync-000000000000002.db", "trekmoor-presync-000000000000001.db"},
         "trekmoor-presync-", 0,
         {"trekmoor-presync-000000000000002.db", "trekmoor-presync-000000000000001.db"}},
        {"empty folder", {}, "trekmoor-daily-", 7, {}},
    };
    // The label identifies a failing case.
    for (const auto& c : cases) EXPECT_EQ(names_to_prune(c.names, c.prefix, c.keep), c.expected) << c.what;
}

// The expected order follows the third value of each entry from largest to smallest, 3000 down to
// 0. The two entries sharing 2000 come out weekly before daily, which is descending name order.
TEST(BackupNames, ListingOrderAndWhatIsListed) {
    std::vector<BackupEntry> entries = {
        {"trekmoor-daily-2026-03-13.db", 10, 1000},
        {"trekmoor-daily-2026-03-14.db", 10, 2000},
        {"trekmoor-weekly-2026-W11.db", 10, 2000},
        {"trekmoor-imported-000000000001.db", 10, 0},
        {"trekmoor-presync-000000000000001.db", 10, 3000},
    };
    sort_listing(entries);
    std::vector<std::string> order;
    for (const auto& e : entries) order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"trekmoor-presync-000000000000001.db", "trekmoor-weekly-2026-W11.db",
                                               "trekmoor-daily-2026-03-14.db", "trekmoor-daily-2026-03-13.db",
                                               "trekmoor-imported-000000000001.db"}));

    // Imported copies are listed; export names are not, even though they are backup names, and
    // neither are working files.
    EXPECT_TRUE(is_listed_name("trekmoor-imported-001773480000.db"));
    EXPECT_FALSE(is_listed_name("trekmoor-export-001773480000.db"));
    EXPECT_FALSE(is_listed_name("trekmoor-daily-2026-03-14.db.tmp"));
}

// The cases fit sizes of at least 1024 that are whole multiples of 512. 1536 and 4608 pass, 1025
// and 4097 fail, and 512 fails although it is a multiple.
TEST(BackupNames, SizeRule) {
    struct Case {
        std::uint64_t size;
        bool expected;
    };
    const std::vector<Case> cases = {{0, false},    {512, false},  {600, false},  {1000, false}, {1023, false},
                                     {1024, true},  {1536, true},  {4096, true},  {4097, false}, {4608, true},
                                     {1025, false}, {8192, true}};
    for (const auto& c : cases) EXPECT_EQ(follows_size_rule(c.size), c.expected) << c.size;
}

// Only leading and trailing white space goes, including the multi-byte kinds. Inner spaces stay,
// and an invalid byte or a lone lead byte is returned as it was.
TEST(BackupNames, TrimUnicodeWhiteSpace) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"   ", ""},
        {"\t/tmp/x \n", "/tmp/x"},
        {"\xC2\xA0/tmp/x\xE3\x80\x80", "/tmp/x"},    // no-break space, ideographic space
        {"\xE2\x80\x83 a b \xE2\x80\xA8", "a b"},  // em space, line separator
        {"/tmp/a b", "/tmp/a b"},
        {"\xE2\x80\x8B/x", "\xE2\x80\x8B/x"},  // zero-width space is not white space
        {"/x\xFF", "/x\xFF"},                  // invalid byte kept
        {"\xC2", "\xC2"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(trim_white_space(c.text)), c.expected) << c.text;
}

}  // namespace
}  // namespace trekmoor::backup
