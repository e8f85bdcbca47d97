// The interface's files, compiled into the executable as a table of (path, Brotli-compressed
// bytes) and served decompressed with a content type chosen from the file extension. Both
// shells serve from here with the same content security policy; nothing is read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trekmoor::platform {

struct EmbeddedAsset {
    const char* path;            // "/index.html", "/assets/index-1a2b3c.js", ...
    const std::uint8_t* data;    // Brotli stream
    std::size_t size;            // compressed size
    std::size_t original_size;   // size once decompressed
};

// The table generated at build time from the interface's build output (ui/dist).
std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
    std::string content_type;
    std::string body;
};

// Looks up assets by request path and decompresses them.
class AssetSource {
public:
    explicit AssetSource(std::span<const EmbeddedAsset> table) : table_(table) {}
    // "/" means "/index.html"; a query string or fragment is ignored. Nothing for unknown
    // paths, or when the stored bytes do not decompress to their recorded size.
    std::optional<Asset> find(std::string_view request_path) const;
    std::size_t size() const { return table_.size(); }

private:
    std::span<const EmbeddedAsset> table_;
};

// The content type for a path, from its extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

// The content security policy of the interface. `loopback_origin` is the browser shell's own
// origin (the bridge's loopback fallback), e.g. "http://127.0.0.1:8123".
std::string content_security_policy(std::string_view loopback_origin);

// Brotli: used by the asset table and by the build-time generator's tests.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data, std::size_t original_size);

}  // namespace trekmoor::platform
