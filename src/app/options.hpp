// The command line of the trekmoor executable.
//
//   trekmoor [--data-dir DIR] [--serve [--port N]] [--edition pc|phone]
//            [--sync-port-base N] [--discovery-targets A[,B...]] [--notifications granted|denied]
#pragma once

#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/result.hpp"

namespace trekmoor {

struct CommandLine {
    AppOptions options;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=". A failure names the option.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

// The usage text printed by --help and after a mistake.
const char* usage_text();

}  // namespace trekmoor
