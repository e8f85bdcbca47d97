/*
 * Serves the interface files compiled into the program. find drops any query or fragment, maps "/"
 * to "/index.html", and scans the table in order. The matching entry is Brotli-decompressed into a
 * buffer of its recorded size, paired with a content type chosen from the extension.
 * content_security_policy builds the policy text that the shells attach to served pages.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace trekmoor::platform {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data, std::size_t original_size) {
    // decoded goes in as the buffer's capacity and comes back as the count of bytes written.
    std::string out(original_size, '\0');
    std::size_t decoded = original_size;
    BrotliDecoderResult r = BrotliDecoderDecompress(data.size(), data.data(), &decoded,
                                                    reinterpret_cast<std::uint8_t*>(out.data()));
    // Any result other than success, or a count different from the recorded size, yields nothing.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != original_size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
    }};
    // The extension is taken from the last path segment only, so "/a.b/file" has none.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot));
    // For example, "/assets/Logo.PNG" gives ".PNG", lowered to ".png", which yields image/png.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : types) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

std::string content_security_policy(std::string_view loopback_origin) {
    std::string connect = "'self' ipc:";
    // With an empty origin, connect-src allows only 'self' and ipc:.
    if (!loopback_origin.empty()) {
        connect += ' ';
        connect += loopback_origin;
    }
    return "base-uri 'self'; connect-src " + connect +
           "; default-src 'self'; font-src 'self' data:; form-action 'none'; frame-src 'none'; "
           "img-src 'self' data: blob:; manifest-src 'none'; media-src 'none'; object-src 'none'; "
           "script-src 'self'; style-src 'self' 'unsafe-inline'; worker-src 'none'";
}

std::optional<Asset> AssetSource::find(std::string_view request_path) const {
    // For example, "/?token=x" is cut to "/" and then served as "/index.html".
    std::size_t cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    for (const EmbeddedAsset& asset : table_) {
        // Paths compare exactly and case-sensitively, and the first match wins.
        if (request_path != asset.path) continue;
        auto body = brotli_decompress({asset.data, asset.size}, asset.original_size);
        // A damaged entry ends the search with nothing instead of trying later entries.
        if (!body) return std::nullopt;
        return Asset{std::string(content_type_for(request_path)), std::move(*body)};
    }
    return std::nullopt;
}

}  // namespace trekmoor::platform
