// The stand-in's feedback routes (platform site "?ct=...&ac=...", both
// unsigned POSTs):
//   miniClient/uploadPic     "image" (the picture as Base64), "name", "auth"
//                            ("auth-<user id>"). A picture that decodes:
//                            state true, data FeedbackPictureAddress(n) for
//                            the n-th picture of the stand-in's run (from 1);
//                            bad Base64: 400 "bad picture"; bad auth: 401.
//   feedback/clientFeedback  "feedback", "contact", "image", "uid"; cookie.
//                            "image" empty or a JSON object of "1".."3" to
//                            texts: state true "success"; anything else 400.
#pragma once

#include "OperatorStandIn.h"

#include <string>

namespace jov::testing {

void AddFeedbackRoutes(OperatorStandIn& standIn);

// Where the stand-in says the n-th uploaded picture of its run is.
std::string FeedbackPictureAddress(const OperatorStandIn& standIn, int n);

// Decodes standard Base64 ("=" padding); false for anything else.
bool DecodeStandInBase64(const std::string& text, std::string& bytes);

}  // namespace jov::testing
