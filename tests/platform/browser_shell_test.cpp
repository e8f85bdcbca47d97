/*
 * Tests BrowserShell, an HTTP server on a loopback port that serves the embedded page, passes POST
 * /ipc/<name> calls to a Bridge over a CommandTable, and streams EventHub events as server-sent
 * events. The fixture registers a few commands, binds to a free port and runs the server on its
 * own thread until TearDown stops and joins it. An httplib client covers ordinary requests, while
 * RawConnection sends heads no ordinary client would, such as bad lengths or heads that never
 * finish. The tests check the token in query, cookie and header, Host and Origin checks, 200 and
 * 422 answers, size limits applied from the head alone, and that slow, idle or streaming
 * connections do not hold up other calls.
 */
#include "platform/browser_shell.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace trekmoor::platform {
namespace {

// Same helper as in the asset tests, but the encoder's result is not checked.
std::vector<std::uint8_t> brotli(const std::string& text) {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

// A raw loopback connection, for requests no well-behaved client sends.
class RawConnection {
public:
    // A failed connect is only recorded in connected_, so a test asserts connected() before
    // sending.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConnection() {
        // A socket that failed leaves a negative fd, which is never closed.
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        // MSG_NOSIGNAL turns writing to a closed socket into an error return instead of SIGPIPE;
        // true only when one call sends every byte.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything the server sends until it closes the connection (or a minute passes).
    std::string read_to_end() {
        std::string out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // Waits up to 60 s for data; on timeout or error it returns whatever it has.
            if (::poll(&p, 1, 60000) <= 0) return out;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // recv returns 0 once the server has closed its end.
            if (n <= 0) return out;
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Reads until `marker` has arrived (or the server closes, or a minute passes); what
    // was read.
    std::string read_until(std::string_view marker) {
        std::string out;
        while (out.find(marker) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return out;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return out;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }

    // True once the server has closed the connection (without waiting).
    bool closed_by_server() {
        // POLLRDHUP reports the peer's shutdown; the peek reads without consuming, so data still
        // waiting counts as open and is left for later reads.
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

const std::string kPage = "<!doctype html><title>Trekmoor</title>";
const std::string kScript = "console.log('hello')";

class BrowserShellTest : public ::testing::Test {
protected:
    // Declared before table, so these buffers exist by the time table is built from pointers into
    // them and last as long as it does.
    std::vector<std::uint8_t> page_z = brotli(kPage), script_z = brotli(kScript);
    std::vector<EmbeddedAsset> table{{"/assets/app.js", script_z.data(), script_z.size(), kScript.size()},
                                     {"/index.html", page_z.data(), page_z.size(), kPage.size()}};
    CommandTable commands;
    // Counts calls that reached echo or nothing; tests use it to show refused requests never ran a
    // command.
    std::atomic<int> runs{0};
    EventHub events;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<BrowserShell> shell;
    std::thread server;
    std::string host;

    void SetUp() override {
        // echo needs a text argument and runs on a worker; nothing runs at once and returns null;
        // refuse always fails with curly quotes, to check they reach the client unchanged.
        commands.add("echo", {{"text", ArgType::Text}}, Runs::OnWorker, [this](const Json& args) -> Result<Json> {
            ++runs;
            return Json{{"said", args["text"]}};
        });
        commands.add("nothing", {}, Runs::Now, [this](const Json&) -> Result<Json> {
            ++runs;
            return Json(nullptr);
        });
        commands.add("refuse", {}, Runs::Now, [](const Json&) -> Result<Json> { return fail("The “thing” can’t be done."); });
        commands.add("keep", {{"value", ArgType::Any}}, Runs::Now,
                     [](const Json& args) -> Result<Json> { return args.at("value"); });
        // Returns how many statements arrived; its larger body limit is tested in
        // BodiesOverTheCommandsLimitAreRefusedBeforeTheyAreRead.
        commands.add("db_execute", {{"statements", ArgType::List}}, Runs::Now,
                     [](const Json& args) -> Result<Json> { return Json(args.at("statements").size()); });
        // An answer already written as JSON text, as table reads answer: a list of `count`
        // numbered strings.
        commands.add("written", {{"count", ArgType::Any}}, Runs::OnWorker, [](const Json& args) -> Result<Json> {
            WrittenJsonBuilder json;
            json.out().push_back('[');
            for (int i = 0; i < args.at("count").get<int>(); ++i) {
                // Each element is the index followed by a space and the rupee sign, e.g. "0 ₹"; a
                // comma goes before every element but the first, and item_done follows each one.
                json.out().append(i == 0 ? "\"" : ",\"").append(std::to_string(i)).append(" \u20b9\"");
                json.item_done();
            }
            json.out().push_back(']');
            return json.finish();
        });
        bridge = std::make_unique<Bridge>(commands, 2);
        // The token is fixed here so tests can send it; limits() is virtual and is read here in
        // SetUp, after construction, so the subclasses' overrides take effect.
        shell = std::make_unique<BrowserShell>(*bridge, events, AssetSource(table), "secret-token", limits());
        // Port 0 lets the system pick a free port; host is later used as the expected Host and
        // Origin.
        auto port = shell->bind(0);
        ASSERT_TRUE(port.ok()) << port.error();
        host = "127.0.0.1:" + std::to_string(*port);
        // run blocks until stop, so it needs a thread of its own.
        server = std::thread([this] { shell->run(); });
    }
    void TearDown() override {
        // stop must come first, or join would wait for ever.
        shell->stop();
        if (server.joinable()) server.join();
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", shell->port());
        // Timeouts are in seconds.
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }
    httplib::Headers with_token() const { return {{"X-Trekmoor-Token", "secret-token"}}; }
    virtual BrowserShellLimits limits() const { return {}; }

    // The head of an authorised call whose body has `length` bytes.
    std::string call_head(const std::string& command, const std::string& length) const {
        // The length goes in as text, so tests can state lengths that are no number.
        return "POST /ipc/" + command + " HTTP/1.1\r\nHost: " + host +
               "\r\nX-Trekmoor-Token: secret-token\r\nContent-Type: application/json\r\nContent-Length: " + length +
               "\r\n\r\n";
    }
};

// Drips a byte a tenth of a second into each of `count` connections that never finish their
// request head, as a web page can do to a loopback port, until stopped.
class SlowClients {
public:
    SlowClients(int port, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            connections_.push_back(std::make_unique<RawConnection>(port));
            // Each connection sends only the request line, so its head is never finished.
            connections_.back()->send("POST /ipc/nothing HTTP/1.1\r\n");
        }
        dripper_ = std::thread([this] {
            // The dripper holds the mutex while it sends and releases it while it waits, so
            // closed_by_server never runs in the middle of a send.
            std::unique_lock lock(mutex_);
            while (!stop_) {
                for (auto& c : connections_) c->send("X");
                // Waits 100 ms between drips, or wakes at once when stop_ is set.
                wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; });
            }
        });
    }
    ~SlowClients() {
        {
            std::lock_guard lock(mutex_);
            // stop_ is set under the mutex so the dripper cannot miss it between checking and
            // waiting.
            stop_ = true;
        }
        wake_.notify_all();
        dripper_.join();
    }
    std::size_t closed_by_server() {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto& c : connections_) n += c->closed_by_server() ? 1 : 0;
        return n;
    }
    std::size_t size() const { return connections_.size(); }

private:
    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread dripper_;
};

// Heads that are never finished are not waited for long.
class BrowserShellShortHeadTime : public BrowserShellTest {
protected:
    // A head must be finished within 300 ms.
    BrowserShellLimits limits() const override { return {std::chrono::milliseconds(300), 256}; }
};

// Heads that stay unfinished for the whole of a test.
class BrowserShellLongHeadTime : public BrowserShellTest {
protected:
    // Ten minutes is longer than any test runs, so unfinished heads stay open throughout.
    BrowserShellLimits limits() const override { return {std::chrono::minutes(10), 256}; }
};

TEST_F(BrowserShellTest, PrintsALoopbackUrlWithTheToken) {
    EXPECT_EQ(shell->url(), "http://" + host + "/?token=secret-token");
}

TEST_F(BrowserShellTest, FreshTokenPerLaunch) {
    // Shells built without a token get their own 64-character one, and two shells get different
    // ones.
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
    // Opening the URL with the query token sets an HttpOnly, SameSite=Strict cookie holding the
    // token.
    EXPECT_EQ(res->get_header_value("Set-Cookie"), "trekmoor_token=secret-token; Path=/; HttpOnly; SameSite=Strict");
    const std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(csp.find("connect-src 'self' ipc: http://" + host), std::string::npos);

    // The cookie alone authorises the script, even among other cookies, and no new cookie is set.
    auto js = c.Get("/assets/app.js", {{"Cookie", "other=1; trekmoor_token=secret-token"}});
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    EXPECT_EQ(js->body, kScript);
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_FALSE(js->has_header("Set-Cookie"));

    auto missing = c.Get("/assets/none.js", with_token());
    ASSERT_TRUE(missing);
    // With a valid token, a missing asset is 404 rather than 403.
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

    // An empty body counts as no arguments for a command that takes none.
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
    // Only the two successful calls ran; argument errors and unknown commands never reach a
    // command.
    EXPECT_EQ(runs, 2);
}

TEST_F(BrowserShellTest, WrittenAnswersArriveWholeWithTheirLengthAndHeaders) {
    auto c = client();
    for (int count : {0, 1, 300000}) {
        // 300,000 elements make an answer of several megabytes, to check that a large written
        // answer also arrives whole.
        auto res = c.Post("/ipc/written", with_token(), Json{{"count", count}}.dump(), "application/json");
        ASSERT_TRUE(res) << count;
        EXPECT_EQ(res->status, 200) << count;
        // The stated length must equal the body received.
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size())) << count;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << count;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << count;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << count;
        Json body = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_array()) << count;
        ASSERT_EQ(body.size(), static_cast<std::size_t>(count));
        if (count > 0) {
            EXPECT_EQ(body.back(), std::to_string(count - 1) + " \u20b9");
        }
    }
    // The connection is still good for the next call.
    auto after = c.Post("/ipc/echo", with_token(), R"({"text":"after"})", "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, R"({"said":"after"})");
}

TEST_F(BrowserShellTest, QueryTokenDoesNotAuthoriseCalls) {
    auto c = client();
    // The query token only opens the page; calls need the header or the cookie.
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
        // The callback returns false, which ends the request, once a blank line follows "event:",
        // i.e. after the first whole event.
        c.Get("/events", with_token(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            // Set on the first bytes, so the event below is emitted only once the stream is known
            // to be open.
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

TEST_F(BrowserShellTest, DeeplyNestedArgumentsAreRefusedAndTheShellKeepsAnswering) {
    auto c = client();
    // 30,000 levels in 60 kB: well under the size limit.
    const std::string deep = "{\"value\":" + std::string(30000, '[') + std::string(30000, ']') + "}";
    auto res = c.Post("/ipc/keep", with_token(), deep, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    EXPECT_EQ(res->body, "\"The arguments of keep are nested too deeply.\"");

    // Shallow nesting still works on the same client, so the deep request did not bring the shell
    // down.
    auto shallow = c.Post("/ipc/keep", with_token(), R"({"value":[[[1]]]})", "application/json");
    ASSERT_TRUE(shallow);
    EXPECT_EQ(shallow->status, 200);
    EXPECT_EQ(shallow->body, "[[[1]]]");
}

TEST_F(BrowserShellTest, BodiesOverTheCommandsLimitAreRefusedBeforeTheyAreRead) {
    const struct {
        const char* label;
        std::string command;
        std::string length;
        int status;
    } cases[] = {
        {"a batch over 64 MiB", "db_execute", std::to_string((64u << 20) + 1), 413},
        {"50 MB for a small command", "nothing", std::to_string(50u * 1000 * 1000), 413},
        {"just over 8 MiB for a small command", "keep", std::to_string((8u << 20) + 1), 413},
        {"a length that is no number", "keep", "12a", 413},
        {"a length beyond any number", "keep", "99999999999999999999999", 413},
    };
    for (const auto& k : cases) {
        RawConnection raw(shell->port());
        ASSERT_TRUE(raw.connected()) << k.label;
        // Only the head is sent: the answer must come without the body.
        ASSERT_TRUE(raw.send(call_head(k.command, k.length))) << k.label;
        const std::string answer = raw.read_to_end();
        // 12 characters cover "HTTP/1.1 " and the three-digit status.
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(k.status)) << k.label << ": " << answer;
        EXPECT_NE(answer.find("\"That request is too large for Trekmoor.\""), std::string::npos) << k.label;
    }
    EXPECT_EQ(runs, 0);

    // A body without a stated length is never read at all.
    RawConnection chunked(shell->port());
    ASSERT_TRUE(chunked.send("POST /ipc/keep HTTP/1.1\r\nHost: " + host +
                             "\r\nX-Trekmoor-Token: secret-token\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string answer = chunked.read_to_end();
    // 411 means a stated length is required.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 411") << answer;

    // Within the limits, calls go on as before.
    auto c = client();
    // About 3 MiB of spaces stays under both limits; the batch parses to two statements.
    const std::string batch = R"({"statements":[)" + std::string(3u << 20, ' ') + R"(1,2]})";
    auto big = c.Post("/ipc/db_execute", with_token(), batch, "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 200);
    EXPECT_EQ(big->body, "2");
}

TEST_F(BrowserShellLongHeadTime, SlowUnfinishedHeadsDoNotHoldUpAuthorisedCalls) {
    // More unfinished heads than the server has threads, for as long as the call takes.
    SlowClients slow(shell->port(), 24);
    auto answered = std::async(std::launch::async, [this] {
        auto c = client();
        // The read timeout is longer than the 60 s the test waits, so a slow answer counts as a
        // hang, not as a client error.
        c.set_read_timeout(120);
        auto res = c.Post("/ipc/echo", with_token(), R"({"text":"still here"})", "application/json");
        return res ? res->status : 0;
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the call was not answered while the slow connections were open";
    EXPECT_EQ(answered.get(), 200);
    // The slow connections were still open: they were not closed to make room.
    EXPECT_EQ(slow.closed_by_server(), 0u);
}

TEST_F(BrowserShellLongHeadTime, IdleKeepAliveConnectionsAndOpenEventStreamsDoNotHoldUpCalls) {
    // More of each than the server has worker threads: pages keep their connections open
    // between calls, and every open page holds an event stream.
    constexpr std::size_t kMany = 24;
    const std::string body = R"({"text":"idle"})";
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < kMany; ++i) {
        idle.push_back(std::make_unique<RawConnection>(shell->port()));
        // Each idle connection makes one complete call and then stays open.
        ASSERT_TRUE(idle.back()->send(call_head("echo", std::to_string(body.size())) + body));
        const std::string answer = idle.back()->read_until("\"idle\"}");
        ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
        // No "Connection: close", so the server keeps each idle connection.
        ASSERT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    }
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (std::size_t i = 0; i < kMany; ++i) {
        streams.push_back(std::make_unique<RawConnection>(shell->port()));
        ASSERT_TRUE(streams.back()->send("GET /events HTTP/1.1\r\nHost: " + host +
                                         "\r\nX-Trekmoor-Token: secret-token\r\n\r\n"));
        // A stream counts as open once the server's ": connected" line arrives.
        const std::string opened = streams.back()->read_until(": connected");
        ASSERT_NE(opened.find(": connected"), std::string::npos) << "stream " << i << ": " << opened;
    }

    // A new connection's call is answered, and so is the next call on an idle one.
    auto answered = std::async(std::launch::async, [this] {
        auto c = client();
        c.set_read_timeout(120);
        auto res = c.Post("/ipc/echo", with_token(), R"({"text":"still here"})", "application/json");
        return res ? res->body : std::string("no answer");
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the call was not answered while the idle connections and streams were open";
    EXPECT_EQ(answered.get(), R"({"said":"still here"})");
    const std::string again = R"({"text":"again"})";
    // The first idle connection is used again for a second call.
    ASSERT_TRUE(idle.front()->send(call_head("echo", std::to_string(again.size())) + again));
    EXPECT_NE(idle.front()->read_until("\"again\"}").find(R"({"said":"again"})"), std::string::npos);

    // Every stream still gets the events.
    events.emit("sync", {{"state", "done"}});
    for (auto& stream : streams) {
        EXPECT_NE(stream->read_until("\"done\"}\n\n").find("event: sync\ndata: {\"state\":\"done\"}\n\n"),
                  std::string::npos);
    }
}

TEST_F(BrowserShellShortHeadTime, AHeadThatIsNeverFinishedIsClosed) {
    SlowClients slow(shell->port(), 3);
    // Dripping keeps every read short, yet the connection ends when the head time is up.
    for (int i = 0; i < 600 && slow.closed_by_server() < slow.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(slow.closed_by_server(), slow.size());

    // A whole request sent at once is answered.
    auto c = client();
    auto res = c.Post("/ipc/nothing", with_token(), "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(BrowserShellTest, EventsNeedTheToken) {
    auto c = client();
    // The event stream is refused without the token, like any other path.
    auto res = c.Get("/events");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

}  // namespace
}  // namespace trekmoor::platform
