/*
 * Implements the naming rules as byte-level string checks and fixed-width stamp builders, with a
 * small UTF-8 decoder used only by trimming. Each name builder joins a prefix, a stamp and ".db".
 * is_backup_name is the gate that is_leftover_name, names_to_prune and is_listed_name all pass
 * through, so changing the prefix list or the allowed characters changes what rotation, listing
 * and cleanup accept.
 */
#include "backup/names.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace trekmoor::backup {

namespace {

constexpr std::array<std::string_view, 6> kPrefixes = {kDailyPrefix,      kWeeklyPrefix,   kPresyncPrefix,
                                                       kPrerestorePrefix, kImportedPrefix, kExportPrefix};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Neither slash is allowed, so together with the ".." check a backup name cannot point outside its
// folder.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' || c == '.';
}

// Digits and literal characters: 'D' in the pattern stands for one ASCII digit.
bool matches_shape(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Any character other than 'D' must match exactly, so the 'W' and the dashes are literal.
        if (pattern[i] == 'D' ? !is_digit(text[i]) : text[i] != pattern[i]) return false;
    }
    return true;
}

std::string zero_padded(std::int64_t value, int width) {
    if (value < 0) value = 0;
    char buf[32];
    // The width is a minimum: a value longer than it is printed in full, and negatives are clamped
    // to all zeros first.
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    return buf;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point starting at `pos`; its length goes to `len`. Invalid bytes decode
// as U+FFFD of length 1 (never white space).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b0 < 0x80) return b0;
    // The lead byte gives the length: 0xC0 and up gives 2, 0xE0 and up 3, 0xF0 and up 4; a
    // continuation byte (0x80–0xBF) as lead gives 0, and so U+FFFD.
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || pos + n > s.size()) return 0xFFFD;
    // The lead's payload mask shrinks with length: 0x1F for 2, 0x0F for 3, 0x07 for 4. For
    // example, bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, a no-break space.
    char32_t c = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
    }
    len = n;
    return c;
}

}  // namespace

bool is_backup_name(std::string_view name) {
    if (!std::all_of(name.begin(), name.end(), is_name_char)) return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (!name.ends_with(".db")) return false;
    // Only the start is compared with the prefixes, so the stamp is not checked here; is_day_stamp
    // and is_week_stamp check it.
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

bool is_day_stamp(std::string_view day) { return matches_shape(day, "DDDD-DD-DD"); }

bool is_week_stamp(std::string_view week) { return matches_shape(week, "DDDD-WDD"); }

std::string seconds_stamp(std::int64_t seconds) { return zero_padded(seconds, 12); }

std::string millis_stamp(std::int64_t millis) { return zero_padded(millis, 15); }

namespace {
std::string seconds_of(std::int64_t ms) {
    // Floor division, so that a time just before 1970 is still "before 1970".
    return seconds_stamp(ms < 0 ? -1 : ms / 1000);
}
}  // namespace

std::string daily_name(std::string_view day) { return std::string(kDailyPrefix) + std::string(day) + ".db"; }
std::string weekly_name(std::string_view week) { return std::string(kWeeklyPrefix) + std::string(week) + ".db"; }
std::string presync_name(std::int64_t now_ms) { return std::string(kPresyncPrefix) + millis_stamp(now_ms) + ".db"; }
std::string prerestore_name(std::int64_t now_ms) { return std::string(kPrerestorePrefix) + seconds_of(now_ms) + ".db"; }
std::string imported_name(std::int64_t now_ms) { return std::string(kImportedPrefix) + seconds_of(now_ms) + ".db"; }
std::string export_name(std::int64_t now_ms) { return std::string(kExportPrefix) + seconds_of(now_ms) + ".db"; }

std::string working_name(std::string_view name) { return std::string(name) + std::string(kTmpEnding); }
std::string restoring_name(std::string_view name) { return std::string(name) + std::string(kRestoringEnding); }

bool is_leftover_name(std::string_view name) {
    for (std::string_view ending : {kTmpEnding, kRestoringEnding}) {
        // For example, a daily name with ".tmp" appended is a leftover, but a ".tmp" file whose
        // rest is not a backup name is left alone.
        if (name.ends_with(ending) && is_backup_name(name.substr(0, name.size() - ending.size()))) return true;
    }
    return false;
}

std::vector<std::string> names_to_prune(const std::vector<std::string>& names, std::string_view prefix,
                                        std::size_t keep) {
    std::vector<std::string> kind;
    for (const auto& n : names) {
        // The ".db" test is also inside is_backup_name; names of working files fail it, so they
        // are never counted or pruned.
        if (n.starts_with(prefix) && n.ends_with(".db") && is_backup_name(n)) kind.push_back(n);
    }
    // std::string compares by char, which is signed here; the names are ASCII, so this is
    // byte order.
    std::sort(kind.begin(), kind.end(), std::greater<>());
    // For example, with keep 7 and nine daily names, the two smallest, that is the two oldest, are
    // answered, greater first.
    if (kind.size() <= keep) return {};
    return {kind.begin() + static_cast<std::ptrdiff_t>(keep), kind.end()};
}

bool is_listed_name(std::string_view name) { return is_backup_name(name) && !name.starts_with(kExportPrefix); }

void sort_listing(std::vector<BackupEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Listing follows file times, not names, so a copy imported now sorts above older copies
        // of any kind.
        if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
        return a.name > b.name;
    });
}

// For example, 512 fails (under 1024), 1000 fails (not a multiple of 512) and 1536 passes.
bool follows_size_rule(std::uint64_t size) { return size >= 1024 && size % 512 == 0; }

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        // Invalid bytes decode as U+FFFD, which is not white space, so trimming stops there.
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t len = 0;
        char32_t c = decode_at(text, start, len);
        // If the decoded sequence does not end exactly at end (a broken sequence), trimming at
        // that end stops.
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace trekmoor::backup
