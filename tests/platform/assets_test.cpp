/*
 * Tests the embedded web assets: the content type picked from a path's extension, the content
 * security policy text with and without an extra connect origin, and AssetSource lookups. Test
 * bodies are compressed with Brotli by a local helper and placed in an EmbeddedAsset table with
 * their compressed bytes and the uncompressed size. The lookup tests show that the root path and
 * paths with a query or fragment map to the page, that bodies come back decompressed, and that an
 * entry whose recorded size disagrees with its content is not served.
 */
#include "platform/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace trekmoor::platform {
namespace {

std::vector<std::uint8_t> brotli(const std::string& text) {
    // Quality 5, a 2^22 window and text mode; the 16 extra bytes add slack over the encoder's
    // bound, and the vector is cut down to the size the encoder reports.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    // A failed compression is recorded by EXPECT, but the buffer is still returned.
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// The extension is matched without regard to case (".CSS" is CSS), a dot in a directory name is
// not an extension, and an unknown or missing extension falls back to octet-stream.
TEST(ContentTypes, ChosenByExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
        {"/assets/index-abc.CSS", "text/css; charset=utf-8"},
        {"/assets/inter-latin.woff2", "font/woff2"},
        {"/assets/map.svg", "image/svg+xml"},
        {"/assets/towns.json", "application/json"},
        {"/assets/noext", "application/octet-stream"},
        {"/assets.dir/file", "application/octet-stream"},
        {"/assets/x.unknown", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ContentSecurityPolicy, ListsEveryDirective) {
    std::string csp = content_security_policy("http://127.0.0.1:4100");
    for (const char* part : {"base-uri 'self'", "connect-src 'self' ipc: http://127.0.0.1:4100", "default-src 'self'",
                             "font-src 'self' data:", "form-action 'none'", "frame-src 'none'",
                             "img-src 'self' data: blob:", "manifest-src 'none'", "media-src 'none'",
                             "object-src 'none'", "script-src 'self'", "style-src 'self' 'unsafe-inline'",
                             "worker-src 'none'"}) {
        EXPECT_NE(csp.find(part), std::string::npos) << part;
    }
    // With no extra origin, connect-src ends right after ipc:.
    EXPECT_NE(content_security_policy("").find("connect-src 'self' ipc:;"), std::string::npos);
}

TEST(AssetSource, FindsAndDecompresses) {
    const std::string page = "<!doctype html><title>Trekmoor</title>";
    const std::string script = std::string(5000, 'a') + "console.log(1)";
    auto page_z = brotli(page);
    auto script_z = brotli(script);
    // The third entry reuses the script's bytes but records one byte more than they decompress to,
    // so find refuses it.
    const EmbeddedAsset table[] = {
        {"/assets/app.js", script_z.data(), script_z.size(), script.size()},
        {"/index.html", page_z.data(), page_z.size(), page.size()},
        {"/broken.js", script_z.data(), script_z.size(), script.size() + 1},  // wrong recorded size
    };
    AssetSource source(table);
    // "/" and paths with a query or fragment all resolve to the page entry.
    for (const char* path : {"/", "/index.html", "/?token=abc", "/index.html#top"}) {
        auto asset = source.find(path);
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_EQ(asset->body, page);
        EXPECT_EQ(asset->content_type, "text/html; charset=utf-8");
    }
    auto js = source.find("/assets/app.js");
    ASSERT_TRUE(js.has_value());
    EXPECT_EQ(js->body, script);
    EXPECT_FALSE(source.find("/assets/missing.js").has_value());
    EXPECT_FALSE(source.find("/broken.js").has_value());
    // Paths themselves match with case, unlike extensions.
    EXPECT_FALSE(source.find("/ASSETS/app.js").has_value());
}

}  // namespace
}  // namespace trekmoor::platform
