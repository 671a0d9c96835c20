// HTTP redirects: which are followed, with what, and which are not.
#include "tests/Http_fixture.h"
#include "tests/support/Certificates.h"
#include "tests/support/Nginx.h"

namespace kx::test {
namespace {

std::string PathOf(const std::string& request) {
    size_t begin = request.find(' ') + 1;
    return request.substr(begin, request.find(' ', begin) - begin);
}

class HttpRedirects : public HttpTest {
protected:
    /// A server that redirects /from to a place, and tells of what else it is asked for.
    static HttpServer::Handler From(const std::string& location, const std::string& status = "302 Found") {
        return Each([location, status](const std::string& request) {
            return PathOf(request) == "/from" ? RedirectTo(location, status) : Ok("at " + PathOf(request));
        });
    }

    static constexpr char kPrivateAndHarmless[] = "Authorization: secret\r\nCookie: a=b\r\nX-Api-Key: secret\r\n"
                                                  "Proxy-Authorization: secret\r\nReferer: secret\r\n"
                                                  "Accept: text/x\r\nAccept-Language: de\r\nRange: bytes=0-1\r\n"
                                                  "User-Agent: me\r\nContent-Type: text/y\r\n";

    static void ExpectField(const std::string& request, const std::string& line, bool there) {
        std::string name = LowerCase(line.substr(0, line.find(':')));
        EXPECT_EQ(Fields(request, name), there ? Lines{line} : Lines()) << line;
    }
};

TEST_F(HttpRedirects, AreFollowedWhereverTheLocationIsOfTheServer) {
    struct Case {
        const char* location;
        const char* path;
    };
    const Case cases[] = {
        {"/to", "/to"},      {"to", "/to"},       {"./to?a=b", "/to?a=b"},          {"?a=b", "/from?a=b"},
        {"/a/../to", "/to"}, {"/to#part", "/to"}, {"/with space", "/with%20space"}, {"/\xc3\xa4", "/%c3%a4"},
        {" /to", "/to"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.location);
        HttpServer server(Each([&each](const std::string& request) {
            return PathOf(request) == "/from" ? RedirectTo(each.location) : Ok("at " + PathOf(request));
        }));

        HttpResult result = Fetch(server.Url("/from"));

        ExpectAnswer(result, 200, std::string("at ") + each.path);
        EXPECT_EQ(result.url, server.Url("/from"));  // as it was given
        EXPECT_EQ(server.Connections(), 1);
    }
}

TEST_F(HttpRedirects, AreFollowedToOtherServers) {
    HttpServer target(From(""));
    std::string place = "127.0.0.1:" + std::to_string(target.Port()) + "/to";
    for (const std::string& location : {"http://" + place, "//" + place, "HTTP://" + place}) {
        SCOPED_TRACE(location);
        HttpServer server(From(location));

        ExpectAnswer(Fetch(server.Url("/from")), 200, "at /to");
    }
}

TEST_F(HttpRedirects, KeepOrChangeTheMethodByTheirStatus) {
    struct Case {
        const char* status;
        const char* method;
        const char* then;
        bool withBody;
    };
    const Case cases[] = {
        {"301 Moved Permanently", "POST", "GET", false},
        {"301 Moved Permanently", "PUT", "PUT", true},
        {"301 Moved Permanently", "GET", "GET", true},
        {"302 Found", "POST", "GET", false},
        {"302 Found", "PATCH", "PATCH", true},
        {"303 See Other", "POST", "GET", false},
        {"303 See Other", "PUT", "GET", false},
        {"303 See Other", "DELETE", "GET", false},
        {"303 See Other", "HEAD", "HEAD", false},
        {"307 Temporary Redirect", "POST", "POST", true},
        {"307 Temporary Redirect", "PUT", "PUT", true},
        {"308 Permanent Redirect", "POST", "POST", true},
        {"308 Permanent Redirect", "DELETE", "DELETE", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.status) + " " + each.method);
        HttpServer server(Each([&each](const std::string& request) {
            return PathOf(request) == "/from" ? RedirectTo("/to", each.status) : Answer("200 OK", "", "");
        }));

        Fetch({server.Url("/from"), each.method, "Content-Type: text/x\r\n", "body"});

        std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(RequestLine(requests[1]), std::string(each.then) + " /to HTTP/1.1");
        EXPECT_EQ(BodyOf(requests[1]), each.withBody ? "body" : "");
        EXPECT_EQ(Fields(requests[1], "content-length"), each.withBody ? Lines{"Content-Length: 4"} : Lines());
        bool describesABody = each.withBody || std::string(each.then) == "HEAD";
        EXPECT_EQ(Fields(requests[1], "content-type"), describesABody ? Lines{"Content-Type: text/x"} : Lines());
    }
}

TEST_F(HttpRedirects, OtherStatusesAndThoseWithoutALocationAreAnswers) {
    for (const char* answer : {"300 Multiple Choices", "304 Not Modified", "305 Use Proxy", "306 ", "399 x"}) {
        SCOPED_TRACE(answer);
        HttpServer server(Once(std::string("HTTP/1.1 ") + answer + "\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n"));

        ExpectAnswer(Fetch(server.Url()), std::atoi(answer), "");
    }
    HttpServer server(Each(Answer("302 Found", "", "nowhere")));

    ExpectAnswer(Fetch(server.Url()), 302, "nowhere");
}

TEST_F(HttpRedirects, TheirOwnBodiesAndHeadersAreNotTheAnswers) {
    HttpServer server(Each([](const std::string& request) {
        bool first = PathOf(request) == "/from";
        return first ? Answer("302 Found", "Location: /to\r\nX-First: 1\r\nX-Both: 1\r\n", "a redirect")
                     : Answer("200 OK", "X-Second: 2\r\nX-Both: 2\r\n", "the answer");
    }));

    HttpResult result = Fetch(server.Url("/from"));

    ExpectAnswer(result, 200, "the answer");
    EXPECT_EQ(result.headers,
              (std::map<std::string, std::string>{{"x-second", "2"}, {"x-both", "2"}, {"content-length", "10"}}));
}

TEST_F(HttpRedirects, AnEndlessBodyOfOneDoesNotKeepItFromBeingFollowed) {
    HttpServer server([](HttpServer::Connection& connection) {
        if (PathOf(connection.ReadRequest()) == "/to") {
            connection.Send(Ok("the answer"));
            return;
        }
        connection.Send("HTTP/1.1 302 Found\r\nLocation: /to\r\n\r\n");
        while (connection.Send(std::string(10000, 'x'))) {
        }
    });

    ExpectAnswer(Fetch(server.Url()), 200, "the answer");
}

TEST_F(HttpRedirects, TenAreFollowedAndNoMore) {
    HttpServer server(Each([](const std::string& request) {
        int left = std::atoi(PathOf(request).c_str() + 1);
        return left ? RedirectTo("/" + std::to_string(left - 1), "301 x") : Ok("there");
    }));

    ExpectAnswer(Fetch(server.Url("/10")), 200, "there");
    ExpectFailure(Fetch(server.Url("/11")), 301, "more than 10 redirects");
}

TEST_F(HttpRedirects, AsManyAreFollowedAsTheOptionSays) {
    HttpServer server(Each([](const std::string& request) {
        int left = std::atoi(PathOf(request).c_str() + 1);
        return left ? RedirectTo("/" + std::to_string(left - 1)) : Ok("there");
    }));
    for (int limit : {0, 1, 3}) {
        HttpOptions options;
        options.redirects = limit;
        ASSERT_EQ(LoadSave::SetHttpOptions(options), 0);

        ExpectAnswer(Fetch(server.Url("/" + std::to_string(limit))), 200, "there");
        ExpectFailure(Fetch(server.Url("/" + std::to_string(limit + 1))), 302, "redirects");
    }
}

TEST_F(HttpRedirects, InACircleEnd) {
    HttpServer server(Each(RedirectTo("/")));

    ExpectFailure(Fetch(server.Url()), 302, "more than 10 redirects");
}

TEST_F(HttpRedirects, ThatLeadOutOfHttpAreNotFollowed) {
    struct Case {
        std::string location;
        const char* reason;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "neither http nor https"},
        {"FILE:///etc/passwd", "neither http nor https"},
        {"ftp://127.0.0.1/", "neither http nor https"},
        {"gopher://127.0.0.1:25/_HELO", "neither http nor https"},
        {"dict://127.0.0.1/", "neither http nor https"},
        {"data:text/plain,x", "redirected to"},
        {"javascript:x", "redirected to"},
        {"http://", "No host"},
        {"http://[::1", "IPv6"},
        {"http://127.0.0.1:99999/", "Port"},
        {"/" + std::string(100000, 'x'), "the URL is too long"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.location.substr(0, 100));
        HttpServer server(From(each.location));

        ExpectFailure(Fetch(server.Url("/from")), 302, each.reason);

        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(HttpRedirects, FromHttpsToHttpAreNotFollowed) {
    SetVariable("SSL_CERT_FILE", Certificates::Get().authority.certificate);
    Nginx nginx(Nginx::Servers{{"ssl", Certificates::Get().good.Directives() + "return 302 http://127.0.0.1:PORT1/;"},
                               {"", "return 200 unsafe;"}});

    ExpectFailure(Fetch(nginx.Url("/", 0)), 302, "out of https");
}

TEST_F(HttpRedirects, FromHttpToHttpsAreFollowed) {
    SetVariable("SSL_CERT_FILE", Certificates::Get().authority.certificate);
    Nginx nginx(Nginx::Servers{{"", "return 301 https://127.0.0.1:PORT1/;"},
                               {"ssl http2", Certificates::Get().good.Directives() + "return 200 safe;"}});

    ExpectAnswer(Fetch(nginx.Url("/", 0)), 200, "safe");
}

TEST_F(HttpRedirects, FromHttpsToHttpsAreFollowed) {
    SetVariable("SSL_CERT_FILE", Certificates::Get().authority.certificate);
    Nginx nginx(Nginx::Servers{{"ssl", Certificates::Get().good.Directives() + "return 302 https://127.0.0.1:PORT1/;"},
                               {"ssl", Certificates::Get().good.Directives() + "return 200 safe;"}});

    ExpectAnswer(Fetch(nginx.Url("/", 0)), 200, "safe");
}

TEST_F(HttpRedirects, ToTheSameServerTakeAllHeadersAlong) {
    HttpServer server(From("/to", "307 Temporary Redirect"));

    Fetch({server.Url("/from"), "POST", kPrivateAndHarmless, "body"});

    std::string request = server.Requests()[1];
    for (const char* line : {"Authorization: secret", "Cookie: a=b", "X-Api-Key: secret", "Accept: text/x",
                             "Accept-Language: de", "Range: bytes=0-1", "User-Agent: me", "Content-Type: text/y"}) {
        ExpectField(request, line, true);
    }
}

TEST_F(HttpRedirects, ToAnotherServerTakeNoKeysAlong) {
    HttpServer target(Each(Ok("there")));  // another port is another server
    HttpServer server(From(target.Url("/to"), "307 Temporary Redirect"));

    ExpectAnswer(Fetch({server.Url("/from"), "POST", kPrivateAndHarmless, "body"}), 200, "there");

    std::string request = target.Requests()[0];
    EXPECT_EQ(request.find("secret"), std::string::npos) << request;
    EXPECT_EQ(Fields(request, "cookie"), Lines());
    for (const char* line :
         {"Accept: text/x", "Accept-Language: de", "Range: bytes=0-1", "User-Agent: me", "Content-Type: text/y"}) {
        ExpectField(request, line, true);
    }
    EXPECT_EQ(BodyOf(request), "body");
}

TEST_F(HttpRedirects, ToTheSamePortUnderAnotherNameTakeNoKeysAlong) {
    std::atomic<int> port{0};
    HttpServer server(Each([&port](const std::string& request) {
        return PathOf(request) == "/from" ? RedirectTo("http://localhost:" + std::to_string(port) + "/to")
                                          : Ok("there");
    }));
    port = server.Port();

    ExpectAnswer(Fetch({server.Url("/from"), "GET", kPrivateAndHarmless}), 200, "there");

    EXPECT_NE(server.Requests()[0].find("secret"), std::string::npos);
    EXPECT_EQ(server.Requests()[1].find("secret"), std::string::npos);
}

TEST_F(HttpRedirects, ToAnotherServerTellItItsOwnName) {
    HttpServer target(Each(Ok("there")));
    HttpServer server(From(target.Url("/to")));

    Fetch({server.Url("/from"), "GET", "Host: other.test\r\n"});

    EXPECT_EQ(Fields(server.Requests()[0], "host"), Lines{"Host: other.test"});
    EXPECT_EQ(Fields(target.Requests()[0], "host"), Lines{"Host: 127.0.0.1:" + std::to_string(target.Port())});
}

TEST_F(HttpRedirects, BackFromAnotherServerTakeNoKeysAlongEither) {
    std::atomic<int> back{0};
    HttpServer other(
        Each([&back](const std::string&) { return RedirectTo("http://127.0.0.1:" + std::to_string(back) + "/to"); }));
    HttpServer server(From(other.Url("/")));
    back = server.Port();

    Fetch({server.Url("/from"), "GET", kPrivateAndHarmless});

    EXPECT_EQ(server.Requests()[1].find("secret"), std::string::npos);
}

TEST_F(HttpRedirects, ToAnotherServerTakeNoPasswordAlong) {
    HttpServer target(Each(Ok("there")));
    HttpServer server(From(target.Url("/to")));

    Fetch("http://user:pass@127.0.0.1:" + std::to_string(server.Port()) + "/from");

    EXPECT_EQ(Fields(server.Requests()[0], "authorization").size(), 1u);
    EXPECT_EQ(Fields(target.Requests()[0], "authorization"), Lines());
}

TEST_F(HttpRedirects, ToTheSameServerTakeThePasswordAlong) {
    HttpServer server(From("/to"));

    Fetch("http://user:pass@127.0.0.1:" + std::to_string(server.Port()) + "/from");

    EXPECT_EQ(Fields(server.Requests()[1], "authorization"), Fields(server.Requests()[0], "authorization"));
}

TEST_F(HttpRedirects, ToAServerThatIsNotThereKeepTheStatusOfTheRedirect) {
    Loopback nobody(Loopback::refusing);
    HttpServer server(From("http://127.0.0.1:" + std::to_string(nobody.Port()) + "/"));

    ExpectFailure(Fetch(server.Url("/from")), 302, "onnect");
}

TEST_F(HttpRedirects, AllHopsTogetherMayTakeTheTime) {
    HttpServer silent(Silent);
    HttpServer server(From(silent.Url()));

    ExpectFailure(Wait(Get(server.Url("/from"), 1000)), 302, "not done within 1000 ms");
}

}  // namespace
}  // namespace kx::test
