#include "platform/browser_shell.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace trekmoor::platform {
namespace {

std::vector<std::uint8_t> brotli(const std::string& text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

const std::string kPage = "<!doctype html><title>Trekmoor</title>";
const std::string kScript = "console.log('hello')";

class BrowserShellTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> page_z = brotli(kPage), script_z = brotli(kScript);
    std::vector<EmbeddedAsset> table{{"/assets/app.js", script_z.data(), script_z.size(), kScript.size()},
                                     {"/index.html", page_z.data(), page_z.size(), kPage.size()}};
    CommandTable commands;
    std::atomic<int> runs{0};
    EventHub events;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<BrowserShell> shell;
    std::thread server;
    std::string host;

    void SetUp() override {
        commands.add("echo", {{"text", ArgType::Text}}, Runs::OnWorker, [this](const Json& args) -> Result<Json> {
            ++runs;
            return Json{{"said", args["text"]}};
        });
        commands.add("nothing", {}, Runs::Now, [this](const Json&) -> Result<Json> {
            ++runs;
            return Json(nullptr);
        });
        commands.add("refuse", {}, Runs::Now, [](const Json&) -> Result<Json> { return fail("The “thing” can’t be done."); });
        bridge = std::make_unique<Bridge>(commands, 2);
        shell = std::make_unique<BrowserShell>(*bridge, events, AssetSource(table), "secret-token");
        auto port = shell->bind(0);
        ASSERT_TRUE(port.ok()) << port.error();
        host = "127.0.0.1:" + std::to_string(*port);
        server = std::thread([this] { shell->run(); });
    }
    void TearDown() override {
        shell->stop();
        if (server.joinable()) server.join();
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", shell->port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    httplib::Headers with_token() const { return {{"X-Trekmoor-Token", "secret-token"}}; }
};

TEST_F(BrowserShellTest, PrintsALoopbackUrlWithTheToken) {
    EXPECT_EQ(shell->url(), "http://" + host + "/?token=secret-token");
}

TEST_F(BrowserShellTest, FreshTokenPerLaunch) {
    BrowserShell a(*bridge, events, AssetSource(table));
    BrowserShell b(*bridge, events, AssetSource(table));
    EXPECT_EQ(a.token().size(), 64u);
    EXPECT_NE(a.token(), b.token());
}

TEST_F(BrowserShellTest, OpeningTheUrlSetsTheCookieAndServesThePage) {
    auto c = client();
    auto res = c.Get("/?token=secret-token");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kPage);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Set-Cookie"), "trekmoor_token=secret-token; Path=/; HttpOnly; SameSite=Strict");
    const std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' ipc: http://" + host), std::string::npos);

    auto js = c.Get("/assets/app.js", {{"Cookie", "other=1; trekmoor_token=secret-token"}});
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    EXPECT_EQ(js->body, kScript);
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_FALSE(js->has_header("Set-Cookie"));

    auto missing = c.Get("/assets/none.js", with_token());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(BrowserShellTest, RefusesRequestsWithoutTheRightToken) {
    auto c = client();
    struct Case {
        const char* label;
        std::string path;
        httplib::Headers headers;
    } cases[] = {
        {"no token", "/", {}},
        {"wrong query token", "/?token=secret-tokeN", {}},
        {"short query token", "/?token=secret", {}},
        {"wrong header", "/", {{"X-Trekmoor-Token", "nope"}}},
        {"wrong cookie", "/", {{"Cookie", "trekmoor_token=nope"}}},
        {"cookie under another name", "/", {{"Cookie", "token=secret-token"}}},
    };
    for (const Case& k : cases) {
        auto res = c.Get(k.path, k.headers);
        ASSERT_TRUE(res) << k.label;
        EXPECT_EQ(res->status, 403) << k.label;
        EXPECT_NE(res->body, kPage) << k.label;
        EXPECT_FALSE(res->has_header("Set-Cookie")) << k.label;
    }
}

TEST_F(BrowserShellTest, RefusesForeignHostsAndOrigins) {
    auto c = client();
    struct Case {
        const char* label;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"rebound host name", {{"X-Trekmoor-Token", "secret-token"}, {"Host", "evil.example:" + std::to_string(shell->port())}}, 403},
        {"other port", {{"X-Trekmoor-Token", "secret-token"}, {"Host", "127.0.0.1:1"}}, 403},
        {"foreign origin", {{"X-Trekmoor-Token", "secret-token"}, {"Origin", "http://evil.example"}}, 403},
        {"null origin", {{"X-Trekmoor-Token", "secret-token"}, {"Origin", "null"}}, 403},
        {"own origin", {{"X-Trekmoor-Token", "secret-token"}, {"Origin", "http://" + host}}, 200},
        {"localhost name", {{"X-Trekmoor-Token", "secret-token"}, {"Host", "localhost:" + std::to_string(shell->port())}}, 200},
    };
    for (const Case& k : cases) {
        auto res = c.Post("/ipc/nothing", k.headers, "{}", "application/json");
        ASSERT_TRUE(res) << k.label;
        EXPECT_EQ(res->status, k.status) << k.label;
    }
    EXPECT_EQ(runs, 2);  // only the two allowed calls ran
}

TEST_F(BrowserShellTest, CallsAnswer200Or422) {
    auto c = client();
    auto ok = c.Post("/ipc/echo", with_token(), R"({"text":"hi"})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"said":"hi"})");

    auto null_result = c.Post("/ipc/nothing", with_token(), "", "application/json");
    ASSERT_TRUE(null_result);
    EXPECT_EQ(null_result->status, 200);
    EXPECT_EQ(null_result->body, "null");

    struct Case {
        const char* label;
        std::string path;
        std::string body;
        std::string expected;  // the JSON string body, or empty: any text
    } cases[] = {
        {"command failure", "/ipc/refuse", "{}", "\"The “thing” can’t be done.\""},
        {"missing argument", "/ipc/echo", "{}", ""},
        {"wrong type", "/ipc/echo", R"({"text":5})", ""},
        {"not JSON", "/ipc/echo", "{text", "\"The arguments of echo aren't valid JSON.\""},
        {"unknown command", "/ipc/no_such", "{}", "\"There is no command named no_such.\""},
    };
    for (const Case& k : cases) {
        auto res = c.Post(k.path, with_token(), k.body, "application/json");
        ASSERT_TRUE(res) << k.label;
        EXPECT_EQ(res->status, 422) << k.label;
        Json body = Json::parse(res->body, nullptr, false);
        EXPECT_TRUE(body.is_string()) << k.label << ": " << res->body;
        if (!k.expected.empty()) {
            EXPECT_EQ(res->body, k.expected) << k.label;
        }
    }
    EXPECT_EQ(runs, 2);
}

TEST_F(BrowserShellTest, QueryTokenDoesNotAuthoriseCalls) {
    auto c = client();
    auto res = c.Post("/ipc/nothing?token=secret-token", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(runs, 0);
}

TEST_F(BrowserShellTest, EventsStreamAsServerSentEvents) {
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    bool connected = false;
    std::thread reader([&] {
        auto c = client();
        c.Get("/events", with_token(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            connected = true;
            changed.notify_all();
            return received.find("\n\n", received.find("event:")) == std::string::npos;  // stop after one event
        });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected; }));
    }
    events.emit("sync", {{"state", "done"}, {"changed", true}});
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.find("data:") != std::string::npos; });
    }
    reader.join();
    EXPECT_NE(received.find("event: sync\ndata: {\"state\":\"done\",\"changed\":true}\n\n"), std::string::npos) << received;
}

TEST_F(BrowserShellTest, EventsNeedTheToken) {
    auto c = client();
    auto res = c.Get("/events");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

}  // namespace
}  // namespace trekmoor::platform
