// Sentences that name the platform. The Windows edition's texts name Windows; this edition
// uses the same sentences with this platform's words. Every such text of the data store is
// kept here, beside the words it replaces.
#pragma once

#include <string>
#include <string_view>

namespace trekmoor::db::words {

// "this Windows account" -> "this user account"
inline constexpr std::string_view kThisAccount = "this user account";

// "The saved encryption key can't be unlocked by this Windows account. This happens after
// moving to a new PC." ("this PC" / "a new PC" kept as they are)
inline constexpr std::string_view kCannotUnprotect =
    "The saved encryption key can't be unlocked by this user account. This happens after moving to a new PC.";

// "Windows could not protect the encryption key (error {code})." -> "The system could not
// protect the encryption key (error {code})." with {code} an errno value or our own code.
inline std::string cannot_protect(int code) {
    return "The system could not protect the encryption key (error " + std::to_string(code) + ").";
}

}  // namespace trekmoor::db::words
