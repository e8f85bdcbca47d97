// Sentences of the data store that name the platform, in this platform's words ("this user
// account", "the system"), kept together so that they are worded alike.
#pragma once

#include <string>
#include <string_view>

namespace trekmoor::db::words {

inline constexpr std::string_view kThisAccount = "this user account";

// The key file cannot be opened by this account: typically the data folder was copied from
// another computer or account, whose key protection this one does not have.
inline constexpr std::string_view kCannotUnprotect =
    "The saved encryption key can't be unlocked by this user account. This happens after moving to a new PC.";

// The key protection failed; {code} is an errno value or one of our own codes.
inline std::string cannot_protect(int code) {
    return "The system could not protect the encryption key (error " + std::to_string(code) + ").";
}

}  // namespace trekmoor::db::words
