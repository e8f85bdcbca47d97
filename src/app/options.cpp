/*
 * Turns the launch arguments into a CommandLine. Each option is read left to right, and a later
 * repeat overrides an earlier one. Values come either after "=" or from the next argument, and the
 * first bad option ends parsing with a sentence for the user.
 */
#include "app/options.hpp"

#include <charconv>

namespace trekmoor {

namespace {

// The whole text must be a decimal number within [low, high]. For example, "80x" fails because
// parsing stops before the end, and from_chars also rejects a leading "+" or spaces.
std::optional<long> parse_number(const std::string& text, long low, long high) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

// Splits on commas and drops empty items, so "a,,b," gives {"a","b"}. Empty text gives an empty
// list, which the caller refuses.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The "<=" lets a final item with no comma after it be read. After the last item, start passes
    // the size and the loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

}  // namespace

const char* usage_text() {
    return "Usage: trekmoor [options]\n"
           "  --data-dir DIR            keep the data in DIR instead of the usual folder\n"
           "  --serve                   serve the interface to a browser on 127.0.0.1 instead of opening a window\n"
           "  --port N                  the port for --serve (0, the default: any free port)\n"
           "  --edition pc|phone        run as the PC (default) or as the phone edition\n"
           "  --sync-port-base N        sync ports: TCP N, discovery N+1, nudges N+2 (default 47815)\n"
           "  --discovery-targets A,B   send discovery to these addresses instead of broadcasting\n"
           "  --notifications granted|denied\n"
           "                            the phone edition's answer when asked to allow notifications\n"
           "  --version                 print the version\n";
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
    CommandLine out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Only names starting with "--" are split, at the first "=". So "--port=" gives an empty
        // inline value, while "-h=x" stays whole and is unknown.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Without an inline value, this consumes the next argument by advancing i, whatever it
        // looks like. So "--data-dir --serve" takes "--serve" as the folder.
        auto value = [&]() -> Result<std::string> {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) return fail("The option " + name + " needs a value.");
            return args[++i];
        };
        // An inline value on a flag, such as "--serve=1", is refused rather than ignored.
        auto flag = [&]() -> Status {
            if (inline_value) return fail("The option " + name + " takes no value.");
            return ok_status();
        };

        if (name == "--help" || name == "-h") {
            TRY_STATUS(flag());
            out.help = true;
        } else if (name == "--version") {
            TRY_STATUS(flag());
            out.version = true;
        } else if (name == "--serve") {
            TRY_STATUS(flag());
            out.options.serve = true;
        } else if (name == "--data-dir") {
            auto v = value();
            if (!v) return v.failure();
            if (v->empty()) return fail("The option --data-dir needs a folder.");
            out.options.data_dir = std::filesystem::path(*v);
        } else if (name == "--port") {
            auto v = value();
            if (!v) return v.failure();
            auto n = parse_number(*v, 0, 65535);
            if (!n) return fail("The option --port needs a port number from 0 to 65535.");
            out.options.port = static_cast<int>(*n);
        } else if (name == "--edition") {
            auto v = value();
            if (!v) return v.failure();
            if (*v == "pc") {
                out.options.edition = Edition::Pc;
            } else if (*v == "phone") {
                out.options.edition = Edition::Phone;
            } else {
                return fail("The option --edition takes pc or phone.");
            }
        } else if (name == "--sync-port-base") {
            auto v = value();
            if (!v) return v.failure();
            // The upper bound 65533 keeps the nudge port N+2 within 16 bits, so the cast below
            // cannot wrap.
            auto n = parse_number(*v, 1, 65533);
            if (!n) return fail("The option --sync-port-base needs a port number from 1 to 65533.");
            out.options.sync_port_base = static_cast<std::uint16_t>(*n);
        } else if (name == "--discovery-targets") {
            auto v = value();
            if (!v) return v.failure();
            out.options.discovery_targets = split_list(*v);
            if (out.options.discovery_targets.empty()) return fail("The option --discovery-targets needs addresses.");
        } else if (name == "--notifications") {
            auto v = value();
            if (!v) return v.failure();
            if (*v == "granted") {
                out.options.notifications_denied = false;
            } else if (*v == "denied") {
                out.options.notifications_denied = true;
            } else {
                return fail("The option --notifications takes granted or denied.");
            }
        } else {
            // This quotes args[i], the argument as given, including any "=value", not the split
            // name.
            return fail("Unknown option " + args[i] + ".");
        }
    }
    return out;
}

}  // namespace trekmoor
