// The stand-in's feedback routes (see StandInFeedback.h).
#include "StandInFeedback.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

namespace jov::testing {

namespace {

// Answers 400 for the first absent name, in the order of the list, and returns true so that the
// handler leaves at once. With false the response is still untouched.
bool MissingFields(const StandInRequest& request, httplib::Response& response,
                   std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!request.Has(name)) {
            OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
            return true;
        }
    }
    return false;
}

// At least one digit must follow the prefix: "auth-12" passes, "auth-" and "auth-1x" do not.
bool ValidAuth(const std::string& auth) {
    const std::string prefix = "auth-";
    if (auth.rfind(prefix, 0) != 0 || auth.size() == prefix.size()) return false;
    return std::all_of(auth.begin() + static_cast<long>(prefix.size()), auth.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Empty, or an object of "1".."3" (in a row from "1") to texts.
bool ValidPictureList(const std::string& text) {
    // Accepted before parsing, since an empty text is not valid JSON and would be refused below.
    if (text.empty()) return true;
    // With exceptions off, malformed text gives a discarded value instead of a throw out of the
    // route's handler.
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_object() || list.empty() || list.size() > 3) return false;
    // Looking up as many slots as there are keys also rules out gaps and foreign keys:
    // {"1":"a","3":"b"} has two keys, so "2" is looked for and not found.
    for (size_t slot = 1; slot <= list.size(); ++slot) {
        const auto it = list.find(std::to_string(slot));
        if (it == list.end() || !it->is_string()) return false;
    }
    return true;
}

}  // namespace

// On false, "bytes" may hold the groups decoded before the bad one, so use it only after true. An
// empty text succeeds with no bytes, which is why the upload route also tests for an empty
// picture.
bool DecodeStandInBase64(const std::string& text, std::string& bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        // Collects four 6-bit values into 24 bits: "TWFu" is 19, 22, 5, 46, which makes 0x4D616E,
        // the bytes "Man".
        uint32_t group = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Only the last one or two characters of the last group.
                if (i + 4 != text.size() || j < 2) return false;
                ++padding;
                // Zero bits take the place of the padding, so the real bits stay at the top:
                // "TQ==" becomes 0x4D0000 and yields the one byte 0x4D.
                group <<= 6;
                continue;
            }
            // A character after padding, as in "TQ=A", is an error.
            if (padding > 0) return false;
            const size_t value = alphabet.find(c);
            if (value == std::string::npos) return false;
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return true;
}

std::string FeedbackPictureAddress(const OperatorStandIn& standIn, int n) {
    return standIn.BaseAddress() + "images/feedback/" + std::to_string(n) + ".png";
}

void AddFeedbackRoutes(OperatorStandIn& standIn) {
    // Shared, because the handler lives on after this function returns, and atomic, because
    // requests may be served on several threads.
    auto uploaded = std::make_shared<std::atomic<int>>(0);
    standIn.SetGameCentreRoute(
        "POST", "miniClient", "uploadPic", false,
        [&standIn, uploaded](const StandInRequest& request, httplib::Response& response) {
            if (MissingFields(request, response, {"image", "name", "auth"})) return;
            if (!ValidAuth(request.Field("auth"))) {
                OperatorStandIn::Reply(response, 401, "auth invalid");
                return;
            }
            std::string picture;
            if (!DecodeStandInBase64(request.Field("image"), picture) || picture.empty()) {
                OperatorStandIn::Reply(response, 400, "bad picture");
                return;
            }
            // Counted only after every check has passed, so a refused upload uses up no number.
            const int n = ++*uploaded;
            OperatorStandIn::Reply(response, 200, "success", nlohmann::json(FeedbackPictureAddress(standIn, n)).dump());
        });
    standIn.SetGameCentreRoute("POST", "feedback", "clientFeedback", false,
                               [](const StandInRequest& request, httplib::Response& response) {
                                   if (MissingFields(request, response, {"feedback", "contact", "image", "uid"}))
                                       return;
                                   // Only the presence of a cookie counts here, its content is not
                                   // looked at.
                                   if (request.Header("cookie").empty()) {
                                       OperatorStandIn::Reply(response, 401, "not logged in");
                                       return;
                                   }
                                   if (!ValidPictureList(request.Field("image"))) {
                                       OperatorStandIn::Reply(response, 400, "bad image list");
                                       return;
                                   }
                                   OperatorStandIn::Reply(response, 200, "success");
                               });
}

}  // namespace jov::testing
