// The stand-in's operator pages: what the routes serve, and what their
// scripts ask of the client, run in a headless Chromium with a recording
// window.cefQuery put in before the page's own scripts.
#include "HeadlessChromium.h"
#include "OperatorStandIn.h"
#include "StandInGameCentre.h"
#include "StandInPages.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using jov::testing::HeadlessChromium;
using jov::testing::OperatorStandIn;
using jov::testing::PayAddress;

// The recording bridge. STUB_MODE "record" takes every request, "fail"
// refuses each as the client's router refuses a request nobody takes.
// After load the test's steps run; #stub-record holds, as JSON, the
// requests in order and the pixels probed.
constexpr const char* kStub = R"JS(<script>
(function () {
  var record = { requests: [], probes: {} };
  var mode = 'STUB_MODE';
  function write() {
    var out = document.getElementById('stub-record');
    if (!out) {
      out = document.createElement('pre');
      out.id = 'stub-record';
      document.body.appendChild(out);
    }
    out.textContent = JSON.stringify(record);
  }
  window.cefQuery = function (query) {
    record.requests.push(query.request);
    if (document.body) write();
    if (mode === 'fail') query.onFailure(-1, 'The query has been canceled');
    return record.requests.length;
  };
  window.cefQueryCancel = function () {};
  function click(id) { document.getElementById(id).click(); }
  function probe(name, x, y) {
    var pixel = document.getElementById('game-canvas').getContext('2d').getImageData(x, y, 1, 1).data;
    record.probes[name] = [pixel[0], pixel[1], pixel[2]];
    record.probes.frames = Number(document.getElementById('game-canvas').getAttribute('data-frames'));
    write();
  }
  function later(ms, step) { setTimeout(step, ms); }
  window.addEventListener('load', function () {
    write();
    STUB_STEPS
  });
})();
</script>)JS";

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends. The searched text
// must not be empty, since an empty one is found at every position and the loop would never
// finish.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The ampersand comes last so that each escape is undone once. The text "&amp;lt;" stands for a
// literal "&lt;"; with the ampersand first it would become "&lt;" and then wrongly "<".
std::string Unescape(std::string text) {
    text = ReplaceAll(text, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&quot;", "\"");
    return ReplaceAll(text, "&amp;", "&");
}

// The text of the element that `marker` opens, up to `end`.
std::string ElementText(const std::string& dom, const std::string& marker, const std::string& end) {
    // The marker is an attribute inside the opening tag, so the next ">" ends that tag and the
    // text starts one character later. For id="bridge-status" class="sent">Done</p> the result is
    // "Done". An element that is not there, or has no end, gives an empty string, and callers
    // cannot tell that from an empty element.
    const size_t at = dom.find(marker);
    if (at == std::string::npos) return {};
    const size_t open = dom.find('>', at);
    const size_t close = dom.find(end, open);
    return close == std::string::npos ? std::string() : Unescape(dom.substr(open + 1, close - open - 1));
}

// Takes the text up to the first closing paragraph tag, with the escapes undone, so it can be
// compared with plain JSON and messages.
std::string StatusLine(const std::string& dom) { return ElementText(dom, "id=\"bridge-status\"", "</p>"); }

// The status line's class ("missing", "sent", "failed").
std::string StatusKind(const std::string& dom) {
    const size_t at = dom.find("id=\"bridge-status\"");
    // The search goes backwards from the id to the start of its tag, because the class may stand
    // before the id as well as after it. Without the id these positions mean nothing, and the
    // condition below then avoids the substr.
    const size_t tag = dom.rfind("<p", at);
    const size_t end = dom.find('>', at);
    const std::string element = at == std::string::npos ? std::string() : dom.substr(tag, end - tag);
    for (const char* kind : {"missing", "failed", "sent"}) {
        // The space after "bridge-status" ties the match to the class list: in the id the same
        // word is followed by a quote, so the id alone never matches.
        if (element.find(std::string("bridge-status ") + kind) != std::string::npos) return kind;
    }
    // No known class: the whole opening tag is returned, so that a failed comparison prints what
    // the page really held. It is empty when the page has no status line.
    return element;
}

class StandInPagesTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        // The folder is made before the server starts and removed after it has stopped, so the
        // server never runs without it.
        TempFolderTest::SetUp();
        standIn_.Start();
    }
    void TearDown() override {
        standIn_.Stop();
        TempFolderTest::TearDown();
    }

    // The result is empty when no answer came at all, so callers test it before they look at the
    // status or the body.
    httplib::Result Get(const std::string& path) {
        httplib::Client client("127.0.0.1", standIn_.Port());
        return client.Get(path);
    }

    // The path must begin with a slash, which is dropped here because the base address brings its
    // own. An empty path would make substr throw.
    std::string Address(const std::string& path) { return standIn_.BaseAddress() + path.substr(1); }

    // The page at `path` in a browser: as served, or (with `mode`) with the
    // recording bridge and `steps` put in first, served on the same origin.
    std::string Run(const std::string& path, const std::string& mode = "", const std::string& steps = "",
                    int virtualTimeMs = 2000) {
        // Without a mode the browser gets the page straight from its route, with no
        // window.cefQuery defined. This is how the tests see a page outside the client.
        if (mode.empty()) return HeadlessChromium::DumpDom(Address(path), P("chromium"), virtualTimeMs);
        httplib::Result page = Get(path);
        // Only a page served with 200 can be prepared; any other answer gives an empty string,
        // which the tests report as a failed run together with the browser's log.
        if (!page || page->status != 200) return {};
        std::string html = page->body;
        const size_t head = html.find("<head>");
        if (head == std::string::npos) return {};
        // The stub goes right behind the six characters of the head tag, so its cefQuery exists
        // before any script of the page looks for it. The mode is filled in before the steps, so
        // the text of the steps is never searched for the mode's placeholder.
        html.insert(head + 6, ReplaceAll(ReplaceAll(kStub, "STUB_MODE", mode), "STUB_STEPS", steps));
        // Every run gets a path of its own, /stubbed/1, /stubbed/2 and so on, so a test that loads
        // several pages does not replace a route it has already used.
        const std::string stubbed = "/stubbed/" + std::to_string(++stubbed_);
        standIn_.SetRoute("GET", stubbed, false, [html](const jov::testing::StandInRequest&, httplib::Response& r) {
            r.status = 200;
            r.set_content(html, "text/html; charset=utf-8");
        });
        return HeadlessChromium::DumpDom(Address(stubbed), P("chromium"), virtualTimeMs);
    }

    static nlohmann::json Record(const std::string& dom) {
        // With exceptions turned off, text that does not parse gives a discarded value. A page
        // without the record element yields an empty text and so ends up the same way; callers
        // check is_discarded before they read members.
        return nlohmann::json::parse(ElementText(dom, "id=\"stub-record\"", "</pre>"), nullptr, false);
    }
    static std::vector<std::string> Requests(const std::string& dom) {
        const nlohmann::json record = Record(dom);
        // A readable entry in place of the list makes the comparison fail with a message that says
        // why, where an empty list could pass for a page that asked nothing.
        if (record.is_discarded() || !record.contains("requests")) return {"(no record in the page)"};
        return record["requests"].get<std::vector<std::string>>();
    }

    OperatorStandIn standIn_{"secret"};
    // Counts the prepared pages of this test; Run raises it before use, so the first one is number
    // 1.
    int stubbed_ = 0;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on without a browser.
#define SKIP_WITHOUT_CHROMIUM()                                                                   \
    if (HeadlessChromium::Binary().empty()) GTEST_SKIP() << "chromium-headless-shell is not installed"

// Needs no browser: it checks the raw bodies, so it also runs where Chromium is not installed.
// What the scripts do with these controls is left to the tests below.
TEST_F(StandInPagesTest, RoutesServeThePagesWithTheControlsToClick) {
    struct Case {
        const char* path;
        int status;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The client page carries its catalogue; its script makes the items
    // (ClientPageListsTheCatalogueAndAsksTheClientForEachGame).
    const std::string clientIds[] = {"id=\"game-list\"", "id=\"catalogue\"", "\"id\":\"1042\"", "\"id\":\"1043\"",
                                     "\"id\":\"1044\"", "\"id\":\"1045\"", "id=\"nav-store\"",
                                     "id=\"nav-coins\"", "id=\"bridge-status\"", "<title>JOVGames</title>",
                                     // The site's navigation marks the page as home.
                                     "id=\"site-home\" class=\"current\"", "id=\"site-store\" class=\"\""};
    const std::vector<std::string> client(std::begin(clientIds), std::end(clientIds));
    const Case cases[] = {
        {"/client/index.action?token=standin-token-10001&request_locale=fr", 200, client, {}},
        {"/?ct=client", 200, client, {}},
        {"/platform/store/?gameId=1042&serverId=s1", 200,
         {"class=\"item selected\" id=\"store-1042\"", "id=\"buy-1042\"", "id=\"buy-1045\"", "id=\"top-up\"",
          "Chosen: Sample Game on server s1", "id=\"site-store\" class=\"current\"",
          // Back to the client page, in the page's language.
          "id=\"site-brand\" class=\"brand\" href=\"" + Address("/?ct=client&amp;request_locale=en") + "\"",
          "id=\"site-home\" class=\"\" href=\"" + Address("/?ct=client&amp;request_locale=en") + "\""},
         {"id=\"store-1044\""}},  // taken down: not for sale
        {"/pay/?ac=payPage&gameId=1045&goodsId=gems-10", 200,
         {"id=\"confirm-pay\"", "id=\"pay-help\"", "Square Dash", "gems-10"}, {}},
        {"/play/?game=1045", 200, {"<canvas id=\"game-canvas\"", "id=\"pay\"", "<title>Square Dash</title>"}, {}},
        {"/play/?game=1042", 404, {"id=\"no-such-game\""}, {}},  // a client game has no web page
        {"/play/?game=999", 404, {"id=\"no-such-game\""}, {}},
        {"/pay/?ac=payPage&gameId=999", 404, {"id=\"no-such-game\""}, {}},
        // A client game's purchase, by the order token the game centre gave.
        {"/pay/?ac=payment&is_micro=1&token=paytoken-1042-goods_1", 200,
         {"id=\"confirm-pay\"", "Sample Game", "goods_1"}, {}},
        {"/pay/?ac=payment&is_micro=1&token=paytoken-999-goods_1", 404, {"id=\"no-such-game\""}, {}},
        {"/pay/?ac=payment&is_micro=1&token=other", 404, {"id=\"no-such-game\""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        httplib::Result result = Get(c.path);
        // A request without an answer has nothing to dereference, so the test stops here instead
        // of going on to the status.
        ASSERT_TRUE(result);
        EXPECT_EQ(c.status, result->status);
        EXPECT_EQ("text/html; charset=utf-8", result->get_header_value("Content-Type"));
        // The body is searched as it was sent, before any browser has read it, so an ampersand
        // inside an href has to be written in its escaped form in the expected texts.
        for (const std::string& text : c.present) EXPECT_NE(std::string::npos, result->body.find(text)) << text;
        for (const std::string& text : c.absent) EXPECT_EQ(std::string::npos, result->body.find(text)) << text;
    }
    EXPECT_NE(std::string::npos, Get("/client/index.action?token=t")->body.find("missing parameter: request_locale"));
    EXPECT_EQ(404, Get("/?ct=other")->status);
    // Home keeps the page's language.
    EXPECT_NE(std::string::npos, Get("/client/index.action?token=t&request_locale=fr")
                                     ->body.find("href=\"" + Address("/?ct=client&amp;request_locale=fr") + "\""));
    // The catalogue sends the web game's page as its address.
    EXPECT_EQ(Address("/play/?game=1045"), standIn_.GameCentre().DetailElement(*standIn_.GameCentre().FindGame("1045"))["url"]);
}

TEST_F(StandInPagesTest, ClientPageListsTheCatalogueAndAsksTheClientForEachGame) {
    SKIP_WITHOUT_CHROMIUM();
    // A game added at run time shows that the page is built from the game centre's current
    // catalogue and not from a fixed list. It must be set before Run fetches the page. The angle
    // brackets in its name test the escaping.
    jov::testing::StandInGame added;
    added.gameId = "2001";
    added.gameName = "Added <Game>";
    added.webGame = true;
    standIn_.GameCentre().SetGame(added);

    const std::string dom = Run("/client/index.action?token=standin-token-10001&request_locale=en", "record",
                                "click('play-1045'); click('play-1042'); click('play-1043'); click('play-1044');"
                                "click('play-2001'); click('nav-store'); click('nav-coins');");
    ASSERT_FALSE(dom.empty()) << "the browser's log: " << P("chromium");
    for (const char* id : {"game-1042", "game-1043", "game-1044", "game-1045", "game-2001"})
        EXPECT_NE(std::string::npos, dom.find(std::string("id=\"") + id + "\"")) << id;
    // The browser writes text back with escaped brackets. Had the name been put in as markup, the
    // DOM would hold an element called Game and this text would not be found.
    EXPECT_NE(std::string::npos, dom.find("Added &lt;Game&gt;"));
    // The first two requests come from the page itself while it loads, before the steps run. The
    // seven clicks then add six more, because one button is disabled. Web games are opened by
    // address, while client games are sent by number so the client shows their details.
    const std::vector<std::string> expected = {
        R"({"type":"on_load_start"})",
        "q7_msg_userinfo_update",
        R"({"type":"open_game_view","url":")" + Address("/play/?game=1045") + "\"}",
        R"({"type":"to_client_game_detail","gameId":1042})",
        R"({"type":"to_client_game_detail","gameId":1043})",
        // 1044 is taken down: its button is disabled and sends nothing.
        R"({"type":"open_game_view","url":")" + Address("/play/?game=2001") + "\"}",
        R"({"type":"to_platform_store"})",
        R"({"type":"open_client_page","target":"coin"})",
    };
    // The whole list is compared, so a request too many, one too few or a changed order fails as
    // well.
    EXPECT_EQ(expected, Requests(dom));
    EXPECT_EQ("sent", StatusKind(dom));
    // The status line tells of the latest request only, so it must match the last click.
    EXPECT_EQ(std::string("Sent to the client: ") + expected.back(), StatusLine(dom));
}

TEST_F(StandInPagesTest, StoreAndPaymentPagesAskTheClient) {
    SKIP_WITHOUT_CHROMIUM();
    struct Case {
        const char* path;
        const char* steps;
        std::vector<std::string> expected;
    };
    // The two pages announce themselves differently: the store reports the start of loading, the
    // payment page asks for the user's information. Both requests come before those of the clicks.
    const Case cases[] = {
        {"/platform/store/?gameId=1042", "click('buy-1042'); click('top-up');",
         {R"({"type":"on_load_start"})",
          R"({"type":"open_payment_view","url":")" + PayAddress(standIn_, "1042", "coins-100") + "\"}",
          R"({"type":"open_client_page","target":"coin"})"}},
        {"/pay/?ac=payPage&gameId=1045&goodsId=gems-10", "click('confirm-pay'); click('pay-help');",
         {"q7_msg_userinfo_update",
          R"({"type":"open_external_view","url":")" + Address("/support/support/index.action") + "\"}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string dom = Run(c.path, "record", c.steps);
        ASSERT_FALSE(dom.empty()) << "the browser's log: " << P("chromium");
        EXPECT_EQ(c.expected, Requests(dom));
    }
}

// Two pixels probed at different times prove the movement without comparing images. The steps are
// timed in the browser's virtual time, whose budget of 2000 ms leaves room for the later probe at
// 1100 ms and the click that follows it.
TEST_F(StandInPagesTest, WebGameAnimatesAndPaysThroughTheClient) {
    SKIP_WITHOUT_CHROMIUM();
    // The square (60 pixels, from y 90) starts at x 0 and runs 128 pixels a
    // second: (50, 120) is orange at first and dark blue a second later.
    const std::string dom = Run("/play/?game=1045", "record",
                                "later(100, function () { probe('early', 50, 120); });"
                                "later(1100, function () { probe('late', 50, 120); click('pay'); });",
                                2000);
    ASSERT_FALSE(dom.empty()) << "the browser's log: " << P("chromium");
    const nlohmann::json record = Record(dom);
    // Reading members of a discarded value would throw, so the record is checked first and the
    // whole page is printed when there is none.
    ASSERT_FALSE(record.is_discarded()) << dom;
    // After 0.1 seconds the square has moved about 13 pixels and covers x 13 to 73 and y 90 to
    // 150, so the probe at (50, 120) falls inside it.
    EXPECT_EQ(nlohmann::json::array({255, 140, 0}), record["probes"]["early"]);
    // After 1.1 seconds its left edge is near 1.1 * 128 = 141, well past x 50, so the same probe
    // now meets the background.
    EXPECT_EQ(nlohmann::json::array({20, 40, 110}), record["probes"]["late"]);
    // Each probe overwrites the frame count, so this is the count at the late probe. The bound is
    // low on purpose: it asks for continued drawing, not for a given frame rate.
    EXPECT_GT(record["probes"]["frames"].get<int>(), 10);
    // A game page does not report loading: that is the main window's pages' affair.
    EXPECT_EQ(std::vector<std::string>{R"({"type":"open_payment_view","url":")" +
                                       PayAddress(standIn_, "1045", "gems-10") + "\"}"},
              Requests(dom));
}

// Loads each page twice: once with no bridge, where the page must say so without a click, and once
// with a bridge that refuses everything.
TEST_F(StandInPagesTest, EveryPageSaysWhenTheBridgeIsMissingOrRefuses) {
    SKIP_WITHOUT_CHROMIUM();
    struct Case {
        const char* path;
        const char* button;
    };
    const Case cases[] = {
        {"/client/index.action?token=t&request_locale=en", "play-1045"},
        {"/platform/store/", "buy-1042"},
        {"/pay/?ac=payPage&gameId=1045&goodsId=gems-10", "confirm-pay"},
        {"/play/?game=1045", "pay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string bare = Run(c.path);
        ASSERT_FALSE(bare.empty()) << "the browser's log: " << P("chromium");
        // Nothing is clicked in this run, so the page has to look for the bridge by itself while
        // it loads.
        EXPECT_EQ("missing", StatusKind(bare));
        EXPECT_NE(std::string::npos, StatusLine(bare).find("client bridge is missing")) << StatusLine(bare);

        // In this mode the stub calls onFailure from inside cefQuery, before the call returns, so
        // the page's failure handler must cope with being run that early.
        const std::string refused = Run(c.path, "fail", std::string("click('") + c.button + "');");
        ASSERT_FALSE(refused.empty()) << "the browser's log: " << P("chromium");
        EXPECT_EQ("failed", StatusKind(refused));
        // Both the code and the message come from the stub's onFailure call, which shows that the
        // page passes on what it was told and not a text of its own.
        EXPECT_EQ("The client refused the request (code -1): The query has been canceled", StatusLine(refused));
    }
}

}  // namespace
