/*
 * Builds and checks the discovery and nudge datagrams, and opens TCP connections between phone and
 * PC. Each incoming datagram goes through datagram_object and a type check, then through the field
 * checks of read_here, answer_where or accept_nudge, which drop anything malformed. find_pcs sends
 * "where" from one socket and feeds each reply through read_here until the search window ends.
 * connect_to_paired_pc is built on connect and find_pcs: the stored address first, then a search
 * for the PC's id.
 */
#include "sync/net/net.hpp"

#include <algorithm>
#include <limits>

#include "sync/net/socket.hpp"
#include "sync/wire/fields.hpp"
#include "sync/wire/hex.hpp"

namespace trekmoor::sync::net {

namespace {

using std::chrono::milliseconds;

// A JSON object parsed from a datagram, or nullopt.
std::optional<Json> datagram_object(crypto::ByteView bytes) {
    // A parse failure or a top-level value that isn't an object gives nullopt, so callers only
    // ever see objects.
    auto parsed = wire::parse_message(bytes);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

bool is_type(const Json& object, std::string_view type) {
    auto t = wire::message_type(object);
    return t && *t == type;
}

// A JSON integer as a signed 64-bit value; nullopt for anything else or out of range.
std::optional<std::int64_t> json_integer(const Json& value) {
    // An unsigned value above INT64_MAX, such as 2^63, is rejected rather than wrapped to a
    // negative number.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// The IP of a stored PC address ("ip:port" or a bare IP).
std::optional<IpAddress> address_ip(std::string_view address) {
    if (auto endpoint = Endpoint::parse(address)) return endpoint->ip;
    return IpAddress::parse(address);
}

}  // namespace

Json to_json(const FoundPc& pc) {
    return Json{{"id", pc.id}, {"name", pc.name}, {"address", pc.address}, {"pairing", pc.pairing}};
}

std::string not_an_address(std::string_view text) {
    return "“" + std::string(text) + "” isn't an address.";
}

std::optional<FoundPc> read_here(crypto::ByteView datagram, const IpAddress& sender) {
    // The sender is checked before parsing, so a datagram from outside the own network is dropped
    // without any JSON work.
    if (!on_own_network(sender)) return std::nullopt;
    auto object = datagram_object(datagram);
    if (!object || !is_type(*object, "here")) return std::nullopt;
    auto id = object->find("id");
    auto name = object->find("name");
    auto port = object->find("port");
    if (id == object->end() || !id->is_string()) return std::nullopt;
    if (name == object->end() || !name->is_string()) return std::nullopt;
    if (port == object->end()) return std::nullopt;
    auto port_value = json_integer(*port);
    // A non-integer port, 0 or 70000 drops the whole reply.
    if (!port_value || *port_value < 1 || *port_value > 65535) return std::nullopt;
    auto pairing = object->find("pairing");
    FoundPc pc;
    pc.id = id->get<std::string>();
    pc.name = clean_name(name->get<std::string>());
    // The address is built from the datagram's sender, unmapped, and not from any field inside it,
    // so a reply can only point back at its own IP.
    pc.address = Endpoint{sender.unmapped(), static_cast<std::uint16_t>(*port_value)}.to_string();
    // A pairing member that is missing or not a boolean counts as false.
    pc.pairing = pairing != object->end() && pairing->is_boolean() && pairing->get<bool>();
    return pc;
}

std::optional<Json> answer_where(crypto::ByteView datagram, const IpAddress& sender,
                                 const DeviceIdentity& pc, std::uint16_t tcp_port, bool pairing) {
    if (!on_own_network(sender)) return std::nullopt;
    auto object = datagram_object(datagram);
    if (!object || !is_type(*object, "where")) return std::nullopt;
    // Nothing in the "where" is read beyond its type; the reply carries this PC's id, name, TCP
    // port and pairing state.
    return Json{{"t", "here"}, {"v", 1}, {"id", pc.id}, {"name", pc.name}, {"port", tcp_port},
                {"pairing", pairing}};
}

crypto::Digest nudge_mac(crypto::ByteView secret, std::string_view pc_id, std::int64_t at_ms) {
    // The time is framed as its decimal digits, the same text the phone rebuilds from the integer
    // it receives.
    const std::string at = std::to_string(at_ms);
    return wire::framed_mac(secret, {crypto::bytes_of(kNudgeLabel), crypto::bytes_of(pc_id),
                                     crypto::bytes_of(at)});
}

bool accept_nudge(crypto::ByteView datagram, const std::vector<PeerRow>& pcs, std::int64_t now_ms) {
    auto object = datagram_object(datagram);
    if (!object || !is_type(*object, "nudge")) return false;
    auto from = object->find("from");
    auto at = object->find("at");
    auto mac = object->find("mac");
    if (from == object->end() || !from->is_string()) return false;
    if (at == object->end() || mac == object->end() || !mac->is_string()) return false;
    const std::string from_id = from->get<std::string>();
    auto pc = std::find_if(pcs.begin(), pcs.end(),
                           [&](const PeerRow& row) { return row.is_pc() && row.id == from_id; });
    // Only a row that is a PC and whose id matches "from" can be accepted; the first such row
    // supplies the secret.
    if (pc == pcs.end()) return false;
    auto at_ms = json_integer(*at);
    if (!at_ms) return false;
    auto given = wire::from_hex(mac->get<std::string>());
    if (!given) return false;
    // |at - now| <= 119,999 without overflow.
    std::int64_t difference = 0;
    // A subtraction that overflows is rejected outright. For example, at 1,000,120,000 and now
    // 1,000,000,000 give 120,000, which lies outside the window.
    if (__builtin_sub_overflow(*at_ms, now_ms, &difference)) return false;
    if (difference > kNudgeWindowMs || difference < -kNudgeWindowMs) return false;
    auto secret = wire::from_hex(pc->secret);
    if (!secret) return false;
    const crypto::Digest expected = nudge_mac(*secret, from_id, *at_ms);
    // The secret is wiped as soon as the expected MAC has been computed.
    crypto::wipe(*secret);
    return crypto::equal_constant_time(*given, expected);
}

Result<std::vector<FoundPc>> find_pcs(SyncState& state, const std::vector<std::string>& extra_ips) {
    std::error_code error;
    auto socket = UdpSocket::bind(0, error);
    if (!socket) return fail(std::string(kCouldntLookPrefix) + system_text(error));
    if (auto e = socket->allow_broadcast()) return fail(system_text(e));

    std::vector<IpAddress> targets;
    if (!state.discovery_targets.empty()) {
        // Injected targets replace the broadcast addresses; the own-network rule holds.
        for (const std::string& text : state.discovery_targets) {
            auto ip = IpAddress::parse(text);
            if (ip && !ip->v6 && on_own_network(*ip)) targets.push_back(*ip);
        }
    } else {
        // Without injected targets, the limited broadcast address is always among the targets.
        targets.push_back(IpAddress::v4(255, 255, 255, 255));
        std::error_code probe_error;
        if (auto probe = UdpSocket::bind(0, probe_error)) {
            auto local = probe->local_address_towards(Endpoint{IpAddress::v4(10, 255, 255, 255), 9});
            if (local && !local->v6 && local->ipv4() != std::array<std::uint8_t, 4>{0, 0, 0, 0}) {
                IpAddress broadcast = *local;
                broadcast.bytes[3] = 255;
                targets.push_back(broadcast);
            }
        }
    }
    for (const std::string& text : extra_ips) {
        auto ip = IpAddress::parse(text);
        if (ip && on_own_network(*ip)) {
            // Extra IPs may be IPv4-mapped IPv6; only those that unmap to IPv4 are kept.
            IpAddress plain = ip->unmapped();
            if (!plain.v6) targets.push_back(plain);
        }
    }

    const std::string where = wire::serialize_message(Json{{"t", "where"}, {"v", 1}});
    bool sent_any = false;
    for (const IpAddress& target : targets) {
        // send_to answers an error, so a false result means this target got the datagram; one
        // success is enough to start listening.
        if (!socket->send_to(Endpoint{target, state.ports.discovery}, crypto::bytes_of(where))) sent_any = true;
    }
    if (!sent_any) return fail(std::string(kNotOnWifi));

    std::vector<FoundPc> found;
    const auto deadline = std::chrono::steady_clock::now() + kSearchWindow;
    std::array<std::uint8_t, 1024> buffer{};
    for (;;) {
        // The remaining time is recomputed on each pass, so the whole search stays within
        // kSearchWindow however many replies arrive.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        std::error_code receive_error;
        auto datagram = socket->receive(buffer, nullptr, left, receive_error);
        if (!datagram) break;  // time-out or receive error: the search ends
        if (!datagram->sender) continue;
        auto pc = read_here({buffer.data(), datagram->size}, *datagram->sender);
        if (!pc) continue;
        // Replies are deduplicated by id: the first reply from a PC wins, and a later one with
        // another address is ignored.
        const bool known = std::any_of(found.begin(), found.end(), [&](const FoundPc& f) { return f.id == pc->id; });
        if (!known) found.push_back(std::move(*pc));
    }
    return found;
}

Result<wire::Channel> connect(std::string_view address, std::chrono::milliseconds timeout) {
    auto endpoint = Endpoint::parse(address);
    if (!endpoint) return fail(not_an_address(address));
    if (!on_own_network(endpoint->ip)) return fail(std::string(kOnlyOwnNetwork));
    std::error_code error;
    auto stream = TcpStream::connect(*endpoint, timeout, error);
    if (!stream) return fail(std::string(kCantReachPc));
    // After connecting within `timeout`, reads and writes switch to the longer kConnectionTimeout.
    stream->set_timeouts(kConnectionTimeout);
    stream->set_no_delay();
    return wire::Channel(std::move(stream));
}

Result<Json> connect_to_paired_pc(SyncState& state, const PeerRow& pc, const SessionRunner& session) {
    if (auto channel = connect(pc.address, milliseconds(2000))) {
        auto result = session(*channel, pc.address);
        // Success, or any failure other than "wrong-pc", ends here; a failed connect or a
        // "wrong-pc" answer falls through to the search.
        if (result || result.error() != "wrong-pc") return result;
    }
    std::vector<std::string> extra;
    // The search also sends "where" straight to the stored IP, which find_pcs keeps only when it
    // is IPv4 on the own network.
    if (auto ip = address_ip(pc.address)) extra.push_back(ip->to_string());
    auto found = find_pcs(state, extra);
    if (!found) return found.failure();
    // Found PCs are unique by id, so at most one candidate matches, and its connection failure is
    // returned as is.
    for (const FoundPc& candidate : *found) {
        if (candidate.id != pc.id) continue;
        auto channel = connect(candidate.address, milliseconds(3000));
        if (!channel) return channel.failure();
        return session(*channel, candidate.address);
    }
    return fail(std::string(kCantReachPc));
}

void send_nudges(SyncState& state, const std::vector<PeerRow>& phones) {
    for (const PeerRow& phone : phones) {
        auto ip = IpAddress::parse(phone.address);
        if (!ip || !on_own_network(*ip)) continue;
        IpAddress plain = ip->unmapped();
        if (plain.v6) continue;
        auto secret = wire::from_hex(phone.secret);
        if (!secret) continue;
        // The clock is read for each phone, so each nudge carries its own send time.
        const std::int64_t at = state.clock_ms();
        const crypto::Digest mac = nudge_mac(*secret, state.identity().id, at);
        crypto::wipe(*secret);
        const std::string text = wire::serialize_message(
            Json{{"t", "nudge"}, {"from", state.identity().id}, {"at", at}, {"mac", wire::to_hex(mac)}});
        std::error_code error;
        // Each phone gets a fresh socket; a failed bind or send skips that phone without a report.
        auto socket = UdpSocket::bind(0, error);
        if (!socket) continue;
        (void)socket->send_to(Endpoint{plain, state.ports.nudge}, crypto::bytes_of(text));
    }
}

}  // namespace trekmoor::sync::net
