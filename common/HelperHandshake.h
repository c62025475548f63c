// HelperHandshake: how a connection to the helper daemon begins, and how each request on it shows
// that it was written after that beginning.
//
// The daemon answers nothing before it has checked the process that connected. Once that process
// passes, the daemon sends one ready frame whose payload is {"ready":"<nonce>"}, a nonce made for
// that connection alone (kHelperNonceLength lowercase hexadecimal digits, 128 random bits). Every
// request frame that follows carries it: the payload is the nonce followed by the request
// envelope's JSON text (HelperRequestEnvelope.h). So a client writes nothing before the ready frame
// has arrived: the daemon closes, unanswered, a connection on which bytes wait when it is about to
// send that frame, and one whose request lacks the nonce. Replies are plain frames as before.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "common/HelperFrame.h"

namespace veldo::common {

inline constexpr std::size_t kHelperNonceLength = 32;

// The ready frame's payload for `nonce`. Pure.
std::string helperReadyPayload(std::string_view nonce);

// The nonce of a ready frame's payload; none when the payload is not a JSON object whose string
// "ready" is kHelperNonceLength lowercase hexadecimal digits. Pure.
std::optional<std::string> nonceOfHelperReady(std::string_view payload);

// The envelope text of a request frame's payload that begins with `nonce`; none when it doesn't
// (or `nonce` is not kHelperNonceLength long). The nonce is compared in time independent of where
// the bytes differ. Pure.
std::optional<std::string_view> envelopeAfterNonce(std::string_view payload,
                                                   std::string_view nonce);

// The client's side, on one connected socket, as readFrame and writeFrame (HelperFrame.h):
// waits for the ready frame and answers its nonce; fails with unreadable when the daemon closes
// first or its first frame is no ready frame, else as readFrame fails.
Result<std::string> readHelperReady(int socketFd, FrameDeadline deadline = {});
// Sends `envelope` as one request frame carrying `nonce`; fails as writeFrame.
Result<void> writeHelperRequest(int socketFd, std::string_view nonce, std::string_view envelope,
                                FrameDeadline deadline = {});

} // namespace veldo::common
