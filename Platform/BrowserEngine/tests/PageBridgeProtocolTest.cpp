// What the view and the page bridge say to each other: every message the one
// side writes, the other reads back whole, and only as itself.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include "PageBridgeProtocol.h"

namespace {

using namespace pagebridge;

// Parameters as WebKit holds them (a full reference).
template <class M>
GVariant* Sent(const M& m) {
    return g_variant_ref_sink(Parameters(m));
}

const auto kMessages = std::make_tuple(
    Context{std::numeric_limits<guint64>::max(), 7, "https://a.test/\xE4\xB8\xAD?x=1", true, ""},
    Query{1, 2, true, "cefQuery", std::string(kMaxQueryBytes, 'q')},
    Cancel{3, 4, "myCancel"},
    Answer{5, 6, false, "", kCodeTooLarge, kTooManyWaitingText},
    Script{8, "document.title = '\xE6\x96\x87';", "", -1});

TEST(PageBridgeProtocol, EveryMessageIsReadBackWhole) {
    std::apply([](const auto&... sent) {
        const auto check = [](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            GVariant* parameters = Sent(m);
            EXPECT_STREQ(M::kType, g_variant_get_type_string(parameters));
            M got;
            EXPECT_TRUE(Read(M::kName, parameters, got)) << M::kName;
            EXPECT_EQ(const_cast<M&>(m).Fields(), got.Fields()) << M::kName;
            g_variant_unref(parameters);
        };
        (check(sent), ...);
    }, kMessages);

    const PageFunctions names{"ask", "forget"};
    GVariant* data = Sent(names);
    PageFunctions got;
    EXPECT_TRUE(Read(data, got));
    EXPECT_EQ("ask", got.query);
    EXPECT_EQ("forget", got.cancel);
    g_variant_unref(data);
}

// Each message's parameters under every message's name: read only as
// itself; read as another, they leave the message as it was.
TEST(PageBridgeProtocol, AMessageOfAnotherNameOrTypeIsRefused) {
    std::apply([](const auto&... sent) {
        const auto readAsEach = [&](auto as) {
            using M = decltype(as);
            const auto tryOne = [&](const auto& m) {
                using S = std::decay_t<decltype(m)>;
                constexpr bool same = std::is_same_v<M, S>;
                GVariant* parameters = Sent(m);
                M got = as;
                EXPECT_EQ(same, Read(M::kName, parameters, got)) << S::kName << " as " << M::kName;
                EXPECT_EQ(same, Read(S::kName, parameters, got)) << S::kName << " as " << M::kName;
                if (!same) {
                    EXPECT_EQ(as.Fields(), got.Fields()) << S::kName << " as " << M::kName;
                }
                g_variant_unref(parameters);
            };
            (tryOne(sent), ...);
        };
        (readAsEach(std::decay_t<decltype(sent)>{}), ...);
    }, kMessages);

    Answer got;
    GVariant* answer = Sent(Answer{1, 2, true, "r", 0, ""});
    EXPECT_FALSE(Read(nullptr, answer, got));
    EXPECT_FALSE(Read("jov.answer.", answer, got));
    EXPECT_FALSE(Read(Answer::kName, nullptr, got));
    g_variant_unref(answer);
    // One member short, or of a wider integer, is not the message.
    for (GVariant* wrong : {g_variant_new("(ttbsi)", guint64(1), guint64(2), TRUE, "r", 0),
                            g_variant_new("(ttbsxs)", guint64(1), guint64(2), TRUE, "r", gint64(0), ""),
                            g_variant_new_string("jov.answer")}) {
        g_variant_ref_sink(wrong);
        EXPECT_FALSE(Read(Answer::kName, wrong, got)) << g_variant_get_type_string(wrong);
        g_variant_unref(wrong);
    }
    PageFunctions names;
    GVariant* one = g_variant_ref_sink(g_variant_new("(s)", "ask"));
    EXPECT_FALSE(Read(one, names));
    g_variant_unref(one);
}

}  // namespace
