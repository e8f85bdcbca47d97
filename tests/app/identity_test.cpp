/*
 * Tests load_or_create_identity and the device-name lookup, using a fake environment built by
 * env_of and reading sync-device.json back with slurp. A missing or damaged file must be replaced
 * by a fresh 32-digit lower-case hex id and a name from the environment. A valid file must be used
 * untouched. The name cases fix the order: COMPUTERNAME, then HOSTNAME, then the host name, then
 * "PC".
 */
#include "app/identity.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "support/temp_dir.hpp"

namespace trekmoor {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The map is copied into the lambda, so the lookup outlives the caller's map; a name not in the
// map answers nullopt, as an unset variable would.
platform::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Checks the form of a newly made id: exactly 32 characters, digits and a–f only; upper-case ids
// appear only in ValidFileIsUsedUnchanged, where they are read rather than made.
bool lower_hex_32(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

TEST(DeviceIdentity, MissingFileIsCreatedWithANewIdentity) {
    TempDir dir;
    // The spaces and tab around the variable must be trimmed, giving "Study desk".
    auto id = load_or_create_identity(dir.path(), env_of({{"COMPUTERNAME", "  Study desk \t"}}));
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_TRUE(lower_hex_32(id->id)) << id->id;
    EXPECT_EQ(id->name, "Study desk");
    EXPECT_EQ(slurp(dir.path() / "sync-device.json"), "{\"id\":\"" + id->id + "\",\"name\":\"Study desk\"}");
    // No ".tmp" file may be left behind once the identity is written.
    EXPECT_FALSE(fs::exists(dir.path() / "sync-device.json.tmp"));
}

TEST(DeviceIdentity, ValidFileKeepsItsIdAndNameAcrossRuns) {
    TempDir dir;
    auto first = load_or_create_identity(dir.path(), env_of({{"HOSTNAME", "one"}}));
    ASSERT_TRUE(first.ok());
    // The second run's HOSTNAME is ignored: a valid stored name wins over the environment.
    auto second = load_or_create_identity(dir.path(), env_of({{"HOSTNAME", "two"}}));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->name, "one");
}

TEST(DeviceIdentity, ValidFileIsUsedUnchanged) {
    TempDir dir;
    // Upper-case digits and extra members are accepted as they are.
    const std::string text = R"({"name":"Old laptop","id":"0123456789ABCDEF0123456789abcdef","x":1})";
    put(dir.path() / "sync-device.json", text);
    auto id = load_or_create_identity(dir.path(), env_of({}));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id->id, "0123456789ABCDEF0123456789abcdef");
    EXPECT_EQ(id->name, "Old laptop");
    // The member order, the upper-case digits and the extra member "x" all survive, so a valid
    // file is not rewritten.
    EXPECT_EQ(slurp(dir.path() / "sync-device.json"), text);
}

struct DamagedFile {
    const char* label;
    const char* text;
};
void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.label; }

class ReplacedIdentity : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(ReplacedIdentity, FileIsReplacedByANewIdentity) {
    TempDir dir;
    put(dir.path() / "sync-device.json", GetParam().text);
    auto id = load_or_create_identity(dir.path(), env_of({{"COMPUTERNAME", "Desk"}}));
    ASSERT_TRUE(id.ok());
    EXPECT_TRUE(lower_hex_32(id->id));
    // The new id must differ from the old 31-character one of the id_31_chars case; for the other
    // cases this check cannot fail.
    EXPECT_NE(id->id, "0123456789abcdef0123456789abcde");
    EXPECT_EQ(id->name, "Desk");
    EXPECT_EQ(slurp(dir.path() / "sync-device.json"), "{\"id\":\"" + id->id + "\",\"name\":\"Desk\"}");
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, ReplacedIdentity,
    ::testing::Values(
        DamagedFile{"id_31_chars", R"({"id":"0123456789abcdef0123456789abcde","name":"Old"})"},
        DamagedFile{"id_33_chars", R"({"id":"0123456789abcdef0123456789abcdef0","name":"Old"})"},
        DamagedFile{"id_non_hex", R"({"id":"0123456789abcdef0123456789abcdeg","name":"Old"})"},
        DamagedFile{"id_number", R"({"id":12345678901234567890123456789012,"name":"Old"})"},
        DamagedFile{"name_missing", R"({"id":"0123456789abcdef0123456789abcdef"})"},
        DamagedFile{"name_not_text", R"({"id":"0123456789abcdef0123456789abcdef","name":null})"},
        DamagedFile{"a_list", R"(["0123456789abcdef0123456789abcdef","Old"])"},
        DamagedFile{"not_json", "{id: 0123"},
        DamagedFile{"empty", ""}),
    [](const auto& p) { return std::string(p.param.label); });

struct NameCase {
    const char* label;
    std::map<std::string, std::string> env;
    const char* expected;
    std::optional<std::string> host_name = std::nullopt;  // what gethostname answers; nothing: it fails
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, ComesFromTheEnvironmentThenTheHostName) {
    const auto host = GetParam().host_name;
    // The host-name stub answers the case's host_name; nullopt stands for a failing gethostname.
    EXPECT_EQ(platform::device_name(env_of(GetParam().env), [host] { return host; }), GetParam().expected);
}

// Each case is named by its label; "host_name_trimmed" shows the host name is trimmed like a
// variable (" lap\n" gives "lap"), and "blank_host_name" shows a blank host name falls through to
// "PC".
INSTANTIATE_TEST_SUITE_P(
    Environment, DeviceName,
    ::testing::Values(
        NameCase{"computername_first", {{"COMPUTERNAME", "Desk"}, {"HOSTNAME", "box"}}, "Desk"},
        NameCase{"hostname_second", {{"HOSTNAME", " box\n"}}, "box"},
        NameCase{"whitespace_only_and_no_hostname", {{"COMPUTERNAME", " \t "}}, "PC"},
        NameCase{"whitespace_only_then_hostname", {{"COMPUTERNAME", "  "}, {"HOSTNAME", "box"}}, "box"},
        NameCase{"both_empty", {{"COMPUTERNAME", ""}, {"HOSTNAME", ""}}, "PC"},
        NameCase{"neither_set", {}, "PC"},
        NameCase{"inner_spaces_kept", {{"COMPUTERNAME", " My  PC "}}, "My  PC"},
        NameCase{"host_name_when_no_variable", {}, "trekbox", "trekbox"},
        NameCase{"host_name_after_blank_variables", {{"COMPUTERNAME", " "}, {"HOSTNAME", ""}}, "trekbox", "trekbox"},
        NameCase{"variable_before_host_name", {{"HOSTNAME", "box"}}, "box", "trekbox"},
        NameCase{"host_name_trimmed", {}, "lap", " lap\n"},
        NameCase{"blank_host_name", {}, "PC", "  "}),
    [](const auto& p) { return std::string(p.param.label); });

// The real lookup answers the name the kernel reports for this machine.
TEST(HostName, IsTheOneTheKernelReports) {
    // Reads the Linux kernel's own record of the host name, so this test needs /proc.
    std::string kernel = slurp("/proc/sys/kernel/hostname");
    while (!kernel.empty() && (kernel.back() == '\n' || kernel.back() == ' ')) kernel.pop_back();
    // Trailing newline and spaces are stripped first; an empty result would make the comparison
    // meaningless.
    ASSERT_FALSE(kernel.empty());
    EXPECT_EQ(platform::real_host_name(), kernel);
    // With no variables set, device_name must fall back to the real host name.
    EXPECT_EQ(platform::device_name(env_of({})), kernel);
}

TEST(DeviceIdentity, FailsWhenTheFileCannotBeWritten) {
    TempDir dir;
    // The target folder is never created, so writing fails, and the error must mention "device
    // identity".
    auto id = load_or_create_identity(dir.path() / "missing-folder", env_of({}));
    ASSERT_FALSE(id.ok());
    EXPECT_NE(id.error().find("device identity"), std::string::npos) << id.error();
}

TEST(DeviceIdentity, FailsWhenTheRenameFails) {
    TempDir dir;
    fs::create_directory(dir.path() / "sync-device.json");  // a folder cannot be replaced by a file
    auto id = load_or_create_identity(dir.path(), env_of({}));
    // Only the failure is checked, not the wording of its error.
    EXPECT_FALSE(id.ok());
}

TEST(DeviceIdentity, IdsDiffer) {
    TempDir a, b;
    // Two folders with the same empty environment must still get different ids.
    auto first = load_or_create_identity(a.path(), env_of({}));
    auto second = load_or_create_identity(b.path(), env_of({}));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->id, second->id);
}

}  // namespace
}  // namespace trekmoor
