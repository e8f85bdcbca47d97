// Pairing a PC and a phone with a six-digit code (both sides).
//
// Conversation (clear frames, sync/wire/channel.hpp):
//   1 phone -> PC  {"t":"pair","v":1,"pake":hex(msgA),"from":phone id,"name":phone name}
//   2 PC -> phone  {"t":"pair","pake":hex(msgB),"from":PC id,"name":PC name}
//   3 phone -> PC  {"t":"confirm","mac":hex(proof("phone"))}
//   4 PC -> phone  {"t":"confirm","mac":hex(proof("PC"))}
//   (either side may answer {"t":"error","why":sentence} instead)
//
//   msgA, msgB   = the 33-byte SPAKE2 messages (crypto/spake2.hpp), phone side A, PC side B,
//                  password = the six ASCII digits; K = the SPAKE2 key
//   proof(role)  = framed_mac(K, role, msgA, msgB, phone id, PC id); role "phone" or "PC"
//   secret       = HKDF-SHA256(salt = "", ikm = K, info = "Trekmoor pairing secret v1", 32)
//
// The PC side runs in a connection handler, under the pairing gate; the phone side in
// sync_pair. Both store a sync_peer row for the other device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sync/state.hpp"
#include "sync/wire/channel.hpp"

namespace trekmoor::sync::pairing {

inline constexpr std::string_view kRolePhone = "phone";
inline constexpr std::string_view kRolePc = "PC";
inline constexpr std::string_view kSecretLabel = "Trekmoor pairing secret v1";
static_assert(kRolePhone.size() == 5 && kRolePc.size() == 2 && kSecretLabel.size() == 26);

inline constexpr std::string_view kAnotherPhone =
    "Another phone is pairing with this PC right now. Try again in a moment.";
inline constexpr std::string_view kNotOpen =
    "Pairing isn't open on the PC. On the PC, open Settings, Sync, and choose Pair a phone.";
inline constexpr std::string_view kBadGreeting = "The phone sent a bad greeting.";
inline constexpr std::string_view kFailedTryAgain = "Pairing failed. Try again.";
inline constexpr std::string_view kFailed = "Pairing failed.";
inline constexpr std::string_view kWrongCode =
    "That code isn't right. Check the code on the PC and type it again.";
inline constexpr std::string_view kWrongCodeClosed =
    "That code isn't right, and it has now stopped working. On the PC, choose Pair a phone again for a new code.";
inline constexpr std::string_view kPcDidntCheckOut = "The PC's answer didn't check out. Try pairing again.";
inline constexpr std::string_view kTypeSixNumbers = "Type the 6 numbers shown on the PC.";
inline constexpr std::uint32_t kMaxWrongTries = 3;
inline constexpr long kCodeSeconds = 300;

// The code of one 32-bit draw: nullopt for a draw of 4,294,000,000 or more (draw again),
// else the draw modulo 1,000,000 as six digits.
std::optional<std::string> code_from_draw(std::uint32_t draw);

// The typed code without its white space (any Unicode white space), when only decimal
// digits and white space were typed and exactly six digits remain.
Result<std::string> normalize_code(std::string_view typed);

// "The <first> and the <second> have different versions of Trekmoor. Update Trekmoor on the
// <update>, then they'll sync."
std::string version_sentence(bool pc_writes, bool update_pc);

// The proof of `role` and the pairing secret for a finished exchange.
crypto::Digest proof(const crypto::Key& k, std::string_view role, crypto::ByteView msg_a,
                     crypto::ByteView msg_b, std::string_view phone_id, std::string_view pc_id);
crypto::Key pairing_secret(const crypto::Key& k);

// sync_start_pairing: listens, opens a new code; {"code","seconds_left":300}.
Result<Json> start_pairing(SyncState& state);
// sync_stop_pairing: closes the code.
Status stop_pairing(SyncState& state);

// PC handler for a first message "pair": {"id","peer"} of the paired phone, or the sentence
// that was also sent to it. Emits the "paired" event on success.
Result<Json> run_pc_side(SyncState& state, wire::Channel& channel, const Json& first);

// sync_pair: the phone side against the PC at "ip:port"; answers the PC's cleaned name.
Result<std::string> pair_with_pc(SyncState& state, std::string_view address, std::string_view typed_code);

}  // namespace trekmoor::sync::pairing
