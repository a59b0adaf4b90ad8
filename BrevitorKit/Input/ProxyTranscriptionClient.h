#pragma once

#include "BrevitorKit/Input/PieceTranscribing.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Transcribes pieces through the Glanceway server's "v1/transcribe": the raw PCM as the
// body, the piece's start as a query item; the server answers in absolute times.
class ProxyTranscriptionClient : public PieceTranscribing {
public:
    static constexpr std::string_view unauthorizedMessage = "The account key wasn't accepted for transcription.";

    ProxyTranscriptionClient(std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport);

    // Fails with LLMError (invalidRequest for a base URL the key may not go to, before
    // anything is sent; unauthorized, contentBlocked, server, decoding), with the
    // transport's own failure unchanged, or Cancelled.
    TranscribedPiece transcribe(std::string& pcm, double start, const std::optional<std::string>& language,
        std::stop_token token) override;

    // The request's address: ".../v1/transcribe?start=12.346&language=en".
    std::string address(double start, const std::optional<std::string>& language) const;
    // A reply body as a piece; LLMError::decoding when it isn't one.
    static TranscribedPiece decode(const std::string& body);

    std::string baseURL;
    std::string accountKey;
    std::shared_ptr<HTTPTransport> transport;
};

} // namespace BrevitorKit
