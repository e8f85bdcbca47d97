/*
 * Pairs a PC and a phone over a six-digit code, with one side's code in each role. On the PC,
 * start_pairing opens a code in the shared PairingState with a deadline. run_pc_side answers one
 * phone's "pair" greeting under pairing_gate: it rechecks that the code is still open, trades
 * SPAKE2 messages, counts the try against that same code, and checks the phone's proof before
 * sending its own. pair_with_pc runs the phone's half of the same exchange. Each side derives the
 * pairing secret from the SPAKE2 key and replaces its sync_peer row for the other device.
 */
#include "sync/pairing/pairing.hpp"

#include <algorithm>

#include "crypto/spake2.hpp"
#include "db/gateway.hpp"
#include "db/state.hpp"
#include "sync/net/address.hpp"
#include "sync/net/net.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync::pairing {

namespace {

using Clock = std::chrono::steady_clock;

// 4,294,000,000 is 4294 × 1,000,000, so keeping only draws below it makes draw % 1,000,000
// uniform. Each six-digit code then comes from exactly 4294 draws.
constexpr std::uint32_t kDrawLimit = 4'294'000'000u;

// Decodes one UTF-8 code point at `i` (advancing it); U+FFFD for a malformed sequence.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    // Lead-byte masks follow UTF-8: 0xc3 0xa9 gives 0x03, then (0x03 << 6) | 0x29 = 0xe9.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t cp = lead;
    if (lead >= 0xf0 && lead < 0xf8) {
        length = 4;
        cp = lead & 0x07u;
    } else if (lead >= 0xe0) {
        length = 3;
        cp = lead & 0x0fu;
    } else if (lead >= 0xc0) {
        length = 2;
        cp = lead & 0x1fu;
    } else if (lead >= 0x80) {
        // A stray continuation byte uses up just that one byte.
        ++i;
        return 0xfffd;
    }
    if (i + length > text.size()) {
        // A sequence cut short by the end of the text uses up the rest of it, so the caller's loop
        // ends.
        i = text.size();
        return 0xfffd;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xc0) != 0x80) {
            // Stops at the byte that broke the sequence, so the next call reads it again as a lead
            // byte.
            i += k;
            return 0xfffd;
        }
        cp = (cp << 6) | (c & 0x3fu);
    }
    i += length;
    return cp;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    // normalize_code drops any of these, so a pasted "123 456" with a no-break space (U+00A0)
    // still reads as six digits.
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// The {sql, params} shape that db::execute_batch takes.
Json statement(std::string sql, Json params = Json::array()) {
    return Json{{"sql", std::move(sql)}, {"params", std::move(params)}};
}

// A new row has no token, prev_token or last_sync_ms, so its first sync finds no base and sends
// every record.
constexpr const char* kInsertPeer =
    "INSERT INTO sync_peer (id, owner, name, role, secret, address, token, prev_token, last_sync_ms, paired_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, NULL, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

// The PC keeps one row per phone: the old row of that id and its snapshots go first.
Status save_phone(SyncState& state, const std::string& phone_id, const std::string& name,
                  const std::string& secret_hex, const std::string& address) {
    if (!state.app().db) return fail(std::string(db::kNotOpen));
    Json batch = Json::array();
    // Old snapshots go with the old row, so a re-paired phone starts from no base.
    batch.push_back(statement("DELETE FROM sync_base WHERE peer = ?1", Json::array({phone_id})));
    batch.push_back(statement("DELETE FROM sync_peer WHERE id = ?1", Json::array({phone_id})));
    batch.push_back(statement(kInsertPeer, Json::array({phone_id, state.identity().id, name, "client",
                                                        secret_hex, address})));
    return state.app().db->with_connection([&](sqlite3* db) { return db::execute_batch(db, batch); });
}

// A phone is paired with at most one PC: every earlier peer of this device goes too.
Status save_pc(SyncState& state, const std::string& pc_id, const std::string& name,
               const std::string& secret_hex, const std::string& address) {
    if (!state.app().db) return fail(std::string(db::kNotOpen));
    const std::string& own = state.identity().id;
    Json batch = Json::array();
    // Clears every peer this device owns, with their snapshots, then also the PC's id in case a
    // row of that id has another owner.
    batch.push_back(statement("DELETE FROM sync_base WHERE peer IN (SELECT id FROM sync_peer WHERE owner = ?1)",
                              Json::array({own})));
    batch.push_back(statement("DELETE FROM sync_peer WHERE owner = ?1", Json::array({own})));
    batch.push_back(statement("DELETE FROM sync_base WHERE peer = ?1", Json::array({pc_id})));
    batch.push_back(statement("DELETE FROM sync_peer WHERE id = ?1", Json::array({pc_id})));
    batch.push_back(statement(kInsertPeer, Json::array({pc_id, own, name, "host", secret_hex, address})));
    return state.app().db->with_connection([&](sqlite3* db) { return db::execute_batch(db, batch); });
}

crypto::ByteView view(const crypto::Bytes& bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace

std::optional<std::string> code_from_draw(std::uint32_t draw) {
    if (draw >= kDrawLimit) return std::nullopt;
    // 42 gives "42", padded to "000042"; 4,293,999,999 gives "999999".
    std::string digits = std::to_string(draw % 1'000'000u);
    return std::string(6 - digits.size(), '0') + digits;
}

Result<std::string> normalize_code(std::string_view typed) {
    std::string digits;
    std::size_t i = 0;
    while (i < typed.size()) {
        char32_t c = next_code_point(typed, i);
        // Only ASCII digits count: other digit characters are not white space, so they fail the
        // code.
        if (c >= U'0' && c <= U'9') {
            digits.push_back(static_cast<char>(c));
        } else if (!is_white_space(c)) {
            return fail(std::string(kTypeSixNumbers));
        }
    }
    // "12 34 56" gives "123456"; "12345", an empty entry or seven digits all fail.
    if (digits.size() != 6) return fail(std::string(kTypeSixNumbers));
    return digits;
}

std::string version_sentence(bool pc_writes, bool update_pc) {
    // version_sentence(true, false) reads "The PC and the phone have different versions of
    // Trekmoor. Update Trekmoor on the phone, then they'll sync."
    const std::string first = pc_writes ? "PC" : "phone";
    const std::string second = pc_writes ? "phone" : "PC";
    return "The " + first + " and the " + second +
           " have different versions of Trekmoor. Update Trekmoor on the " + (update_pc ? "PC" : "phone") +
           ", then they'll sync.";
}

crypto::Digest proof(const crypto::Key& k, std::string_view role, crypto::ByteView msg_a,
                     crypto::ByteView msg_b, std::string_view phone_id, std::string_view pc_id) {
    // The role is the first framed field, so the phone's and the PC's proofs differ even over the
    // same messages and ids.
    return wire::framed_mac(k, {crypto::bytes_of(role), msg_a, msg_b, crypto::bytes_of(phone_id),
                                crypto::bytes_of(pc_id)});
}

crypto::Key pairing_secret(const crypto::Key& k) {
    // The 32 HKDF bytes are copied into a fixed key, and the heap copy is wiped.
    auto bytes = crypto::hkdf({}, k, crypto::bytes_of(kSecretLabel), 32);
    crypto::Key out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    crypto::wipe(*bytes);
    return out;
}

Result<Json> start_pairing(SyncState& state) {
    // The listener starts first, so a code is only shown once a phone can connect.
    auto port = state.start_listening();
    if (!port) return port.failure();
    std::optional<std::string> code;
    while (!code) code = code_from_draw(crypto::random_u32());
    TRY_STATUS(state.pairing.with([&](PairingState& p) {
        // A new code replaces any earlier one and starts again at zero wrong tries.
        p = PairingState{code, Clock::now() + std::chrono::seconds(kCodeSeconds), 0};
    }));
    return Json{{"code", *code}, {"seconds_left", kCodeSeconds}};
}

Status stop_pairing(SyncState& state) {
    // After this, open() is false, so a phone already in the exchange is refused at step 4 or step
    // 9.
    return state.pairing.with([](PairingState& p) { p = PairingState{}; });
}

Result<Json> run_pc_side(SyncState& state, wire::Channel& channel, const Json& first) {
    // 1. Version.
    const std::uint64_t v = wire::read_count(first, "v");
    // A phone above version 1 is newer, so the sentence asks to update the PC; below it, the
    // phone.
    if (v != 1) return wire::send_error(channel, version_sentence(true, v > 1));

    // 2. One pairing at a time.
    auto gate = state.pairing_gate.try_enter();
    if (!gate) {
        // A broken gate gets the plain failure, not the "another phone" sentence.
        if (state.pairing_gate.broken()) return wire::send_error(channel, std::string(kFailed));
        return wire::send_error(channel, std::string(kAnotherPhone));
    }
    // A refusal ends the conversation: the gate opens before the phone reads it, so that
    // a phone trying again at once is not told that another phone is pairing.
    auto refuse = [&](std::string text) {
        gate.reset();
        return wire::send_error(channel, std::move(text));
    };

    // 3. Pairing is a short conversation.
    channel.stream().set_timeouts(std::chrono::seconds(10));

    // 4. The open code.
    auto remembered = state.pairing.with([](PairingState& p) -> std::optional<std::string> {
        // An expired code is cleared here, so later calls see pairing closed.
        if (!p.open(Clock::now())) {
            p = PairingState{};
            return std::nullopt;
        }
        return p.code;
    });
    // The outer failure is the state's lock; an empty inner value means no open code.
    if (!remembered) return refuse(std::string(kFailed));
    if (!*remembered) return refuse(std::string(kNotOpen));
    const std::string code = **remembered;

    // 5. The greeting.
    auto pake = wire::read_hex(first, "pake");
    if (!pake) return refuse(pake.error());
    auto phone_id = wire::read_string(first, "from");
    if (!phone_id) return refuse(phone_id.error());
    auto phone_name_raw = wire::read_string(first, "name");
    if (!phone_name_raw) return refuse(phone_name_raw.error());
    // The phone id becomes the sync_peer key, so it must be 32 hex digits.
    if (!wire::is_hex_of_length(*phone_id, 32)) return refuse(std::string(kBadGreeting));
    const std::string phone_name = net::clean_name(*phone_name_raw);

    // 6. This PC's SPAKE2 message.
    crypto::Spake2 spake(crypto::SpakeSide::B, code);
    // Message B goes out before the phone's message A is used, so a bad A is only found in finish.
    const crypto::SpakeMessage& msg_b = spake.message();
    TRY_STATUS(wire::send_message(channel, Json{{"t", "pair"},
                                                {"pake", wire::to_hex(msg_b)},
                                                {"from", state.identity().id},
                                                {"name", state.identity().name}}));

    // 7. The shared key.
    auto k = spake.finish(view(*pake));
    if (!k) return refuse(std::string(kFailedTryAgain));

    // 8. The phone's proof.
    auto confirm = wire::expect_message(channel, "confirm");
    // A failed read sends nothing back: the channel may already be gone.
    if (!confirm) return confirm.failure();
    auto mac = wire::read_hex(*confirm, "mac");
    if (!mac) return refuse(mac.error());

    // 9. Count the try against the same code.
    auto tries = state.pairing.with([&](PairingState& p) -> std::optional<std::uint32_t> {
        // A code replaced or closed since step 4 refuses the try instead of counting it.
        if (!p.open(Clock::now()) || *p.code != code) return std::nullopt;
        // Every confirm counts, the right one too; success closes the code, so that count is never
        // read again.
        return ++p.wrong_tries;
    });
    if (!tries) return refuse(std::string(kFailed));
    if (!*tries) return refuse(std::string(kNotOpen));

    // 10. Compare.
    const crypto::Digest expected = proof(*k, kRolePhone, view(*pake), msg_b, *phone_id, state.identity().id);
    if (!crypto::equal_constant_time(view(*mac), expected)) {
        // With kMaxWrongTries 3, tries 1 and 2 get kWrongCode and the third wrong one closes the
        // code.
        if (**tries < kMaxWrongTries) return refuse(std::string(kWrongCode));
        (void)state.pairing.with([&](PairingState& p) {
            // Only the code this try used is closed; a newer one stays.
            if (p.code == code) p = PairingState{};
        });
        return refuse(std::string(kWrongCodeClosed));
    }

    // 11. Answer, derive, save, close the code, tell the interface.
    const crypto::Digest mine = proof(*k, kRolePc, view(*pake), msg_b, *phone_id, state.identity().id);
    TRY_STATUS(wire::send_message(channel, Json{{"t", "confirm"}, {"mac", wire::to_hex(mine)}}));
    crypto::Key secret = pairing_secret(*k);
    const std::string secret_hex = wire::to_hex(secret);
    crypto::wipe(secret);
    // The phone is stored by IP alone, or "" when the peer address is unknown.
    const std::string address = channel.stream().peer_ip().value_or("");
    TRY_STATUS(save_phone(state, *phone_id, phone_name, secret_hex, address));
    // The code is used up; a newer code made meanwhile stays open.
    (void)state.pairing.with([&](PairingState& p) {
        if (p.code == code) p = PairingState{};
    });
    // The event carries the cleaned name the interface shows.
    state.app().events.emit("sync", Json{{"kind", "paired"}, {"peer", phone_name}});
    return Json{{"id", *phone_id}, {"peer", phone_name}};
}

Result<std::string> pair_with_pc(SyncState& state, std::string_view address, std::string_view typed_code) {
    // 1. Only digits and white space; six digits.
    auto code = normalize_code(typed_code);
    // A badly typed code fails before any connection is made.
    if (!code) return code.failure();

    // 2. Connect.
    auto channel = net::connect(address, std::chrono::seconds(3));
    if (!channel) return channel.failure();

    // 3. The greeting with this phone's SPAKE2 message.
    crypto::Spake2 spake(crypto::SpakeSide::A, *code);
    const crypto::SpakeMessage& msg_a = spake.message();
    const std::string& own_id = state.identity().id;
    TRY_STATUS(wire::send_message(*channel, Json{{"t", "pair"},
                                                 {"v", 1},
                                                 {"pake", wire::to_hex(msg_a)},
                                                 {"from", own_id},
                                                 {"name", state.identity().name}}));

    // 4. The PC's answer.
    auto answer = wire::expect_message(*channel, "pair");
    if (!answer) return answer.failure();
    auto pake = wire::read_hex(*answer, "pake");
    if (!pake) return pake.failure();
    auto pc_id = wire::read_string(*answer, "from");
    if (!pc_id) return pc_id.failure();
    auto pc_name_raw = wire::read_string(*answer, "name");
    if (!pc_name_raw) return pc_name_raw.failure();
    // The name is cleaned the same way the PC cleans the phone's.
    const std::string pc_name = net::clean_name(*pc_name_raw);

    // 5. The shared key.
    auto k = spake.finish(view(*pake));
    if (!k) return fail(std::string(kFailedTryAgain));

    // 6. Prove, and check the PC's proof.
    const crypto::Digest mine = proof(*k, kRolePhone, msg_a, view(*pake), own_id, *pc_id);
    TRY_STATUS(wire::send_message(*channel, Json{{"t", "confirm"}, {"mac", wire::to_hex(mine)}}));
    auto confirm = wire::expect_message(*channel, "confirm");
    if (!confirm) return confirm.failure();
    auto mac = wire::read_hex(*confirm, "mac");
    if (!mac) return mac.failure();
    const crypto::Digest expected = proof(*k, kRolePc, msg_a, view(*pake), own_id, *pc_id);
    // The PC's proof is checked before anything is saved, so a failed check leaves the stored
    // peers as they were.
    if (!crypto::equal_constant_time(view(*mac), expected)) return fail(std::string(kPcDidntCheckOut));

    // 7. Keep this PC as the only one.
    crypto::Key secret = pairing_secret(*k);
    const std::string secret_hex = wire::to_hex(secret);
    crypto::wipe(secret);
    auto endpoint = net::Endpoint::parse(address);
    // An address that parses is stored in its normalised form; otherwise it is stored as typed.
    TRY_STATUS(save_pc(state, *pc_id, pc_name, secret_hex, endpoint ? endpoint->to_string() : std::string(address)));

    // 8. From now on the PC may nudge this phone.
    (void)state.start_nudge_listener();
    return pc_name;
}

}  // namespace trekmoor::sync::pairing
