// The ready frame and the nonce of the requests that follow it.
#include "common/HelperHandshake.h"

#include <algorithm>

#include "common/JsonDocument.h"

namespace veldo::common {

namespace {

bool isNonce(std::string_view text)
{
    return text.size() == kHelperNonceLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::string helperReadyPayload(std::string_view nonce)
{
    json::Writer document = json::Writer::object();
    document["ready"] = std::string(nonce);
    return json::write(document).value_or(std::string());
}

std::optional<std::string> nonceOfHelperReady(std::string_view payload)
{
    const auto document = json::parseObject(payload);
    std::string nonce;
    if (!document || !json::readString(*document, "ready", nonce) || !isNonce(nonce))
        return std::nullopt;
    return nonce;
}

std::optional<std::string_view> envelopeAfterNonce(std::string_view payload, std::string_view nonce)
{
    if (nonce.size() != kHelperNonceLength || payload.size() < kHelperNonceLength)
        return std::nullopt;
    unsigned char difference = 0;
    for (std::size_t at = 0; at < kHelperNonceLength; ++at)
        difference |= static_cast<unsigned char>(payload[at] ^ nonce[at]);
    if (difference != 0)
        return std::nullopt;
    return payload.substr(kHelperNonceLength);
}

Result<std::string> readHelperReady(int socketFd, FrameDeadline deadline)
{
    auto frame = readFrame(socketFd, deadline);
    if (!frame)
        return frame.error();
    auto nonce = *frame ? nonceOfHelperReady(**frame) : std::nullopt;
    if (!nonce)
        return Error::make(ErrorCode::unreadable);
    return std::move(*nonce);
}

Result<void> writeHelperRequest(int socketFd, std::string_view nonce, std::string_view envelope,
                                FrameDeadline deadline)
{
    return writeFrameOf(socketFd, nonce, envelope, deadline);
}

} // namespace veldo::common
