// Writes the seed corpus of the frame reader and message parser targets into a corpus
// folder: `fuzz_make_seeds fuzz/corpus` (the output is committed under fuzz/corpus/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sync/wire/channel.hpp"
#include "sync/wire/hex.hpp"

using namespace trekmoor;
using namespace trekmoor::sync::wire;

namespace {

// Binary mode writes the bytes exactly, with no newline translation, so frame lengths and sealed
// bodies stay intact.
void write(const std::filesystem::path& path, const crypto::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters as bytes, with no terminator added.
crypto::Bytes text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Well-formed messages of each type, then malformed or unusual inputs: trailing text, deep
// nesting, a non-object document and address strings. Entries 0 to 9 also feed the frame seeds
// below, so they must stay valid JSON.
const std::vector<std::string> kMessages = {
    R"({"t":"pair","v":1,"pake":"41aabbcc","from":"0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a","name":"Phone"})",
    R"({"t":"pair","pake":"42","from":"0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c","name":"PC"})",
    R"({"t":"confirm","mac":"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff"})",
    R"({"t":"hello","v":1,"from":"0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a","nonce":"ff"})",
    R"({"t":"sync","schema":14,"tokens":["a","b"],"mode":"merge","now":1767225600000})",
    R"({"t":"base","token":null,"mode":"replace","now":-5})",
    R"({"t":"busy"})",
    R"({"t":"changes","rows":[{"tbl":"trip","id":"x","row":{"a":1.5e3}}]})",
    R"({"t":"result","token":"t","replace":true,"patch":[],"digest":"00","conflicts":[]})",
    R"({"t":"done"})",
    R"({"t":"error","why":"The PC stopped the sync.","from":"0c"})",
    R"({"t":"error"})",
    R"({"t":"where","v":1})",
    R"({"t":"here","v":1,"id":"p","name":"Desk\tPC","port":47815,"pairing":true})",
    R"({"t":"nudge","from":"0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c","at":1767225600000,"mac":"00"})",
    R"({"t":"x"} x)",
    R"([[[[[[[[[[]]]]]]]]]])",
    R"("\u00e9\ud83d\ude00")",
    "192.168.1.20:47815",
    "[::1]:80",
};

}  // namespace

// Takes exactly one argument, the corpus folder; any other count prints usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "message_parser");
    std::filesystem::create_directories(root / "frame_reader");
    int n = 0;
    // Message parser seeds are named seed-0 onward in the order of kMessages.
    for (const std::string& m : kMessages) write(root / "message_parser" / ("seed-" + std::to_string(n++)), text_bytes(m));

    // Frame reader seeds: byte 0 chooses clear (0) or keyed (1); then frames.
    n = 0;
    // The raw pointer is kept before ownership moves into the Channel, so the bytes it sent can be
    // read back; it stays valid while clear_channel lives.
    auto clear = std::make_unique<MemoryStream>();
    MemoryStream* clear_out = clear.get();
    Channel clear_channel(std::move(clear));
    // Only the first four messages go in the clear. Json::parse throws on entries like the one
    // with trailing text, so this range must not reach them.
    for (std::size_t i = 0; i < 4; ++i) (void)send_message(clear_channel, Json::parse(kMessages[i]));
    // The braces make a one-byte vector holding 0, the even phase byte that tells the frame reader
    // to use a clear channel.
    crypto::Bytes seed{0};
    seed.insert(seed.end(), clear_out->output().begin(), clear_out->output().end());
    write(root / "frame_reader" / ("seed-" + std::to_string(n++)), seed);
    write(root / "frame_reader" / ("seed-" + std::to_string(n++)), crypto::Bytes{0, 0, 1, 0, 1});  // 65,537 announced

    // Sealed frames from the phone under the fixed keys the target installs on the PC side.
    auto keyed = std::make_unique<MemoryStream>();
    MemoryStream* keyed_out = keyed.get();
    Channel phone(std::move(keyed));
    const crypto::Bytes secret(32, 0x11), phone_nonce(32, 0x22), pc_nonce(32, 0x33);
    // The last argument is false here, while the frame reader target passes true, so these frames
    // come from the phone side that the target's channel reads.
    install_keys(phone, secret, phone_nonce, pc_nonce, false);
    // Messages 4 to 9 are sent sealed. Every later frame has been through the same keyed channel,
    // so the target can only read them if it installs the same keys.
    for (std::size_t i = 4; i < 10; ++i) (void)send_message(phone, Json::parse(kMessages[i]));
    crypto::Bytes sealed{1};
    sealed.insert(sealed.end(), keyed_out->output().begin(), keyed_out->output().end());
    write(root / "frame_reader" / ("seed-" + std::to_string(n++)), sealed);
    // A hand-made keyed-phase seed that send_message did not produce, so the sealed reader also
    // starts from bytes that are not a genuine sealed frame.
    write(root / "frame_reader" / ("seed-" + std::to_string(n++)), crypto::Bytes{1, 0, 0, 0, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    return 0;
}
